// The built-in functions without data files: the cases of each function as tables, argument
// counts and kinds, the sorted lists of SORT$ (including descriptors that are no live list),
// plain files, the environment table, and the placeholders of the record functions.
#include "expr/builtins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/eval_fixture.h"
#include "format/dates.h"
#include "platform/files.h"
#include "config/command_line.h"

namespace zuda {
namespace {

// Runs expressions as text through the evaluator and compares a short tagged string with the one
// expected, so value, kind and error code are checked together. The tables go through expectCases
// to eval, which also watches the string area; run prepares variables for the cases that follow.
// Variables, environment sections, files and the accumulator array live on between the cases of a
// test, so the order of a table's rows often matters. Hooks, the clock, the round limit and file
// failures are set through C++ calls around the expressions.
struct Case {
  const char* expression;
  const char* result;  // "N:text", "T:text" or "E:code"
};

class BuiltinsTest : public EvaluatorTest {
 protected:
  void TearDown() override {
    // A clock fixed by SetClockForTest would otherwise carry over into later tests that expect the
    // real one.
    ClearClockForTest();
    EvaluatorTest::TearDown();
  }

  // "N:" and the number's text, "T:" and the text, or "E:" and the code of an error; checks
  // that exactly the value is left on the string area.
  std::string eval(const std::string& expression) {
    // The mark taken here is the level both checks below compare with: an error must leave nothing
    // above it, a success exactly one string.
    AreaFrame frame;
    uint16_t kind = kKindNumber;
    const ErrCode e = Evaluate(View(expression), &kind);
    // Codes below kFirstError are warnings that still leave a value, so they are not reported
    // here. A test that wants to see one calls Evaluate itself, as the unique list test does for
    // code 5.
    if (e >= err::kFirstError) {
      EXPECT_EQ(AreaTop(), frame.mark()) << expression;
      return "E:" + std::to_string(e);
    }
    EXPECT_EQ(AreaTop(), frame.mark() + 1) << expression;
    const StrVal top = AreaTopString();
    if (kind == kKindText) return "T:" + Str(top);
    // Zero converts to an empty text, which is why "N:" with nothing after it stands for 0 in the
    // tables.
    return "N:" + Str(NumberToText(NumberValue(top), Precision()));
  }
  void expectCases(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(eval(cases[i].expression), cases[i].result) << cases[i].expression;
    }
  }
  // The array reference lets the compiler deduce N from a braced list, so a table can be written
  // directly in the call.
  template <size_t N>
  void expectCases(const Case (&cases)[N]) {
    expectCases(cases, N);
  }
  void run(const std::string& expression) {
    // ASSERT_EQ returns from this helper alone; the calling test records the failure and goes on
    // with its next statement.
    ASSERT_EQ(Execute(View(expression)), 0) << expression;
  }
  std::string textVar(const char* name) {
    AreaFrame frame;
    // A failed read becomes a visible marker, so a comparison with the expected bytes fails
    // instead of matching an empty text.
    if (VarRead(StrFromC(name)) != 0) return "<error>";
    return Str(AreaTopString());
  }

