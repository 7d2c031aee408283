// Help pages, the help index and the About box; see help.h.
//
// A page is read in one pass over its file: every line whose entry number is the page's is
// queued on environment section 37 (in file order); then the first queued line becomes the
// title and the others the text, each taken off the queue as it is used. The queue is left as
// it was found on every path.
#include "app/help.h"

#include "app/field_help.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screens/screen_run.h"
#include "shell/commands.h"
#include "config/app_paths.h"

namespace zuda {
namespace {

// Message 0076 carries no built-in text; this default stands in until a language file gives one.
// Its ten placeholders are filled in the order of AboutText.
constexpr StrVal kAboutMessage = Lit(
    "0076 Copyright %s\r\n%s\r\nVersion %s (%s %s %s %s)\r\nProgram: %s\r\nApplications: "
    "%s\r\nData: %s");
constexpr StrVal kLineBreak = Lit("\r\n");
constexpr StrVal kChildProgram = Lit("ProcessChild");
constexpr uint16_t kShortPageLayout = 1;
constexpr uint16_t kLongPageLayout = 3;
constexpr uint16_t kPrefixLength = 2;

StrVal trimmed(StrVal text) noexcept { return Unquote(TrimBlanks(text, kTrimBoth)); }

// The application's two-character file prefix (a view).
StrVal applicationPrefix() noexcept {
  const StrVal name = EnvRead(env::kRuntime, env::kApName);
  if (name.IsError()) return kEmptyText;
  return StrVal{name.text, name.length < kPrefixLength ? name.length : kPrefixLength};
}

// Pushed: the name found as itself or under one of the folders, "" when none exists.
StrVal findInHelpFolders(StrVal folders, StrVal name) noexcept {
  AreaFrame frame;
  const StrVal found = FindInFolders(folders, name);
  if (found.IsError()) return frame.Return(kEmptyText);
  return frame.Return(found);
}

// Queues the lines of page p of the file on section 37; the number of lines queued, or an
// error (kFileNotFound when the file does not open).
ErrCode queuePage(StrVal file, int32_t page, uint16_t* count) noexcept {
  const uint16_t layout = page > kHelpShortPageLimit ? kLongPageLayout : kShortPageLayout;
  return QueueDefinitionLines(file, layout, static_cast<uint32_t>(page), false, count);
}

ErrCode pageMissing(StrVal text) noexcept {
  return SetPendingMessage(err::kFileNotFound, text, false);
}

// The box that tells a missing page: message 0072, "\r\n" and the reference, titled 0071.
void showMissingPage(StrVal text) noexcept {
  AreaFrame frame;
  const StrVal notice = AreaConcat(AreaConcat(MessageText("0072"), kLineBreak),
                                   text.IsError() ? kEmptyText : text);
  MessageBox(notice.IsError() ? MessageText("0072") : notice, MessageText("0071"),
             MessageBoxKind::kInformation);
}

// The F1 hook of plain screens: the reference is HELP$, "," and the current field number.
ErrCode screenHelp(StrVal reference) noexcept {
  if (const ErrCode e = StrCheck(reference)) return e;
  AreaFrame frame;
  const uint16_t comma = FindLastChar(reference, ',', false);
  if (comma == kNotFound) return ShowHelpPageOrNotice(reference);
  const StrVal help = StrVal{reference.text, comma};
  // A screen without HELP$ names no page (the default help file holds the pages of screens
  // that name it).
  if (TrimBlanks(help, kTrimBoth).length == 0) {
    showMissingPage(reference);
    return 0;
  }
  const StrVal number{reference.text + comma + 1, static_cast<uint16_t>(reference.length - comma - 1)};
  const int32_t field = NumberReading(TrimBlanks(number, kTrimBoth));
  const StrVal page =
      HelpPageReference(help, static_cast<uint16_t>(field > 0 && field < 100 ? field : 0));
  if (const ErrCode e = StrCheck(page)) return e;
  return ShowHelpPageOrNotice(page);
}

ErrCode helpVerb(StrVal argument, uint16_t /*flags*/) noexcept { return HelpCommand(argument); }

// A help page reference: a file name (may be empty), a comma and a page number. A menu line
// "Help FILE.HLP,n" shows that page; so an application's menu can reach its own help.
bool isPageReference(StrVal argument) noexcept {
  const StrVal t = TrimBlanks(argument, kTrimBoth);
  const uint16_t comma = FindLastChar(t, ',', false);
  if (comma == kNotFound || comma + 1 >= t.length) return false;
  for (uint16_t i = static_cast<uint16_t>(comma + 1); i < t.length; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

}  // namespace

StrVal FillPlaceholders(StrVal message, const StrVal* values, uint16_t count) noexcept {
  if (const ErrCode e = StrCheck(message)) return ErrStr(e);
  AreaFrame frame;
  StrVal result = kEmptyText;
  StrVal rest = message;
  for (uint16_t i = 0;; ++i) {
    const uint16_t at = FindText(rest, Lit("%s"), true);
    if (at == kNotFound) break;
    result = AreaConcat(result, StrVal{rest.text, at});
    if (i < count && values != nullptr) result = AreaConcat(result, values[i]);
    if (const ErrCode e = StrCheck(result)) return frame.Return(ErrStr(e));
    rest = StrVal{rest.text + at + 2, static_cast<uint16_t>(rest.length - at - 2)};
  }
  return frame.Return(AreaConcat(result, rest));
}

StrVal FindHelpFile(StrVal name) noexcept {
  if (const ErrCode e = StrCheck(name)) return ErrStr(e);
  AreaFrame frame;
  StrVal wanted = trimmed(name);
  if (wanted.length == 0) {
    const StrVal prefix = applicationPrefix();
    wanted = FillPlaceholders(Lit(kHelpFileFormat), &prefix, 1);
  }
  const StrVal expanded = PercentExpansion(wanted);
  if (expanded.IsError() || expanded.length == 0) return frame.Return(kEmptyText);
  const StrVal folders = AreaJoin(EnvRead(env::kRuntime, env::kDocPath), Lit(","),
                                  EnvRead(env::kRuntime, env::kHelpPath));
  if (folders.IsError()) return frame.Return(ErrStr(StrCheck(folders)));
  StrVal found = findInHelpFolders(folders, expanded);
  if (found.length == 0) {
    const StrVal variant = LanguageFileName(expanded, kLanguageInEffect);
    if (!variant.IsError() && !StrEqual(variant, expanded)) {
      found = findInHelpFolders(folders, variant);
    }
  }
  return frame.Return(found);
}

StrVal HelpPageReference(StrVal help, uint16_t field) noexcept {
  if (const ErrCode e = StrCheck(help)) return ErrStr(e);
  AreaFrame frame;
  const StrVal value = TrimBlanks(help, kTrimBoth);
  const bool fileOnly = ItemCount(value, ',') <= 1;
  const StrVal number =
      AreaFormat(8, fileOnly ? ",%u" : "%02u", static_cast<unsigned>(field % 100));
  return frame.Return(AreaConcat(value, number));
}

ErrCode ShowHelpPage(StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return e;
  AreaFrame frame;
  const StrVal copy = AreaPushCopy(text);
  if (const ErrCode e = StrCheck(copy)) return e;
  const int32_t page = NumberReading(TrimBlanks(Item(copy, ',', 2), kTrimBoth));
  if (page <= 0) return pageMissing(copy);
  const StrVal file = FindHelpFile(Item(copy, ',', 1));
  if (const ErrCode e = StrCheck(file)) return e;
  if (file.length == 0) return pageMissing(copy);

  const uint16_t first = EnvCount(env::kLineQueue);
  uint16_t count = 0;
  if (const ErrCode e = queuePage(file, page, &count)) {
    return e == err::kFileNotFound ? pageMissing(copy) : e;
  }
  if (count == 0) return pageMissing(copy);

  // The title, then the other lines joined with "\r\n", each taken off the queue.
  const StrVal title = AreaPushCopy(EnvRead(env::kLineQueue, first));
  (void)EnvDelete(env::kLineQueue, first);
  StrVal body = kEmptyText;
  for (uint16_t i = 1; i < count; ++i) {
    const StrVal line = EnvRead(env::kLineQueue, first);
    body = i == 1 ? AreaPushCopy(line) : AreaConcat(AreaConcat(body, kLineBreak), line);
    (void)EnvDelete(env::kLineQueue, first);
    if (body.IsError()) break;
  }
  DropQueuedLines(first);
  if (const ErrCode e = StrCheck(title)) return e;
  if (const ErrCode e = StrCheck(body)) return e;
  MessageBox(body, title, MessageBoxKind::kInformation);
  return 0;
}

ErrCode ShowHelpPageOrNotice(StrVal text) noexcept {
  const ErrCode e = ShowHelpPage(text);
  if (e < err::kFirstError) return 0;
  ClearPendingMessage();
  showMissingPage(text);
  return 0;
}

StrVal AboutText(StrVal text) noexcept {
  AreaFrame frame;
  StrVal message = MessageText(kAboutMessage);
  if (message.IsError() || message.length == 0) {
    // A language file that leaves the code out gives it an empty text.
    message = StrVal{kAboutMessage.text + 5, static_cast<uint16_t>(kAboutMessage.length - 5)};
  }
  const StrVal commandLine = TrimBlanks(EnvRead(env::kRuntime, env::kCmdLine), kTrimBoth);
  const StrVal program = trimmed(Item(commandLine, ' ', 1));
  StrVal values[10] = {
      Lit(kAboutYear),
      EnvRead(env::kRuntime, env::kApDesc),
      Lit(kAboutVersion),
      Lit("0"),
      EnvRead(env::kRuntime, env::kLangModule),
      text,
      Lit(kAboutBuild),
      program,
      ApplicationPath(apppath::kDefault),
      ApplicationPath(apppath::kData),
  };
  for (StrVal& value : values) {
    if (value.IsError()) value = kEmptyText;
  }
  StrVal about = FillPlaceholders(message, values, 10);
  if (const ErrCode e = StrCheck(about)) return frame.Return(ErrStr(e));
  if (about.length > kAboutMaximum) about.length = kAboutMaximum;
  return frame.Return(about);
}

ErrCode ShowAbout(StrVal text) noexcept {
  AreaFrame frame;
  const StrVal about = AboutText(text);
  if (const ErrCode e = StrCheck(about)) return e;
  MessageBox(about, MessageText("0075"), MessageBoxKind::kInformation);
  return 0;
}

ErrCode HelpCommand(StrVal argument) noexcept {
  AreaFrame frame;
  if (!argument.IsError() && isPageReference(argument)) return ShowHelpPageOrNotice(argument);
  if (!argument.IsError() && TrimBlanks(argument, kTrimBoth).length != 0) {
    const StrVal precision =
        AreaFormat(8, "%d", static_cast<int>(IntegerVar(sysint::kPrecis)));
    return ShowAbout(precision);
  }
  const StrVal prefix = applicationPrefix();
  StrVal found = FindHelpFile(AreaConcat(prefix, Lit(kHelpIndexPage)));
  if (!found.IsError() && found.length == 0) found = FindHelpFile(Lit(kHelpIndexPage));
  if (found.IsError()) found = kEmptyText;
  if (found.length == 0) {
    showMissingPage(found);
    return 0;
  }
  // An HTML page needs an external viewer; child programs are not run on this platform.
  return SetPendingMessage(err::kFeatureRemoved, kChildProgram, false);
}

void InstallHelpVerb() noexcept {
  SetVerbHandler(verb::kHelp, helpVerb);
  SetScreenHelpHook(screenHelp);
  InstallFieldHelp();
}

}  // namespace zuda
