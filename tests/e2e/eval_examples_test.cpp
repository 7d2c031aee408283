// The expression language as authors meet it through zuda-tool eval: operators and their
// precedence, rounding, the wildcard, kinds, _PRECIS, masks and dates in both day orders. Each
// group runs in one process, so assignments carry over within it.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

// Runs lists of expressions through zuda-tool eval and compares its printed lines with expected
// ones. Each Group pairs expressions with output lines by position, and the first test gives every
// group a run of its own. splitLines turns the captured output into the vector both tests compare.
// A second test covers errors and the exit code.
struct Group {
  const char* name;
  std::vector<std::string> expressions;
  // Each line is a kind letter, a space and the value; a zero result usually prints as "N " with
  // the trailing space, which must be kept.
  std::vector<std::string> lines;
};

// Empty text gives no lines, and a final newline adds no empty one: "N 7\nN \n" becomes {"N 7", "N
// "}.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const Group kGroups[] = {
    {"precedence and unary minus",
     {"1+2*3", "(1+2)*3", "10-4-3", "2*-3", "-2*3", "2--3"},
     {"N 7", "N 9", "N 3", "N -6", "N -6", "N 5"}},
    {"division, rdiv and the percent operators",
     {"7/2", "1/3", "2/3", "5/0", "200%15", "200\xC3\xB7" "15"},
     {"N 3.5", "N .33", "N .67", "N ", "N 30", "N 170"}},
    {"rounding with !",
     {"1.25!1", "-1.25!1", "1.25!2", "123.45!-1", "_PRECIS=3", "3.456!1"},
     {"N 1.3", "N -1.3", "N 1.25", "N 120", "N .3", "N 3.5"}},
    {"comparisons and the wildcard",
     {"5>3", "'abc'<'abd'", "'ab'<'abc'", "'ABC'=='abc'", "'abcdef'=='ABC*'", "'xxabyy'=='*AB'",
      "'abcdef'<>'ABC*'"},
     {"N 1", "N 1", "N 1", "N ", "N 1", "N 1", "N 1"}},
    {"bit and logic operators",
     {"6&3", "4|1", "5|1", "1&&2", "655.36&&1", "1@@2", "1@@1"},
     {"N 2", "N 5", "N ", "N 1", "N ", "N 1", "N "}},
    {"texts, kinds and assignments",
     {"'a'+'b'", "A=B=7", "A+B", "A$='x'", "A$=5", "A$"},
     {"T ab", "N 7", "N 14", "T x", "E 128 Error Type Mismatch(ExpExec): A$=5", "T x"}},
    {"integer variables round half away from zero",
     {"I=0.5", "I", "I=-0.5", "I", "I=0.49", "I"},
     {"N .5", "N 1", "N -.5", "N -1", "N .49", "N "}},
    {"_PRECIS changes what a number variable holds",
     {"X#=1.5", "_PRECIS=3", "X#", "_PRECIS=0", "0"},
     {"N 1.5", "N .3", "N .15", "N 0", "N 0"}},
    {"masks",
     {"FN$MASK('#,###.##';1234.5)", "FN$MASK('###.##';12.5)", "FN$MASK('\\-\\';'AB')", "FN$MASK('\\\\-\\\\';'AB')"},
     {"T 1,234.50", "T  12.50", "T A-B", "T AB-  "}},
    {"dates in month-day and day-month order",
     {"FN$DATE('20261218';1)", "FN$DATE('20261218';2)", "FN$DATE('20261218';3)",
      "_$(0;4;'ES')", "FN$DATE('20261218';1)", "FN$DATE('20261218';2)"},
     {"T 12-18-26", "T 12-18-2026", "T Dec 2026", "T ES", "T 18-12-26", "T 18-12-2026"}},
};

TEST(EvalExamples, GroupsGiveTheirLines) {
  for (const Group& g : kGroups) {
    DeviceRoot root;
    std::vector<std::string> args = {"eval"};
    args.insert(args.end(), g.expressions.begin(), g.expressions.end());
    const RunResult r = RunProgram("zuda-tool", args, root, "");
    // The exit code is left unchecked here because one group contains a failing assignment on
    // purpose.
    EXPECT_EQ(splitLines(r.out), g.lines) << g.name << "\n" << r.err;
  }
}

TEST(EvalExamples, ErrorsStopOnlyTheirOwnExpression) {
  DeviceRoot root;
  const RunResult r = RunProgram("zuda-tool", {"eval", "'a'*'b'", "5=3", "1+1"}, root, "");
  // Both errors echo their expression in r.out, in order, and 1+1 still gives its line.
  EXPECT_EQ(splitLines(r.out),
            (std::vector<std::string>{"E 147 Error SINTAXERROR(ExpExec): 'a'*'b'",
                                      "E 147 Error SINTAXERROR(ExpExec): 5=3", "N 2"}));
  EXPECT_EQ(r.exit_code, 147);  // the code of the last error, even when later ones succeed
}

}  // namespace
}  // namespace zuda::e2e
