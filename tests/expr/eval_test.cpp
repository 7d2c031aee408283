// The evaluator: operators and precedence, rounding, the wildcard, kinds, assignment, the
// built-in call protocol, hooks, expression files, and the string area and ArgumentStack
// being back where they were after every evaluation.
#include "expr/eval.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/eval_fixture.h"
#include "expr/functions.h"
#include "expr/scan.h"

namespace zuda {
namespace {

// The evaluator without the built-ins: their call protocol is tested with functions of the test.
class EvalTest : public EvaluatorTest {
 protected:
  // Passing false makes SetUp skip InstallBuiltins, so a call finds only what the test itself
  // registered; TearDown clears those registrations again.
  EvalTest() : EvaluatorTest(false) {}
  // The result of Evaluate, checking the string area and the ArgumentStack around it.
  ErrCode code(const std::string& expression) {
    // The frame is opened before the evaluation, so its mark is the height to compare with, and
    // the value left by a success goes when the helper returns.
    AreaFrame frame;
    const uint16_t stack = EnvCount(env::kArgumentStack);
    const ErrCode e = Evaluate(View(expression));
    // Evaluate answers in one number: below kFirstError it is the kind of the value, with exactly
    // one text left on the string area; from kFirstError on it is an error, with nothing left
    // there.
    EXPECT_EQ(AreaTop(), e >= err::kFirstError ? frame.mark() : frame.mark() + 1) << expression;
    EXPECT_EQ(EnvCount(env::kArgumentStack), stack) << expression;
    return e;
  }
  int32_t number(const std::string& expression) {
    // An unlikely start value, so that a call which never writes its output shows up in the
    // comparison. The result is the scaled integer: "1.25" gives 125 with two decimals.
    int32_t v = -12345;
    EXPECT_EQ(EvaluateNumber(View(expression), &v), 0) << expression;
    return v;
  }
  // An ASSERT in a helper returns from the helper only, so the test goes on after a failure here.
  void setPrecis(int16_t decimals) { ASSERT_EQ(SetIntegerVar(sysint::kPrecis, decimals), 0); }
};

struct ValueCase {
  const char* expression;
  const char* value;
};

// Expected texts follow the number form at two decimals: zero is the empty text, so a false
// comparison reads "", and a fraction has no leading 0.
TEST_F(EvalTest, ArithmeticAndPrecedence) {
  // In "2|1*3" the | binds first: 3 times 3 is 9. 1000*1000 multiplies 100000 by 100000 in scaled
  // form, which needs more than 32 bits before it is scaled back. 655.36 is held as 65536, whose
  // low 16 bits are zero, and && takes it as false. The literal after \xF7 is split because the
  // hex escape would otherwise swallow the digits 15.
  const ValueCase cases[] = {
      {"1+2*3", "7"},      {"(1+2)*3", "9"},       {"10-4-3", "3"},     {"2*-3", "-6"},
      {"-2*3", "-6"},      {"2--3", "5"},          {"2*-3*4", "-24"},   {"-(2+3)", "-5"},
      {"7/2", "3.5"},      {"1/3", ".33"},         {"2/3", ".67"},      {"-2/3", "-.67"},
      {"5/0", ""},         {"2|1*3", "9"},         {"((2))", "2"},      {"()", ""},
      {"1000*1000", "1000000"},                    {"0.5*0.5", ".25"},  {"", ""},
      {"200%15", "30"},    {"200\xF7" "15", "170"}, {"1.25!1", "1.3"},  {"-1.25!1", "-1.3"},
      {"1.25!2", "1.25"},  {"123.45!-1", "120"},   {"1.25!5", "1.25"},  {"1.24!1", "1.2"},
      {"5>3", "1"},        {"3>5", ""},            {"3>=3", "1"},       {"2<>2", ""},
      {"6&3", "2"},        {"4|1", "5"},           {"5|1", ""},         {"4@1", "5"},
      {"1&&2", "1"},       {"655.36&&1", ""},      {"0||0", ""},        {"0||3", "1"},
      {"1@@2", "1"},       {"1@@1", ""},           {"0@@0", ""},        {"A=>5", "5"},
      {"5D2", "500"},      {"1.5D2", "1.5"},       {".5", ".5"},        {".datey", "10000"},
      {".abc", ""},        {".5+.datem", "100.5"}, {"1;2;3", "3"},      {"1,2", "2"},
      {"7;", "7"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(text(c.expression), c.value) << c.expression;
}

// A "*" in the right text of == makes the match ignore case: 'ABC*' compares the start, '*AB'
// searches anywhere, and what follows a second star is not looked at, so '*AB*ZZ' matches
// 'xxabyy'. The operator <> has no wildcard. Ordering goes byte by byte with unsigned values, so
// \xE9 sorts after z.
TEST_F(EvalTest, TextOperatorsAndTheWildcard) {
  const ValueCase cases[] = {
      {"'a'+'b'", "ab"},           {"'it''s'", "it''s"},         {"\"it's\"", "it's"},
      {"abc'x", "ABC'X"},          {"'A B'", "A B"},             {"'abc'<'abd'", "1"},
      {"'ab'<'abc'", "1"},         {"'b'>'abc'", "1"},           {"'\xE9'>'z'", "1"},
      {"'ABC'=='abc'", ""},        {"'abc'=='abc'", "1"},        {"'abcdef'=='ABC*'", "1"},
      {"'ab'=='ABC*'", ""},        {"'xxabyy'=='*AB'", "1"},     {"'xxabyy'=='*AB*ZZ'", "1"},
      {"'xxyy'=='*AB'", ""},       {"'abcdef'<>'ABC*'", "1"},    {"'anything'=='*'", "1"},
      {"''=='*'", "1"},            {"'q'=='**'", "1"},           {"'abc'>='abc'", "1"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(text(c.expression), c.value) << c.expression;
  // Bit 128 of _AUXSTAT turns the wildcard off.
  ASSERT_EQ(SetIntegerVar(sysint::kAuxStat, 128), 0);
  // With the bit set the star is an ordinary character, so only the identical text on the next
  // line is equal.
  EXPECT_EQ(text("'abcdef'=='ABC*'"), "");
  EXPECT_EQ(text("'ABC*'=='ABC*'"), "1");
}

// Covers which code an expression fails with, and that a failure stores nothing. In "5;'a'+1;6"
// the error in the middle ends the list, and the 6 does not hide it.
TEST_F(EvalTest, ErrorsAndTypeMismatches) {
  struct Case {
    const char* expression;
    ErrCode code;
  } cases[] = {
      {"'a'+1", err::kTypeMismatch},  {"1+'a'", err::kTypeMismatch},
      {"'a'*'b'", err::kSyntaxError}, {"'a'-'b'", err::kSyntaxError},
      {"5=3", err::kSyntaxError},     {"A+", err::kSyntaxError},
      {"A$+-1", err::kSyntaxError},   {"A B", err::kSyntaxError},
      {"(1", err::kLoopFailure},      {"1)", err::kLoopFailure},
      {"A$=5", err::kTypeMismatch},   {"N#='x'", err::kTypeMismatch},
      {"1+A=5", err::kSyntaxError},   {"(A)=5", err::kSyntaxError},
      {"A=", err::kSyntaxError},      {"F(1)2", err::kSyntaxError},
      {"'x'=1", err::kSyntaxError},   {"A@B=1", err::kSyntaxError},
      {"5;'a'+1;6", err::kTypeMismatch},
  };
  for (const Case& c : cases) EXPECT_EQ(code(c.expression), c.code) << c.expression;
  EXPECT_EQ(text("A$"), "");  // A$=5 left it unassigned

  // Both records outlast an evaluation, so they are emptied first; what is read below then comes
  // from this one failure.
  ClearLastError();
  ClearPendingMessage();
  EXPECT_EQ(code("X=1+'a'*2"), err::kTypeMismatch);
  EXPECT_EQ(LastError().code, err::kTypeMismatch);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kExpExec));
  // The multiplication is done before the addition and is what fails, so the message starts at its
  // left operand 'a' and not at the 1.
  EXPECT_EQ(Str(PendingMessage()), "'a'*2");
  EXPECT_EQ(text("X"), "");  // nothing assigned
  // A failure inside parentheses: the inner part, then the outer text from the operand on.
  ClearPendingMessage();
  EXPECT_EQ(code("Y=2;(1+'a')+5"), err::kTypeMismatch);
  EXPECT_EQ(Str(PendingMessage()), "1+'a'\r\n(1+'a')+5");
}

TEST_F(EvalTest, AssignmentsAndExpressionLists) {
  // The code of a list is the kind of its last expression.
  EXPECT_EQ(code("A=1;B=2"), kKindNumber);
  EXPECT_EQ(text("A"), "1");
  EXPECT_EQ(text("B"), "2");
  EXPECT_EQ(text("A=B=7"), "7");
  EXPECT_EQ(text("A+B"), "14");
  EXPECT_EQ(text("T$='x'+'y';T$+T$"), "xyxy");
  EXPECT_EQ(code("T$='q'"), kKindText);
  // The quotient is rounded when it is stored: 2/3 becomes .67, and three times that is 2.01, not
  // 2.
  EXPECT_EQ(text("N#=2/3;N#*3"), "2.01");
  EXPECT_EQ(text("I=2.5;I"), "3");      // integers keep rdiv(value, P)
  EXPECT_EQ(text("I=-0.5;I"), "-1");
  EXPECT_EQ(text("I=0.49;I"), "");
  // An assignment in parentheses is a value: D becomes 4, C becomes 4+1, and C+D is 9.
  EXPECT_EQ(text("C=(D=4)+1;C+D"), "9");
  EXPECT_EQ(text("V=1;V=V+1;V=V*10;V"), "20");
  // Array elements and the accumulator array.
  EXPECT_EQ(text("_#(3)=7"), "7");
  {
    AreaFrame frame;
    const int16_t three[1] = {3};
    ASSERT_EQ(ArrayRead(kAccumulatorArray, three, 1), 0);
    // The element holds the scaled integer, so the 7 assigned above is 700 at two decimals.
    EXPECT_EQ(NumberValue(AreaTopString()), 700);
  }
  EXPECT_EQ(code("M(2,3)=5"), err::kDimStructError);  // written before it exists
  // Naming M(3,4) while no such array exists creates it with those dimensions; after that the same
  // form addresses an element.
  EXPECT_EQ(text("M(3,4);M(2,3)=5;M(2,3)"), "5");
  // Subscripts are expressions themselves: 1+1 and 6-3 address the element (2,3) written above.
  EXPECT_EQ(text("M(1+1,6-3)"), "5");
  EXPECT_EQ(text("M(0,0)"), "");
}

// The same text means different things to the different readers: an empty one is 0 as an integer
// but true as a condition.
TEST_F(EvalTest, IntegerValueTruthAndTextValue) {
  struct IntegerCase {
    const char* expression;
    int16_t value;
  } integers[] = {{"0.5", 1}, {"-0.5", -1}, {"0.49", 0}, {"1.5", 2}, {"-1.5", -2},
                  {"40000", -25536}, {"'x'", 0}, {"'a'+1", 0}, {"", 0}};
  for (const IntegerCase& c : integers) {
    // Halves round away from zero, and the result is cut to 16 bits: 40000 - 65536 = -25536. Texts
    // and failing expressions give 0, so a caller cannot tell an error from a zero here.
    EXPECT_EQ(EvaluateInteger(StrFromC(c.expression)), c.value) << c.expression;
  }
  struct TruthCase {
    const char* expression;
    ErrCode truth;
  } truths[] = {{"", 1}, {"  ", 1}, {"'x'", 0}, {"0.01", 1}, {"0", 0},
                {"3>5", 0}, {"'a'=='A*'", 1}, {"'a'+1", err::kTypeMismatch}};
  for (const TruthCase& c : truths) {
    // The answer is 1, 0 or an error code, so testing it for non-zero would take a failure as
    // true. A text value is false, while 0.01 is true because its scaled integer is 1.
    EXPECT_EQ(EvaluateTruth(StrFromC(c.expression)), c.truth) << c.expression;
  }
  int32_t v = 0;
  EXPECT_EQ(EvaluateNumber(Lit("'x'"), &v), err::kTypeMismatch);
  EXPECT_EQ(number("1.25"), 125);
  EXPECT_EQ(Execute(Lit("Q=5")), 0);
  EXPECT_EQ(Execute(Lit("'a'+1")), err::kTypeMismatch);
  EXPECT_EQ(text("Q"), "5");
  {
    AreaFrame frame;
    // A quoted text expression is evaluated, but anything else comes back as written: Q is 5 here,
    // and "Q*2" still does not become 10.
    EXPECT_EQ(Str(TextOrExpression(Lit("'abc'+'d'"))), "abcd");
    EXPECT_EQ(Str(TextOrExpression(Lit("Hello world"))), "Hello world");
    EXPECT_EQ(Str(TextOrExpression(Lit("Q*2"))), "Q*2");
  }
}

TEST_F(EvalTest, TextsHeldInTheEnvironment) {
  // Evaluating creates variables, which moves the environment's items: a text given as a view
  // of an item must still be read whole.
  ASSERT_EQ(EnvWrite(env::kWorkLists, 0, Lit("NEW1$='abc';NEW2$='x';NEW1$+'d'")), 0);
  EXPECT_EQ(text(Str(EnvRead(env::kWorkLists, 0))), "abcd");
  {
    AreaFrame frame;
    ASSERT_EQ(EnvWrite(env::kWorkLists, 1, Lit("'q'+NEW3$")), 0);
    // The view goes in directly, without the copy that Str made for the check above. NEW3$ has no
    // value, so only the q remains.
    EXPECT_EQ(Str(EvaluateText(EnvRead(env::kWorkLists, 1))), "q");
    ASSERT_EQ(EnvWrite(env::kWorkLists, 2, Lit("NEW4$")), 0);
    ASSERT_EQ(EnvWrite(env::kWorkLists, 3, Lit("'zz'")), 0);
    // Target and value are both views of environment items here. The value is taken literally, so
    // NEW4$ keeps the quotes around zz.
    EXPECT_EQ(AssignFromText(EnvRead(env::kWorkLists, 2), EnvRead(env::kWorkLists, 3), false), 0);
  }
  EXPECT_EQ(text("NEW4$"), "'zz'");
  (void)EnvTruncate(env::kWorkLists, 0);
}

// Trailing zeros and a bare decimal point are dropped, so 300 with two decimals is "3". Zero is
// empty with decimals but "0" without. INT32_MIN is included because its magnitude does not fit in
// an int32_t.
TEST_F(EvalTest, NumberToTextAndBack) {
  struct Case {
    int32_t scaled;
    uint16_t decimals;
    const char* text;
  } cases[] = {
      {1250, 2, "12.5"},   {300, 2, "3"},     {5, 2, ".05"},    {-50, 2, "-.5"},
      {0, 2, ""},          {0, 0, "0"},       {123, 0, "123"},  {7, 3, ".007"},
      {-100, 2, "-1"},     {INT32_MIN, 2, "-21474836.48"},      {INT32_MAX, 4, "214748.3647"},
  };
  for (const Case& c : cases) {
    AreaFrame frame;
    EXPECT_EQ(Str(NumberToText(c.scaled, c.decimals)), c.text) << c.scaled;
  }
  // Leading blanks and tabs are skipped, and the digits beyond the precision are rounded: 12.345
  // becomes 1235, not 1234.
  EXPECT_EQ(TextToNumber(Lit(" \t12.345 ")), 1235);
  EXPECT_EQ(TextToNumber(Lit("-.5")), -50);
  EXPECT_EQ(TextToNumber(Lit("")), 0);
  // The store reads number texts with the evaluator's reading once it is installed.
  EXPECT_EQ(ParseNumberText(Lit("5D1")), 5000);
}

// Halves go away from zero for either sign of either operand: 7/2 is 4 and 7/-2 is -4. Dividing by
// zero gives 0 instead of trapping.
TEST_F(EvalTest, RoundedDivision) {
  struct Case {
    int32_t a;
    int32_t b;
    int32_t q;
  } cases[] = {{50, 100, 1},  {-50, 100, -1}, {49, 100, 0}, {-49, 100, 0}, {5, 0, 0},
               {7, 2, 4},     {-7, 2, -4},    {7, 1, 7},    {7, -2, -4},   {-7, -2, 4},
               {200, 3, 67},  {0, 7, 0}};
  for (const Case& c : cases) EXPECT_EQ(RDiv(c.a, c.b), c.q) << c.a << "/" << c.b;
}

TEST_F(EvalTest, PrecisionChanges) {
  setPrecis(3);
  EXPECT_EQ(PrecisionFactor(), 1000);
  EXPECT_EQ(text("3.456!1"), "3.5");
  EXPECT_EQ(text("1/3"), ".333");
  EXPECT_EQ(text("12.3456"), "12.346");
  setPrecis(0);
  // With no decimals the scaled integer is the whole number itself, so 3.5 rounds to 4, and zero
  // is now written as "0".
  EXPECT_EQ(text("7/2"), "4");
  EXPECT_EQ(text("0"), "0");
  EXPECT_EQ(text("5|3"), "0");
  setPrecis(2);
  // Stored as 150 while the factor is 100. Changing _PRECIS does not convert variables, so the
  // same 150 is divided by 1000 in the next check.
  EXPECT_EQ(text("N#=1.5"), "1.5");
  setPrecis(3);
  EXPECT_EQ(text("N#"), ".15");  // number variables keep their scaled integer
}

// ---- the built-in call protocol ----------------------------------------------------------

// Records what the evaluator handed over.
struct Seen {
  uint16_t count = 0;
  // 0 for a number and 1 for a text. An omitted argument also has kind 0, so only the empty flag
  // tells it from a real number.
  std::vector<uint16_t> kinds;
  std::vector<bool> empty;
  // The raw text behind the last evaluated argument, while inner holds the whole raw text between
  // the parentheses.
  std::string rest;
  std::string inner;
};
Seen g_seen;
// The code that recordingFunction and joiningFunction return. It outlives a test, so whoever
// changes it must put it back to 0.
ErrCode g_answer = 0;

// FN#SLEN stand-in: the number of arguments, and a record of the call.
ErrCode recordingFunction(BuiltinCall& call) noexcept {
  // The record owns copies, because the test looks at it only after the call has ended.
  g_seen.count = call.count;
  g_seen.kinds.assign(call.kinds, call.kinds + call.count);
  g_seen.empty.assign(call.empty, call.empty + call.count);
  g_seen.rest = Str(call.rest);
  g_seen.inner = Str(call.inner);
  // Multiplying by the factor makes the count read as a whole number at any precision: two
  // arguments push 200 at two decimals, which is "2". The value is pushed even when g_answer is an
  // error or a warning.
  PushNumberValue(call.count * PrecisionFactor());
  return g_answer;
}

// FN$MIDS stand-in: argument 1 (text) repeated, joined with argument 2 as a number text.
ErrCode joiningFunction(BuiltinCall& call) noexcept {
  int16_t times = 0;
  // The arguments are taken from the last to the first. An omitted one takes the default given
  // here: one repetition, the text "none", or the empty text.
  if (const ErrCode e = TakeInteger(call, 3, 1, &times)) return e;
  StrVal number;
  // The final true lets a number through as its text, so 12.5 is accepted. Argument 1 is taken
  // without it, and a number there is a type mismatch.
  if (const ErrCode e = TakeText(call, 2, Lit("none"), &number, true)) return e;
  StrVal text;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &text)) return e;
  StrVal out = kEmptyText;
  for (int16_t i = 0; i < times; ++i) out = AreaConcat(out, text);
  // The joined text left on the string area is the value of the call, so the returned view is not
  // needed.
  AreaConcat(out, number);
  return g_answer;
}

// Succeeds without pushing anything, which leaves it to the evaluator to supply a value.
ErrCode silentFunction(BuiltinCall&) noexcept { return 0; }

ErrCode nestedEvaluation(BuiltinCall& call) noexcept {
  // Evaluates its raw rest, as conditionals do.
  const StrVal rest = call.rest;
  // A success must be turned into 0, since Evaluate answers a kind and a built-in answers an error
  // code. Whatever the inner failure was, the caller sees kSyntaxError.
  return Evaluate(rest) >= err::kFirstError ? err::kSyntaxError : 0;
}

TEST_F(EvalTest, BuiltinsReceiveTheirArguments) {
  ASSERT_EQ(RegisterBuiltin(fn::kTextLength, recordingFunction), 0);
  EXPECT_EQ(text("FN#SLEN(1;'a';;2+3)"), "4");
  EXPECT_EQ(g_seen.kinds, (std::vector<uint16_t>{0, 1, 0, 0}));
  EXPECT_EQ(g_seen.empty, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(g_seen.inner, "1;'a';;2+3");
  EXPECT_EQ(text("FN#SLEN()"), "");
  // The minus sign belongs to the single argument; the count of 1 is doubled.
  EXPECT_EQ(text("FN#SLEN(-1)*2"), "2");
  // At most 16 arguments are evaluated; the rest stays raw.
  std::string many = "FN#SLEN(";
  for (int i = 1; i <= 20; ++i) many += (i > 1 ? ";" : "") + std::to_string(i);
  many += ")";
  EXPECT_EQ(text(many), "16");
  EXPECT_EQ(g_seen.rest, "17;18;19;20");
  // Nested calls share the ArgumentStack.
  EXPECT_EQ(text("FN#SLEN(FN#SLEN(1;2;3);FN#SLEN(1))"), "2");
  // An argument error ends the call with that error.
  EXPECT_EQ(code("FN#SLEN(1;'a'+1)"), err::kTypeMismatch);
  EXPECT_EQ(RegisteredBuiltin(fn::kTextLength), recordingFunction);
  // A function number outside the table is refused and not stored.
  EXPECT_EQ(RegisterBuiltin(50, recordingFunction), err::kSyntaxError);
}

TEST_F(EvalTest, TakingArgumentsWithDefaultsAndKinds) {
  ASSERT_EQ(RegisterBuiltin(fn::kMids, joiningFunction), 0);
  // Two repetitions of "ab" followed by the number as text. The checks below leave out one
  // argument after the other and then give arguments of the wrong kind.
  EXPECT_EQ(text("FN$MIDS('ab';12.5;2)"), "abab12.5");
  EXPECT_EQ(text("FN$MIDS('ab')"), "abnone");
  EXPECT_EQ(text("FN$MIDS('ab';;3)"), "abababnone");  // omitted: the default
  EXPECT_EQ(text("FN$MIDS('ab';'x')"), "abx");
  EXPECT_EQ(code("FN$MIDS(1)"), err::kTypeMismatch);
  EXPECT_EQ(code("FN$MIDS('a';1;'b')"), err::kTypeMismatch);
  EXPECT_EQ(code("FN$MIDS('a')"), kKindText);
}

TEST_F(EvalTest, CallOutcomes) {
  // Not registered: 148 with the name; an empty extension slot: 147.
  ClearPendingMessage();
  EXPECT_EQ(code("FILEFIND('x')"), err::kFeatureRemoved);
  // Only the eight letters of the name are compared, so the message may carry more behind them.
  EXPECT_EQ(Str(PendingMessage()).substr(0, 8), "FILEFIND");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, Lit("_#")), 0);
  {
    // Rename function 1 so that an extension number can be reached through the table.
    std::string table(kFunctionTable.text, kFunctionTable.length);
    // The built-in list separates its names with commas, while the slot holds them separated by
    // zero bytes.
    for (char& ch : table) ch = ch == ',' ? '\0' : ch;
    // The appended names take the numbers 34 and 35 by their place in the list. The separator is
    // built as a one-character string because a "\0" literal would append nothing.
    for (int k = 34; k <= 35; ++k) table += std::string(1, '\0') + "EXT" + std::to_string(k);
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, View(table)), 0);
  }
  EXPECT_EQ(code("EXT34(1)"), err::kSyntaxError);
  ASSERT_EQ(RegisterBuiltin(35, recordingFunction), 0);
  EXPECT_EQ(text("EXT35(1;2)"), "2");

  // A function that pushes nothing gives the empty value of its kind.
  ASSERT_EQ(RegisterBuiltin(fn::kSort, silentFunction), 0);
  ASSERT_EQ(RegisterBuiltin(fn::kIer, silentFunction), 0);
  EXPECT_EQ(code("SORT$('KILL';L$)"), kKindText);
  EXPECT_EQ(text("IER()+1"), "1");

  // A type warning: the empty text at the top level, 128 right after "=".
  ASSERT_EQ(RegisterBuiltin(fn::kCheckText, recordingFunction), 0);
  // The function still pushes its count, but the warning makes the evaluator replace it with the
  // empty text.
  g_answer = err::kTypeWarning;
  EXPECT_EQ(code("CHK$(1;5)"), kKindText);
  EXPECT_EQ(text("CHK$(1;5)"), "");
  EXPECT_EQ(code("A$=CHK$(1;5)"), err::kTypeMismatch);
  // User cancelled: the rest of the list is not evaluated.
  g_answer = err::kUserCanceled;
  EXPECT_EQ(code("R=1;CHK$(1);R=2"), err::kUserCanceled);
  g_answer = 0;
  // Assignments made before the cancelled call are kept: R is 1, and the R=2 behind the call never
  // ran.
  EXPECT_EQ(text("R"), "1");

  // Built-ins that evaluate further text re-enter the evaluator.
  ASSERT_EQ(RegisterBuiltin(fn::kCheckNumber, nestedEvaluation), 0);
  EXPECT_EQ(code("CHK#(1;Z=9)"), kKindNumber);
  EXPECT_EQ(text("Z"), "9");
}

