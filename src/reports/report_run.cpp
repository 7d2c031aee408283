// Report runs: the limits loop, the first-record search, the layout run and its passes. See
// report_run.h for the order of a run and its invariants.
//
// Every stage that takes something (a file set, a parameter block, a device, the layout's
// items, the context block, _AUX) gives it back in the same function that took it, after the
// stages nested inside it returned, whatever their result; results travel up unchanged.
#include "reports/report_run.h"

#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/record_ops.h"
#include "devices/devices.h"
#include "expr/eval.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "expr/brackets.h"
#include "reports/layout.h"

namespace zuda {

namespace {

// _SCRSTAT bit restored before every limits dialog; _UPSTAT bit that skips the first-record
// search (the report prints from where the file stands); _AUXSTAT bits of a run.
constexpr uint16_t kScrStatRestored = 8;
constexpr uint16_t kUpStatFromCurrent = 4;
constexpr uint16_t kAuxStatKeepAccumulators = 1;
constexpr uint16_t kAuxStatRunBits = 1 | 2 | 4;

// Scan flags: forward from the current record; and moving before the first test.
constexpr uint16_t kScanForward = moveflag::kNext;
constexpr uint16_t kFindNextGreater = moveflag::kReadOnBefore;

constexpr StrVal kClearAccumulators = Lit("_#('CLS')");
// The values of the last confirmed dialog.
constexpr StrVal kDialogValues = Lit("_$(.envvar;.dialog)");

ReportProcedureLoader g_loader = nullptr;
ReportProcedureUnloader g_unloader = nullptr;

// The value of report keyword k read through the text-expression rule. Pushed.
StrVal keywordText(uint16_t k) noexcept {
  AreaFrame frame;
  const StrVal value = ParamKeywordValue(k);
  if (value.IsError() || value.empty()) return frame.Return(value);
  return frame.Return(TextOrExpression(value));
}

// The current data file when it is declared and open, else 0.
uint16_t openCurrentFile() noexcept {
  const int16_t f = IntegerVar(sysint::kCurFil);
  if (f <= 0 || !IsDeclaredFile(static_cast<uint16_t>(f))) return 0;
  return DataFileIsOpen(static_cast<uint16_t>(f)) ? static_cast<uint16_t>(f) : 0;
}

// True when the current file is open and holds no record.
bool currentFileEmpty() noexcept {
  const uint16_t f = openCurrentFile();
  if (f == 0) return false;
  const DataFileCtrl* slot = DataFileSlot(f);
  if (slot != nullptr && (slot->open_flags & openflag::kNoIndex) != 0) {
    return DataRecordCount(f) == 0;
  }
  return FindWithoutPositioning(f, CurrentKey(f), kEmptyText, 0) == movestatus::kPastEnd;
}

// 127, shown at once with the error report.
ErrCode outOfData(bool* reported) noexcept {
  ReportError(err::kOutOfData);
  if (reported != nullptr) *reported = true;
  return err::kOutOfData;
}

// The evaluated text of a key expression without its trailing blanks. Pushed.
StrVal keyValue(StrVal expression) noexcept {
  AreaFrame frame;
  const StrVal value = EvaluateText(expression);
  if (value.IsError()) return value;
  return frame.Return(TrimBlanks(value, kTrimRight));
}

// ---- the context ---------------------------------------------------------------------------

struct ContextTexts {
  StrVal layout_name;
  StrVal key_text;
  StrVal docsets;
  StrVal record_condition;
  StrVal progress_mode;
  uint16_t file = 0;  // the open current file, 0 for none
};

// Copies a text into the block at *at and returns the view of the copy.
StrVal place(char* block, uint32_t* at, StrVal text) noexcept {
  char* start = block + *at;
  if (text.length != 0) std::memcpy(start, text.text, text.length);
  *at += text.length;
  return StrVal{start, text.length};
}

ErrCode contextCreate(const ContextTexts& in, ReportContext* context) noexcept {
  AreaFrame frame;
  StrVal loop = TrimBlanks(Item(in.docsets, ',', 3), kTrimBoth);
  bool default_loop = false;
  if (loop.empty() && in.file != 0) {
    // The key text comes from the data: quoted, it stays one literal whatever it holds.
    const StrVal quoted = Quote(in.key_text, '\'');
    if (quoted.IsError()) {
      return SetPendingMessage(StrCheck(quoted), in.key_text, false);
    }
    loop = AreaFormat(0xFFFF, kDefaultLoopFormat, static_cast<int>(quoted.length), quoted.text);
    if (const ErrCode e = StrCheck(loop)) return e;
    default_loop = true;
  }
  const StrVal pre = TrimBlanks(Item(in.docsets, ',', 1), kTrimBoth);
  const StrVal pass = TrimBlanks(Item(in.docsets, ',', 2), kTrimBoth);
  const uint16_t key_room =
      in.file != 0 ? KeyLength(in.file, CurrentKey(in.file), 0) : static_cast<uint16_t>(0);
  const uint32_t size = static_cast<uint32_t>(in.layout_name.length) + in.key_text.length +
                        pre.length + pass.length + loop.length + in.record_condition.length +
                        in.progress_mode.length + key_room + 1;
  char* block = static_cast<char*>(BlockAlloc(owner::kReportBuffers, size, 0));
  if (block == nullptr) return err::kOutOfMemory;
  uint32_t at = 0;
  context->block = block;
  context->layout_name = place(block, &at, in.layout_name);
  context->key_text = place(block, &at, in.key_text);
  context->precondition = place(block, &at, pre);
  context->pass_condition = place(block, &at, pass);
  context->loop_condition = place(block, &at, loop);
  context->record_condition = place(block, &at, in.record_condition);
  context->progress_mode = place(block, &at, in.progress_mode);
  context->default_loop = default_loop;
  context->last_key = block + at;
  context->last_key_capacity = key_room;
  return 0;
}

void contextFree(ReportContext* context) noexcept {
  if (context->block != nullptr) (void)BlockFree(owner::kReportBuffers, context->block);
  *context = ReportContext{};
}

// ---- passes --------------------------------------------------------------------------------

// Where a pass left the current file: status, key number, record and key value.
struct FilePosition {
  bool valid = false;
  uint16_t status = 0;
  uint16_t key = 0;
  int32_t record = -1;
  uint16_t key_length = 0;
};

// The position of file f; the key value goes to the context's room when it fits (a key value
// that does not fit leaves the position invalid, so it never counts as the same).
FilePosition positionOf(uint16_t f, ReportContext* context, bool store) noexcept {
  AreaFrame frame;
  FilePosition p;
  PositionSnapshot snapshot;
  if (TakeSnapshot(f, &snapshot) != 0) return p;
  const StrVal key = CurrentKeyValue(f, CurrentKey(f));
  if (key.IsError() || key.length > context->last_key_capacity) return p;
  p.status = static_cast<uint16_t>(snapshot.slot.last_status);
  p.key = CurrentKey(f);
  p.record = snapshot.has_cursor ? snapshot.cursor_record : -1;
  p.key_length = key.length;
  p.valid = true;
  if (store) {
    if (key.length != 0) std::memcpy(context->last_key, key.text, key.length);
  } else if (key.length != 0 && std::memcmp(context->last_key, key.text, key.length) != 0) {
    p.valid = false;  // another key value: not the same position
  }
  return p;
}

bool samePosition(const FilePosition& a, const FilePosition& b) noexcept {
  return a.valid && b.valid && a.status == b.status && a.key == b.key && a.record == b.record &&
         a.key_length == b.key_length;
}

bool progressCanceled(void*) { return CancelCheck() != 0; }

// The first value of the run that did not fit the 32-bit scaled form of numbers: it printed as
// stars, and the run ends with 168 naming it once the output is complete.
struct OverflowNote {
  bool set = false;
  char name[sizeof LayoutRun::overflow_name] = {};
  uint16_t length = 0;
};

struct PassRun {
  ReportContext* context = nullptr;
  OutputDevice* device = nullptr;
  uint16_t file = 0;  // the open current file, 0 for none
  int32_t copies = 0;
  OverflowNote* overflow = nullptr;
};

// Prints the layout copies + 1 times from the pass's first record. The pass key is the key of
// that record; *completed tells whether the last copy printed to its end.
ErrCode printCopies(const PassRun& run, uint16_t key_number, StrVal pass_key,
                    bool* completed) noexcept {
  ReportContext& context = *run.context;
  for (int32_t copy = 0; copy <= run.copies; ++copy) {
    if (AreaReserveCheck(kCopySlotReserve) != 0) {
      Assertion(0, "Out of Memory");
      return err::kOutOfMemory;
    }
    if (!TestIntegerBits(sysint::kAuxStat, kAuxStatKeepAccumulators)) {
      if (const ErrCode e = Execute(kClearAccumulators)) return e;
    }
    LayoutRun layout_run;
    layout_run.device = run.device;
    layout_run.first = context.first;
    layout_run.end = context.end;
    layout_run.key_text = context.key_text;
    layout_run.progress.user = run.context;
    layout_run.progress.canceled = progressCanceled;
    const ErrCode printed = LayoutPrint(&layout_run);
    if (layout_run.overflowed && run.overflow != nullptr && !run.overflow->set) {
      run.overflow->set = true;
      run.overflow->length = layout_run.overflow_name_length;
      std::memcpy(run.overflow->name, layout_run.overflow_name, layout_run.overflow_name_length);
    }
    if (printed != 0) return printed;
    *completed = layout_run.completed;
    if (copy < run.copies && run.file != 0) {
      // The next copy starts from the same record.
      const uint16_t found = FindRecord(run.file, key_number, pass_key, 0);
      if (found >= err::kFirstError) return found;
      if (found != movestatus::kOnRecord) {
        return SetPendingMessage(err::kInternalError, pass_key, false);
      }
      const ErrCode scanned =
          ScanRecords(run.file, kScanForward, context.record_condition, context.key_text);
      if (scanned >= err::kUserCanceled) return scanned;
      if (scanned != 0) return SetPendingMessage(err::kInternalError, pass_key, false);
    }
  }
  return 0;
}

ErrCode runPasses(const PassRun& run) noexcept {
  ReportContext& context = *run.context;
  const uint16_t f = run.file;
  const uint16_t key_number = f != 0 ? CurrentKey(f) : static_cast<uint16_t>(0);
  uint16_t scan_flags = kScanForward;
  FilePosition previous;
  for (;;) {
    AreaFrame pass_frame;
    uint16_t status = 0;
    if (f != 0 && context.pass_condition.empty()) {
      const ErrCode scanned =
          ScanRecords(f, scan_flags, context.record_condition, context.key_text);
      if (scanned > movestatus::kBefore) return scanned >= err::kUserCanceled ? scanned : 0;
      status = scanned;
    } else if (f != 0) {
      const DataFileCtrl* slot = DataFileSlot(f);
      status = slot != nullptr ? static_cast<uint16_t>(slot->last_status) : 0;
    }
    StrVal pass_key = kEmptyText;
    if (f != 0 && status < movestatus::kPastEnd) {
      pass_key = CurrentKeyValue(f, key_number);
      if (const ErrCode e = StrCheck(pass_key)) return e;
    }

    bool completed = false;
    if (status < movestatus::kPastEnd) {
      const ErrCode truth = EvaluateTruth(context.pass_condition);
      if (truth >= err::kUserCanceled) return truth;
      if (truth == 1) {
        if (const ErrCode e = printCopies(run, key_number, pass_key, &completed)) return e;
      }
    }

    // With the default loop condition a pass that left the file on its first record, or on a
    // record outside the condition, moves on before the next pass tests.
    scan_flags = kScanForward;
    if (completed && f != 0 && context.default_loop) {
      const StrVal now = CurrentKeyValue(f, key_number);
      bool stay = !now.IsError() && StrEqual(now, pass_key);
      if (!stay) {
        const ErrCode truth = EvaluateTruth(context.record_condition);
        if (truth >= err::kUserCanceled) return truth;
        stay = truth == 0;
      }
      if (stay) scan_flags = static_cast<uint16_t>(kScanForward | kScanMoveFirst);
    }

    if (context.loop_condition.empty()) return 0;
    if (CancelCheck() != 0) return err::kUserCanceled;
    const ErrCode again = EvaluateTruth(context.loop_condition);
    if (again >= err::kUserCanceled) return again;
    if (again == 0) return 0;
    if (f != 0) {
      // A pass that leaves the file where the pass before it left it would repeat for ever.
      const FilePosition now = positionOf(f, run.context, false);
      if (samePosition(now, previous)) return 0;
      previous = positionOf(f, run.context, true);
    }
  }
}

// ---- one layout run --------------------------------------------------------------------------

struct LayoutJob {
  ContextTexts texts;
  StrVal device_text;
  OutputDevice* device = nullptr;  // handed in, or null
  int32_t copies = 0;
};

ErrCode ensureAccumulators() noexcept {
  if (ArrayFind(kAccumulatorArray) != kNotFound) return 0;
  const int16_t bound = kAccumulatorBound;
  return ArrayCreate(kAccumulatorArray, 1, &bound, nullptr);
}

ErrCode runLayout(const LayoutJob& job) noexcept {
  AreaFrame frame;
  ErrCode result = ensureAccumulators();
  const int16_t aux = IntegerVar(sysint::kAux);
  (void)SetIntegerVar(sysint::kAux, 0);

  ReportContext context;
  if (result == 0) result = contextCreate(job.texts, &context);
  if (result == 0 && context.layout_name.empty()) {
    result = SetPendingMessage(err::kFileNotFound, MessageText("0010"), false);
  }
  if (result == 0) {
    const ErrCode picture = LayoutPagePicture(context.layout_name);
    if (picture >= err::kFirstError) result = picture;
  }
  if (result == 0) {
    const ErrCode truth = EvaluateTruth(context.precondition);
    if (truth >= err::kUserCanceled) {
      result = truth;
    } else if (truth == 0) {
      result = err::kOutOfData;
    }
  }

  OutputDevice own;
  OutputDevice* device = job.device;
  bool opened = false;
  if (result == 0 && device == nullptr) {
    device = &own;
    opened = true;
    result = DeviceOpen(job.device_text, &own);
    // The run owns the device until it closes it: its output is written in large pieces.
    if (result == 0) (void)DeviceSetBuffered(&own, true);
  }

  bool loaded = false;
  if (result == 0) {
    loaded = true;
    result = LayoutLoad(context.layout_name, &context.first, &context.end);
  }
  if (result == 0) {
    // The record groups of the layout select with the record condition joined with DOCSETS$
    // item 4.
    AreaFrame group_frame;
    const StrVal group = AreaJoin(context.record_condition, Lit("&&"),
                                  TrimBlanks(Item(job.texts.docsets, ',', 4), kTrimBoth));
    result = StrCheck(group);
    if (result == 0) result = EnvWrite(env::kSystemTexts, dialogslot::kMainCondition, group);
  }
  OverflowNote overflow;
  if (result == 0) {
    PassRun run;
    run.context = &context;
    run.device = device;
    run.file = job.texts.file;
    run.copies = job.copies;
    run.overflow = &overflow;
    result = runPasses(run);
  }
  if (loaded) (void)LayoutUnload(context.first, context.end);

  if (device != nullptr) {
    (void)DeviceFinish(device, result >= err::kNullExpression);
    if (opened) {
      const ErrCode closed = DeviceClose(device);
      if (result == 0 && closed >= err::kFirstError) result = closed;
    }
  }
  contextFree(&context);
  ClearIntegerBits(sysint::kAuxStat, kAuxStatRunBits);
  (void)SetIntegerVar(sysint::kAux, aux);
  // The output is complete; that a value in it is only stars is an error all the same.
  if (result == 0 && overflow.set) {
    result = SetPendingMessage(err::kDataOutBound, StrVal{overflow.name, overflow.length}, false);
  }
  return result;
}

// Pushes the AUXLOAD$ blocks ("file;layout;code" items) on section 31.
ErrCode loadAuxBlocks(StrVal list) noexcept {
  const uint16_t items = ItemCount(list, ',');
  for (uint16_t i = 1; i <= items; ++i) {
    AreaFrame frame;
    const StrVal item = Item(list, ',', i);
    const StrVal file = TrimBlanks(Item(item, ';', 1), kTrimBoth);
    if (file.empty()) continue;
    const int32_t layout = ItemAsNumber(item, ';', 2);
    const int32_t code = ItemAsNumber(item, ';', 3);
    const ErrCode e = ParamBlockLoad(file, static_cast<uint16_t>(layout < 0 ? 0 : layout),
                                     static_cast<uint32_t>(code < 0 ? 0 : code));
    if (e == kNotFound) return SetPendingMessage(err::kFileNotFound, file, false);
    if (e != 0) return e;
  }
  return 0;
}

// ---- print: one report for the limits of one dialog ---------------------------------------------

// `dialog_values`: a limits dialog over `dialog_fields` belongs to this print (shown by the run,
// or by its caller when flags hold 2), so the remembered dialog values are its limits.
ErrCode printReport(const ReportRequest& request, StrVal dialog_fields, StrVal dialog_condition,
                    bool dialog_values, bool* reported) noexcept {
  AreaFrame frame;
  StrVal cond = keywordText(reportkw::kCond);
  if (const ErrCode e = StrCheck(cond)) return e;
  cond = ExpandBrackets(cond, bracket::kReportParameters);
  if (const ErrCode e = StrCheck(cond)) return e;
  const StrVal record_condition = AreaJoin(dialog_condition, Lit("&&"), cond);
  if (const ErrCode e = StrCheck(record_condition)) return e;

  const uint16_t f = openCurrentFile();
  StrVal key_text = kEmptyText;
  if (f != 0 && !TestIntegerBits(sysint::kUpStat, kUpStatFromCurrent)) {
    const StrVal limits = ParamKeywordValue(reportkw::kLimits);
    if (const ErrCode e = StrCheck(limits)) return e;
    const int32_t index = NumberReading(keywordText(reportkw::kIndex));
    const uint16_t key_number = index > 0 && index <= 0xFFFF ? static_cast<uint16_t>(index) : 1;
    if (key_number > FileKeyCount(f)) {
      return SetPendingMessage(err::kDataOutBound, Lit("INDEX%"), false);
    }
    // Without LIMITS$ the key range comes from the dialog's limits that are on the report's
    // key; every limit also stands in the record condition. Without a dialog of its own the
    // run takes no limits from whatever dialog was confirmed last.
    ReportKeyRange range;
    if (dialog_values) {
      const StrVal values = EvaluateText(kDialogValues);
      if (const ErrCode e = StrCheck(values)) return e;
      range = ReportLimitsKeyRange(dialog_fields, values, f, key_number);
      if (range.result != 0) return range.result;
    }
    const StrVal first_expression = TrimBlanks(Item(limits, ',', 1), kTrimBoth);
    const StrVal first =
        first_expression.empty() ? range.first : keyValue(first_expression);
    if (const ErrCode e = StrCheck(first)) return e;
    const uint16_t found = FindRecord(f, key_number, first, kFindNextGreater);
    if (found >= err::kFirstError) return found;
    if (found == movestatus::kPastEnd) return outOfData(reported);

    const StrVal last_expression = TrimBlanks(Item(limits, ',', 2), kTrimBoth);
    const StrVal last = last_expression.empty() ? range.last : keyValue(last_expression);
    if (const ErrCode e = StrCheck(last)) return e;
    if (const ErrCode e = EnvWrite(env::kSystemTexts, kScanConditionItem, record_condition)) {
      return e;
    }
    const ErrCode scanned = ScanRecords(f, kScanForward, record_condition, last);
    if (scanned == err::kUserCanceled) return 0;
    if (scanned >= err::kFirstError) return scanned;
    if (scanned != 0) return outOfData(reported);
    // The key text bounds the passes and the groups by key: keys that sort before it or begin
    // with it are in range. It is the last key value, so that the records printed run from the
    // first key value to the last one (to the end when the last one is empty).
    key_text = last;
  } else if (f != 0) {
    key_text = ReadField(f, 1, bufview::kCurrent);
    if (const ErrCode e = StrCheck(key_text)) return e;
  }

  StrVal device_text = request.device_text;
  bool tell_where = false;
  if (request.device == nullptr && DeviceNameOf(device_text).empty()) {
    device_text = request.chooser != nullptr ? request.chooser(device_text) : Lit("CON");
    if (const ErrCode e = StrCheck(device_text)) return e;
    tell_where = StrEqual(DeviceNameOf(device_text), kReportsFile);
  }

  // The run's own parameters are read from its block before AUXLOAD$ pushes further blocks.
  LayoutJob job;
  job.texts.layout_name = TrimBlanks(Item(request.layout, ';', 1), kTrimBoth);
  job.texts.key_text = key_text;
  job.texts.docsets = request.docsets;
  job.texts.record_condition = record_condition;
  job.texts.progress_mode = ParamKeywordValue(reportkw::kProgMode);
  if (const ErrCode e = StrCheck(job.texts.progress_mode)) return e;
  job.texts.file = f;
  job.device_text = device_text;
  job.device = request.device;
  const StrVal counter = keywordText(reportkw::kCounter);
  if (const ErrCode e = StrCheck(counter)) return e;
  const int16_t copies = EvaluateInteger(counter);
  job.copies = copies > 0 ? copies : 0;
  const StrVal aux_list = keywordText(reportkw::kAuxLoad);
  if (const ErrCode e = StrCheck(aux_list)) return e;

  const uint16_t depth = ParamBlockDepth();
  ErrCode result = loadAuxBlocks(aux_list);
  if (result == 0) result = runLayout(job);
  while (ParamBlockDepth() > depth) (void)ParamBlockPop();
  // The report went to the file the user did not name: say where, now that it is there.
  if (result == 0 && tell_where) MessageBox(kReportsFile, kEmptyText, MessageBoxKind::kInformation);
  return result;
}

}  // namespace

void SetReportProcedureHandlers(ReportProcedureLoader loader,
                                ReportProcedureUnloader unloader) noexcept {
  g_loader = loader;
  g_unloader = unloader;
}

ErrCode RunReport(const ReportRequest& request, bool* reported) noexcept {
  AreaFrame frame;
  if (reported != nullptr) *reported = false;
  if (const ErrCode e = StrCheck(request.layout)) return e;
  if (const ErrCode e = StrCheck(request.docsets)) return e;
  if (const ErrCode e = StrCheck(request.open)) return e;
  if (const ErrCode e = StrCheck(request.device_text)) return e;

  const StrVal procedure = TrimBlanks(Item(request.layout, ';', 2), kTrimBoth);
  bool procedure_loaded = false;
  if (!procedure.empty()) {
    if (g_loader == nullptr) return SetPendingMessage(err::kFeatureRemoved, procedure, false);
    const ErrCode compiled = g_loader(procedure);
    if (compiled >= err::kUserCanceled) return compiled;
    procedure_loaded = true;
  }

  ErrCode result = 0;
  bool file_set_pushed = false;
  if (!request.open.empty()) {
    const uint16_t sets = EnvCount(kFileSetSection);
    result = ApplyFileSet(request.open);
    file_set_pushed = EnvCount(kFileSetSection) > sets;
    if (result == 0 && currentFileEmpty()) result = err::kOutOfData;
  }

  if (result == 0) {
    const bool screen_bit = TestIntegerBits(sysint::kScrStat, kScrStatRestored);
    for (;;) {
      AreaFrame round;
      if (screen_bit) {
        SetIntegerBits(sysint::kScrStat, kScrStatRestored);
      } else {
        ClearIntegerBits(sysint::kScrStat, kScrStatRestored);
      }
      StrVal fields = ParamKeywordValue(reportkw::kAcBound);
      if (!fields.IsError()) fields = ExpandBrackets(fields, bracket::kReportParameters);
      if (const ErrCode e = StrCheck(fields)) {
        result = e;
        break;
      }
      const bool with_dialog = !fields.empty() && request.dialog != nullptr &&
                               (request.flags & reportflag::kNoLimitsDialog) == 0;
      StrVal dialog_condition = kEmptyText;
      if (with_dialog) {
        const AcceptResult answer = request.dialog(MessageText(kLimitsTitleMessage), fields);
        if (answer.result != 0) {
          result = answer.result;
          break;
        }
        dialog_condition = answer.condition;
      }
      const bool dialog_values =
          with_dialog || (request.flags & reportflag::kNoLimitsDialog) != 0;
      result = printReport(request, fields, dialog_condition, dialog_values, reported);
      if (!with_dialog || result > movestatus::kPastEnd) break;
    }
  }

  if (file_set_pushed) {
    const ErrCode restored = ApplyFileSet(kRestoreWord);
    if (result == 0 && restored >= err::kFirstError) result = restored;
  }
  if (procedure_loaded && g_unloader != nullptr) g_unloader();
  return result;
}

}  // namespace zuda