  AreaMark top_ = 0;
  uint16_t stack_ = 0;
};

// Positions in FN$MIDS start at 1 and negative ones count from the end: -2 in 'ABCDE' starts at D,
// while 0 and -9 are brought to the first character. FN$CHRS keeps the low byte of its code, so
// 321 - 256 = 65 gives A. FIT raises bare text to capitals, but a quoted text loses its quotes and
// keeps its case.
TEST_F(BuiltinsTest, TextFunctions) {
  expectCases({
      {"FN$MIDS('ABCDE';2;3)", "T:BCD"},
      {"FN$MIDS('ABCDE';-2)", "T:DE"},
      {"FN$MIDS('ABC';5)", "T:"},
      {"FN$MIDS('ABC';0;2)", "T:AB"},
      {"FN$MIDS('ABC';-9)", "T:ABC"},
      {"FN$PARM('x,y,z';2)", "T:y"},
      {"FN$PARM('x;y';2;59)", "T:y"},
      {"FN$PARM('x,y')", "T:"},
      {"FN$PARM('x,y';0)", "T:"},
      {"FN$PARM('x,y';3)", "T:"},
      {"FN$PARM('\"a,b\",c';1)", "T:\"a,b\""},
      {"FN$CHNG('x  y   z';'CLEAN')", "T:x y z"},
      {"FN$CHNG('xyz';'y';'AB')", "T:xABz"},
      {"FN$CHNG('a1b2';'FILTER';'0123456789')", "T:12"},
      {"FN$CHNG('abcab';'FILTER';'abc';'xy')", "T:xycxy"},
      {"FN$CHNG('aabbcc';'FILTER';'aabb';'xy')", "T:xycc"},
      {"FN$CHNG('Abc';'UCASE')", "T:ABC"},
      {"FN$CHNG('AbC';'LCASE')", "T:abc"},
      {"FN$TRIM('  x  ';'LEFTTRIM')", "T:x  "},
      {"FN$TRIM('  x  ';'RIGHTRIM')", "T:  x"},
      {"FN$TRIM('  x  ')", "T:x"},
      {"FN$TRIM('abc';'FIT')", "T:ABC"},
      {"FN$TRIM(' \"abc\" ';'FIT')", "T:abc"},
      {"FN$TRIM(12.5)", "T:12.5"},
      {"FN$CHRS(65;3)", "T:AAA"},
      {"FN$CHRS('ab';2)", "T:abab"},
      {"FN$CHRS(65;0)", "T:"},
      {"FN$CHRS(321)", "T:A"},
      {"ENVELOP$('x')", "T:'x'"},
      {"ENVELOP$('x';91)", "T:[x]"},
      {"ENVELOP$('x';40)", "T:(x)"},
      {"FN#SLEN('abc')", "N:3"},
      {"FN#SLEN('')", "N:"},
  });
}

// Texts that hold quotes come from variables: a literal keeps its inner doubled quotes.
TEST_F(BuiltinsTest, TextsThatHoldQuotes) {
  run("A$=\"'abc'\"");
  EXPECT_EQ(eval("FN$TRIM(A$;'FIT')"), "T:abc");
  // The literal's value is ''abc'' with two quotes on either side, and FIT takes off one pair,
  // leaving 'abc'.
  EXPECT_EQ(eval("FN$TRIM('''abc''';'FIT')"), "T:'abc'");
  run("Q$=\"a'a'a\"");
  EXPECT_EQ(eval("FN$CHNG(Q$;'a';'-')"), "T:-'a'-");  // quoted stretches are skipped
  EXPECT_EQ(eval("FN$CHNG(Q$;'a';'-';1)"), "T:-'-'-");
  EXPECT_EQ(eval("ENVELOP$(Q$)"), "T:'a'a'a'");  // inner quotes are not doubled
  run("T$=\"'$1_'$1_\"");
  EXPECT_EQ(eval("EXP$(T$;Q)"), "T:'Q'Q");  // quoted stretches of the template too
  run("S$=\"b,'a b',a\"");
  EXPECT_EQ(eval("SORT$(S$;128)"), "T:'a b',a,b");  // a quoted item still fits the width
  // Without flag 128 the items are padded to the widest one. 'a b' counts 5 characters with its
  // quotes, so a and b each get four blanks.
  EXPECT_EQ(eval("SORT$(S$)"), "T:'a b',a    ,b    ");
}

// With 0 as third argument the list holds ranges and the result is the position of the one
// containing the number: 8 lies in 8-9, the second. In the last row 0-2 is -2, which lies within
// -5 to -1, so the answer is 1. A list as third argument is read in parallel: Y is second, so 20
// is returned.
TEST_F(BuiltinsTest, ParmNumber) {
  expectCases({
      {"FN#PARM('x,y,z')", "N:3"},
      {"FN#PARM('')", "N:"},
      {"FN#PARM('x,y,z';'z')", "N:3"},
      {"FN#PARM('x,y,z';'w')", "N:"},
      {"FN#PARM('1,2,3';2)", "N:2"},
      {"FN#PARM('X,Y,Z';'Y';'10,20,30')", "N:20"},
      {"FN#PARM('X,Y,Z';'Z';'10,20,2.5')", "N:2.5"},
      {"FN#PARM('X,Y,Z';'W';'10,20,30')", "N:"},
      {"FN#PARM('1-5,8-9';8;0)", "N:2"},
      {"FN#PARM('1-5,8-9';3;0)", "N:1"},
      {"FN#PARM('1-5,7,8-9';7;0)", "N:2"},
      {"FN#PARM('1-5,8-9';6;0)", "N:"},
      {"FN#PARM('1-5,8-9';5.5;0)", "N:"},
      {"FN#PARM('-5--1,0-3';0-2;0)", "N:1"},
  });
}

// The proof that a branch is skipped is X=9 followed by reading X as zero. 1/0 proves nothing by
// itself, since the last row shows that it yields zero without an error.
TEST_F(BuiltinsTest, ConditionalsEvaluateOnlyTheChosenBranch) {
  expectCases({
      {"CHK#(0;1/0;7)", "N:7"},
      {"CHK#(1;7;X=9)", "N:7"},
      {"X", "N:"},
      {"CHK#(0.4;1;2)", "N:2"},
      {"CHK#(0;1;2;3)", "N:3"},
      {"CHK#(0;1)", "N:"},
      {"CHK#(1)", "N:"},
      {"CHK$(0;'a';'b')", "T:b"},
      {"CHK$(1;'a';'b')", "T:a"},
      {"CHK$(1;;'b')", "T:"},
      {"CHK$(0;'a')", "T:"},
      {"CHK$(1;5)", "T:"},  // the type warning becomes the empty text at the top level
      {"A$=CHK$(1;5)", "E:128"},
      {"CHK$('x';'a')", "E:128"},
      {"CHK#()", "E:147"},
      {"CHK#(1;1/0)", "N:"},
  });
  run("X=5");
  EXPECT_EQ(eval("CHK#(X>0;1;-1)"), "N:1");
  run("X=-5");
  EXPECT_EQ(eval("CHK#(X>0;1;-1)"), "N:-1");
  run("A$=''");
  // The third argument is the variable itself, so this is the usual form for giving an empty text
  // a default.
  EXPECT_EQ(eval("CHK$(A$=='';'none';A$)"), "T:none");
}

// The rows build on one another: element 3 reads zero, is set to 5 and is then read in other ways.
// In _#(2;1) the two numbers add up to element 3. Element 200 exists, while 300 lies outside the
// array and gives 168.
TEST_F(BuiltinsTest, Accumulators) {
  expectCases({
      {"_#(3)", "N:"},  // reading first creates the full accumulator array
      {"_#(200)=4", "N:4"},
      {"_#(3)=5", "N:5"},
      {"_#(3)", "N:5"},
      {"_#(2;1)", "N:5"},
      {"_#('DIM';3)", "N:5"},
      {"_#(300)", "E:168"},
  });
  // The names in _ACUMX$ stand for positions, so TAX is element 2, which receives 12 through its
  // neighbour's check below only if the indexing is right.
  run("_ACUMX$='TOTAL,TAX,NET'");
  run("_#(1)=12");
  EXPECT_EQ(eval("_#('TAX')"), "N:12");
  EXPECT_EQ(eval("_#('NET';1)"), "N:5");  // position 3, element 3 - 1 + 1
  EXPECT_EQ(eval("_#('TOTAL')"), "N:");
  EXPECT_EQ(eval("_#('NONE')"), "N:");
  // CLS clears from argument 3 up to argument 2 (0: the end).
  EXPECT_EQ(eval("_#('CLS';4;2)"), "N:");
  // Elements 2 to 4 were cleared, so 3 is zero, while 1 and 200 on either side must keep their
  // values.
  EXPECT_EQ(eval("_#(3)"), "N:");
  EXPECT_EQ(eval("_#(1)"), "N:12");
  EXPECT_EQ(eval("_#(200)"), "N:4");
  EXPECT_EQ(eval("_#('CLS')"), "N:");
  EXPECT_EQ(eval("_#(1)+_#(200)"), "N:");
}

// Adding a month to 31 January stops at the last day of February instead of running into March. A
// date as third argument asks for the distance instead: from 20160101 to 20170612 is 17 whole
// months or 1 whole year. The option letters count only as capitals, hence the error for 'n'.
TEST_F(BuiltinsTest, ValueNumberAndDateArithmetic) {
  expectCases({
      {"FN#VALN(' 007.50 ')", "N:7.5"},
      {"FN#VALN('12a3')", "N:12"},
      {"FN#VALN('-1-2';'N')", "N:-1"},
      {"FN#VALN('20170131';'M';1)", "N:20170228"},
      {"FN#VALN('20170131';'D';1)", "N:20170201"},
      {"FN#VALN('20170131';'Y';1)", "N:20180131"},
      {"FN#VALN('20170612';'M';'20160101')", "N:17"},
      {"FN#VALN('20170612';'Y';'20160101')", "N:1"},
      {"FN#VALN('20170612';'D')", "N:20170612"},
      {"FN#VALN('20170612';'V';5)", "N:20170612"},
      {"FN#VALN('1';'Q')", "E:147"},
      {"FN#VALN('1';'n')", "E:147"},
      {"FN#VALN(5)", "E:128"},
  });
}

TEST_F(BuiltinsTest, AccumulationLoops) {
  run("I=0");
  expectCases({
      {"FN#ACUM(I;I;1;4)", "N:10"},
      {"I", "N:5"},
      {"FN#ACUM(I*2;(I);3;2)", "N:"},
      {"FN#ACUM('2.5';J;1;2)", "N:5"},
      {"FN#ACUM(1;X$;1;2)", "E:147"},
      {"FN#ACUM(5)", "N:5"},
      {"FN#ACUM(5;0)", "N:"},
      {"FN#ACUM(1/0;1;1;1;1)", "E:147"},
  });
  // A conditional loop: the condition is tested before every round after the first.
  run("K=0");
  // The third argument both advances K and tests it: K becomes 1 and 2, which allow another round,
  // then 3, which ends the loop.
  EXPECT_EQ(eval("FN#ACUM(K;(K<3);(K=K+1)<3)"), "N:3");  // 0 + 1 + 2
  // An error inside the condition becomes the result of the whole call, even though the first
  // round has already been added.
  EXPECT_EQ(eval("FN#ACUM(1;1;1/0+FN$MIDS())"), "E:147");
}

TEST_F(BuiltinsTest, NestedAccumulationsShareOneBoundPerEvaluation) {
  SetAccumulationRoundLimit(1000);
  // 30 outer rounds of 30 inner ones each: 930 rounds in all.
  EXPECT_EQ(eval("FN#ACUM(FN#ACUM(1;J;1;30);I;1;30)"), "N:900");
  // 40 x 40 (1640 rounds) passes the bound although each loop alone stays far below it.
  EXPECT_EQ(eval("FN#ACUM(FN#ACUM(1;J;1;40);I;1;40)"), "E:129");
  EXPECT_EQ(Str(PendingMessage()).substr(0, 9), "FN#ACUM\r\n");  // then the calls around it
  ClearLastError();
  ClearPendingMessage();
  // Conditional loops count the same way; every evaluation starts a new count.
  run("K=0");
  EXPECT_EQ(eval("FN#ACUM(FN#ACUM(1;J;1;40);(K<40);(K=K+1)<40)"), "E:129");
  ClearLastError();
  ClearPendingMessage();
  EXPECT_EQ(eval("FN#ACUM(FN#ACUM(1;J;1;30);I;1;30)"), "N:900");
  // Loops side by side do not share a count: 600 + 600 rounds exceed the limit of 1000 and still
  // pass, so it is nesting that adds up.
  EXPECT_EQ(eval("FN#ACUM(1;I;1;600)+FN#ACUM(1;I;1;600)"), "N:1200");
  // TearDown does not reset the limit, so it is put back here. Zero does not mean that no rounds
  // are allowed: the next test runs a loop of 8 rounds and still expects an endless one to be
  // stopped.
  SetAccumulationRoundLimit(0);
}

TEST_F(BuiltinsTest, AccumulationThatNeverEndsIsStopped) {
  EXPECT_EQ(eval("FN#ACUM(1;1)"), "E:129");
  ClearLastError();
  ClearPendingMessage();
  // A counting loop up to the largest integer ends instead of wrapping around.
  EXPECT_EQ(eval("FN#ACUM(0;I;32760;32767)"), "N:");
}

TEST_F(BuiltinsTest, DatesTimesAndMasks) {
  // The time is in milliseconds since midnight: 12 * 3600 + 34 * 60 + 56 = 45296 seconds, and 789
  // more, gives the 12:34:56.789 that the empty arguments below rely on.
  SetClockForTest(20170612, 45296789);
  expectCases({
      {"FN$DATE('20170612')", "T:20170612"},
      {"FN$DATE('20170612';3)", "T:Jun 2017"},
      {"FN$DATE('20170612';4)", "T:June 12,2017"},
      {"FN$DATE(20170612;2)", "T:06-12-2017"},
      {"FN$DATE('12/06/17';1)", "T:12-06-17"},
      {"FN$DATE()", "T:20170612"},
      {"FN$DATE('';3)", "T:Jun 2017"},
      {"FN$DATE('31/04/2017';2)", "T:          "},  // an invalid date is blanks, never today
      {"FN$DATE('31/04/2017';1)", "T:        "},
      {"TIME$('12:34:56.789';7)", "T:12:34:56.789"},
      {"TIME$('12:34:56';1)", "T:12:34"},
      {"TIME$('';3)", "T:12:34:56"},
      {"TIME$()", "T:1234"},
      {"TIME$(5)", "E:128"},
      {"FN$MASK('####,##0.00';1234.5;1)", "T:   1,234.50"},
      {"FN$MASK('\\-\\';'ab')", "T:a-b"},
      {"FN$MASK('##/##';1234)", "T: 1234"},
      {"FN$MASK('XY';1)", "T:XY"},
  });
}

TEST_F(BuiltinsTest, DateAndTimeOfAFile) {
  Put("stamp.txt", "x");
  // The expected day comes from the file layer because the file's time is that of the test run.
  // Zero would mean that no date was found, so it is ruled out first.
  const uint32_t day = FileTime(Lit("stamp.txt"), filetime::kWritten, filetime::kDate);
  ASSERT_NE(day, 0u);
  EXPECT_EQ(eval("FN$DATE('stamp.txt';128)"), "T:" + std::to_string(day));
  EXPECT_EQ(eval("FN$DATE('missing.txt';129)"), "T:        ");
  // 131 is the file flag 128 plus form 3, hh:mm:ss. The time itself varies, so its length of 8 is
  // checked.
  EXPECT_EQ(eval("FN#SLEN(TIME$('stamp.txt';131))"), "N:8");
}

TEST_F(BuiltinsTest, EnvironmentSlots) {
  ASSERT_EQ(SetPendingMessage(0, Lit("detail"), false), 0);
  EXPECT_EQ(eval("_$(9;9)"), "T:detail");
  ClearPendingMessage();
  ASSERT_EQ(EnvAppend(env::kParamBlocks, Lit("MENU$:A")), 0);
  ASSERT_EQ(EnvAppend(env::kParamBlocks, Lit("MENU$:B")), 0);
  // Reading without an index gives the newest entry, and a negative index removes that many from
  // the end, so one of the two blocks is left after -1.
  EXPECT_EQ(eval("_$(31)"), "T:MENU$:B");
  EXPECT_EQ(eval("_$(31;-1)"), "T:");
  EXPECT_EQ(EnvCount(env::kParamBlocks), 1);
  EXPECT_EQ(eval("_$(31;-5)"), "T:");  // stops silently when the section is empty
  EXPECT_EQ(EnvCount(env::kParamBlocks), 0);
  expectCases({
      {"_$(5;-1)", "E:147"},
      {"_$(39)", "E:159"},
      {"_$(-1)", "E:159"},
      {"_$(20;2;'v')", "T:v"},
      {"_$(20;2)", "T:v"},
      {"_$(20;2;5)", "E:128"},
      {"_$(30;0;'w')", "T:w"},
      {"_$()", "T:w"},
      {"_$(30;-1;'x')", "T:"},
      {"_$()", "T:w"},
  });
  // The refused write of the number 5 must have left the slot as it was, seen here without going
  // through the evaluator.
  EXPECT_EQ(Str(EnvRead(20, 2)), "v");
}

TEST_F(BuiltinsTest, ASectionOutsideTheTableIsRecordedByTheEnvironmentTable) {
  ClearLastError();
  EXPECT_EQ(eval("_$(39;0)"), "E:159");
  // The area recorded where the failure arose must survive the evaluator's own report of the same
  // error.
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kDynStrings));
  ClearLastError();
}

