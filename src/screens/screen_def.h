// Screen definitions: the fields, texts and parameter block of a screen, built once and shared
// by every running screen that shows it.
//
// A definition comes from a screen file pair (NAME.PAN: one line per field or text, NAME.PPN:
// the parameter block of each screen number) or from a list of ScreenField records that an
// Accept dialog parses from its FieldSpec list. The build binds the fields to their variables
// (FD$ or the generated "_SCRF<n>$" / "_SCRF<n>#"), to data-file fields (FILEDEF$), fixes the
// editing order (EDIT$, NOEDIT$, HIDDEN$), the derived field flags and the value buffer layout.
//
// Where things live:
//  - record table slot 4: one ScreenDef element per definition. Elements never move to another
//    index while in use: a released definition leaves a free element (reference count -1, no
//    block) that the next build reuses, and only free elements at the end are cut off. So a
//    definition index kept by a running screen stays valid for the definition's whole life.
//  - one memory block of owner tag 20 per definition, holding in order: the field records, the
//    recorded text labels, the two identifier-slot arrays, then the texts: the name, the
//    parameter block (the definition's own copy), the label texts and the status strip text.
//
// States of a definition: built (reference count 0, current) -> in use (count >= 1, one per
// running screen, ScreenDefAcquire) -> released at count 0 (ScreenDefRelease: block freed,
// element free). A definition that was built but never acquired is discarded by one release.
//
// Invariants:
//  1. 0 <= field count <= kMaxScreenFields (78); edit states are 0, 81 or 1..78.
//  2. Value offsets follow field order without gaps: offset(i+1) = offset(i) + stored length(i);
//     value length = sum of the stored lengths.
//  3. Every ParamRef of a field and of the definition lies inside the definition's parameter
//     block (or is kNoParamRef). Item i of FD$ is the variable name of field i for every field.
//  4. ScreenDef pointers handed out are valid until the next build or release (slot 4 may grow
//     or shrink); indices stay valid as said above.
//
// Field numbers are 1-based throughout; 0 means "no field".
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "platform/window.h"