// The call leaves _CURROW at its old value and _SQLSTK at zero again. With _SQLSTK already at 7, a
// further call is refused.
TEST_F(EvalTest, SqlChildNestingGuard) {
  ASSERT_EQ(RegisterBuiltin(fn::kSqlChild, recordingFunction), 0);
  ASSERT_EQ(SetIntegerVar(sysint::kCurRow, 5), 0);
  EXPECT_EQ(text("SQLCHILD(_CURROW;_SQLSTK)"), "2");
  EXPECT_EQ(text("_CURROW"), "5");
  EXPECT_EQ(text("_SQLSTK"), "");
  ASSERT_EQ(SetIntegerVar(sysint::kSqlStk, 7), 0);
  EXPECT_EQ(code("SQLCHILD(1)"), err::kStrOutBound);
}

// ---- hooks ------------------------------------------------------------------------------

std::vector<int16_t> g_indices;
// Answers a text for names ending in "$" and otherwise the digits 42, which the evaluator reads as
// a number: _F(...)+1 is 43.
StrVal userFunction(StrVal name, const int16_t* indices, uint16_t count) noexcept {
  g_indices.assign(indices, indices + count);
  if (name.length > 0 && name.text[name.length - 1] == '$') return AreaPushCopy(Lit("txt"));
  return AreaPushCopy(Lit("42"));
}

