// Plain-file built-ins: READ$, WRITE, FILESEL for names and handles, FN#FLEN for files that are
// not data files, and the placeholder of KEY$.
//
// A file is named (a text, expanded with PercentExpansion like every file name an application
// gives) or given by the handle FILESEL returned (a number). Positions and lengths are whole
// numbers in 32 bits, so every byte of a large file is addressable; with a handle, a negative
// position means "where the file stands" and a negative length one line.
//
// The record functions FILEFIND, FILEREL, FILELOCATE and IER are left unregistered here: the
// evaluator answers them with kFeatureRemoved (FEATUREREMOVED) and the function's name until the
// data-file subsystem registers them, and it replaces FN#FLEN, FILESEL and KEY$ with its own
// versions.
#include <cstring>

#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "platform/files.h"
#include "config/app_paths.h"

namespace zuda {
namespace {

using builtins::CheckCount;
using builtins::PushNumber;
using builtins::PushText;
using builtins::PushWholeNumber;
using builtins::ResultOf;
using builtins::TakeWholeNumber;

constexpr int32_t kAppend = -1;
constexpr int32_t kSaveAssignments = -2;
constexpr int32_t kReplace = -3;
constexpr char kEndOfFileMark = 26;

// A handle argument: the file slot it names (0xFFFF for a value no slot has).
uint16_t slotOf(StrVal value) noexcept {
  const int32_t n = RDiv(NumberValue(value), PrecisionFactor());
  return (n < 0 || n >= kFileSlotCount) ? kNotFound : static_cast<uint16_t>(n);
}

ErrCode takeAny(BuiltinCall& call, uint16_t n, StrVal* value) noexcept {
  const ErrCode kind = TakeArgument(call, n, kEmptyText, kKindText);
  if (kind >= err::kFirstError) return kind;
  *value = AreaTopString();
  return kind;
}

// FN#FLEN(name): the size in bytes of the file so named (0 when it does not open).
ErrCode fnFileLength(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 1)) return e;
  StrVal name;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &name)) return e;
  const StrVal path = PercentExpansion(name);
  if (const ErrCode e = ResultOf(path)) return e;
  const uint32_t size = FileSizeByName(path);
  // The largest number the value can hold stands for anything larger.
  const auto largest = static_cast<uint32_t>(INT32_MAX / PrecisionFactor());
  return PushWholeNumber(static_cast<int32_t>(size > largest ? largest : size));
}

// READ$(handle or name [; position = 0 [; length = -1]]).
ErrCode fnRead(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 3)) return e;
  int32_t length = -1;
  int32_t position = 0;
  if (const ErrCode e = TakeWholeNumber(call, 3, -1, &length)) return e;
  if (const ErrCode e = TakeWholeNumber(call, 2, 0, &position)) return e;
  StrVal target;
  const ErrCode kind = takeAny(call, 1, &target);
  if (kind >= err::kFirstError) return kind;
  if (kind == kKindNumber) {
    const uint16_t slot = slotOf(target);
    if (length == 0) {
      // Length 0 asks for the end of the file: the character 26 there, else nothing.
      if (slot != kNotFound && FileAtEnd(slot)) return ResultOf(AreaChar(kEndOfFileMark));
      return PushText(kEmptyText);
    }
    if (slot == kNotFound) return PushText(kEmptyText);
    const uint32_t from = position < 0 ? kFileCurrent : static_cast<uint32_t>(position);
    const uint16_t count = length < 0 ? kReadLine
                                      : static_cast<uint16_t>(length > 0xFFFE ? 0xFFFE : length);
    const StrVal read = FileReadToArea(slot, from, count);
    if (read.IsError()) return PushText(kEmptyText);
    return 0;
  }
  const StrVal path = PercentExpansion(target);
  if (const ErrCode e = ResultOf(path)) return e;
  // A length beyond the end of the file reads what is there.
  const uint32_t size = FileSizeByName(path);
  const uint32_t from = position < 0 ? 0 : static_cast<uint32_t>(position);
  if (from >= size) return PushText(kEmptyText);
  uint32_t count = size - from;
  if (length >= 0 && static_cast<uint32_t>(length) < count) count = static_cast<uint32_t>(length);
  const StrVal read = FileReadWhole(path, from, count);
  if (StrCheck(read) == err::kOutOfMemory) return err::kOutOfMemory;
  if (read.IsError()) return PushText(kEmptyText);
  return 0;
}

// The name of an assignment item: the text before its "=" (or all of it), trimmed.
StrVal assignedName(StrVal item) noexcept {
  const uint16_t equals = FindChar(item, 0, '=', false);
  const StrVal name = equals == kNotFound ? item : StrVal{item.text, equals};
  return TrimBlanks(name, kTrimBoth);
}

// The value of an expression written as the right side of an assignment: a number in its text
// ("0" for zero, which the number-to-text rule writes as nothing), a text in quotes.
StrVal assignmentValue(StrVal expression) noexcept {
  AreaFrame frame;
  uint16_t kind = kKindNumber;
  const ErrCode e = Evaluate(expression, &kind);
  if (e >= err::kFirstError) return ErrStr(e);
  const StrVal value = AreaTopString();
  if (kind == kKindText) return frame.Return(Quote(value, '\''));
  const StrVal text = NumberToText(NumberValue(value), Precision());
  if (text.IsError()) return text;
  return frame.Return(text.empty() ? Lit("0") : text);
}