namespace zuda {

inline constexpr uint16_t kMaxScreenFields = 78;
// Edit states of a ScreenField (the same values as kEditStateReadOnly and kEditStateHidden
// of controls.h; not the window style kEditReadOnly of platform/window.h).
namespace editstate {
inline constexpr int16_t kReadOnly = 0;
inline constexpr int16_t kHidden = 81;
}  // namespace editstate
inline constexpr int16_t kEditHidden = editstate::kHidden;

// Where a piece of a parameter block stands in it (offset, length); kNoParamRef: absent.
struct ParamRef {
  uint16_t offset = 0xFFFF;
  uint16_t length = 0;
  constexpr bool present() const noexcept { return offset != 0xFFFF; }
};
inline constexpr ParamRef kNoParamRef{};

// The per-field parameter references of a ScreenField, in this order.
namespace fieldref {
inline constexpr uint16_t kFd = 0;         // FD$ item: the field variable name
inline constexpr uint16_t kAssign = 1;     // ASSIGN$ item
inline constexpr uint16_t kAlarm = 2;      // ALARM$ item
inline constexpr uint16_t kPerform = 3;    // perform statement (PERFORM$ or per-field keyword)
inline constexpr uint16_t kUpdFields = 4;  // update list (UPDFIELDS$ or per-field keyword)
inline constexpr uint16_t kWindows = 5;    // WINDOWS$ item
inline constexpr uint16_t kCount = 6;
}  // namespace fieldref

// Derived field flags (ScreenField::flags), set by the build.
namespace fieldflag {
inline constexpr uint16_t kClear = 1;        // CLEAR$ item 0 or empty
inline constexpr uint16_t kBound = 2;        // bound to a data file
inline constexpr uint16_t kAssign = 4;       // has an ASSIGN$ item
inline constexpr uint16_t kMainFile = 16;    // its file is the main file
inline constexpr uint16_t kPerform = 32;     // has a perform statement
inline constexpr uint16_t kUpdate = 64;      // has an update list
inline constexpr uint16_t kWindow = 256;     // WINDOWS$ item whose last ";" part is not empty
inline constexpr uint16_t kEditable = 512;   // editing order not 0 (also the "by order" mask)
inline constexpr uint16_t kAlarm = 1024;     // has an ALARM$ item
}  // namespace fieldflag

// One field of a dialog or screen, in field order. Accept dialogs parse their FieldSpec items
// into these; screen files give one per field line. The build completes edit state, flags,
// references, value offset and display width; the control is set when it is created.
struct ScreenField {
  int16_t status = 0;            // 0, or the ErrCode met while parsing the item
  int16_t row = 0;               // character cells, 1-based
  int16_t column = 0;
  uint16_t stored_length = 0;    // bytes in the value buffer
  uint16_t edit_length = 0;      // most characters that can be typed
  uint16_t display_width = 0;    // characters shown
  int16_t edit_state = 0;        // 0 read-only, 81 hidden, else place in the editing order
  uint8_t file = 0;              // data file of a field reference, 0 none
  uint16_t field = 0;            // field within that file
  uint16_t flags = 0;            // fieldflag::k...
  ParamRef refs[fieldref::kCount] = {};  // in the definition's parameter block
  uint16_t value_offset = 0;     // start of the value in the value buffer
  char type = 0;                 // type letter ('A', 'N', 'D', 'L', 'P', '1'..'9' ...), 0 none
  WindowHandle control = kNoWindow;
};

// A text label recorded from a screen file (kind 0 line); created on the window when the
// screen is shown.
struct ScreenLabel {
  int16_t row = 0;
  int16_t column = 0;
  StrVal text;  // view into the definition's block
};

// SCREENSIZE$: columns, rows, column offset, row offset, extra rows, line spacing; 0 keeps the
// default of the grid metrics.
inline constexpr uint16_t kScreenSizeValues = 6;

// Element of record table slot 4.
struct ScreenDef {
  int16_t reference_count = 0;   // running screens using it; -1: free element
  uint16_t field_count = 0;
  uint16_t index_first = 0;      // BOUNDS$ item 1 (0: no index area)
  uint16_t index_last = 0;       // BOUNDS$ item 2
  uint16_t first_edit_field = 0; // BEGINFLD% - 1, at least 0
  uint16_t update_base = 0;      // item count of environment section 7 at the build
  uint16_t value_length = 0;     // size of the value buffer
  uint8_t main_file = 0;
  uint8_t index_mode = 0;        // 2 when UNICNDX% or AUTONDX% is set
  uint16_t load_flags = 0;       // _SCRSTAT at load time
  uint8_t window_flags = 0;      // flags of the last control creation (set by the controls)
  uint8_t key_map = 0;           // KEYMAP%
  void* block = nullptr;         // owner tag 20
  StrVal name;                   // view into the block
  StrVal params;                 // view into the block
  ScreenField* fields = nullptr; // field_count records
  ParamRef set_ref;              // SET$ value
  ParamRef ik1_ref;              // first item of IK$(1)
  ParamRef relopt_ref;           // RELOPT% value
  uint16_t id_count = 0;         // MAX_IDS_ATTR%
  uint16_t* id_keys = nullptr;   // id_count control identifiers (0: free slot)
  uint16_t* id_attributes = nullptr;
  uint16_t label_count = 0;      // text labels recorded from the screen file
  const void* labels = nullptr;  // read through ScreenDefLabel
  StrVal strip_text;             // status strip text from the screen file ("" none)
  int16_t screen_size[kScreenSizeValues] = {};  // SCREENSIZE$ items (0: keep the default)
  uint32_t serial = 0;           // build order: the most recent definition of a name wins
};

// ---- building -------------------------------------------------------------------------------

struct ScreenBuildOptions {
  uint8_t main_file = 0;        // 0: FILEDEF$ item n+1
  uint16_t index_first = 0;     // 0: from BOUNDS$
  uint16_t index_last = 0;
  uint16_t load_flags = 0xFFFF; // 0xFFFF: the current _SCRSTAT
  int16_t columns = 0;          // screen columns for the display width limit when SCREENSIZE$
                                // gives none (0: the active grid metrics)
};

// Builds a definition from `count` field records (copied; may be null with count 0), its name
// and its parameter block (copied). Screen keywords are looked up in the block. The new
// definition becomes the current one, with reference count 0; *index (may be null) receives
// its slot-4 index. Errors: a field whose status is not 0 (that status), kScreenStructError for
// more than 78 fields (pending message: the name), kOutOfMemory when no block can be had,
// kSyntaxError/161/168 for a FILEDEF$ item that names no file field, kStringTooLong when the block
// with its FD$ prefix would exceed 65535 bytes. Type letters are taken as they are (the FieldSpec
// parser and the screen file reader resolve V). Nothing is kept on failure. Display widths are
// limited to the screen's columns less the field's column and the column offset: SCREENSIZE$ items
// 1 and 3, else options.columns and the active grid metrics.
[[nodiscard]] ErrCode ScreenDefBuild(const ScreenField* fields, uint16_t count, StrVal name, StrVal params,
                       const ScreenBuildOptions& options, uint16_t* index = nullptr) noexcept;

struct ScreenLoadRequest {
  StrVal file;          // screen file name without extension (".PAN" and ".PPN" are added)
  StrVal name;          // definition name, the lookup key
  uint16_t number = 0;  // screen number (1..99)
  int16_t columns = 0;  // default columns and rows of the grid (0: the grid defaults)
  int16_t rows = 0;
  uint8_t main_file = 0;
};

// Loads a definition from a screen file pair, or reuses the most recent definition of that
// name (its recorded labels serve the new window; nothing is rebuilt). SCREENSIZE$ with the
// request's columns and rows as defaults sets the grid override (also on reuse, since closing
// a screen clears the override). Clears bits 8..128 of _SCRSTAT first and takes _SCRSTAT as
// the load flags; clears bits 1, 2 and 4 at the end.
// The definition becomes current with its reference count unchanged: the running screen takes
// its reference (ScreenDefAcquire). With _SCRSTAT bit 1, the text lines are appended to
// environment section 38 (their content, as in the file) instead of being recorded.
// Errors: kFileNotFound (File Not Found, name as pending message) when NAME.PAN does not open,
// unless _SCRSTAT bit 2 is set (the screen then has no fields); kScreenStructError with the file
// name as pending message for more than 78 field lines; kScreenStructError for a broken line and
// kVariableScreenField for a type V field without its variable, each with the line as pending
// message; the build's errors.
[[nodiscard]] ErrCode ScreenDefLoad(const ScreenLoadRequest& request, uint16_t* index = nullptr) noexcept;

// ---- the table ------------------------------------------------------------------------------

// Index of the most recently built definition of that name, or kNotFound.
uint16_t ScreenDefFind(StrVal name) noexcept;
// The definition at a slot-4 index; null for a free element or a bad index.
ScreenDef* ScreenDefAt(uint16_t index) noexcept;
// The current definition's index (kNotFound: none) and the definition itself (null: none).
uint16_t ScreenDefCurrentIndex() noexcept;
ScreenDef* ScreenDefCurrent() noexcept;
// Makes a definition current (the running screens select theirs); kScreenStructError for no such
// definition.
[[nodiscard]] ErrCode ScreenDefSelect(uint16_t index) noexcept;
// One more running screen uses the definition; kScreenStructError for no such definition.
[[nodiscard]] ErrCode ScreenDefAcquire(uint16_t index) noexcept;
// One running screen less; at 0 the block is freed and the element becomes free (the current
// definition becomes none when it was this one). kScreenStructError for no such definition.
[[nodiscard]] ErrCode ScreenDefRelease(uint16_t index) noexcept;
// Releases every definition whatever its count (program end, tests).
void ScreenDefReleaseAll() noexcept;

// ---- screen keywords ------------------------------------------------------------------------

// The value of a screen keyword in a parameter block, trimmed and unquoted, pushed ("" when
// absent). With _AUX above 0 the keyword is looked for with its prefix (item _AUX of
// environment slot (9, 8) and "."), then without it; when still absent and the keyword has no
// "(", the variable named by the keyword without its "%" characters is evaluated as text. With
// item k > 0, the value's k-th comma item (trimmed and unquoted) is the result.
StrVal ScreenKeywordIn(StrVal params, StrVal keyword, uint16_t item) noexcept;
// The same in the current definition's block (an empty block when there is none).
StrVal ScreenKeywordValue(StrVal keyword, uint16_t item) noexcept;
// The value evaluated as an integer expression; 0 when absent.
int16_t ScreenKeywordInteger(StrVal keyword, uint16_t item) noexcept;

// ---- fields ---------------------------------------------------------------------------------

// View of a reference in a definition's parameter block ("" for an absent reference).
StrVal ScreenDefParamText(const ScreenDef& def, ParamRef ref) noexcept;
// View of the field variable name of field n (1-based); "" out of range.
StrVal ScreenFieldVarName(const ScreenDef& def, uint16_t n) noexcept;
// View of a field's item of FD$, ASSIGN$, ALARM$, perform, update list or WINDOWS$
// (fieldref::k...); "" when absent or out of range.
StrVal ScreenFieldParam(const ScreenDef& def, uint16_t n, uint16_t which) noexcept;
// Field number (1-based) whose variable name equals `name` (byte for byte, as the variable
// store compares names), 0 none.
uint16_t ScreenFieldNumber(const ScreenDef& def, StrVal name) noexcept;
// Field numbers of the names of a comma (or ";") list, in list order, names that name no field
// skipped; at most `capacity` are written. The count.
uint16_t ScreenFieldNumbers(const ScreenDef& def, StrVal names, uint16_t* out,
                            uint16_t capacity) noexcept;
// Fields first..last (1-based, inclusive) whose flags intersect the mask, in field order. With
// mask bit 512 the fields whose editing order lies in first..last, in editing order. The count.
uint16_t ScreenFieldsByFlags(const ScreenDef& def, uint16_t mask, uint16_t first, uint16_t last,
                             uint16_t* out, uint16_t capacity) noexcept;
// View of the comma list of all field variable names (the FD$ value).
StrVal ScreenFieldListText(const ScreenDef& def) noexcept;
// Copy of field n; kDataOutBound (DATAOUTBOUND) out of range.
[[nodiscard]] ErrCode ScreenFieldRecord(const ScreenDef& def, uint16_t n, ScreenField* out) noexcept;

// Value buffer layout: where field n's value stands (offset, stored length); {0xFFFF, 0} out of
// range.
struct ValueSpan {
  uint16_t offset = 0xFFFF;
  uint16_t length = 0;
};
ValueSpan ScreenValueSpan(const ScreenDef& def, uint16_t n) noexcept;

// The variable name of field n when FD$ gives none: "_SCRF<n>$" for the text types A, B, C, D,
// F and P (a password is a text), "_SCRF<n>#" for all others. Pushed.
StrVal ScreenFieldDefaultName(uint16_t n, char type) noexcept;
// True for the type letters whose values are texts (A, B, C, D, F, P).
bool ScreenTextType(char type) noexcept;

// Field check of field n: its ALARM$ item evaluated as a condition. 0 when it holds or there is
// none; kBadUserData (Bad user data) when false, with the item's leading quoted message (evaluated
// and bracket-expanded) as pending message; an evaluation error with its name as pending message;
// kDataOutBound for a field number out of range.
[[nodiscard]] ErrCode ScreenFieldCheck(const ScreenDef& def, uint16_t n) noexcept;

// Recorded text label i (0-based, below label_count).
ScreenLabel ScreenDefLabel(const ScreenDef& def, uint16_t i) noexcept;

// Identifier attributes: sets the attribute of a control identifier (the first free slot, or
// the identifier's own slot); kStructMemError when every slot is taken. The attribute, 0 when none.
[[nodiscard]] ErrCode ScreenDefSetIdAttribute(ScreenDef& def, uint16_t identifier, uint16_t attribute) noexcept;
uint16_t ScreenDefIdAttribute(const ScreenDef& def, uint16_t identifier) noexcept;

}  // namespace zuda
