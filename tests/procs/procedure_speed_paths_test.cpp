// Procedure statements that run again and again (loops, procedures run more than once) give
// the results the first run gives with everything that changed in between taken into account:
// variables created, removed or moved, _PRECIS, hooks, the function table, the dialog results
// behind _ACCEPT#, bracketed parts and the nesting around a run.
#include <gtest/gtest.h>

#include <string>

#include "expr/scan.h"
#include "procs/procedure_fixture.h"

namespace zuda {
namespace {

// Environment slot (9, 7): the last Accept dialog's results.
constexpr uint16_t kDialogResults = 7;

class ProcedureSpeedTest : public ProcedureTest {
 protected:
  // Runs compiled procedure `index` whole; its END value or "<code>".
  std::string Run(ErrCode index, uint16_t flags = 0) {
    EXPECT_LT(index, err::kUserCanceled) << Pending();
    const ErrCode e = RunCompiledProcedure(index, flags | prcflag::kReturnsValue);
    if (e >= err::kFirstError) return "<" + std::to_string(e) + ">";
    AreaFrame frame;
    return PrcText(EnvPopCopy(env::kWorkLists));
  }
};

TEST_F(ProcedureSpeedTest, ALongSumLoop) {
  const ErrCode p = Compile(
      "N#=0\nS#=0\nDO\nS#=S#+1.25\nN#=N#+1\nLOOP_UNTIL N#>=2000\nEND S#+N#*1000");
  EXPECT_EQ(Run(p), "2002500");
  // Again: the statements start from what the first run left.
  EXPECT_EQ(Run(p), "2002500");
}

// A variable read as missing in the first passes is read once a later statement creates it.
TEST_F(ProcedureSpeedTest, VariablesCreatedDuringTheLoop) {
  const ErrCode p = Compile(
      "I=0\nT#=0\nDO\nT#=T#+X#\nI=I+1\nIF I==2\nX#=5\nENDIF\nLOOP_UNTIL I>=4\nEND T#");
  EXPECT_EQ(Run(p), "10");
}

// A procedure run with a local scope twice: its variables go after each run and come back at
// other indices when others were made in between; the others keep their values.
TEST_F(ProcedureSpeedTest, LocalScopeRunsFindTheirVariablesAgain) {
  const ErrCode p = Compile("K=0\nDO\nR#=R#+V#\nK=K+1\nLOOP_UNTIL K>=3\nEND R#");
  ASSERT_EQ(Execute(Lit("V#=2")), 0);
  EXPECT_EQ(Run(p, prcflag::kLocalScope), "6");
  EXPECT_EQ(Eval("R#"), "");  // gone with the scope
  ASSERT_EQ(Execute(Lit("W#=100;Z=9")), 0);  // take the indices R# and K had
  EXPECT_EQ(Run(p, prcflag::kLocalScope), "6");
  EXPECT_EQ(Eval("W#+Z"), "109");
  ASSERT_EQ(Execute(Lit("V#=1")), 0);
  EXPECT_EQ(Run(p, prcflag::kLocalScope), "3");
}

TEST_F(ProcedureSpeedTest, PrecisionChangesBetweenRuns) {
  const ErrCode p = Compile("A#=0\nK=0\nDO\nA#=A#+1.125\nK=K+1\nLOOP_UNTIL K>=2\nEND A#");
  EXPECT_EQ(Run(p), "2.26");
  ASSERT_EQ(Execute(Lit("_PRECIS=3")), 0);
  EXPECT_EQ(Run(p), "2.25");
  ASSERT_EQ(Execute(Lit("_PRECIS=2")), 0);
  EXPECT_EQ(Run(p), "2.26");
}

// Inside one run: a statement that changes _PRECIS is seen by the planned statements after it,
// and variables created in the middle of the loop (the integers' storage grows and moves)
// leave the planned statements reading and writing the right ones.
TEST_F(ProcedureSpeedTest, PrecisionAndNewVariablesWithinTheLoop) {
  const ErrCode p = Compile(
      "A#=0\nK=0\nDO\nA#=A#+1.125\nK=K+1\nIF K==2\n_PRECIS=3\nENDIF\n"
      "IF K==3\nN1=1;N2=2;N3=3;N4=4;N5=5;N6=6;N7=7;N8=8;N9=9;N10=10;N11=11;N12=12\nENDIF\n"
      "T$=T$+'x'\nLOOP_UNTIL K>=5\nEND A#*1000+K+N12+FN#SLEN(T$)");
  // 1.13 twice at two decimals (2.26, read as 0.226 at three), then 1.125 three times.
  EXPECT_EQ(Run(p), "3623");
  ASSERT_EQ(Execute(Lit("_PRECIS=2")), 0);
}

// _ACCEPT#(n) reads the dialog results as they are when the statement runs.
TEST_F(ProcedureSpeedTest, MacrosReadTheirSourceEveryTime) {
  const ErrCode p = Compile("T=0\nK=0\nDO\nT=T+_ACCEPT#(2)\nK=K+1\nLOOP_UNTIL K>=2\nEND T");
  ASSERT_EQ(EnvWrite(env::kSystemTexts, kDialogResults, Lit("1,20,3")), 0);
  EXPECT_EQ(Run(p), "40");
  ASSERT_EQ(EnvWrite(env::kSystemTexts, kDialogResults, Lit("1,7,3")), 0);
  EXPECT_EQ(Run(p), "14");
}

// A call of a name that the function table stops holding is no longer the built-in.
TEST_F(ProcedureSpeedTest, TheFunctionTableIsReadEveryTime) {
  const ErrCode p = Compile("L$=FN$TRIM(X$)\nEND L$+'|'");
  ASSERT_EQ(Execute(Lit("X$='  ab '")), 0);
  EXPECT_EQ(Run(p), "ab|");
  EXPECT_EQ(Run(p), "ab|");
  std::string table(kFunctionTable.text, kFunctionTable.length);
  table.replace(table.find("FN$TRIM"), 7, "FN$TRIX");
  for (char& c : table) c = c == ',' ? '\0' : c;
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, PrcView(table)), 0);
  EXPECT_NE(Run(p), "ab|");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kFuncList, kEmptyText), 0);
  EXPECT_EQ(Run(p), "ab|");
}

