// Language files through the real programs: the file of the language in effect in the
// application's folder replaces the built-in texts in zuda's error boxes and generated menu and
// in zuda-tool's error lines, and a language chosen later (by the start-up calculations, by an
// expression) loads its own file.
#include <gtest/gtest.h>

#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

using LanguageRun = DemoDictionaryTest;

// Two lines: the title of error boxes and the title line of the generated menu.
constexpr const char* kGerman = "0013 Schwerer Fehler\r\n0022 Dateipflege,Erfassung\r\n";

TEST_F(LanguageRun, TheApplicationsLanguageFileGivesTheGeneratedMenuAndTheErrorBoxes) {
  App("VL_LANG_EN.MSJ", kGerman);
  const RunResult menu = RunProgram("zuda", {}, root_, "<Dump>");
  EXPECT_EQ(menu.exit_code, 0) << menu.screens;
  EXPECT_TRUE(Has(Screen(menu.screens, 1), "Dateipflege")) << menu.screens;
  EXPECT_FALSE(Has(menu.screens, "File Maintenance")) << menu.screens;

  // An error of the start-up calculations is shown in a box of the language.
  App("ZUCLCUSR.DAT", "A='x'*2\r\n");
  const RunResult failed = RunProgram("zuda", {}, root_, "");
  EXPECT_EQ(failed.exit_code, 128);
  EXPECT_TRUE(Has(failed.screens, "Schwerer Fehler")) << failed.screens;
  EXPECT_FALSE(Has(failed.screens, "Fatal Error Ocurred")) << failed.screens;
}

TEST_F(LanguageRun, ALanguageChosenAtStartUpLoadsItsFile) {
  App("VL_LANG_EN.MSJ", "0009 Error-EN \r\n");
  App("VL_LANG_ES.MSJ", "0009 Fallo \r\n0013 Error grave\r\n");
  App("ZUCLCUSR.DAT", "_$(0;4;'ES')\r\nA='x'*2\r\n");
  const RunResult r = RunProgram("zuda", {}, root_, "");
  EXPECT_EQ(r.exit_code, 128);
  EXPECT_TRUE(Has(r.screens, "Error grave")) << r.screens;
  EXPECT_TRUE(Has(r.screens, "Fallo Type Mismatch(ExpExec): 'x'*2")) << r.screens;

  // And back: the English file answers again once the language is EN.
  App("ZUCLCUSR.DAT", "_$(0;4;'ES');_$(0;4;'EN')\r\nA='x'*2\r\n");
  const RunResult back = RunProgram("zuda", {}, root_, "");
  EXPECT_TRUE(Has(back.screens, "Error-EN Type Mismatch")) << back.screens;
}

TEST_F(LanguageRun, ZudaToolSpeaksTheApplicationsLanguageToo) {
  App("VL_LANG_EN.MSJ", "0009 Fehler \r\n");
  App("VL_LANG_ES.MSJ", "0009 Fallo \r\n");
  const RunResult r =
      RunProgram("zuda-tool", {"eval", "'a'*'b'", "_$(0;4;'ES')", "'a'*'b'"}, root_, "");
  EXPECT_EQ(r.out,
            "E 147 Fehler SINTAXERROR(ExpExec): 'a'*'b'\nT ES\n"
            "E 147 Fallo SINTAXERROR(ExpExec): 'a'*'b'\n");
}

TEST_F(LanguageRun, WithoutALanguageFileTheBuiltInTextsStay) {
  App("ZUCLCUSR.DAT", "A='x'*2\r\n");
  const RunResult r = RunProgram("zuda", {}, root_, "");
  EXPECT_TRUE(Has(r.screens, "Fatal Error Ocurred")) << r.screens;
  EXPECT_TRUE(Has(r.screens, "Error Type Mismatch")) << r.screens;
}

}  // namespace
}  // namespace zuda::e2e
