// Procedures through `zuda-tool run`: whole files and DEF_FN functions with arguments, CALL with
// LOCALVARS into a second file, EXEC$, the compile messages with their statement numbers, a
// command statement, the GOSUB bound and the trace file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

class ProcedureRun : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so every test starts with its own device root
  // and a fresh copy of the procedures. They land side by side in "app", the folder that Run
  // passes as --dpath.
  void SetUp() override {
    const std::filesystem::path fixtures = std::filesystem::path(ZUDA_FIXTURES) / "procs";
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
      root_.Write("app/" + entry.path().filename().string(), ReadAll(entry.path()));
    }
  }
  // The caller gives only the procedure file, then optionally a function and its arguments. The
  // fixed options go in front, so {"LIB.PRC", "add", "2.5", "3*2"} becomes run --dpath \app
  // LIB.PRC add 2.5 3*2.
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"run", "--dpath", "\\app"});
    return RunProgram("zuda-tool", args, root_, "");
  }
  DeviceRoot root_;
};

TEST_F(ProcedureRun, WholeFileWithSubroutinesLoopsAndCall) {
  const RunResult r = Run({"MAIN.PRC"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "T hello six n=6 hello six n=6\n");
}

TEST_F(ProcedureRun, FunctionsTakeTheirArgumentsAsExpressions) {
  // The second argument is evaluated before the call: 3*2 gives 6, and 2.5 + 6 prints 8.5.
  const RunResult sum = Run({"LIB.PRC", "add", "2.5", "3*2"});
  EXPECT_EQ(sum.exit_code, 0) << sum.out << sum.err;
  EXPECT_EQ(sum.out, "T 8.5\n");
  const RunResult missing = Run({"LIB.PRC", "nothing"});
  EXPECT_EQ(missing.exit_code, 147);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(missing.out.rfind("E 147 ", 0), 0u) << missing.out;
  EXPECT_NE(missing.out.find("nothing"), std::string::npos) << missing.out;
  // A function that takes no arguments is given one.
  const RunResult extra = Run({"LIB.PRC", "echo", "1"});
  // An unknown function and a surplus argument both end with 147; the text of the message tells
  // them apart.
  EXPECT_EQ(extra.exit_code, 147);
  EXPECT_NE(extra.out.find("LOCALVARS"), std::string::npos) << extra.out;
}

TEST_F(ProcedureRun, ExecReturnsTheEndValueOfAFunction) {
  const RunResult r = Run({"EXEC.PRC"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "T echo:\n");
  // The inner quotes belong to the argument: it is read as an expression, so a string needs its
  // own quotes.
  const RunResult twice = Run({"LIB.PRC", "twice", "'ab'"});
  EXPECT_EQ(twice.out, "T echo:abab\n");
}

TEST_F(ProcedureRun, CompileMessagesNameTheStatement) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"BADLABEL.PRC", "\\x0D\\x0ALabel 'missing' in line 3 (+ remmarks) not found\n"},
      {"CLOSER.PRC",
       "\\x0D\\x0AFinal of Conditional or loop without \\x0D\\x0ABegin (Loop, Endif...) in line "
       "2 (+ remmarks)\n"},
      {"OPEN.PRC",
       "\\x0D\\x0ABegin of Conditional or loop without \\x0D\\x0AFinal (Loop, Endif...) in line "
       "2 (+ remmarks)\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run({c.file});
    EXPECT_EQ(r.exit_code, 147) << c.file;
    EXPECT_EQ(r.out.rfind("E 147 ", 0), 0u) << r.out;
    const std::string tail = c.message;
    // Without this check a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw. The doubled backslashes in the expected messages mean the output holds
    // \x0D\x0A as visible text, not as control characters.
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << c.file;
  }
  const RunResult none = Run({"NONE.PRC"});
  // A file that is not found has its own code, distinct from the 147 of a compile error.
  EXPECT_EQ(none.exit_code, 164);
  EXPECT_NE(none.out.find("NONE.PRC"), std::string::npos) << none.out;
}

TEST_F(ProcedureRun, RunFailuresGiveTheLineMessage) {
  const RunResult command = Run({"COMMAND.PRC"});
  EXPECT_EQ(command.exit_code, 148);
  EXPECT_NE(command.out.find("Line: 3 (+ remmarks):\\x0D\\x0AMESSAGE 'hello'\n"),
            std::string::npos)
      << command.out;
  const RunResult deep = Run({"DEEP.PRC"});
  EXPECT_EQ(deep.exit_code, 133);
  EXPECT_NE(deep.out.find("Line: 3 (+ remmarks):\\x0D\\x0A down\n"), std::string::npos)
      << deep.out;
}

TEST_F(ProcedureRun, TraceFile) {
  const RunResult r = Run({"TRACE.PRC"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Each traced line is the statement number, a tab, the statement and CR LF. The log is looked
  // for at the device root, not in "app".
  EXPECT_EQ(ReadAll(root_.path() / "PrcLog.txt"),
            "2\tIF 1\r\n3\t X = 2\r\n4\tENDIF \r\n5\t _TRACE = 1\r\n");
}

TEST(ProcedureFileSets, AWholeFileRunRestoresTheFileSetsItLeftOpen) {
  // The demo dictionary in the default application folder, which also holds the procedures.
  DeviceRoot root;
  root.Write("Backup/Velto/APPS/ZUDICC.DAT",
             ReadAll(std::filesystem::path(ZUDA_SOURCE_DIR) / "examples/demo/ZUDICC.DAT"));
  std::filesystem::create_directories(root.path() / "My Documents");
  const std::filesystem::path fixtures = std::filesystem::path(ZUDA_FIXTURES) / "procs";
  for (const char* name : {"SETS.PRC", "OPENS.PRC"}) {
    root.Write(std::string("Backup/Velto/APPS/") + name, ReadAll(fixtures / name));
  }
  const RunResult r = RunProgram("zuda-tool", {"run", "SETS.PRC"}, root, "");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The lengths of the top file set: none before, none after the whole-file CALL, one byte per
  // declared file after the function's CALL.
  EXPECT_EQ(r.out.rfind("T 0/0/", 0), 0u) << r.out;
  // Together with the prefix above, these two checks accept any third length but zero or an empty
  // one: "T 0/0/3" would pass. The exact number is left open.
  EXPECT_NE(r.out, "T 0/0/0\n");
  EXPECT_NE(r.out, "T 0/0/\n");
}

TEST_F(ProcedureRun, UsageError) {
  // Calls RunProgram directly, because Run would add --dpath and the bare command is what is
  // tested.
  EXPECT_EQ(RunProgram("zuda-tool", {"run"}, root_, "").exit_code, 158);
}

}  // namespace
}  // namespace zuda::e2e
