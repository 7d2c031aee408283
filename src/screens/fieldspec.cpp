// Field specifications: splitting an Accept text, the options and parts of an item, label texts,
// the parse into ScreenField records, the dialog layout and the DialogSignature.
#include "screens/fieldspec.h"

#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "expr/eval.h"
#include "expr/scan.h"
#include "expr/store.h"
#include "messages/catalog.h"

namespace zuda {
namespace {

constexpr StrVal kRowOption = Lit("/ROW");
constexpr StrVal kColumnOption = Lit("/COL");
// The option's number begins this many characters after its "/".
constexpr uint16_t kOptionNumberOffset = 5;
// Items 4 and 5 of message 0080: the suffixes of the first two fields without a comparison
// (the form of report limits).
constexpr uint16_t kFromLabel = 4;
constexpr uint16_t kToLabel = 5;

bool isDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// Decimal digits from `at`, up to the first other byte; 0 when there are none. Kept below
// `limit`.
uint32_t digitsAt(StrVal text, uint16_t at, uint32_t limit, uint16_t* end = nullptr) noexcept {
  uint32_t n = 0;
  uint16_t p = at;
  while (p < text.length && isDigit(text[p])) {
    n = n * 10 + (text[p] - '0');
    if (n > limit) n = limit;
    ++p;
  }
  if (end != nullptr) *end = p;
  return n;
}

bool contains(StrVal text, char c) noexcept {
  return text.length > 0 && std::memchr(text.text, c, text.length) != nullptr;
}

// An operand that the scanner reads as a field reference: braces, and no quote, "$" or "#"
// (which would make it a text or a variable).
bool looksLikeFieldReference(StrVal operand) noexcept {
  return contains(operand, '{') && !contains(operand, '\'') && !contains(operand, '"') &&
         !contains(operand, '$') && !contains(operand, '#');
}

// The suffix of a field reference's label by the operator after it and the item number.
StrVal comparisonSuffix(uint16_t op, uint16_t i) noexcept {
  const StrVal labels = MessageText(kComparisonLabelsMessage);
  if (op >= op::kGreater && op <= op::kNotEqual) {
    return Item(labels, ',', static_cast<uint16_t>(op - op::kGreater + 1));
  }
  if (op == op::kNone && i == 1) return Item(labels, ',', kFromLabel);
  if (op == op::kNone && i == 2) return Item(labels, ',', kToLabel);
  return kEmptyText;
}

// The field-reference form of a label: name + suffix + ":"; false when part 1 is no field
// reference. The result is pushed.
bool fieldReferenceLabel(StrVal part, uint16_t i, StrVal* label) noexcept {
  AreaFrame frame;
  const ScanStep step = FirstStep(part);
  if (step.text == nullptr || step.length == 0) return false;
  const StrVal operand = step.Operand();
  if (!looksLikeFieldReference(operand)) return false;
  const FieldRef ref = ResolveFieldRef(operand);
  if (ref.result != 0) return false;
  const StrVal name = FieldName(ref.file_number, ref.field_number);
  const StrVal suffix = comparisonSuffix(step.op, i);
  *label = frame.Return(AreaConcat(AreaConcat(name, suffix), Lit(":")));
  return !label->IsError();
}

// True when every quote of the text is closed ("'...'" or "\"...\"", the other quote character
// counting as text inside).
bool quotesBalanced(StrVal text) noexcept {
  char open = 0;
  for (uint16_t i = 0; i < text.length; ++i) {
    const char c = text.text[i];
    if (open == 0 && (c == '\'' || c == '"')) {
      open = c;
    } else if (c == open) {
      open = 0;
    }
  }
  return open == 0;
}

// Applies the type rules to a record whose type and width are known.
ErrCode applyTypeRules(ScreenField* f, char type, uint32_t width) noexcept {
  if (type == 'V' && !TestIntegerBits(sysint::kCompat, kCompatKeepVariableType)) {
    uint16_t real_width = 0;
    char letter = 0;
    const ErrCode e = VarFieldDescriptor(static_cast<uint16_t>(width), &real_width, &letter);
    if (e != 0) return e;
    type = letter;
    width = real_width;
  }
  if (width > 0xFFFF) width = 0xFFFF;
  f->type = type;
  f->edit_length = static_cast<uint16_t>(width);
  f->stored_length = static_cast<uint16_t>(type == 'D' && width > 8 ? 8 : width);
  f->display_width = f->edit_length;
  return 0;
}

// Type and width of a one-part item: the field reference's definition.
ErrCode parseReferenceItem(StrVal part, ScreenField* f) noexcept {
  const FieldRef ref = ResolveFieldRef(part);
  if (ref.result != 0) {
    // Without any file structures a reference cannot be resolved: the field is shown read-only
    // with no type instead of failing the dialog.
    if (DictFileCount() == 0 && ref.result == err::kFileOutBound) {
      f->edit_state = kEditReadOnly;
      return 0;
    }
    return ref.result;
  }
  f->file = ref.file_number;
  f->field = ref.field_number;
  return applyTypeRules(f, ref.type, ref.width);
}

// Type and width from the text of part 2, evaluated.
ErrCode parseTypePart(StrVal part, ScreenField* f) noexcept {
  AreaFrame frame;
  const StrVal value = EvaluateText(part);
  if (const ErrCode e = StrCheck(value)) return e;
  if (value.length == 0) return 0;
  uint16_t p = 1;
  while (p < value.length && (value[p] == ' ' || value[p] == '\t')) ++p;
  const uint32_t width = digitsAt(value, p, 0xFFFF);
  return applyTypeRules(f, value.text[0], width);
}

}  // namespace

// ---- the Accept text --------------------------------------------------------------------------

StrVal AcceptTextNormalize(StrVal text) noexcept {
  if (text.IsError()) return text;
  if (FindChar(text, 0, ':', true) == kNotFound && FindChar(text, 0, ';', true) != kNotFound) {
    return TranslateBytes(text, Lit(";"), Lit(":"));
  }
  return AreaPushCopy(text);
}

AcceptTextParts AcceptTextSplit(StrVal text) noexcept {
  AcceptTextParts parts;
  if (text.IsError()) {
    parts.list = text;
    parts.params = kEmptyText;
    return parts;
  }
  const uint16_t at = FindText(text, Lit(" /"), false);
  if (at == kNotFound) {
    parts.list = text;
    parts.params = kEmptyText;
    return parts;
  }
  parts.list = StrVal{text.text, at};
  parts.params = StrVal{text.text + at + 2, static_cast<uint16_t>(text.length - at - 2)};
  return parts;
}

StrVal AcceptTextBeforeBlank(StrVal text) noexcept {
  if (text.IsError()) return text;
  const uint16_t at = FindChar(text, 0, ' ', false);
  return at == kNotFound ? text : StrVal{text.text, at};
}

// ---- items ------------------------------------------------------------------------------------

uint16_t FieldSpecCount(StrVal list) noexcept { return ItemCount(list, ','); }

StrVal FieldSpecItem(StrVal list, uint16_t i) noexcept { return Item(list, ',', i); }

// option -> ( "/ROW" | "/COL" ) separator digits
FieldSpecOptions FieldSpecItemOptions(StrVal item) noexcept {
  FieldSpecOptions o;
  o.text = item.IsError() ? kEmptyText : item;
  if (item.IsError()) return o;
  const uint16_t row_at = FindText(item, kRowOption, false);
  const uint16_t column_at = FindText(item, kColumnOption, false);
  if (row_at != kNotFound) {
    o.row = static_cast<int16_t>(digitsAt(item, row_at + kOptionNumberOffset, 0x7FFF));
  }
  if (column_at != kNotFound) {
    o.column = static_cast<int16_t>(digitsAt(item, column_at + kOptionNumberOffset, 0x7FFF));
  }
  const uint16_t cut = row_at < column_at ? row_at : column_at;
  if (cut != kNotFound) o.text = StrVal{item.text, cut};
  return o;
}

uint16_t FieldSpecPartCount(StrVal item) noexcept {
  return ItemCount(FieldSpecItemOptions(item).text, ':');
}

StrVal FieldSpecPart(StrVal item, uint16_t part) noexcept {
  return TrimBlanks(Item(FieldSpecItemOptions(item).text, ':', part), kTrimBoth);
}

// ---- labels -------------------------------------------------------------------------------------

StrVal FieldSpecLabelText(StrVal item, uint16_t i) noexcept {
  AreaFrame frame;
  const StrVal part = FieldSpecPart(item, specpart::kLabel);
  if (part.empty()) return frame.Return(kEmptyText);
  StrVal label;
  if (fieldReferenceLabel(part, i, &label)) return frame.Return(label);

  // A literal or a text expression shows its value. A label that cannot be evaluated shows as
  // written, and leaves the pending message as it was.
  const StrVal pending = AreaPushCopy(PendingMessage());
  const LastErrorValue last = LastError();
  const StrVal value = TextOrExpression(part);
  if (!value.IsError()) return frame.Return(value);
  if (!pending.IsError()) SetPendingMessage(0, pending, false);
  RecordError(kRecordForce, static_cast<ErrorArea>(last.area), last.code, 0);
  return frame.Return(part);
}

// prefix -> "{" digits "," digits "}"
LabelPlacement LabelPlacementOf(StrVal label) noexcept {
  LabelPlacement p;
  p.text = label.IsError() ? kEmptyText : label;
  if (label.IsError() || label.length < 5 || label[0] != '{') return p;
  uint16_t at = 1;
  if (!isDigit(label[at])) return p;
  const uint32_t row = digitsAt(label, at, 0x7FFF, &at);
  if (at >= label.length || label[at] != ',') return p;
  ++at;
  if (at >= label.length || !isDigit(label[at])) return p;
  const uint32_t column = digitsAt(label, at, 0x7FFF, &at);
  if (at >= label.length || label[at] != '}') return p;
  ++at;
  p.present = true;
  p.row = static_cast<int16_t>(row);
  p.column = static_cast<int16_t>(column);
  p.text = StrVal{label.text + at, static_cast<uint16_t>(label.length - at)};
  return p;
}

// ---- parsing ------------------------------------------------------------------------------------

// item -> part { ":" part } { option }
ErrCode FieldSpecParseItem(StrVal item, uint16_t i, int16_t row, int16_t column,
                           ScreenField* out) noexcept {
  *out = ScreenField{};
  ScreenField& f = *out;
  f.row = row;
  f.column = column;
  f.edit_state = static_cast<int16_t>(i);
  if (const ErrCode e = StrCheck(item)) {
    f.status = static_cast<int16_t>(e);
    return e;
  }
  if (!quotesBalanced(item)) {
    // An unclosed quote would swallow the rest of the item: refused with the item as detail.
    SetPendingMessage(err::kSyntaxError, item, false);
    f.status = static_cast<int16_t>(err::kSyntaxError);
    return err::kSyntaxError;
  }
  const FieldSpecOptions options = FieldSpecItemOptions(item);
  if (options.row >= 0) f.row = options.row;
  if (options.column >= 0) f.column = options.column;

  const uint16_t parts = ItemCount(options.text, ':');
  ErrCode status = 0;
  if (parts <= 1) {
    status = parseReferenceItem(FieldSpecPart(item, specpart::kLabel), &f);
  } else if (parts <= specpart::kCount) {
    status = parseTypePart(FieldSpecPart(item, specpart::kType), &f);
  }
  // More than five parts: no type letter and width 0.
  f.status = static_cast<int16_t>(status);
  return status;
}

ErrCode FieldSpecBuildForm(StrVal list, int16_t max_columns, ScreenField* fields,
                           FieldSpecLabel* labels, FieldSpecForm* form) noexcept {
  *form = FieldSpecForm{};
  if (const ErrCode e = StrCheck(list)) return e;
  const uint16_t count = FieldSpecCount(list);
  if (count > kMaxScreenFields) return err::kScreenStructError;

  // The label texts first: their longest length places the fields.
  uint16_t longest = 1;
  LabelPlacement placements[kMaxScreenFields];
  for (uint16_t i = 0; i < count; ++i) {
    const StrVal text = FieldSpecLabelText(FieldSpecItem(list, i + 1), i + 1);
    if (const ErrCode e = StrCheck(text)) return e;
    placements[i] = LabelPlacementOf(text);
    labels[i] = FieldSpecLabel{};
    labels[i].text = placements[i].text;
    if (placements[i].text.length > longest) longest = placements[i].text.length;
  }
  const auto field_column = static_cast<int16_t>(longest + 1);

  uint32_t value_length = 0;
  int32_t columns = kDialogMinimumColumns;
  int32_t rows = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const LabelPlacement& p = placements[i];
    int16_t row = static_cast<int16_t>(i + 1);
    int16_t column = field_column;
    if (p.present) {
      row = p.row;
      column = static_cast<int16_t>(p.column + p.text.length);
    }
    ScreenField& f = fields[i];
    const ErrCode status = FieldSpecParseItem(FieldSpecItem(list, i + 1), i + 1, row, column, &f);
    form->count = static_cast<uint16_t>(i + 1);
    if (status != 0) return status;

    FieldSpecLabel& label = labels[i];
    if (!p.present || (p.row == i + 1 && p.column == 1)) {
      label.row = f.row;
      label.column = static_cast<int16_t>(f.column - p.text.length);
    } else {
      label.row = p.row;
      label.column = p.column;
    }
    value_length += f.stored_length;
    if (value_length > 0xFFFF) return err::kStringTooLong;
    if (f.column + f.stored_length > columns) columns = f.column + f.stored_length;
    if (f.row > rows) rows = f.row;
    if (label.row > rows) rows = label.row;
  }
  if (max_columns > 0 && columns > max_columns) columns = max_columns;
  form->columns = static_cast<int16_t>(columns > 0x7FFF ? 0x7FFF : columns);
  form->rows = static_cast<int16_t>(rows);
  return 0;
}

