// The variable store: kinds, system variables, reads and assignments with their conversions,
// arrays, marks, the screen-field hook, keywords, and the failures of full tables.
#include "expr/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/area_fixture.h"
#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "expr/hooks.h"
#include "format/format_vars.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// Numbers travel through the string area as 4 raw bytes, so the length is the one check possible
// here: a text of four characters would decode as a number too. memcpy avoids reading through a
// pointer that may not be aligned for int32_t. INT32_MIN stands for failure, so no case may expect
// it as a real value.
int32_t decode(StrVal v) {
  if (v.IsError() || v.length != 4) return INT32_MIN;
  int32_t n;
  std::memcpy(&n, v.text, 4);
  return n;
}

// Gives each test a freshly initialised store with no hooks, the default number parser and an
// empty error record. The static helpers run one read inside an AreaFrame and hand the result back
// by value, so no view into the area outlives its frame.
class StoreTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    // Hooks and the number parser are global to the process. They are cleared before
    // StoreInitialise because a leftover screen-field hook would be asked about names beginning
    // with an underscore, as the system variables have.
    HookTableClear();
    SetNumberTextParser(nullptr);
    ASSERT_EQ(StoreInitialise(), 0);
    // The error record keeps the first error, so it must be empty before a test body compares
    // LastError().
    ClearLastError();
  }
  // Undoes SetUp in the opposite order: the store gives its blocks back while the base fixture is
  // still up.
  void TearDown() override {
    StoreTeardown();
    HookTableClear();
    SetNumberTextParser(nullptr);
    AreaTest::TearDown();
  }

  // The scaled number a read pushes (INT32_MIN when the read fails or is no number).
  static int32_t number(const std::string& name) {
    AreaFrame frame;
    if (VarRead(T(name)) != 0) return INT32_MIN;
    return decode(AreaTopString());
  }
  // A failed read comes back as a text such as "<error 147>", so one string comparison covers both
  // the value and the failure, and a mismatch prints the code.
  static std::string text(const std::string& name) {
    AreaFrame frame;
    const ErrCode e = VarRead(T(name));
    if (e != 0) return "<error " + std::to_string(e) + ">";
    return S(AreaTopString());
  }
  // The size of the index list is passed on as the number of dimensions. ArrayRead creates an
  // array it cannot find, so calling this helper can add a name and a block to the store.
  static std::string element(const std::string& name, std::vector<int16_t> indices) {
    AreaFrame frame;
    const ErrCode e = ArrayRead(T(name), indices.data(), static_cast<uint16_t>(indices.size()));
    if (e != 0) return "<error " + std::to_string(e) + ">";
    return S(AreaTopString());
  }
  static int32_t numberElement(const std::string& name, std::vector<int16_t> indices) {
    AreaFrame frame;
    if (ArrayRead(T(name), indices.data(), static_cast<uint16_t>(indices.size())) != 0) {
      return INT32_MIN;
    }
    return decode(AreaTopString());
  }
  // Builds the 4 bytes that decode() takes apart, in the byte order of the machine. This is the
  // form in which number values are given to ArrayWriteValue and ArrayFill.
  static std::string number4(int32_t scaled) {
    return std::string(reinterpret_cast<const char*>(&scaled), 4);
  }
  // Walks the whole block table and counts the entries that hold data under the given owner. Tests
  // use the count to see that a failed creation, a restore or a teardown leaves no block behind.
  static uint16_t blocksOf(OwnerTag tag) {
    uint16_t n = 0;
    for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
      BlockEntry e;
      if (BlockEntryAt(i, &e) == 0 && e.data != nullptr && e.owner == tag) ++n;
    }
    return n;
  }
};

// Works without the fixture because the kind comes from the characters alone. An opening bracket
// outranks $, and $ outranks # wherever they stand: A$# is a text and A#$( an array. An @ spoils
// the name whatever else it holds, and % marks no kind, so such a name is an integer.
TEST(VarKindTest, KindFollowsTheCharactersOfTheName) {
  const struct {
    const char* name;
    VarType kind;
  } cases[] = {
      {"NAME$", VarType::kText},      {"TOTAL#", VarType::kNumber},
      {"COUNT", VarType::kInteger},   {"_PRECIS", VarType::kInteger},
      {"IK$(", VarType::kArray},      {"A$#", VarType::kText},
      {"A#$(", VarType::kArray},      {"A@B$", VarType::kNone},
      {"X(@", VarType::kNone},        {"MAX_IDS_ATTR%", VarType::kInteger},
  };
  for (const auto& c : cases) EXPECT_EQ(VarKind(StrFromC(c.name)), c.kind) << c.name;
}

