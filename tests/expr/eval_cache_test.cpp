// The scanner's caches and the store's name index never change a result: the same text,
// evaluated again after something that changes what it means (the function table, a field
// reference's resolution, the variables, the environment items behind them), gives the new
// result, and the same result as a scan with every cache emptied.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/env_table.h"
#include "core/string_area.h"
#include "expr/eval_fixture.h"
#include "expr/scan.h"

namespace zuda {
namespace {

class EvalCacheTest : public EvaluatorTest {
 protected:
  // The text value (or "<code>"), evaluated with the caches as they stand.
  std::string warm(const std::string& expression) { return text(expression); }
  // The value twice, warm and after emptying every cache; both must agree.
  std::string value(const std::string& expression) {
    const std::string first = warm(expression);
    const std::string again = warm(expression);  // from the cache
    ScanCacheClear();
    const std::string cold = warm(expression);
    EXPECT_EQ(first, again) << expression;
    EXPECT_EQ(first, cold) << expression;
    return first;
  }
};

// The function table as slot (0, 8) holds it, with one name replaced.
std::string tableWith(const std::string& from, const std::string& to) {
  std::string table(kFunctionTable.text, kFunctionTable.length);
  table.replace(table.find(from), from.size(), to);
  for (char& c : table) c = c == ',' ? '\0' : c;
  return table;
}

TEST_F(EvalCacheTest, AChangedFunctionTableChangesTheSameText) {
  const std::string call = "FN$TRIM('  a  ')+'|'";
  EXPECT_EQ(value(call), "a|");
  // Without the name, the same text is no longer the built-in call; the new name is.
  const std::string renamed = tableWith("FN$TRIM", "FN$TRIX");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, View(renamed)), 0);
  EXPECT_NE(value(call), "a|");
  EXPECT_EQ(value("FN$TRIX('  b  ')"), "b");
  // The name back: a built-in call again.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, View(tableWith("FN$TRIM", "FN$TRIM"))), 0);
  EXPECT_EQ(value(call), "a|");
  // An emptied slot is filled again from the built-in table.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, kEmptyText), 0);
  EXPECT_EQ(value(call), "a|");
}

// A data dictionary that the test changes between evaluations.
char g_name_type = 'A';
bool g_known = true;
ErrCode resolve(StrVal name, StrVal file, FieldReference* ref) noexcept {
  if (!g_known || std::string(file.text, file.length) != "1") return err::kFileOutBound;
  if (std::string(name.text, name.length) != "NAME") return err::kSyntaxError;
  ref->file = 1;
  ref->field = 1;
  ref->type = g_name_type;
  return 0;
}
StrVal read(const FieldReference&) noexcept { return AreaPushCopy(Lit("12")); }
const FieldReferenceHooks kHooks{resolve, read, nullptr};
const FieldReferenceHooks* hooks() noexcept { return &kHooks; }

TEST_F(EvalCacheTest, AFieldReferenceFollowsTheDictionary) {
  const std::string field = "NAME{1}+NAME{1}";
  EXPECT_EQ(value(field), "<148>");  // no data files yet
  ASSERT_EQ(SetFieldReferenceHook(hooks), kFieldReferenceHookSlot);
  g_name_type = 'A';
  g_known = true;
  EXPECT_EQ(value(field), "1212");  // a text field
  g_name_type = 'N';
  EXPECT_EQ(value(field), "24");  // the same field, now numeric
  g_known = false;
  EXPECT_EQ(value(field), "<161>");  // the file went
  g_known = true;
  SetFieldReferenceHook(nullptr);
  EXPECT_EQ(value(field), "<148>");
}

TEST_F(EvalCacheTest, VariablesComeAndGo) {
  const std::string sum = "COUNT_A+1";
  EXPECT_EQ(value(sum), "1");  // not there: 0
  const StoreMark mark = StoreTakeMark();
  EXPECT_EQ(value("COUNT_A=41"), "41");
  EXPECT_EQ(value(sum), "42");
  EXPECT_EQ(value("B$='x';B$+B$"), "xx");
  // A restore cuts the names off: the same texts read nothing again.
  ASSERT_EQ(StoreRestore(mark), 0);
  EXPECT_EQ(value(sum), "1");
  EXPECT_EQ(value("B$+'!'"), "!");
  // Created again, at a new index after other names.
  EXPECT_EQ(value("OTHER=5;COUNT_A=9"), "9");
  EXPECT_EQ(value(sum), "10");
  EXPECT_EQ(value("OTHER"), "5");
}

