// The application's Report command and the report chooser. See report_command.h.
#include "app/report_command.h"

#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/param_blocks.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "platform/paths.h"
#include "reports/report_run.h"
#include "screens/dialogs.h"
#include "shell/commands.h"
#include "config/app_paths.h"

namespace zuda {

namespace {

constexpr uint16_t kListEntryLayout = 1;
constexpr StrVal kTitlesKeyword = Lit("FD$");
constexpr StrVal kHiddenKeyword = Lit("HIDDEN$");

// True when the title (an item of FD$) is an item of the hidden list; items compare without
// their quotes.
bool isHidden(StrVal title, StrVal hidden) noexcept {
  const StrVal bare = Unquote(TrimBlanks(title, kTrimBoth));
  const uint16_t count = ItemCount(hidden, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    if (StrEqual(Unquote(TrimBlanks(Item(hidden, ',', i), kTrimBoth)), bare)) return true;
  }
  return false;
}

void noData() noexcept {
  AreaFrame frame;
  const StrVal title = AreaPushCopy(MessageText("0012"));
  MessageBox(MessageText("0007"), title, MessageBoxKind::kNotice);
}

// The report list file is not where the chooser looks: the notice box that would have said
// "No data Found" names the missing file instead.
void listMissing(StrVal name) noexcept {
  AreaFrame frame;
  SetPendingMessage(err::kFileNotFound, name, false);
  const StrVal text = ErrorText(err::kFileNotFound);
  ClearPendingMessage();
  const StrVal title = AreaPushCopy(MessageText("0012"));
  MessageBox(text, title, MessageBoxKind::kNotice);
}

}  // namespace

ErrCode ReportChooser(StrVal list_file) noexcept {
  if (const ErrCode e = StrCheck(list_file)) return e;
  AreaFrame frame;
  StrVal name = PercentExpansion(TrimBlanks(list_file, kTrimBoth));
  if (const ErrCode e = StrCheck(name)) return e;
  const StrVal folders = ApplicationPath(apppath::kData);
  const StrVal found = FindInFolders(folders.IsError() ? kEmptyText : folders, name);
  if (found.IsError() || found.empty()) {
    listMissing(name);
    return 0;
  }
  for (;;) {
    AreaFrame round;
    const uint16_t depth = ParamBlockDepth();
    const ErrCode loaded = ParamBlockLoad(found, kListEntryLayout, 0, nullptr);
    if (loaded == kNotFound) {
      listMissing(name);
      return 0;
    }
    StrVal titles = kEmptyText;
    StrVal hidden = kEmptyText;
    if (loaded == 0) {
      titles = ParamBlockValue(kTitlesKeyword);
      hidden = ParamBlockValue(kHiddenKeyword);
    }
    while (ParamBlockDepth() > depth) (void)ParamBlockPop();
    if (loaded != 0) return loaded;
    if (const ErrCode e = StrCheck(titles)) return e;
    if (const ErrCode e = StrCheck(hidden)) return e;

    // The titles offered, in FD$ order; the choice counts among them only.
    StrVal offered = kEmptyText;
    const uint16_t count = ItemCount(titles, ',');
    for (uint16_t i = 1; i <= count; ++i) {
      const StrVal title = Item(titles, ',', i);
      if (isHidden(title, hidden)) continue;
      offered = AreaJoin(offered, Lit(","), title);
      if (const ErrCode e = StrCheck(offered)) return e;
    }
    if (offered.empty()) {
      noData();
      return 0;
    }
    const StrVal dialog_title = AreaPushCopy(MessageText("0114"));
    // A list whose first line has the focus: Enter runs the report on it.
    const uint16_t choice =
        SelectionDialog(dialog_title, offered, selection::kOwnWindow | selection::kListBox);
    if (choice == 0 || choice == kNotFound) return 0;

    // Back from the position among the offered titles to the report's number in FD$.
    uint16_t report = 0;
    for (uint16_t i = 1, seen = 0; i <= count && report == 0; ++i) {
      if (!isHidden(Item(titles, ',', i), hidden) && ++seen == choice) report = i;
    }
    if (report == 0) return 0;
    const StrVal command = AreaFormat(0xFFFF, "%.*s,%u", static_cast<int>(found.length),
                                      found.text, static_cast<unsigned>(report));
    if (const ErrCode e = StrCheck(command)) return e;
    const ErrCode result = ReportRunCommand(command, 0);
    if (result >= err::kFirstError) {
      ReportError(result);
      return 0;
    }
  }
}

ErrCode AppReportCommand(StrVal argument, uint16_t flags) noexcept {
  if (const ErrCode e = StrCheck(argument)) return e;
  const StrVal text = TrimBlanks(argument, kTrimBoth);
  const uint16_t items = ItemCount(text, ',');
  if (items == 0) {
    const ErrCode result = NewReportWizard();
    if (result != 0) ReportError(result);
    return 0;
  }
  if (items == 1) return ReportChooser(text);
  return ReportRunCommand(argument, flags);
}

void InstallReportVerb() noexcept { SetVerbHandler(verb::kReport, AppReportCommand); }

}  // namespace zuda
