// zuda-tool as authors run it: help, eval with its output lines and exit codes, the options,
// the conversion of arguments, a failing start that is reported on standard error, and files
// reached through symbolic links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

RunResult tool(const std::vector<std::string>& args, const DeviceRoot& root) {
  return RunProgram("zuda-tool", args, root, "");
}

TEST(ZudaTool, HelpListsTheSubcommands) {
  DeviceRoot root;
  const RunResult r = tool({"--help"}, root);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: zuda-tool SUBCOMMAND"), std::string::npos);
  EXPECT_NE(r.out.find("eval EXPR"), std::string::npos);
  EXPECT_NE(r.out.find("run FILE [FUNCTION [ARG...]]"), std::string::npos);
  EXPECT_NE(r.out.find("load [--no-updates] FILE"), std::string::npos);
}

TEST(ZudaTool, UsageErrors) {
  DeviceRoot root;
  EXPECT_EQ(tool({}, root).exit_code, 158);
  const RunResult unknown = tool({"frobnicate"}, root);
  EXPECT_EQ(unknown.exit_code, 158);
  EXPECT_NE(unknown.err.find("unknown subcommand frobnicate"), std::string::npos);
  EXPECT_EQ(tool({"eval", "--colour", "1"}, root).exit_code, 158);
  EXPECT_EQ(tool({"eval", "--root"}, root).exit_code, 158);
}

TEST(ZudaTool, EvalPrintsOneLinePerExpression) {
  DeviceRoot root;
  const RunResult r =
      tool({"eval", "1+2*3", "(1+2)*3", "10-4-3", "2*-3", "7/2", "1/3", "'abc'", "0", "5>3"},
           root);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "N 7\nN 9\nN 3\nN -6\nN 3.5\nN .33\nT abc\nN \nN 1\n");
  EXPECT_EQ(r.err, "");
}

TEST(ZudaTool, AssignmentsCarryOver) {
  DeviceRoot root;
  const RunResult r = tool({"eval", "A=5", "B$='x'", "A*2", "B$+'y'", "A=B=7", "A+B"}, root);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "N 5\nT x\nN 10\nT xy\nN 7\nN 14\n");
}

TEST(ZudaTool, ErrorsPrintTheirTextAndSetTheExitCode) {
  DeviceRoot root;
  const RunResult r = tool({"eval", "'a'+1", "2", "A B"}, root);
  EXPECT_EQ(r.exit_code, 147);  // the last error's code
  const size_t first_end = r.out.find('\n');
  ASSERT_NE(first_end, std::string::npos) << r.out;
  const std::string first = r.out.substr(0, first_end);
  EXPECT_EQ(first.rfind("E 128 ", 0), 0u) << first;
  EXPECT_NE(first.find("Type Mismatch"), std::string::npos) << first;
  EXPECT_NE(first.find("'a'+1"), std::string::npos) << first;
  EXPECT_NE(r.out.find("\nN 2\nE 147 "), std::string::npos) << r.out;
  // Each error line carries only its own detail.
  EXPECT_EQ(r.out.find("'a'+1", first_end), std::string::npos) << r.out;

  const RunResult later = tool({"eval", "1+", "2"}, root);
  EXPECT_EQ(later.exit_code, 147);  // an error earlier in the run still decides the code
}

TEST(ZudaTool, BytesOutsidePrintableAsciiAreEscaped) {
  DeviceRoot root;
  // "÷" typed in UTF-8 is the system's byte 0xF7, both in texts and as the operator.
  const RunResult r = tool({"eval", "FN$CHRS(9)+'\xC3\xB7'+FN$CHRS(127)", "200\xC3\xB7" "15",
                            "'\xFF'", "'a\\b'"},
                           root);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "T \\x09\\xF7\\x7F\nN 170\nT \\xFF\nT a\\b\n");
}

TEST(ZudaTool, Options) {
  DeviceRoot root;
  DeviceRoot other;
  const RunResult r = tool({"eval", "--root", other.path().string(), "--apname=XY",
                            "WRITE('out.txt';0;ENVRON$('APNAME'))", "_$(0;2)"},
                           root);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "N \nT XY\n");
  EXPECT_EQ(ReadAll(other.path() / "out.txt"), "XY");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "out.txt"));

  // After "--" an argument that looks like an option is an expression.
  const RunResult dashed = tool({"eval", "--", "--3"}, root);
  EXPECT_EQ(dashed.out, "N 3\n");
}

TEST(ZudaTool, AFailingStartIsReportedOnStandardError) {
  DeviceRoot root;
  const RunResult r = tool({"eval", "--apname", std::string(62000, 'x'), "1"}, root);
  EXPECT_EQ(r.exit_code, 159);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("STROUTBOUND"), std::string::npos) << r.err;
}

// A symbolic link inside the root that leads outside it reaches nothing: READ$ through it reads
// nothing, WRITE through it fails (131) and creates nothing; a link that stays inside works.
TEST(ZudaTool, LinksLeadingOutsideTheRootReachNothing) {
  DeviceRoot root;
  DeviceRoot outside;
  outside.Write("secret.txt", "secret");
  root.Write("data/notes.txt", "notes");
  const auto link = [&](const std::filesystem::path& target, const char* name) {
    std::filesystem::create_symlink(target, root.path() / name);
  };
  link(outside.path() / "secret.txt", "secret.txt");
  link(outside.path(), "outside");
  link("data", "inside");
  const RunResult r = tool({"eval", "READ$('secret.txt')", "READ$('outside\\secret.txt')",
                            "WRITE('outside\\new.txt';-1;'x')", "WRITE('secret.txt';0;'x')",
                            "READ$('inside\\notes.txt')", "WRITE('inside\\new.txt';-1;'n')"},
                           root);
  EXPECT_EQ(r.out, "T \nT \nN 131\nN 131\nT notes\nN \n") << r.err;
  EXPECT_EQ(ReadAll(outside.path() / "secret.txt"), "secret");
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "new.txt"));
  EXPECT_EQ(ReadAll(root.path() / "data/new.txt"), "n");
}

}  // namespace
}  // namespace zuda::e2e
