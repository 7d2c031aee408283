// Dates and times. Date arithmetic works on serial day numbers of the calendar described in
// dates.h (a leap day in every year divisible by 4, so every 4 years hold exactly 1461 days);
// the serial of year 0, 1 January is 0.
#include "format/dates.h"

#include <cstdio>
#include <ctime>

#include "core/blocks.h"
#include "core/string_area.h"
#include "core/text.h"
#include "format/format_vars.h"
#include "format/language.h"

namespace zuda {
namespace {

// Converts dates and times between typed text, canonical text and integers, formats them for
// display, and shifts or subtracts dates. Typed dates enter through ReadDate, which picks a form
// and has the parts split out and passed through validParts before pushCanonical writes the eight
// digits. Formatting starts from canonical text and splits it again, while DateArithmetic goes
// through serialOf and fromSerial. The mutable state here is g_clock: while its fixed flag is set,
// Today and Now answer from it instead of the system clock. Day order, century window and date
// texts are looked up on each call, so results follow the current settings.
struct Clock {
  bool fixed = false;
  DateValue today = 0;
  TimeValue now = 0;
};
Clock g_clock;

// Takes both values from one clock reading, so date and time belong to the same instant. tm_year
// counts from 1900 and tm_mon from 0, hence the offsets; 01:02:03.004 becomes ((1 * 60 + 2) * 60 +
// 3) * 1000 + 4 = 3723004.
void readSystemClock(DateValue* today, TimeValue* now) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  const std::time_t seconds = ts.tv_sec;
  // A failed conversion yields date 0, which has month 0 and so never passes DateIsValid.
  if (localtime_r(&seconds, &local) == nullptr) {
    *today = 0;
    *now = 0;
    return;
  }
  *today = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  *now = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
         static_cast<int32_t>(ts.tv_nsec / 1000000);
}

// Division rounding toward minus infinity, needed because C++ truncates toward zero: floorDiv(-1,
// 12) is -1, not 0. Months before January and serials before year 0 depend on it.
constexpr int64_t floorDiv(int64_t a, int64_t b) noexcept {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Returns 0 for a month outside 1..12, which makes validParts reject every day of it and keeps the
// table index in range.
int monthLength64(int64_t year, int64_t month) noexcept {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && year % 4 == 0) return 29;
  return kMonthDays[month - 1];
}

// Serial day number of (year, month, day); the month may lie outside 1..12 and the day outside
// the month (both move over the year and month ends).
int64_t serialOf(int64_t year, int64_t month, int64_t day) noexcept {
  // The year must take the carry before the next line reduces the month. Month 14 of 2023 becomes
  // month 2 of 2024; month 0 becomes month 12 of the year before.
  year += floorDiv(month - 1, 12);
  month = month - 1 - floorDiv(month - 1, 12) * 12 + 1;
  // floorDiv(year + 3, 4) counts the leap years from year 0 up to but not including this year: 0
  // for year 0, 1 for years 1 to 4, 2 for year 5.
  int64_t serial = year * 365 + floorDiv(year + 3, 4);
  for (int64_t m = 1; m < month; ++m) serial += monthLength64(year, m);
  return serial + day - 1;
}

// Inverse of serialOf for normalised dates. Serial 425 lies in cycle 0; taking off the 366 days of
// year 0 leaves 59 in year 1, January and February use up 31 + 28, and the result is 1 March of
// year 1.
void fromSerial(int64_t serial, int64_t* year, int64_t* month, int64_t* day) noexcept {
  const int64_t cycle = floorDiv(serial, 1461);
  // Floor division keeps the rest in 0..1460 even for a negative serial, so the steps below need
  // no sign handling.
  int64_t rest = serial - cycle * 1461;
  int64_t y = cycle * 4;
  // The leap year comes first in each cycle, so its 366 days are removed before the remaining
  // years can be divided evenly by 365.
  if (rest >= 366) {
    rest -= 366;
    y += 1 + rest / 365;
    rest %= 365;
  }
  int64_t m = 1;
  // The rest is smaller than the year's length, so the loop stops by December. Month 13 would have
  // length 0 and never end it.
  while (rest >= monthLength64(y, m)) {
    rest -= monthLength64(y, m);
    ++m;
  }
  *year = y;
  *month = m;
  *day = rest + 1;
}

// A date before year 0 comes out negative: 31 December of year -1 is -10000 + 1200 + 31 = -8769,
// which DateIsValid rejects.
DateValue dateValueOf(int64_t year, int64_t month, int64_t day) noexcept {
  // Out-of-range results wrap as the run-time's arithmetic does.
  return static_cast<DateValue>(static_cast<uint32_t>(year * 10000 + month * 100 + day));
}

bool validParts(int64_t year, int64_t month, int64_t day) noexcept {
  return year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= monthLength64(year, month);
}

bool keepEmptyDate() noexcept {
  return (FormatSystemInteger(kSysAuxStat) & kAuxKeepEmptyDate) != 0;
}

// Callers must check the parts with validParts first; only then is the text exactly the 8
// characters copied here. The copy is needed because the buffer ends with this call.
StrVal pushCanonical(int64_t year, int64_t month, int64_t day) noexcept {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day));
  return AreaPushCopy(StrVal{buffer, 8});
}

