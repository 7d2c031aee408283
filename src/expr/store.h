// The variable store: every named variable of the run-time, its kind, its value, the system
// variables, multi-dimensional arrays, and marks that cut the store back (procedure locals).
//
// Where things live (applications can read all of it through `_$`):
//  - environment section 12, items 0..3: comma lists of the names of the integers, numbers,
//    texts and arrays; a variable's index is its 0-based position in the list of its kind;
//  - environment section 13: the value of text variable i as item i;
//  - record table slot 7: integer i as 2 bytes (int16_t); slot 8: number i as 4 bytes
//    (int32_t, the scaled integer); slot 6: the ArrayDescriptor of array i, whose elements are
//    one memory block of owner tag 10.
//
// Values on the string area: a number is a 4-byte text holding the scaled integer
// (value x 10^_PRECIS), least significant byte first; a text is its bytes.
//
// Invariants:
//  1. Names are only appended (a new index is the old count) and only cut by StoreRestore.
//     The integer, number and array lists have exactly as many names as slots 7, 8 and 6 have
//     elements; section 13 has at least as many items as there are text names.
//  2. A name that is stored never is empty and never holds ",", "'" or '"', so the lists stay
//     plain comma lists that ItemList reads the same way the store does.
//  3. Every array in slot 6 owns exactly one element block, freed when the array leaves the
//     slot (restore, teardown).
//  4. Reading never creates a variable, except an array element read, which creates the array.
//  5. Nothing here allocates from the heap; find-by-name scans the list in section 12, helped
//     by a fixed index of earlier finds that is valid only while section 12 is unchanged.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// The kind of a variable, decided by the characters of its name (first match): "@" none,
// "(" array, "$" text, "#" number, otherwise integer.
enum class VarType : int16_t {
  kNone = 0,
  kInteger = 2,
  kText = 3,
  kNumber = 6,
  kArray = 16,
};

// Items of environment section 12.
namespace varlist {
inline constexpr uint16_t kIntegers = 0;
inline constexpr uint16_t kNumbers = 1;
inline constexpr uint16_t kTexts = 2;
inline constexpr uint16_t kArrays = 3;
}  // namespace varlist

// The system integers, created first at initialisation in this order: their position is their
// number.
inline constexpr StrVal kSystemIntegerList = Lit(
    "_AUXSTAT,_RELRES,_CURFIL,_CUREDFLD,_DEVHIG=24,_DEVWID=80,_DEVLIN,_DEVPOS,_DEVPAG,_CURROW,"
    "_STAT,_LASTKEY=4,_SGN,_UPSTAT=1,_IER,_SYSCOMPAT,_SQLSTK,_COUNT,_HCOUNT,_ADMSTAT,_COMPAT,"
    "_SCRSTAT,_LMAX,_LNUM,_LLST,_HNUM,_SAFE,_LB=128,_AUX,_KEYMAP,_SERIAL,_TRACE=1,_PRECIS=2,"
    "_BYEAR=2000,_BKYEAR=80,_DX,_INHND,_OUTHND,_DATE,_DOCST,_WMAXROW,_USER01,_USER02,_USER03");
inline constexpr uint16_t kSystemIntegerCount = 44;
// The system texts, created after the integers.
inline constexpr StrVal kSystemTextList = Lit("_ACUM$,_ACUMX$,_LTEXT$");