// Nine entries are to be removed from section 35 while outer arguments such as 'abc' and 2 are
// already waiting. In the last row the removed text has length 0, so the length is 0 + 1 and the
// intact 'abc' gives b. The first row fails because a text is added to a number.
TEST_F(BuiltinsTest, EnvironmentPopsNeverReachTheArgumentsOfOuterCalls) {
  EXPECT_EQ(eval("FN$PARM('a,b';2;_$(35;-9)+44)"), "E:128");
  EXPECT_EQ(eval("FN$MIDS('abc';2;FN#SLEN(_$(35;-9)))"), "T:");
  EXPECT_EQ(eval("FN$MIDS('abc';2;FN#SLEN(_$(35;-9))+1)"), "T:b");
}

TEST_F(BuiltinsTest, EnvironAndCommandLineKeywords) {
  ASSERT_EQ(StoreCommandLine(Lit("zuda /APNAME:'Ab' /X%:'q' /N=5")), 0);
  // ENVRON$ with an empty name takes its second argument as a slot of the runtime section, and
  // slot 2 is the one written here.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kApName, Lit("ZUDO00")), 0);
  expectCases({
      {"ENVRON$('APNAME')", "T:Ab"},
      {"ENVRON$('X%')", "T:'q'"},
      {"ENVRON$('N')", "T:5"},
      {"ENVRON$('NONE')", "T:"},
      {"ENVRON$('';2)", "T:ZUDO00"},
      {"ENVRON$('';-1)", "T:"},
      {"ENVRON$()", "E:147"},
  });
}

