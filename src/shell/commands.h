// Command lines and their dispatch: a verb from the fixed VerbList and its argument, handed to
// the registered CommandCallback; DefaultCommand is the run-time's own handling of each verb.
//
// A command line's verb ends at the first blank outside quotes, or, when there is none, at the
// first comma. Verbs are matched exactly (case-sensitive); an unknown verb parses with status
// kBadInputData and verb 0.
#pragma once

#include "core/strval.h"

namespace zuda {

inline constexpr StrVal kVerbList = Lit(
    "Menu,Accept,AcceptRun,MantAux,MantMain,MantAuto,MantMovs,LnManMain,LnNavMain,PrcExec,"
    "Report,Reorg,Copy,FileTrans,Help,Perform,FontSet,WizzSelect,ExpEval");

namespace verb {
inline constexpr uint16_t kMenu = 1;
inline constexpr uint16_t kAccept = 2;
inline constexpr uint16_t kAcceptRun = 3;
inline constexpr uint16_t kMantAux = 4;
inline constexpr uint16_t kMantMain = 5;
inline constexpr uint16_t kMantAuto = 6;
inline constexpr uint16_t kMantMovs = 7;
inline constexpr uint16_t kLnManMain = 8;
inline constexpr uint16_t kLnNavMain = 9;
inline constexpr uint16_t kPrcExec = 10;
inline constexpr uint16_t kReport = 11;
inline constexpr uint16_t kReorg = 12;
inline constexpr uint16_t kCopy = 13;
inline constexpr uint16_t kFileTrans = 14;
inline constexpr uint16_t kHelp = 15;
inline constexpr uint16_t kPerform = 16;
inline constexpr uint16_t kFontSet = 17;
inline constexpr uint16_t kWizzSelect = 18;
inline constexpr uint16_t kExpEval = 19;
}  // namespace verb

struct ParsedCommand {
  ErrCode status = 0;  // 0, or kBadInputData when the verb is unknown
  uint16_t verb = 0;   // 1..19, 0 when unknown
  StrVal argument;     // pushed on the string area (survives the parse)
};

constexpr uint32_t CommandCode(uint16_t verb_number, ErrCode status) noexcept {
  return static_cast<uint32_t>(verb_number) * 65536u + status;
}
constexpr uint16_t CommandVerb(uint32_t code) noexcept {
  return static_cast<uint16_t>(code >> 16);
}

// Expands brackets in the text, then splits it into verb and argument. The argument is pushed;
// for an unknown verb it is the whole (expanded) line.
ParsedCommand ParseCommandLine(StrVal text) noexcept;
// The text itself when it starts with a known verb, else the verb's name, a blank and the text.
// Pushed.
StrVal ComposeCommand(StrVal text, uint16_t verb_number) noexcept;

using CommandHandler = ErrCode (*)(uint32_t code, StrVal argument) noexcept;

// Parses the text and calls the registered command callback, registering `fallback` first when
// none is registered. Returns the handler's code.
[[nodiscard]] ErrCode RunCommandLine(StrVal text, CommandHandler fallback) noexcept;
// Composes with the verb and runs the few verbs that lookups may use: 19 ExpEval evaluates the
// first comma item of the argument; 5 MantMain opens a maintenance window with flags 102; 2 and
// 3 run the Accept command with flags 106. Any other verb: 147.
[[nodiscard]] ErrCode RunWithDefaultVerb(StrVal text, uint16_t verb_number) noexcept;

// The run-time's handling of a verb (status 0): Menu, Accept, AcceptRun, Report, Reorg, Help,
// ExpEval, and the verbs that do nothing; every other verb answers kBadInputData with "Process not
// defined". An unknown verb that is a verb but for its case ("REORG", as an unquoted RUN option
// reads) gets a second line that shows how to write it ("/RUN:'Reorg'").
[[nodiscard]] ErrCode DefaultCommand(uint32_t code, StrVal argument) noexcept;

// The first error (128 and above) noted since the last take. A command handler that reports a
// command's error itself and answers 0 notes it, so that whoever ran the command line (the RUN
// option of the command line) still learns that it failed.
void NoteCommandFailure(ErrCode code) noexcept;
[[nodiscard]] ErrCode TakeCommandFailure() noexcept;

// Where the verbs that live in higher layers plug in (menus, Accept, maintenance windows,
// reports, help, reorganisation). A verb without a handler answers kBadInputData "Process not
// defined".
using VerbHandler = ErrCode (*)(StrVal argument, uint16_t flags) noexcept;
void SetVerbHandler(uint16_t verb_number, VerbHandler handler) noexcept;
VerbHandler VerbHandlerOf(uint16_t verb_number) noexcept;

}  // namespace zuda
