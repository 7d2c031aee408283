// Number texts: cleaning typed numbers and numeric masks.
#include "format/numbers.h"

#include <gtest/gtest.h>

#include "core/string_area.h"
#include "format_fixture.h"

namespace zuda {
namespace {

using NumbersTest = FormatTest;

struct Case {
  const char* input;
  const char* expected;
};

// Leading blanks and zeros go, but one zero stays when nothing else stands before the point or the
// end. Reading stops at the first character that does not fit, so -1-2 gives -1 and +5 gives
// nothing. At most 20 digits are kept, and leading zeros do not count towards them.
TEST_F(NumbersTest, CleanNumberText) {
  const Case cases[] = {
      {" 007.50 ", "7.50"},
      {"\t12a3", "12"},
      {"-1-2", "-1"},
      {"0", "0"},
      {"00", "0"},
      {"0.5", "0.5"},
      {"-007", "-7"},
      {"", ""},
      {"5D2", "5D2"},
      {"+5", ""},
      {"3,5", "3"},
      {"-.25", "-.25"},
      {"123456789012345678901234", "12345678901234567890"},
      {"00000000000000000000000001.5", "1.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(CleanNumberText(V(c.input))), c.expected) << c.input;
  }
}

// Both the comma and the point are read as the decimal here, and the result has a point in either
// case. With the built-in texts 3,5 would end at the comma.
TEST_F(NumbersTest, CleanNumberTextWritesTheLanguageDecimalAsPoint) {
  UseCommaLanguage();
  EXPECT_EQ(Str(CleanNumberText(V("3,5"))), "3.5");
  EXPECT_EQ(Str(CleanNumberText(V("0,25"))), "0.25");
  EXPECT_EQ(Str(CleanNumberText(V("3.5"))), "3.5");
}

struct MaskCase {
  const char* mask;
  const char* value;
  const char* expected;
  // True when a leading digit or the sign found no place. Rounded decimals do not count as lost.
  bool lost;
};

TEST_F(NumbersTest, NumericMaskFixed) {
  // The six places of ###.## show the steps: 1234.56 keeps one decimal, 12345.6 rounds to 12346
  // with a blank in front, 123456 takes the place of the point too, and 1234567 loses its first
  // digit.
  const MaskCase cases[] = {
      {"####,##0.00", "1234.5", "   1,234.50", false},
      {"####,##0.00", "0.5", "       0.50", false},
      {"####,##0.00", ".5", "       0.50", false},
      {"####,##0.00", "-12", "     -12.00", false},
      {"####,##0.00", "1,234.5", "   1,234.50", false},
      {"##/##", "1234", " 1234", false},
      {"##/##", "12", "  /12", false},
      // Rounding half away from zero on the digits, with carries.
      {"#.##", "1.255", "1.26", false},
      {"##.#", "-1.25", "-1.3", false},
      {"###.#", "99.99", "100.0", false},
      {"#.##", "-0.001", "0.00", false},
      {"###", ".4", "  0", false},
      {"###", "2.5", "  3", false},
      // Too many integer digits: separators first, then the point moves right.
      {"###,###", "12345", " 12,345", false},
      {"###,###", "1234567", "1234567", false},
      {"###.##", "1234.56", "1234.6", false},
      {"###.##", "12345.6", " 12346", false},
      {"###.##", "123456", "123456", false},
      {"###.##", "1234567", "234567", true},
      {"##", "-12", "12", true},
      // Values without digits fill nothing.
      {"#####.##", "", "        ", false},
      {"####0.00", "", "    0.00", false},
      {"#,##0", "", "    0", false},
      // The sign stands left of the digits and of a "0" fill.
      {"#,###", "-123", " -123", false},
      {"000", "-5", "-05", false},
      {"#000", "-5", "-005", false},
      {"000", "7", "007", false},
      // Literals before and after the digit part are kept.
      {"$ ##0.00 USD", "5", "$   5.00 USD", false},
      {"ABC", "5", "ABC", false},
      {"#####", "5D2", "  500", false},
      {"#####", "12.", "   12", false},
  };
  for (const MaskCase& c : cases) {
    // Starting from the opposite of the expected flag makes the row fail if the call does not set
    // it.
    bool lost = !c.lost;
    EXPECT_EQ(Str(NumericMask(V(c.mask), V(c.value), true, &lost)), c.expected)
        << c.mask << " <- " << c.value;
    EXPECT_EQ(lost, c.lost) << c.mask << " <- " << c.value;
  }
}

TEST_F(NumbersTest, NumericMaskUsesLanguageCharactersUnlessFixed) {
  UseCommaLanguage();
  // The flag for lost digits is optional and is left out here.
  EXPECT_EQ(Str(NumericMask(V("#,##0.00"), V("1234.5"), false)), "1.234,50");
  EXPECT_EQ(Str(NumericMask(V("#,##0.00"), V("1234.5"), true)), "1,234.50");
}

TEST_F(NumbersTest, KeepsTheFrameAndHandsErrorsOn) {
  const AreaMark mark = AreaTop();
  // Sign, seven digits, point and two decimals need eleven places even without the separator, but
  // the mask has ten. The value thus runs through the overflow steps, which must leave no extra
  // entry behind.
  NumericMask(V("###,##0.00"), V("-1234567.891"), true);
  EXPECT_EQ(AreaTop(), mark + 1);
  AreaRelease(mark);
  CleanNumberText(V("  42  "));
  EXPECT_EQ(AreaTop(), mark + 1);
  AreaRelease(mark);
  // The error arrives in the mask, and its own code is returned although the value is valid.
  EXPECT_EQ(StrCheck(NumericMask(ErrStr(err::kBadInputData), V("1"), true)), err::kBadInputData);
  EXPECT_EQ(StrCheck(CleanNumberText(ErrStr(err::kTypeMismatch))), err::kTypeMismatch);
}

}  // namespace
}  // namespace zuda