TEST_F(EvalTest, UserFunctionsAndArraysOfCalls) {
  // No hook: number 0, or the empty text for a "$" name, and no error.
  EXPECT_EQ(code("_F(1)"), kKindNumber);
  EXPECT_EQ(text("_F(1)+1"), "1");
  EXPECT_EQ(code("_F$(1)"), kKindText);
  ASSERT_EQ(SetUserFunctionHook(userFunction), hook::kUserFunction);
  EXPECT_EQ(text("_F(2.5;-1;7;8;9)+1"), "43");
  // At most four indices reach the hook, so the 9 is dropped. They are rounded to integers: 2.5
  // becomes 3.
  EXPECT_EQ(g_indices, (std::vector<int16_t>{3, -1, 7, 8}));
  EXPECT_EQ(text("_F$(1)+'!'"), "txt!");
  // A text index stops the indices: it and every earlier one are 0.
  EXPECT_EQ(text("_F(4;'a';6)"), "42");
  // The 4 before the text index is lost as well, while the 6 behind it is still passed on.
  EXPECT_EQ(g_indices, (std::vector<int16_t>{0, 0, 6}));
}

std::string g_field_written;
char g_total[16] = "12.5";
// An empty name is accepted with field 0 and type 0, which is how "{1}" gets through. An unknown
// name is a syntax error, and a file other than 1 is out of bounds.
ErrCode fieldResolve(StrVal name, StrVal file, FieldReference* ref) noexcept {
  if (std::string(file.text, file.length) != "1") return err::kFileOutBound;
  const std::string n(name.text, name.length);
  ref->file = 1;
  ref->field = n == "NAME" ? 1 : n == "TOTAL" ? 2 : n == "T" ? 3 : 0;
  ref->type = n == "NAME" ? 'A' : n == "TOTAL" ? 'N' : n == "T" ? 'T' : 0;
  return n.empty() || ref->field != 0 ? 0 : err::kSyntaxError;
}
StrVal fieldRead(const FieldReference& ref) noexcept {
  if (ref.field == 1) return AreaPushCopy(Lit("Ann"));
  // TOTAL and T share this text, so a difference between their results comes from the type letter
  // alone.
  return AreaPushCopy(StrFromC(g_total));
}
ErrCode fieldWrite(const FieldReference& ref, StrVal text) noexcept {
  // Keeps the field number and the text, so a test can check that the assignment reached the right
  // field: "2:3.25" for TOTAL.
  g_field_written = std::to_string(ref.field) + ":" + Str(text);
  return 0;
}
const FieldReferenceHooks kFields{fieldResolve, fieldRead, fieldWrite};
const FieldReferenceHooks* fields() noexcept { return &kFields; }