TEST_F(EvalCacheTest, NameListsWrittenDirectlyAreSeen) {
  // The lists in section 12 are the store's truth, and applications may write them.
  EXPECT_EQ(value("N1#=1.5;N2#=2.5;N2#"), "2.5");
  const StrVal numbers = EnvRead(env::kVarNames, varlist::kNumbers);
  std::string list(numbers.text, numbers.length);
  // Swap the two names: N1# now names the value 2.5.
  const size_t a = list.find("N1#");
  const size_t b = list.find("N2#");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  list.replace(a, 3, "N2#");
  list.replace(b, 3, "N1#");
  ASSERT_EQ(EnvWrite(env::kVarNames, varlist::kNumbers, View(list)), 0);
  EXPECT_EQ(value("N1#"), "2.5");
  EXPECT_EQ(value("N2#"), "1.5");
  // A new environment table: nothing of the old lists is remembered.
  StoreTeardown();
  ASSERT_EQ(StoreInitialise(), 0);
  EXPECT_EQ(value("N1#+N2#"), "");
}

TEST_F(EvalCacheTest, NumberLiteralsFollowThePrecision) {
  // The same literal read again after _PRECIS changed, in one list and across evaluations.
  const std::string text = "1.2567*2";
  EXPECT_EQ(value(text), "2.52");
  ASSERT_EQ(SetIntegerVar(sysint::kPrecis, 3), 0);
  EXPECT_EQ(value(text), "2.514");
  ASSERT_EQ(SetIntegerVar(sysint::kPrecis, 0), 0);
  EXPECT_EQ(value(text), "2");
  ASSERT_EQ(SetIntegerVar(sysint::kPrecis, 2), 0);
  EXPECT_EQ(warm("_PRECIS=3;X#=1.2567;_PRECIS=2;X#=1.2567;X#"), "1.26");
  EXPECT_EQ(warm("_PRECIS=3;X#=1.2567;_PRECIS=2;X#=1.2567;X#"), "1.26");
  EXPECT_EQ(warm("_PRECIS=4;Y#=1.2567;Y#"), "1.2567");
  ASSERT_EQ(SetIntegerVar(sysint::kPrecis, 2), 0);
}

TEST_F(EvalCacheTest, ErrorsAreReportedOnEveryEvaluation) {
  // Failing steps are scanned afresh: the pending message comes back each time.
  for (int round = 0; round < 3; ++round) {
    ClearPendingMessage();
    EXPECT_EQ(warm("1+F(1)X"), "<" + std::to_string(err::kSyntaxError) + ">");
    EXPECT_FALSE(PendingMessage().empty()) << round;
  }
  // Texts differing only in their blanks, macros and nesting keep their own results.
  EXPECT_EQ(value("(1+2)*3"), "9");
  EXPECT_EQ(value("( 1 + 2 ) * 3"), "9");
  EXPECT_EQ(value("((1+2)*3)-((4))"), "5");
  EXPECT_EQ(value("FN$TRIM(FN$TRIM(' x ')+' ')"), "x");
  EXPECT_EQ(value("'a;b',2;'c'"), "c");
}

// A text function that evaluates its argument (as conditionals and MACRO$ do).
ErrCode evaluateArgument(BuiltinCall& call) noexcept {
  StrVal text;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &text)) return e;
  const StrVal v = EvaluateText(text);
  return v.IsError() ? StrCheck(v) : 0;
}

TEST_F(EvalCacheTest, NestedEvaluationsOfManyTextsKeepTheirSteps) {
  // More texts than the cache holds, each evaluated inside another: every result stays right.
  ASSERT_EQ(RegisterBuiltin(fn::kMids, evaluateArgument), 0);
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) {
    texts.push_back("V" + std::to_string(i) + "=" + std::to_string(i) + "+FN#VALN('" +
                    std::to_string(i) + "')*2");
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 400; ++i) {
      EXPECT_EQ(warm(texts[i]), i == 0 ? "" : std::to_string(3 * i)) << i;  // 0 is ""
      const std::string nested = "(FN$MIDS('(V" + std::to_string(i) + "+1)')+'!')";
      EXPECT_EQ(warm(nested), std::to_string(3 * i + 1) + "!") << i;
    }
  }
}

}  // namespace
}  // namespace zuda