TEST_F(StoreTest, SystemVariablesComeFirstInTheirOrderWithTheirDefaults) {
  EXPECT_EQ(VarNameCount(varlist::kIntegers), kSystemIntegerCount);
  EXPECT_EQ(S(EnvRead(env::kVarNames, varlist::kTexts)), "_ACUM$,_ACUMX$,_LTEXT$");
  EXPECT_EQ(S(EnvRead(env::kVarNames, varlist::kNumbers)), "");
  // The integer, number, text and array name lists all exist from the start, even those that are
  // still empty.
  EXPECT_EQ(EnvCount(env::kVarNames), 4);

  const struct {
    const char* name;
    uint16_t number;
    int16_t value;
  } cases[] = {
      {"_AUXSTAT", sysint::kAuxStat, 0}, {"_DEVHIG", sysint::kDevHig, 24},
      {"_DEVWID", sysint::kDevWid, 80},  {"_LASTKEY", sysint::kLastKey, 4},
      {"_UPSTAT", sysint::kUpStat, 1},   {"_LB", sysint::kLb, 128},
      {"_AUX", sysint::kAux, 0},         {"_TRACE", sysint::kTrace, 1},
      {"_PRECIS", sysint::kPrecis, 2},   {"_BYEAR", sysint::kBYear, 2000},
      {"_BKYEAR", sysint::kBkYear, 80},  {"_DX", sysint::kDx, 0},
      {"_USER03", sysint::kUser03, 0},
  };
  for (const auto& c : cases) {
    // The position of a name in its list is also its variable number. Code that uses the sysint
    // constants skips the name lookup, so the order of creation must match the constants.
    EXPECT_EQ(VarFind(StrFromC(c.name)).index, c.number) << c.name;
    EXPECT_EQ(IntegerVar(c.number), c.value) << c.name;
  }
  // Read by name, an integer is a number: _BYEAR 2000 with _PRECIS 2 is 200000.
  EXPECT_EQ(number("_BYEAR"), 200000);

  // The formatter reads the store; after teardown it answers its built-in defaults again.
  (void)SetIntegerVar(sysint::kBYear, 1900);
  EXPECT_EQ(FormatSystemInteger(kSysBYear), 1900);
  // Tearing down here shows that the formatter no longer depends on the store. The store is
  // initialised again below so that the fixture's TearDown finds one to take down.
  StoreTeardown();
  EXPECT_EQ(FormatSystemInteger(kSysBYear), 2000);
  ASSERT_EQ(StoreInitialise(), 0);
}

TEST_F(StoreTest, UnassignedVariablesReadAsZeroOrEmptyWithoutError) {
  EXPECT_EQ(number("NEVER"), 0);
  EXPECT_EQ(number("NEVER#"), 0);
  EXPECT_EQ(text("NEVER$"), "");
  // Reading creates no scalar variable: the name is still unknown, the list has not grown and no
  // error is recorded. Arrays differ, as a read of a missing array does create it.
  EXPECT_EQ(VarFind(Lit("NEVER$")).index, kNotFound);
  EXPECT_EQ(VarNameCount(varlist::kIntegers), kSystemIntegerCount);
  EXPECT_EQ(LastError().code, 0);
  // A name without a valid kind, or an array name read as a plain variable, is an error and not an
  // unassigned variable.
  EXPECT_EQ(text("A@"), "<error 147>");
  EXPECT_EQ(text("A$("), "<error 147>");
}

TEST_F(StoreTest, IntegersRoundHalfAwayFromZeroAndWrapTo16Bits) {
  const struct {
    int32_t scaled;  // with _PRECIS 2
    int16_t stored;
  } cases[] = {
      {3276800, -32768},  // 32768.00 wraps
      {3276700, 32767},
      {32768, 328},  // 327.68
      {150, 2},
      {-150, -2},
      {50, 1},
      {-50, -1},
      {49, 0},
      {-49, 0},
      {251, 3},
  };
  for (const auto& c : cases) {
    // The scaled value is rounded to a whole number before it is cut to 16 bits. 251 is 2.51, is
    // stored as 3 and reads back as 300, so the fraction is lost for good.
    ASSERT_EQ(VarAssignScaled(Lit("N"), c.scaled), 0);
    const uint16_t k = VarFind(Lit("N")).index;
    EXPECT_EQ(IntegerVar(k), c.stored) << c.scaled;
    EXPECT_EQ(number("N"), c.stored * 100) << c.scaled;
  }
  // Ten assignments to the same name add a single entry to the list.
  EXPECT_EQ(VarNameCount(varlist::kIntegers), kSystemIntegerCount + 1);
}

TEST_F(StoreTest, NumberVariablesKeepTheScaledIntegerWhenPrecisChanges) {
  // X# keeps the scaled integer 150 itself, while N keeps the whole number 2. Raising _PRECIS from
  // 2 to 3 therefore turns X# from 1.50 into 0.150, but N still means 2 and reads as 2 * 1000.
  // Changing _PRECIS does not convert stored numbers.
  ASSERT_EQ(VarAssignScaled(Lit("X#"), 150), 0);  // 1.50
  ASSERT_EQ(VarAssignNumber(Lit("N"), 2), 0);
  ASSERT_EQ(SetIntegerVar(sysint::kPrecis, 3), 0);
  EXPECT_EQ(number("X#"), 150);   // now 0.150
  EXPECT_EQ(number("N"), 2000);   // an integer scales with the new precision
  EXPECT_EQ(PrecisScale(), 1000);
  (void)SetIntegerVar(sysint::kPrecis, 9);
  // PrecisScale limits the digits it uses to 0 through 4, whatever _PRECIS holds: 9 gives 10^4 and
  // -3 gives 10^0.
  EXPECT_EQ(PrecisScale(), 10000);
  (void)SetIntegerVar(sysint::kPrecis, -3);
  EXPECT_EQ(PrecisScale(), 1);
}

