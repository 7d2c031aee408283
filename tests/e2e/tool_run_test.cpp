// zuda-tool run as authors call it: the result line in the form of eval ("T text", "E code
// text"), and a procedure file named by a path with a folder part, opened as given.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

class ToolRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application folder, and procedures outside it.
    root_.Write("app/L.PRC", "END 'in the application folder'\r\n");
    root_.Write("L.PRC", "END 'at the root'\r\n");
    root_.Write("tools/L.PRC",
                "DEF_FN add\r\nLOCALVARS a#,b#\r\nEND a# + b#\r\n\r\n"
                "DEF_FN lookslike\r\nEND 'E 147 x'\r\n");
  }
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"run", "--dpath", "\\app"});
    return RunProgram("zuda-tool", args, root_, "");
  }
  DeviceRoot root_;
};

TEST_F(ToolRun, TheEndValueIsATextLine) {
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"L.PRC"}, "T in the application folder\n"},
      {{"tools\\L.PRC", "add", "2", "3*1.5"}, "T 6.5\n"},
      // An END text that reads like an error line is still a text.
      {{"tools\\L.PRC", "lookslike"}, "T E 147 x\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  const RunResult failed = Run({"tools\\L.PRC", "nothing"});
  EXPECT_EQ(failed.exit_code, 147);
  EXPECT_EQ(failed.out.rfind("E 147 Error SINTAXERROR", 0), 0u) << failed.out;
}

TEST_F(ToolRun, AFileWithAFolderPartIsOpenedAsGiven) {
  EXPECT_EQ(Run({"\\L.PRC"}).out, "T at the root\n");
  EXPECT_EQ(Run({"tools/L.PRC", "add", "1", "1"}).out, "T 2\n");
  // Not looked for in the application folder: \app\tools\L.PRC does not exist either.
  const RunResult missing = Run({"\\nowhere\\L.PRC"});
  EXPECT_EQ(missing.exit_code, 164);
  EXPECT_NE(missing.out.find("\\nowhere\\L.PRC"), std::string::npos) << missing.out;
  // A plain name stays a file of the application folder.
  EXPECT_EQ(Run({"L.PRC"}).out, "T in the application folder\n");
}

TEST_F(ToolRun, ArgumentsNeedAFunction) {
  EXPECT_EQ(Run({"L.PRC", "", "1"}).exit_code, 158);
}

}  // namespace
}  // namespace zuda::e2e
