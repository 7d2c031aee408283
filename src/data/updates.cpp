// The write with its checks and relational updates, and the update lists of RELUP.DAT /
// RELUPSQL.DAT in environment section 7; see record_ops.h.
//
// Line layout of an update-list file: columns 1-2 the file number, columns 3-4 the list number
// (blanks read as zeros), then one update statement (leading blanks removed). The statements of
// one file and list are joined with ";" in file order.
#include <cstdio>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/storage.h"
#include "data/record_ops.h"
#include "expr/eval.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zuda {
namespace {

// Update-list lines are read up to this length; the rest of a longer line is not a statement.
constexpr uint16_t kUpdateLineMax = 4096;
// Code columns of the file number (layout 4: columns 1-2, the content from column 3 on) and of
// the list number inside that content (layout 1: its columns 1-2).
constexpr uint16_t kFileNumberLayout = 4;
constexpr uint16_t kListNumberLayout = 1;
constexpr uint16_t kListNumberWidth = 2;

// The highest list number loaded for each file, valid while the file's update base is the one
// it was loaded under (a close resets the base; the lists are then loaded again).
struct LoadedLists {
  int16_t base = -1;
  int16_t highest = -1;
};
LoadedLists g_loaded[kMaxDataFiles + 1];

constexpr StrVal kFileRelCall = Lit("FILEREL(");
constexpr StrVal kUpdatesNeedText = Lit(": the relational updates need it open for writing");

// Calls visit(n, writes) for each of the first two arguments of every FILEREL call in text that
// is a plain number: the file an update statement reads from (writes false) and the one it
// writes (writes true).
template <typename Visit>
void forEachRelatedFile(StrVal text, Visit visit) noexcept {
  const auto blanks = [&](uint16_t i) {
    while (i < text.length && text.text[i] == ' ') ++i;
    return i;
  };
  for (uint16_t at = 0; at + kFileRelCall.length <= text.length; ++at) {
    bool match = true;
    for (uint16_t j = 0; j < kFileRelCall.length && match; ++j) {
      char c = text.text[at + j];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      match = c == kFileRelCall.text[j];
    }
    if (!match) continue;
    uint16_t i = static_cast<uint16_t>(at + kFileRelCall.length);
    for (int argument = 0; argument < 2; ++argument) {
      i = blanks(i);
      uint32_t n = 0;
      const uint16_t digits_from = i;
      while (i < text.length && text.text[i] >= '0' && text.text[i] <= '9' && n < 0x10000) {
        n = n * 10 + static_cast<uint32_t>(text.text[i++] - '0');
      }
      i = blanks(i);
      const bool plain = i > digits_from && i < text.length && text.text[i] == ';';
      if (plain && n < 0x10000) visit(static_cast<uint16_t>(n), argument == 1);
      if (!plain) break;
      ++i;
    }
  }
}

// The lists would read a file that is not open, or change one that is not open for writing:
// their first statements would run and the rest fail, leaving the totals half done. kFileNotInit
// with "NAME: the relational updates need it open for writing" before anything is written; else 0.
ErrCode checkUpdateTargets(uint16_t f, StrVal lists) noexcept {
  ErrCode result = 0;
  forEachRelatedFile(lists, [&](uint16_t n, bool writes) {
    if (result != 0 || n == f || !IsDeclaredFile(n)) return;
    const DataFileCtrl* slot = DataFileSlot(n);
    if (slot != nullptr && slot->open_flags != 0 &&
        (slot->open_flags & openflag::kNoIndex) == 0 &&
        (!writes || (slot->open_flags & openflag::kReadOnly) == 0)) {
      return;
    }
    AreaFrame frame;
    SetPendingMessage(err::kFileNotInit, AreaConcat(FileLogicalName(n), kUpdatesNeedText), false);
    result = RecordError(kRecordIf, ErrorArea::kDataFile, err::kFileNotInit, err::kFileNotInit);
  });
  return result;
}

ErrCode resolved(uint16_t* f) noexcept {
  *f = ResolveFile(*f);
  return CheckDataFile(*f);
}

// The prefixed update-list file of the application folder, pushed.
StrVal updateListPath() noexcept {
  AreaFrame frame;
  const StrVal name = EnvRead(env::kRuntime, env::kApName);
  const StrVal prefix{name.text, static_cast<uint16_t>(name.length < 2 ? name.length : 2)};
  const uint16_t item = TestIntegerBits(sysint::kAuxStat, auxstat::kSqlUpdates)
                            ? dictfile::kRelUpSql
                            : dictfile::kRelUp;
  const StrVal file = AreaConcat(prefix, Item(kDictionaryFiles, ',', item));
  const StrVal folder = AreaPushCopy(EnvRead(env::kRuntime, env::kDocPath));
  return frame.Return(PathJoin(folder, file));
}

// Appends the statement to item `item` of section 7, joined with ";".
ErrCode appendStatement(uint16_t item, StrVal statement) noexcept {
  AreaFrame frame;
  const StrVal existing =
      item < EnvCount(kUpdateListSection) ? AreaPushCopy(EnvRead(kUpdateListSection, item))
                                          : kEmptyText;
  const StrVal joined = AreaJoin(existing, Lit(";"), statement);
  if (const ErrCode e = StrCheck(joined)) return e;
  return EnvWrite(kUpdateListSection, item, joined);
}

bool hasLineNumberField(uint16_t f) noexcept {
  return FieldNumberByName(f, kLineNumberField) != kNotFound;
}

}  // namespace

