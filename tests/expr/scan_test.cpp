// The expression scanner: preparation, steps, operand kinds, argument lists, the function
// table, number literals and symbolic constants.
#include "expr/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/area_fixture.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/hooks.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// Follows an expression through the scanner: Prepare drops blanks, expands macros and pre-checks
// the text, then StepAt splits off one operand with the operator or separator behind it. Further
// tests cover what steps rest on, namely the function table, argument lists, number literals and
// symbolic constants. The pending message, the hook table, the environment and the string area are
// shared state, so the fixture clears the hooks after each test and several tests compare the area
// mark before and after.
class ScanTest : public AreaTest {
 protected:
  void TearDown() override {
    HookTableClear();
    AreaTest::TearDown();
  }
  // The prepared text and its pre-check result; leaves the string area as it found it.
  std::pair<std::string, ErrCode> prepare(const std::string& text) {
    AreaFrame frame;
    const ScanStep s = Prepare(View(text));
    // The text is copied into the returned string before the frame's destructor gives the area
    // back, so callers never hold a pointer into released space.
    return {std::string(s.text, s.text_length), s.result};
  }
  ScanStep first(const std::string& text) {
    // The step points into the scanned text, so the member keeps that text alive for calls such as
    // Inner(). The next call to first() replaces it, which ends the use of an earlier step. The
    // text goes in raw, without Prepare.
    held_ = text;
    return StepAt(View(held_), 0);
  }
  std::string held_;
};

// A blank is accepted when an operator or parenthesis stands beside it, so " -1" passes and " A"
// does not. Blanks outside quotes are dropped even when the check fails: "A B" gives "AB" together
// with the error. Parentheses inside quotes are not counted, and an unclosed quote is no error at
// this stage.
TEST_F(ScanTest, BlankChecksAcceptBlanksAroundOperatorsOnly) {
  struct Case {
    const char* text;
    const char* prepared;
    ErrCode result;
  } cases[] = {
      {"A+1", "A+1", 0},
      {"A +1", "A+1", 0},
      {"A + 1", "A+1", 0},
      {"A\t+ 1", "A+1", 0},
      {"FN$TRIM (X$)", "FN$TRIM(X$)", 0},
      {"A+ ", "A+", 0},
      {"A B", "AB", err::kSyntaxError},
      {"A ", "A", err::kSyntaxError},
      {" A", "A", err::kSyntaxError},
      {" -1", "-1", 0},
      {"'A B'", "'A B'", 0},
      {"'A B' + \"C D\"", "'A B'+\"C D\"", 0},
      {"'a' 'b'", "'a''b'", err::kSyntaxError},
      {"(1", "(1", err::kLoopFailure},
      {"')'+(1)", "')'+(1)", 0},
      {"'abc", "'abc", 0},
  };
  for (const Case& c : cases) {
    const auto [prepared, result] = prepare(c.text);
    EXPECT_EQ(prepared, c.prepared) << c.text;
    EXPECT_EQ(result, c.result) << c.text;
  }
}

// An unbalanced parenthesis reports the whole text, whereas a misplaced blank reports the text
// from the operand after it. The second call also shows that a newer message replaces the older
// one.
TEST_F(ScanTest, PreCheckErrorsSetThePendingMessage) {
  prepare("(A+1");
  EXPECT_EQ(Str(PendingMessage()), "(A+1");
  prepare("A+B C+1");
  EXPECT_EQ(Str(PendingMessage()), "C+1");
}

