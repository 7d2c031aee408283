// Report runs: the run around a layout. A report reads its parameters from the topmost
// parameter block, opens the data files it names, asks for limits in a dialog, positions the
// current data file on the first record to print, chooses and opens the output device, loads
// the layout, prints it as many times and for as many groups of records as its conditions ask,
// and tidies up.
//
// Report parameters (keywords of the topmost parameter block, read through the text-expression
// rule unless marked raw):
//   OPEN$ (13) file set applied for the run and restored with "RESTORE" after it
//   DOCNAME$ (92) layout file [";" procedure file]
//   DOCSETS$ (18, raw) precondition, pass condition, loop condition, group condition
//   DEVICE$ (91) device text; a "," that introduces a device option is read as " /"
//   ACBOUND$ (93, raw) the limits dialog's FieldSpec list, bracket-expanded
//   COND$ (74) record condition, bracket-expanded
//   LIMITS$ (95, raw) first and last key value expressions
//   INDEX% (94) key number of the first-record search (0 or absent: 1)
//   AUXLOAD$ (96) further parameter blocks "file;layout;code,..."
//   COUNTER$ (7) extra copies of each pass
//   PROG_MODE$ (103, raw) progress display: "", "PROGRESS", "NONE" or an expression
//
// One run, in order:
//   procedure file (when DOCNAME$ names one) -> OPEN$ file set -> [limits dialog -> print]
//   repeated while the dialog is confirmed -> "RESTORE" -> procedure file unloaded.
//   print: record condition -> first record (find, scan) -> device chosen -> AUXLOAD$ blocks
//   -> accumulators, _AUX = 0 -> ReportContext -> precondition -> device opened -> layout
//   loaded -> passes -> layout unloaded -> device finished (aborted from 123 on) and closed
//   -> context freed, _AUXSTAT bits 1, 2, 4 cleared, _AUX restored -> AUXLOAD$ blocks popped.
//
// Limits: the first key value (LIMITS$ item 1) positions the current file, by key INDEX%, on
// the first record to print; the last key value (item 2) is the key text that bounds the
// passes and the record groups (keys that sort before it or begin with it are in range; empty:
// no bound). A missing item is taken from the limits dialog when one belongs to the run (it
// showed one, or its caller did: flags 2): from the limits on the field that leads key INDEX%
// (ReportLimitsKeyRange), so that limits on other fields, or more than one limit, never stand
// in for key values; those only test records through the record condition. Without a dialog a
// missing item is empty (from the first record; no bound). A run that prints from the current
// record (_UPSTAT bit value 4) has field 1 of that record as its key text.
//
// Invariants:
//  1. Every path that opened something gives it back: a device opened by the run is finished
//     and closed, a file set the run pushed is restored, the layout's items leave section 8,
//     section 31 is cut back to its depth, the context block (owner tag 21) is freed, and the
//     string area is where it was.
//  2. Passes always end: with the default loop condition a pass that leaves the file where it
//     was moves before the next one, and any pass that leaves the current file on the same
//     record with the same key as the pass before it ends the passes without error.
//  3. Texts from the application (key values, conditions) are never pasted into an expression
//     unquoted: the default loop condition quotes the key text.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "screens/accept.h"