int16_t HighestUpdateList(uint16_t f) noexcept {
  if (!IsDeclaredFile(f)) return -1;
  const DataFileCtrl* slot = DataFileSlot(f);
  if (slot == nullptr || slot->update_base < 0) return -1;
  if (g_loaded[f].base != slot->update_base) return -1;
  return g_loaded[f].highest;
}

ErrCode LoadUpdateLists(uint16_t f, StrVal selector) noexcept {
  if (const ErrCode e = resolved(&f)) return e;
  DataFileCtrl* slot = DataFileSlot(f);
  if (slot == nullptr) return err::kDataOutBound;
  if (slot->update_base != -1 || StrEqual(selector, kNoListsSelector)) return 0;
  AreaFrame frame;
  const StrVal path = updateListPath();
  if (path.IsError()) return 0;
  const uint16_t handle = FileOpen(path, fileflag::kReadQuiet);
  if (FileOpenFailed(handle) || FileIsConsole(handle)) return 0;  // no lists: nothing runs

  const uint16_t base = EnvCount(kUpdateListSection);
  int16_t highest = -1;
  ErrCode result = 0;
  char line[kUpdateLineMax];
  for (;;) {
    const uint16_t n = FileRead(handle, kFileCurrent, kReadLine, line, sizeof line);
    if (n == kFileFail) break;
    const StrVal text{line, n};
    if (ParamLineCode(text, kFileNumberLayout) != f) continue;
    const StrVal content = ParamLineContent(text, kFileNumberLayout);
    const uint32_t list = ParamLineCode(content, kListNumberLayout);
    if (content.length < kListNumberWidth) continue;
    const StrVal statement = TrimBlanks(
        StrVal{content.text + kListNumberWidth,
               static_cast<uint16_t>(content.length - kListNumberWidth)},
        kTrimLeft);
    if (statement.empty()) continue;
    result = appendStatement(static_cast<uint16_t>(base + list), statement);
    if (result != 0) break;
    if (static_cast<int16_t>(list) > highest) highest = static_cast<int16_t>(list);
  }
  FileClose(handle);
  if (result != 0) {
    // Nothing half-loaded stays behind.
    (void)EnvTruncate(kUpdateListSection, base);
    return result;
  }
  slot->update_base = static_cast<int16_t>(base);
  g_loaded[f].base = static_cast<int16_t>(base);
  g_loaded[f].highest = highest;
  return 0;
}

ErrCode UnloadUpdateLists(uint16_t f, uint16_t mark) noexcept {
  (void)f;
  if (mark < EnvCount(kUpdateListSection)) {
    if (const ErrCode e = EnvTruncate(kUpdateListSection, mark)) return e;
  }
  // Every file whose lists stood at or above the mark has lost them, not only f.
  for (uint16_t g = 1; g <= DictFileCount(); ++g) {
    DataFileCtrl* slot = DataFileSlot(g);
    if (slot != nullptr && slot->update_base >= 0 && slot->update_base >= mark) {
      slot->update_base = -1;
      g_loaded[g] = LoadedLists{};
    }
  }
  return 0;
}

