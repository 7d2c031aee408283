// Edit masks: text masks, the choice of placement, default and compact masks, masks given as text.
#include "format/masks.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/env_table.h"
#include "core/string_area.h"
#include "format_fixture.h"

namespace zuda {
namespace {

using MasksTest = FormatTest;

// Tests of functions that take only a mask leave value empty and do not use it.
struct Case {
  const char* mask;
  const char* value;
  const char* expected;
};

// A numeric mask needs room for the decimals, the point and at least one digit before it. Type '1'
// fits in three places as #.# but becomes plain ## in two, and type '9' in five places has no
// point either. C and T have no default mask, and neither has a width of zero or less.
TEST_F(MasksTest, DefaultMasks) {
  struct DefaultCase {
    char type;
    int32_t width;
    const char* expected;
  };
  const DefaultCase cases[] = {
      {'2', 8, "#####.##"}, {'N', 5, "#####"},  {'9', 5, "#####"}, {'1', 2, "##"},
      {'1', 3, "#.#"},      {'A', 3, "\\\\\\"}, {'L', 1, "\\"},    {'D', 2, "\\\\"},
      {'C', 3, ""},         {'T', 3, ""},       {'2', 0, ""},      {'2', -1, ""},
  };
  for (const DefaultCase& c : cases) {
    EXPECT_EQ(Str(DefaultMask(c.type, c.width)), c.expected) << c.type << c.width;
  }
  // The last argument chooses the decimal character of the mask: false takes the language's, true
  // keeps the point.
  UseCommaLanguage();
  EXPECT_EQ(Str(DefaultMask('2', 5, false)), "##,##");
  EXPECT_EQ(Str(DefaultMask('2', 5, true)), "##.##");
}

TEST_F(MasksTest, CompactMasks) {
  const Case cases[] = {
      {"#######0,.2", "", "####,##0.00"},
      {"###0,.0", "", "###,##0"},
      {"0,.3", "", ".000"},  // the rewrite keeps the length
      {"Total: ###0,.2 EUR", "", "Total: ###0.00 EUR"},
      {"##########0,.12", "", "#0.000000000000"},
      {"#,.##", "", "#,.##"},  // no count: not compact
      {",.2", "", ",.2"},      // no digit placeholder before the count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(ExpandCompactMask(V(c.mask))), c.expected) << c.mask;
  }
}

TEST_F(MasksTest, CompactCountTakenFromMaskParameters) {
  // With this list the count in the mask is an index from 0. The count 0 gives 4 decimals and 1
  // gives 3, taken from the integer places so that the length stays 11.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kMaskParms, V("4,3")), 0);
  EXPECT_EQ(Str(ExpandCompactMask(V("#######0,.1"))), "###,##0.000");
  EXPECT_EQ(Str(ExpandCompactMask(V("#######0,.0"))), "##,##0.0000");
  // An item beyond the list keeps the count of the mask.
  EXPECT_EQ(Str(ExpandCompactMask(V("#######0,.2"))), "####,##0.00");
}

TEST_F(MasksTest, TextMasks) {
  // Each backslash of a mask is doubled in the source. The escaped question marks keep "?" pairs
  // from forming trigraphs with the character after them. In the "ab-de" row the literal stands at
  // the position of "c", so that character is skipped and not moved along.
  const Case cases[] = {
      {"\\\\MENU", "ZU", "ZUMENU"},
      {"\\\\report.ppn", "ZU", "ZUreport.ppn"},
      {"\\\\-\\\\", "abcd", "ab-cd"},
      {"\\\\\\", "a", "a  "},
      {"\\   \\", "abcdef", "abcde"},  // blanks between backslashes take characters
      {"(\\  \\) x", "123456", "(1234) x"},
      {"\\ a \\", "xy", "x a y"},     // a blank stretch not closed by a backslash stays
      {"?\?-?\?", "abcde", "ab-de"},  // "?" first: the value's character at that position
      {"\\?", "xy", "xy"},            // backslash first: "?" takes the next character
      {"\\#0", "x", "x#0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(TextMask(V(c.mask), V(c.value))), c.expected) << c.mask;
  }
}

TEST_F(MasksTest, MaskChoosesPlacement) {
  // kMaskAuto looks at both mask and value to choose between number and text placement, while the
  // other two modes force one of them.
  struct ModeCase {
    const char* mask;
    const char* value;
    int32_t mode;
    const char* expected;
  };
  // The first placeholder and the value decide together. "#" followed by two backslashes takes 12
  // as a number and keeps the last digit, but takes ab as text. A leading backslash means text
  // even for 12. In number mode 12a is cleaned to 12 first.
  const ModeCase cases[] = {
      {"ABC", "123", kMaskAuto, "ABC"},
      {"####,##0.00", "1234.5", kMaskAuto, "   1,234.50"},
      {"#######0,.2", "1234.5", kMaskAuto, "   1,234.50"},
      {"###", "abc", kMaskAuto, "###"},
      {"###", "12", kMaskNoNumber, "###"},
      {"####", "12a", kMaskNumberFixed, "  12"},
      {"#\\\\", "12", kMaskAuto, "2\\\\"},
      {"#\\\\", "ab", kMaskAuto, "#ab"},
      {"\\\\##", "12", kMaskAuto, "12##"},
      {"??", "12", kMaskAuto, "12"},
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(Str(Mask(V(c.mask), V(c.value), c.mode)), c.expected)
        << c.mask << " <- " << c.value << " mode " << c.mode;
  }
  // Automatic mode shows the language's characters; mode 1 is fixed.
  UseCommaLanguage();
  // The mask is written with comma and point in both calls. The language changes only the
  // characters that are shown.
  EXPECT_EQ(Str(Mask(V("#,##0.00"), V("1234.5"), kMaskAuto)), "1.234,50");
  EXPECT_EQ(Str(Mask(V("#,##0.00"), V("1234.5"), kMaskNumberFixed)), "1,234.50");
}

// A type letter followed by a width asks for the default mask, so "28" is type 2, width 8. Text
// that is not such a pair is taken as a mask, compact ones being expanded.
TEST_F(MasksTest, MasksGivenAsText) {
  const Case cases[] = {
      {"28", "", "#####.##"}, {"N5", "", "#####"},
      {"A3", "", "\\\\\\"},   {"#######0,.2", "", "####,##0.00"},
      {"0.00", "", "0.00"},   {"\\\\-", "", "\\\\-"},
      {"AB", "", "AB"},       {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(MaskFromText(V(c.mask))), c.expected) << c.mask;
  }
}

// Every placement keeps the mask's length and the frame, whatever the mask and value hold.
TEST_F(MasksTest, PlacementKeepsLengthForAnyMaskAndValue) {
  // The list mixes misplaced points and separators, several points, both placeholder kinds and the
  // empty mask, whose result has to be empty too.
  const char* masks[] = {"#",     "0",        "#.##",    ",.",      "##,##0.00", "0,.3",
                         "#,.9",  "\\ \\", "?#.0?",   ".#",      "#.",        "-#-",
                         "###0,.25", "0000",  "\\\\0.#", "##,##,,#", "#..#",     ""};
  // The exponent in 5D99999 would write out about a hundred thousand digits, far more than a mask
  // can take.
  const char* values[] = {"",    "-",      "0",    "-0.0", "123456789012.987654321", ".",
                          "1D9", "9.9999", "-999", "abc",  "1,2,3",                  "  - 5 ",
                          "5D99999"};
  for (const char* mask : masks) {
    AreaFrame frame;
    const uint16_t length = ExpandCompactMask(V(mask)).length;
    for (const char* value : values) {
      for (int32_t mode : {kMaskAuto, kMaskNumberFixed, kMaskNoNumber}) {
        // The mark is taken anew for each call and released after it, so every placement is
        // measured alone.
        const AreaMark mark = AreaTop();
        const StrVal out = Mask(V(mask), V(value), mode);
        EXPECT_EQ(out.length, length) << mask << " <- " << value << " mode " << mode;
        EXPECT_EQ(AreaTop(), mark + 1);
        AreaRelease(mark);
      }
    }
  }
}

// A prepared mask places every value as Mask does in automatic mode, under either language's
// characters and with mask parameters that change a compact count; it pushes nothing.
TEST_F(MasksTest, PreparedMaskPlacesAsMask) {
  // The masks with ",." counts matter most in the last run, where the mask parameters change the
  // number of decimals.
  const char* masks[] = {"#",          "0",          "#.##",        ",.",         "##,##0.00",
                         "0,.3",       "#,.9",       "\\ \\",   "\\  \\-\\", "?#.0?",
                         "?\?-?\?",  ".#",         "#.",          "-#-",        "###0,.25",
                         "\\0.#",    "##,##,,#",   "#..#",        "",           "ABC",
                         "#\\",      "\\##",     "(\\  \\) x", "\\ a \\", "########,.2",
                         "#,.2x,.3",   "Total: ###0,.2 EUR",         "##########0,.12"};
  const char* values[] = {"",    "-",      "0",    "-0.0", "123456789012.987654321", ".",
                          "1D9", "9.9999", "-999", "abc",  "1,2,3",                  "  - 5 ",
                          "5D99999", "Client 12          ", "12345678", "1234.5", "-.05"};
  // The check runs once for each setting and prepares every mask again, so no prepared mask
  // outlives a change of language or mask parameters.
  const auto check = [&](const char* language) {
    // The decimal and thousands characters are handed to each placement and are not taken from the
    // prepared mask, so they have to be read after the language is set.
    const LanguageParameters punctuation = CurrentLanguageParameters();
    for (const char* mask : masks) {
      PreparedMask prepared;
      const AreaMark before = AreaTop();
      ASSERT_TRUE(PrepareMask(V(mask), &prepared)) << mask;
      EXPECT_EQ(AreaTop(), before);
      for (const char* value : values) {
        AreaFrame frame;
        // Mask pushes its result, so its text is copied and the mark below is taken only
        // afterwards. The comparison of the tops then covers MaskPrepared alone.
        const std::string expected = Str(Mask(V(mask), V(value), kMaskAuto));
        // A buffer of this size is enough for any prepared mask, since PrepareMask refuses a
        // longer one.
        char out[kPreparedMaskLongest];
        const AreaMark mark = AreaTop();
        const uint16_t n = MaskPrepared(prepared, V(value), punctuation.decimal,
                                        punctuation.thousands, out);
        EXPECT_EQ(AreaTop(), mark);
        // This has to stop the test, because n is used next as the length to read from the buffer.
        ASSERT_NE(n, kNotFound) << mask << " <- " << value;
        EXPECT_EQ(std::string(out, n), expected)
            << mask << " <- " << value << " (" << language << ")";
      }
    }
  };
  check("built-in");
  UseCommaLanguage();
  check("comma");
  // The third item of the list is empty, so masks with the count 2 meet an empty entry, while the
  // count 3 takes 1 decimal.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kMaskParms, V("4,3,,1")), 0);
  check("mask parameters");
  // A mask longer than the prepared room is left to Mask.
  PreparedMask prepared;
  // One character over the limit is the shortest mask that must be refused.
  const std::string long_mask(kPreparedMaskLongest + 1, '#');
  EXPECT_FALSE(PrepareMask(V(long_mask.c_str()), &prepared));
  EXPECT_FALSE(prepared.ready);
}

// A scaled number is written as numbers are written as text, and placed into a prepared mask
// from the number as its text is placed.
TEST_F(MasksTest, ScaledNumbersAsTextAndPlacedFromTheNumber) {
  // The number meant is scaled divided by ten to the power of decimals, so 1250 with 2 is 12.5.
  struct TextCase {
    int32_t scaled;
    uint16_t decimals;
    const char* expected;
  };
  // Trailing zeros and the zero before the point are dropped. Zero with decimals gives the empty
  // text but "0" without them. INT32_MIN is included because its magnitude does not fit in
  // int32_t.
  const TextCase texts[] = {
      {1250, 2, "12.5"},   {5, 2, ".05"},        {0, 2, ""},
      {0, 0, "0"},         {-5, 2, "-.05"},      {100, 2, "1"},
      {7, 0, "7"},         {-123400, 4, "-12.34"}, {INT32_MAX, 4, "214748.3647"},
      {INT32_MIN, 2, "-21474836.48"},
  };
  for (const TextCase& c : texts) {
    char out[kScaledTextRoom];
    // The buffer is passed as a pointer and read only when the string is built, after the call has
    // filled it, so the order of the two arguments does not matter.
    EXPECT_EQ(std::string(out, ScaledNumberText(c.scaled, c.decimals, out)), c.expected)
        << c.scaled << " with " << c.decimals;
  }
  const char* masks[] = {"#",         "0",        "#.##",      "##,##0.00", "0,.3",
                         "#,.9",      "###0,.25", "##,##,,#",  "#..#",      "-#-",
                         "\\\\##",    "?#.0?",    "########,.2", "ABC",     "#x#.#0",
                         "(###,###.##)"};
  // Values such as 995 and 99999 carry through all their digits when rounded: 995 with 3 decimals
  // is .995 and becomes 1.00 in #.##. The two limits test the full range of the type.
  const int32_t values[] = {0,      1,        -1,       5,         50,      999,
                            -999,   123456,   -123456,  1250,      99999,   100000,
                            995,    -995,     INT32_MAX, INT32_MIN, 2000000000};
  const auto check = [&](const char* language) {
    const LanguageParameters punctuation = CurrentLanguageParameters();
    for (const char* mask : masks) {
      PreparedMask prepared;
      ASSERT_TRUE(PrepareMask(V(mask), &prepared)) << mask;
      for (const int32_t value : values) {
        // Each value is tried at five scales, so 1250 stands for 1250, 125, 12.5, 1.25 and .125.
        for (uint16_t decimals = 0; decimals <= 4; ++decimals) {
          char text[kScaledTextRoom];
          const StrVal as_text{text, ScaledNumberText(value, decimals, text)};
          char want[kPreparedMaskLongest];
          // The text path is the reference here, and the test before this one compares it with
          // Mask.
          const uint16_t wanted =
              MaskPrepared(prepared, as_text, punctuation.decimal, punctuation.thousands, want);
          char got[kPreparedMaskLongest];
          const AreaMark mark = AreaTop();
          const uint16_t n = MaskPreparedNumber(prepared, value, decimals, punctuation.decimal,
                                                punctuation.thousands, got);
          EXPECT_EQ(AreaTop(), mark);
          ASSERT_NE(n, kNotFound) << mask << " <- " << value;
          EXPECT_EQ(std::string(got, n), std::string(want, wanted))
              << mask << " <- " << value << " with " << decimals << " (" << language << ")";
        }
      }
    }
  };
  check("built-in");
  UseCommaLanguage();
  check("comma");
}

TEST_F(MasksTest, KeepsTheFrameAndHandsErrorsOn) {
  const AreaMark mark = AreaTop();
  // This mask is compact, so it is expanded before the value is placed. The expanded text must not
  // stay in the area next to the result.
  Mask(V("#######0,.2"), V("1234.5"));
  EXPECT_EQ(AreaTop(), mark + 1);
  AreaRelease(mark);
  TextMask(V("\\  \\"), V("abcd"));
  EXPECT_EQ(AreaTop(), mark + 1);
  AreaRelease(mark);
  MaskFromText(V("28"));
  EXPECT_EQ(AreaTop(), mark + 1);
  AreaRelease(mark);
  // An error is handed on from either argument: here it is the value, in the next line the mask.
  EXPECT_EQ(StrCheck(Mask(V("###"), ErrStr(err::kBadInputData))), err::kBadInputData);
  EXPECT_EQ(StrCheck(TextMask(ErrStr(err::kTypeMismatch), V("x"))), err::kTypeMismatch);
}

}  // namespace
}  // namespace zuda