bool isDigit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// Reads an item of a separated date as an integer.
int32_t readItem(StrVal item) noexcept { return NumberReading(item); }

// Read date, separated form: items 1, 2, 3 at the separator.
StrVal readSeparated(StrVal text, char separator) noexcept {
  const StrVal first = TrimBlanks(Item(text, separator, 1), kTrimBoth);
  const StrVal second = TrimBlanks(Item(text, separator, 2), kTrimBoth);
  const StrVal third = TrimBlanks(Item(text, separator, 3), kTrimBoth);
  const int64_t a = readItem(first);
  const int64_t b = readItem(second);
  int64_t year = readItem(third);
  // Day and month can never be 0, but year 0 is valid, so the year is tested for a missing item
  // rather than for the value 0.
  if (a == 0 || b == 0 || third.empty()) return AreaPushCopy(kEmptyText);
  // The century rule depends on the typed length, not the value: "17" is widened, while "7" and
  // "017" stay year 7 and year 17.
  if (third.length == 2) year = ExpandTwoDigitYear(static_cast<int32_t>(year));
  const bool day_first = DayFirstOrder();
  const int64_t day = day_first ? a : b;
  const int64_t month = day_first ? b : a;
  if (!validParts(year, month, day)) return AreaPushCopy(kEmptyText);
  return pushCanonical(year, month, day);
}

// Writes n as at least `width` digits (more when needed).
void putNumber(char* out, size_t size, int64_t n, int width) noexcept {
  std::snprintf(out, size, "%0*lld", width, static_cast<long long>(n));
}

// Pattern with "[D]" (2-digit day), "[M]" (the month name) and "[Y]" (4-digit year) replaced.
StrVal expandPattern(StrVal pattern, int64_t day, StrVal month_name, int64_t year) noexcept {
  char day_text[24];
  char year_text[24];
  putNumber(day_text, sizeof day_text, day, 2);
  putNumber(year_text, sizeof year_text, year, 4);
  const StrVal day_value = StrFromC(day_text);
  const StrVal year_value = StrFromC(year_text);
  // Two passes: measure, then write into one pushed string.
  uint32_t length = 0;
  char* out = nullptr;
  // Both passes must take the same path through the pattern, because the second writes without a
  // bounds check into a string sized by the first.
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t used = 0;
    auto put = [&](StrVal piece) {
      if (out != nullptr) {
        for (uint16_t k = 0; k < piece.length; ++k) out[used + k] = piece.text[k];
      }
      used += piece.length;
    };
    for (uint16_t i = 0; i < pattern.length;) {
      if (pattern[i] == '[' && i + 2 < pattern.length && pattern[i + 2] == ']') {
        const uint8_t marker = pattern[static_cast<uint16_t>(i + 1)];
        if (marker == 'D' || marker == 'M' || marker == 'Y') {
          put(marker == 'D' ? day_value : marker == 'M' ? month_name : year_value);
          i = static_cast<uint16_t>(i + 3);
          continue;
        }
      }
      put(StrVal{pattern.text + i, 1});
      ++i;
    }
    if (pass == 0) {
      // Checked before the cast to 16 bits, which would otherwise cut the length and leave the
      // string too small for the second pass.
      if (used > 0xFFFF) return ErrStr(err::kStringTooLong);
      length = used;
      out = AreaPushBytes(static_cast<uint16_t>(length), kNoFill);
      if (out == nullptr) return ErrStr(err::kOutOfMemory);
    }
  }
  return StrVal{out, static_cast<uint16_t>(length)};
}

}  // namespace