StrVal DefaultUpdateSelector(uint16_t f) noexcept {
  const int16_t highest = HighestUpdateList(f);
  if (highest == 1) return AreaPushCopy(Lit("1"));
  if (highest >= 2 && hasLineNumberField(f)) {
    return AreaFormat(32, kHeaderLineSelectorFormat, static_cast<unsigned>(f));
  }
  return AreaPushCopy(kEmptyText);
}

StrVal ChooseUpdateLists(uint16_t f, StrVal selector) noexcept {
  if (const ErrCode e = StrCheck(selector)) return ErrStr(e);
  AreaFrame frame;
  if (!IsDeclaredFile(f)) return frame.Return(kEmptyText);
  const int16_t highest = HighestUpdateList(f);
  const DataFileCtrl* slot = DataFileSlot(f);
  if (highest < 0 || slot == nullptr || StrEqual(selector, kNoListsSelector)) {
    return frame.Return(kEmptyText);
  }
  const StrVal chosen = selector.empty() ? DefaultUpdateSelector(f) : selector;
  if (chosen.IsError()) return chosen;
  StrVal value = kEmptyText;
  if (!chosen.empty()) {
    value = EvaluateText(chosen);
    if (value.IsError()) return value;
  }
  const StrVal items = AreaConcat(Lit("0,"), value);
  if (items.IsError()) return items;
  const uint16_t base = static_cast<uint16_t>(slot->update_base);
  StrVal lists = kEmptyText;
  const uint16_t count = ItemCount(items, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    const StrVal item = TrimBlanks(Item(items, ',', i), kTrimBoth);
    // "0," names list 0 once: an empty item names nothing.
    if (item.empty()) continue;
    const int32_t n = NumberReading(item);
    // A number beyond the file's lists would name another file's items.
    if (n < 0 || n > highest) continue;
    const StrVal text = EnvRead(kUpdateListSection, static_cast<uint16_t>(base + n));
    if (text.empty()) continue;
    lists = AreaJoin(lists, Lit(";"), text);
    if (lists.IsError()) return lists;
  }
  return frame.Return(lists);
}

ErrCode ApplyUpdates(uint16_t f, int16_t sign, StrVal lists) noexcept {
  if (const ErrCode e = resolved(&f)) return e;
  if (!TestIntegerBits(sysint::kUpStat, upstat::kRelationalUpdates)) return 0;
  if (lists.empty()) return 0;
  AreaFrame frame;
  // The statements may change the environment table, which holds both the list text and the
  // record buffer: work on copies.
  const StrVal statements = AreaPushCopy(lists);
  if (const ErrCode e = StrCheck(statements)) return e;
  StrVal current = kEmptyText;
  if (sign < 0) {
    const StrVal half = RecordBufferView(f, bufview::kCurrent);
    if (const ErrCode e = StrCheck(half)) return e;
    current = AreaPushCopy(half);
    if (const ErrCode e = StrCheck(current)) return e;
    // The statements see the old record.
    if (const ErrCode e = CopySaved(f, 2)) return e;
  }
  const int16_t previous_sign = IntegerVar(sysint::kSgn);
  const bool previous_all = TestIntegerBits(sysint::kUpStat, upstat::kUpdateAll);
  if (TestIntegerBits(sysint::kAuxStat, auxstat::kSqlUpdates)) {
    SetIntegerBits(sysint::kUpStat, upstat::kUpdateAll);
  } else {
    ClearIntegerBits(sysint::kUpStat, upstat::kUpdateAll);
  }
  (void)SetIntegerVar(sysint::kSgn, sign < 0 ? -1 : 1);
  const ErrCode e = Execute(statements);
  (void)SetIntegerVar(sysint::kSgn, previous_sign);
  if (previous_all) {
    SetIntegerBits(sysint::kUpStat, upstat::kUpdateAll);
  } else {
    ClearIntegerBits(sysint::kUpStat, upstat::kUpdateAll);
  }
  ErrCode put_back = 0;
  if (sign < 0) put_back = WriteRecordBuffer(f, bufview::kCurrent, current);
  if (e >= err::kFirstError) return e;
  return put_back;
}