TEST_F(StoreTest, AssignNumberSuitsEachKind) {
  // VarAssignNumber takes a whole number, not a scaled one. With two decimals 5 becomes 500 for a
  // number variable and 5 for an integer, which also reads as 500; a text variable receives the
  // decimal digits.
  ASSERT_EQ(VarAssignNumber(Lit("n"), 5), 0);
  ASSERT_EQ(VarAssignNumber(Lit("n#"), 5), 0);
  ASSERT_EQ(VarAssignNumber(Lit("n$"), -5), 0);
  EXPECT_EQ(number("n"), 500);
  EXPECT_EQ(number("n#"), 500);
  EXPECT_EQ(text("n$"), "-5");
}

TEST_F(StoreTest, AssignLeavesTheValueOnTopAndReadPushesOneString) {
  AreaFrame frame;
  const StrVal value = AreaPushCopy(Lit("hello"));
  // The mark is taken after the push, so it describes the area with the value already on top.
  // VarAssign must leave exactly this state, and the pointer comparison below shows that the top
  // is still the same string and not a fresh copy.
  const AreaMark top = AreaTop();
  ASSERT_EQ(VarAssign(Lit("G$")), 0);
  EXPECT_EQ(AreaTop(), top);
  EXPECT_EQ(AreaTopString().text, value.text);
  ASSERT_EQ(VarRead(Lit("G$")), 0);
  EXPECT_EQ(AreaTop(), top + 1);
  EXPECT_EQ(S(AreaTopString()), "hello");
  EXPECT_EQ(S(TextVar(VarFind(Lit("G$")).index)), "hello");
}

TEST_F(StoreTest, SpecialTextNamesReadAsConstantsAndCannotBeAssigned) {
  EXPECT_EQ(text(".lf$"), "\r\n");
  EXPECT_EQ(text(".tab$"), "\t");
  EXPECT_EQ(text(".pchr$"), "\\");
  EXPECT_EQ(text(".null$"), "");
  // The assignment reports success and creates a variable, yet reads go on answering the constant.
  // A caller cannot tell from the return code that the value has no effect.
  ASSERT_EQ(VarAssignValue(Lit(".lf$"), Lit("changed")), 0);
  EXPECT_EQ(text(".lf$"), "\r\n");
  EXPECT_NE(VarFind(Lit(".lf$")).index, kNotFound);  // an ordinary variable that nobody reads
  // The leading dot is not what makes a name special: .other$ behaves like any text variable.
  ASSERT_EQ(VarAssignValue(Lit(".other$"), Lit("x")), 0);
  EXPECT_EQ(text(".other$"), "x");
}

TEST_F(StoreTest, NamesTheListsCannotHoldAreRefused) {
  // Names are kept in one comma-separated text, so a comma inside a name would split it in two and
  // shift the number of every later variable. Quotes and the empty name are refused as well,
  // before any list changes.
  for (const char* bad : {"", "A,B", "Q'$", "Q\"#"}) {
    EXPECT_EQ(VarAssignScaled(StrFromC(bad), 100), err::kVarNameError) << bad;
  }
  EXPECT_EQ(VarNameCount(varlist::kIntegers), kSystemIntegerCount);
  EXPECT_EQ(S(EnvRead(env::kVarNames, varlist::kNumbers)), "");
}

TEST_F(StoreTest, FailedAssignmentsAreRecordedInArea4) {
  EXPECT_EQ(VarAssignScaled(Lit("A@"), 1), err::kSyntaxError);
  EXPECT_EQ(LastError().code, err::kSyntaxError);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kVarNameAssign));
}

TEST_F(StoreTest, FullEnvironmentGives157AndLeavesTheStoreAsItWas) {
  // Fill the table's text area almost to its end.
  const uint32_t room = kEnvTextCapacity - EnvTextInUse() - 4;
  // One entry takes at most 60000 characters here, so a second entry uses up what is left. Its
  // size is worked out after the first write, since EnvTextInUse() has grown by then.
  std::string filler(room > 60000 ? 60000 : room, 'x');
  ASSERT_EQ(EnvWrite(20, 0, T(filler)), 0);
  std::string rest(kEnvTextCapacity - EnvTextInUse() - 4, 'y');
  ASSERT_EQ(EnvWrite(21, 0, T(rest)), 0);

  // The return value is the store's own code, while the error record keeps the deeper cause from
  // the environment table. The name list must be unchanged, or names and values would fall out of
  // step.
  EXPECT_EQ(VarAssignScaled(Lit("NEWNAME"), 100), err::kVarNameError);
  EXPECT_EQ(VarFind(Lit("NEWNAME")).index, kNotFound);
  EXPECT_EQ(VarNameCount(varlist::kIntegers), kSystemIntegerCount);
  // The table's own refusal is the first error recorded.
  EXPECT_EQ(LastError().code, err::kLoadStrError);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kStringAssign));

  // A text too long for the table: the name that was appended for it is taken back.
  (void)EnvWrite(21, 0, kEmptyText);
  std::string big(2000, 'z');
  // The short name fits into the space just freed, but the 2000 characters do not, so the failure
  // comes after the name was appended. Without taking it back, the text list would hold a name
  // that has no value.
  EXPECT_EQ(VarAssignValue(Lit("BIG$"), T(big)), err::kStrOutBound);
  EXPECT_EQ(VarFind(Lit("BIG$")).index, kNotFound);
  EXPECT_EQ(VarNameCount(varlist::kTexts), 3);
}