// ---- clock ---------------------------------------------------------------------------------

DateValue Today() noexcept {
  if (g_clock.fixed) return g_clock.today;
  DateValue today;
  TimeValue now;
  readSystemClock(&today, &now);
  return today;
}

TimeValue Now() noexcept {
  if (g_clock.fixed) return g_clock.now;
  DateValue today;
  TimeValue now;
  readSystemClock(&today, &now);
  return now;
}

// With a date of 0 the fixed flag goes off, so the time given is stored but not used.
void SetClockForTest(DateValue today, TimeValue now) noexcept {
  g_clock.fixed = today != 0;
  g_clock.today = today;
  g_clock.now = now;
}

void ClearClockForTest() noexcept { g_clock = Clock{}; }

// ---- values --------------------------------------------------------------------------------

int MonthLength(int32_t year, int32_t month) noexcept { return monthLength64(year, month); }

// The sign is tested first because division of a negative value would give negative parts.
// 20170612 splits into 2017, 20170612 / 100 % 100 = 6 and 12.
bool DateIsValid(DateValue date) noexcept {
  if (date < 0) return false;
  return validParts(date / 10000, date / 100 % 100, date % 100);
}

// With a base of 2000 and a break of 80, 17 gives 2017 and 85 gives 1985. The argument is not
// range-checked.
int32_t ExpandTwoDigitYear(int32_t year) noexcept {
  const int32_t base = FormatSystemInteger(kSysBYear);
  const int32_t brk = FormatSystemInteger(kSysBkYear);
  return year < brk ? year + base : year + base - 100;
}

StrVal DateCheck(DateValue date) noexcept {
  if (!DateIsValid(date)) return AreaPushCopy(kEmptyText);
  return pushCanonical(date / 10000, date / 100 % 100, date % 100);
}

// The outputs are written only on success. The year is taken literally, without the century rule:
// "70612" gives year 7, month 6, day 12, and "170612" gives year 17.
bool SplitCanonicalDate(StrVal text, int32_t* year, int32_t* month, int32_t* day) noexcept {
  if (text.IsError()) return false;
  const StrVal t = TrimBlanks(text, kTrimBoth);
  if (t.length < 5 || t.length > 8) return false;
  int32_t digits[8];
  for (uint16_t i = 0; i < t.length; ++i) {
    if (!isDigit(t[i])) return false;
    digits[i] = t[i] - '0';
  }
  const uint16_t n = t.length;
  int32_t y = 0;
  for (uint16_t i = 0; i + 4 < n; ++i) y = y * 10 + digits[i];
  *year = y;
  *month = digits[n - 4] * 10 + digits[n - 3];
  *day = digits[n - 2] * 10 + digits[n - 1];
  return true;
}

// ---- reading and formatting ----------------------------------------------------------------

// date -> "-" | "." | "/" separated items | DDMMYY | canonical | empty
StrVal ReadDate(StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  const StrVal t = TrimBlanks(text, kTrimBoth);
  // Separators are looked for before the length is tested, since "1-2-17" also has six characters
  // but is not DDMMYY.
  const uint16_t at = FindAny(t, 0, Lit("-./"), false);
  if (at != kNotFound) return frame.Return(readSeparated(t, static_cast<char>(t[at])));
  // Must come before the canonical split, which would accept six digits as a year of two digits,
  // month and day. "120617" becomes "12-06-17" or, where the month leads, "06-12-17";
  // readSeparated undoes the swap, so both mean 12 June, and it also applies the century rule.
  if (t.length == 6) {
    // DDMMYY, rewritten in the order of the language.
    const bool day_first = DayFirstOrder();
    char rewritten[8];
    const uint16_t first = day_first ? 0 : 2;
    const uint16_t second = day_first ? 2 : 0;
    rewritten[0] = t.text[first];
    rewritten[1] = t.text[first + 1];
    rewritten[2] = '-';
    rewritten[3] = t.text[second];
    rewritten[4] = t.text[second + 1];
    rewritten[5] = '-';
    rewritten[6] = t.text[4];
    rewritten[7] = t.text[5];
    return frame.Return(readSeparated(StrVal{rewritten, 8}, '-'));
  }
  if (t.empty()) {
    if (keepEmptyDate()) return frame.Return(AreaPush(8, ' '));
    return frame.Return(DateCheck(Today()));
  }
  int32_t year, month, day;
  // Texts of 5 or 7 digits also pass and are written out with leading zeros: "70612" becomes
  // "00070612".
  if (!SplitCanonicalDate(t, &year, &month, &day) || !validParts(year, month, day)) {
    return frame.Return(kEmptyText);
  }
  return frame.Return(pushCanonical(year, month, day));
}

