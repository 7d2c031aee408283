// The field help menu of maintenance windows and its applets: the choices and their command
// texts, and the menu run headless by key scripts on screens of the screen file W.PAN below
// (screen 1 without HELP$, a Calculator on Kgs; screen 2 with HELP$ naming four-column pages;
// screen 3 with HELP$ naming a file and two window commands on Kgs, the second untitled).
#include "app/field_help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/help.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "expr/store.h"
#include "maint/maint.h"
#include "platform/headless.h"
#include "screens/dialog_fixture.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "screens/windows.h"

namespace zuda {
namespace {

// Three fields on each screen: Code A4, Kgs (2 decimals, width 6), Note A10.
std::string ScreenFile() {
  std::string pan;
  for (int s = 1; s <= 3; ++s) {
    const std::string n = " " + std::to_string(s);
    pan += "\"" + n + "0 2 2 Code:\"\r\n\"" + n + "1 2 9 0 0 4A\"\r\n";
    pan += "\"" + n + "0 3 2  Kgs:\"\r\n\"" + n + "1 3 9 0 0 62\"\r\n";
    pan += "\"" + n + "0 4 2 Note:\"\r\n\"" + n + "1 4 9 0 010A\"\r\n";
  }
  return pan;
}

constexpr const char* kParameters =
    "01 WINDOWS$=\",'Calculator;',\"\r\n"
    "02 HELP$=\"WHELP.HLP,1\"\r\n"
    "03 HELP$=\"WPAGES.HLP\"\r\n"
    "03 WINDOWS$=\",'MantMain W,1,60,8,1,,,,Weights list;ExpEval _USER01=7;',\"\r\n";

std::vector<std::string> g_runs;

ErrCode RecordingRunner(StrVal command, uint16_t verb_number) noexcept {
  g_runs.push_back(Str(command) + "/" + std::to_string(verb_number));
  return 0;
}

class FieldHelpTest : public DialogTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialogTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    Put("app/W.PAN", ScreenFile());
    Put("app/W.PPN", kParameters);
    Put("app/WHELP.HLP", "0101 Weight code\r\n0101 Four letters or digits.\r\n");
    Put("app/WPAGES.HLP", "01 Code\r\n01 Page one.\r\n02 Kgs\r\n02 Page two.\r\n");
    g_runs.clear();
    SetMantCommandRunner(RecordingRunner);
    InstallFieldHelp();
  }
  void TearDown() override {
    if (ScreenCount() > 0) (void)ScreenClose();
    if (window_ != kNoWindow) WindowDestroy(window_);
    SetMantCommandRunner(nullptr);
    SetMantFieldHelpHook(nullptr);
    DialogTest::TearDown();
  }

  // Opens screen s of W on a window of its own, with field `field` current.
  void Open(uint16_t s, uint16_t field, const std::string& script = "") {
    WindowSystemStop();
    backend_ = StartHeadlessForTest(script, GridSize{60, 16});
    ASSERT_NE(backend_, nullptr);
    WindowRequest request;
    request.kind = window_kind::kMaintenance;
    request.columns = 60;
    request.rows = 10;
    request.procedure = MaintenanceWindowProcedure;
    window_ = ScreenWindowCreate(request);
    ASSERT_NE(window_, kNoWindow);
    ScreenLoadRequest load;
    load.file = Lit("W");
    const std::string name = "W" + std::to_string(s);
    load.name = T(name);
    load.number = s;
    ASSERT_EQ(ScreenOpen(load, window_, kEmptyText), 0) << S(PendingMessage());
    ScreenAt()->current_field = field;
  }
  std::string Choices(uint16_t field) {
    AreaFrame frame;
    return S(FieldHelpChoices(field));
  }
  std::string Command(uint16_t field, uint16_t choice) {
    AreaFrame frame;
    return S(FieldHelpCommand(field, choice));
  }
  std::string Value(uint16_t n) {
    AreaFrame frame;
    return S(ScreenFieldValue(n));
  }
  bool Shown(const std::string& text) const {
    return backend_ != nullptr && backend_->SnapshotText().find(text) != std::string::npos;
  }

