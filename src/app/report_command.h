// The application's Report command (verb 11): the new-report wizard that writes a report entry
// and its print document, the report chooser over the reports already written, and the
// run-time's report command for a full report reference.
//
// The report list file is the parameter file named by the text mask "\\report.ppn" over the
// application prefix ("ZUreport.ppn") in APPPATH_DATA. Entry 0 lists the titles (FD$, each in
// single quotes; the title at position n is report n) and the titles the chooser does not offer
// (HIDDEN$); entry n holds report n's FD$, ACBOUND$, OPEN$, INDEX%, DOCNAME$ and DEVICE$, one
// keyword a line, text values in double quotes.
//
// States of the wizard: title -> table -> limit fields -> fields -> document name (-> overwrite
// question) -> written.
// Every dialog can end it with 0 before anything is written; the document path (0, 5) is put
// back on every path.
//
// Invariants:
//  1. A report is written whole or not at all: the print document is written first (beside
//     its old content, then moved over it), so the list never names a document that was not
//     written; the list file is replaced only once its new content stands complete beside it,
//     and put back when the replacement fails. A document name that names an existing file is
//     used only after the user confirmed the overwrite (message 0050).
//  2. A title already listed is refused (kFileExist) before anything is written; a title holding a
//     quote character is refused (kBadInputData), since titles are stored between quotes.
//  3. Every routine keeps the string area's frame rule.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// The page widths the wizard chooses from.
inline constexpr uint16_t kPageWidths[] = {40, 80, 132, 233};
inline constexpr uint16_t kPageWidthCount = 4;
// Limit fields are offered for at most this many fields of the file.
inline constexpr uint16_t kLimitFieldsOffered = 8;
// Entry codes of a parameter file stand in two columns: a list holds at most 99 reports.
inline constexpr uint16_t kMaxReportEntries = 99;
// The kind of file AskFileName asks for when the wizard wants the print document's name.
inline constexpr uint16_t kAskPrintDocument = 3;

// The application's handler of verb 11: an empty argument runs the new-report wizard (its
// result is shown, and 0 returned), one comma item the report chooser over that report list
// file, more items the run-time's report command on the argument as it came.
[[nodiscard]] ErrCode AppReportCommand(StrVal argument, uint16_t flags) noexcept;

// The report chooser: offers the titles of FD$ of entry 0 that HIDDEN$ does not list, in a list
// whose first line has the focus, and runs the chosen report n (its position in FD$) through
// the run-time's report command, until the user cancels. A list file that is not found is
// reported as kFileNotFound (File Not Found) naming it; one without a title to offer is told in a
// notice box (message 0007). A run's result of 128 and above is shown and ends the chooser. 0, or
// an error of the list file itself.
[[nodiscard]] ErrCode ReportChooser(StrVal list_file) noexcept;

// The new-report wizard. 0 when it ended by a dialog (nothing written) or wrote the report;
// kFeatureRemoved for a table selection of 255; kFileExist for a title already listed;
// kBadInputData for a title with a quote; a write error. Shows nothing itself.
[[nodiscard]] ErrCode NewReportWizard() noexcept;

// The limits dialog of a new report, asked for the first 8 fields of file f: "L" gives a From
// and a To limit field, "S" one equality field; `fields` is the comma list of the limit fields
// (pushed), `first_field` the first field with a non-empty answer (0 when none).
struct LimitSpecs {
  ErrCode result = 0;
  StrVal fields = kEmptyText;
  uint16_t first_field = 0;
};
LimitSpecs BuildLimitSpecs(uint16_t f) noexcept;

// The limit field texts for one answer letter ("L", "S"; other letters give "") of field n of
// file f. Pushed.
StrVal LimitFieldsFor(uint16_t f, uint16_t n, char letter) noexcept;

// Asks for a file name for a file of the given kind (0 any, 1 file structures, 2 screens,
// 3 print documents, 4 scripts, 5 application selectors, 6 menus, 7 PDF, 8 text), titled by
// the kind's file-type text when with_title is set. The name as typed, trimmed; "" when the
// dialog was cancelled. Pushed.
StrVal AskFileName(uint16_t kind, bool with_title) noexcept;

// Everything a new report is written from.
struct NewReport {
  StrVal title = kEmptyText;     // without quotes
  uint16_t file = 0;             // data file
  StrVal limits = kEmptyText;    // ACBOUND$
  StrVal fields = kEmptyText;    // the field references NAME{f}, comma-separated
  StrVal document = kEmptyText;  // the print document's file name
  uint16_t key = 0;              // INDEX%
  bool multiline = false;        // no OPEN$ and INDEX% in the entry
  bool hidden = false;           // listed under HIDDEN$ as well
};

// Writes the report's entry into the report list file and its print document. 0, kFileExist when
// the title is listed already (nothing written), kBadInputData for a title holding a quote,
// kFileOutBound when the list holds 99 reports already, or the write's error. References that name
// no field are left out of the print document.
[[nodiscard]] ErrCode WriteReport(const NewReport& report) noexcept;

// The report list file of the application: APPPATH_DATA + prefix + "report.ppn". Pushed.
StrVal ReportListFileName() noexcept;

// The print document of a new report, byte for byte: the page-number line, the centred title,
// the labels, the dashes and the group line. *page_width receives the chosen page width.
// Pushed.
StrVal PrintDocumentText(StrVal title, uint16_t f, StrVal fields, uint16_t* page_width) noexcept;

// Replaces entry `entry` of a parameter file (entry code in columns 0-1) by `lines` (each line
// its text only, separated by "\r\n"; each is written as the entry number right-aligned in two
// characters, a blank and the text): lines of lower entries come first, then the new entry,
// then the others; the file is created when missing. 0 or a file error (the file is then as
// it was).
[[nodiscard]] ErrCode ReplaceParameterEntry(StrVal file, uint32_t entry, StrVal lines) noexcept;

// Registers AppReportCommand as the handler of verb 11 (the application's start).
void InstallReportVerb() noexcept;

}  // namespace zuda