TEST_F(StoreTest, ByNumberAccessAndBits) {
  EXPECT_TRUE(SetIntegerBits(sysint::kAuxStat, 128));
  // One matching bit is enough: just 128 is set, and the test for 128 | 1 still answers true.
  EXPECT_TRUE(TestIntegerBits(sysint::kAuxStat, 128 | 1));
  EXPECT_TRUE(SetIntegerBits(sysint::kAuxStat, 8));
  EXPECT_EQ(IntegerVar(sysint::kAuxStat), 136);
  // The result tells how the bit stands after the call, not whether the call worked or how the bit
  // stood before. Setting a clear bit gave true above, and clearing a set bit gives false here.
  EXPECT_FALSE(ClearIntegerBits(sysint::kAuxStat, 128));
  EXPECT_EQ(IntegerVar(sysint::kAuxStat), 8);
  EXPECT_FALSE(TestIntegerBits(sysint::kAuxStat, 128));

  EXPECT_EQ(SetIntegerVar(kSystemIntegerCount, 1), err::kDataOutBound);  // nothing is created
  EXPECT_EQ(IntegerVar(kSystemIntegerCount), 0);
  EXPECT_FALSE(SetIntegerBits(kSystemIntegerCount, 1));
  // Access by number cannot create a number variable. Index 0 is out of bounds until the
  // assignment to T# by name has made it.
  EXPECT_EQ(SetNumberVar(0, 5), err::kDataOutBound);
  ASSERT_EQ(VarAssignScaled(Lit("T#"), 77), 0);
  EXPECT_EQ(NumberVar(0), 77);
  ASSERT_EQ(SetNumberVar(0, -5), 0);
  EXPECT_EQ(number("T#"), -5);

  ASSERT_EQ(SetTextVar(systext::kAcumX, Lit("TOTAL,TAX")), 0);
  EXPECT_EQ(S(TextVar(systext::kAcumX)), "TOTAL,TAX");
  EXPECT_EQ(text("_ACUMX$"), "TOTAL,TAX");
  EXPECT_EQ(S(TextVar(99)), "");
  EXPECT_EQ(SetTextVar(99, Lit("x")), err::kDataOutBound);
  // Three system texts exist, so index 3 equals the count and appends a value, while 99 is
  // refused. The value has no name yet, which is why the value list is now one longer than the
  // name list.
  EXPECT_EQ(SetTextVar(3, Lit("appended")), 0);  // at the count: allowed
  EXPECT_EQ(EnvCount(env::kTextValues), 4);
  // A view of the table itself as the text.
  ASSERT_EQ(SetTextVar(systext::kAcum, TextVar(systext::kAcumX)), 0);
  // The source of this assignment lies in the very table that is written. The text must survive
  // whatever the table moves to make room.
  EXPECT_EQ(S(TextVar(systext::kAcum)), "TOTAL,TAX");
}

TEST_F(StoreTest, FileNumberVariablesFollowTheDataFiles) {
  ASSERT_EQ(EnvAppend(1, Lit("CLIENTES")), 0);
  ASSERT_EQ(EnvAppend(1, Lit("facturas")), 0);
  // Each data file gives an integer variable named after it in lower case, holding its position
  // counted from 1. Lookup tells upper from lower case, so CLIENTES is not found while clientes
  // reads as 100.
  ASSERT_EQ(AssignFileNumberVariables(), 0);
  EXPECT_EQ(number("clientes"), 100);
  EXPECT_EQ(number("facturas"), 200);
  EXPECT_EQ(VarFind(Lit("CLIENTES")).index, kNotFound);
}

TEST_F(StoreTest, VariableFieldDescriptor) {
  uint16_t number = 0;
  char letter = 0;
  EXPECT_EQ(VarFieldDescriptor(12, &number, &letter), err::kVariableScreenField);
  // The text of _V12$ describes field 12 as a letter followed by a number. Until the variable
  // exists there is no descriptor, and the call fails.
  ASSERT_EQ(VarAssignValue(Lit("_V12$"), Lit("N34")), 0);
  ASSERT_EQ(VarFieldDescriptor(12, &number, &letter), 0);
  EXPECT_EQ(number, 34);
  EXPECT_EQ(letter, 'N');
}

// ---- arrays ---------------------------------------------------------------------------------

TEST_F(StoreTest, ElementOffsetsAreBoundedOnlyAsAWhole) {
  // A bound is the highest index, so each dimension has one element more than its bound says.
  const int16_t bounds[] = {2, 2};  // 3 x 3
  ASSERT_EQ(ArrayCreate(Lit("M#("), 2, bounds, nullptr), 0);
  const int16_t at12[] = {1, 2};
  ASSERT_EQ(ArrayWriteValue(Lit("M#("), at12, 2, T(number4(4200))), 0);
  // Offsets run row by row: {1, 2} is 1 * 3 + 2 = 5, the same element as {0, 5}. An index may
  // exceed its own dimension as long as the total stays within 0 to 8; {3, 0} gives 9 and {0, -1}
  // gives -1, and both fail.
  EXPECT_EQ(numberElement("M#(", {0, 5}), 4200);
  EXPECT_EQ(element("M#(", {3, 0}), "<error 168>");
  EXPECT_EQ(LastError().code, err::kDataOutBound);
  EXPECT_EQ(element("M#(", {0, -1}), "<error 168>");
  EXPECT_EQ(numberElement("M#(", {2, 2}), 0);
}