namespace sysint {
inline constexpr uint16_t kAuxStat = 0;
inline constexpr uint16_t kRelRes = 1;
inline constexpr uint16_t kCurFil = 2;
inline constexpr uint16_t kCurEdFld = 3;
inline constexpr uint16_t kDevHig = 4;
inline constexpr uint16_t kDevWid = 5;
inline constexpr uint16_t kDevLin = 6;
inline constexpr uint16_t kDevPos = 7;
inline constexpr uint16_t kDevPag = 8;
inline constexpr uint16_t kCurRow = 9;
inline constexpr uint16_t kStat = 10;
inline constexpr uint16_t kLastKey = 11;
inline constexpr uint16_t kSgn = 12;
inline constexpr uint16_t kUpStat = 13;
inline constexpr uint16_t kIer = 14;
inline constexpr uint16_t kSysCompat = 15;
inline constexpr uint16_t kSqlStk = 16;
inline constexpr uint16_t kCount = 17;
inline constexpr uint16_t kHCount = 18;
inline constexpr uint16_t kAdmStat = 19;
inline constexpr uint16_t kCompat = 20;
inline constexpr uint16_t kScrStat = 21;
inline constexpr uint16_t kLMax = 22;
inline constexpr uint16_t kLNum = 23;
inline constexpr uint16_t kLLst = 24;
inline constexpr uint16_t kHNum = 25;
inline constexpr uint16_t kSafe = 26;
inline constexpr uint16_t kLb = 27;
inline constexpr uint16_t kAux = 28;
inline constexpr uint16_t kKeyMap = 29;
inline constexpr uint16_t kSerial = 30;
inline constexpr uint16_t kTrace = 31;
inline constexpr uint16_t kPrecis = 32;
inline constexpr uint16_t kBYear = 33;
inline constexpr uint16_t kBkYear = 34;
inline constexpr uint16_t kDx = 35;
inline constexpr uint16_t kInHnd = 36;
inline constexpr uint16_t kOutHnd = 37;
inline constexpr uint16_t kDate = 38;
inline constexpr uint16_t kDocSt = 39;
inline constexpr uint16_t kWMaxRow = 40;
inline constexpr uint16_t kUser01 = 41;
inline constexpr uint16_t kUser02 = 42;
inline constexpr uint16_t kUser03 = 43;
}  // namespace sysint

namespace systext {
inline constexpr uint16_t kAcum = 0;   // _ACUM$
inline constexpr uint16_t kAcumX = 1;  // _ACUMX$: comma list of accumulator names
inline constexpr uint16_t kLText = 2;  // _LTEXT$
}  // namespace systext

// Text names that read as constants: "." + one of these (.lf$ CR LF, .tab$ a tab, .pchr$ one
// backslash, .null$ the empty text). Assigning to them makes an ordinary variable that reading
// never reaches.
inline constexpr StrVal kSpecialTextNames = Lit("lf$,tab$,pchr$,null$");

// The accumulator array, created with 257 number elements when an element is first written.
inline constexpr StrVal kAccumulatorArray = Lit("_#(");
inline constexpr int16_t kAccumulatorBound = 256;

inline constexpr uint16_t kMaxDimensions = 4;

// ---- lifecycle ------------------------------------------------------------------------------

// Creates the environment table when it does not exist yet, empties sections 12 and 13 and the
// store's record table slots (6, 7, 8; the other slots belong to their owners), creates the
// system integers and texts with their defaults and installs the formatter's system-integer
// reader. The first error stops it. Initialising again without a teardown forgets the earlier
// store without giving its blocks back (for a fresh block table).
[[nodiscard]] ErrCode StoreInitialise() noexcept;
// Frees every record table slot (all 24: this is the program's end) and every array's element
// block, empties sections 12 and 13 and removes the formatter's reader. The environment table
// stays: the memory check at shutdown gives it back.
void StoreTeardown() noexcept;

// ---- numbers --------------------------------------------------------------------------------

// 10^_PRECIS with _PRECIS taken within 0..4 (a larger value counts as 4, a negative one as 0;
// before _PRECIS exists, 1). Everyone who scales numbers uses this.
int32_t PrecisScale() noexcept;

// Reads a number text into a scaled integer (the evaluator's number-literal reading). The
// evaluator installs it at start-up; null goes back to the built-in reading, which takes the
// leading decimal integer only (a truth word is 1) times PrecisScale().
using NumberTextParser = int32_t (*)(StrVal text) noexcept;
void SetNumberTextParser(NumberTextParser parser) noexcept;
// The installed reading (or the built-in one).
int32_t ParseNumberText(StrVal text) noexcept;

