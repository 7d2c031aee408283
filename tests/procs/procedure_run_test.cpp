// The procedure executor: control flow, CALL with its arguments and scope, LOCALVARS, the trace,
// command statements, the "Line:" message, file-set restoring, the cancel check, EXEC$, the
// bounds on nesting, and a long loop that must leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procs/procedure_fixture.h"

namespace zuda {
namespace {

// Compiles the text, runs it whole with a value and unloads it again.
struct Outcome {
  // The code the run ended with. It has to be checked along with the value, because a failed run
  // and an END without a value both leave the value empty.
  ErrCode result;
  std::string value;
};

class ProcedureRunFixture : public ProcedureTest {
 protected:
  // Unloads the newest procedure after the run, so cases in one test do not pile up. Variables set
  // by the text stay in the store and can be read with Eval afterwards.
  Outcome RunText(const std::string& text) {
    const ErrCode index = Compile(text);
    EXPECT_LT(index, err::kUserCanceled) << Pending();
    const ErrCode e = RunCompiledProcedure(index, prcflag::kReturnsValue);
    Outcome out{e, ""};
    // The value is popped only for results below kFirstError, since a failed run puts none on the
    // work list.
    if (e < err::kFirstError) {
      AreaFrame frame;
      out.value = PrcText(EnvPopCopy(env::kWorkLists));
    }
    (void)UnloadProcedure(static_cast<uint16_t>(ProcedureCount() - 1));
    return out;
  }
};

TEST_F(ProcedureRunFixture, ControlFlow) {
  // Each text sets the variables it reads, because the store is shared by all cases. In the nested
  // case the outer loop passes 3 times and the inner one 2 times, so T ends at 6.
  struct Case {
    const char* name;
    const char* text;
    const char* value;
  } cases[] = {
      {"gosub returns after itself",
       "L$='a'\nGOSUB s\nL$=L$+'c'\nEND L$\n:s\nL$=L$+'b'\nRETURN", "abc"},
      {"return without gosub ends the run", "X$='x'\nRETURN\nX$='y'", ""},
      {"if false without else", "X$='a'\nIF 0\nX$='b'\nENDIF\nEND X$+'!'", "a!"},
      {"if true with else", "IF 1\nX$='t'\nELSE\nX$='e'\nENDIF\nEND X$", "t"},
      {"if false with else", "IF 0\nX$='t'\nELSE\nX$='e'\nENDIF\nEND X$", "e"},
      {"if_true and if_false", "IF_TRUE 2>1\nA$='1'\nENDIF\nIF_FALSE 2>1\nA$='2'\nENDIF\nEND A$",
       "1"},
      {"empty condition is true", "IF\nA$='yes'\nENDIF\nEND A$", "yes"},
      {"do loop_until runs once when true at once", "N=0\nDO\nN=N+1\nLOOP_UNTIL 1\nEND N", "1"},
      {"do loop_while tests last", "N=0\nDO\nN=N+1\nLOOP_WHILE N<5\nEND N", "5"},
      {"do_while false skips", "N=7\nDO_WHILE 0\nN=0\nLOOP\nEND N", "7"},
      {"do_while counts", "N=0\nDO_WHILE N<4\nN=N+1\nLOOP\nEND N", "4"},
      {"do_until counts", "N=0\nDO_UNTIL N>=3\nN=N+1\nLOOP\nEND N", "3"},
      {"goto backwards", "N=0\n:again\nN=N+1\nIF N<3\nGOTO again\nENDIF\nEND N", "3"},
      {"past the last statement", "N=1", ""},
      {"end takes brackets", "N=4\nEND 'n=[N]'", "n=4"},
      {"nested blocks", "T=0\nI=0\nDO_WHILE I<3\nI=I+1\nJ=0\nDO\nJ=J+1\nT=T+1\nLOOP_UNTIL J>=2\n"
                        "LOOP\nEND T",
       "6"},
  };
  for (const Case& c : cases) {
    const Outcome out = RunText(c.text);
    EXPECT_EQ(out.result, 0) << c.name << ": " << Pending();
    EXPECT_EQ(out.value, c.value) << c.name;
  }
}

TEST_F(ProcedureRunFixture, CallWithLocalVarsAndLocalScope) {
  PutProcedure("PROCS.PRC",
               "DEF_FN f\n"
               "LOCALVARS x$,y#,z\n"
               "tmp$='scratch'\n"
               "R$=x$+'/'+'[y#]'+'/'+'[z]'\n"
               "END\n");
  // CALL takes function, file and scope, then a space and the arguments. Here x$ becomes ab, y#
  // becomes 5, and z gets no argument and reads as 0. The expected text ends in a space because
  // [tmp$] expands to nothing once the call is over.
  ASSERT_EQ(Compile("CALL f,PROCS.PRC,1 'a'+'b', 2.5*2\nEND R$+' '+'[tmp$]'"), 0);
  // R$ exists before the call, so it keeps the callee's assignment; tmp$ does not survive.
  ASSERT_EQ(Execute(Lit("R$=''")), 0);
  // The depth is compared after the run to show that the call took its arguments off the stack
  // again.
  const uint16_t args = EnvCount(env::kArgumentStack);
  EXPECT_EQ(Value(""), "ab/5/0 ") << Pending();
  EXPECT_EQ(ProcedureCount(), 1) << "PROCS.PRC was unloaded";
  EXPECT_EQ(VarFind(Lit("tmp$")).index, kNotFound);
  EXPECT_EQ(VarFind(Lit("x$")).index, kNotFound);
  EXPECT_EQ(EnvCount(env::kArgumentStack), args);
}

// With scope 0 a variable created by the callee outlives the call. The second call uses scope 1,
// yet its assignment also stays, because kept already exists by then: 1*2 gives 2.
TEST_F(ProcedureRunFixture, CallScopeZeroKeepsTheCalleesVariables) {
  ASSERT_EQ(Compile("DEF_FN g\nLOCALVARS a\nkept=a*2\nEND"), 0);
  ASSERT_EQ(CallProcedureStatement(Lit("g,,0 21")), 0) << Pending();
  EXPECT_EQ(Eval("kept"), "42");
  ASSERT_EQ(CallProcedureStatement(Lit("g 1")), 0);  // scope 1 by default
  EXPECT_EQ(Eval("kept"), "2");
}

// N$ is evaluated and its text, named, becomes the function to call. A plain word such as g in the
// test above is used as written.
TEST_F(ProcedureRunFixture, CallItemsThatEvaluateToTextsAreUsed) {
  ASSERT_EQ(Compile("DEF_FN named\nLOCALVARS v$\nGOT$=v$\nEND"), 0);
  // GOT$ must exist beforehand, since the call runs with the default scope 1, which drops
  // variables the callee creates.
  ASSERT_EQ(Execute(Lit("N$='named';GOT$=''")), 0);
  EXPECT_EQ(CallProcedureStatement(Lit("N$ 'via variable'")), 0) << Pending();
  EXPECT_EQ(Eval("GOT$"), "via variable");
}

// The callee has no LOCALVARS, so both arguments are left over when it ends and the call fails.
// Even then the arguments are removed and the procedure loaded from P.PRC is unloaded.
TEST_F(ProcedureRunFixture, ArgumentsNotTakenGiveLocalVars) {
  PutProcedure("P.PRC", "DEF_FN f\nX=1\nEND");
  const uint16_t args = EnvCount(env::kArgumentStack);
  EXPECT_EQ(CallProcedureStatement(Lit("f,P.PRC,1 1,2")), err::kSyntaxError);
  EXPECT_EQ(Pending(), "LOCALVARS");
  EXPECT_EQ(EnvCount(env::kArgumentStack), args);
  EXPECT_EQ(ProcedureCount(), 0);
}

TEST_F(ProcedureRunFixture, LocalVarsFillsInOrderAndEmptiesTheRest) {
  ASSERT_EQ(Compile("DEF_FN f\nLOCALVARS a$,b$,c$\nOUT$=a$+'|'+b$+'|'+c$+'|'\nEND"), 0);
  ASSERT_EQ(Execute(Lit("OUT$=''")), 0);
  EXPECT_EQ(CallProcedureStatement(Lit("f,,0 'one','two'")), 0) << Pending();
  EXPECT_EQ(Eval("OUT$"), "one|two||");
  // A skipped argument keeps its place: b$ becomes empty and 'three' goes to c$ instead of moving
  // up.
  EXPECT_EQ(CallProcedureStatement(Lit("f,,0 'one',,'three'")), 0) << Pending();
  EXPECT_EQ(Eval("OUT$"), "one||three|");
}

TEST_F(ProcedureRunFixture, FailuresNameTheStatement) {
  // The line is searched for as a part of the pending message. Its number counts statements from 1
  // without remarks, so message is number 3. A command shows its keyword in upper case and its
  // text with brackets unexpanded; an expression or condition shows only a space before the text.
  struct Case {
    const char* name;
    const char* text;
    ErrCode result;
    const char* line;
  } cases[] = {
      {"command statement without handler", "; remark\nX=1\nY=2\n  message  hello [X]\nZ=3",
       err::kFeatureRemoved, "Line: 3 (+ remmarks):\r\nMESSAGE hello [X]"},
      {"expression error", "X=1\n'a'+1", err::kTypeMismatch, "Line: 2 (+ remmarks):\r\n 'a'+1"},
      {"condition error", "IF 'a'+1\nENDIF", err::kTypeMismatch,
       "Line: 1 (+ remmarks):\r\n 'a'+1"},
      {"localvars of an array", "LOCALVARS a,B(\nX=1", err::kTypeMismatch,
       "Line: 1 (+ remmarks):\r\n a,B("},
  };
  for (const Case& c : cases) {
    ClearPendingMessage();
    ClearLastError();
    const Outcome out = RunText(c.text);
    EXPECT_EQ(out.result, c.result) << c.name;
    const std::string pending = Pending();
    EXPECT_NE(pending.find(c.line), std::string::npos) << c.name << ": " << pending;
    EXPECT_EQ(LastError().code, c.result) << c.name;
    EXPECT_EQ(EnvCount(env::kWorkLists), 0) << c.name << ": a failed run hands no value";
  }
  // The "Line:" message is the last part of the pending message.
  ClearPendingMessage();
  ClearLastError();
  RunText("X=1\nSYSTEM dir");
  // Compared whole this time: nothing may stand before or after the line part.
  EXPECT_EQ(Pending(), "Line: 2 (+ remmarks):\r\nSYSTEM dir");
  // Run errors are recorded under the executor's area, unlike compile errors, which carry
  // kAreaExecCompiler.
  EXPECT_EQ(LastError().area, kAreaExecProcedure);
}

TEST_F(ProcedureRunFixture, GosubDeeperThan64Positions) {
  const Outcome out = RunText("N=0\n:down\nN=N+1\nGOSUB down");
  EXPECT_EQ(out.result, err::kPrcStackError);
  // N is raised before each GOSUB. The first 64 store their return positions and the 65th finds
  // the stack full, so N has reached 65.
  EXPECT_EQ(Eval("N"), "65");
  EXPECT_NE(Pending().find("Line: 3 (+ remmarks):\r\n down"), std::string::npos) << Pending();
  // 64 positions are fine.
  const Outcome fine = RunText(
      "N=0\n:down\nN=N+1\nIF N<65\nGOSUB down\nENDIF\nM=M+1\nRETURN");
  EXPECT_EQ(fine.result, 0) << Pending();
  // GOSUB runs for N from 1 to 64, and M is raised once at the deepest level and once after each
  // of the 64 returns. The last RETURN finds an empty stack and ends the run without an error.
  EXPECT_EQ(Eval("M"), "65");
}

// Each CALL starts a run inside the previous one, so endless recursion has to end in an error
// code. It is the same code that too deep a GOSUB gives.
TEST_F(ProcedureRunFixture, RecursionThroughCallIsBounded) {
  ASSERT_EQ(Compile("DEF_FN again\nCALL again,,0\nEND"), 0);
  EXPECT_EQ(CallProcedureStatement(Lit("again,,0")), err::kPrcStackError);
}

TEST_F(ProcedureRunFixture, NestedRunsKeepTheirOwnReturnStack) {
  // The outer run is inside subroutine a when the inner run of the same procedure goes
  // through subroutine b; the outer RETURN must still come back after GOSUB a.
  ASSERT_EQ(Compile("DEF_FN f\n"
                    "LOCALVARS level\n"
                    "IF level<2\n"
                    "GOSUB a\n"
                    "LOG$=LOG$+'1'\n"
                    "ELSE\n"
                    "GOSUB b\n"
                    "LOG$=LOG$+'2'\n"
                    "ENDIF\n"
                    "END\n"
                    ":a\n"
                    "LOG$=LOG$+'a'\n"
                    "CALL f,,0 2\n"
                    "RETURN\n"
                    ":b\n"
                    "LOG$=LOG$+'b'\n"
                    "RETURN"),
            0);
  ASSERT_EQ(Execute(Lit("LOG$=''")), 0);
  ASSERT_EQ(CallProcedureStatement(Lit("f,,0 1")), 0) << Pending();
  // The outer run logs a, the inner run logs b and 2, and the outer RETURN then reaches the line
  // that logs 1. Position and stack depth are kept in the compiled procedure that both runs share,
  // so the inner run must leave the outer run's values as they were.
  EXPECT_EQ(Eval("LOG$"), "ab21");
}

TEST_F(ProcedureRunFixture, TraceWritesOneLinePerStatement) {
  ASSERT_EQ(Execute(Lit("_TRACE=8")), 0);
  RunText("X=1\nIF X\nGOSUB s\nENDIF\nEND\n:s\nRETURN");
  ASSERT_EQ(Execute(Lit("_TRACE=1")), 0);
  // Lines come in order of execution, so statement 6 in the subroutine stands before 4. Each has
  // number, tab, keyword, space and text; an expression has no keyword, which leaves the space
  // right after the tab, and a bare RETURN keeps its trailing space.
  EXPECT_EQ(Get("PrcLog.txt"),
            "1\t X=1\r\n2\tIF X\r\n3\tGOSUB s\r\n6\tRETURN \r\n4\tENDIF \r\n5\tEND \r\n");
  const std::string traced = Get("PrcLog.txt");
  RunText("Y=2");
  EXPECT_EQ(Get("PrcLog.txt"), traced) << "without bit 8 nothing is added";
}

// A handler is a plain function without a context argument, so what it received, and the answer it
// should give, are passed through these globals.
ErrCode g_last_kind = 0;
std::vector<std::string> g_texts;
std::vector<int> g_integers;
std::vector<uint16_t> g_kinds;
ErrCode g_answer = 0;

// Keeps only the latest call, as the lists are cleared first. The texts are copied into strings,
// so the checks after the run do not depend on the argument views.
ErrCode recordingHandler(uint16_t kind, uint16_t count, const uint16_t* kinds,
                         const int16_t* integers, const StrVal* texts) noexcept {
  g_last_kind = kind;
  g_texts.clear();
  g_integers.clear();
  g_kinds.clear();
  for (uint16_t i = 0; i < count; ++i) {
    g_kinds.push_back(kinds[i]);
    g_integers.push_back(integers[i]);
    g_texts.emplace_back(texts[i].text, texts[i].length);
  }
  return g_answer;
}

TEST_F(ProcedureRunFixture, CommandStatementsGoToTheFirstInstalledHandler) {
  // Slot 16 lies outside the handler table and is refused. A successful install returns the slot
  // number, and slot 3 is reached although the slots before it are empty.
  EXPECT_EQ(SetCommandHandler(16, recordingHandler), kHookRefused);
  ASSERT_EQ(SetCommandHandler(3, recordingHandler), 3);
  g_answer = 0;
  // The trailing comma counts as a third argument, which arrives as a number. N*1.5 is 3 and is
  // handed over both as the integer 3 and as the text 3.
  const Outcome out = RunText("N=2\nMESSAGE 'hi [N]',N*1.5,\nEND 'after'");
  EXPECT_EQ(out.result, 0) << Pending();
  EXPECT_EQ(out.value, "after");
  EXPECT_EQ(g_last_kind, ProcedureKindOf(Lit("MESSAGE")));
  ASSERT_EQ(g_texts.size(), 3u);
  EXPECT_EQ(g_kinds, (std::vector<uint16_t>{kKindText, kKindNumber, kKindNumber}));
  EXPECT_EQ(g_texts[0], "hi 2");
  EXPECT_EQ(g_texts[1], "3");
  EXPECT_EQ(g_integers[1], 3);
  g_answer = err::kDeviceIoError;
  // The handler's error becomes the result of the run.
  EXPECT_EQ(RunText("PRINT 1").result, err::kDeviceIoError);
}

uint16_t g_sets = 0;
int g_restores = 0;
uint16_t fakeDepth() noexcept { return g_sets; }
// Closes one set per call and stops at zero, so the number of calls shows how many sets the
// executor asked to close.
ErrCode fakeRestore() noexcept {
  ++g_restores;
  if (g_sets > 0) --g_sets;
  return 0;
}

TEST_F(ProcedureRunFixture, WholeProcedureRunsRestoreTheFileSets) {
  SetProcedureFileSetHandlers(fakeDepth, fakeRestore);
  g_sets = 1;
  g_restores = 0;
  ASSERT_EQ(Compile("DEF_FN opens\nX=1\nEND"), 0);
  // The procedure's statements cannot open file sets here; the depth is raised by the handler
  // of a command statement instead.
  ASSERT_EQ(SetCommandHandler(0, [](uint16_t, uint16_t, const uint16_t*, const int16_t*,
                                    const StrVal*) noexcept -> ErrCode {
    g_sets = static_cast<uint16_t>(g_sets + 2);
    return 0;
  }), 0);
  EXPECT_EQ(RunText("FILESELECT x\nEND").result, 0);
  // The run started at depth 1 and the command took it to 3. Two restores bring it back to the
  // starting depth, not to zero.
  EXPECT_EQ(g_sets, 1);
  EXPECT_EQ(g_restores, 2);
  // A function run leaves them.
  ASSERT_EQ(Compile("DEF_FN keep\nREAD x\nEND"), 1);
  EXPECT_EQ(Value("keep"), "");
  // Running a function starts at 1 as well, but the two sets it added stay open for the caller.
  EXPECT_EQ(g_sets, 3);
}

ErrCode g_cancel_answer = 0;
int g_cancel_calls = 0;
// Lets the first two checks pass and gives the chosen answer from the third on.
ErrCode fakeCancel() noexcept {
  ++g_cancel_calls;
  return g_cancel_calls >= 3 ? g_cancel_answer : 0;
}

TEST_F(ProcedureRunFixture, CancelCheckEndsTheRun) {
  SetProcedureCancelCheck(fakeCancel);
  g_cancel_calls = 0;
  g_cancel_answer = err::kUserCanceled;
  const Outcome out = RunText("N=1\nN=2\nN=3\nN=4\nEND N");
  EXPECT_EQ(out.result, err::kUserCanceled);
  // The check comes before each statement. The third one stops the run ahead of N=3, so N keeps
  // the 2 from the statement before.
  EXPECT_EQ(Eval("N"), "2");
  EXPECT_EQ(out.value, "") << "a soft end still hands a value";
}

TEST_F(ProcedureRunFixture, RunProcedureFindsFunctionsAndFiles) {
  // With neither a function nor a file there is nothing to run, and the call is refused.
  EXPECT_EQ(RunProcedure(kEmptyText, kEmptyText, 0), err::kSyntaxError);
  ASSERT_EQ(Compile("DEF_FN here\nEND 'here'"), 0);
  ClearPendingMessage();
  EXPECT_EQ(RunProcedure(Lit("nowhere"), kEmptyText, 0), err::kSyntaxError);
  EXPECT_EQ(Pending(), "nowhere");
  // By file: compiled, run, unloaded; a function missing from every procedure unloads too.
  PutProcedure("F.PRC", "X=1\nEND 'whole'\nDEF_FN inner\nEND 'inner'");
  // The whole file starts at its first statement and stops at the first END, so inner is not
  // reached.
  EXPECT_EQ(Value("", "F.PRC"), "whole");
  EXPECT_EQ(Value("inner", "F.PRC"), "inner");
  // F.PRC has no function here, but the search also covers the procedures already loaded.
  EXPECT_EQ(Value("here", "F.PRC"), "here");
  EXPECT_EQ(Value("absent", "F.PRC"), "<147>");
  EXPECT_EQ(Value("", "NONE.PRC"), "<164>");
  EXPECT_EQ(ProcedureCount(), 1);
  // The one remaining block belongs to the procedure compiled at the start; the runs by file, the
  // failed ones included, left none.
  EXPECT_EQ(BlocksOf(owner::kProcCompiler), 1);
}

TEST_F(ProcedureRunFixture, ExecReturnsTheEndValue) {
  // The function begins at the first statement, so running the file whole does the same work as
  // calling double: 21*2 gives d=42.
  PutProcedure("CALC.PRC", "DEF_FN double\nD=V*2\nEND 'd=[D]'\n");
  ASSERT_EQ(Compile("DEF_FN greet\nEND 'hello '+WHO$"), 0);
  ASSERT_EQ(Execute(Lit("WHO$='ana';V=21")), 0);
  EXPECT_EQ(Eval("EXEC$('greet')"), "hello ana");
  EXPECT_EQ(Eval("EXEC$('double';'CALC.PRC')"), "d=42");
  EXPECT_EQ(Eval("EXEC$('';'CALC.PRC')"), "d=42") << "an empty name runs the whole file";
  // Two calls in one expression show that each END value is taken from the work list before the
  // next is produced.
  EXPECT_EQ(Eval("EXEC$('greet')+EXEC$('greet')"), "hello anahello ana");
  EXPECT_EQ(Eval("EXEC$('missing')"), "<147>");
  EXPECT_EQ(ProcedureCount(), 1);
  EXPECT_EQ(EnvCount(env::kWorkLists), 0);
}

TEST_F(ProcedureRunFixture, AMillionPassesLeaveNothingBehind) {
  const ErrCode index = Compile("I#=0\nDO\nI#=I#+1\nLOOP_WHILE I#<1000000\nEND I#");
  ASSERT_EQ(index, 0);
  ASSERT_EQ(Execute(Lit("I#=0")), 0);  // the variable exists, as after a first run
  const AreaMark top = AreaTop();
  const uint16_t items = EnvItemsInUse();
  const int blocks = AllBlocks();
  // A block taken and given back within a pass would leave the block count unchanged. The number
  // of releases would still rise, so it is compared too.
  const uint32_t releases = BlockReleases();
  // With flag 0 no END value is asked for, so none may stay on the work list; the item count below
  // would show it.
  EXPECT_EQ(RunCompiledProcedure(index, 0), 0) << Pending();
  EXPECT_EQ(Eval("I#"), "1000000");
  EXPECT_EQ(AreaTop(), top);
  EXPECT_EQ(EnvItemsInUse(), items);
  EXPECT_EQ(AllBlocks(), blocks);
  EXPECT_EQ(BlockReleases(), releases) << "no block was taken and given back on the way";
}

}  // namespace
}  // namespace zuda