// ---- the dialog signature -------------------------------------------------------------------------

StrVal DialogSignatureOf(StrVal list, const FieldSpecLabel* labels, uint16_t count) noexcept {
  if (list.IsError()) return list;
  const uint16_t pieces = ItemCount(list, ':');
  uint16_t k = pieces == 0 ? 1 : static_cast<uint16_t>(kSignatureLength / pieces);
  if (k == 0) k = 1;
  char signature[kSignatureLength + kSignatureLength];
  uint16_t length = 0;
  for (uint16_t i = 1; i <= pieces && length < kSignatureLength; ++i) {
    if (i > count) continue;
    const StrVal label = labels[i - 1].text;
    for (uint16_t c = 0; c < k && c < label.length; ++c) signature[length++] = label.text[c];
  }
  return AreaPushCopy(StrVal{signature, length});
}

StrVal DialogSignature(StrVal list) noexcept {
  AreaFrame frame;
  if (list.IsError()) return list;
  uint16_t count = FieldSpecCount(list);
  if (count > kMaxScreenFields) count = kMaxScreenFields;
  FieldSpecLabel labels[kMaxScreenFields];
  for (uint16_t i = 0; i < count; ++i) {
    const StrVal text = FieldSpecLabelText(FieldSpecItem(list, i + 1), i + 1);
    if (text.IsError()) return text;
    labels[i].text = LabelPlacementOf(text).text;
  }
  return frame.Return(DialogSignatureOf(list, labels, count));
}

}  // namespace zuda