TEST_F(StoreTest, ReadingAMissingArrayCreatesItFromTheIndices) {
  // The indices of the first read become the bounds: {3, 4} makes 4 x 5 = 20 elements of 4 bytes.
  // A later read beyond them does not enlarge the array, so the order of the first accesses
  // decides its size.
  EXPECT_EQ(numberElement("A#(", {3, 4}), 0);
  ArrayDescriptor d;
  ASSERT_TRUE(ArrayDescriptorOf(ArrayFind(Lit("A#(")), &d));
  EXPECT_EQ(d.element_kind, VarType::kNumber);
  EXPECT_EQ(d.dimension_count, 2);
  EXPECT_EQ(d.dimensions[0], 4);
  EXPECT_EQ(d.dimensions[1], 5);
  EXPECT_EQ(d.element_count, 20);
  EXPECT_EQ(d.element_size, 4);
  EXPECT_EQ(blocksOf(owner::kArrays), 1);
  EXPECT_EQ(S(EnvRead(env::kVarNames, varlist::kArrays)), "A#(");
}

TEST_F(StoreTest, TextElementsKeepTheirWidth) {
  const int16_t bound = 3;
  // The initial text sets both the width, 5 here, and the starting content of every element. A
  // shorter write replaces just its own characters, so AB over XXXXX leaves ABXXX, and a longer
  // one is cut to the width.
  ASSERT_EQ(ArrayCreateText(Lit("T$("), 1, &bound, Lit("XXXXX"), nullptr), 0);
  const int16_t one = 1, two = 2;
  ASSERT_EQ(ArrayWriteValue(Lit("T$("), &one, 1, Lit("AB")), 0);
  ASSERT_EQ(ArrayWriteValue(Lit("T$("), &two, 1, Lit("ABCDEFG")), 0);
  EXPECT_EQ(element("T$(", {0}), "XXXXX");
  EXPECT_EQ(element("T$(", {1}), "ABXXX");
  EXPECT_EQ(element("T$(", {2}), "ABCDE");
  // A number written into a text element stores its 4 bytes.
  ASSERT_EQ(ArrayWriteValue(Lit("T$("), &one, 1, T(number4(0x44434241))), 0);
  // 0x44434241 lies in memory as the letters ABCD on a little-endian machine. The fifth character
  // stays as it was.
  EXPECT_EQ(element("T$(", {1}), "ABCDX");
}

TEST_F(StoreTest, TextArraysTakeWidthAndContentFromTheArgumentStack) {
  ASSERT_EQ(EnvAppend(env::kArgumentStack, Lit("keep")), 0);
  ASSERT_EQ(EnvAppend(env::kArgumentStack, Lit("--")), 0);
  // Creating the array takes the top entry off the argument stack, so "keep" remains. The second
  // read finds the array in place and must not take another argument, or the caller's stack would
  // be upset.
  EXPECT_EQ(element("U$(", {2}), "--");
  EXPECT_EQ(EnvCount(env::kArgumentStack), 1);
  EXPECT_EQ(element("U$(", {1}), "--");

  // An omitted argument (ESC) is an empty initial text: zero width.
  ASSERT_EQ(EnvAppend(env::kArgumentStack, Lit("\x1b")), 0);
  EXPECT_EQ(element("V$(", {2}), "<error 147>");
  // The failed creation leaves neither a name nor a block; the one block counted below belongs to
  // U$(.
  EXPECT_EQ(ArrayFind(Lit("V$(")), kNotFound);
  EXPECT_EQ(blocksOf(owner::kArrays), 1);
}

TEST_F(StoreTest, IntegerElementsTruncateAndOtherKindsGoByTheirBytes) {
  const int16_t bound = 4;
  ASSERT_EQ(ArrayCreate(Lit("I("), 1, &bound, nullptr), 0);
  const struct {
    std::string value;
    int32_t read;  // the element read back, scaled
  } cases[] = {
      {number4(199), 100},    // 1.99 truncates to 1
      {number4(-199), -100},  // toward zero
      {number4(3276800), -32768 * 100},
      {"ABC", 0},             // a text whose length is no multiple of 4
      {number4(500) + "xxxx", 500},  // its first 4 bytes
  };
  for (const auto& c : cases) {
    const int16_t zero = 0;
    // Elements differ from integer variables, which round: 1.99 is stored as 1 here but would be 2
    // in a variable. The conversion sees bytes, not a type, and tells numbers from texts by the
    // length being a multiple of 4.
    ASSERT_EQ(ArrayWriteValue(Lit("I("), &zero, 1, T(c.value)), 0);
    EXPECT_EQ(numberElement("I(", {0}), c.read) << c.value.size();
  }
}