StrVal FormatDate(StrVal text, uint16_t kind) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  StrVal t = TrimBlanks(text, kTrimBoth);
  // When the empty date is kept, t stays empty, fails the split below and takes the invalid
  // branch, so a short or numeric field shows blanks.
  if (t.empty() && !keepEmptyDate()) t = DateCheck(Today());
  int32_t year = 0, month = 0, day = 0;
  const bool valid = SplitCanonicalDate(t, &year, &month, &day) && validParts(year, month, day);
  if (!valid) {
    // The blanks are as wide as the formatted date, 8 for "12-06-17" and 10 for "12-06-2017", so
    // columns keep their width.
    if (kind == date_kind::kShort) return frame.Return(AreaPush(8, ' '));
    if (kind == date_kind::kNumeric) return frame.Return(AreaPush(10, ' '));
    return frame.Return(kEmptyText);
  }
  switch (kind) {
    case date_kind::kCanonical:
      // The trimmed input is returned without padding, so a valid text of fewer than 8 digits
      // keeps its length.
      return frame.Return(t);
    case date_kind::kShort:
    case date_kind::kNumeric: {
      const bool day_first = DayFirstOrder();
      const int first = day_first ? day : month;
      const int second = day_first ? month : day;
      char buffer[40];
      if (kind == date_kind::kShort) {
        std::snprintf(buffer, sizeof buffer, "%02d-%02d-%02d", first, second, year % 100);
      } else {
        std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", first, second, year);
      }
      return frame.Return(StrFromC(buffer));
    }
    case date_kind::kMonthYear:
    case date_kind::kLong: {
      const StrVal names = DateTextItem(1);
      StrVal name = Item(names, ',', static_cast<uint16_t>(month));
      StrVal pattern = Lit("[M] [Y]");
      if (kind == date_kind::kMonthYear) {
        // Shortens only this local view of the name; the text it points to is not changed.
        if (name.length > 3) name.length = 3;
      } else {
        pattern = DateTextItem(2);
      }
      return frame.Return(expandPattern(pattern, day, name, year));
    }
    default:
      return frame.Return(kEmptyText);
  }
}

StrVal FormatToday(uint16_t kind) noexcept {
  AreaFrame frame;
  return frame.Return(FormatDate(DateCheck(Today()), kind));
}

int32_t DateArithmetic(StrVal date, int32_t n, uint16_t unit) noexcept {
  int32_t year32, month32, day32;
  if (!SplitCanonicalDate(date, &year32, &month32, &day32)) return 0;
  int64_t year = year32, month = month32, day = day32;
  // The size of n selects the operation: 10000 and below, including negatives, is a shift, and
  // anything above is read as a date, the earliest real one being 10101.
  if (n > 10000) {
    const int64_t other_year = n / 10000;
    const int64_t other_month = n / 100 % 100;
    const int64_t other_day = n % 100;
    switch (unit) {
      case date_unit::kYears:
        // Years and months compare only those parts and ignore the day: from 20161231 to 20170101
        // is 1 year, 12 * 1 + (1 - 12) = 1 month and 1 day.
        return static_cast<int32_t>(year - other_year);
      case date_unit::kMonths:
        return static_cast<int32_t>(12 * (year - other_year) + (month - other_month));
      case date_unit::kDays:
        return static_cast<int32_t>(serialOf(year, month, day) -
                                    serialOf(other_year, other_month, other_day));
      default:
        return 0;
    }
  }
  switch (unit) {
    case date_unit::kDays:
      // The day may leave its month here, even to 0 or below; serialOf carries it over. 20170301
      // moved by -1 has day 0 and ends as 20170228.
      day += n;
      break;
    case date_unit::kMonths:
    case date_unit::kYears: {
      if (unit == date_unit::kMonths) {
        month += n;
      } else {
        year += n;
      }
      // The month is brought into 1..12 before its length is looked up, and the year is carried
      // first because the next line changes the month.
      year += floorDiv(month - 1, 12);
      month -= floorDiv(month - 1, 12) * 12;
      const int64_t length = monthLength64(year, month);
      // Without this cut the serial conversion would roll into the next month: 20170131 plus one
      // month is 20170228, not 20170303.
      if (day > length) day = length;
      break;
    }
    default:
      break;
  }
  int64_t y, m, d;
  // The round trip also normalises impossible input: 20170231 with no unit becomes 20170303.
  fromSerial(serialOf(year, month, day), &y, &m, &d);
  return dateValueOf(y, m, d);
}