// The arguments are used as source text, not as values, and are cut into names and constants: X+1
// supplies X for $1_ and 1 for $2_, and F(X;Y) counts as F alone. A placeholder with nothing to
// fill it stays in the text.
TEST_F(BuiltinsTest, ExpandTemplates) {
  expectCases({
      {"EXP$('$1_*$2_';A;B)", "T:A*B"},
      {"EXP$('$1_*$2_';A;B+1)", "T:A*B"},
      {"EXP$('$1_-$2_';X+1)", "T:X-1"},
      {"EXP$('$3_';A;B;'C')", "T:'C'"},
      {"EXP$('$1_$2_';F(X;Y);Z)", "T:FZ"},
      {"EXP$('none';A)", "T:none"},
      {"EXP$('$1_')", "T:$1_"},
  });
  EXPECT_EQ(eval("EXP$('$1_+$2_';A;B)"), "T:A+B");
  run("A=2");
  run("B=3");
  EXPECT_EQ(eval("MACRO$(EXP$('[$1_+$2_]';A;B))"), "E:148");  // no bracket expansion here
}

// Flag 1 drops duplicates, 2 sorts downwards and 128 leaves out the padding to the widest item.
// Empty items count, so ',,' comes back as three of them.
TEST_F(BuiltinsTest, SortingListTexts) {
  expectCases({
      {"SORT$('y,z,x')", "T:x,y,z"},
      {"SORT$('y,x,y';1)", "T:x,y"},
      {"SORT$('yy,x')", "T:x ,yy"},
      {"SORT$('yy,x';128)", "T:x,yy"},
      {"SORT$('a,c,b';2)", "T:c,b,a"},
      {"SORT$('')", "T:"},
      {"SORT$(',,')", "T:,,"},
      {"SORT$(5)", "E:128"},
      {"SORT$('a';1;2)", "E:147"},
  });
  // Flag 64: the items are separated by NUL.
  AreaFrame frame;
  // The length is given explicitly because a C string would end at the NUL; the expected value
  // below needs its 5 for the same reason.
  const StrVal list = AreaPushCopy(StrVal{"b\0a", 3});
  ASSERT_EQ(VarAssignValue(Lit("L$"), list), 0);
  EXPECT_EQ(eval("SORT$(L$;64)"), std::string("T:a\0b", 5));
}