TEST_F(StoreTest, ArrayCreationFailures) {
  const int16_t five[] = {1, 1, 1, 1, 1};
  // Four dimensions are the limit for creation, and the read of G( with five indices further down
  // meets the same limit.
  EXPECT_EQ(ArrayCreate(Lit("F("), 5, five, nullptr), err::kDimStructError);
  const int16_t zero = 0;
  EXPECT_EQ(ArrayCreate(Lit("F("), 1, &zero, nullptr), err::kSyntaxError);  // one element
  const int16_t negative = -2;
  EXPECT_EQ(ArrayCreate(Lit("F("), 1, &negative, nullptr), err::kDimStructError);
  const int16_t huge[] = {300, 300};
  // 301 x 301 would be 90601 elements.
  EXPECT_EQ(ArrayCreate(Lit("F("), 2, huge, nullptr), err::kDimStructError);
  EXPECT_EQ(ArrayCreate(Lit("F"), 1, five, nullptr), err::kSyntaxError);  // no array name
  EXPECT_EQ(ArrayFind(Lit("F(")), kNotFound);
  EXPECT_EQ(blocksOf(owner::kArrays), 0);

  const int16_t one = 1;
  // Writing, accumulating and filling do not create a missing array, unlike reading, because there
  // is nothing to tell its shape. The accumulator array is the exception tested next.
  EXPECT_EQ(ArrayWriteValue(Lit("W#("), &one, 1, T(number4(1))), err::kDimStructError);
  EXPECT_EQ(ArrayAccumulate(Lit("W#("), 1, 5, true), err::kDimStructError);
  EXPECT_EQ(ArrayFill(Lit("W#("), 0, 3, T(number4(0))), err::kDimStructError);
  EXPECT_EQ(element("G(", {1, 1, 1, 1, 1}), "<error 149>");
}

TEST_F(StoreTest, AccumulatorArrayIsCreatedByItsFirstWrite) {
  const int16_t ten = 10;
  // The size does not follow from the index written: the array gets 257 elements, 0 to 256,
  // although the first write goes to 10. That is why index 257 is refused below.
  ASSERT_EQ(ArrayWriteValue(kAccumulatorArray, &ten, 1, T(number4(250))), 0);
  ArrayDescriptor d;
  ASSERT_TRUE(ArrayDescriptorOf(ArrayFind(kAccumulatorArray), &d));
  EXPECT_EQ(d.element_count, 257);
  EXPECT_EQ(d.element_kind, VarType::kNumber);

  // The last argument chooses between adding and replacing: 250 + 50 gives 300, then 7 overwrites
  // it.
  ASSERT_EQ(ArrayAccumulate(kAccumulatorArray, 10, 50, true), 0);
  EXPECT_EQ(numberElement("_#(", {10}), 300);
  ASSERT_EQ(ArrayAccumulate(kAccumulatorArray, 10, 7, false), 0);
  EXPECT_EQ(numberElement("_#(", {10}), 7);
  EXPECT_EQ(ArrayAccumulate(kAccumulatorArray, 257, 1, true), err::kDataOutBound);

  // Element 11 gets a value first, so that the fill has something to clear. Element 10 keeping its
  // 7 shows that the fill begins exactly at its start index, and a count past the end is cut off
  // without an error.
  ASSERT_EQ(ArrayAccumulate(kAccumulatorArray, 11, 9, false), 0);
  ASSERT_EQ(ArrayFill(kAccumulatorArray, 11, 0xFFFF, T(number4(0))), 0);  // to the end
  EXPECT_EQ(numberElement("_#(", {10}), 7);
  EXPECT_EQ(numberElement("_#(", {11}), 0);

  const int16_t bounds[] = {2, 2};
  ASSERT_EQ(ArrayCreate(Lit("Q#("), 2, bounds, nullptr), 0);
  // ArrayAccumulate takes one flat index and therefore accepts arrays of one dimension alone.
  EXPECT_EQ(ArrayAccumulate(Lit("Q#("), 0, 1, true), err::kDimStructError);  // 2 dimensions
}

// ---- marks ----------------------------------------------------------------------------------

TEST_F(StoreTest, RestoreRemovesEverythingCreatedAfterTheMark) {
  ASSERT_EQ(VarAssignScaled(Lit("KEEP#"), 1), 0);
  ASSERT_EQ(VarAssignValue(Lit("KEEP$"), Lit("kept")), 0);
  const StoreMark mark = StoreTakeMark();

  ASSERT_EQ(VarAssignScaled(Lit("LOCAL"), 300), 0);
  ASSERT_EQ(VarAssignScaled(Lit("LOCAL#"), 4), 0);
  ASSERT_EQ(VarAssignValue(Lit("LOCAL$"), Lit("gone")), 0);
  ASSERT_EQ(VarAssignValue(Lit("KEEP$"), Lit("changed")), 0);
  const int16_t bound = 3;
  ASSERT_EQ(ArrayCreate(Lit("LA#("), 1, &bound, nullptr), 0);
  // The number is fetched before the restore because the name is gone afterwards. Reading by
  // number then shows that the value went too, not just the name.
  const uint16_t local_text = VarFind(Lit("LOCAL$")).index;
  ASSERT_EQ(blocksOf(owner::kArrays), 1);

  ASSERT_EQ(StoreRestore(mark), 0);
  for (const char* name : {"LOCAL", "LOCAL#", "LOCAL$", "LA#("}) {
    EXPECT_EQ(VarFind(StrFromC(name)).index, kNotFound) << name;
  }
  EXPECT_EQ(S(TextVar(local_text)), "");
  EXPECT_EQ(blocksOf(owner::kArrays), 0);
  EXPECT_EQ(RecordCount(rslot::kIntegers), kSystemIntegerCount);
  EXPECT_EQ(RecordCount(rslot::kNumbers), 1);
  EXPECT_EQ(RecordCount(rslot::kArrays), 0);
  EXPECT_EQ(text("KEEP$"), "changed");  // variables of the outer scope keep their values
  EXPECT_EQ(number("KEEP#"), 1);

  // A new variable takes the freed index and starts from nothing.
  ASSERT_EQ(VarAssignScaled(Lit("NEXT"), 100), 0);
  // Names and records are cut back together. If one list stayed longer, the new variable would
  // pick up the value of a removed one.
  EXPECT_EQ(VarFind(Lit("NEXT")).index, kSystemIntegerCount);
}

