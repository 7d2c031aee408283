// The application's Report command: the new-report wizard driven headless by key scripts, the
// report list file and print document it writes (byte for byte), the limit fields, and the
// report chooser that offers and runs what the wizard wrote.
#include "app/report_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "messages/catalog.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/headless.h"
#include "expr/brackets.h"
#include "reports/layout.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "screens/windows.h"
#include "shell/commands.h"
#include "config/app_paths.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

constexpr uint16_t kClients = 1;  // CODIGO A6, NOMBRE A30, SALDO 2-10, FECHA D8

// The entry n the wizard writes for CLIENTES with "L" on CODIGO and every field chosen.
std::string ClientEntry(int n) {
  const char* lines[] = {
      "FD$=\"Client List\"",
      "ACBOUND$=\"'CODIGO (From):':'A6':CODIGO{}>=,'CODIGO (To):':'A6':CODIGO{}<=\"",
      "OPEN$=\"clientes\"",
      "INDEX%=1",
      "DOCNAME$=\"\\My Documents\\clients\"",
      "DEVICE$=\" /WD=80\"",
  };
  std::string entry;
  for (const char* line : lines) entry += " " + std::to_string(n) + " " + line + "\r\n";
  return entry;
}
const std::string kClientList = " 0 FD$=\"'Client List'\"\r\n" + ClientEntry(1);
// Its print document: page 80 wide, the 57-column table from column 12.
const std::string kClientDocument =
    " 1  1Pg.\\  \\\x17 FN$TRIM(_DEVPAG)\r\n"
    " 3  1" + std::string(34, ' ') + "Client List\r\n"
    " 6 12CODIGO NOMBRE" + std::string(24, ' ') + "      SALDO FECHA   \r\n"
    " 7 12------ " + std::string(30, '-') + " ---------- --------\r\n"
    " 8 12\\\\\\\\\\\\|" + std::string(30, '\\') + "|#######.##|\\\\\\\\\\\\\\\\" +
    std::string(12, ' ') + "\x19" "CODIGO{1},NOMBRE{1},SALDO{1},FECHA{1}";

// The whole script of a wizard that writes kClientList: title, table 1, "L" for the first
// field, all fields, the document name.
const std::string kWizardScript =
    "Client List<Enter>"
    "<Click 1500>"
    "L<C-End>"
    "<C-End>"
    "clients<Enter>";

