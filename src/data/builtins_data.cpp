// The record built-ins of the expression language: FILEFIND, FILEREL, FILELOCATE, FILESEL (file
// sets), KEY$, IER, FN#FLEN (data files) and FN$FLDS (fields); see field_refs.h.
//
// Each follows the built-ins' pattern: check the argument count (kSyntaxError), take the arguments
// from the last to the first with their defaults (128 for a wrong kind), run the record operation,
// push its status as a number when it is below 128 and return larger codes as the call's result
// (FILESEL: codes of 122 and above).
#include <cstring>

#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "data/storage.h"
#include "data/record_ops.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "platform/files.h"

namespace zuda {
namespace {

using builtins::CheckCount;
using builtins::PushText;
using builtins::PushWholeNumber;

// The functions registered before ours, for the calls that are not about data files.
BuiltinFunction g_plain_file_sel = nullptr;
BuiltinFunction g_plain_file_length = nullptr;
BuiltinFunction g_plain_fields = nullptr;

ErrCode pushStatus(ErrCode status, ErrCode first_code = err::kFirstError) noexcept {
  if (status >= first_code) return status;
  return PushWholeNumber(status);
}

// A key number argument: 0 or less keeps the current key.
uint16_t keyArgument(int16_t k) noexcept { return k <= 0 ? kNotFound : static_cast<uint16_t>(k); }

// Moves f to its first record by key k and on until a record whose key begins with value.
uint16_t scanForKey(uint16_t f, uint16_t k, StrVal value) noexcept {
  const uint16_t key = SetCurrentKey(f, k);
  const uint16_t key_length = KeyLength(f, key, 0);
  const uint16_t length = value.length < key_length ? value.length : key_length;
  uint16_t status = MoveRecord(f, moveflag::kTop);
  while (status == movestatus::kOnRecord) {
    AreaFrame frame;
    const StrVal current = CurrentKeyValue(f, key);
    if (current.IsError()) return StrCheck(current);
    if (current.length >= length && std::memcmp(current.text, value.text, length) == 0) {
      return movestatus::kOnRecord;
    }
    status = MoveRecord(f, moveflag::kNext);
  }
  return status;
}

// FILEFIND(key [; file = current [; key number = current key [; flags = 0]]])
ErrCode fnFileFind(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 4)) return e;
  int16_t flags = 0;
  int16_t key_number = 0;
  int16_t file = 0;
  StrVal key;
  if (const ErrCode e = TakeInteger(call, 4, 0, &flags)) return e;
  if (const ErrCode e = TakeInteger(call, 3, 0, &key_number)) return e;
  if (const ErrCode e = TakeInteger(call, 2, 0, &file)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &key)) return e;
  const uint16_t f = ResolveFile(static_cast<uint16_t>(file));
  if (const ErrCode e = CheckDataFile(f)) return e;
  const uint16_t k = keyArgument(key_number);
  const uint16_t mode = static_cast<uint16_t>(flags);
  uint16_t status = (mode & 8) != 0 ? scanForKey(f, k, key)
                                    : FindRecord(f, k, key, mode & (moveflag::kClear |
                                                                    moveflag::kReadOnBefore));
  if (status == movestatus::kPastEnd && (mode & 4) != 0 && !key.empty()) {
    // A new record with the key that was not found.
    if (const ErrCode e = ClearAndPutKey(f, key, moveflag::kClear)) status = e;
  }
  return pushStatus(status);
}

// FILELOCATE([word = "NXT" [; file = current]])
ErrCode fnFileLocate(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 0, 2)) return e;
  int16_t file = 0;
  StrVal word;
  if (const ErrCode e = TakeInteger(call, 2, 0, &file)) return e;
  if (const ErrCode e = TakeText(call, 1, kDefaultActionWord, &word)) return e;
  if (word.empty()) word = kDefaultActionWord;
  return pushStatus(LocateRecord(static_cast<uint16_t>(file), word));
}

