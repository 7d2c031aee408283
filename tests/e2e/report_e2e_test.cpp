// Reports end to end, as a user makes them in zuda: on the demo dictionary with no menu file,
// the user enters customers in the generated maintenance window, then
//  - creates a report with the wizard (Reports, Create New) and runs it from the chooser
//    (Reports, Reports): the report list file, the print document and the printed file are
//    what the wizard and its layout say;
//  - runs a report whose layout prints page numbers, a centred title, labels, dashes, one
//    masked line per customer, a total and page overflow: the printed file matches byte for
//    byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

std::string Source(const std::string& relative) {
  return ReadAll(std::string(ZUDA_SOURCE_DIR) + "/" + relative);
}
std::string Fixture(const std::string& name) {
  return ReadAll(std::string(ZUDA_FIXTURES) + "/reports/run/" + name);
}

// From the generated start menu: File Maintenance, clientes, six customers typed and saved
// (names in UTF-8, as a terminal types them), then back to the start menu.
const std::string kEnterCustomers =
    "<Click 1500><Click 1500>\n"
    "<Click 3001>C001<Tab>Alvarez Hnos.<Tab>1250.5<Click 3008>\n"
    "<Click 3001>C002<Tab>Bodegas Ruiz<Tab>80<Click 3008>\n"
    "<Click 3001>C003<Tab>Caf\u00e9 Central<Tab>0<Click 3008>\n"
    "<Click 3001>C004<Tab>Distribuciones del Norte Sur<Tab>12345.67<Click 3008>\n"
    "<Click 3001>C005<Tab>Elena G\u00f3mez<Tab>-45.5<Click 3008>\n"
    "<Click 3001>C006<Tab>Ferreter\u00eda L\u00f3pez<Tab>3<Click 3008>\n"
    "<Esc><Esc><Esc>\n";

class ReportEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write("Backup/Velto/APPS/ZUDICC.DAT", Source("examples/demo/ZUDICC.DAT"));
    std::filesystem::create_directories(root_.path() / "My Documents");
  }
  std::string Documents(const std::string& name) const {
    return ReadAll(root_.path() / "My Documents" / name);
  }
  DeviceRoot root_;
};

TEST_F(ReportEndToEnd, WizardWritesAReportThatTheChooserOffersAndRuns) {
  const std::string keys = kEnterCustomers +
                           // Reports, Create New: title, table clientes, From/To on CODIGO, every
                           // field, the document "clients".
                           "<Click 1501><Click 1500>\n"
                           "Client List<Enter><Click 1500>L<C-End><C-End>clients<Enter>\n"
                           // Reports, Reports: the chooser; from C003 on; the notice of the
                           // output file; then cancel the limits and the chooser.
                           "<Click 1501><Dump><Enter>C003<C-End><Dump><Enter>"
                           "<Esc><Esc>\n";
  const RunResult r = RunProgram("zuda", {}, root_, keys);
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;

  EXPECT_EQ(Documents("ZUreport.ppn"),
            " 0 FD$=\"'Client List'\"\r\n"
            " 1 FD$=\"Client List\"\r\n"
            " 1 ACBOUND$=\"'CODIGO (From):':'A6':CODIGO{}>=,'CODIGO (To):':'A6':CODIGO{}<=\"\r\n"
            " 1 OPEN$=\"clientes\"\r\n"
            " 1 INDEX%=1\r\n"
            " 1 DOCNAME$=\"\\My Documents\\clients\"\r\n"
            " 1 DEVICE$=\" /WD=80\"\r\n");
  EXPECT_EQ(Documents("clients"),
            " 1  1Pg.\\  \\\x17 FN$TRIM(_DEVPAG)\r\n"
            " 3  1" + std::string(34, ' ') + "Client List\r\n"
            " 6 12CODIGO NOMBRE" + std::string(24, ' ') + "      SALDO FECHA   \r\n"
            " 7 12------ " + std::string(30, '-') + " ---------- --------\r\n"
            " 8 12\\\\\\\\\\\\|" + std::string(30, '\\') + "|#######.##|\\\\\\\\\\\\\\\\" +
                std::string(12, ' ') + "\x19" "CODIGO{1},NOMBRE{1},SALDO{1},FECHA{1}");

  // The chooser offered the title; the notice named the file the report went to.
  EXPECT_NE(r.screens.find("*Client List"), std::string::npos) << r.screens;
  EXPECT_NE(r.screens.find("\\My Documents\\reports.txt"), std::string::npos) << r.screens;

  // The printed page: the page number, the title centred on 80 columns, the labels and dashes
  // from column 12, and the customers from C003 to the end in key order, masked.
  const std::string out = Documents("reports.txt");
  EXPECT_EQ(out.rfind("Pg.1   \r\n", 0), 0u) << out;
  const std::string lines[] = {
      "\r\n" + std::string(34, ' ') + "Client List\r\n",
      "\r\n" + std::string(11, ' ') + "CODIGO NOMBRE" + std::string(30, ' ') + "SALDO FECHA   \r\n",
      std::string(11, ' ') + "C003   Caf\xE9 Central" + std::string(21, ' ') + "     ",
      std::string(11, ' ') + "C004   Distribuciones del Norte Sur     12345.67",
      std::string(11, ' ') + "C005   Elena G\xF3mez" + std::string(24, ' ') + "-45.50",
      std::string(11, ' ') + "C006   Ferreter\xED" "a L\xF3pez" + std::string(21, ' ') + "3.00",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << out;
    if (found != std::string::npos) at = found + line.size();
  }
  EXPECT_EQ(out.find("C001"), std::string::npos) << out;
  EXPECT_EQ(out.find("C002"), std::string::npos) << out;
}

TEST_F(ReportEndToEnd, DemoCustomersPrintTheirLayoutByteForByte) {
  PutClientsReport(root_);
  // Reports, Reports, the one report (it asks for no limits), then close the chooser.
  const RunResult r =
      RunProgram("zuda", {}, root_, kEnterCustomers + "<Click 1501><Click 1501><Enter><Esc>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_EQ(Documents("clients.txt"), Fixture("demo.expected"));
}

}  // namespace
}  // namespace zuda::e2e