TEST_F(ScanTest, MacrosExpandOutsideQuotes) {
  // The macro's argument lands as the second argument of FN$PARM. The two strings differ in that
  // argument, 2 against 1, as well as in the FN#VALN wrapper, so they match only the calls written
  // with the same number.
  const std::string text_form = "FN$TRIM(FN$PARM(_$(.envvar;.dialog);2);'FIT')";
  const std::string number_form = "FN#VALN(FN$TRIM(FN$PARM(_$(.envvar;.dialog);1);'FIT'))";
  EXPECT_EQ(prepare("_ACCEPT$(2)").first, text_form);
  EXPECT_EQ(prepare("_ACCEPT#(1)").first, number_form);
  EXPECT_EQ(prepare("X=_ACCEPT$( 2 )+'a'").first, "X=" + text_form + "+'a'");
  EXPECT_EQ(prepare("(_ACCEPT$(2))").first, "(" + text_form + ")");
  // Only the first argument is used.
  EXPECT_EQ(prepare("_ACCEPT$(2;9)").first, text_form);
  // Nested: the inner macro is expanded inside the outer one's argument.
  EXPECT_EQ(prepare("_ACCEPT$(_ACCEPT#(1))").first,
            "FN$TRIM(FN$PARM(_$(.envvar;.dialog);" + number_form + ");'FIT')");
  EXPECT_EQ(prepare("'_ACCEPT$(2)'").first, "'_ACCEPT$(2)'");
  // Macro names must match in case, unlike function names, where fn$trim is found as FN$TRIM.
  EXPECT_EQ(prepare("_accept$(2)").first, "_accept$(2)");
  // Without its ")" the macro stays as it is.
  EXPECT_EQ(prepare("_ACCEPT$(2").first, "_ACCEPT$(2");
}

// The next field is the offset just past the operator, so "A>=B" gives 3 and "A=-1" gives 2,
// leaving the minus as the sign of the following operand. "=>" and "*=" act as two-character
// separators with no operator. Precedence 0 belongs to assignment and to kNone alike, so op has to
// be looked at to tell them apart.
TEST_F(ScanTest, OperatorTokensAndPrecedences) {
  struct Case {
    const char* text;
    uint16_t op;
    uint16_t precedence;
    uint16_t operand_length;
    uint16_t next;
  } cases[] = {
      {"A*B", op::kMultiply, 4, 1, 2},    {"A\xF7" "B", op::kLessPercent, 4, 1, 2},
      {"A|B", op::kExclusiveOr, 5, 1, 2}, {"A==B", op::kEqual, 2, 1, 3},
      {"A=B", op::kAssign, 0, 1, 2},      {"A>=B", op::kGreaterEqual, 2, 1, 3},
      {"A<>B", op::kNotEqual, 2, 1, 3},   {"A&&B", op::kAnd, 1, 1, 3},
      {"A@@B", op::kXor, 1, 1, 3},        {"A=-1", op::kAssign, 0, 1, 2},
      {"A=>5", op::kNone, 0, 1, 3},       {"A*=2", op::kNone, 0, 1, 3},
      {"A:5", op::kNone, 0, 1, 2},        {"A;B", op::kNone, 0, 1, 2},
      {"AB", op::kNone, 0, 2, 2},         {"'a+b'+1", op::kAdd, 3, 5, 6},
  };
  for (const Case& c : cases) {
    const ScanStep s = first(c.text);
    EXPECT_EQ(s.op, c.op) << c.text;
    EXPECT_EQ(s.precedence, c.precedence) << c.text;
    EXPECT_EQ(s.length, c.operand_length) << c.text;
    EXPECT_EQ(s.next, c.next) << c.text;
  }
  // With kNone in op, the separator field is what tells a ";" from the end of the text.
  const ScanStep sep = first("A;B");
  EXPECT_EQ(sep.separator, ';');
  EXPECT_EQ(sep.op_start, 1);
}

