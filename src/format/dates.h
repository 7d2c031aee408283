// Dates and times: the clock, reading, checking, formatting and date arithmetic.
//
// A DateValue is year * 10000 + month * 100 + day; its canonical text is the 8 digits YYYYMMDD.
// A valid date has year 0..9999, month 1..12 and day 1..the month's length; February has 29 days
// in every year divisible by 4 (the two-digit century window of _BYEAR/_BKYEAR, 1980..2079 with
// the defaults, lies wholly inside the range where that is the calendar's own rule).
// A TimeValue is the number of milliseconds since midnight.
//
// Today and now come from the system clock in local time; tests fix them with SetClockForTest.
// Two-digit years y become y + _BYEAR when y < _BKYEAR, else y + _BYEAR - 100.
// Bit 64 of _AUXSTAT keeps an empty date empty where it would otherwise mean today.
//
// Every text result is pushed on the string area (one new string per call); an error input is
// handed back unchanged.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

using DateValue = int32_t;
using TimeValue = int32_t;

// Units of DateArithmetic.
namespace date_unit {
inline constexpr uint16_t kDays = 1;
inline constexpr uint16_t kMonths = 2;
inline constexpr uint16_t kYears = 4;
inline constexpr uint16_t kNone = 15;
}  // namespace date_unit

// Kinds of FormatDate.
namespace date_kind {
inline constexpr uint16_t kCanonical = 0;  // YYYYMMDD unchanged
inline constexpr uint16_t kShort = 1;      // 12-06-17 (order by language)
inline constexpr uint16_t kNumeric = 2;    // 12-06-2017
inline constexpr uint16_t kMonthYear = 3;  // Jun 2017
inline constexpr uint16_t kLong = 4;       // June 12,2017 (pattern of the date texts)
}  // namespace date_kind

// Flags of FormatTime.
namespace time_flag {
inline constexpr uint16_t kSeparators = 1;    // HH:MM
inline constexpr uint16_t kSeconds = 2;       // adds SS
inline constexpr uint16_t kMilliseconds = 4;  // adds .mmm
}  // namespace time_flag

// Bit of _AUXSTAT: an empty date stays empty instead of being today.
inline constexpr int16_t kAuxKeepEmptyDate = 64;

// ---- clock ---------------------------------------------------------------------------------

DateValue Today() noexcept;
TimeValue Now() noexcept;
// Fixes today and now for tests (a date of 0 returns to the system clock).
void SetClockForTest(DateValue today, TimeValue now) noexcept;
void ClearClockForTest() noexcept;

// ---- values --------------------------------------------------------------------------------

constexpr bool IsLeapYear(int32_t year) noexcept { return year % 4 == 0; }
// Days of a month (1..12) of a year; 0 for another month.
int MonthLength(int32_t year, int32_t month) noexcept;
bool DateIsValid(DateValue date) noexcept;
// The century rule for a two-digit year.
int32_t ExpandTwoDigitYear(int32_t year) noexcept;

// The canonical text of a valid date, else "". Pushed.
StrVal DateCheck(DateValue date) noexcept;
// Year, month and day of a canonical text (trimmed; 5 to 8 digits, the last two the day, the
// two before them the month, the rest the year), unchecked. False when it is not such a text.
bool SplitCanonicalDate(StrVal text, int32_t* year, int32_t* month, int32_t* day) noexcept;

// ---- reading and formatting ----------------------------------------------------------------

// A date typed or stored as text: D-M-Y / M-D-Y with "-", "." or "/" (by language), DDMMYY,
// canonical, or empty (today). The canonical text, or "" when it is not a valid date (8 blanks
// for an empty text while _AUXSTAT bit 64 is set). Pushed.
StrVal ReadDate(StrVal text) noexcept;
// A canonical date text (empty: today unless _AUXSTAT bit 64) in kind 0..4. An invalid date gives
// 8 blanks for kind 1, 10 blanks for kind 2, "" otherwise; an unknown kind gives "". Pushed.
StrVal FormatDate(StrVal text, uint16_t kind) noexcept;
// Today's date in a kind of FormatDate. Pushed.
StrVal FormatToday(uint16_t kind) noexcept;

// With n <= 10000: the canonical date text moved by n units (months and years keep the day, cut
// to the new month's length), normalised over month ends; unit kNone normalises only.
// With n > 10000: n is a DateValue and the result is text date - n in years, months (12 * years
// + months) or days (the exact count of days between them); kNone gives 0.
// A text that is not a canonical date gives 0. Other units count as kNone.
int32_t DateArithmetic(StrVal date, int32_t n, uint16_t unit) noexcept;

// [[H:]M:]S[.mmm]; the part after "." is milliseconds (up to 3 digits, "5" is 500). An empty
// text is now. Negative results are 0.
TimeValue ReadTime(StrVal text) noexcept;
// HHMM, with flag 1 HH:MM, flag 2 adds the seconds, flag 4 ".mmm". Hours take more than two
// digits when needed; a negative time is written as 0. Pushed.
StrVal FormatTime(TimeValue time, uint16_t flags) noexcept;
// The current time in FormatTime's form. Pushed.
StrVal FormatNow(uint16_t flags) noexcept;

}  // namespace zuda