TEST_F(EvalTest, FieldReferences) {
  EXPECT_EQ(code("NAME{1}"), err::kFeatureRemoved);
  ASSERT_EQ(SetFieldReferenceHook(fields), kFieldReferenceHookSlot);
  EXPECT_EQ(text("NAME{1}+'!'"), "Ann!");
  EXPECT_EQ(text("TOTAL{1}*2"), "25");
  EXPECT_EQ(text("{1}"), "1");
  // A numeric field on the left reads a text right side as a number.
  EXPECT_EQ(text("TOTAL{1}+'2.5'"), "15");
  EXPECT_EQ(code("'2.5'+TOTAL{1}"), err::kTypeMismatch);
  // Other type letters stay texts.
  EXPECT_EQ(text("T{1}+'!'"), "12.5!");
  EXPECT_EQ(text("TOTAL{1}=3.25"), "3.25");
  EXPECT_EQ(g_field_written, "2:3.25");
  EXPECT_EQ(text("NAME{1}='Bo'"), "Bo");
  EXPECT_EQ(g_field_written, "1:Bo");
  EXPECT_EQ(code("NAME{2}"), err::kFileOutBound);
  EXPECT_EQ(code("CITY{1}"), err::kSyntaxError);
}

// ---- expression files -------------------------------------------------------------------