// ---- names ----------------------------------------------------------------------------------

struct VarRef {
  VarType type = VarType::kNone;
  uint16_t index = kNotFound;  // kNotFound: not in the list of its kind
};

VarType VarKind(StrVal name) noexcept;
// The kind and the index in the list of that kind (kNotFound when absent; always for kNone).
VarRef VarFind(StrVal name) noexcept;
// Number of names in list 0..3 of section 12 (0 for another number).
uint16_t VarNameCount(uint16_t list) noexcept;

// ---- read and assign by name ----------------------------------------------------------------

// Pushes the value of the variable as an expression value and returns 0; on error pushes
// nothing. A name beginning with "_" is first offered to the ScreenFieldHook (mode 1): its text
// is converted by the kind of the name (integer: leading decimal integer x 10^_PRECIS, a truth
// word counting as 1; number: ParseNumberText; text: as it is); kBadInputData from the hook passes
// the name on to the store, another error is the result. Integers push value x 10^_PRECIS, numbers
// their scaled integer, texts their bytes (the four special names first). Names not in their list
// read as 0 or "". Arrays and names with "@": 147.
[[nodiscard]] ErrCode VarRead(StrVal name) noexcept;
// Assigns the value on top of the string area (a 4-byte number for the integer and number
// kinds, any text for the text kind; the caller checks the kinds) and leaves it there. A name
// beginning with "_" is first offered to the ScreenFieldHook (mode 5, on a copy of the value);
// unless it answers kBadInputData, its result is the result. A new name is appended to its list
// (kVarNameError when the list cannot take it or the name cannot be stored). Integers store the
// number divided by 10^_PRECIS rounded half away from zero, kept to 16 bits (two's complement
// wrap). Arrays and names with "@": 147. Any failure is recorded as the last error in area 4
// (VARNMASSIGN).
[[nodiscard]] ErrCode VarAssign(StrVal name) noexcept;

// The same without a value on top: each leaves the string area as it found it.
// The bytes of `value` as the value (a number value is 4 bytes).
[[nodiscard]] ErrCode VarAssignValue(StrVal name, StrVal value) noexcept;
// A scaled number (value x 10^_PRECIS).
[[nodiscard]] ErrCode VarAssignScaled(StrVal name, int32_t scaled) noexcept;
// The whole number n: an integer variable holds n, a number variable n x 10^_PRECIS, a text
// variable its decimal text.
[[nodiscard]] ErrCode VarAssignNumber(StrVal name, int32_t n) noexcept;

// By kind and index (an index VarFind gave): the same reading and storing as VarRead and
// VarAssign do for integer and number variables, without the ScreenFieldHook (callers keep
// names beginning with "_" away from these). The reading is the scaled number (an integer
// times 10^_PRECIS; an index kNotFound reads 0). VarStoreAt stores a scaled number (an
// integer takes it divided by 10^_PRECIS rounded half away from zero, kept to 16 bits) and
// gives kOutOfMemory when the store cannot take it. VarStoredAt: the variable's value is in place,
// so that VarStoreAt overwrites it and cannot fail.
int32_t VarScaledAt(VarType kind, uint16_t index) noexcept;
[[nodiscard]] ErrCode VarStoreAt(VarType kind, uint16_t index, int32_t scaled) noexcept;
bool VarStoredAt(VarType kind, uint16_t index) noexcept;

// File-number variables: for each data file i = 1, 2, ... (item i - 1 of environment section
// 1), an integer variable named after the file in lower case holding i. Returns the first
// error, after trying every file.
[[nodiscard]] ErrCode AssignFileNumberVariables() noexcept;

// ---- by number (how the other subsystems reach the system variables) -------------------------

