// Dates and times: reading in both day orders, the century rule, checking, formatting,
// arithmetic, and times.
#include "format/dates.h"

#include <gtest/gtest.h>

#include "core/string_area.h"
#include "format_fixture.h"

namespace zuda {
namespace {

using DatesTest = FormatTest;

// Holds one input with its result under each day order. An empty expected text means that the date
// is refused.
struct ReadCase {
  const char* text;
  const char* day_first;    // ES
  const char* month_first;  // EN
};

TEST_F(DatesTest, ReadDateInBothOrders) {
  const ReadCase cases[] = {
      {"12/06/17", "20170612", "20171206"},
      {"12-06-17", "20170612", "20171206"},
      {"12.06.2017", "20170612", "20171206"},
      {"120617", "20170612", "20170612"},  // DDMMYY in both orders
      {" 1/2/2017 ", "20170201", "20170102"},
      {"12 / 6 / 17", "20170612", "20171206"},
      {"29/02/2100", "21000229", ""},  // a year divisible by 4
      {"02/29/2100", "", "21000229"},
      {"31/04/2017", "", ""},  // 31 April
      {"29/02/2017", "", ""},
      {"13/13/17", "", ""},
      {"1/101/2017", "", ""},  // a month item out of range is not carried
      {"12//17", "", ""},      // missing item
      {"0/5/17", "", ""},
      {"5/6/", "", ""},
      {"31.12.85", "19851231", ""},
      {"20170612", "20170612", "20170612"},  // canonical
      {"20170631", "", ""},
      {"hello", "", ""},
      {"", "20170612", "20170612"},  // today
  };
  for (const ReadCase& c : cases) {
    SetLanguageModule("ES");
    EXPECT_EQ(Str(ReadDate(V(c.text))), c.day_first) << "ES " << c.text;
    SetLanguageModule("EN");
    EXPECT_EQ(Str(ReadDate(V(c.text))), c.month_first) << "EN " << c.text;
  }
  // The language code is compared without regard to case, as "es" shows. DE, which is not among
  // the day-first languages, falls back to month first.
  for (const char* day_first : {"FR", "IT", "es"}) {
    SetLanguageModule(day_first);
    EXPECT_EQ(Str(ReadDate(V("12/06/17"))), "20170612") << day_first;
  }
  SetLanguageModule("DE");
  EXPECT_EQ(Str(ReadDate(V("12/06/17"))), "20171206");
}

TEST_F(DatesTest, CenturyRule) {
  // A two-digit year below the breakpoint is added to the base; from the breakpoint on it falls in
  // the century before. With 2000 and 80, 79 gives 2079 and 80 gives 1980; with breakpoint 0 every
  // such year goes back, so 17 gives 1917.
  struct CenturyCase {
    int16_t base;
    int16_t breakpoint;
    const char* text;
    const char* expected;
  };
  const CenturyCase cases[] = {
      {2000, 80, "1/1/17", "20170101"}, {2000, 80, "1/1/85", "19850101"},
      {2000, 80, "1/1/79", "20790101"}, {2000, 80, "1/1/80", "19800101"},
      {2000, 80, "1/1/00", "20000101"}, {2000, 80, "1/1/017", "00170101"},  // not two digits
      {1900, 50, "1/1/49", "19490101"}, {1900, 50, "1/1/50", "18500101"},
      {2000, 0, "1/1/17", "19170101"},
  };
  SetLanguageModule("EN");
  for (const CenturyCase& c : cases) {
    g_test_integers.base_year = c.base;
    g_test_integers.break_year = c.breakpoint;
    EXPECT_EQ(Str(ReadDate(V(c.text))), c.expected)
        << c.base << "/" << c.breakpoint << " " << c.text;
  }
  // The loop leaves the last case's settings in a global, and ExpandTwoDigitYear reads them, so
  // the defaults must return first.
  g_test_integers = TestIntegers{};
  EXPECT_EQ(ExpandTwoDigitYear(17), 2017);
  EXPECT_EQ(ExpandTwoDigitYear(85), 1985);
}

TEST_F(DatesTest, EmptyDateStaysEmptyWithAuxBit) {
  // With this bit an empty text no longer means today. The result is blanks as wide as the date
  // would be, 8 or 10, except in the canonical format, which stays empty.
  g_test_integers.aux_stat = kAuxKeepEmptyDate;
  EXPECT_EQ(Str(ReadDate(V(""))), "        ");
  EXPECT_EQ(Str(FormatDate(V(""), date_kind::kShort)), "        ");
  EXPECT_EQ(Str(FormatDate(V(""), date_kind::kNumeric)), "          ");
  EXPECT_EQ(Str(FormatDate(V(""), date_kind::kCanonical)), "");
}

TEST_F(DatesTest, DateCheck) {
  EXPECT_EQ(Str(DateCheck(20170612)), "20170612");
  // The integer holds year, month and day as digits, so leading zeros of the year are lost:
  // 5000101 is the year 500, and the text is padded back to eight digits.
  EXPECT_EQ(Str(DateCheck(5000101)), "05000101");
  EXPECT_EQ(Str(DateCheck(20170229)), "");
  EXPECT_EQ(Str(DateCheck(20160229)), "20160229");
  EXPECT_EQ(Str(DateCheck(20171301)), "");
  EXPECT_EQ(Str(DateCheck(20170600)), "");
  EXPECT_EQ(Str(DateCheck(-20170612)), "");
  EXPECT_EQ(Str(DateCheck(100000101)), "");  // year 10000
}

TEST_F(DatesTest, FormatDateKinds) {
  // For a bad date the two numeric layouts give blanks of their own width, so columns stay
  // aligned, while the other kinds give an empty text. Kind 5 does not exist and is empty even for
  // a good date.
  struct KindCase {
    const char* text;
    uint16_t kind;
    const char* month_first;
    const char* day_first;
  };
  const KindCase cases[] = {
      {"20170612", 0, "20170612", "20170612"},
      {"20170612", 1, "06-12-17", "12-06-17"},
      {"20170612", 2, "06-12-2017", "12-06-2017"},
      {"20170612", 3, "Jun 2017", "Jun 2017"},
      {"20170612", 4, "June 12,2017", "June 12,2017"},
      {"20170105", 4, "January 05,2017", "January 05,2017"},
      {"20170612", 5, "", ""},
      {"20170431", 0, "", ""},
      {"20170431", 1, "        ", "        "},
      {"20170431", 2, "          ", "          "},
      {"20170431", 3, "", ""},
      {"2017", 1, "        ", "        "},
      {"", 2, "06-12-2017", "12-06-2017"},  // today
      {"05000101", 2, "01-01-0500", "01-01-0500"},
  };
  for (const KindCase& c : cases) {
    SetLanguageModule("EN");
    EXPECT_EQ(Str(FormatDate(V(c.text), c.kind)), c.month_first) << c.text << " kind " << c.kind;
    SetLanguageModule("ES");
    EXPECT_EQ(Str(FormatDate(V(c.text), c.kind)), c.day_first) << c.text << " kind " << c.kind;
  }
  SetLanguageModule("EN");
  EXPECT_EQ(Str(FormatToday(date_kind::kNumeric)), "06-12-2017");
}

TEST_F(DatesTest, FormatDateUsesTheLanguageTexts) {
  // The second text carries the month names and the pattern of the long date, whose [D], [M] and
  // [Y] are replaced. The short month is the first three letters of the name, so Septiembre gives
  // Sep.
  SetLanguageTexts(
      std::string(kBuiltInPunctuation.text, kBuiltInPunctuation.length),
      "'Enero,Febrero,Marzo,Abril,Mayo,Junio,Julio,Agosto,Septiembre,Octubre,Noviembre,"
      "Diciembre','[D] de [M] de [Y]'");
  EXPECT_EQ(Str(FormatDate(V("20170612"), date_kind::kLong)), "12 de Junio de 2017");
  EXPECT_EQ(Str(FormatDate(V("20170912"), date_kind::kMonthYear)), "Sep 2017");
  // Without the note the built-in texts are used.
  FormatForgetLanguageParameters();
  EXPECT_EQ(Str(FormatDate(V("20170612"), date_kind::kLong)), "June 12,2017");
}

TEST_F(DatesTest, DateArithmetic) {
  // The size of n decides the operation: a small n is a count to add, while one that reads as a
  // date, such as 20160101, asks for the difference, first date minus second. Adding months or
  // years cuts the day to the end of the month, so 31 January plus one month is 28 February. Unit
  // kNone with 0 carries overflowing parts: month 13 with day 0 of 2017 becomes 31 December 2017.
  struct ArithmeticCase {
    const char* date;
    int32_t n;
    uint16_t unit;
    int32_t expected;
  };
  const ArithmeticCase cases[] = {
      {"20170131", 1, date_unit::kMonths, 20170228},
      {"20160131", 1, date_unit::kMonths, 20160229},
      {"20171115", 3, date_unit::kMonths, 20180215},
      {"20170315", -3, date_unit::kMonths, 20161215},
      {"20170115", -13, date_unit::kMonths, 20151215},
      {"20171231", 1, date_unit::kDays, 20180101},
      {"20170301", -1, date_unit::kDays, 20170228},
      {"20160301", -1, date_unit::kDays, 20160229},
      {"20000101", 10000, date_unit::kDays, 20270519},
      {"20160229", 1, date_unit::kYears, 20170228},
      {"20170612", 12, date_unit::kYears, 20290612},
      {"20170132", 0, date_unit::kNone, 20170201},
      {"20171300", 0, date_unit::kNone, 20171231},
      {" 20170612 ", 0, date_unit::kDays, 20170612},
      // Differences.
      {"20170612", 20160101, date_unit::kMonths, 17},
      {"20170612", 20160101, date_unit::kYears, 1},
      {"20170101", 20160101, date_unit::kDays, 366},
      {"20180101", 20170101, date_unit::kDays, 365},
      {"20170301", 20170201, date_unit::kDays, 28},
      {"20170612", 20170612, date_unit::kDays, 0},
      {"20160101", 20170612, date_unit::kDays, -528},
      {"20170612", 20160101, date_unit::kNone, 0},
      // Not a canonical text.
      {"", 1, date_unit::kDays, 0},
      {"12/06/17", 1, date_unit::kDays, 0},
  };
  for (const ArithmeticCase& c : cases) {
    EXPECT_EQ(DateArithmetic(V(c.date), c.n, c.unit), c.expected)
        << c.date << " " << c.n << " unit " << c.unit;
  }
}

TEST_F(DatesTest, AddingDaysAndTakingTheDifferenceAgree) {
  const char* dates[] = {"19991231", "20000229", "20170612", "20791130", "19800101"};
  for (const char* date : dates) {
    for (int32_t n : {-4000, -366, -1, 1, 59, 365, 1461, 9999}) {
      const int32_t moved = DateArithmetic(V(date), n, date_unit::kDays);
      ASSERT_TRUE(DateIsValid(moved)) << date << " + " << n;
      // DateCheck pushes a string in every pass, so the frame belongs inside the loop.
      AreaFrame frame;
      // The inner call adds zero to turn the text into its integer form. Passed as the second
      // argument it is large enough to be read as a date, so the outer call returns a difference
      // in days.
      const int32_t back =
          DateArithmetic(DateCheck(moved), DateArithmetic(V(date), 0, 1), date_unit::kDays);
      EXPECT_EQ(back, n) << date << " + " << n;
    }
  }
  // Far-out counts do not hang or crash.
  DateArithmetic(V("20170612"), INT32_MIN, date_unit::kDays);
  // INT32_MIN has no positive counterpart in int32_t, so code that negates the count would
  // overflow. No result is compared; returning at all is what counts.
  DateArithmetic(V("20170612"), INT32_MIN, date_unit::kMonths);
  DateArithmetic(V("20170612"), INT32_MIN, date_unit::kYears);
}

TEST_F(DatesTest, ReadTime) {
  // Results are milliseconds, and the last item is the seconds: 34:56 is 34 * 60 + 56 = 2096
  // seconds, and 1230 without colons is 1230 seconds, not half past twelve. Digits after the third
  // decimal are cut, a fourth item is ignored, and an empty text means the test clock's time.
  struct TimeCase {
    const char* text;
    TimeValue expected;
  };
  const TimeCase cases[] = {
      {"12:34:56.789", 45296789},
      {"12:34:56", 45296000},
      {"34:56", 2096000},
      {"75", 75000},
      {"1230", 1230000},
      {".5", 500},
      {"1.05", 1050},
      {"1.0509", 1050},
      {"0:0:1.5", 1500},
      {"1:2:3:4", 3723000},
      {"-5", 0},
      {"", 45296789},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(ReadTime(V(c.text)), c.expected) << c.text;
  }
}

TEST_F(DatesTest, FormatTime) {
  // The format number is a set of bits: 1 adds the colons, 2 the seconds and 4 the milliseconds,
  // so 7 asks for all three.
  EXPECT_EQ(Str(FormatTime(45296789, 0)), "1234");
  EXPECT_EQ(Str(FormatTime(45296789, 1)), "12:34");
  EXPECT_EQ(Str(FormatTime(45296789, 2)), "123456");
  EXPECT_EQ(Str(FormatTime(45296789, 3)), "12:34:56");
  EXPECT_EQ(Str(FormatTime(45296789, 7)), "12:34:56.789");
  EXPECT_EQ(Str(FormatTime(5, 7)), "00:00:00.005");
  // Hours are not wrapped at 24: 360000000 ms are 100 hours, and the field grows to three digits.
  EXPECT_EQ(Str(FormatTime(360000000, 1)), "100:00");
  EXPECT_EQ(Str(FormatTime(INT32_MAX, 7)), "596:31:23.647");
  EXPECT_EQ(Str(FormatNow(1)), "12:34");
}

TEST_F(DatesTest, ClockOverrideAndSystemClock) {
  EXPECT_EQ(Today(), 20170612);
  EXPECT_EQ(Now(), 45296789);
  // From here the real clock answers, so ranges are checked instead of fixed values.
  ClearClockForTest();
  EXPECT_TRUE(DateIsValid(Today()));
  EXPECT_GE(Now(), 0);
  EXPECT_LT(Now(), 86400000 + 1000);
}

TEST_F(DatesTest, KeepsTheFrameAndHandsErrorsOn) {
  const AreaMark mark = AreaTop();
  for (uint16_t kind = 0; kind <= 5; ++kind) {
    FormatDate(V("20170612"), kind);
    // Whatever a call pushes on its way, exactly one string may remain, even for the unknown kind
    // 5. Callers rely on this count when they release.
    EXPECT_EQ(AreaTop(), mark + 1) << kind;
    AreaRelease(mark);
  }
  ReadDate(V("12/06/17"));
  EXPECT_EQ(AreaTop(), mark + 1);
  AreaRelease(mark);
  // Six digits without separators are read in another way than separated items, so the area is
  // checked for both forms.
  ReadDate(V("120617"));
  EXPECT_EQ(AreaTop(), mark + 1);
  AreaRelease(mark);
  EXPECT_EQ(StrCheck(ReadDate(ErrStr(err::kBadInputData))), err::kBadInputData);
  EXPECT_EQ(StrCheck(FormatDate(ErrStr(err::kBadInputData), 1)), err::kBadInputData);
}

}  // namespace
}  // namespace zuda