TEST_F(EvalTest, ExpressionFiles) {
  // The lines run in order, and both CR LF and a bare LF end a line. B uses the A of the line
  // before, so A+B is 1+2.
  Put("calc.dat", "A=1\r\nB=A+1\nC$='x'\r\n");
  EXPECT_EQ(RunExpressionFile(Lit("calc.dat"), true), 0);
  EXPECT_EQ(text("A+B"), "3");
  EXPECT_EQ(text("C$"), "x");
  // Found under a document path of slot (0, 5).
  Put("docs/more.dat", "D=4");
  // The paths are separated by commas and tried in turn; the first does not exist, and the search
  // must go on to the second.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, Lit("\\nowhere,\\docs")), 0);
  EXPECT_EQ(RunExpressionFile(Lit("more.dat"), true), 0);
  EXPECT_EQ(text("D"), "4");
  ClearPendingMessage();
  EXPECT_EQ(RunExpressionFile(Lit("missing.dat"), true), err::kFileNotFound);
  EXPECT_EQ(Str(PendingMessage()), "missing.dat");
  // The second argument says whether the file is required: without it a missing file is no error.
  EXPECT_EQ(RunExpressionFile(Lit("missing.dat"), false), 0);
  Put("empty.dat", "");
  EXPECT_EQ(RunExpressionFile(Lit("empty.dat"), true), err::kFileNotFound);
  Put("bad.dat", "E=1\n'a'+1\nE=2");
  // The failing second line stops the file, so the E=2 behind it is not run and E keeps 1.
  EXPECT_EQ(RunExpressionFile(Lit("bad.dat"), true), err::kTypeMismatch);
  EXPECT_EQ(text("E"), "1");
  Put("warn.dat", "1;");
  EXPECT_EQ(RunExpressionFile(Lit("warn.dat"), true), 0);
}