TEST_F(BuiltinsTest, LocalListsKeepItemsInKeyOrder) {
  // Items are up to 5 characters wide and the first 3 are the key. The result is a 24-byte
  // descriptor, and each ADD or MOVE returns a changed one that must be stored back into L$ to
  // take effect.
  run("L$=SORT$('NEW';5;3;0)");
  EXPECT_EQ(eval("FN#SLEN(L$)"), "N:24");
  run("L$=SORT$('ADD';L$;'bbb1')");
  run("L$=SORT$('ADD';L$;'aaa2')");
  run("L$=SORT$('ADD';L$;'aaa1')");  // equal keys keep the order of insertion
  EXPECT_EQ(eval("SORT$('ADD';L$;'abcdef')"), "E:163");
  // The order is now aaa2, aaa1, bbb1, and GET pads the item to the width of 5.
  EXPECT_EQ(eval("SORT$('GET';L$)"), "T:aaa2 ");
  run("L$=SORT$('MOVE';L$;'NXT')");
  EXPECT_EQ(eval("SORT$('GET';L$)"), "T:aaa1 ");
  EXPECT_EQ(eval("_IER"), "N:");
  run("L$=SORT$('MOVE';L$;'bot')");
  EXPECT_EQ(eval("SORT$('GET';L$)"), "T:bbb1 ");
  run("L$=SORT$('MOVE';L$;'NEXT')");
  // Moving on from the last item sets _IER to 2 and leaves the list where it was.
  EXPECT_EQ(eval("_IER"), "N:2");
  EXPECT_EQ(eval("SORT$('GET';L$)"), "T:bbb1 ");
  run("L$=SORT$('MOVE';L$;'TOP')");
  run("L$=SORT$('MOVE';L$;'PRV')");
  EXPECT_EQ(eval("_IER"), "N:2");
  // Moving back from the first item also reports 2, but the list then stands on the last item, not
  // the first.
  EXPECT_EQ(eval("SORT$('GET';L$)"), "T:bbb1 ");
  run("L$=SORT$('MOVE';L$;'FND')");  // a movement word that does not move lists
  EXPECT_EQ(eval("_IER"), "N:");
  EXPECT_EQ(eval("SORT$('MOVE';L$;'SIDEWAYS')"), "E:147");
  EXPECT_EQ(eval("SORT$('MOVE';L$;'next')"), "E:147");  // long forms only in capitals
  EXPECT_EQ(eval("SORT$('KILL';L$)"), "T:");
  EXPECT_EQ(eval("SORT$('GET';L$)"), "E:147");  // the storage is gone
}