// Integer variable k; 0 when there is none.
int16_t IntegerVar(uint16_t k) noexcept;
// kDataOutBound (DATAOUTBOUND) when there is no integer variable k (nothing is created). A
// system integer (sysint::k...) always exists, so its writes drop the result with (void).
[[nodiscard]] ErrCode SetIntegerVar(uint16_t k, int16_t value) noexcept;
// value AND mask != 0.
bool TestIntegerBits(uint16_t k, uint16_t mask) noexcept;
// Sets (clears) the bits of mask; returns new value AND mask != 0 (false when k is absent).
bool SetIntegerBits(uint16_t k, uint16_t mask) noexcept;
bool ClearIntegerBits(uint16_t k, uint16_t mask) noexcept;
// The scaled integer of number variable k; 0 when there is none.
int32_t NumberVar(uint16_t k) noexcept;
[[nodiscard]] ErrCode SetNumberVar(uint16_t k, int32_t scaled) noexcept;  // kDataOutBound when absent
// View of item k of section 13 ("" beyond the count); valid until the environment changes.
StrVal TextVar(uint16_t k) noexcept;
// Writes item k of section 13 when k is at most the item count; a larger k is ignored
// (kDataOutBound).
[[nodiscard]] ErrCode SetTextVar(uint16_t k, StrVal text) noexcept;

// Variable screen field n: the text variable "_V" n "$" holds a kind letter and a decimal
// number. 0 with both set, or kVariableScreenField (Variable ScreenField) when the variable does
// not exist.
[[nodiscard]] ErrCode VarFieldDescriptor(uint16_t n, uint16_t* number, char* letter) noexcept;

// ---- arrays ---------------------------------------------------------------------------------
// Array names include their opening parenthesis ("A$("); the elements' kind is the kind of the
// name before the "(". Indices run from 0 to the declared bound of each dimension.

struct ArrayDescriptor {
  VarType element_kind = VarType::kNone;  // kInteger, kText or kNumber
  uint16_t element_size = 0;               // 2, 4, or the text width
  uint16_t dimension_count = 0;            // 1..4
  uint16_t element_count = 0;              // product of the dimension sizes
  int16_t dimensions[kMaxDimensions] = {};  // size of each dimension: its bound + 1
  char* elements = nullptr;                 // element_count x element_size bytes, owner tag 10
};

struct ArrayElementRef {
  char* address = nullptr;
  uint16_t size = 0;
  VarType kind = VarType::kNone;
};

// Index of the array in list 3 (and slot 6), or kNotFound.
uint16_t ArrayFind(StrVal name) noexcept;
// A copy of the descriptor of array `index`; false when there is none.
bool ArrayDescriptorOf(uint16_t index, ArrayDescriptor* out) noexcept;
// Creates (or replaces) the array with `dimension_count` dimensions of the given bounds. Integer
// and number elements start at 0; text elements take their width and initial content from the
// topmost item of the ArgumentStack (section 35), which is removed (a lone ESC counts as
// empty). kDimStructError (DIMSTRUCERROR) for 5 or more dimensions, a negative bound or more than
// 65535 elements; kSyntaxError for one element or text elements of width 0; kVarNameError when the
// name cannot be added; kOutOfMemory without memory or for an element block above 64 MiB. *index
// (may be null) receives the array's index.
[[nodiscard]] ErrCode ArrayCreate(StrVal name, uint16_t dimension_count, const int16_t* bounds,
                    uint16_t* index) noexcept;
// The same with the text elements' initial content (and so their width) given.
[[nodiscard]] ErrCode ArrayCreateText(StrVal name, uint16_t dimension_count, const int16_t* bounds,
                        StrVal initial, uint16_t* index) noexcept;
// The element at the given indices, the last varying fastest; only the combined offset is
// bounded. kDimStructError for no such array or more than 4 indices; kDataOutBound (DATAOUTBOUND,
// recorded as the last error in area 10) when the offset is negative or not below the element
// count.
[[nodiscard]] ErrCode ArrayElementAddress(uint16_t index, const int16_t* indices, uint16_t count,
                            ArrayElementRef* out) noexcept;
