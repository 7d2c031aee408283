// The field help menu of maintenance windows (F1) and its two applets, a calculator and an
// adder, whose result is written back into the field.
//
// Choices for the current field c of a running screen, in this order:
//   1. "Help" (message 0070), when the screen's HELP$ is not empty;
//   2. one per window command of c: c's WINDOWS$ item without its final ";"-separated part (the
//      lookup's condition) is a ";" list of commands; a command's choice text is its comma item
//      9, or message 0073 ("Untitled Window #%s") with its number when that is empty.
// No choice: nothing happens. One choice: it runs at once. More: a SelectionDialog offers them.
//
// What a choice runs:
//   - Help: verb 15 on HELP$ and c (app/help.h HelpPageReference); a missing page is told in a
//     box titled 0071 saying 0072, "\r\n" and the page reference.
//   - A command named "Calculator" or "Add_Applet": its built-in Accept command; the last value
//     of a confirmed dialog, unquoted, is written into c (flags "v": the record gets it too).
//   - Any other command: with "MantMain" as its default verb, run for c as the maintenance
//     lookups run theirs (maint.h MantRunLookupCommand); the result is its code, or 32 for 0.
//
// Invariants:
//  1. Whatever the choice opens, the screen the menu was called for is the current screen again
//     when a value is written into its field.
//  2. The string area is left as it was found.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// The applet names and their Accept commands, byte for byte.
inline constexpr StrVal kAppletNames = Lit("Calculator,Add_Applet");
inline constexpr StrVal kCalculatorCommand = Lit(
    "Accept 'Kgs:':'26','Tot:':'26' /FD$=\"_SUM#,_TOT#\":ASSIGN$=\",_SUM#+_TOT#\":_SUM#$=\"_TOT#\""
    ":NO_EDIT$=\"_TOT#\"");
inline constexpr StrVal kAddAppletCommand = Lit(
    "Accept 'Kgs:':'26':,'Tot:':'26' /ASSIGN$=\"0,_SCRF1#+_SCRF2#\":_SCRF1#$=\"_SCRF2#,_SCRF1#\""
    ":NOEDIT$=\"_SCRF2#\":WRITE$=\"_clc#=_SCRF2#\"");
// The result of a lookup that answered 0.
inline constexpr ErrCode kFieldLookupDone = 32;

// The Accept command of an applet name (trimmed), or "" when the text names none (a view of a
// constant).
StrVal AppletCommand(StrVal name) noexcept;

// Pushed: the comma list of the choices for field `field` of the current screen ("" when there
// is none or no screen).
StrVal FieldHelpChoices(uint16_t field) noexcept;

// Pushed: the command text of choice `choice` (1-based) for field `field` of the current
// screen: "Help " and the page reference, an applet's Accept command, or the window command
// with the default verb "MantMain". "" for a choice that does not exist.
StrVal FieldHelpCommand(uint16_t field, uint16_t choice) noexcept;

// The field help menu for running screen `screen` (kNotFound: the current one): its current
// field becomes _CUREDFLD, the choices are offered and the chosen one runs (see the note
// above). 0 without a screen, with no choice, or when the selection is cancelled.
[[nodiscard]] ErrCode FieldHelpMenu(uint16_t screen = 0xFFFF) noexcept;

// Installs FieldHelpMenu as the maintenance windows' F1 hook, and puts the applets in front of
// the maintenance lookup runner (so Enter on a field whose window command is an applet opens
// the applet as well); the runner behind the applets is the one installed before, else
// RunWithDefaultVerb. Calling it again changes nothing.
void InstallFieldHelp() noexcept;

}  // namespace zuda
