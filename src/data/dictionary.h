// The data dictionary: the declared data files, their fixed-width fields, keys, folders and
// relation texts, loaded once per run from the prefixed DICC.DAT and REL.DAT of the application
// folder, and every question the rest of the system asks about them. Nothing here reads or
// writes records.
//
// Where things live (applications can read the environment items through `_$`):
//  - record table slot 0: FileDef of file f as element f - 1;
//  - slot 1: FieldDef of global field g = (fields of files 1 .. f-1) + n - 1;
//  - slot 2: the segment count (uint16_t) of global key k = (keys of files 1 .. f-1) + k - 1;
//  - slot 3: the five KeySegments (20 bytes) of global key k;
//  - environment section 1, item f - 1: the logical name (lower-cased at load unless _AUXSTAT
//    bit value 8 is set); section 2: the data folder; section 3, item g: the field name;
//    section 4, item f - 1: the relation text (its relation lines joined with ":").
//
// States: empty (program start, or after DictionaryReset) -> filled by one load (nested
// includes read inside it) -> read-only afterwards. A load that ends with an error keeps what
// was declared before the failing line.
//
// Invariants after every load, whatever the input:
//  1. 0 <= file count <= 30; every declared file has its items in sections 1, 2 and 4.
//  2. The fields of a file are consecutive in slot 1 and its keys consecutive in slots 2 and 3,
//     in file order, so the global indexes above always name the right element (a key line that
//     comes after later files' keys is inserted at its file's place, not appended).
//  3. Offsets and record lengths never wrap: a field that would take the record past 65535
//     bytes is refused.
//  4. A key has 1..5 segments, each with start >= 0 and length >= 1. After a load that ended
//     with 0, every file has at least one key and every segment lies inside its file's record
//     (start + length <= record length); a segment outside gives kBadInputData at the end of the
//     load. (A file without fields has record length 0 and a default key of one segment {0, 0}.)
//  5. The loader never reads outside a line: lines are cut at 512 bytes (the rest of a longer
//     line is skipped, never read as a line of its own), and fixed columns beyond the end of a
//     line read as absent.
//
// Text results marked "view" point into the environment table and are valid until the next
// change of any environment item; "pushed" results are one new string on the string area.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

inline constexpr uint16_t kMaxDataFiles = 30;
inline constexpr uint16_t kMaxKeySegments = 5;
inline constexpr uint16_t kDictionaryLineMax = 512;
// Deepest nesting of included dictionaries (the outer one is depth 1).
inline constexpr uint16_t kMaxDictionaryDepth = 8;

// The dictionary file names (1-based items), each preceded by the two-character prefix.
inline constexpr StrVal kDictionaryFiles =
    Lit("DICC.DAT,REL.DAT,RELUP.DAT,RELUPSQL.DAT,MENU.PPN");
namespace dictfile {
inline constexpr uint16_t kDicc = 1;
inline constexpr uint16_t kRel = 2;
inline constexpr uint16_t kRelUp = 3;
inline constexpr uint16_t kRelUpSql = 4;
inline constexpr uint16_t kMenu = 5;
}  // namespace dictfile

inline constexpr StrVal kDefaultDataFolder = Lit("\\My Documents");
// Extensions of the file path kinds (item n for kind n; item 1 is empty).
inline constexpr StrVal kDataFileExtensions = Lit(",FD,DIR,NDX,TMP,TXT");
// The field types the value conversions know (a digit is a numeric type).
inline constexpr StrVal kFieldTypes = Lit("123456789ABCDFLNTV");

// Environment sections of the dictionary.
namespace dictsec {
inline constexpr uint16_t kFileNames = 1;
inline constexpr uint16_t kFolders = 2;
inline constexpr uint16_t kFieldNames = 3;
inline constexpr uint16_t kRelations = 4;
}  // namespace dictsec

// Record table slots of the dictionary.
namespace dictslot {
inline constexpr uint16_t kFiles = 0;
inline constexpr uint16_t kFields = 1;
inline constexpr uint16_t kKeyCounts = 2;
inline constexpr uint16_t kKeySegments = 3;
}  // namespace dictslot

struct FileDef {
  uint8_t file_number = 0;     // 1-based
  uint8_t file_code = 0;       // the two-digit code before the name in the header line
  uint16_t field_count = 0;
  uint16_t record_length = 0;  // sum of the field widths
  uint16_t key_count = 0;
};

struct FieldDef {
  uint8_t file_number = 0;
  uint16_t field_number = 0;  // 1-based within the file; 0 in a reference to a file alone
  uint16_t offset = 0;        // byte offset in the record
  uint16_t width = 0;
  char type = 0;              // the type letter as written in the dictionary
  uint16_t result = 0;        // always 0 in the table; the result code of a FieldRef
};
// A resolved NAME{FILE} reference: the field's definition with `result` set.
using FieldRef = FieldDef;