// WRITE(name; -2; list): saves assignments. The names of the list (NAME or NAME=expression)
// are written with their values, then the file's own assignments whose names were not written
// yet; the file is rewritten that way and run as an expression file.
ErrCode saveAssignments(StrVal path, StrVal list) noexcept {
  AreaFrame frame;
  const StrVal old = FileReadAsLine(path, Lit(";"));
  const StrVal existing = old.IsError() ? kEmptyText : old;
  StrVal written = kEmptyText;  // the names written so far, NUL-separated
  StrVal out = kEmptyText;
  const StrVal nul{"\0", 1};
  const uint16_t listed = ItemCount(list, ',');
  const uint16_t kept = ItemCount(existing, ';');
  for (uint32_t i = 0; i < static_cast<uint32_t>(listed) + kept; ++i) {
    const bool from_list = i < listed;
    const StrVal item = TrimBlanks(from_list ? Item(list, ',', static_cast<uint16_t>(i + 1))
                                             : Item(existing, ';',
                                                    static_cast<uint16_t>(i - listed + 1)),
                                   kTrimBoth);
    const StrVal name = assignedName(item);
    if (name.empty() || ItemIndex(written, name, '\0') != 0) continue;
    StrVal entry = item;
    if (from_list) {
      const uint16_t equals = FindChar(item, 0, '=', false);
      const StrVal expression =
          equals == kNotFound
              ? name
              : StrVal{item.text + equals + 1, static_cast<uint16_t>(item.length - equals - 1)};
      const StrVal value = assignmentValue(expression);
      if (const ErrCode e = ResultOf(value)) return e;
      entry = AreaConcat(AreaConcat(name, Lit("=")), value);
    }
    out = AreaJoin(out, Lit(";"), entry);
    written = written.empty() ? AreaPushCopy(name) : AreaConcat(AreaConcat(written, nul), name);
    if (const ErrCode e = ResultOf(out)) return e;
    if (const ErrCode e = ResultOf(written)) return e;
  }
  if (!out.empty()) {
    if (const ErrCode e = FileWriteChecked(path, kFileReplace, out)) return e;
  }
  return PushWholeNumber(RunExpressionFile(path, true));
}

// WRITE(handle or name; position; text).
ErrCode fnWrite(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 3, 3)) return e;
  StrVal text;
  int32_t position = 0;
  if (const ErrCode e = TakeText(call, 3, kEmptyText, &text)) return e;
  if (const ErrCode e = TakeWholeNumber(call, 2, 0, &position)) return e;
  StrVal target;
  const ErrCode kind = takeAny(call, 1, &target);
  if (kind >= err::kFirstError) return kind;
  if (kind == kKindNumber) {
    const uint16_t slot = slotOf(target);
    const uint32_t at = position < 0 ? kFileEnd : static_cast<uint32_t>(position);
    const bool all = slot != kNotFound && FileWriteAll(slot, at, text) == 0;
    return PushWholeNumber(all ? 0 : -1);
  }
  const StrVal path = PercentExpansion(target);
  if (const ErrCode e = ResultOf(path)) return e;
  if (position == kSaveAssignments) return saveAssignments(path, text);
  ErrCode written = 0;
  if (position == kReplace) {
    written = text.empty() ? ((void)FileDelete(path), ErrCode{0})
                           : FileWriteChecked(path, kFileReplace, text);
  } else if (position == kAppend) {
    written = FileWriteChecked(path, kFileEnd, text);
  } else if (position >= 0) {
    written = FileWriteChecked(path, static_cast<uint32_t>(position), text);
  } else {
    return err::kSyntaxError;
  }
  return PushWholeNumber(written == 0 ? 0 : err::kFileIo);
}

// FILESEL(handle): closes it; FILESEL(name; mode = 1): opens a plain file and gives its handle.
// A file set (FILESEL(text) alone) belongs to the data files.
ErrCode fnFileSelect(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 2)) return e;
  if (call.count == 1) {
    StrVal target;
    const ErrCode kind = takeAny(call, 1, &target);
    if (kind >= err::kFirstError) return kind;
    if (kind == kKindText) return builtins::Unavailable(Lit("FILESEL"));
    const uint16_t slot = slotOf(target);
    if (slot != kNotFound) FileClose(slot);
    return PushNumber(0);
  }
  int16_t mode = 1;
  StrVal name;
  if (const ErrCode e = TakeInteger(call, 2, 1, &mode)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &name)) return e;
  const StrVal path = PercentExpansion(name);
  if (const ErrCode e = ResultOf(path)) return e;
  const auto flags = static_cast<uint16_t>(mode);
  // Opened quietly so that the code of a failure is known; it is then recorded as the file
  // layer records it, unless the mode asked for quiet.
  const uint16_t slot = FileOpen(path, static_cast<uint16_t>(flags | fileflag::kQuiet));
  if (FileOpenFailed(slot)) {
    const ErrCode code = slot == kNotFound ? err::kFileNotFound : slot;
    if (!(flags & fileflag::kQuiet)) {
      SetPendingMessage(code, path, true);
      RecordError(kRecordIf, ErrorArea::kStreams, code, code);
    }
    return code;
  }
  return PushWholeNumber(slot);
}

// KEY$([file [; key [; half [; segments]]]]): without data files every file number resolves to
// no file, whose key value is the empty text.
ErrCode fnKey(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 0, 4)) return e;
  for (uint16_t n = 4; n >= 1; --n) {
    if (const ErrCode e = TakeInteger(call, n, 0, nullptr)) return e;
  }
  return PushText(kEmptyText);
}

}  // namespace

namespace builtins {

void RegisterFileBuiltins() noexcept {
  (void)RegisterBuiltin(fn::kFileLength, fnFileLength);
  (void)RegisterBuiltin(fn::kRead, fnRead);
  (void)RegisterBuiltin(fn::kWrite, fnWrite);
  (void)RegisterBuiltin(fn::kFileSel, fnFileSelect);
  (void)RegisterBuiltin(fn::kKey, fnKey);
}

}  // namespace builtins
}  // namespace zuda