// A screen field hook installed after the first runs is asked from then on.
StrVal screenField(StrVal name, uint16_t mode) noexcept {
  if (mode == kScreenFieldRead && PrcText(name) == "_QTY") return AreaPushCopy(Lit("12"));
  return ErrStr(err::kBadInputData);
}

TEST_F(ProcedureSpeedTest, ScreenFieldsAreAskedEveryTime) {
  const ErrCode p = Compile("T=0\nK=0\nDO\nT=T+_QTY\nK=K+1\nLOOP_UNTIL K>=2\nEND T");
  EXPECT_EQ(Run(p), "");
  ASSERT_EQ(SetScreenFieldHook(screenField), hook::kScreenField);
  EXPECT_EQ(Run(p), "24");
  SetScreenFieldHook(nullptr);
  EXPECT_EQ(Run(p), "");
}

// Bracketed parts are expanded on every run: the statement text changes with them.
TEST_F(ProcedureSpeedTest, BracketsAreExpandedEveryTime) {
  const ErrCode p = Compile("T=0\nK=0\nDO\nT=T+[STEP]\nK=K+1\nLOOP_UNTIL K>=[TIMES]\nEND T");
  ASSERT_EQ(Execute(Lit("STEP=2;TIMES=3")), 0);
  EXPECT_EQ(Run(p), "6");
  ASSERT_EQ(Execute(Lit("STEP=5;TIMES=2")), 0);
  EXPECT_EQ(Run(p), "10");
}

// A statement that nests as deep as a text may at the top fails, as always, when the procedure
// runs from inside an evaluation (EXEC$), also after it ran at the top.
TEST_F(ProcedureSpeedTest, NestingAroundTheRunIsCounted) {
  const std::string deep = "D#=" + std::string(63, '(') + "7" + std::string(63, ')');
  PutProcedure("DEEP.PRC", "DEF_FN f\n" + deep + "\n" + deep + "\nEND D#");
  ASSERT_LT(CompileProcedureFile(Lit("DEEP.PRC")), err::kUserCanceled);
  EXPECT_EQ(Value("f"), "7");
  EXPECT_EQ(Value("f"), "7");
  ASSERT_EQ(Execute(Lit("D#=0")), 0);
  EXPECT_EQ(Eval("EXEC$('f')"), "<140>");
  EXPECT_EQ(Eval("D#"), "");
}

// An error in a planned statement after good runs: the same code and "Line:" message.
TEST_F(ProcedureSpeedTest, ErrorsAfterGoodRuns) {
  const ErrCode p = Compile("K=0\nDO\nK=K+1\nIF K==3\nA$=K\nENDIF\nLOOP_UNTIL K>=5\nEND K");
  EXPECT_EQ(Run(p), "<128>");
  EXPECT_NE(Pending().find("Line: 5 (+ remmarks)"), std::string::npos) << Pending();
}

}  // namespace
}  // namespace zuda