TEST_F(EvalTest, AssignFromText) {
  EXPECT_EQ(AssignFromText(Lit("N#"), Lit("12.5"), true), 0);
  EXPECT_EQ(number("N#"), 1250);
  // Blanks around a number text are ignored, whereas the text variable below keeps its blanks.
  EXPECT_EQ(AssignFromText(Lit("K"), Lit(" 7 "), false), 0);
  EXPECT_EQ(number("K"), 700);
  EXPECT_EQ(AssignFromText(Lit("S$"), Lit(" as is "), true), 0);
  EXPECT_EQ(text("S$"), " as is ");
  EXPECT_EQ(Execute(Lit("G(2,2);J=1")), 0);
  // The subscripts of the target are evaluated even though the value is not: J is 1, so this
  // writes G(2,2).
  EXPECT_EQ(AssignFromText(Lit("G(J+1,2)"), Lit("9.5"), true), 0);
  EXPECT_EQ(text("G(2,2)"), "9");  // integer elements keep the truncated whole number
  EXPECT_EQ(AssignFromText(Lit("X@Y"), Lit("1"), true), err::kSyntaxError);
}

// ---- robustness -------------------------------------------------------------------------

TEST_F(EvalTest, AMillionEvaluationsLeaveNothingBehind) {
  ASSERT_EQ(RegisterBuiltin(fn::kTextLength, recordingFunction), 0);
  // Successes and failures are mixed, since an error path such as 'a'+1 or the unclosed "(1" must
  // clean up as well as a normal end.
  const StrVal expressions[] = {Lit("I#=I#+1;FN#SLEN(I#;'a';;(I#*2))+I#"), Lit("'a'+1"),
                                Lit("(1"), Lit("T$='ab'+T$!2")};
  // A first round creates the variables, the function table and the pending message.
  for (const StrVal& e : expressions) (void)Execute(e);
  EXPECT_EQ(Execute(Lit("I#=0")), 0);
  // The baseline is taken after the first round; otherwise the variables and table created there
  // would count as growth.
  const uint16_t items = EnvItemsInUse();
  const uint32_t bytes = EnvTextInUse();
  for (int i = 0; i < 1000000; ++i) {
    const AreaMark mark = AreaTop();
    const ErrCode e = Evaluate(expressions[i % 4]);
    // A success leaves its value for the caller to release, while an error has left nothing to
    // release.
    if (e < err::kFirstError) AreaRelease(mark);
    ASSERT_EQ(AreaTop(), mark) << i;
  }
  EXPECT_EQ(EnvCount(env::kArgumentStack), stack_);
  EXPECT_EQ(EnvItemsInUse(), items);
  EXPECT_EQ(EnvTextInUse(), bytes);
  // One evaluation in four is the counting expression, so I# rises by 1000000/4.
  EXPECT_EQ(text("I#"), "250000");
}

