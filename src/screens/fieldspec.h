// Field specifications: the one-line form descriptions that Accept dialogs, search dialogs,
// report limits and generated screens are made of, and their parsing into ScreenField records
// with the dialog layout.
//
// An Accept text is a FieldSpec list, optionally followed by " /" and the parameter block of the
// dialog's screen. A list holds one item per field, separated by "," outside quotes; an item is
// up to five parts separated by ":" outside quotes:
//
//     label : type and width : target : default : receiver
//
// and may carry the options "/ROW n" and "/COL n" anywhere outside quotes (the text of the parts
// ends where the first option begins). An item of one part is a field reference NAME{f} that
// gives type and width and serves as label and target.
//
// Layout of a dialog (character cells, 1-based): with w the greatest label length, field i
// stands at row i, column w + 1, its label right-aligned so that it ends just before the field.
// A label text that begins with a placement prefix "{r,c}" moves label and field; /ROW and /COL
// move the field last.
//
// Invariants:
//  1. Every routine here keeps the string area's frame rule: views point into the caller's
//     texts, pushed results are one new string (or, for a form, the label texts directly above
//     the caller's mark, in field order).
//  2. A list never yields more than kMaxScreenFields records: more items give 177.
//  3. Parsing never reads outside an item: options whose number is missing read as 0, parts
//     beyond the item are empty.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "screens/screen_def.h"

namespace zuda {

// Parts of an item (1-based).
namespace specpart {
inline constexpr uint16_t kLabel = 1;
inline constexpr uint16_t kType = 2;
inline constexpr uint16_t kTarget = 3;
inline constexpr uint16_t kDefault = 4;
inline constexpr uint16_t kReceiver = 5;
inline constexpr uint16_t kCount = 5;
}  // namespace specpart

// Message 0080: the label suffixes of a field reference by the comparison that follows it.
inline constexpr char kComparisonLabelsMessage[] = "0080";
// _COMPAT bit that keeps the type letter V as it is.
inline constexpr uint16_t kCompatKeepVariableType = 1024;
// The narrowest dialog in cells.
inline constexpr int16_t kDialogMinimumColumns = 25;
// The signature has at least this many characters when the labels allow it.
inline constexpr uint16_t kSignatureLength = 8;

// ---- the Accept text --------------------------------------------------------------------------

// Pushed copy of an Accept text in which, when it holds no ":" but at least one ";", every ";"
// has become ":" (so a FieldSpec can stand where ":" is taken, as in a menu line).
StrVal AcceptTextNormalize(StrVal text) noexcept;

// The FieldSpec list (before the first " /" outside quotes) and the parameter block (after it,
// without the " /"); views into the text.
struct AcceptTextParts {
  StrVal list;
  StrVal params;
};
AcceptTextParts AcceptTextSplit(StrVal text) noexcept;

// View of the text up to its first blank outside quotes (the defaults are read from it).
StrVal AcceptTextBeforeBlank(StrVal text) noexcept;

// ---- items ------------------------------------------------------------------------------------

uint16_t FieldSpecCount(StrVal list) noexcept;
// View of item i (1-based); empty beyond the count.
StrVal FieldSpecItem(StrVal list, uint16_t i) noexcept;

// An item's options and the text its parts are read from.
struct FieldSpecOptions {
  int16_t row = -1;     // /ROW n, -1 when absent
  int16_t column = -1;  // /COL n, -1 when absent
  StrVal text;          // the item up to the first option (view)
};
FieldSpecOptions FieldSpecItemOptions(StrVal item) noexcept;

// Parts of an item (after its options are cut off): the count, and view of part k trimmed of
// blanks (empty beyond the count).
uint16_t FieldSpecPartCount(StrVal item) noexcept;
StrVal FieldSpecPart(StrVal item, uint16_t part) noexcept;

// ---- labels -------------------------------------------------------------------------------------

// The label text of item i (1-based number of the item in its list), pushed: for a field
// reference the field's name, the item of message 0080 chosen by the comparison after it (items
// 1 and 2 without one take "(From)" and "(To)  ") and ":"; for a quoted literal or a text
// expression its value; anything else as written. Never an error: a label that cannot be
// evaluated shows as written.
StrVal FieldSpecLabelText(StrVal item, uint16_t i) noexcept;

// A placement prefix "{r,c}" at the start of a label text.
struct LabelPlacement {
  bool present = false;
  int16_t row = 0;
  int16_t column = 0;
  StrVal text;  // the label after the prefix (view)
};
LabelPlacement LabelPlacementOf(StrVal label) noexcept;

// ---- parsing ------------------------------------------------------------------------------------

// Parses item i into *out, starting from the position (row, column): options, type and width
// (from part 2, or from the field definition of a one-part field reference), the type rules
// (V through "_V<n>$" unless _COMPAT bit 1024, D stored in at most 8 bytes). The edit state is
// i. Returns the record's status: 0, the field reference's error (kSyntaxError, kFileOutBound,
// kDataOutBound), the type expression's error, or kVariableScreenField for a V field without its
// variable.
[[nodiscard]] ErrCode FieldSpecParseItem(StrVal item, uint16_t i, int16_t row, int16_t column,
                           ScreenField* out) noexcept;

// A parsed and laid-out form: the fields, and per field its label.
struct FieldSpecLabel {
  int16_t row = 0;
  int16_t column = 0;
  StrVal text;  // after any placement prefix; pushed (see FieldSpecBuildForm)
};
struct FieldSpecForm {
  uint16_t count = 0;
  int16_t columns = 0;  // dialog width in cells
  int16_t rows = 0;     // dialog height in cells: the lowest row of a field or label
};

// Parses every item of the list and lays the form out. `fields` and `labels` hold at least
// kMaxScreenFields records; `max_columns` bounds the width (the screen's columns less the column
// offset; 0: no bound). The label texts are pushed above the caller's mark and stay until the
// caller releases it. Returns 0, kScreenStructError for more than 78 items, or the first item
// status that is not 0 (the form is then incomplete).
[[nodiscard]] ErrCode FieldSpecBuildForm(StrVal list, int16_t max_columns, ScreenField* fields,
                           FieldSpecLabel* labels, FieldSpecForm* form) noexcept;

// ---- the dialog signature
// -------------------------------------------------------------------------

// The DialogSignature of a list from its label texts (labels[i] for field i + 1, `count` of
// them): with p the number of ":" pieces of the whole list and k = 8 / p (at least 1), the first
// k characters of the label of each field 1..p are appended while the signature is shorter than
// 8. Pushed.
StrVal DialogSignatureOf(StrVal list, const FieldSpecLabel* labels, uint16_t count) noexcept;
// The same, computing the label texts itself. Pushed.
StrVal DialogSignature(StrVal list) noexcept;

}  // namespace zuda
