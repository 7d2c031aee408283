// Help, the About box and the field help menu through the real zuda program, headless: the
// default menu's "About" line, and F1 in maintenance windows on the screens of the application
// in tests/fixtures/app/help (W.PAN screen 1: a Calculator on Kgs and no HELP$; screen 2: HELP$
// with four-column pages per field; screen 3: HELP$ naming a file and two window commands on
// Kgs, the second without a title).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

class HelpRun : public ::testing::Test {
 protected:
  void SetUp() override { Copy("ZUDICC.DAT"); }
  void Copy(const std::string& name) {
    root_.Write(kApps + name,
                ReadAll(std::filesystem::path(ZUDA_FIXTURES) / "app/help" / name));
  }
  void WithScreens() {
    root_.Write("My Documents/README.txt", "data folder\r\n");
    for (const char* name : {"W.PAN", "W.PPN", "ZUHELP.HLP", "ZUPAGES.HLP"}) Copy(name);
  }
  RunResult Zuda(const std::vector<std::string>& args, const std::string& keys) {
    RunResult r = RunProgram("zuda", args, root_, keys);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
    EXPECT_EQ(r.err, "");
    return r;
  }
  static std::vector<std::string> Window(int screen) {
    return {"/RUN:MantMain W," + std::to_string(screen) + ",60,8,1"};
  }
  DeviceRoot root_;
};

TEST_F(HelpRun, AboutLineOfTheDefaultMenuShowsTheVersion) {
  // No start menu: the default menu is generated; its Help entry holds "Help" and "About".
  const RunResult r = Zuda({}, "<Click 1503><Dump><Click 1501>");
  EXPECT_TRUE(Has(Screen(r.screens, 1), "About")) << r.screens;
  const std::string about = Screen(r.screens, 2);
  EXPECT_TRUE(Has(about, "About Box")) << about;
  EXPECT_TRUE(Has(about, "Version 2.20 (0 EN 2 1500)")) << about;
  EXPECT_TRUE(Has(about, "Copyright 2017")) << about;
}

TEST_F(HelpRun, HelpLineWithoutAnIndexPageSaysSo) {
  const RunResult r = Zuda({}, "<Click 1503><Click 1500>");
  const std::string notice = Screen(r.screens, 1);
  EXPECT_TRUE(Has(notice, "Help Pages") && Has(notice, "Help Page not defined")) << r.screens;
}

// The only window command of Kgs is the calculator: F1 opens it at once, and the dialog's last
// value goes into the field and, saved, into the record.
TEST_F(HelpRun, F1OnACalculatorFieldOpensTheCalculatorAndWritesTheTotal) {
  WithScreens();
  const RunResult r = Zuda(Window(1), "W1<Tab><F1><Dump>5<Tab>12.5<Enter><Dump><Click 3008>");
  const std::string calculator = Screen(r.screens, 1);
  EXPECT_TRUE(Has(calculator, "Kgs:") && Has(calculator, "Tot:")) << calculator;
  EXPECT_FALSE(Has(calculator, "Untitled Window")) << calculator;
  const std::string after = Screen(r.screens, 2);
  EXPECT_TRUE(Has(after, "Kgs:  12.50")) << after;
  EXPECT_FALSE(Has(after, "Tot:")) << after;
  EXPECT_EQ(ReadAll(root_.path() / "My Documents/pesos.FD"), "W1   12.50          ");
}

// No window command, HELP$ set: F1 shows the field's page (page 101, four-column numbers)
// without a menu.
TEST_F(HelpRun, F1OnAFieldWithoutWindowCommandsShowsItsHelpPage) {
  WithScreens();
  const RunResult r = Zuda(Window(2), "<F1>");
  const std::string page = Screen(r.screens, 1);
  EXPECT_TRUE(Has(page, "Weight code") && Has(page, "Four letters or digits.")) << r.screens;
  EXPECT_FALSE(Has(r.screens, "Untitled")) << r.screens;
}

TEST_F(HelpRun, F1OffersHelpAndTheWindowCommandsWithTheirTitles) {
  WithScreens();
  const RunResult r = Zuda(Window(3), "<Tab><F1><Dump><Click 1500>");
  const std::string menu = Screen(r.screens, 1);
  for (const char* choice : {"Help", "Weights list", "Untitled Window #2"}) {
    EXPECT_TRUE(Has(menu, choice)) << choice << "\n" << menu;
  }
  // The help choice shows page 2 of ZUPAGES.HLP (two-column numbers).
  EXPECT_TRUE(Has(Screen(r.screens, 2), "The weight, page two.")) << r.screens;
}

// The demo application's customers: F1 on the code shows its page of ZUHELP.HLP.
TEST_F(HelpRun, DemoFieldsHaveTheirHelpPages) {
  PutDemoApp(root_);
  root_.Write("My Documents/README.txt", "data folder\r\n");
  const RunResult r = Zuda({}, "<Click 1500><Click 1500><F1>");
  const std::string page = Screen(r.screens, 1);
  EXPECT_TRUE(Has(page, "Customer code") && Has(page, "Up to 6 letters or digits")) << r.screens;
}

}  // namespace
}  // namespace zuda::e2e
