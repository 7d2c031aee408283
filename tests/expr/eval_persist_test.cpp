// Expression plans never change a result: a text evaluated again and again through its plan
// gives, run after run, what the full evaluation gives, also after the variables behind it,
// _PRECIS or the nesting around it changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/env_table.h"
#include "core/string_area.h"
#include "expr/scan.h"
#include "expr/eval_fixture.h"

namespace zuda {
namespace {

constexpr uint8_t kReady = 1;
constexpr uint8_t kRefused = 2;

class EvalPersistTest : public EvaluatorTest {};

struct PlanCase {
  const char* setup;      // run first (the full way)
  const char* statement;  // run four times
  const char* probe;      // read after every run
  uint8_t state;          // the plan's state after the runs (0: never made)
};

// Each statement four times the full way, then, from the same start, four times through a
// plan: the same code and the same probe after every run.
TEST_F(EvalPersistTest, PlannedRunsGiveWhatTheFullEvaluationGives) {
  const std::vector<PlanCase> cases = {
      {"A#=2.5;B=3", "R#=A#*B+1", "R#", kReady},
      {"", "R#=-2*3", "R#", kReady},
      {"", "R#=2*-3+(2--3)", "R#", kReady},
      {"", "R#=-2+-3*-4", "R#", kReady},
      {"A#=1.234", "R#=A#!1", "R#", kReady},
      {"A#=200", "R#=A#%15;Q#=A#\xF7 15", "R#+Q#*1000", kReady},
      {"I=7", "I=I/2", "I", kReady},  // integers round on every assignment
      {"", "A=B=5+1", "A+B*10", kReady},
      {"", "A#=1;B#=2", "A#+B#", kReady},
      {"X=3", "Y=X=>5", "Y", kReady},
      {"", "R#=.datey+.5+5D2+1.5D2+.abc", "R#", kReady},
      {"A=5;B=3", "R#=(A>B)&&(B<A)||(A==B)", "R#", kReady},
      {"A=6;B=3", "R#=A&B+A|B*2+A@B+(A@@B)+(A<>B)+(A<=B)+(A>=B)", "R#", kReady},
      {"", "R#=((((1+2)*3)-4)/5)", "R#", kReady},
      {"", "R#=(1;2)+(3,4)+()", "R#", kReady},
      {"A#=1", "A#=A#*1.1+0.005", "A#", kReady},
      {"", "R#=1/0+20000000*1000", "R#", kReady},
      {"", "R#=NOWHERE#+NOWHERE", "R#", kReady},  // read only: 0, nothing created
      {"", "R# = 1 + 2", "R#", kReady},
      {"", " R# = 1", "R#", 0},  // a blank before the first operand: 147
      // Never planned: texts, calls, hooked names; errors leave the plan untried.
      {"A$='x'", "B$=A$+'y'", "B$", kRefused},
      {"T$=\"a\"", "T$=T$", "T$", kRefused},
      {"", "R=ABS(1)", "R", kRefused},
      {"_USER01=0", "_USER01=_USER01+1", "_USER01", kRefused},
      {"", "R#=A#+", "R#", 0},
      {"", "1+A=5", "A", 0},
      {"", "R=2;R", "R", kReady},
  };
  for (const PlanCase& c : cases) {
    const StoreMark mark = StoreTakeMark();
    std::vector<std::string> full;
    ASSERT_LT(Execute(View(c.setup)), err::kFirstError) << c.setup;
    for (int run = 0; run < 4; ++run) {
      full.push_back(std::to_string(Execute(View(c.statement))) + ":" + text(c.probe));
    }
    ASSERT_EQ(StoreRestore(mark), 0);
    ExpressionPlan plan;
    ASSERT_LT(Execute(View(c.setup)), err::kFirstError) << c.setup;
    for (int run = 0; run < 4; ++run) {
      const std::string planned =
          std::to_string(ExecutePlanned(plan, View(c.statement))) + ":" + text(c.probe);
      EXPECT_EQ(planned, full[run]) << c.statement << " run " << run;
    }
    EXPECT_EQ(plan.state, c.state) << c.statement;
    ASSERT_EQ(StoreRestore(mark), 0);
  }
}

TEST_F(EvalPersistTest, PlannedConditionsGiveTheSameTruth) {
  ASSERT_EQ(Execute(Lit("A=5;B=3;C#=2.5")), 0);
  for (const char* condition : {"A>B", "C#==2.5", "C#<>2.5", "()", "0", "NOTHING#", "A-A-B+B",
                                "(A<B)||(C#>2)", "A=B", "-A"}) {
    ExpressionPlan plan;
    for (int run = 0; run < 3; ++run) {
      EXPECT_EQ(EvaluateTruthPlanned(plan, View(condition)), EvaluateTruth(View(condition)))
          << condition;
    }
    EXPECT_EQ(plan.state, kReady) << condition;
  }
}

// A variable that the plan read as missing, created afterwards, is read; one that a restore
// took away and that comes back at another index is found there; a target that is gone is
// created again the full way, leaving the variable that now holds its old index alone.
TEST_F(EvalPersistTest, VariablesFoundAgainWhenTheNameListsChange) {
  ExpressionPlan plan;
  const StrVal sum = Lit("R#=V#*2");
  const StoreMark mark = StoreTakeMark();
  EXPECT_EQ(ExecutePlanned(plan, sum), 0);
  EXPECT_EQ(ExecutePlanned(plan, sum), 0);
  ASSERT_EQ(plan.state, kReady);
  EXPECT_EQ(text("R#"), "");
  ASSERT_EQ(Execute(Lit("V#=3")), 0);
  EXPECT_EQ(ExecutePlanned(plan, sum), 0);
  EXPECT_EQ(text("R#"), "6");

  ASSERT_EQ(StoreRestore(mark), 0);  // R# and V# go
  ASSERT_EQ(Execute(Lit("W#=7;V#=1.5")), 0);  // W# takes the index R# had
  EXPECT_EQ(ExecutePlanned(plan, sum), 0);
  EXPECT_EQ(text("R#"), "3");
  EXPECT_EQ(text("W#"), "7");
  EXPECT_EQ(ExecutePlanned(plan, sum), 0);
  EXPECT_EQ(text("R#+W#"), "10");

  // The name list written directly (as `_$` can): the plan follows it.
  ASSERT_EQ(StoreRestore(mark), 0);
  ASSERT_EQ(Execute(Lit("R#=1;V#=2")), 0);
  AreaFrame frame;
  const StrVal numbers = AreaPushCopy(EnvRead(env::kVarNames, varlist::kNumbers));
  std::string swapped(numbers.text, numbers.length);
  swapped.replace(swapped.find("R#,V#"), 5, "V#,R#");
  ASSERT_EQ(EnvWrite(env::kVarNames, varlist::kNumbers, View(swapped)), 0);
  // Now V# names the slot that held 1 and R# the one that held 2.
  EXPECT_EQ(ExecutePlanned(plan, sum), 0);
  EXPECT_EQ(text("R#"), "2");
  EXPECT_EQ(text("V#"), "1");
}

TEST_F(EvalPersistTest, LiteralsAndScalingFollowThePrecision) {
  ExpressionPlan plan;
  const StrVal statement = Lit("A#=1.2555*2;I=A#");
  EXPECT_EQ(ExecutePlanned(plan, statement), 0);
  EXPECT_EQ(ExecutePlanned(plan, statement), 0);
  ASSERT_EQ(plan.state, kReady);
  EXPECT_EQ(text("A#"), "2.52");
  EXPECT_EQ(text("I"), "3");
  ASSERT_EQ(Execute(Lit("_PRECIS=4")), 0);
  EXPECT_EQ(ExecutePlanned(plan, statement), 0);
  EXPECT_EQ(text("A#"), "2.511");
  EXPECT_EQ(text("I"), "3");
  ASSERT_EQ(Execute(Lit("_PRECIS=0")), 0);
  EXPECT_EQ(ExecutePlanned(plan, statement), 0);
  EXPECT_EQ(text("A#"), "2");
  ASSERT_EQ(Execute(Lit("_PRECIS=2")), 0);
}

// A user function hook that evaluates a text through a plan: the nesting around it counts.
ExpressionPlan g_plan;
std::string g_text;
ErrCode g_result = 0;
StrVal planned(StrVal, const int16_t*, uint16_t) noexcept {
  g_result = ExecutePlanned(g_plan, View(g_text));
  return AreaPushCopy(Lit("1"));
}

TEST_F(EvalPersistTest, NestingAroundThePlanIsCounted) {
  // 64 evaluation levels: the most a text may nest on its own.
  g_text = "D#=" + std::string(63, '(') + "1" + std::string(63, ')');
  EXPECT_EQ(ExecutePlanned(g_plan, View(g_text)), 0);
  EXPECT_EQ(ExecutePlanned(g_plan, View(g_text)), 0);
  ASSERT_EQ(g_plan.state, kReady);
  EXPECT_EQ(text("D#"), "1");
  ASSERT_EQ(SetUserFunctionHook(planned), hook::kUserFunction);
  // Inside an evaluation the same text nests one level too deep, as the full way says.
  ASSERT_EQ(Execute(Lit("X=_F(1)")), 0);
  EXPECT_EQ(g_result, err::kBadExpression);
  ASSERT_EQ(Execute(Lit("D#=0")), 0);
  g_text = "D#=((2))";
  g_plan = ExpressionPlan{};
  EXPECT_EQ(ExecutePlanned(g_plan, View(g_text)), 0);
  ASSERT_EQ(Execute(Lit("X=_F(1)")), 0);
  EXPECT_EQ(g_result, 0);
  EXPECT_EQ(text("D#"), "2");
  SetUserFunctionHook(nullptr);
}

// Names with "_" may be screen fields: never planned, so a hook installed later is asked.
StrVal screenField(StrVal name, uint16_t mode) noexcept {
  if (mode == kScreenFieldRead && std::string(name.text, name.length) == "_FLD") {
    return AreaPushCopy(Lit("40"));
  }
  return ErrStr(err::kBadInputData);
}

TEST_F(EvalPersistTest, ScreenFieldNamesAreAskedEveryTime) {
  ExpressionPlan plan;
  const StrVal statement = Lit("R=_FLD+1");
  EXPECT_EQ(ExecutePlanned(plan, statement), 0);
  EXPECT_EQ(ExecutePlanned(plan, statement), 0);
  EXPECT_EQ(text("R"), "1");
  ASSERT_EQ(SetScreenFieldHook(screenField), hook::kScreenField);
  EXPECT_EQ(ExecutePlanned(plan, statement), 0);
  EXPECT_EQ(text("R"), "41");
  SetScreenFieldHook(nullptr);
}

// Values through a plan: the same code, kind and value as Evaluate gives, run after run, also
// after the text variables behind them changed; texts that cannot have a plan still give
// their value.
TEST_F(EvalPersistTest, PlannedValuesGiveWhatEvaluateGives) {
  struct ValueCase {
    const char* text;
    uint8_t state;
  };
  const std::vector<ValueCase> cases = {
      {"C$+' '+D$+'!'", kReady},
      {"C$ + \"  x \" + C$", kReady},
      {"C$==D$", kReady},
      {"C$=='CUST*'", kReady},  // the wildcard of "=="
      {"C$=='*TOM'", kReady},
      {"C$>D$;C$<D$;C$>=D$;C$<=D$;C$<>D$", kReady},
      {"(C$+D$)+''", kReady},
      {"NOWHERE$+'a'", kReady},
      {"A#*2>B#+20", kReady},
      {"(A#+7)*3-B#/2", kReady},
      {"'a';C$", kReady},
      {"C$;A#", kReady},
      {"C$+1", 0},         // 147: never planned
      {"C$*D$", 0},        // 147
      {"abc+C$", 0},       // an integer and a text: 147
      {"FN$MIDS(C$;2;4)", kReady},
      {"C$+FN$MIDS(C$ + D$; A#-10; 2)+C$", kReady},
      {"FN#SLEN(C$)*2+FN#SLEN(D$)>FN#SLEN('abc')", kReady},
      {"FN$TRIM('  a ';'LEFTTRIM')+FN$TRIM(C$)", kReady},
      {"fn$mids(C$;3)", kReady},
      {"FN$MIDS(C$;;2)", kRefused},            // an omitted argument
      {"A#=12.5;FN$MIDS(C$;2;4)", kRefused},   // a call beside an assignment
      {"FN$MIDS(C$;2;4;5)", 0},                // 147
      {"FN$PARM(C$;1)", kRefused},
  };
  ASSERT_EQ(Execute(Lit("A#=12.5;B#=4;C$='CUSTOMER';D$='NAME';T#=0")), 0);
  SetEvaluationCache(false);
  for (const ValueCase& c : cases) {
    ExpressionPlan plan;
    for (int run = 0; run < 4; ++run) {
      if (run == 2) {
        ASSERT_EQ(Execute(Lit("C$='CUSTOMERS';D$='CUSTOMERS'")), 0);
      }
      if (run == 3) {
        ASSERT_EQ(Execute(Lit("C$='ATOM';D$=''")), 0);
      }
      AreaFrame frame;
      const AreaMark mark = AreaTop();
      uint16_t full_kind = 9;
      const ErrCode full = Evaluate(View(c.text), &full_kind);
      const std::string expected =
          std::to_string(full) + ":" + std::to_string(AreaTop() - mark) + ":" +
          (AreaTop() > mark ? std::string(AreaTopString().text, AreaTopString().length) : "");
      AreaRelease(mark);
      uint16_t planned_kind = 9;
      const ErrCode planned = EvaluatePlanned(plan, View(c.text), &planned_kind);
      const std::string got =
          std::to_string(planned) + ":" + std::to_string(AreaTop() - mark) + ":" +
          (AreaTop() > mark ? std::string(AreaTopString().text, AreaTopString().length) : "");
      EXPECT_EQ(got, expected) << c.text << " run " << run;
      if (full < err::kFirstError) {
        EXPECT_EQ(planned_kind, full_kind) << c.text;
      }
    }
    EXPECT_EQ(plan.state, c.state) << c.text;
    ASSERT_EQ(Execute(Lit("C$='CUSTOMER';D$='NAME'")), 0);
  }
  SetEvaluationCache(true);
  // The text form of a value, and truth of a text (false).
  ExpressionPlan plan;
  for (int run = 0; run < 3; ++run) {
    AreaFrame frame;
    EXPECT_EQ(std::string(EvaluateTextPlanned(plan, Lit("A#*2")).text, 2), "25");
  }
  ExpressionPlan truth;
  for (int run = 0; run < 3; ++run) EXPECT_EQ(EvaluateTruthPlanned(truth, Lit("C$")), 0);
  EXPECT_EQ(truth.state, kReady);
}

// A planned call that fails, or whose name the function table no longer holds, gives what the
// full evaluation gives.
TEST_F(EvalPersistTest, PlannedCallsFollowTheirArgumentsAndTheFunctionTable) {
  ASSERT_EQ(Execute(Lit("X$='  ab ';M$='LEFTTRIM'")), 0);
  const StrVal call = Lit("FN$TRIM(X$;M$)+'|'");
  ExpressionPlan plan;
  auto both = [&]() {
    AreaFrame frame;
    const StrVal planned = EvaluateTextPlanned(plan, call);
    const std::string got = planned.IsError() ? "<" + std::to_string(StrCheck(planned)) + ">"
                                              : std::string(planned.text, planned.length);
    EXPECT_EQ(got, text("FN$TRIM(X$;M$)+'|'"));
    return got;
  };
  EXPECT_EQ(both(), "ab |");
  EXPECT_EQ(both(), "ab |");
  ASSERT_EQ(plan.state, kReady);
  ASSERT_EQ(Execute(Lit("M$='SIDEWAYS'")), 0);
  EXPECT_EQ(both(), "<147>");
  EXPECT_EQ(AreaTop(), top_);
  ASSERT_EQ(Execute(Lit("M$='RIGHTRIM'")), 0);
  EXPECT_EQ(both(), "  ab|");
  std::string table(kFunctionTable.text, kFunctionTable.length);
  table.replace(table.find("FN$TRIM"), 7, "FN$TRIX");
  for (char& c : table) c = c == ',' ? '\0' : c;
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, StrVal{table.data(), static_cast<uint16_t>(table.size())}), 0);
  EXPECT_NE(both(), "  ab|");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, kEmptyText), 0);
  EXPECT_EQ(both(), "  ab|");
}