TEST_F(BuiltinsTest, LocalListsUniqueDescendingAndGrowing) {
  run("U$=SORT$('NEW';2;2;129)");  // unique, trimmed output; first capacity 512 bytes
  run("U$=SORT$('ADD';U$;'b')");
  // Adding a duplicate returns the descriptor unchanged, so it equals the bytes still stored in
  // U$.
  EXPECT_EQ(eval("SORT$('ADD';U$;'b')"), "T:" + textVar("U$"));
  {
    AreaFrame frame;
    uint16_t kind = 0;
    // The duplicate is signalled by warning 5, which eval would hide, so the code is taken
    // directly from Evaluate.
    EXPECT_EQ(Evaluate(Lit("U$=SORT$('ADD';U$;'b')"), &kind), 5);
  }
  EXPECT_EQ(eval("SORT$('GET';U$)"), "T:b");
  run("D$=SORT$('NEW';1;1;2)");  // descending; capacity 256 bytes: grows past 256 items
  for (int i = 0; i < 300; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    run(std::string("D$=SORT$('ADD';D$;'") + c + "')");
  }
  EXPECT_EQ(eval("SORT$('GET';D$)"), "T:z");
  run("D$=SORT$('MOVE';D$;'BOT')");
  EXPECT_EQ(eval("SORT$('GET';D$)"), "T:a");
  // Bytes 17 and 18 of the descriptor hold the item count, low byte first: 0x2C + 0x01 * 256 = 44
  // + 256 = 300.
  EXPECT_EQ(eval("FN$MIDS(D$;17;2)"), std::string("T:\x2C\x01", 4));  // 300 items
  run("SORT$('KILL';D$)");
  run("SORT$('KILL';U$)");
}

TEST_F(BuiltinsTest, LocalListDescriptorsThatAreNoLiveListAreRefused) {
  run("L$=SORT$('NEW';4)");
  // The copy is made while the count is 0, and the ADD that follows updates L$ alone.
  run("C$=L$");
  run("L$=SORT$('ADD';L$;'x')");
  EXPECT_EQ(eval("SORT$('GET';C$)"), "T:");  // a copy shares the storage, not the count
  // Forged descriptors: wrong length, no block, another owner's block, a changed count.
  std::string forged = textVar("L$");
  ASSERT_EQ(forged.size(), 24u);
  // Offset 16 is the low byte of the count. A claim of 100 items for a list of one is refused,
  // while the lower count in C$ was accepted.
  forged[16] = 100;
  ASSERT_EQ(VarAssignValue(Lit("F$"), View(forged)), 0);
  expectCases({
      {"SORT$('GET';'abc')", "E:147"},
      {"SORT$('GET';'123456789012345678901234')", "E:147"},
      {"SORT$('GET';F$)", "E:147"},
      {"SORT$('ADD';F$;'y')", "E:147"},
      {"SORT$('KILL';F$)", "E:147"},
      {"SORT$('NEW';0;0)", "E:147"},
      {"SORT$('NEW')", "E:147"},
      {"SORT$('ADD';L$)", "E:147"},
  });
  std::string other = textVar("L$");
  other[0] = 0;  // block 0 belongs to the string area
  other[1] = 0;
  ASSERT_EQ(VarAssignValue(Lit("F$"), View(other)), 0);
  EXPECT_EQ(eval("SORT$('GET';F$)"), "E:147");
  run("SORT$('KILL';L$)");
  // C$ still names the released storage, so a second KILL must fail rather than release it again.
  EXPECT_EQ(eval("SORT$('KILL';C$)"), "E:147");  // killed once through the other copy
}

// Offsets count from 0, and a read past the end is cut short. For WRITE, -1 appends and -3
// replaces the whole content. The rows share a.txt, so 'hello' plus ' world' gives the length 11.
TEST_F(BuiltinsTest, FilesByName) {
  expectCases({
      {"WRITE('a.txt';0;'hello')", "N:"},
      {"READ$('a.txt')", "T:hello"},
      {"READ$('a.txt';1;3)", "T:ell"},
      {"WRITE('a.txt';-1;' world')", "N:"},
      {"READ$('a.txt';6)", "T:world"},
      {"READ$('a.txt';6;100)", "T:world"},
      {"READ$('a.txt';20)", "T:"},
      {"FN#FLEN('a.txt')", "N:11"},
      {"WRITE('a.txt';-3;'new')", "N:"},
      {"READ$('a.txt')", "T:new"},
      {"READ$('missing.txt')", "T:"},
      {"FN#FLEN('missing.txt')", "N:"},
      {"WRITE('a.txt';-4;'x')", "E:147"},
      {"WRITE('a.txt';0)", "E:147"},
      {"WRITE('a.txt';0;5)", "E:128"},
  });
  EXPECT_EQ(Get("a.txt"), "new");
  FilesFailAfter(0);
  // A failed write is a number the expression can test, not an error that ends the evaluation.
  EXPECT_EQ(eval("WRITE('b.txt';0;'data')"), "N:131");
  FilesFailAfter(-1);
  // Replacing the content with an empty text removes the file. The failure switch must be off
  // again before this call.
  EXPECT_EQ(eval("WRITE('a.txt';-3;'')"), "N:");
  EXPECT_FALSE(Exists("a.txt"));
}

