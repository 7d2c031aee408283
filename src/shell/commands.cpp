// Command parsing and dispatch; see commands.h.
#include "shell/commands.h"

#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/eval.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "expr/brackets.h"
#include "shell/startup.h"

namespace zuda {
namespace {

// Turns a line of text into a verb number and an argument and runs the handler installed for that
// verb. ParseCommandLine does the splitting; RunCommandLine passes the outcome to the registered
// callback, while RunWithDefaultVerb skips the callback and calls handlers itself. DefaultCommand
// has the callback's form and picks handler and flags by verb. Handlers sit in one table shared by
// all these paths, so they must be installed before a line is run; a missing one gives the "not
// defined" message. A separate variable holds the first failure noted until it is taken.
constexpr uint16_t kVerbCount = 19;
constexpr uint16_t kAcceptRunFlags = 82;
constexpr uint16_t kLookupAcceptFlags = 106;
constexpr uint16_t kLookupMantFlags = 102;
constexpr uint16_t kBracketExpressionMode = 1;

// Indexed directly by verb number, so slot 0, the number of an unknown verb, stays null.
VerbHandler g_handlers[kVerbCount + 1] = {};
ErrCode g_command_failure = 0;

ErrCode notDefined() noexcept {
  return SetPendingMessage(err::kBadInputData, MessageText("0031"), false);
}

// An unknown verb that is a verb of the list but for its case (a RUN option typed without
// quotes reads in upper case, "/RUN:Reorg" giving "REORG"): "Process not defined" and a line
// that shows how to write it, on the command line too.
ErrCode notDefinedVerb(StrVal line) noexcept {
  AreaFrame frame;
  const char separator = FindChar(line, 0, ' ', false) != kNotFound ? ' ' : ',';
  const StrVal word = Item(line, separator, 1);
  uint16_t number = 0;
  for (uint16_t v = 1; v <= kVerbCount && number == 0; ++v) {
    if (EqualIgnoringCase(Item(kVerbList, ',', v), word)) number = v;
  }
  // An empty word is refused even if it equalled an empty item of the list.
  if (number == 0 || word.empty()) return notDefined();
  const StrVal name = Item(kVerbList, ',', number);
  // The rest keeps its leading separator, so name and rest can be printed back to back: "REORG,X"
  // leaves ",X".
  const StrVal rest = word.length < line.length
                          ? StrVal{line.text + word.length,
                                   static_cast<uint16_t>(line.length - word.length)}
                          : kEmptyText;
  // The suggested command line needs a quote character that the rest does not contain: single by
  // default, double when the rest holds a single one. With both present no quoting works, and the
  // message leaves the command line out.
  const bool single = FindChar(rest, 0, '\'', true) == kNotFound;
  const bool both = !single && FindChar(rest, 0, '"', true) != kNotFound;
  const char quote = single ? '\'' : '"';
  const StrVal process = MessageText("0031");
  const uint32_t size =
      uint32_t{process.length} + word.length + 2u * name.length + rest.length + 96;
  // Checked in 32 bits before the casts below, which would otherwise cut the size down. The 96
  // covers the fixed wording and the two quotes.
  if (size > 0xFFFF) return notDefined();
  const StrVal text =
      both ? AreaFormat(static_cast<uint16_t>(size), "%.*s\r\n%.*s: the verb is written %.*s",
                        process.length, process.text, word.length, word.text, name.length,
                        name.text)
           : AreaFormat(static_cast<uint16_t>(size),
                        "%.*s\r\n%.*s: the verb is written %.*s; on the command line in "
                        "quotes: /RUN:%c%.*s%.*s%c",
                        process.length, process.text, word.length, word.text, name.length,
                        name.text, quote, name.length, name.text, rest.length, rest.text, quote);
  if (text.IsError()) return notDefined();
  return SetPendingMessage(err::kBadInputData, text, false);
}

ErrCode runVerb(uint16_t verb_number, StrVal argument, uint16_t flags) noexcept {
  const VerbHandler handler = VerbHandlerOf(verb_number);
  return handler != nullptr ? handler(argument, flags) : notDefined();
}

}  // namespace

// Numbers outside 1 to 19 are ignored. A null handler makes the verb undefined again.
void SetVerbHandler(uint16_t verb_number, VerbHandler handler) noexcept {
  if (verb_number >= 1 && verb_number <= kVerbCount) g_handlers[verb_number] = handler;
}

VerbHandler VerbHandlerOf(uint16_t verb_number) noexcept {
  return verb_number >= 1 && verb_number <= kVerbCount ? g_handlers[verb_number] : nullptr;
}

ParsedCommand ParseCommandLine(StrVal text) noexcept {
  AreaFrame frame;
  ParsedCommand parsed;
  StrVal expanded = ExpandBrackets(text, kBracketExpressionMode);
  // A failed expansion puts an error in the argument as well as the status. Callers test the
  // argument, because an unknown verb also has a non-zero status but must still reach the
  // callback.
  if (const ErrCode e = StrCheck(expanded)) {
    parsed.status = e;
    parsed.argument = frame.Return(ErrStr(e));
    return parsed;
  }
  const char separator = FindChar(expanded, 0, ' ', false) != kNotFound ? ' ' : ',';
  const uint16_t number = ItemIndex(kVerbList, Item(expanded, separator, 1), ',');
  parsed.verb = number;
  parsed.status = number == 0 ? err::kBadInputData : 0;
  // An unknown verb keeps the whole line as its argument, so that its handler can name it.
  parsed.argument =
      frame.Return(number == 0 ? expanded : SetItem(expanded, kEmptyText, separator, -1));
  return parsed;
}

StrVal ComposeCommand(StrVal text, uint16_t verb_number) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  const char separator = FindChar(text, 0, ' ', false) != kNotFound ? ' ' : ',';
  // The verb is looked for before brackets are expanded. The joined space matters: "a,b" becomes
  // the verb name, a space and "a,b", so parsing splits at the space and the comma stays in the
  // argument.
  if (ItemIndex(kVerbList, Item(text, separator, 1), ',') != 0) return frame.Return(text);
  const StrVal name = Item(kVerbList, ',', verb_number);
  return frame.Return(AreaJoin(name, Lit(" "), text));
}

