// Command lines: parsing, composing, the default handling of verbs and running with a default
// verb.
#include <gtest/gtest.h>

#include <string>

#include "core/area_fixture.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "expr/brackets.h"
#include "shell/commands.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

class CommandsTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    ASSERT_EQ(StoreInitialise(), 0);
    EvaluatorInstall();
    InstallBuiltins();
    InstallBracketExpansion();
  }
  void TearDown() override {
    for (uint16_t v = 1; v <= 19; ++v) SetVerbHandler(v, nullptr);
    StoreTeardown();
    AreaTest::TearDown();
  }
};

TEST_F(CommandsTest, ParseSplitsVerbAndArgument) {
  struct Case {
    const char* line;
    uint16_t verb;
    ErrCode status;
    const char* argument;
  } cases[] = {
      {"Menu ZUMENU,(0,1)", verb::kMenu, 0, "ZUMENU,(0,1)"},
      {"Menu,X", verb::kMenu, 0, "X"},               // no blank: the comma separates
      {"Help", verb::kHelp, 0, ""},                  // a verb alone
      // Verbs are case-sensitive; an unknown verb keeps the whole line for its handler.
      {"help", 0, err::kBadInputData, "help"},
      {"'Menu X' rest", 0, err::kBadInputData, "'Menu X' rest"},  // a quoted blank does not count
      {"ExpEval A=1,B=2", verb::kExpEval, 0, "A=1,B=2"},
  };
  for (const Case& c : cases) {
    const ParsedCommand p = ParseCommandLine(StrFromC(c.line));
    EXPECT_EQ(p.verb, c.verb) << c.line;
    EXPECT_EQ(p.status, c.status) << c.line;
    EXPECT_EQ(Str(p.argument), c.argument) << c.line;
  }
}

TEST_F(CommandsTest, ComposeKeepsAKnownVerb) {
  EXPECT_EQ(Str(ComposeCommand(Lit("X,1"), verb::kMenu)), "Menu X,1");
  EXPECT_EQ(Str(ComposeCommand(Lit("Menu X"), verb::kReport)), "Menu X");
}

TEST_F(CommandsTest, DefaultCommandAnswersProcessNotDefined) {
  const ParsedCommand p = ParseCommandLine(Lit("Helpme"));
  EXPECT_EQ(DefaultCommand(CommandCode(p.verb, p.status), p.argument), err::kBadInputData);
  EXPECT_EQ(Str(PendingMessage()), "Process not defined");
  // A verb in the wrong case is told how it is written, also as the RUN option, where an
  // unquoted value reads in upper case. The quote chosen is one the line does not hold.
  const struct {
    const char* line;
    const char* hint;
  } wrong_case[] = {
      {"REORG", "REORG: the verb is written Reorg; on the command line in quotes: /RUN:'Reorg'"},
      {"help me", "help: the verb is written Help; on the command line in quotes: /RUN:'Help me'"},
      {"menu 'X'",
       "menu: the verb is written Menu; on the command line in quotes: /RUN:\"Menu 'X'\""},
      {"EXPEVAL '\"'", "EXPEVAL: the verb is written ExpEval"},
  };
  for (const auto& c : wrong_case) {
    const ParsedCommand q = ParseCommandLine(StrFromC(c.line));
    EXPECT_EQ(DefaultCommand(CommandCode(q.verb, q.status), q.argument), err::kBadInputData);
    EXPECT_EQ(Str(PendingMessage()), std::string("Process not defined\r\n") + c.hint) << c.line;
  }
  // A known verb that the default handling does not take answers the same.
  EXPECT_EQ(DefaultCommand(CommandCode(verb::kPerform, 0), Lit("x")), err::kBadInputData);
  // ExpEval evaluates its first item, as a lookup would.
  EXPECT_EQ(DefaultCommand(CommandCode(verb::kExpEval, 0), Lit("A=1,B=2")), 0);
  // The verbs that do nothing.
  EXPECT_EQ(DefaultCommand(CommandCode(verb::kCopy, 0), kEmptyText), 0);
  EXPECT_EQ(DefaultCommand(CommandCode(verb::kHelp, 0), kEmptyText), 0);
}

ErrCode recordingHandler(StrVal argument, uint16_t flags) noexcept {
  (void)SetTextVar(0, argument);  // _ACUM$
  return static_cast<ErrCode>(flags);
}

TEST_F(CommandsTest, VerbHandlersReceiveTheirFlags) {
  SetVerbHandler(verb::kAcceptRun, recordingHandler);
  EXPECT_EQ(DefaultCommand(CommandCode(verb::kAcceptRun, 0), Lit("x,y")), 82);
  EXPECT_EQ(Str(TextVar(0)), "x,y");
  SetVerbHandler(verb::kAccept, recordingHandler);
  EXPECT_EQ(RunWithDefaultVerb(Lit("'Name:':'A10'"), verb::kAccept), 106);
  EXPECT_EQ(Str(TextVar(0)), "'Name:':'A10'");
}

TEST_F(CommandsTest, RunWithDefaultVerbEvaluatesExpEval) {
  EXPECT_EQ(RunWithDefaultVerb(Lit("A=6*7,B=1"), verb::kExpEval), 0);
  int32_t a = 0;
  ASSERT_EQ(EvaluateNumber(Lit("A"), &a), 0);
  EXPECT_EQ(a, 4200);
  int32_t b = 0;
  ASSERT_EQ(EvaluateNumber(Lit("B"), &b), 0);
  EXPECT_EQ(b, 0);  // only the first comma item runs
  EXPECT_EQ(RunWithDefaultVerb(Lit("Help"), verb::kExpEval), err::kSyntaxError);
}

}  // namespace
}  // namespace zuda