// A quote anywhere makes the operand text, and otherwise the suffix decides: "$" text, "#" number,
// none integer. A name before "(" is looked up in the function table; if it is absent there, as
// with _USER$, the call counts as an array. Failing rows leave flags and function at 0.
// NAME{CLIENTS} yields kFeatureRemoved because no field hook is set, so this test relies on a
// cleared hook table.
TEST_F(ScanTest, OperandKinds) {
  struct Case {
    const char* text;
    uint16_t flags;
    uint16_t function;
    ErrCode result;
  } cases[] = {
      {"'abc'", operand::kText, 0, 0},
      {"x'a'y", operand::kText, 0, 0},
      {"A$", operand::kTextVariable, 0, 0},
      {"A$#", operand::kTextVariable, 0, 0},
      {"N#", operand::kNumberVariable, 0, 0},
      {"COUNT", operand::kInteger, 0, 0},
      {"_PRECIS", operand::kInteger, 0, 0},
      {"12.5", operand::kNumberLiteral, 0, 0},
      {".datey", operand::kNumberLiteral, 0, 0},
      {"\xC1" "B", operand::kNumberLiteral, 0, 0},  // bytes 0x80 and above are below "A"
      {"", operand::kNumberLiteral, 0, 0},
      {"(1+2)*3", operand::kParenthesised, 0, 0},
      {"FN$TRIM(X$)", operand::kBuiltinCall | operand::kTextVariable, 19, 0},
      {"fn$trim(x$)", operand::kBuiltinCall | operand::kTextVariable, 19, 0},
      {"_#(3)", operand::kBuiltinCall | operand::kNumberVariable, 1, 0},
      {"FILEFIND('k')", operand::kBuiltinCall | operand::kInteger, 8, 0},
      {"A(1,2)", operand::kArrayCall | operand::kInteger, 0, 0},
      {"A$(1)", operand::kArrayCall | operand::kTextVariable, 0, 0},
      {"_USER$(1)", operand::kArrayCall | operand::kTextVariable, 0, 0},
      {"F(1)X", 0, 0, err::kSyntaxError},
      {"2(3)", 0, 0, err::kSyntaxError},
      {"NAME{CLIENTS}", 0, 0, err::kFeatureRemoved},
      {"NAME{CLIENTS", 0, 0, err::kSyntaxError},
  };
  for (const Case& c : cases) {
    const ScanStep s = first(c.text);
    EXPECT_EQ(s.flags, c.flags) << c.text;
    EXPECT_EQ(s.function, c.function) << c.text;
    EXPECT_EQ(s.result, c.result) << c.text;
  }
  // The call takes up offsets 0 to 15 and "+" stands at 16, hence next is 17. Inner() returns the
  // argument text without its parentheses.
  const ScanStep call = first("FN$MIDS('abc';2)+1");
  EXPECT_EQ(Str(call.Inner()), "'abc';2");
  EXPECT_EQ(call.op, op::kAdd);
  EXPECT_EQ(call.next, 17);
}

// A small dictionary: file 1 CLIENTS with field 1 NAME (text) and 2 TOTAL (numeric).
ErrCode fakeResolve(StrVal name, StrVal file, FieldReference* ref) noexcept {
  const std::string f(file.text, file.length);
  if (f != "CLIENTS" && f != "1") return err::kFileOutBound;
  // Written before the field name is checked, so an unknown field returns an error with the file
  // number already filled in.
  ref->file = 1;
  const std::string n(name.text, name.length);
  // An empty name, as in {CLIENTS}, is a valid reference and resolves to field 0.
  if (n.empty()) {
    ref->field = 0;
    ref->type = 0;
  } else if (n == "NAME" || n == "1") {
    ref->field = 1;
    ref->type = 'A';
  } else if (n == "TOTAL" || n == "2") {
    ref->field = 2;
    ref->type = 'N';
  } else {
    return err::kSyntaxError;
  }
  return 0;
}
// Only the resolver is supplied. The other two entries stay null, which is enough because these
// tests scan references and never evaluate them.
const FieldReferenceHooks kFakeFields{fakeResolve, nullptr, nullptr};
const FieldReferenceHooks* fakeFieldHooks() noexcept { return &kFakeFields; }

// The low bit beside kField marks a text field: NAME has type 'A' and gets it, TOTAL has type 'N'
// and does not. File and field can each be given by name or by number, and errors from the
// resolver come back unchanged as the step's result.
TEST_F(ScanTest, FieldReferencesResolveThroughTheHook) {
  ASSERT_EQ(SetFieldReferenceHook(fakeFieldHooks), kFieldReferenceHookSlot);
  struct Case {
    const char* text;
    uint16_t flags;
    ErrCode result;
  } cases[] = {
      {"NAME{CLIENTS}", operand::kField | 1, 0},
      {"TOTAL{1}", operand::kField, 0},
      {"2{CLIENTS}", operand::kField, 0},
      {"{CLIENTS}", operand::kField, 0},
      {"NAME{OTHER}", 0, err::kFileOutBound},
      {"CITY{CLIENTS}", 0, err::kSyntaxError},
  };
  for (const Case& c : cases) {
    const ScanStep s = first(c.text);
    EXPECT_EQ(s.flags, c.flags) << c.text;
    EXPECT_EQ(s.result, c.result) << c.text;
  }
  // Scanned again so that the message check does not depend on which table row ran last.
  first("CITY{CLIENTS}");
  EXPECT_EQ(Str(PendingMessage()), "Field:CITY{CLIENTS}");
}