  HeadlessBackend* backend_ = nullptr;
  WindowHandle window_ = kNoWindow;
};

TEST_F(FieldHelpTest, ChoicesAndTheirCommands) {
  const struct {
    uint16_t screen, field;
    const char* choices;
    std::vector<std::string> commands;
  } cases[] = {
      {1, 1, "", {}},                                              // nothing at all
      {1, 2, "Untitled Window #1", {std::string(Str(kCalculatorCommand))}},
      {2, 1, "Help", {"Help WHELP.HLP,101"}},                      // HELP$ with a page base
      {2, 3, "Help", {"Help WHELP.HLP,103"}},
      {3, 1, "Help", {"Help WPAGES.HLP,1"}},                       // HELP$ naming a file
      {3, 2, "Help,Weights list,Untitled Window #2",
       {"Help WPAGES.HLP,2", "MantMain W,1,60,8,1,,,,Weights list", "ExpEval _USER01=7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen) + "/" + std::to_string(c.field));
    ASSERT_NO_FATAL_FAILURE(Open(c.screen, c.field));
    EXPECT_EQ(Choices(c.field), c.choices);
    for (size_t i = 0; i < c.commands.size(); ++i) {
      EXPECT_EQ(Command(c.field, static_cast<uint16_t>(i + 1)), c.commands[i]) << i + 1;
    }
    EXPECT_EQ(Command(c.field, static_cast<uint16_t>(c.commands.size() + 1)), "");
    EXPECT_EQ(Command(c.field, 0), "");
    (void)ScreenClose();
    WindowDestroy(window_);
    window_ = kNoWindow;
  }
}

TEST_F(FieldHelpTest, AppletNamesAndTheirAcceptCommands) {
  EXPECT_EQ(S(AppletCommand(Lit(" Calculator "))), S(kCalculatorCommand));
  EXPECT_EQ(S(AppletCommand(Lit("Add_Applet"))), S(kAddAppletCommand));
  EXPECT_EQ(S(AppletCommand(Lit("calculator"))), "");  // names are case-sensitive
  EXPECT_EQ(S(AppletCommand(Lit("MantMain X"))), "");
  EXPECT_EQ(S(kCalculatorCommand),
            "Accept 'Kgs:':'26','Tot:':'26' /FD$=\"_SUM#,_TOT#\":ASSIGN$=\",_SUM#+_TOT#\":"
            "_SUM#$=\"_TOT#\":NO_EDIT$=\"_TOT#\"");
  EXPECT_EQ(S(kAddAppletCommand),
            "Accept 'Kgs:':'26':,'Tot:':'26' /ASSIGN$=\"0,_SCRF1#+_SCRF2#\":"
            "_SCRF1#$=\"_SCRF2#,_SCRF1#\":NOEDIT$=\"_SCRF2#\":WRITE$=\"_clc#=_SCRF2#\"");
}

// The only choice runs at once: the calculator opens without a selection dialog, and its last
// value goes into the field; cancelled, the field keeps its value.
TEST_F(FieldHelpTest, TheOnlyWindowCommandOpensTheCalculatorAndItsTotalIsWritten) {
  ASSERT_NO_FATAL_FAILURE(Open(1, 2, "5<Tab><Dump><BS><BS><BS><BS><BS><BS>12.5<Enter>"));
  EXPECT_EQ(FieldHelpMenu(), 0);
  EXPECT_EQ(IntegerVar(sysint::kCurEdFld), 2);
  EXPECT_TRUE(Shown("Kgs:") && Shown("Tot:")) << backend_->SnapshotText();
  EXPECT_FALSE(Shown("Untitled Window")) << backend_->SnapshotText();
  EXPECT_EQ(Value(2), " 12.50");
  EXPECT_EQ(WindowStackCount(), 1);  // the dialog is gone

  (void)ScreenClose();
  WindowDestroy(window_);
  ASSERT_NO_FATAL_FAILURE(Open(1, 2, "5<Esc>"));
  ASSERT_EQ(ScreenSetFieldValue(vflag::kV, 2, Lit("3")), 0);
  EXPECT_EQ(FieldHelpMenu(), 0);
  EXPECT_EQ(Value(2), "  3.00");
}

// The calculator keeps a running total: leaving Kgs adds it to Tot.
TEST_F(FieldHelpTest, TheCalculatorAddsKgsToTheTotal) {
  ASSERT_NO_FATAL_FAILURE(Open(1, 2, "5<Tab><Enter>"));
  EXPECT_EQ(FieldHelpMenu(), 0);
  EXPECT_EQ(Value(2), "  5.00");
}

TEST_F(FieldHelpTest, HelpAloneShowsTheFieldsPage) {
  ASSERT_NO_FATAL_FAILURE(Open(2, 1, "<Enter>"));
  EXPECT_EQ(FieldHelpMenu(), 0);
  EXPECT_TRUE(Shown("Weight code") && Shown("Four letters or digits.")) << backend_->SnapshotText();
  EXPECT_FALSE(Shown("Untitled")) << backend_->SnapshotText();
}

TEST_F(FieldHelpTest, AMissingPageIsToldWithItsReference) {
  ASSERT_NO_FATAL_FAILURE(Open(3, 3, "<Enter>"));
  EXPECT_EQ(FieldHelpMenu(), 0);
  EXPECT_TRUE(Shown("Help Pages") && Shown("Help Page not defined") && Shown("WPAGES.HLP,3"))
      << backend_->SnapshotText();
}

// Several choices: a selection dialog; a window command runs as a lookup of the field with the
// default verb MantMain; cancelling runs nothing.
TEST_F(FieldHelpTest, SeveralChoicesAreOfferedAndTheChosenCommandRunsAsALookup) {
  ASSERT_NO_FATAL_FAILURE(Open(3, 2, "<Dump><Click 1502>"));
  EXPECT_EQ(FieldHelpMenu(), kFieldLookupDone);
  EXPECT_TRUE(Shown("Weights list") && Shown("Untitled Window #2")) << backend_->SnapshotText();
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0], "ExpEval _USER01=7/5");
  EXPECT_EQ(ScreenAt()->work_flag, 2);

  (void)ScreenClose();
  WindowDestroy(window_);
  ASSERT_NO_FATAL_FAILURE(Open(3, 2, "<Esc>"));
  EXPECT_EQ(FieldHelpMenu(), 0);
  EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(FieldHelpTest, WithoutAScreenNothingHappens) {
  EXPECT_EQ(FieldHelpMenu(), 0);
  EXPECT_EQ(FieldHelpMenu(7), 0);
  AreaFrame frame;
  EXPECT_EQ(S(FieldHelpChoices(1)), "");
}

// The maintenance lookup of a field whose window command is an applet opens the applet; other
// commands go on to the runner that was installed before.
TEST_F(FieldHelpTest, LookupsOpenAppletsAndPassOtherCommandsOn) {
  ASSERT_NO_FATAL_FAILURE(Open(1, 2, "<Tab>7<Enter>"));
  ScreenAt()->work_flag = 2;
  const MantCommandRunner runner = MantCommandRunnerOf();
  ASSERT_NE(runner, nullptr);
  EXPECT_EQ(runner(Lit("Calculator"), 3), 0);
  EXPECT_EQ(Value(2), "  7.00");
  EXPECT_EQ(runner(Lit("MantMain X"), 3), 0);
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0], "MantMain X/3");
  InstallFieldHelp();  // again: the runner is not put in front of itself
  EXPECT_EQ(MantCommandRunnerOf(), runner);
}

}  // namespace
}  // namespace zuda