TEST_F(BuiltinsTest, FilesByHandle) {
  // The lines end in three ways, CR LF, LF and nothing, and the reads below must split them all
  // correctly.
  Put("lines.txt", "one\r\ntwo\nthree");
  run("H=FILESEL('lines.txt';1)");
  EXPECT_EQ(eval("H>=3"), "N:1");
  // Offset -1 continues at the current position. Length -1 reads to the end of the line, and
  // length 0 tests for the end of the file: empty while data remains, \x1A once it is used up.
  // After FILESEL(H) closes the handle, reads give an empty text and writes give -1, as for a
  // handle that was never opened.
  expectCases({
      {"READ$(H;0;3)", "T:one"},
      {"READ$(H;-1;-1)", "T:"},  // the rest of the first line
      {"READ$(H;-1;-1)", "T:two"},
      {"READ$(H;-1;0)", "T:"},
      {"READ$(H;-1;-1)", "T:three"},
      {"READ$(H;-1;0)", "T:\x1A"},
      {"READ$(H)", "T:one"},
      {"WRITE(H;-1;'!')", "N:"},
      {"FILESEL(H)", "N:"},
      {"READ$(H;0;3)", "T:"},
      {"WRITE(H;0;'x')", "N:-1"},
      {"WRITE(99;0;'x')", "N:-1"},
  });
  EXPECT_EQ(Get("lines.txt"), "one\r\ntwo\nthree!");
}

TEST_F(BuiltinsTest, OpeningAFileThatFailsGivesTheFileLayersCode) {
  EXPECT_EQ(eval("FILESEL('none.txt';8)"), "E:164");
  EXPECT_EQ(Str(PendingMessage()).substr(0, 8), "none.txt");
  EXPECT_EQ(LastError().code, 164);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kStreams));
  ClearLastError();
  ClearPendingMessage();
  // Quiet: the file layer records nothing (the evaluation still reports its error).
  EXPECT_EQ(eval("FILESEL('none.txt';136)"), "E:164");
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kExpExec));
}

TEST_F(BuiltinsTest, SavingAssignments) {
  Put("vars.clc", "N=1;T$='old';K=9");
  run("T$='new'");
  EXPECT_EQ(eval("WRITE('vars.clc';-2;'T$,N=2+3,Z=0')"), "N:");
  // The saved variables come first, in the order asked for, with expressions stored as their
  // values (2+3 as 5). K was not named and keeps its entry behind them.
  EXPECT_EQ(Get("vars.clc"), "T$='new';N=5;Z=0;K=9");
  // K was never assigned here, so 5 + 9 = 14 shows that saving also loads the file's other
  // variables.
  EXPECT_EQ(eval("N+K"), "N:14");
  run("Q$=\"it's\"");
  EXPECT_EQ(eval("WRITE('q.clc';-2;'Q$')"), "N:");
  // A text holding a single quote is written in double quotes so that it can be read back.
  EXPECT_EQ(Get("q.clc"), "Q$=\"it's\"");
  EXPECT_EQ(eval("WRITE('q.clc';-2;'N=1/')"), "E:147");
}

TEST_F(BuiltinsTest, FieldsVariablesAndElements) {
  run("X$='hi'");
  run("N#=2.5");
  expectCases({
      {"FN$FLDS(X$)", "T:hi"},
      {"FN$FLDS(N#)", "T:2.5"},
      {"FN$FLDS(UNSET)", "T:"},
      {"FN$FLDS(1)", "E:147"},
      {"FN$FLDS('x')", "E:147"},
      {"FN$FLDS(NAME{1})", "E:148"},
      {"FN$FLDS()", "E:147"},
  });
  EXPECT_EQ(eval("FN$FLDS(A#(2))"), std::string("T:\0\0\0\0", 6));
  EXPECT_EQ(eval("FN#SLEN(FN$FLDS(I(1)))"), "N:2");  // integer elements are 2 bytes
  run("_#(4)=1");
  // Array elements come back as raw bytes. The 1 is held as 100 in four bytes, low byte first, and
  // 100 is the letter d.
  EXPECT_EQ(eval("FN$FLDS(_#(4))"), std::string("T:d\0\0\0", 6));
}

// Stands in for the screen layer. The result is pushed on the string area because eval expects
// exactly one string there, and an unknown name such as 8 gives the 147 seen in the table.
StrVal fakeScreenField(StrVal name, uint16_t mode) noexcept {
  if (StrEqual(name, Lit("_SCRF1$"))) {
    return AreaPushCopy(mode == kScreenFieldReadSaved ? Lit("saved") : Lit("current"));
  }
  if (StrEqual(name, Lit("7"))) return AreaPushCopy(Lit("seven"));
  return ErrStr(err::kBadInputData);
}