ErrCode UpdateListFiles(uint16_t f, uint16_t* files, uint16_t capacity, uint16_t* count) noexcept {
  *count = 0;
  if (const ErrCode e = resolved(&f)) return e;
  if (const ErrCode e = LoadUpdateLists(f, kEmptyText)) return e;
  const int16_t highest = HighestUpdateList(f);
  const DataFileCtrl* slot = DataFileSlot(f);
  if (highest < 0 || slot == nullptr) return 0;
  for (int16_t n = 0; n <= highest; ++n) {
    AreaFrame frame;
    const StrVal text =
        AreaPushCopy(EnvRead(kUpdateListSection, static_cast<uint16_t>(slot->update_base + n)));
    if (text.IsError()) continue;
    forEachRelatedFile(text, [&](uint16_t file, bool) {
      if (file == f || !IsDeclaredFile(file)) return;
      for (uint16_t i = 0; i < *count; ++i) {
        if (files[i] == file) return;
      }
      if (*count < capacity) files[(*count)++] = file;
    });
  }
  return 0;
}

namespace {

ErrCode writeWithUpdates(uint16_t f, ActionCode code, StrVal selector,
                         StrVal empty_expression) noexcept {
  if (const ErrCode e = resolved(&f)) return e;
  ActionCode mode = code & action::kWriteModeMask;
  const bool apply_lists = (code & action::kNoLists) == 0;
  // A save of a record that was not read from the file (a new one, or the buffer past the end)
  // would overwrite the record under the cursor: it is inserted, and has no old record.
  if (mode == action::kUpdate && !PositionedOnRecord(f)) {
    mode = action::kInsert;
    code = static_cast<ActionCode>((code & ~action::kWriteModeMask & ~action::kMinusUpdates) |
                                   action::kInsert);
  }

  // 1. The checks: an empty record is not written; an insert of a key 1 value that is present
  // already writes nothing (5).
  bool empty = false;
  if ((code & action::kCheck) != 0) {
    const ErrCode is_empty = IsEmptyRecord(f, empty_expression);
    if (is_empty >= err::kFirstError) return is_empty;
    empty = is_empty == 1;
    const bool insert_only = ((code >> 8) & 3) == 1;
    if (!empty && insert_only && !TestIntegerBits(sysint::kUpStat, upstat::kNoRepeatCheck)) {
      AreaFrame frame;
      const StrVal key = CurrentKeyValue(f, 1);
      if (const ErrCode e = StrCheck(key)) return e;
      const ErrCode found = FindWithoutPositioning(f, 1, key, 0);
      if (found >= err::kFirstError) return found;
      if (found == movestatus::kOnRecord) return 5;
    }
  }

  // 2. The lists (chosen before the write, which does not change the record buffer), and
  // every file they change open for writing: otherwise nothing is written.
  AreaFrame frame;
  StrVal lists = kEmptyText;
  if (apply_lists) {
    lists = ChooseUpdateLists(f, selector);
    if (const ErrCode e = StrCheck(lists)) return e;
    const bool updating = (code & (action::kMinusUpdates | action::kPlusUpdates)) != 0 &&
                          TestIntegerBits(sysint::kUpStat, upstat::kRelationalUpdates);
    if (updating) {
      if (const ErrCode e = checkUpdateTargets(f, lists)) return e;
    }
  }

  // 3. The write itself. An insert after an equal key value (6) has written the record: its
  // updates run like those of any other insert.
  ErrCode written = 0;
  if (!empty) {
    if (mode == action::kInsert) {
      written = InsertRecord(f);
      if (written != 0 && written != 6) return written;
    } else if (mode == action::kUpdate) {
      if (const ErrCode e = UpdateRecord(f)) return e;
    }
  }

  // 4. The old record: delete, then the - updates. An empty record that was not written has
  // taken nothing out, so nothing is subtracted for it either.
  if ((code & action::kMinusUpdates) != 0 && (!empty || mode == action::kDelete)) {
    if (mode == action::kDelete) {
      const ErrCode e = DeletePositionedRecord(f);
      if (e != 0) return e;
    }
    if (apply_lists) {
      if (const ErrCode e = ApplyUpdates(f, -1, lists)) return e;
    }
  }

  // 5. The new record: the + updates.
  if ((code & action::kPlusUpdates) != 0 && apply_lists && !empty) {
    if (const ErrCode e = ApplyUpdates(f, 1, lists)) return e;
  }
  return written;
}

}  // namespace

ErrCode WriteWithUpdates(uint16_t f, ActionCode code, StrVal selector,
                         StrVal empty_expression) noexcept {
  // On a database the record and the totals its update lists change are one transaction: a
  // write that fails part-way leaves none of it.
  StorageTransaction transaction;
  return transaction.Finish(writeWithUpdates(f, code, selector, empty_expression));
}

}  // namespace zuda
