// The run-time's report command (verb 11) and the pieces it hands to a report run: the device
// text of DEVICE$, the device chooser and the limits dialog. See report_run.h.
#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "devices/devices.h"
#include "expr/eval.h"
#include "expr/param_blocks.h"
#include "expr/scan.h"
#include "expr/store.h"
#include "messages/report.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "reports/report_run.h"
#include "screens/accept.h"
#include "screens/fieldspec.h"
#include "config/app_paths.h"

namespace zuda {

namespace {

// The parameter file layout of report entries: the entry code in columns 0-1.
constexpr uint16_t kReportEntryLayout = 1;

constexpr StrVal kDeviceOptionNames = Lit("LP,WD,ST,VW");
// The field types the evaluator reads as numbers.
constexpr StrVal kNumericTypes = Lit("NL123456789");

// True when the text from position i on reads as a device option: blanks, an optional "/",
// then LP, WD, ST or VW and ":" or "=".
bool optionFollows(StrVal text, uint16_t i) noexcept {
  while (i < text.length && (text.text[i] == ' ' || text.text[i] == '\t')) ++i;
  if (i < text.length && text.text[i] == '/') ++i;
  if (i + 3 > text.length) return false;
  const char separator = text.text[i + 2];
  if (separator != ':' && separator != '=') return false;
  return ItemIndex(kDeviceOptionNames, StrVal{text.text + i, 2}, ',') != 0;
}

// The name with ".PPN" when it has no extension. Pushed.
StrVal withParameterExtension(StrVal name) noexcept {
  AreaFrame frame;
  const StrVal extension = PathParts(name, part::kExtension);
  if (extension.IsError()) return extension;
  if (!extension.empty()) return frame.Return(name);
  return frame.Return(NameOfKind(name, kind::kParameters));
}

// The report file as named when it exists, else the first of the APPPATH_DATA folders that
// holds it; the name itself when none does (the parameter loading then tries the document
// path). Pushed.
StrVal locateReportFile(StrVal name) noexcept {
  AreaFrame frame;
  if (FileExists(name) == 0) return frame.Return(name);
  const StrVal folders = ApplicationPath(apppath::kData);
  if (!folders.IsError() && !folders.empty()) {
    const StrVal found = FindInFolders(folders, name);
    if (!found.IsError() && !found.empty()) return frame.Return(found);
  }
  return frame.Return(name);
}

StrVal keywordText(uint16_t k) noexcept {
  AreaFrame frame;
  const StrVal value = ParamKeywordValue(k);
  if (value.IsError() || value.empty()) return frame.Return(value);
  return frame.Return(TextOrExpression(value));
}

}  // namespace

StrVal ReportDeviceText(StrVal value) noexcept {
  if (const ErrCode e = StrCheck(value)) return ErrStr(e);
  AreaFrame frame;
  // ",WD:80" becomes " /WD:80" (one byte more); ",/WD:80" keeps its own slash: " /WD:80".
  auto slashFollows = [&](uint16_t i) noexcept {
    while (i < value.length && (value.text[i] == ' ' || value.text[i] == '\t')) ++i;
    return i < value.length && value.text[i] == '/';
  };
  uint32_t length = value.length;
  for (uint16_t i = 0; i < value.length; ++i) {
    const uint16_t next = static_cast<uint16_t>(i + 1);
    if (value.text[i] == ',' && optionFollows(value, next) && !slashFollows(next)) ++length;
  }
  if (length > 0xFFFF) return ErrStr(err::kStringTooLong);
  char* out = AreaPushBytes(static_cast<uint16_t>(length), kNoFill);
  if (out == nullptr && length != 0) return ErrStr(err::kOutOfMemory);
  uint16_t at = 0;
  for (uint16_t i = 0; i < value.length; ++i) {
    const uint16_t next = static_cast<uint16_t>(i + 1);
    if (value.text[i] == ',' && optionFollows(value, next)) {
      out[at++] = ' ';
      if (!slashFollows(next)) out[at++] = '/';
    } else {
      out[at++] = value.text[i];
    }
  }
  if (length == 0) return frame.Return(kEmptyText);
  return frame.Return(StrVal{out, static_cast<uint16_t>(length)});
}

StrVal ChooseReportDevice(StrVal device_text) noexcept {
  if (const ErrCode e = StrCheck(device_text)) return ErrStr(e);
  AreaFrame frame;
  if (!DeviceNameOf(device_text).empty()) return frame.Return(device_text);
  // The text names no device: all of it is options, kept behind the chosen name.
  const StrVal options = TrimBlanks(device_text, kTrimBoth);
  StrVal name = kEmptyText;
  const VarRef printer = VarFind(kPrinterVariable);
  if (printer.type == VarType::kText && printer.index != kNotFound) {
    name = AreaPushCopy(TrimBlanks(TextVar(printer.index), kTrimBoth));
    if (const ErrCode e = StrCheck(name)) return ErrStr(e);
  }
  if (name.empty()) {
    // The run tells the user where the report went once it is written there.
    (void)MakeFolderPath(kReportsFolder);
    name = kReportsFile;
  }
  return frame.Return(AreaJoin(name, Lit(" "), options));
}

StrVal ReportLimitsCondition(StrVal fields, StrVal values) noexcept {
  if (const ErrCode e = StrCheck(fields)) return ErrStr(e);
  if (const ErrCode e = StrCheck(values)) return ErrStr(e);
  AreaFrame frame;
  const StrVal text = AcceptTextNormalize(fields);
  if (const ErrCode e = StrCheck(text)) return frame.Return(ErrStr(e));
  const StrVal list = AcceptTextSplit(text).list;
  const uint16_t count = FieldSpecCount(list);
  StrVal condition = AreaPushCopy(kEmptyText);
  for (uint16_t i = 1; i <= count; ++i) {
    const StrVal item = FieldSpecItem(list, i);
    StrVal target = FieldSpecPart(item, specpart::kTarget);
    if (target.empty()) target = FieldSpecPart(item, specpart::kLabel);
    const StrVal value = Unquote(TrimBlanks(Item(values, ',', i), kTrimBoth));
    if (target.empty() || TrimBlanks(value, kTrimBoth).empty()) continue;
    const ScanStep step = FirstStep(target);
    if (step.result != 0) return frame.Return(ErrStr(step.result));
    if (step.op == op::kNone) continue;
    StrVal operand_value = kEmptyText;
    if ((step.flags & operand::kText) != 0) {
      operand_value = TrimBlanks(value, kTrimRight);
      FieldReference ref;
      if (step.flags == (operand::kField | operand::kText) &&
          ResolveFieldOperand(step.Operand(), &ref) == 0 && ref.field != 0) {
        operand_value = PadToFieldWidth(ref.file, ref.field, operand_value);
      }
      if (!operand_value.IsError()) operand_value = Quote(operand_value, '\'');
    } else {
      operand_value = TrimBlanks(value, kTrimLeft);
    }
    if (const ErrCode e = StrCheck(operand_value)) return frame.Return(ErrStr(e));
    const StrVal part = AreaConcat(target, operand_value);
    condition = condition.empty() ? part : AreaJoin(condition, Lit("&&"), part);
    if (const ErrCode e = StrCheck(condition)) return frame.Return(ErrStr(e));
  }
  return frame.Return(condition);
}

ReportKeyRange ReportLimitsKeyRange(StrVal fields, StrVal values, uint16_t f,
                                    uint16_t k) noexcept {
  ReportKeyRange range;
  if (const ErrCode e = StrCheck(fields)) {
    range.result = e;
    return range;
  }
  if (const ErrCode e = StrCheck(values)) {
    range.result = e;
    return range;
  }
  AreaFrame frame;
  // The field that leads key k, from the key's own first byte on.
  const KeyDef key = KeySegments(f, k);
  uint16_t key_fields[kMaxKeySegments] = {};
  uint16_t key_field_count = 0;
  if (key.segment_count == 0 || KeyFields(f, k, key_fields, &key_field_count) != 0 ||
      key_field_count == 0 || FieldOffset(f, key_fields[0]) != key.segments[0].start) {
    return range;
  }
  const uint16_t leading = key_fields[0];
  // Only a field read as text orders its condition as the key orders its bytes.
  if (FindChar(kNumericTypes, 0, FieldType(f, leading), true) != kNotFound) return range;

  const StrVal text = AcceptTextNormalize(fields);
  if (const ErrCode e = StrCheck(text)) {
    range.result = e;
    return range;
  }
  const StrVal list = AcceptTextSplit(text).list;
  const uint16_t count = FieldSpecCount(list);
  StrVal first = kEmptyText;
  StrVal last = kEmptyText;
  for (uint16_t i = 1; i <= count; ++i) {
    const StrVal target = FieldSpecPart(FieldSpecItem(list, i), specpart::kTarget);
    const StrVal value = TrimBlanks(Unquote(TrimBlanks(Item(values, ',', i), kTrimBoth)),
                                    kTrimRight);
    if (target.empty() || TrimBlanks(value, kTrimBoth).empty()) continue;
    const ScanStep step = FirstStep(target);
    if (step.result != 0 || step.next != step.text_length) continue;
    if (step.flags != (operand::kField | operand::kText)) continue;
    const bool from = step.op == op::kGreaterEqual || step.op == op::kEqual;
    const bool to = step.op == op::kLessEqual || step.op == op::kEqual;
    if (!from && !to) continue;
    // A wildcard makes "==" no single key value.
    if (step.op == op::kEqual && FindChar(value, 0, '*', true) != kNotFound) continue;
    FieldReference ref;
    if (ResolveFieldOperand(step.Operand(), &ref) != 0 || ref.file != f || ref.field != leading) {
      continue;
    }
    // The value as the condition compares it: padded to the field's width.
    const StrVal stored = PadToFieldWidth(f, leading, value);
    if (const ErrCode e = StrCheck(stored)) {
      range.result = e;
      return range;
    }
    // The tightest of several limits on the key.
    if (from && (first.empty() || Compare(stored, first) > 0)) first = stored;
    if (to && (last.empty() || Compare(stored, last) < 0)) last = stored;
  }
  range.first = first;
  range.last = last;
  (void)frame.Keep({&range.first, &range.last});
  return range;
}

AcceptResult ReportLimitsDialog(StrVal title, StrVal fields) noexcept {
  AreaFrame frame;
  AcceptResult answer = Accept(title, fields);
  // A dialog answered from the input file gives no condition; that stays so.
  if (answer.result == 0 && !answer.condition.empty()) {
    const StrVal condition = ReportLimitsCondition(fields, answer.values);
    if (const ErrCode e = StrCheck(condition)) {
      answer.result = e;
    } else {
      answer.result = EnvWrite(env::kSystemTexts, dialogslot::kMainCondition, condition);
      answer.condition = condition;
    }
  }
  if (answer.result != 0) answer.condition = kEmptyText;
  (void)frame.Keep({&answer.values, &answer.condition});
  return answer;
}

ErrCode ReportRunCommand(StrVal argument, uint16_t flags) noexcept {
  if (const ErrCode e = StrCheck(argument)) return e;
  AreaFrame frame;
  StrVal name = TrimBlanks(Item(argument, ',', 1), kTrimBoth);
  if (name.empty()) return SetPendingMessage(err::kBadInputData, argument, false);
  name = PercentExpansion(name);
  if (const ErrCode e = StrCheck(name)) return e;
  name = withParameterExtension(name);
  if (const ErrCode e = StrCheck(name)) return e;
  name = locateReportFile(name);
  if (const ErrCode e = StrCheck(name)) return e;
  const int32_t entry = ItemAsNumber(argument, ',', 2);
  if (entry < 0) return SetPendingMessage(err::kBadInputData, argument, false);

  const uint16_t depth = ParamBlockDepth();
  const ErrCode loaded =
      ParamBlockLoad(name, kReportEntryLayout, static_cast<uint32_t>(entry), nullptr);
  if (loaded == kNotFound) return SetPendingMessage(err::kFileNotFound, name, false);
  ErrCode result = loaded;
  bool reported = false;
  if (result == 0) {
    ReportRequest request;
    StrVal device = keywordText(reportkw::kDevice);
    if (!device.IsError()) device = ReportDeviceText(device);
    request.device_text = device;
    request.layout = keywordText(reportkw::kDocName);
    request.docsets = ParamKeywordValue(reportkw::kDocSets);
    request.open = keywordText(reportkw::kOpen);
    request.flags = flags;
    request.dialog = ReportLimitsDialog;
    request.chooser = ChooseReportDevice;
    result = RunReport(request, &reported);
  }
  while (ParamBlockDepth() > depth) (void)ParamBlockPop();
  // A cancelled limits dialog is the normal end of a report that asks for limits; an error
  // that the run has shown already is not shown again.
  if (result == err::kUserCanceled || reported) return 0;
  return result;
}

}  // namespace zuda
