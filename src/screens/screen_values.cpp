// Field values of the running screen: the value buffers, setting and fetching values by the
// value-operation flags, perform statements and update lists, committing typed text, and the
// ScreenFieldHook through which expressions read and write screen fields as variables.
//
// Invariants:
//  1. The value buffers hold every field in stored form: exactly its stored length of bytes at
//     its value offset (blank-padded); nothing is written outside a field's span.
//  2. A value is written only after its conversion succeeded: a failed conversion leaves the
//     buffer, the control and the record as they were.
//  3. Update lists are followed breadth first and each field is collected once, so lists that
//     name each other in a ring still end.
//  4. A value round-trips: a value already in the field's stored form is kept byte for byte, and
//     a control whose text is still the one the field shows is not read back (nothing was
//     typed), so showing a record and saving it again writes it unchanged.
//  5. A date typed that is no date is refused (kBadUserData with its message); the field keeps its
//     value and the typed text stays in the control for the user to mend.
#include <cstring>

#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/engine.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "format/dates.h"
#include "format/fields.h"
#include "messages/catalog.h"
#include "expr/brackets.h"
#include "screens/screen_run_internal.h"

namespace zuda {

using namespace screenrun;

namespace {

// The message of a typed date that is no date, followed by the text typed.
constexpr char kNotADateMessage[] = "Not a valid date: ";

// The field record of n on the current screen (a copy: evaluations may move the table), or an
// error code.
struct FieldAt {
  ErrCode error = 0;
  uint16_t screenIndex = kNotFound;
  ScreenField field;
};

FieldAt fieldAt(uint16_t n) noexcept {
  FieldAt out;
  const Current c = CurrentScreen();
  if (c.screen == nullptr) {
    out.error = err::kScreenStructError;
    return out;
  }
  if (n == 0 || n > c.def->field_count) {
    out.error = err::kDataOutBound;
    return out;
  }
  out.screenIndex = c.index;
  out.field = c.def->fields[n - 1];
  if (static_cast<uint32_t>(out.field.value_offset) + out.field.stored_length >
      c.screen->value_length) {
    out.error = err::kDataOutBound;  // only a bug can get here: the layout is the definition's
  }
  return out;
}

char typeOf(const ScreenField& field) noexcept { return field.type != 0 ? field.type : 'A'; }

// The stored text fitted to exactly `length` bytes (cut, or padded with blanks), pushed.
StrVal fitted(StrVal stored, uint16_t length) noexcept {
  if (stored.length == length) return stored;
  const StrVal out = AreaPush(length, ' ');
  if (out.IsError()) return out;
  std::memcpy(const_cast<char*>(out.text), stored.text,
              stored.length < length ? stored.length : length);
  return out;
}

// Pushed: message 0017 with the field number and the expression in place of its two "%s".
StrVal badParamsMessage(uint16_t n, StrVal expression) noexcept {
  AreaFrame frame;
  StrVal message = MessageText("0017");
  if (message.IsError()) message = Lit("Bad params for screen field %s\r\n (%s)");
  const StrVal number = AreaFormat(8, "%u", static_cast<unsigned>(n));
  StrVal result = kEmptyText;
  StrVal rest = message;
  const StrVal values[2] = {number, expression};
  for (const StrVal& value : values) {
    const uint16_t at = FindText(rest, Lit("%s"), true);
    if (at == kNotFound) break;
    result = AreaConcat(result, StrVal{rest.text, at});
    result = AreaConcat(result, value);
    rest = StrVal{rest.text + at + 2, static_cast<uint16_t>(rest.length - at - 2)};
  }
  return frame.Return(AreaConcat(result, rest));
}

// The field's value from its file's record buffer (half 1), pushed; empty when the file is not
// open.
StrVal recordValue(const ScreenField& field) noexcept {
  if (!DataFileIsOpen(field.file)) return AreaPushCopy(kEmptyText);
  return ReadField(field.file, field.field, bufview::kCurrent);
}

// A copy of field n's parameter item `which`, pushed (empty when it has none).
StrVal paramCopy(uint16_t n, uint16_t which) noexcept {
  const ScreenDef* def = ScreenDefCurrent();
  if (def == nullptr) return AreaPushCopy(kEmptyText);
  return AreaPushCopy(ScreenFieldParam(*def, n, which));
}

// The field numbers of field n's update list; the count.
uint16_t updateList(uint16_t n, uint16_t* out) noexcept {
  const ScreenDef* def = ScreenDefCurrent();
  if (def == nullptr || n == 0 || n > def->field_count) return 0;
  AreaFrame frame;
  const StrVal list = AreaPushCopy(ScreenFieldParam(*def, n, fieldref::kUpdFields));
  if (list.empty()) return 0;
  const ScreenDef* again = ScreenDefCurrent();
  if (again == nullptr) return 0;
  return ScreenFieldNumbers(*again, list, out, kMaxScreenFields);
}

bool digitsOnly(StrVal text) noexcept {
  for (uint16_t i = 0; i < text.length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool numberType(char type) noexcept { return static_cast<uint8_t>(type) < 'A' || type == 'N'; }

// A number right-aligned in exactly `length` bytes (blanks only at its left, an optional "-",
// digits, at most one "." with at most `decimals` digits after it), or all blanks.
bool storedNumber(StrVal text, uint16_t length, uint16_t decimals) noexcept {
  if (text.length != length) return false;
  uint16_t i = 0;
  while (i < text.length && text[i] == ' ') ++i;
  if (i == text.length) return true;
  if (text[i] == '-') ++i;
  bool digit = false;
  int32_t after = -1;  // digits after the point, -1 before it
  for (; i < text.length; ++i) {
    const uint8_t c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
      if (after >= 0) ++after;
    } else if (c == '.' && after < 0) {
      after = 0;
    } else {
      return false;
    }
  }
  return digit && after <= static_cast<int32_t>(decimals);
}

// Whether text is already the stored form of a field of the type and `length` bytes: what a
// record holds or a commit stored. Dates, logicals and V have conversions of their own that
// keep their stored forms.
bool alreadyStored(char type, StrVal text, uint16_t length) noexcept {
  if (text.length != length) return false;
  if (numberType(type)) {
    const uint16_t decimals = type >= '1' && type <= '9' ? static_cast<uint16_t>(type - '0') : 0;
    return storedNumber(text, length, decimals);
  }
  if (type == 'B' || type == 'C') {
    for (uint16_t i = 0; i < text.length; ++i) {
      if (text[i] != ' ' && (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
  }
  return type != 'D' && type != 'F' && type != 'L' && type != 'V';
}

// A value (stored form, or a computed text such as a number's) in the field's stored form,
// pushed. A value in stored form is kept as it is: converting it again would change it (the
// blanks that pad a digit text would become zeros). Other values are converted directly, so
// that a display narrower than the stored length (WIDTHS$) never cuts the value and a number
// that does not fit gives kDataOutBound instead of losing digits. A date in stored form (digits, or
// empty) is kept; another date text is read as a typed date.
StrVal valueToStored(char type, StrVal text, const ScreenField& field) noexcept {
  if (alreadyStored(type, text, field.stored_length)) return AreaPushCopy(text);
  if (type == 'D' || type == 'F') {
    if (digitsOnly(TrimBlanks(text, kTrimBoth))) {
      return ValueToStored(type, text, field.stored_length);
    }
    return InputToStored(type, text, field.stored_length);
  }
  if (type == 'L') {
    // Stored logicals are " ", "0" or "1"; anything else is a typed answer (Y, N ...).
    const StrVal t = TrimBlanks(text, kTrimBoth);
    if (t.empty()) return StoredForm(type, Lit(" "), field.stored_length);
    if (t.length == 1 && (t[0] == '0' || t[0] == '1')) {
      return StoredForm(type, t, field.stored_length);
    }
  }
  return InputToStored(type, text, field.stored_length);
}

// The text a field's control shows for a stored value, pushed: its display form, without the
// blanks at its end (except for type F).
StrVal shownText(char type, StrVal stored, const ScreenField& field) noexcept {
  AreaFrame frame;
  StrVal display = StoredToDisplay(type, stored, field.display_width);
  if (display.IsError()) return display;
  if (type != 'F') display = TrimBlanks(display, kTrimRight);
  return frame.Return(AreaPushCopy(display));
}

// The stored logical " ", "0" or "1" of a stored text (its one non-blank character).
uint8_t logicalOf(StrVal stored) noexcept {
  const StrVal t = TrimBlanks(stored, kTrimBoth);
  return t.empty() ? ' ' : t[0];
}

bool boundToFile(uint16_t n) noexcept {
  const ScreenDef* def = ScreenDefCurrent();
  return def != nullptr && n >= 1 && n <= def->field_count && def->fields[n - 1].file != 0;
}

StrVal bufferValue(uint16_t n, bool saved) noexcept {
  const FieldAt at = fieldAt(n);
  if (at.error != 0) return ErrStr(at.error);
  const ScreenInstance* screen = ScreenAt(at.screenIndex);
  const char* base = saved ? screen->saved_values : screen->values;
  return AreaPushCopy(StrVal{base + at.field.value_offset, at.field.stored_length});
}

}  // namespace

// ---- reading and setting ------------------------------------------------------------------------

StrVal ScreenFieldValue(uint16_t n) noexcept { return bufferValue(n, false); }

StrVal ScreenSavedFieldValue(uint16_t n) noexcept { return bufferValue(n, true); }

ErrCode ScreenSetFieldValue(uint16_t flags, uint16_t n, StrVal text) noexcept {
  const FieldAt at = fieldAt(n);
  if (at.error != 0) return at.error;
  if (const ErrCode e = StrCheck(text)) return e;
  const ScreenField& field = at.field;
  const char type = typeOf(field);

  AreaFrame frame;
  StrVal display = text;
  StrVal stored;
  if ((flags & vflag::kDisplayForm) != 0) {
    stored = InputToStored(type, text, field.stored_length);
    if (type != 'F') display = TrimBlanks(display, kTrimRight);
  } else {
    stored = valueToStored(type, text, field);
    if (const ErrCode e = StrCheck(stored)) return e;
    stored = fitted(stored, field.stored_length);
    display = shownText(type, stored, field);
    if (const ErrCode e = StrCheck(display)) return e;
  }
  if (const ErrCode e = StrCheck(stored)) return e;
  stored = fitted(stored, field.stored_length);
  if (const ErrCode e = StrCheck(stored)) return e;

  ScreenInstance* screen = ScreenAt(at.screenIndex);
  if (field.edit_state != editstate::kHidden) {
    const WindowHandle control = FieldControl(*screen, n);
    if (control != kNoWindow) {
      WindowSetText(control, display);
      if (IsCheckBox(control)) {
        ButtonSetCheck(control, logicalOf(stored) == '1' ? kChecked : kUnchecked);
      }
    }
  }
  char* slot = screen->values + field.value_offset;
  if ((flags & vflag::kForce) == 0 && std::memcmp(slot, stored.text, stored.length) == 0) {
    return 0;
  }
  std::memcpy(slot, stored.text, stored.length);
  if ((flags & vflag::kWriteRecord) != 0 && field.file != 0 && DataFileIsOpen(field.file)) {
    const ErrCode e = WriteField(field.file, field.field, stored);
    if (e >= err::kFirstError) return e;
  }
  if ((flags & (vflag::kPerform | vflag::kUpdate)) != 0) return ScreenPerform(flags, n);
  return 0;
}

StrVal ScreenFetchFieldValue(uint16_t flags, uint16_t n) noexcept {
  if (flags == 0) return ScreenFieldValue(n);
  if ((flags & vflag::kFromSaved) != 0) return ScreenSavedFieldValue(n);
  const FieldAt at = fieldAt(n);
  if (at.error != 0) return ErrStr(at.error);
  const ScreenField& field = at.field;
  const bool bound = field.file != 0;
  const bool currentFile = bound && field.file == IntegerVar(sysint::kCurFil);
  if ((flags & vflag::kFromRecord) != 0 && currentFile) return recordValue(field);
  if ((flags & vflag::kFromAssign) != 0 && (field.flags & fieldflag::kAssign) != 0) {
    AreaFrame frame;
    const StrVal item = paramCopy(n, fieldref::kAssign);
    if (!item.empty()) {
      StrVal value = ExpandBrackets(item, bracket::kAnywhere);
      if (!value.IsError()) value = EvaluateText(value);
      if (const ErrCode e = StrCheck(value)) {
        SetPendingMessage(e, badParamsMessage(n, item), true);
        return ErrStr(e);
      }
      return frame.Return(value);
    }
  }
  if ((flags & vflag::kDisplayForm) != 0 || !bound) return AreaPushCopy(kEmptyText);
  if (!currentFile) return recordValue(field);
  return AreaPushCopy(kEmptyText);
}

ErrCode ScreenFetchAndSetFields(uint16_t flags, const uint16_t* fields, uint16_t count) noexcept {
  if (fields == nullptr) return 0;
  ErrCode first = 0;
  for (uint16_t k = 0; k < count; ++k) {
    AreaFrame frame;
    const StrVal value = ScreenFetchFieldValue(flags, fields[k]);
    ErrCode e = StrCheck(value);
    if (e == 0) e = ScreenSetFieldValue(flags, fields[k], value);
    if (e >= err::kFirstError && first == 0) first = e;
  }
  return first;
}

ErrCode ScreenFetchAndSetRange(uint16_t flags, uint16_t first, uint16_t last) noexcept {
  const ScreenDef* def = ScreenDefCurrent();
  if (def == nullptr || ScreenAt() == nullptr) return err::kScreenStructError;
  if (first == 0) first = 1;
  if (last > def->field_count) last = def->field_count;
  uint16_t fields[kMaxScreenFields];
  uint16_t count = 0;
  for (uint16_t n = first; n <= last && count < kMaxScreenFields; ++n) fields[count++] = n;
  return ScreenFetchAndSetFields(flags, fields, count);
}

ErrCode ScreenPerform(uint16_t flags, uint16_t n) noexcept {
  const FieldAt at = fieldAt(n);
  if (at.error != 0) return at.error;
  if ((flags & vflag::kPerform) != 0 && (at.field.flags & fieldflag::kPerform) != 0) {
    AreaFrame frame;
    const StrVal statement = paramCopy(n, fieldref::kPerform);
    if (!statement.empty()) {
      const StrVal expanded = ExpandBrackets(statement, bracket::kAnywhere);
      ErrCode e = StrCheck(expanded);
      if (e == 0) e = Execute(expanded);
      if (e >= err::kFirstError) return e;
    }
  }
  if ((flags & vflag::kUpdate) == 0) return 0;

  // 1. The fields of the list itself, with their own perform statements.
  uint16_t direct[kMaxScreenFields];
  const uint16_t directCount = updateList(n, direct);
  if (directCount == 0) return 0;
  if (const ErrCode e = ScreenFetchAndSetFields(flags & ~vflag::kUpdate, direct, directCount)) {
    if (e >= err::kFirstError) return e;
  }

  // 2. The fields reached through the lists of the listed fields, each once.
  bool visited[kMaxScreenFields + 1] = {};
  bool collectedMark[kMaxScreenFields + 1] = {};
  uint16_t queue[kMaxScreenFields];
  uint16_t queued = 0;
  for (uint16_t k = 0; k < directCount; ++k) {
    if (!visited[direct[k]]) {
      visited[direct[k]] = true;
      queue[queued++] = direct[k];
    }
  }
  uint16_t collected[kMaxScreenFields];
  uint16_t collectedCount = 0;
  for (uint16_t head = 0; head < queued; ++head) {
    uint16_t list[kMaxScreenFields];
    const uint16_t count = updateList(queue[head], list);
    for (uint16_t k = 0; k < count; ++k) {
      const uint16_t m = list[k];
      if (m == 0 || m > kMaxScreenFields) continue;
      if (!collectedMark[m] && (!boundToFile(m) || (flags & vflag::kForce) != 0)) {
        collectedMark[m] = true;
        collected[collectedCount++] = m;
      }
      if (!visited[m]) {
        visited[m] = true;
        queue[queued++] = m;
      }
    }
  }
  const uint16_t quiet =
      flags & static_cast<uint16_t>(~(vflag::kFromRecord | vflag::kPerform | vflag::kUpdate));
  return ScreenFetchAndSetFields(quiet, collected, collectedCount);
}

ErrCode ScreenCommitControl(uint16_t identifier) noexcept {
  if (identifier < kFieldControlFirst || identifier > kFieldControlLast) return 0;
  if (IntegerVar(sysint::kLastKey) == keycode::kEscape) return 0;
  const uint16_t n = static_cast<uint16_t>(identifier - kFieldControlBase);
  const FieldAt at = fieldAt(n);
  if (at.error != 0) return at.error == err::kScreenStructError ? 0 : at.error;
  const ScreenInstance* screen = ScreenAt(at.screenIndex);
  const WindowHandle control = FieldControl(*screen, n);
  if (control == kNoWindow) return 0;
  AreaFrame frame;
  const char type = typeOf(at.field);
  const StrVal typed = AreaPushCopy(WindowText(control));
  if (const ErrCode e = StrCheck(typed)) return e;
  {
    // Still the text the field shows: nothing was typed, the value stays as it is (so a date
    // of another century shown with two digits keeps its century). A blank value that shows a
    // default (a blank date shows today) takes the default the user passed over.
    AreaFrame inner;
    const StrVal current = ScreenFieldValue(n);
    const StrVal shown = current.IsError() ? current : shownText(type, current, at.field);
    if (!shown.IsError() && StrEqual(typed, shown) &&
        (!TrimBlanks(current, kTrimBoth).empty() || TrimBlanks(shown, kTrimBoth).empty())) {
      return 0;
    }
    // A blank control over a blank value (a dialog's empty date stays empty).
    if (!current.IsError() && TrimBlanks(typed, kTrimBoth).empty() &&
        TrimBlanks(current, kTrimBoth).empty()) {
      return 0;
    }
  }
  if ((type == 'D' || type == 'F') && !TrimBlanks(typed, kTrimBoth).empty()) {
    AreaFrame inner;
    const StrVal date = ReadDate(typed);
    if (date.IsError()) return StrCheck(date);
    if (TrimBlanks(date, kTrimBoth).empty()) {
      // Not a date (month 13, 31 April ...): refused, nothing is stored.
      SetPendingMessage(0, AreaConcat(Lit(kNotADateMessage), TrimBlanks(typed, kTrimBoth)),
                        false);
      return err::kBadUserData;
    }
  }
  const StrVal stored = InputToStored(type, typed, at.field.stored_length);
  ErrCode e = StrCheck(stored);
  if (e == 0) e = ScreenSetFieldValue(vflag::kV, n, stored);
  return e < err::kFirstError ? 0 : e;
}

StrVal ScreenStoredValueOf(uint16_t n, StrVal text) noexcept {
  const FieldAt at = fieldAt(n);
  if (at.error != 0) return ErrStr(at.error);
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  const StrVal stored = valueToStored(typeOf(at.field), text, at.field);
  if (stored.IsError()) return stored;
  return frame.Return(fitted(stored, at.field.stored_length));
}

ErrCode ScreenStoreShownDefaults() noexcept {
  const Current c = CurrentScreen();
  if (c.screen == nullptr) return err::kScreenStructError;
  const uint16_t count = c.def->field_count;
  for (uint16_t n = 1; n <= count; ++n) {
    const FieldAt at = fieldAt(n);
    if (at.error != 0) return at.error;
    // Only the fields the user could pass through: a read-only field may show another file.
    if (!Editable(at.field)) continue;
    AreaFrame frame;
    const StrVal current = ScreenFieldValue(n);
    if (const ErrCode e = StrCheck(current)) return e;
    if (!TrimBlanks(current, kTrimBoth).empty()) continue;
    const char type = typeOf(at.field);
    const StrVal shown = shownText(type, current, at.field);
    if (const ErrCode e = StrCheck(shown)) return e;
    if (TrimBlanks(shown, kTrimBoth).empty()) continue;
    const StrVal stored = InputToStored(type, shown, at.field.stored_length);
    ErrCode e = StrCheck(stored);
    if (e == 0) e = ScreenSetFieldValue(vflag::kV, n, stored);
    if (e >= err::kFirstError) return e;
  }
  return 0;
}

// ---- the ScreenFieldHook ------------------------------------------------------------------------

StrVal ScreenFieldAccess(StrVal name, uint16_t mode) noexcept {
  if (const ErrCode e = StrCheck(name)) return ErrStr(e);
  const Current c = CurrentScreen();
  if (c.def == nullptr) return ErrStr(err::kNotHandled);
  const uint16_t n = ScreenFieldNumber(*c.def, TrimBlanks(name, kTrimBoth));
  if (n == 0) return ErrStr(err::kNotHandled);
  const FieldAt at = fieldAt(n);
  if (at.error != 0) return ErrStr(at.error);
  const ScreenField& field = at.field;
  const char type = typeOf(field);
  ScreenInstance* screen = ScreenAt(at.screenIndex);

  if (mode == kScreenFieldWrite) {
    const StrVal value = AreaTopString();
    if (const ErrCode e = StrCheck(value)) return ErrStr(e);
    AreaFrame frame;
    // A number or integer name carries the 4-byte number value: its text is what is stored.
    StrVal text = value;
    if (VarKind(name) != VarType::kText) text = NumberToText(NumberValue(value), Precision());
    StrVal stored = ValueToStored(type, text, field.stored_length);
    if (!stored.IsError()) stored = fitted(stored, field.stored_length);
    if (const ErrCode e = StrCheck(stored)) return ErrStr(e);
    std::memcpy(screen->values + field.value_offset, stored.text, stored.length);
    return kEmptyText;
  }

  const char* base = mode == kScreenFieldReadSaved ? screen->saved_values : screen->values;
  StrVal text{base + field.value_offset, field.stored_length};
  if (type == 'L' && logicalOf(text) == ' ') return AreaPushCopy(Lit("0"));
  // The stored form pads: numbers stand right-aligned (their reading starts at the first digit)
  // and texts left-aligned, so an empty text field reads as "" and compares as one.
  text = TrimBlanks(text, NumericType(type) ? kTrimBoth : kTrimRight);
  return AreaPushCopy(text);
}

void InstallScreenFieldHook() noexcept {
  SetScreenFieldHook(ScreenFieldAccess);
  SetActionDispatcher(ScreenActionFromWindow);
  SetKeyMapLookup(KeyMapActionCurrent);
  SetScreenSelector([](uint16_t index) noexcept { ScreenSelect(index); }, ScreenCurrent);
}

}  // namespace zuda