struct KeySegment {
  uint16_t start = 0;   // 0-based byte offset in the record
  uint16_t length = 0;
};

struct KeyDef {
  uint16_t segment_count = 0;  // 1..5; 0 in an answer about an undeclared key
  KeySegment segments[kMaxKeySegments] = {};
};

// The four counters of the run-time state.
struct DictionaryCounters {
  uint8_t file_count = 0;
  uint8_t last_keyed_file = 0;  // the last file that received a key during the load
  uint16_t field_total = 0;
  uint16_t key_total = 0;
};

// File path kinds: 1 the logical name alone; 2..6 folder + name + "." + extension ("FD" data,
// "DIR" index ("NDX" when _COMPAT bit value 2 is set), "NDX", "TMP" rebuild work copy, "TXT");
// 7 a fresh temporary file name ("tmp" + number + ".TMP"; it is only returned, no list of
// temporary names is kept).
enum class FilePathKind : uint16_t {
  kName = 1,
  kData = 2,
  kIndex = 3,
  kNdx = 4,
  kWork = 5,
  kText = 6,
  kTemp = 7,
};

// ---- loading ---------------------------------------------------------------------------------

// Reads prefix + "DICC.DAT" and then prefix + "REL.DAT" from the application folder into the
// tables, on top of what is there (the loader calls itself for include lines). kFileNotFound
// (recorded in area 18, DataFile) with the pending message prefix + "DICC.DAT" + "[" + folder + "]"
// when DICC.DAT does not open; a missing REL.DAT is no error. Other results: kFileOutBound (a 31st
// file, a field before any header), kBadInputData (a key for an undeclared file, a broken line, an
// include loop or nesting deeper than kMaxDictionaryDepth), kBadFileNumber (a relation for an
// undeclared file), the environment table's own result when it is full. Broken lines set the
// pending message to the dictionary file name, ": " and the line. Local file numbers of key and
// relation lines count from the first file the dictionary being read declares; after an include the
// including dictionary's base becomes (files declared) - 1. At the end of the outermost load every
// file without a key receives its default key (also after a failed load), and a load that ended
// with 0 checks that every key segment lies inside its record (kBadInputData, pending message
// "(File:f, Key:k)", when one does not).
[[nodiscard]] ErrCode DictionaryLoader(StrVal application_folder, StrVal prefix,
                         StrVal default_data_folder) noexcept;

// The application start's entry: empties the tables, then DictionaryLoader(document path,
// prefix, data folder). Called again after a failure (with another folder) it starts afresh.
[[nodiscard]] ErrCode LoadDictionary(StrVal prefix, StrVal document_path, StrVal data_folder) noexcept;

// Empties the tables: slots 0-3 give their storage back, sections 1-4 are emptied (when the
// environment table exists), the four counters become 0. For tests and shutdown.
void DictionaryReset() noexcept;
// The same for a fresh start after the block table was torn down: slots 0-3 are forgotten
// without giving storage back (see core/record_table.h, invariant 4).
void DictionaryForget() noexcept;

// Called with the number of every file as it is declared, so that the record engine resets
// that file's control slot to the closed state. Null removes it.
using FileDeclaredHook = void (*)(uint16_t file) noexcept;
void SetFileDeclaredHook(FileDeclaredHook hook) noexcept;

DictionaryCounters DictionaryCounts() noexcept;

// ---- files (numbers 1-based; _CURFIL is system integer 2) -------------------------------------

uint16_t DictFileCount() noexcept;  // 0..30
// n when 1 <= n <= file count, else _CURFIL.
uint16_t ResolveFile(uint16_t n) noexcept;
// Sets _CURFIL to n when 1 <= n <= file count (otherwise leaves it); returns _CURFIL.
uint16_t SelectCurrentFile(uint16_t n) noexcept;
// "" gives _CURFIL; a text whose first byte is below "A" is read as a decimal number; otherwise
// the text (lower-cased unless _AUXSTAT bit value 8 is set) is looked up among the logical
// names (0 when absent). Taken modulo 256.
uint16_t FileNumberOf(StrVal text) noexcept;
// True when 1 <= f <= file count.
bool IsDeclaredFile(uint16_t f) noexcept;

// For f = 255 these answer for the current file; 0 for an undeclared file.
uint16_t FileFieldCount(uint16_t f) noexcept;
uint16_t FileRecordLength(uint16_t f) noexcept;
uint16_t FileKeyCount(uint16_t f) noexcept;
// The whole FileDef; false (and *out untouched) for an undeclared file.
bool FileDefOf(uint16_t f, FileDef* out) noexcept;