TEST_F(StoreTest, RestoreOfAListShorterThanMarkedIs141) {
  ASSERT_EQ(VarAssignScaled(Lit("X#"), 1), 0);
  const StoreMark mark = StoreTakeMark();
  // Empties the list behind the store's back. The mark counted one name, so there is nothing valid
  // to cut back to and the restore must report it.
  ASSERT_EQ(EnvWrite(env::kVarNames, varlist::kNumbers, kEmptyText), 0);
  EXPECT_EQ(StoreRestore(mark), err::kInternalError);
}

TEST_F(StoreTest, TeardownGivesEveryBlockBack) {
  const int16_t bound = 3;
  ASSERT_EQ(ArrayCreate(Lit("Z#("), 1, &bound, nullptr), 0);
  ASSERT_EQ(ArrayCreate(Lit("Z("), 1, &bound, nullptr), 0);
  ASSERT_EQ(ArrayCreate(Lit("Z#("), 1, &bound, nullptr), 0);  // replaced: the old block goes
  EXPECT_EQ(blocksOf(owner::kArrays), 2);
  StoreTeardown();
  EXPECT_EQ(blocksOf(owner::kArrays), 0);
  EXPECT_EQ(blocksOf(owner::kRecordTable), 0);
  ASSERT_EQ(StoreInitialise(), 0);
}

TEST_F(StoreTest, InitialisingLeavesTheOtherOwnersSlotsAlone) {
  const int32_t definition = 99;
  ASSERT_NE(RecordSet(rslot::kScreenDefs, 0, &definition, 4), nullptr);
  StoreTeardown();
  // The definition is written again after the teardown, so that StoreInitialise meets an occupied
  // slot of another owner. It must fill its own record slots without clearing the whole table.
  ASSERT_NE(RecordSet(rslot::kScreenDefs, 0, &definition, 4), nullptr);
  ASSERT_EQ(StoreInitialise(), 0);
  EXPECT_EQ(RecordCount(rslot::kScreenDefs), 1);
  EXPECT_EQ(RecordCount(rslot::kIntegers), kSystemIntegerCount);
}

// ---- the screen-field hook and number texts -------------------------------------------------

std::string g_written;
// Stands in for the screen. kBadInputData means that the name is no field, and the store then
// handles it itself; any other error, as for _BROKEN, goes to the caller. On a write the value is
// found on top of the area.
StrVal screenField(StrVal name, uint16_t mode) noexcept {
  const std::string n(name.text, name.length);
  if (mode == kScreenFieldWrite) {
    if (n != "_SCRF1$" && n != "_SCRF2#") return ErrStr(err::kBadInputData);
    const StrVal top = AreaTopString();
    g_written = std::string(top.text, top.length);
    return kEmptyText;
  }
  if (n == "_SCRF1$") return AreaPushCopy(Lit(" text "));
  if (n == "_SCRF2#") return AreaPushCopy(Lit("12.5"));
  if (n == "_SCRF3") return AreaPushCopy(Lit("yes"));
  if (n == "_SCRF4") return AreaPushCopy(Lit("-42abc"));
  if (n == "_BROKEN") return ErrStr(err::kScreenStructError);
  return ErrStr(err::kBadInputData);
}

// Depends on the length alone, so its answer cannot be mistaken for the built-in reading: "12.5"
// gives 4000 here and 1200 without it.
int32_t fakeParser(StrVal text) noexcept { return static_cast<int32_t>(text.length) * 1000; }

TEST_F(StoreTest, ScreenFieldsAnswerNamesBeginningWithUnderscore) {
  ASSERT_EQ(SetScreenFieldHook(screenField), hook::kScreenField);
  EXPECT_EQ(text("_SCRF1$"), " text ");
  // The hook returns texts, and the kind of the name decides the conversion: "yes" becomes 1 and
  // "-42abc" becomes -42, each then scaled by 100.
  EXPECT_EQ(number("_SCRF3"), 100);    // a truth word is 1
  EXPECT_EQ(number("_SCRF4"), -4200);  // the leading integer
  EXPECT_EQ(number("_SCRF2#"), 1200);  // built-in reading: the integer part
  SetNumberTextParser(fakeParser);
  EXPECT_EQ(number("_SCRF2#"), 4000);
  EXPECT_EQ(number("_LB"), 12800);     // 163: the store answers
  EXPECT_EQ(text("_BROKEN"), "<error 177>");

  g_written.clear();
  ASSERT_EQ(VarAssignValue(Lit("_SCRF1$"), Lit("new")), 0);
  EXPECT_EQ(g_written, "new");
  EXPECT_EQ(VarFind(Lit("_SCRF1$")).index, kNotFound);  // the field took it
  ASSERT_EQ(VarAssignScaled(Lit("_LB"), 500), 0);         // 163: stored in the store
  EXPECT_EQ(IntegerVar(sysint::kLb), 5);

  // No hook at initialisation: a second start-up creates the system variables itself.
  StoreTeardown();
  ASSERT_EQ(StoreInitialise(), 0);
  // The 5 assigned above does not survive the teardown; the default is back.
  EXPECT_EQ(IntegerVar(sysint::kLb), 128);
}

