// Error reporting: the text of a result code, the report of a code in a message box, the message
// box through which every notice and question of the system goes, and the assertion log.
//
// The detail of a report travels in the PendingMessage and the LastError (core/error_record.h);
// ReportError removes both once it was shown.
//
// Invariants:
//  1. Reporting never fails visibly: a missing message text shows as an empty text, a missing
//     name as "Undefined"; a box that cannot be shown answers as Cancel does (3).
//  2. Message box answers are the first character of item 1 (OK, Retry, Yes) or item 2 (No) of
//     message 0011, or 3 (Cancel, Abort, Ignore: the Escape key code).
#pragma once

#include <cstddef>

#include "core/strval.h"

namespace zuda {

// Icon, buttons and default title of a message box. Values above 6 behave as 0.
enum class MessageBoxKind : uint8_t {
  kInformation = 0,  // information icon, OK; title 0014
  kNotice = 1,       // exclamation icon, OK; title 0012
  kOkCancel = 2,     // information icon, OK and Cancel; title 0014
  kError = 3,        // stop icon, OK; title 0013
  kRetryCancel = 4,  // stop icon, Retry and Cancel; title 0012
  kYesNo = 5,        // information icon, Yes and No; title 0014
  kYesNoCancel = 6,  // information icon, Yes, No and Cancel; title 0014
};

// The answer of a box closed with Cancel, Abort or Ignore (and of a box that cannot be shown).
inline constexpr uint16_t kAnswerEscape = 3;

inline constexpr char kAssertionLogName[] = "assertions.log";
inline constexpr char kAssertionTitle[] = "Assertion Fail";

// The text of a code, pushed. 0xFFFF stands for the LastError's code. 0 gives message 0005,
// 1 … 120 message 0008, kInformation and kBadUserData the PendingMessage when there is one, others
// the code's name; from 128 on the text is message 0009 + name, then "(" + area + ")" when the
// LastError has an area, then ": " + PendingMessage when there is one.
StrVal ErrorText(ErrCode code) noexcept;

// Shows the error text in a box (kind 3 titled 0013 from 128 on, kind 1 titled 0012 for a
// warning, and for success (0) the information icon titled 0012), then removes the
// PendingMessage and clears the LastError, so that each report names the area of its own
// error. Returns 0.
ErrCode ReportError(ErrCode code) noexcept;

// Shows a modal box owned by the topmost window (none when no window is open; queued messages
// are then dropped first). An empty title takes the kind's default title. Returns the answer
// character (see the note above) or kAnswerEscape. With secondIsDefault the second button has
// the focus when the box opens (a question whose Yes does harm: Enter answers No).
uint16_t MessageBox(StrVal text, StrVal title, MessageBoxKind kind,
                    bool secondIsDefault = false) noexcept;

// The condition when it is not 0. Otherwise shows the name in a box titled "Assertion Fail"
// with a stop icon, appends an entry to the assertion log and returns that write's result.
int Assertion(int condition, StrVal name) noexcept;
template <size_t N>
int Assertion(int condition, const char (&name)[N]) noexcept {
  return Assertion(condition, Lit(name));
}

// Appends the log entry of an assertion name to `file` (created when absent):
//   "*****************************\r\n Date:<date> - Time:<time> - User:0\r\n" + name +
//   "\r\n**********************\r\n\r\n"
// with today's date in the numeric form with a four-digit year (12-06-2017, day and month in
// the order of the language in effect) and the time of day as HH:MM. Returns 0; kFileNotFound with
// the file name as PendingMessage when the file does not open (nothing is written); kFileIo with
// the file name as PendingMessage when the entry could not be written completely.
[[nodiscard]] ErrCode AppendAssertionLog(StrVal file, StrVal name) noexcept;

}  // namespace zuda