TimeValue ReadTime(StrVal text) noexcept {
  if (text.IsError()) return 0;
  const StrVal t = TrimBlanks(text, kTrimBoth);
  if (t.empty()) return Now();
  int64_t milliseconds = 0;
  StrVal rest = t;
  const uint16_t dot = FindChar(t, 0, '.', true);
  if (dot != kNotFound) {
    // Drops the fraction from the part split at colons, so the seconds item holds whole seconds
    // only.
    rest.length = dot;
    int digits = 0;
    for (uint16_t i = static_cast<uint16_t>(dot + 1); i < t.length && digits < 3; ++i) {
      if (!isDigit(t[i])) break;
      milliseconds = milliseconds * 10 + (t[i] - '0');
      ++digits;
    }
    // Scales a short fraction to thousandths: "5" becomes 500 and "25" becomes 250. Digits after
    // the third were not read.
    for (; digits > 0 && digits < 3; ++digits) milliseconds *= 10;
  }
  int64_t hours = 0, minutes = 0, seconds = 0;
  const uint16_t items = ItemCount(rest, ':');
  // Items are assigned from the seconds upward, so "1:30" is one minute and thirty seconds, 90000.
  // Items after the third are ignored.
  if (items >= 3) {
    hours = readItem(Item(rest, ':', 1));
    minutes = readItem(Item(rest, ':', 2));
    seconds = readItem(Item(rest, ':', 3));
  } else if (items == 2) {
    minutes = readItem(Item(rest, ':', 1));
    seconds = readItem(Item(rest, ':', 2));
  } else if (items == 1) {
    seconds = readItem(rest);
  }
  // Parts are not limited to their usual range, so 90 minutes simply count as an hour and a half.
  // The 64-bit sum holds any three 32-bit items, and the result is then clamped to 0..INT32_MAX.
  const int64_t total = ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
  if (total < 0) return 0;
  if (total > INT32_MAX) return INT32_MAX;
  return static_cast<TimeValue>(total);
}

// Peels off units from the smallest up: 3723004 leaves 4 ms, 3 s, 2 min and 1 h, or "01:02:03.004"
// with every flag set. The largest time has 596 hours, so the buffer is never filled.
StrVal FormatTime(TimeValue time, uint16_t flags) noexcept {
  int64_t t = time < 0 ? 0 : time;
  const int64_t milliseconds = t % 1000;
  t /= 1000;
  const int64_t seconds = t % 60;
  t /= 60;
  const int64_t minutes = t % 60;
  const int64_t hours = t / 60;
  const char* separator = (flags & time_flag::kSeparators) ? ":" : "";
  char buffer[48];
  int used = std::snprintf(buffer, sizeof buffer, "%02lld%s%02lld", static_cast<long long>(hours),
                           separator, static_cast<long long>(minutes));
  if (flags & time_flag::kSeconds) {
    used += std::snprintf(buffer + used, sizeof buffer - used, "%s%02lld", separator,
                          static_cast<long long>(seconds));
  }
  // Independent of the seconds flag: with this flag alone the same time reads "0102.004".
  if (flags & time_flag::kMilliseconds) {
    std::snprintf(buffer + used, sizeof buffer - used, ".%03lld",
                  static_cast<long long>(milliseconds));
  }
  return AreaPushCopy(StrFromC(buffer));
}

StrVal FormatNow(uint16_t flags) noexcept { return FormatTime(Now(), flags); }

}  // namespace zuda