// Evaluate keeps plans of its own: a text evaluated again and again gives the same values with
// the cache on and off, and follows _PRECIS and a store taken down and built again.
TEST_F(EvalPersistTest, TheEvaluationCacheChangesNoResult) {
  const char* texts[] = {"R#=R#+1.25;R#", "S$+'-'+S$", "R#>3", "I=I+1", "(R#+I)*2"};
  std::vector<std::string> results[2];
  for (int on = 0; on < 2; ++on) {
    SetEvaluationCache(on == 1);
    EvaluationCacheClear();
    const StoreMark mark = StoreTakeMark();
    ASSERT_EQ(Execute(Lit("R#=0;I=0;S$='ab'")), 0);
    for (int run = 0; run < 6; ++run) {
      if (run == 3) {
        ASSERT_EQ(Execute(Lit("_PRECIS=1;S$='x y'")), 0);
      }
      for (const char* t : texts) results[on].push_back(text(t));
      // More texts than the cache has places: they push each other out.
      for (int k = 0; k < 150; ++k) {
        results[on].push_back(text("I*" + std::to_string(k) + "+R#;S$+'" + std::to_string(k) + "'"));
      }
    }
    ASSERT_EQ(Execute(Lit("_PRECIS=2")), 0);
    ASSERT_EQ(StoreRestore(mark), 0);
  }
  EXPECT_EQ(results[0], results[1]);
  SetEvaluationCache(true);
}

TEST_F(EvalPersistTest, Candidates) {
  for (const char* yes : {"A=1", " N# >= 10 ", "(A)", "-(1)", "A$='x'", "A$=\"x\"",
                          "'F(1)'+A$"}) {
    EXPECT_TRUE(ExpressionPlanCandidate(View(yes))) << yes;
  }
  for (const char* no : {"", "  ", "A=[B]", "A$='[x]'", "N{1}", "F(1)", "F (1)", "A#(2)=1",
                         "_ACCEPT#(1)", "'x'+F(1)", "A$='x"}) {
    EXPECT_FALSE(ExpressionPlanCandidate(View(no))) << no;
  }
  EXPECT_FALSE(ExpressionPlanCandidate(View(std::string(256, '1'))));
}

}  // namespace
}  // namespace zuda