class ReportWizardTest : public RuntimeTest {
 protected:
  ReportWizardTest() : RuntimeTest(kWholeRuntime | kRecordTable) {}
  void InstallLayers() override {
    InstallBracketExpansion();
    InstallFieldReferences();
    InstallScreenFieldHook();
    InstallAppPaths();
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    MessageCatalogReset();
    ClearPendingMessage();
    const int16_t grid[kDisplayGridValues] = {60, 16, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    ASSERT_NO_FATAL_FAILURE(PutDemoDictionary());
    ASSERT_NO_FATAL_FAILURE(LoadAppDictionary());
    top_ = AreaTop();
  }
  void TearDown() override {
    EXPECT_EQ(WindowStackCount(), 0) << "a window was left open";
    EXPECT_EQ(ScreenCount(), 0) << "a screen was left open";
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    EXPECT_EQ(ParamBlockDepth(), 0);
    EXPECT_EQ(EnvCount(kLayoutSection), 0);
    EXPECT_EQ(Str(EnvRead(env::kRuntime, env::kDocPath)), "\\app");
    ScreenCloseAll();
    ScreenDefReleaseAll();
    SetActionDispatcher(nullptr);
    SetKeyMapLookup(nullptr);
    SetScreenSelector(nullptr, nullptr);
    WindowSystemStop();
    WindowStackReset();
    RuntimeTest::TearDown();
  }

  void Start(const std::string& script) {
    WindowSystemStop();
    backend_ = StartHeadlessForTest(script, GridSize{60, 16});
    ASSERT_NE(backend_, nullptr);
  }
  std::string Screens() const { return backend_ != nullptr ? backend_->SnapshotText() : ""; }

  ErrCode Wizard(const std::string& script) {
    Start(script);
    return NewReportWizard();
  }

  std::string List() const { return Get("My Documents/ZUreport.ppn"); }

  void MakeClients() {
    ASSERT_LE(OpenDataFile(kClients, openflag::kLock), 2);
    ASSERT_NO_FATAL_FAILURE(InsertRows(kClients, {{"C001", "Alvarez", "10"},
                                                  {"C002", "Bodegas", "20.5"},
                                                  {"C003", "Central", "3"}}));
    ASSERT_EQ(CloseDataFile(kClients), 0);
  }

  HeadlessBackend* backend_ = nullptr;
  AreaMark top_ = 0;
};

// ---- the wizard ------------------------------------------------------------------------------

TEST_F(ReportWizardTest, WizardWritesTheReportEntryAndThePrintDocument) {
  ASSERT_EQ(Wizard("<Dump>Client List<Enter><Dump><Click 1500><Dump>L<C-End><Dump><C-End>"
                   "<Dump>clients<Enter>"),
            0)
      << Str(PendingMessage()) << Screens();
  EXPECT_EQ(List(), kClientList);
  EXPECT_EQ(Get("My Documents/clients"), kClientDocument);
  // The dialogs were the wizard's, with their titles.
  for (const char* title : {"Document Title:", "Table Sel", "Limit Fields Select",
                            "Fields Selection", "Print Document Files (*.PDC)"}) {
    EXPECT_NE(Screens().find(title), std::string::npos) << title << Screens();
  }

  // A second report: an "S" limit on the name, two fields, a document with an extension (kept
  // as typed). It becomes entry 2 of the list; its key is the one led by NOMBRE.
  ASSERT_EQ(Wizard("By Name<Enter><Click 1500><Tab>S<C-End>"
                   "<Tab><Tab><Space><Tab><Space><C-End>byname.pdc<Enter>"),
            0)
      << Str(PendingMessage());
  EXPECT_EQ(List(),
            " 0 FD$=\"'Client List','By Name'\"\r\n" + ClientEntry(1) +
                " 2 FD$=\"By Name\"\r\n"
                " 2 ACBOUND$=\"'NOMBRE :':'A30':NOMBRE{}==\"\r\n"
                " 2 OPEN$=\"clientes\"\r\n"
                " 2 INDEX%=2\r\n"
                " 2 DOCNAME$=\"byname.pdc\"\r\n"
                " 2 DEVICE$=\" /WD=40\"\r\n");
  EXPECT_EQ(Get("byname.pdc"),
            " 1  1Pg.\\  \\\x17 FN$TRIM(_DEVPAG)\r\n"
            " 3  1" + std::string(16, ' ') + "By Name\r\n"
            " 6  2CODIGO NOMBRE" + std::string(24, ' ') + "\r\n"
            " 7  2------ " + std::string(30, '-') + "\r\n"
            " 8  2\\\\\\\\\\\\|" + std::string(30, '\\') + "  \x19" "CODIGO{1},NOMBRE{1}");
}

TEST_F(ReportWizardTest, ATitleThatIsListedAlreadyWritesNothing) {
  ASSERT_EQ(Wizard(kWizardScript), 0);
  std::filesystem::remove(root_ + "/My Documents/clients");
  EXPECT_EQ(Wizard(kWizardScript), err::kFileExist);
  EXPECT_EQ(List(), kClientList);
  EXPECT_FALSE(Exists("My Documents/clients"));
  // A title with a quote cannot be stored between quotes.
  EXPECT_EQ(Wizard("O'Brien<Enter>"), err::kBadInputData);
  EXPECT_EQ(List(), kClientList);
}

TEST_F(ReportWizardTest, EveryDialogCanEndTheWizardBeforeAnythingIsWritten) {
  const char* scripts[] = {
      "<Esc>",                                             // title cancelled
      "<Enter>",                                           // empty title
      "Client List<Enter><Esc>",                           // no table
      "Client List<Enter><Click 1500><C-End>",             // no limit field
      "Client List<Enter><Click 1500>X<C-End>",            // no L or S
      "Client List<Enter><Click 1500>L<C-End><Esc>",       // fields cancelled
      "Client List<Enter><Click 1500>L<C-End>"             // no field chosen
      "<Space><Tab><Space><Tab><Space><Tab><Space><C-End>",
      "Client List<Enter><Click 1500>L<C-End><C-End><Esc>",  // no document name
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    EXPECT_EQ(Wizard(script), 0) << Str(PendingMessage());
    EXPECT_FALSE(Exists("My Documents/ZUreport.ppn"));
    EXPECT_FALSE(Exists("My Documents/clients"));
  }
}

TEST_F(ReportWizardTest, AnExistingDocumentIsReplacedOnlyWhenConfirmed) {
  Put("My Documents/clients", "another report's layout");
  EXPECT_EQ(Wizard(kWizardScript + "<Dump>N"), 0);
  EXPECT_NE(Screens().find("OverWrite?"), std::string::npos) << Screens();
  EXPECT_EQ(Get("My Documents/clients"), "another report's layout");
  EXPECT_FALSE(Exists("My Documents/ZUreport.ppn"));
  EXPECT_EQ(Wizard(kWizardScript + "Y"), 0);
  EXPECT_EQ(Get("My Documents/clients"), kClientDocument);
  EXPECT_EQ(List(), kClientList);
}

TEST_F(ReportWizardTest, LimitLettersGiveTheirFields) {
  const struct {
    char letter;
    const char* fields;
  } cases[] = {
      {'L', "'SALDO (From):':'210':SALDO{}>=,'SALDO (To):':'210':SALDO{}<="},
      {'S', "'SALDO :':'210':SALDO{}=="},
      {'X', ""},
  };
  for (const auto& c : cases) {
    AreaFrame frame;
    EXPECT_EQ(Str(LimitFieldsFor(kClients, 3, c.letter)), c.fields) << c.letter;
  }
  // Lower case answers count; the first answered field is the first field with an answer.
  Start("<Dump><Tab>x<Tab>l<Tab>s<C-End>");
  {
    AreaFrame frame;
    const LimitSpecs specs = BuildLimitSpecs(kClients);
    EXPECT_EQ(specs.result, 0);
    EXPECT_EQ(specs.first_field, 2);
    EXPECT_EQ(Str(specs.fields),
              "'SALDO (From):':'210':SALDO{}>=,'SALDO (To):':'210':SALDO{}<=,"
              "'FECHA :':'D8':FECHA{}==");
  }
  EXPECT_NE(Screens().find("CODIGO(L/S):"), std::string::npos) << Screens();
}

// ---- the list file -------------------------------------------------------------------------------

TEST_F(ReportWizardTest, ReplacingAnEntryKeepsTheOthersInOrder) {
  Put("My Documents/params.ppn",
      " 0 FD$=\"'A','B'\"\r\n"
      " 0 HIDDEN$=\"'B'\"\r\n"
      " 2 FD$=\"B\"\r\n"
      " 1 FD$=\"A\"\r\n"
      " 3 FD$=\"C\"\r\n");
  ASSERT_EQ(ReplaceParameterEntry(Lit("\\My Documents\\params.ppn"), 2, Lit("X=1\r\nY=2")), 0);
  EXPECT_EQ(Get("My Documents/params.ppn"),
            " 0 FD$=\"'A','B'\"\r\n"
            " 0 HIDDEN$=\"'B'\"\r\n"
            " 1 FD$=\"A\"\r\n"
            " 2 X=1\r\n"
            " 2 Y=2\r\n"
            " 3 FD$=\"C\"\r\n");
  // A missing file is created with the entry alone.
  ASSERT_EQ(ReplaceParameterEntry(Lit("\\My Documents\\new.ppn"), 5, Lit("Z=3")), 0);
  EXPECT_EQ(Get("My Documents/new.ppn"), " 5 Z=3\r\n");
  // A write that fails leaves the file as it was.
  FilesFailAfter(1);
  EXPECT_NE(ReplaceParameterEntry(Lit("\\My Documents\\new.ppn"), 5, Lit("Z=4")), 0);
  FilesFailAfter(-1);
  EXPECT_EQ(Get("My Documents/new.ppn"), " 5 Z=3\r\n");
}

TEST_F(ReportWizardTest, ANewReportKeepsTheHiddenTitles) {
  Put("My Documents/ZUreport.ppn",
      " 0 FD$=\"'Old'\"\r\n"
      " 0 HIDDEN$=\"'Old'\"\r\n"
      " 1 FD$=\"Old\"\r\n");
  ASSERT_EQ(Wizard(kWizardScript), 0) << Str(PendingMessage());
  EXPECT_EQ(List().substr(0, List().find(" 2 ")),
            " 0 FD$=\"'Old','Client List'\"\r\n"
            " 0 HIDDEN$=\"'Old'\"\r\n"
            " 1 FD$=\"Old\"\r\n");
  EXPECT_NE(List().find(" 2 FD$=\"Client List\"\r\n"), std::string::npos) << List();
}

// ---- the chooser and the command ---------------------------------------------------------------

TEST_F(ReportWizardTest, ChooserOffersTheVisibleTitlesAndRunsTheChosenReport) {
  MakeClients();
  ASSERT_EQ(Wizard(kWizardScript), 0);
  // A hidden report before it: the chooser offers only "Client List", which is report 2.
  Put("My Documents/ZUreport.ppn",
      " 0 FD$=\"'Secret','Client List'\"\r\n"
      " 0 HIDDEN$=\"'Secret'\"\r\n"
      " 1 FD$=\"Secret\"\r\n"
      " 1 DOCNAME$=\"absent.pdc\"\r\n" +
          ClientEntry(2));

  // Enter on the first line (it has the focus) chooses it; give no limits, acknowledge the
  // output path, cancel the limits, then the chooser.
  Start("<Dump><Enter><Dump><C-End><Enter><Esc><Esc>");
  EXPECT_EQ(AppReportCommand(Lit("%APNAME%report.ppn"), 0), 0) << Str(PendingMessage());
  const std::string screens = Screens();
  EXPECT_NE(screens.find("Report Select"), std::string::npos) << screens;
  EXPECT_EQ(screens.find("Secret"), std::string::npos) << screens;
  EXPECT_NE(screens.find("Report Limits Capture"), std::string::npos) << screens;
  EXPECT_NE(screens.find("\\My Documents\\reports.txt"), std::string::npos) << screens;
  const std::string output = Get("My Documents/reports.txt");
  EXPECT_NE(output.find("Client List"), std::string::npos) << output;
  EXPECT_NE(output.find("C001   Alvarez"), std::string::npos) << output;
  EXPECT_NE(output.find("C003   Central"), std::string::npos) << output;
}

TEST_F(ReportWizardTest, ChooserWithoutAListFileSaysSo) {
  // The box names what is missing, not "No data Found".
  Start("<Enter>");
  EXPECT_EQ(ReportChooser(Lit("%APNAME%report.ppn")), 0);
  EXPECT_NE(Screens().find("ZUreport.ppn"), std::string::npos) << Screens();
  EXPECT_EQ(Screens().find("No data Found"), std::string::npos) << Screens();
}

TEST_F(ReportWizardTest, TheCommandChoosesByItsArgument) {
  InstallReportVerb();
  EXPECT_EQ(VerbHandlerOf(verb::kReport), &AppReportCommand);
  SetVerbHandler(verb::kReport, nullptr);
  // Several items: the run-time's report command on the argument (here a file that is absent).
  EXPECT_EQ(AppReportCommand(Lit("absent.ppn,1"), 0), err::kFileNotFound);
  // No argument: the wizard, whose cancel is no error.
  Start("<Esc>");
  EXPECT_EQ(AppReportCommand(kEmptyText, 0), 0);
}

}  // namespace
}  // namespace zuda
