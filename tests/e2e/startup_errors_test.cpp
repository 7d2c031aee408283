// Error boxes through the real zuda program: each box names the area of its own error (not one
// told before it, nor a lookup of the start-up that found nothing), and the failing text of an
// expression list shows once.
#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

// The dictionary in the application folder, which start-up finds only on its second look.
using ErrorBoxes = DemoDictionaryTest;

TEST_F(ErrorBoxes, EachBoxNamesTheAreaOfItsOwnError) {
  App("ZUMENU.PMT",
      "Outside the table,ExpEval _$(39;0)\r\n"
      "Bad product,ExpEval 'a'*'b'\r\n");
  const RunResult r = RunProgram("zuda", {}, root_, "<Click 1500><Enter><Click 1501><Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.screens;
  // The environment table refuses the section itself.
  EXPECT_TRUE(Has(r.screens, "Error STROUTBOUND(DynStrings): _$(39;0)")) << r.screens;
  EXPECT_TRUE(Has(r.screens, "Error SINTAXERROR(ExpExec): 'a'*'b'")) << r.screens;
  EXPECT_FALSE(Has(r.screens, "SINTAXERROR(DynStrings)")) << r.screens;
}

TEST_F(ErrorBoxes, ACalculationFileErrorNamesTheEvaluatorAndShowsItsTextOnce) {
  App("ZUCLCUSR.DAT", "A=1\r\nB='x'*2\r\n");
  const RunResult r = RunProgram("zuda", {}, root_, "");
  EXPECT_EQ(r.exit_code, 128);
  // Not "(DataFile)" from the dictionary looked for in the program's folder first.
  EXPECT_TRUE(Has(r.screens, "Error Type Mismatch(ExpExec): 'x'*2")) << r.screens;
  // The file's lines end in ";": the failing statement is not shown a second time with it.
  EXPECT_FALSE(Has(r.screens, "'x'*2;")) << r.screens;
}

TEST_F(ErrorBoxes, AFailingListShowsTheRestOfItsTextOnce) {
  const RunResult ends = RunProgram("zuda", {"/RUN:ExpEval 'a'*'b';"}, root_, "");
  EXPECT_EQ(ends.exit_code, 147);
  EXPECT_TRUE(Has(ends.screens, "(ExpExec): 'a'*'b'")) << ends.screens;
  EXPECT_FALSE(Has(ends.screens, "'a'*'b';")) << ends.screens;
  // With statements after the failing one, the rest of the list is the detail.
  const RunResult rest = RunProgram("zuda", {"/RUN:ExpEval 'a'*'b';B=2"}, root_, "");
  EXPECT_TRUE(Has(rest.screens, "'a'*'b';B=2")) << rest.screens;
}

}  // namespace
}  // namespace zuda::e2e