TEST_F(ScanTest, FunctionTableLivesInTheEnvironment) {
  EXPECT_EQ(FunctionNumber(Lit("_#")), 1);
  EXPECT_EQ(FunctionNumber(Lit("SQLCHILD")), 33);
  EXPECT_EQ(FunctionNumber(Lit("key$")), 29);
  // The whole name must match including its suffix, so KEY does not find KEY$. Zero means not
  // found, since numbering starts at 1.
  EXPECT_EQ(FunctionNumber(Lit("KEY")), 0);
  EXPECT_EQ(FunctionNumber(Lit("")), 0);
  EXPECT_EQ(Str(FunctionName(19)), "FN$TRIM");
  const StrVal slot = EnvRead(env::kRuntime, env::kFuncList);
  ASSERT_EQ(slot.length, kFunctionTable.length);
  // Names in the slot are separated by zero bytes, not commas. The first name, "_#", takes offsets
  // 0 and 1, so its separator is at offset 2.
  EXPECT_EQ(memchr(slot.text, ',', slot.length), nullptr);
  EXPECT_EQ(slot.text[2], '\0');
  // An application that rewrites the slot renames the functions.
  const char renamed[] = "UNO\0DOS";
  // The length is given explicitly as 3 + 1 + 3 = 7, because a length taken from the C string
  // would stop at the zero byte after UNO. A function's number is its position in the slot, so DOS
  // becomes 2.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, StrVal{renamed, 7}), 0);
  EXPECT_EQ(FunctionNumber(Lit("DOS")), 2);
  EXPECT_EQ(FunctionNumber(Lit("_#")), 0);
}

// Separators are ";", "," and "=>", but not inside quotes or nested parentheses. An empty argument
// between two separators counts, so "1;;3" has three, while a trailing separator adds none, so
// "1;" has one.
TEST_F(ScanTest, ArgumentLists) {
  struct Case {
    const char* inner;
    uint16_t count;
    const char* second;
  } cases[] = {
      {"", 0, ""},
      {"1", 1, ""},
      {"1;2,3", 3, "2"},
      {"F(1;2);3", 2, "3"},
      {"1;;3", 3, ""},
      {"'a;b';c", 2, "c"},
      {"1;", 1, ""},
      {"A=>5", 2, "5"},
      {"X+1;Y*(2;3)", 2, "Y*(2;3)"},
  };
  for (const Case& c : cases) {
    const std::string inner = c.inner;
    EXPECT_EQ(ArgumentCount(View(inner)), c.count) << c.inner;
    EXPECT_EQ(Str(ArgumentText(View(inner), 2)), c.second) << c.inner;
  }
  std::string many;
  for (int i = 1; i <= 20; ++i) many += (i > 1 ? ";" : "") + std::to_string(i);
  const ArgumentSpans spans = ArgumentList(View(many));
  EXPECT_EQ(spans.count, 20);
  // The span arrays count from 0 and ArgumentText counts from 1, so index 15 is the sixteenth
  // argument. Starts are offsets into the list text itself.
  EXPECT_EQ(many.substr(spans.start[15], spans.length[15]), "16");
  EXPECT_EQ(Str(ArgumentText(View(many), 20)), "20");
  EXPECT_EQ(Str(ArgumentText(View(many), 21)), "");
  // The pair around b is balanced and skipped, so the length runs to the unmatched ")" at offset
  // 5. Where no such parenthesis exists outside quotes, as in the next check, it is the whole
  // text.
  EXPECT_EQ(InnerLength(Lit("a(b)c)d"), 0), 5);
  EXPECT_EQ(InnerLength(Lit("a')'b"), 0), 5);
}