ErrCode RunCommandLine(StrVal text, CommandHandler fallback) noexcept {
  AreaFrame frame;
  // The fallback is registered, not just called, so it also serves later lines.
  if (RegisteredCommandCallback() == nullptr && fallback != nullptr) {
    RegisterCommandCallback(fallback);
  }
  const ParsedCommand parsed = ParseCommandLine(text);
  if (parsed.argument.IsError()) return parsed.status;
  const CommandCallback handler = RegisteredCommandCallback();
  if (handler == nullptr) return notDefined();
  return handler(CommandCode(parsed.verb, parsed.status), parsed.argument);
}

ErrCode RunWithDefaultVerb(StrVal text, uint16_t verb_number) noexcept {
  AreaFrame frame;
  const ParsedCommand parsed = ParseCommandLine(ComposeCommand(text, verb_number));
  if (parsed.argument.IsError()) return parsed.status;
  // An unknown verb has number 0 and ends in the default case. Evaluation results below
  // kFirstError are not failures and become 0.
  switch (parsed.verb) {
    case verb::kExpEval: {
      const ErrCode e = Evaluate(Item(parsed.argument, ',', 1));
      return e >= err::kFirstError ? e : 0;
    }
    case verb::kMantMain:
      return runVerb(verb::kMantMain, parsed.argument, kLookupMantFlags);
    case verb::kAccept:
    // Runs the kAccept handler with the lookup flags, whereas DefaultCommand gives kAcceptRun its
    // own handler and flags.
    case verb::kAcceptRun:
      return runVerb(verb::kAccept, parsed.argument, kLookupAcceptFlags);
    default:
      return err::kSyntaxError;
  }
}

ErrCode DefaultCommand(uint32_t code, StrVal argument) noexcept {
  // The low 16 bits carry the parse status. Verb 0 means the argument is the whole line, which
  // notDefinedVerb needs to find the misspelt word.
  if ((code & 0xFFFF) != 0) {
    return CommandVerb(code) == 0 ? notDefinedVerb(argument) : notDefined();
  }
  switch (const uint16_t v = CommandVerb(code)) {
    case verb::kMenu:
    case verb::kReport:
    case verb::kReorg:
      return runVerb(v, argument, 0);
    case verb::kAcceptRun:
      return runVerb(v, argument, kAcceptRunFlags);
    case verb::kAccept:
      // Menu lines and the RUN option use Accept and ExpEval as lookups do.
      return runVerb(verb::kAccept, argument, kLookupAcceptFlags);
    case verb::kExpEval: {
      const ErrCode e = Evaluate(Item(argument, ',', 1));
      return e >= err::kFirstError ? e : 0;
    }
    case verb::kHelp:
      // Help answers 0 to its caller; a page it found but cannot show (an HTML index wants a
      // viewer program) is still told to the user rather than dropped.
      if (VerbHandlerOf(v) != nullptr) {
        const ErrCode e = VerbHandlerOf(v)(argument, 0);
        if (e >= err::kFirstError) ReportError(e);
      }
      return 0;
    case verb::kPrcExec:
    case verb::kCopy:
    case verb::kFileTrans:
    case verb::kFontSet:
      return 0;
    // kMantMain also ends here, although RunWithDefaultVerb runs it.
    default:
      return notDefined();
  }
}

// Later failures do not replace the first one, and codes below kFirstError are ignored.
void NoteCommandFailure(ErrCode code) noexcept {
  if (g_command_failure == 0 && code >= err::kFirstError) g_command_failure = code;
}

// Reading clears the code, so a second call answers 0 until another failure is noted.
ErrCode TakeCommandFailure() noexcept {
  const ErrCode code = g_command_failure;
  g_command_failure = 0;
  return code;
}

}  // namespace zuda
