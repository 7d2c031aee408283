// Field values by type letter: stored form, input and value conversions, display form.
#include "format/fields.h"

#include <gtest/gtest.h>

#include "core/string_area.h"
#include "format_fixture.h"

namespace zuda {
namespace {

using FieldsTest = FormatTest;

// One row of a conversion table. Width is the field width in characters, or kNoWidth for a
// conversion that is given no field to fill.
struct FieldCase {
  char type;
  const char* text;
  int32_t width;
  // A null pointer expects the error err::kDataOutBound. It differs from "", which expects a valid
  // empty text, as for an A field of width 0.
  const char* expected;  // nullptr: 168
};

// The conversions share one signature, so a function pointer lets one loop serve every table. The
// loop releases nothing between rows, and a failing row does not stop the rows after it.
void expectCases(StrVal (*convert)(char, StrVal, int32_t), const FieldCase* cases, size_t count,
                 const char* what) {
  for (size_t i = 0; i < count; ++i) {
    const FieldCase& c = cases[i];
    const StrVal out = convert(c.type, V(c.text), c.width);
    // The null case has to branch off first, because comparing a string with a null character
    // pointer is undefined.
    if (c.expected == nullptr) {
      EXPECT_EQ(StrCheck(out), err::kDataOutBound)
          << what << " " << c.type << c.width << " '" << c.text << "' gave '" << Str(out) << "'";
    } else {
      EXPECT_EQ(Str(out), c.expected) << what << " " << c.type << c.width << " '" << c.text << "'";
    }
  }
}

// Numbers and T are right-aligned, while A and P are left-aligned and cut or padded on the right.
// V stores blanks whatever the value is.
TEST_F(FieldsTest, StoredForm) {
  // A number gives up decimals before it fails. In six places 1234.567 keeps one decimal, and
  // 123456.7 has no place for the point and rounds to 123457. 999999.7 would round to seven
  // digits, so it is an error and not a cut number. A six-wide date drops the century.
  const FieldCase cases[] = {
      {'2', "1234.567", 6, "1234.6"},  // decimals rounded to fit
      {'2', "1234567", 6, nullptr},
      {'2', "12345678.5", 6, nullptr},  // the point lies beyond the field
      {'2', "123456.7", 6, "123457"},
      {'2', "999999.7", 6, nullptr},  // rounding carries out of the field
      {'2', "12345.67", 6, " 12346"},
      {'N', " 12 ", 5, "   12"},
      {'N', "-.5", 2, "-1"},
      {'2', ".123456789", 6, "0.1235"},
      {'T', "1230", 6, "  1230"},
      {'A', "ab", 4, "ab  "},
      {'A', "abcdef", 4, "abcd"},
      {'P', " x", 3, " x "},
      {'V', "xyz", 3, "   "},
      {'D', "20170612", 6, "170612"},
      {'F', "20170612", 6, "170612"},
      {'D', "20170612", 8, "20170612"},
      {'D', "", 8, "        "},
      {'A', "abc", 0, ""},
  };
  expectCases(StoredForm, cases, std::size(cases), "stored");
}

// Typed text is cleaned first and then brought to the stored form. A digit as type gives the
// number of decimals, so 12.5 in a '2' field of 8 becomes 12.50. Those decimals are again given up
// when the field is too narrow.
TEST_F(FieldsTest, InputToStored) {
  // EN reads dates with separators month first, so 12/06/17 is 6 December. Six digits without
  // separators are read day first all the same: 120617 is stored as 170612.
  SetLanguageModule("EN");
  // Unusable input has a different result by type. A number stops at the first foreign character
  // (12a3 gives 12), B drops it (1a2 gives 12), C turns an inner blank into 0, and an impossible
  // date or unknown logical letter becomes blanks. Empty input means today for D, here the
  // fixture's 12 June 2017, but blanks for F.
  const FieldCase cases[] = {
      {'2', "12.5", 8, "   12.50"},
      {'2', " 007.5 ", 8, "    7.50"},
      {'2', "12a3", 8, "   12.00"},
      {'2', "", 8, "        "},
      {'2', "-3", 6, " -3.00"},
      {'2', "1234567", 6, nullptr},
      {'2', "1234.567", 6, "1234.6"},
      {'N', "007", 5, "    7"},
      {'N', "12.5", 5, "   13"},
      {'0', "12.5", 5, " 12.5"},  // no default mask: the cleaned number
      {'2', " 12.5", kNoWidth, "12.5"},
      {'C', "12 3", 4, "1203"},
      {'C', "12    ", 6, "12    "},  // the blanks that pad the digits stay padding
      {'C', "   ", 3, "   "},
      {'B', "1a2 ", 4, "12  "},
      {'L', "y", 1, "1"},
      {'L', "Y", 1, "1"},
      {'L', "n", 1, "0"},
      {'L', "x", 1, " "},
      {'L', "", 1, " "},
      {'D', "12/06/17", 8, "20171206"},
      {'D', "120617", 6, "170612"},
      {'D', "31/04/2017", 8, "        "},
      {'D', "", 8, "20170612"},
      {'F', "", 8, "        "},
      {'F', "1/2/17", kNoWidth, "20170102"},
      {'A', "abc", 5, "abc  "},
      {'T', "abc", kNoWidth, "abc"},
  };
  expectCases(InputToStored, cases, std::size(cases), "input");
}

TEST_F(FieldsTest, InputToStoredInDayFirstCommaLanguage) {
  SetLanguageModule("ES");
  // The module code set above decides the day order, and the texts set here supply the decimal
  // comma and the letters N and S. With S as the yes letter, "y" is unknown and is stored as a
  // blank.
  UseCommaLanguage();
  const FieldCase cases[] = {
      {'2', "3,5", 8, "    3.50"},  // stored numbers are always in fixed notation
      {'D', "12/06/17", 8, "20170612"}, {'L', "s", 1, "1"}, {'L', "n", 1, "0"}, {'L', "y", 1, " "},
  };
  expectCases(InputToStored, cases, std::size(cases), "input");
}

// Values arrive in fixed notation, so no language is set. Type '3' with width 6 wants three
// decimals for 1234 but has room for one, which gives 1234.0.
TEST_F(FieldsTest, ValueToStored) {
  const FieldCase cases[] = {
      {'2', "12.5", 8, "   12.50"},   {'2', "", 8, "        "},  // the number 0 has the empty text
      {'2', "-.05", 8, "   -0.05"},   {'2', "12.345", 8, "   12.35"},
      {'2', "1234567", 6, nullptr},   {'3', "1234", 6, "1234.0"},
      {'N', "42", 4, "  42"},         {'A', "x", 3, "x  "},
      {'D', "20170612", 6, "170612"}, {'V', "x", 2, "  "},
  };
  expectCases(ValueToStored, cases, std::size(cases), "value");
}

TEST_F(FieldsTest, StoredToDisplay) {
  // EN puts the month first in the 8 and 10 wide dates. The words YES and NO come from the
  // built-in language texts.
  SetLanguageModule("EN");
  // For dates the width picks the layout: 6 is DDMMYY, 8 has a two-digit year, 10 a four-digit
  // year, and 12 matches none and shows blanks. With the default break year of 80, the stored year
  // 85 shows as 1985. Without a width, a number is shown in the length of its stored text, so
  // seven characters stay seven.
  const FieldCase cases[] = {
      {'2', "   12.50", 8, "   12.50"},
      {'2', "        ", 8, "        "},
      {'2', "  1234.5", 8, " 1234.50"},
      {'2', "abc", 5, "##.##"},  // not a number: the mask itself
      {'N', "   12", 5, "   12"},
      {'2', "   12.5", kNoWidth, "  12.50"},
      {'D', "20170612", 8, "06-12-17"},
      {'D', "20170612", 10, "06-12-2017"},
      {'D', "170612", 8, "06-12-17"},  // a 6-wide stored date
      {'D', "850101", 10, "01-01-1985"},
      {'D', "", 8, "06-12-17"},  // empty D is today
      {'F', "", 8, "        "},
      {'F', "        ", 10, "          "},
      {'D', "20170612", 12, "            "},
      {'D', "20170431", 8, "        "},
      {'L', "1", 3, "YES"},
      {'L', "0", 3, "NO "},
      {'L', " ", 3, "   "},
      {'L', "", 3, "   "},
      {'L', "x", 2, "NO"},
      {'L', "  1", 3, "YES"},  // a wide logical is stored right-aligned
      {'L', "  0", 3, "NO "},
      {'D', "170612", 6, "120617"},  // six wide: DDMMYY, as six digits are read
      {'D', "20170612", 6, "120617"},
      {'D', "170431", 6, "      "},
      {'F', "", 6, "      "},
      {'L', "1", kNoWidth, "YES"},
      {'A', "abc", kNoWidth, "abc"},
      {'A', "abc", 3, "abc"},
      {'A', "abc", 5, "abc  "},
      {'T', "12", 4, "  12"},
  };
  expectCases(StoredToDisplay, cases, std::size(cases), "display");
}

// The stored text keeps its point and its YYYYMMDD order in every language. Only the shown form
// takes the comma, the day-first order and the word SI.
TEST_F(FieldsTest, StoredToDisplayInDayFirstCommaLanguage) {
  SetLanguageModule("IT");
  UseCommaLanguage();
  const FieldCase cases[] = {
      {'2', "   12.50", 8, "   12,50"},
      {'D', "20170612", 8, "12-06-17"},
      {'L', "1", 3, "SI "},
  };
  expectCases(StoredToDisplay, cases, std::size(cases), "display");
}

// What a field shows reads back, through the input conversion, as the stored text it shows.
TEST_F(FieldsTest, DisplayedValuesReadBackAsStored) {
  // There is no expected text because stored serves as both the input and the result to get back.
  const struct {
    char type;
    const char* stored;
    int32_t width;
  } cases[] = {
      {'C', "12    ", 6},   {'B', "34    ", 6},     {'L', "1", 1},        {'L', "  1", 3},
      {'L', "  0", 3},      {'D', "170612", 6},     {'D', "20170612", 8}, {'F', "20170612", 8},
      {'2', "   12.50", 8}, {'N', "    7", 5},      {'A', "abc  ", 5},
  };
  // Showing and reading must agree on the day order. 20170612 shows as 06-12-17 under EN and
  // 12-06-17 under IT, and both must read back as the same day.
  for (const char* module : {"EN", "IT"}) {
    SetLanguageModule(module);
    for (const auto& c : cases) {
      // The frame is opened before the first conversion, so the shown text stays in the area until
      // it has been read back and compared.
      AreaFrame frame;
      const StrVal shown = StoredToDisplay(c.type, V(c.stored), c.width);
      EXPECT_EQ(Str(InputToStored(c.type, shown, c.width)), c.stored)
          << module << " " << c.type << c.width << " shown '" << Str(shown) << "'";
    }
  }
}

// The result of the first conversion is passed on directly, which shows that a string in the area
// is accepted as input. The fixture leaves the built-in texts in force, hence Y and YES.
TEST_F(FieldsTest, LogicalRoundTrip) {
  AreaFrame frame;
  const StrVal stored = InputToStored('L', V("y"), 1);
  EXPECT_EQ(Str(stored), "1");
  EXPECT_EQ(Str(StoredToDisplay('L', stored, 3)), "YES");
}

// The string area works as a stack. A conversion may push helper strings, but on return exactly
// one new entry, the result, may remain above the mark.
TEST_F(FieldsTest, KeepsTheFrameAndHandsErrorsOn) {
  const AreaMark mark = AreaTop();
  for (char type : {'2', 'N', 'A', 'C', 'D', 'F', 'L', 'T', 'V'}) {
    // The same text goes to every type since only the number of entries is checked here, not the
    // value.
    InputToStored(type, V(" 12/06/17 "), 8);
    EXPECT_EQ(AreaTop(), mark + 1) << type;
    AreaRelease(mark);
    StoredToDisplay(type, V("20170612"), 8);
    EXPECT_EQ(AreaTop(), mark + 1) << type;
    AreaRelease(mark);
    ValueToStored(type, V("12.5"), 8);
    EXPECT_EQ(AreaTop(), mark + 1) << type;
    AreaRelease(mark);
  }
  // An error result takes no entry, so the top has to be back at the mark afterwards.
  EXPECT_EQ(StrCheck(InputToStored('2', V("1234567"), 6)), err::kDataOutBound);
  EXPECT_EQ(AreaTop(), mark);
  // An error passed in as the value comes out with its own code, so conversions can be chained and
  // checked once at the end.
  EXPECT_EQ(StrCheck(StoredForm('A', ErrStr(err::kTypeMismatch), 3)), err::kTypeMismatch);
  EXPECT_EQ(StrCheck(StoredToDisplay('2', ErrStr(err::kTypeMismatch), 3)), err::kTypeMismatch);
}

}  // namespace
}  // namespace zuda