namespace zuda {

struct OutputDevice;  // devices/devices.h

// Flags of RunReport.
namespace reportflag {
inline constexpr uint16_t kNoLimitsDialog = 2;  // no limits dialog, and no repetition after it
}  // namespace reportflag

// Keyword numbers of the report parameters.
namespace reportkw {
inline constexpr uint16_t kCounter = 7;
inline constexpr uint16_t kOpen = 13;
inline constexpr uint16_t kDocSets = 18;
inline constexpr uint16_t kCond = 74;
inline constexpr uint16_t kDevice = 91;
inline constexpr uint16_t kDocName = 92;
inline constexpr uint16_t kAcBound = 93;
inline constexpr uint16_t kIndex = 94;
inline constexpr uint16_t kLimits = 95;
inline constexpr uint16_t kAuxLoad = 96;
inline constexpr uint16_t kProgMode = 103;
}  // namespace reportkw

// The limits dialog's title message.
inline constexpr char kLimitsTitleMessage[] = "0081";
// The loop condition when DOCSETS$ gives none and a current file exists, filled with the key
// text in quotes (its length and bytes for "%.*s").
inline constexpr char kDefaultLoopFormat[] = "(IER()<2&&KEY$()<=%.*s+'z')";
// The file a report goes to when neither DEVICE$ nor PRN$ names a device.
inline constexpr StrVal kReportsFolder = Lit("\\My Documents");
inline constexpr StrVal kReportsFile = Lit("\\My Documents\\reports.txt");
// The text variable that names the user's printer.
inline constexpr StrVal kPrinterVariable = Lit("PRN$");
// Environment item (9, 11): the record condition of the first-record scan.
inline constexpr uint16_t kScanConditionItem = 11;
// String-area slots a copy of the layout needs; fewer raise the assertion "Out of Memory".
inline constexpr uint16_t kCopySlotReserve = 36;

// The limits dialog: shows the FieldSpec list under the title and collects it (values and
// condition pushed as Accept pushes them).
using LimitsDialog = AcceptResult (*)(StrVal title, StrVal fields) noexcept;
// The device chooser: the device text to open for a device text that names no device (pushed).
using DeviceChooser = StrVal (*)(StrVal device_text) noexcept;

struct ReportRequest {
  StrVal device_text = kEmptyText;  // DEVICE$ as ReportDeviceText gives it
  StrVal layout = kEmptyText;       // DOCNAME$: layout [";" procedure file]
  StrVal docsets = kEmptyText;      // DOCSETS$
  StrVal open = kEmptyText;         // OPEN$
  uint16_t flags = 0;               // reportflag::
  OutputDevice* device = nullptr;   // an open device to print into (left open), or null
  LimitsDialog dialog = nullptr;    // null: no limits dialog
  DeviceChooser chooser = nullptr;  // null: "CON" when DEVICE$ names no device
};

// The context of one layout run. Its texts live in one memory block of owner tag 21, freed at
// the end of the run; `last_key` is room in the same block for the key value the last pass
// left the current file on.
struct ReportContext {
  StrVal layout_name = kEmptyText;
  StrVal key_text = kEmptyText;
  StrVal precondition = kEmptyText;    // DOCSETS$ item 1
  StrVal pass_condition = kEmptyText;  // DOCSETS$ item 2
  StrVal loop_condition = kEmptyText;  // DOCSETS$ item 3, or the default one
  StrVal record_condition = kEmptyText;
  StrVal progress_mode = kEmptyText;   // PROG_MODE$
  bool default_loop = false;           // the loop condition is the default one
  uint16_t first = 0;                  // the layout's items [first, end) of section 8
  uint16_t end = 0;
  char* last_key = nullptr;
  uint16_t last_key_capacity = 0;
  void* block = nullptr;
};

// Runs a report over the topmost parameter block. 0; 122 when the user cancelled the limits
// dialog; 127 (Out of Data) when OPEN$ leaves the current file empty, the precondition is false
// or no record lies within the limits (that one is shown with the error report at once, and
// *reported is set); 148 with the file name as pending message for a procedure file when no
// procedure compiler is installed; 164 for an empty layout name (pending message 0010) or a
// missing layout, AUXLOAD$ or report file; 168 (DATAOUTBOUND) naming the first value or total
// that did not fit the 32-bit scaled form of numbers (it printed as stars; the output is
// complete); 129 for a record group that went round without end; the device's, the layout's
// or an expression's code.
[[nodiscard]] ErrCode RunReport(const ReportRequest& request, bool* reported = nullptr) noexcept;

// The device chooser of the run-time: a device text that names a device is kept; otherwise the
// value of PRN$ names it, and when that is empty too the report goes to "reports.txt" in
// "\My Documents" (the folder is made when missing). The options of the device text are kept
// behind the chosen name. Pushed. A run that prints to that file shows its path in an
// information box once the report is written and the file closed.
StrVal ChooseReportDevice(StrVal device_text) noexcept;

// The limits dialog of the run-time: the Accept dialog, whose condition is then rebuilt by
// ReportLimitsCondition (and remembered as the dialog's condition) so that a limit on a text
// field compares in the field's stored form.
AcceptResult ReportLimitsDialog(StrVal title, StrVal fields) noexcept;

// The record condition of a confirmed limits dialog, pushed: for every item of the Accept text
// `fields` whose target carries a comparison operator and whose entry in `values` (the dialog's
// quoted values list) is not blank, target + value, joined with "&&" as Accept joins them. A
// value compared with a text field NAME{FILE} is padded with blanks to the field's width
// (PadToFieldWidth: fields read with their blanks, so 'C005' would never be <= a CODIGO "C005  "
// and a name shorter than its field never equal to it); a value holding "*" stays as typed.
StrVal ReportLimitsCondition(StrVal fields, StrVal values) noexcept;

// The key range of a report whose limits dialog was confirmed with `values` (its quoted
// values list) over the Accept text `fields`, on key k of file f: the limits whose target is
// the field that leads the key (NAME{...} followed by ">=", "<=" or "=="), padded to the
// field's width as the record condition compares them. `first` is the greatest of the ">="
// and "==" values, `last` the least of the "<=" and "==" values; empty where no limit is on
// the key, and both empty for a key led by a field read as a number (its bytes do not sort
// as its values do) or for an "==" with a wildcard. The other limits only join the record
// condition. Pushed (first below last).
struct ReportKeyRange {
  StrVal first = kEmptyText;
  StrVal last = kEmptyText;
  ErrCode result = 0;
};
ReportKeyRange ReportLimitsKeyRange(StrVal fields, StrVal values, uint16_t f,
                                    uint16_t k) noexcept;

// DEVICE$ as a device text: a "," followed (after blanks, and an optional "/") by one of the
// device options LP, WD, ST, VW and ":" or "=" becomes " /"; every other "," stays, so the
// parameters of a serial port ("COM1:9600,8,N,1") and file names keep theirs. Pushed.
StrVal ReportDeviceText(StrVal value) noexcept;

// The run-time's report command (verb 11 "Report"), with the shape of a verb handler: the
// argument is "report file,entry"; the entry (layout 1: code in columns 0-1) of the file (%NAME%
// expanded; ".PPN" added when it has no extension; looked for as named, in the document path
// and in the folders of APPPATH_DATA) becomes the topmost parameter block for the run, which
// uses the limits dialog and the device chooser above. The flags are RunReport's. 0 for a
// cancelled limits dialog and for an error already shown; 164 with the file name as pending
// message when the file does not open; otherwise RunReport's code.
[[nodiscard]] ErrCode ReportRunCommand(StrVal argument, uint16_t flags) noexcept;

// A procedure file named in DOCNAME$ is compiled for the run and unloaded after it by the
// procedure subsystem, which installs these at start-up. Without a loader such a report
// answers 148.
using ReportProcedureLoader = ErrCode (*)(StrVal file) noexcept;
using ReportProcedureUnloader = void (*)() noexcept;
void SetReportProcedureHandlers(ReportProcedureLoader loader,
                                ReportProcedureUnloader unloader) noexcept;

}  // namespace zuda