// View of the logical name / data folder ("" for an undeclared file).
StrVal FileLogicalName(uint16_t f) noexcept;
StrVal FileFolder(uint16_t f) noexcept;
// Pushed path of the kind; the error value kDataOutBound (with CheckFieldNumber's pending message)
// for an undeclared file, kBadInputData for a kind outside 1..7.
StrVal FilePath(uint16_t f, FilePathKind kind) noexcept;
// Pushed: FilePath of every file, separated by ",".
StrVal FileList(FilePathKind kind) noexcept;

// ---- fields -------------------------------------------------------------------------------------

// 0 when 1 <= f <= file count and (1 <= n <= field count of f, or n = 0xFFFF); otherwise
// kDataOutBound (DATAOUTBOUND) with the pending message "(File:f, Field:n)".
[[nodiscard]] ErrCode CheckFieldNumber(uint16_t f, uint16_t n) noexcept;
// View of the field name; "" for a field that does not exist.
StrVal FieldName(uint16_t f, uint16_t n) noexcept;
// 0 ('\0' for the type) for a field that does not exist.
uint16_t FieldWidth(uint16_t f, uint16_t n) noexcept;
uint16_t FieldOffset(uint16_t f, uint16_t n) noexcept;
char FieldType(uint16_t f, uint16_t n) noexcept;
// The FieldDef of field n (1..field count) of f: 0, or kDataOutBound as CheckFieldNumber (*out
// untouched).
[[nodiscard]] ErrCode FieldDefOf(uint16_t f, uint16_t n, FieldDef* out) noexcept;
// 1..field count for the field whose name is exactly `name`, or 0xFFFF.
uint16_t FieldNumberByName(uint16_t f, StrVal name) noexcept;
// A value compared with field n of f in the field's stored form: fields read with their blank
// padding, so a text value shorter than a text field is padded with blanks to the field's width
// (pushed). A numeric field, a value holding the "*" wildcard, or one already as wide as the
// field gives the value itself; a push failure gives the error value 145.
StrVal PadToFieldWidth(uint16_t f, uint16_t n, StrVal value) noexcept;
// Pushed: field name + "{" + f + "}"; for f = 0 the field of the current file + "{}"; for n = 0
// only the braces ("{f}", a reference to the file alone). The error value kDataOutBound for a field
// that does not exist.
StrVal FieldRefText(uint16_t f, uint16_t n) noexcept;
// reference -> [field] "{" [file] "}", the "}" being the last byte:
//  - file: empty = the current file (_CURFIL); a first byte from "A" up = a logical name (as
//    FileNumberOf); otherwise a decimal number (blanks around it allowed). 0, undeclared or not
//    a number: result kFileOutBound (FILEOUTBOUND).
//  - no field part ("{2}"): the file alone: field number 0, type 'N', offset and width 0.
//  - field part: a field name of the file (exact), else digits only: 1..field count gives that
//    field; a larger number 168 with the pending message "(File:f, Field:n)"; 0 or any other
//    text kSyntaxError (SINTAXERROR).
// kSyntaxError with the pending message "Field:" + text also for missing or misplaced braces. On an
// error the other members are 0 (file_number set once the file is known). Never touches the string
// area's top.
FieldRef ResolveFieldRef(StrVal text) noexcept;

// ---- keys ---------------------------------------------------------------------------------------

// The key's definition; segment_count 0 when f is undeclared or k is not 1..key count.
KeyDef KeySegments(uint16_t f, uint16_t k) noexcept;
// For each segment, the first field (1-based) whose offset + width is greater than the
// segment's start: `fields` receives segment_count numbers, *count their number. kDataOutBound for
// an undeclared file or key, kInternalError (INTERNALERROR) when a segment starts beyond the last
// field (then *count is 0).
[[nodiscard]] ErrCode KeyFields(uint16_t f, uint16_t k, uint16_t fields[kMaxKeySegments],
                  uint16_t* count) noexcept;
// Sum of the lengths of the first n segments (all of them when n is 0 or 0xFFFF); 0 for an
// undeclared key.
uint16_t KeyLength(uint16_t f, uint16_t k, uint16_t n) noexcept;
// The first key whose first key field is `field`, else 0.
uint16_t KeyLedByField(uint16_t f, uint16_t field) noexcept;

// ---- relations ------------------------------------------------------------------------------

// View of the relation text of f (section 4); "" for an undeclared file.
StrVal RelationText(uint16_t f) noexcept;
// The decimal number after the first tag t "R" r "K" that begins an entry of f's relation text
// (at its start or after ":", " ", "&" or "/", outside quotes); 0 when there is none.
uint16_t RelationKeyNumber(uint16_t f, uint16_t t, uint16_t r) noexcept;
// Pushed: the expression of the entry t "R" r "K" key "=" (or ":") expression of f's relation
// text, unquoted; "" when there is none.
StrVal RelationExpression(uint16_t f, uint16_t t, uint16_t r) noexcept;

}  // namespace zuda