// The result is the number scaled by ten to the power of decimals, with halves rounded away from
// zero: 12.345 at 2 decimals is 1234.5 and becomes 1235, and -0.005 becomes -1. D followed by
// digits multiplies by a power of ten after a whole number, so 5D2 is 500 and reads as 50000, but
// it has no effect after a fraction. Reading stops at other characters, and 21474836.48 scales to
// 2147483648, which wraps to INT32_MIN.
TEST_F(ScanTest, NumberLiterals) {
  struct Case {
    const char* text;
    uint16_t decimals;
    int32_t value;
  } cases[] = {
      {"", 2, 0},
      {"7", 2, 700},
      {"12.345", 2, 1235},
      {"12.344", 2, 1234},
      {"-12.345", 2, -1235},
      {"-0.005", 2, -1},
      {".5", 2, 50},
      {"5D2", 2, 50000},
      {"1.5D2", 2, 150},
      {"5D", 2, 500},
      {"5X3", 2, 500},
      {"  3.1  ", 2, 310},
      {"+4", 0, 4},
      {"3.456", 3, 3456},
      {"0.9999", 2, 100},
      {"abc", 2, 0},
      // More than 20 characters: read to its first 20; a value beyond 32 bits wraps.
      {"12345678901234567890999", 0,
       static_cast<int32_t>(static_cast<uint32_t>(12345678901234567890ull % 4294967296ull))},
      {"21474836.48", 2, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadNumberLiteral(StrFromC(c.text), c.decimals), c.value) << c.text;
  }
}

TEST_F(ScanTest, SymbolicConstantsAndLeadingKind) {
  // Constants are passed without the leading dot they carry in an expression, and their case
  // matters.
  EXPECT_EQ(SymbolicConstant(Lit("datey")), 10000);
  EXPECT_EQ(SymbolicConstant(Lit("dialog")), 7);
  EXPECT_EQ(SymbolicConstant(Lit("bottom")), 32);
  EXPECT_EQ(SymbolicConstant(Lit("abc")), kNotFound);
  EXPECT_EQ(SymbolicConstant(Lit("DATEY")), kNotFound);

  struct Case {
    const char* text;
    uint16_t kind;
    ErrCode result;
  } cases[] = {
      {"'a'+B$", operand::kText, 0},     {"A$", operand::kTextVariable, 0},
      {"A$=1", operand::kTextVariable, 0}, {"A$*2", 0, 0},
      {"12", operand::kNumberLiteral, 0}, {"A B", 0, err::kSyntaxError},
  };
  const AreaMark top = AreaTop();
  for (const Case& c : cases) {
    // Reset for each row, so an error from an earlier text cannot show up in a later one.
    ErrCode result = 0;
    EXPECT_EQ(LeadingOperandKind(StrFromC(c.text), &result), c.kind) << c.text;
    EXPECT_EQ(result, c.result) << c.text;
  }
  // No frame surrounds the calls, so LeadingOperandKind itself must give back the area it used,
  // including for the row that fails.
  EXPECT_EQ(AreaTop(), top);
}

TEST_F(ScanTest, LongTextsScanWithoutLeavingTheArea) {
  const AreaMark top = AreaTop();
  // 65535 is the largest length a 16-bit field can hold, so a counter running one past the end
  // would wrap to 0.
  std::string text(65535, 'A');
  auto [prepared, result] = prepare(text);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(prepared.size(), 65535u);
  text.assign(65535, ' ');
  result = prepare(text).second;
  EXPECT_EQ(result, err::kSyntaxError);
  // Nests 32767 levels deep, and the final "1" brings the text to 65535 characters again. The
  // pre-check accepts an operand directly after ")", which only StepAt rejects, as in "F(1)X".
  text.assign(32767, '(');
  text += std::string(32767, ')');
  text += "1";
  result = prepare(text).second;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(AreaTop(), top);
}

}  // namespace
}  // namespace zuda
