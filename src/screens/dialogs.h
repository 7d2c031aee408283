// The standard dialogs besides Accept: the yes/no question (Confirm), the SelectionDialog that
// offers a comma list as buttons or as a list box, and the FlagListDialog that edits the bits
// of an integer variable as a list of check fields. Message boxes of kinds 0..6 are
// messages/report.h's MessageBox; Confirm asks through it.
//
// States of a SelectionDialog: created (its own popup window on the window stack, highlight on
// no button or on the first list line) -> running (modal loop) -> ended (quit posted to itself
// by Escape, Enter, a button press, a double tap on a line or a close request) -> destroyed
// (the window below it gets the focus back). Its answer travels in _STAT. The grid geometry is
// the same before and after.
//
// Invariants:
//  1. A dialog never outlives its call: when the modal loop ends for any reason (input ended,
//     the program quits) the window is destroyed.
//  2. Dialogs nest: each one's state belongs to its own window.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// Message 0011 "Yy,Nn": the answer letters of message boxes.
inline constexpr char kAnswerLettersMessage[] = "0011";

// Asks a Yes/No question (message box kind 5, empty title): true when the answer is Yes (the
// first character of item 1 of message 0011). With noIsDefault the box opens with No focused,
// so that Enter does not do what Yes does (deleting records).
bool Confirm(StrVal text, bool noIsDefault = false) noexcept;

// SelectionDialog flags.
namespace selection {
inline constexpr uint16_t kOwnWindow = 1;  // always the case here: the dialog is its own popup
inline constexpr uint16_t kListBox = 2;    // a list box instead of buttons
inline constexpr uint16_t kKeepFocus = 4;  // leave the input focus where it is when a window has it
}  // namespace selection
inline constexpr uint16_t kSelectionListBox = 3350;  // the list box's identifier
inline constexpr uint16_t kSelectionFirstButton = 1500;  // buttons 1500, 1501, ... in item order
inline constexpr uint16_t kSelectionMinimumColumns = 15;
inline constexpr uint16_t kSelectionExtraColumns = 5;  // added to the longest item

// Offers the items of a comma list (quotes removed) under a title. Escape answers 0; Enter the
// highlighted button's number (the selected line's, with a list box; 0 with no highlight); a
// button press its number (identifier - 1499); a double tap on a line its number. Up and Down
// move the highlight among the buttons, wrapping (with none highlighted, Up goes to the first
// and Down to the last); in a list box they move the selection. The answer is also left in
// _STAT. 0xFFFF when title or list is empty or the window cannot be created.
uint16_t SelectionDialog(StrVal title, StrVal list, uint16_t flags) noexcept;

// The most items a FlagListDialog edits (one per bit of a 16-bit integer).
inline constexpr uint16_t kFlagListMaximum = 16;

// Edits the bits of integer variable `variable` (its number in the store): an Accept over one
// logical field per item j ("'item:':'L1'::" and 1 or 0 by bit j - 1). When the Accept is
// confirmed, bit j - 1 is set for a value that reads as true (a non-zero number, or YES, SI, Y,
// S, ON) and cleared otherwise. The Accept's result; kUserCanceled for an empty list; kDataOutBound
// when there is no such variable. Items beyond the 16th are not offered.
[[nodiscard]] ErrCode FlagListDialog(StrVal title, StrVal list, uint16_t variable) noexcept;

// Command forms of the two dialogs, with the shape of the verb handlers, for applications and
// tests that reach them through a command line:
//   SelectionCommand: argument "title,item,item,..." (the title is the first comma item); the
//     flags are the SelectionDialog flags. The answer is in _STAT; 0, or kBadInputData for an empty
//     title or list.
//   FlagListCommand: argument "title,VARIABLE,item,item,..." with VARIABLE the name of an integer
//     variable (created when missing). The FlagListDialog's result.
[[nodiscard]] ErrCode SelectionCommand(StrVal argument, uint16_t flags) noexcept;
[[nodiscard]] ErrCode FlagListCommand(StrVal argument, uint16_t flags) noexcept;

}  // namespace zuda