TEST_F(EvalTest, HostileTextsGiveValuesOrCodes) {
  ASSERT_EQ(RegisterBuiltin(fn::kTextLength, recordingFunction), 0);
  // 65535 bytes: a long sum, a long literal.
  std::string sum = "1";
  while (sum.size() + 2 <= 65535) sum += "+1";
  // The sum is 65535 bytes long, the most a 16-bit length can hold. With a "+" between the ones
  // that makes (65535+1)/2 = 32768 of them.
  EXPECT_EQ(text(sum), std::to_string((sum.size() + 1) / 2));
  std::string literal = "'" + std::string(65533, 'x') + "'";
  // The two quotes use up the remaining bytes, so the value is 65533 long.
  EXPECT_EQ(text(literal).size(), 65533u);
  const std::string piece = "A$='" + std::string(20000, 'y') + "';A$+A$+A$+A$";
  // Four times 20000 is 80000 bytes, more than one text can hold; the join must fail and not wrap
  // to a shorter length.
  EXPECT_GE(code(piece), err::kFirstError);
  // Deep nesting of every kind is bounded and answers a code.
  const std::string deep_parens = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_EQ(code(deep_parens), err::kBadExpression);
  // Signs count as nesting just as parentheses, calls and subscripts do. Without the bound, these
  // texts could exhaust the machine stack.
  EXPECT_EQ(code(std::string(5000, '-') + "1"), err::kBadExpression);
  std::string deep_calls;
  for (int i = 0; i < 3000; ++i) deep_calls += "FN#SLEN(";
  deep_calls += "1" + std::string(3000, ')');
  EXPECT_EQ(code(deep_calls), err::kBadExpression);
  std::string deep_arrays;
  for (int i = 0; i < 3000; ++i) deep_arrays += "W(";
  deep_arrays += "1" + std::string(3000, ')');
  EXPECT_EQ(code(deep_arrays), err::kBadExpression);
  // Moderate nesting stays below the bound and still gives its value.
  EXPECT_EQ(text(std::string(30, '(') + "2" + std::string(30, ')')), "2");
  // Unbalanced quotes, stray bytes, operators alone.
  const char* odd[] = {"'abc", "\"", "'a'+'", ")(", "+", "*", "==", ";;;", ",", "\x1b",
                       "A$(", "{", "}", "{}", "x{}", "\xF7", "..", ".", "_#()", "_#(1;2;3;4;5)",
                       "FN#SLEN(;;;;;;;;;;;;;;;;;;;;;;)", "A=B=C=", "1=2=3", "D9999999999999999999999"};
  for (const char* t : odd) {
    AreaFrame frame;
    const ErrCode e = Evaluate(StrFromC(t));
    // Whether such a text gives a value or a code is left open; what counts is that the string
    // area matches the answer.
    EXPECT_EQ(AreaTop(), e >= err::kFirstError ? frame.mark() : frame.mark() + 1) << t;
  }
  // An error value as the text hands its code on.
  EXPECT_EQ(Evaluate(ErrStr(err::kFileIo)), err::kFileIo);
}

}  // namespace
}  // namespace zuda
