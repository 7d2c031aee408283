// The command line as users type it, through the real zuda program: quoted values keep their
// blanks and dashes, a verb typed in the wrong case is told how to write it, a RUN command that
// fails ends the program with its code, and a start menu without its entries file is told
// before the generated menu stands in.
#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

using CommandLineRun = DemoDictionaryTest;

TEST_F(CommandLineRun, AQuotedValueKeepsItsBlanksAndDashes) {
  // 48 + 5 - 1 is the digit 4; read as "5 /1" it would be 5. The other spellings of the option
  // and of its quotes give the same.
  const struct {
    std::string argument;
    const char* file;
  } cases[] = {
      {"/RUN:ExpEval WRITE('\\o1.txt';-1;FN$CHRS(48+5 -1))", "o1.txt"},
      {"--RUN=ExpEval WRITE('\\o2.txt';-1;FN$CHRS(48+5  -1))", "o2.txt"},
      {"-RUN:\"ExpEval WRITE('o3.txt';-1;FN$CHRS(48+5 -1))\"", "o3.txt"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunProgram("zuda", {c.argument}, root_, "");
    EXPECT_EQ(r.exit_code, 0) << c.argument << r.screens;
    EXPECT_EQ(ReadAll(root_.path() / c.file), "4") << c.argument;
  }
}

TEST_F(CommandLineRun, AVerbInTheWrongCaseIsToldHowToWriteIt) {
  // Unquoted, the value reads in upper case: REORG is no verb.
  const RunResult wrong = RunProgram("zuda", {"/RUN:Reorg"}, root_, "");
  EXPECT_EQ(wrong.exit_code, 163);
  EXPECT_TRUE(Has(wrong.screens, "Process not defined")) << wrong.screens;
  EXPECT_TRUE(Has(wrong.screens, "REORG: the verb is written Reorg")) << wrong.screens;
  EXPECT_TRUE(Has(wrong.screens, "/RUN:'Reorg'")) << wrong.screens;
  // Written as the box says, it runs: the reorganisation's options dialog.
  const RunResult right = RunProgram("zuda", {"/RUN:'Reorg'"}, root_, "<Dump>");
  EXPECT_EQ(right.exit_code, 0) << right.screens;
  EXPECT_TRUE(Has(Screen(right.screens, 1), "Reorg. Options")) << right.screens;
  // A word that is no verb in any case gets the plain answer.
  const RunResult none = RunProgram("zuda", {"/RUN:'Reorganise'"}, root_, "");
  EXPECT_EQ(none.exit_code, 163);
  EXPECT_FALSE(Has(none.screens, "the verb is written")) << none.screens;
}

TEST_F(CommandLineRun, AFailedRunCommandIsTheExitCode) {
  const struct {
    const char* argument;
    int code;
  } cases[] = {
      {"/RUN:ExpEval 'a'*'b'", 147},
      {"/RUN:ExpEval A=1", 0},
      {"/RUN:'Perform x'", 163},
      {"/RUN:MantMain NOSUCH,1,60,8,1", 164},
  };
  for (const auto& c : cases) {
    const RunResult r = RunProgram("zuda", {c.argument}, root_, "");
    EXPECT_EQ(r.exit_code, c.code) << c.argument << r.screens;
    // A failure was shown before the program ended.
    EXPECT_EQ(Has(r.screens, "Fatal Error Ocurred"), c.code != 0) << c.argument << r.screens;
  }
}

TEST_F(CommandLineRun, AStartMenuWithoutItsEntriesFileIsToldAndTheGeneratedMenuOpens) {
  root_.Write(std::string(kApps) + "ZUMENU.PPN", "01 TITLE$=\"Menu\"\r\n");
  const RunResult r = RunProgram("zuda", {}, root_, "<Enter><Dump>");
  EXPECT_EQ(r.exit_code, 0) << r.screens;
  EXPECT_TRUE(Has(Screen(r.screens, 1), "Error File Not Found: ZUMENU.PMT")) << r.screens;
  EXPECT_TRUE(Has(Screen(r.screens, 2), "File Maintenance")) << r.screens;
  // With the entries file the menu is the application's own, and nothing is reported.
  root_.Write(std::string(kApps) + "ZUMENU.PMT", "Own entry,Help\r\n");
  const RunResult own = RunProgram("zuda", {}, root_, "<Dump>");
  EXPECT_TRUE(Has(Screen(own.screens, 1), "Own entry")) << own.screens;
  EXPECT_FALSE(Has(own.screens, "File Not Found")) << own.screens;
}

}  // namespace
}  // namespace zuda::e2e