// FILEREL(file; target; relation [; flags]; expression...): the rest of the arguments, raw, is
// the expression of the relation.
ErrCode fnFileRel(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 3, 4)) return e;
  int16_t flags = 0;
  int16_t relation = 0;
  int16_t target = 0;
  int16_t file = 0;
  if (const ErrCode e = TakeInteger(call, 4, 0, &flags)) return e;
  if (const ErrCode e = TakeInteger(call, 3, 0, &relation)) return e;
  if (const ErrCode e = TakeInteger(call, 2, 0, &target)) return e;
  if (const ErrCode e = TakeInteger(call, 1, 0, &file)) return e;
  uint16_t mode = static_cast<uint16_t>(flags);
  const int16_t last_key = IntegerVar(sysint::kLastKey);
  if (last_key != kLastKeyPrevious && last_key != kLastKeyBrowse) {
    mode &= static_cast<uint16_t>(~relflag::kBrowse);
  }
  if ((mode & relflag::kCreate) != 0 && TestIntegerBits(sysint::kUpStat, upstat::kRelationHook)) {
    if (const RelationHook hook = GetRelationHook()) {
      return pushStatus(hook(static_cast<uint16_t>(file), target, relation, mode, call.rest));
    }
  }
  return pushStatus(Relate(static_cast<uint16_t>(file), static_cast<uint16_t>(target),
                           static_cast<uint16_t>(relation), mode, call.rest));
}

// FILESEL(file set text): the set is applied (or "RESTORE"); other forms are plain files.
ErrCode fnFileSel(BuiltinCall& call) noexcept {
  if (call.count == 1 && call.kinds[0] == kKindText && !call.empty[0]) {
    StrVal text;
    if (const ErrCode e = TakeText(call, 1, kEmptyText, &text)) return e;
    return pushStatus(ApplyFileSet(text), err::kUserCanceled);
  }
  if (g_plain_file_sel != nullptr) return g_plain_file_sel(call);
  return builtins::Unavailable(Lit("FILESEL()"));
}

// KEY$([file = current [; key number = current key [; half = 1 [; segments = 0]]]])
ErrCode fnKey(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 0, 4)) return e;
  int16_t segments = 0;
  int16_t half = 1;
  int16_t key_number = 0;
  int16_t file = 0;
  if (const ErrCode e = TakeInteger(call, 4, 0, &segments)) return e;
  if (const ErrCode e = TakeInteger(call, 3, 1, &half)) return e;
  if (const ErrCode e = TakeInteger(call, 2, 0, &key_number)) return e;
  if (const ErrCode e = TakeInteger(call, 1, 0, &file)) return e;
  const uint16_t f = ResolveFile(static_cast<uint16_t>(file));
  if (f == 0) return PushText(kEmptyText);
  if (const ErrCode e = CheckDataFile(f)) return e;
  const uint16_t k = key_number <= 0 ? CurrentKey(f) : static_cast<uint16_t>(key_number);
  if (k < 1 || k > FileKeyCount(f)) return err::kDataOutBound;
  if (half != bufview::kCurrent && half != bufview::kSaved) return err::kSyntaxError;
  const StrVal record = RecordBufferView(f, static_cast<uint16_t>(half));
  if (const ErrCode e = StrCheck(record)) return e;
  const StrVal value = KeyValueOf(f, k, record);
  if (const ErrCode e = StrCheck(value)) return e;
  if (segments <= 0) return 0;  // the key value is on top
  const uint16_t length = KeyLength(f, k, static_cast<uint16_t>(segments));
  return PushText(StrVal{value.text, length < value.length ? length : value.length});
}

// IER([file = current]): the file's last MoveStatus.
ErrCode fnIer(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 0, 1)) return e;
  int16_t file = 0;
  if (const ErrCode e = TakeInteger(call, 1, 0, &file)) return e;
  const uint16_t f = ResolveFile(static_cast<uint16_t>(file));
  if (const ErrCode e = CheckDataFile(f)) return e;
  const DataFileCtrl* slot = DataFileSlot(f);
  if (slot == nullptr) return err::kDataOutBound;
  return pushStatus(static_cast<uint16_t>(slot->last_status));
}

// The data file a FN#FLEN name names: its logical name, its number, or "" for the current file;
// 0 when it names none.
uint16_t dataFileNamed(StrVal name) noexcept {
  const StrVal text = TrimBlanks(name, kTrimBoth);
  if (text.empty()) {
    const uint16_t current = ResolveFile(0);
    return IsDeclaredFile(current) ? current : 0;
  }
  if (text[0] < static_cast<uint8_t>('A')) {
    uint32_t n = 0;
    for (uint16_t i = 0; i < text.length; ++i) {
      if (text[i] < '0' || text[i] > '9' || n > kMaxDataFiles) return 0;
      n = n * 10 + (text[i] - '0');
    }
    return IsDeclaredFile(static_cast<uint16_t>(n)) ? static_cast<uint16_t>(n) : 0;
  }
  const uint16_t f = FileNumberOf(text);
  return IsDeclaredFile(f) ? f : 0;
}