// Pushes the element as an expression value (integers x 10^_PRECIS as a number, numbers their
// 4 bytes, texts their full width). An array that does not exist is created first, with as
// many dimensions as indices and each bound equal to its index.
[[nodiscard]] ErrCode ArrayRead(StrVal name, const int16_t* indices, uint16_t count) noexcept;
// Writes the value on top of the string area into the element and leaves it there. Integer
// elements take the number divided by 10^_PRECIS truncated toward zero, kept to 16 bits;
// number elements the 4 bytes; text elements the value's bytes from the element's start, at
// most its width (the rest of the element stays). A value of the other kind is taken by its
// bytes: a number's 4 bytes go into a text element; a text into a numeric element is read as a
// number when its length is a non-zero multiple of 4 (its first 4 bytes), else as 0.
// kDimStructError when the array does not exist ("_#(" is then created with 257 number elements).
// Failures are recorded as the last error in area 4 (kDataOutBound in area 10, where
// ArrayElementAddress records it).
[[nodiscard]] ErrCode ArrayWrite(StrVal name, const int16_t* indices, uint16_t count) noexcept;
// The same with the value given; leaves the string area as it found it.
[[nodiscard]] ErrCode ArrayWriteValue(StrVal name, const int16_t* indices, uint16_t count,
                        StrVal value) noexcept;
// Writes the value into elements first .. last - 1 (stopping at the element count) as
// ArrayWrite would. kDimStructError when the array does not exist.
[[nodiscard]] ErrCode ArrayFill(StrVal name, uint16_t first, uint16_t last, StrVal value) noexcept;
// Element `index` of a one-dimensional number array becomes n (the scaled integer), or element
// + n when add is set. kDimStructError when there is no such array, kDataOutBound for an index
// beyond it.
[[nodiscard]] ErrCode ArrayAccumulate(StrVal name, uint16_t index, int32_t n, bool add) noexcept;

// ---- marks ----------------------------------------------------------------------------------

struct StoreMark {
  uint16_t list_length[4] = {};  // text length of each name list
  uint16_t name_count[4] = {};   // names in each list
  uint16_t integer_count = 0;    // elements of slot 7
  uint16_t number_count = 0;     // elements of slot 8
  uint16_t array_count = 0;      // elements of slot 6
  uint16_t text_item_count = 0;  // items of section 13
};

StoreMark StoreTakeMark() noexcept;
// Removes every variable created after the mark: the name lists are cut back (kInternalError
// INTERNALERROR, and the restore stops, when a list is shorter than at the mark), slots 7 and
// 8 and then 6 are truncated (the removed arrays' element blocks are freed) and the values of
// the removed text variables are emptied.
[[nodiscard]] ErrCode StoreRestore(const StoreMark& mark) noexcept;

// ---- command parameter keywords -------------------------------------------------------------

// The name of keyword k ("MENU$" is 2, "FD$" 51, "ACCEPT_PRC%" 101 ...), with the prefix item
// _AUX of the comma list in environment slot (9, 8) and "." before it when _AUX is above 0 and
// that item is not empty (a negative _AUX counts as 0). Pushed; empty for keyword 0 and past
// the end of a list.
StrVal ParamKeywordName(uint16_t k) noexcept;
// The keyword prefix that _AUX selects (item _AUX of the prefix list; a view into the
// environment), "" when none applies.
StrVal KeywordPrefix() noexcept;
// Pushed: prefix + "." + keyword; the keyword alone for an empty prefix. kStringTooLong when too
// long.
StrVal PrefixedKeyword(StrVal prefix, StrVal keyword) noexcept;
// The value of keyword k in the topmost parameter block (last item of section 31), fitted by
// ItemTrim; pushed, "" when absent.
StrVal ParamKeywordValue(uint16_t k) noexcept;

}  // namespace zuda