// ---- keywords -------------------------------------------------------------------------------

TEST_F(StoreTest, KeywordNamesByNumber) {
  const struct {
    uint16_t k;
    const char* name;
  } cases[] = {
      {2, "MENU$"},   {12, "SET$"},  {13, "OPEN$"},  {51, "FD$"},      {71, "ATEND$"},
      {91, "DEVICE$"}, {101, "ACCEPT_PRC%"}, {0, ""}, {10, ""},     {9, "STATMSG$"},
      {29, "VOIDMODE%"}, {48, "MAXLIN%"}, {49, ""},  {67, "IK$(3)"}, {81, "WD"},
      {82, ""},        {116, "STRUCT$"}, {117, ""}, {0xFFFF, ""},
  };
  for (const auto& c : cases) {
    AreaFrame frame;
    // Zero, the gaps in the numbering and numbers past the last keyword all give an empty name
    // instead of an error, so callers have to test for an empty result.
    EXPECT_EQ(S(ParamKeywordName(c.k)), c.name) << c.k;
  }
}

TEST_F(StoreTest, AuxSelectsAKeywordPrefix) {
  // _AUX counts the comma-separated prefixes from 1. An empty item, as for 2, or a value outside
  // the list, as for 4 and -1, leaves the plain name. An unknown keyword stays empty and does not
  // turn into a lone prefix.
  ASSERT_EQ(EnvWrite(env::kSystemTexts, env::kKeywordPrefixes, Lit("R1,,R3")), 0);
  const struct {
    int16_t aux;
    uint16_t k;
    const char* name;
  } cases[] = {
      {1, 2, "R1.MENU$"}, {2, 2, "MENU$"}, {3, 91, "R3.DEVICE$"}, {4, 2, "MENU$"},
      {1, 0, ""},         {-1, 2, "MENU$"},
  };
  for (const auto& c : cases) {
    (void)SetIntegerVar(sysint::kAux, c.aux);
    AreaFrame frame;
    EXPECT_EQ(S(ParamKeywordName(c.k)), c.name) << c.aux << " " << c.k;
  }
}

TEST_F(StoreTest, KeywordValuesComeFromTheTopmostBlock) {
  // The block appended last is the topmost, so "under" stays hidden. Within a block the first
  // match wins, which is why "later" is not returned.
  ASSERT_EQ(EnvAppend(env::kParamBlocks, Lit("MENU$=under")), 0);
  ASSERT_EQ(EnvAppend(env::kParamBlocks,
                      Lit("MENU$=main:SET$:'a b' FD$=x:R1.MENU$=report:MENU$=later")),
            0);
  AreaFrame frame;
  EXPECT_EQ(S(ParamKeywordValue(2)), "MAIN");  // fitted: nothing to trim, so upper-cased
  // Quotes keep the space and the lower case of a value; unquoted values come back in upper case.
  EXPECT_EQ(S(ParamKeywordValue(12)), "a b");
  EXPECT_EQ(S(ParamKeywordValue(51)), "X");
  EXPECT_EQ(S(ParamKeywordValue(91)), "");
  EXPECT_EQ(S(ParamKeywordValue(0)), "");
  ASSERT_EQ(EnvWrite(env::kSystemTexts, env::kKeywordPrefixes, Lit("R1")), 0);
  (void)SetIntegerVar(sysint::kAux, 1);
  // With a prefix selected the search is for R1.MENU$, so the plain MENU$ that stands earlier in
  // the block is passed over.
  EXPECT_EQ(S(ParamKeywordValue(2)), "REPORT");
}

// ---- the hook table -------------------------------------------------------------------------

ErrCode procedure(StrVal, StrVal, uint16_t) noexcept { return 0; }

// The table is global and this test has no fixture, so it clears the table at both ends.
TEST(HookTableTest, SlotsAndSignatures) {
  HookTableClear();
  EXPECT_EQ(SetProcedureHook(procedure), hook::kProcedure);
  EXPECT_EQ(GetProcedureHook(), procedure);
  EXPECT_EQ(HookGet(hook::kProcedure), reinterpret_cast<HookFunction>(procedure));
  // Under another signature the slot has nothing to offer.
  EXPECT_EQ(HookGet(hook::kProcedure, HookSignature::kAcceptHandler), nullptr);
  // Slot 24 is the highest. The refused call must not leave a trace in the table.
  EXPECT_EQ(HookRegisterAs(procedure, 25, HookSignature::kProcedure), kHookRefused);
  EXPECT_EQ(HookGet(25), nullptr);
  EXPECT_EQ(HookRegisterAs(procedure, 24, HookSignature::kProcedure), 24);
  EXPECT_EQ(HookGetAs<ProcedureHook>(24, HookSignature::kProcedure), procedure);
  // Registering a null function empties the slot and also resets its signature, so a later lookup
  // cannot match a stale one.
  EXPECT_EQ(SetProcedureHook(nullptr), hook::kProcedure);
  EXPECT_EQ(HookGet(hook::kProcedure), nullptr);
  EXPECT_EQ(HookSignatureOf(hook::kProcedure), HookSignature::kNone);
  EXPECT_EQ(GetScreenFieldHook(), nullptr);
  HookTableClear();
}

}  // namespace
}  // namespace zuda