TEST_F(BuiltinsTest, FieldsOfScreens) {
  SetScreenFieldHook(fakeScreenField);
  expectCases({
      {"FN$FLDS(_SCRF1$)", "T:current"},
      {"FN$FLDS(_SCRF1$;2)", "T:saved"},
      {"FN$FLDS(7)", "T:seven"},
      {"FN$FLDS(8)", "E:147"},
  });
}

// A procedure hands its result back as a new entry in the work lists, not on the string area. FAIL
// returns before adding one, and flags other than 2 are answered with an error so that a wrong
// call shows up.
ErrCode fakeProcedure(StrVal name, StrVal arguments, uint16_t flags) noexcept {
  if (StrEqual(name, Lit("FAIL"))) return err::kProcedureExecution;
  AreaFrame frame;
  const StrVal result = AreaConcat(AreaConcat(name, Lit(":")), arguments);
  (void)EnvAppend(env::kWorkLists, result);
  return flags == 2 ? 0 : err::kInternalError;
}

TEST_F(BuiltinsTest, ProceduresAndExpressionFiles) {
  EXPECT_EQ(eval("EXEC$('PROC';'a')"), "E:148");
  EXPECT_EQ(Str(PendingMessage()).substr(0, 7), "EXEC$()");
  ClearPendingMessage();
  ClearLastError();
  SetProcedureHook(fakeProcedure);
  const uint16_t lists = EnvCount(env::kWorkLists);
  expectCases({
      {"EXEC$('PROC';'a,b')", "T:PROC:a,b"},
      {"EXEC$('X.PRC';'1')", "T:X.PRC:1"},
      {"EXEC$('FAIL')", "E:132"},
  });
  // EXEC$ must take each result off the work lists again, or they would grow with every call.
  EXPECT_EQ(EnvCount(env::kWorkLists), lists);
  Put("set.clc", "V=4\r\nW=V*2\n");
  // A .clc name is run as a file of expressions instead of going to the hook; its second line uses
  // V from the first, giving W = 8.
  EXPECT_EQ(eval("EXEC$('set.clc')"), "T:");
  EXPECT_EQ(eval("W"), "N:8");
  EXPECT_EQ(eval("EXEC$('gone.clc')"), "E:164");
}

TEST_F(BuiltinsTest, FunctionsThatNeedDataFilesAreNotAvailableYet) {
  EXPECT_EQ(eval("FILEFIND('K')"), "E:148");
  EXPECT_NE(Str(PendingMessage()).find("FILEFIND"), std::string::npos);
  ClearPendingMessage();
  ClearLastError();
  expectCases({
      {"FILELOCATE()", "E:148"},
      {"IER()", "E:148"},
      {"FILEREL(1;2;3)", "E:148"},
      {"FILESEL('clientes;2')", "E:148"},
      {"KEY$()", "T:"},
      {"KEY$(1;2;1;0)", "T:"},
      {"KEY$('x')", "E:128"},
      {"SQLCHILD(X=1;Y=2)", "N:"},
      {"X+Y", "N:3"},
  });
}

TEST_F(BuiltinsTest, SqlChildRestoresTheRowAndStatus) {
  run("_CURROW=3");
  run("_IER=4");
  EXPECT_EQ(eval("SQLCHILD(R=_CURROW;_IER=9;D=_SQLSTK)"), "N:");
  // Inside, the row is 0 and the depth 1; outside, row 3 and status 4 are back in spite of _IER=9.
  // That makes 0 * 100 + 1 * 10 + 3 + 4 = 17.
  EXPECT_EQ(eval("R*100+D*10+_CURROW+_IER"), "N:17");  // inside: row 0, depth 1
  std::string nested = "1";
  for (int i = 0; i < 8; ++i) nested = "SQLCHILD(" + nested + ")";
  EXPECT_EQ(eval(nested), "E:159");
  // The refusal of eight nested calls must still bring the depth back to zero, or later calls
  // would start too deep.
  EXPECT_EQ(eval("_SQLSTK"), "N:");
}

// A wrong number of arguments gives 147 and a wrong kind 128. Keywords are matched in capitals, so
// 'fit' is refused like the unknown 'X'.
TEST_F(BuiltinsTest, ArgumentCountsAndKinds) {
  expectCases({
      {"FN#SLEN()", "E:147"},
      {"FN#SLEN('a';'b')", "E:147"},
      {"FN#SLEN(5)", "E:128"},
      {"FN$MIDS('a')", "E:147"},
      {"FN$MIDS(5;1)", "E:128"},
      {"FN$MIDS('a';'b')", "E:128"},
      {"FN$TRIM('a';'X')", "E:147"},
      {"FN$TRIM('a';'fit')", "E:147"},
      {"FN$CHNG('a')", "E:147"},
      {"FN$PARM()", "E:147"},
      {"FN$CHRS()", "E:147"},
      {"ENVELOP$(1)", "E:128"},
      {"READ$()", "E:147"},
      {"MACRO$()", "E:147"},
      {"TIME$('1';2;3)", "E:147"},
      {"FN$DATE('1';2;3)", "E:147"},
      {"FN$MASK('#')", "E:147"},
      {"_#()", "E:147"},
  });
}

}  // namespace
}  // namespace zuda