// Live records of data file f: the index's count while it is open with a usable index, else
// the whole records of its data file.
uint32_t dataFileRecords(uint16_t f) noexcept {
  if (DataFileIsOpen(f)) {
    const DataFileCtrl* slot = DataFileSlot(f);
    if ((slot->open_flags & openflag::kNoIndex) == 0 && StorageUsable(f) == 0) {
      return static_cast<uint32_t>(StorageLiveCount(f));
    }
    return DataRecordCount(f);
  }
  const uint16_t length = FileRecordLength(f);
  if (length == 0) return 0;
  AreaFrame frame;
  const StrVal path = FilePath(f, FilePathKind::kData);
  if (path.IsError()) return 0;
  return FileSizeByName(path) / length;
}

// FN#FLEN(name): records of the data file so named, else the size of the file so named.
ErrCode fnFileLength(BuiltinCall& call) noexcept {
  if (call.count == 1 && call.kinds[0] == kKindText) {
    uint16_t f = 0;
    {
      AreaFrame frame;
      const StrVal name = AreaPushCopy(
          call.empty[0] ? kEmptyText : EnvRead(env::kArgumentStack, call.stack_base));
      if (const ErrCode e = StrCheck(name)) return e;
      f = dataFileNamed(name);
    }
    if (f != 0) return PushWholeNumber(static_cast<int32_t>(dataFileRecords(f)));
  }
  if (g_plain_file_length != nullptr) return g_plain_file_length(call);
  if (const ErrCode e = CheckCount(call, 1, 1)) return e;
  StrVal name;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &name)) return e;
  return PushWholeNumber(static_cast<int32_t>(FileSizeByName(name)));
}

// FN$FLDS(reference [; half = 1]) for a field reference: the field's raw bytes from that half of
// the record buffer ({FILE} alone: the whole half). Other references go to the function
// registered before.
ErrCode fnFields(BuiltinCall& call) noexcept {
  const uint16_t count = ArgumentCount(call.inner);
  const StrVal reference = ArgumentText(call.inner, 1);
  const ScanStep step = StepAt(reference, 0);
  const bool field = count >= 1 && count <= 2 && step.result < err::kFirstError &&
                     (step.flags & ~1u) == operand::kField;
  if (!field) {
    if (g_plain_fields != nullptr) return g_plain_fields(call);
    return count < 1 || count > 2 ? err::kSyntaxError : builtins::Unavailable(Lit("FN$FLDS()"));
  }
  int16_t half = bufview::kCurrent;
  const StrVal half_text = ArgumentText(call.inner, 2);
  if (!half_text.empty()) {
    int32_t scaled = 0;
    if (const ErrCode e = EvaluateNumber(half_text, &scaled)) return e;
    half = ScaledToInteger(scaled);
  }
  if (half != bufview::kCurrent && half != bufview::kSaved) return err::kSyntaxError;
  FieldReference ref;
  if (const ErrCode e = ResolveFieldOperand(step.Operand(), &ref)) return e;
  const StrVal bytes = ref.field == 0 ? RecordBufferView(ref.file, static_cast<uint16_t>(half))
                                      : ReadField(ref.file, ref.field, static_cast<uint16_t>(half));
  return PushText(bytes);
}

// Registers `function` as number n, keeping a function of another module registered there.
void registerOver(uint16_t n, BuiltinFunction function, BuiltinFunction* previous) noexcept {
  const BuiltinFunction registered = RegisteredBuiltin(n);
  if (registered != function) *previous = registered;
  (void)RegisterBuiltin(n, function);
}

}  // namespace

void InstallDataBuiltins() noexcept {
  InstallFieldReferences();
  (void)RegisterBuiltin(fn::kFileFind, fnFileFind);
  (void)RegisterBuiltin(fn::kFileRel, fnFileRel);
  (void)RegisterBuiltin(fn::kFileLocate, fnFileLocate);
  (void)RegisterBuiltin(fn::kKey, fnKey);
  (void)RegisterBuiltin(fn::kIer, fnIer);
  registerOver(fn::kFileSel, fnFileSel, &g_plain_file_sel);
  registerOver(fn::kFileLength, fnFileLength, &g_plain_file_length);
  registerOver(fn::kFields, fnFields, &g_plain_fields);
}

}  // namespace zuda
