// Reports end to end, what they print: the real zuda on the demo dictionary (or a small one of
// the test's own), customers typed into the generated maintenance window, reports made with the
// wizard or written into the report list, run from the chooser, and their output checked byte
// for byte:
//  - a report to a serial port whose peer (a pseudo-terminal) is read only after the program
//    closed the port;
//  - wizard reports with each kind of limit (L on a field that is not a key, S on the key
//    followed by another limit, L on the key with L on another field) print the records that
//    match;
//  - a wizard report prints one line per record, no stray lines;
//  - values and totals that do not fit the 32-bit scaled form print as stars, and the run says
//    so; a record group that never ends is ended.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

// From the generated start menu: File Maintenance, the first file, the rows typed and saved
// (fields separated by <Tab>), then back to the start menu.
std::string EnterRows(const std::vector<std::string>& rows) {
  std::string keys = "<Click 1500><Click 1500>\n";
  for (const std::string& row : rows) keys += "<Click 3001>" + row + "<Click 3008>\n";
  return keys + "<Esc><Esc><Esc>\n";
}

const std::vector<std::string> kCustomers = {
    "C001<Tab>Alvarez Hnos.<Tab>1250.5",  "C002<Tab>Bodegas Ruiz<Tab>80",
    "C003<Tab>Cafe Central<Tab>0",        "C004<Tab>Distribuciones Norte<Tab>12345.67",
    "C005<Tab>Elena Gomez<Tab>-45.5",     "C006<Tab>Ferreteria Lopez<Tab>3",
};

// Reports, Reports: the chooser over the report list; Enter runs the line that has the focus.
constexpr const char* kChooser = "<Click 1501><Click 1501>";

class ReportOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutDemoDictionary(root_);
    std::filesystem::create_directories(root_.path() / kDocuments);
  }
  std::string Documents(const std::string& name) const {
    return ReadAll(root_.path() / kDocuments / name);
  }
  void PutList(const std::string& entries) const {
    root_.Write(std::string(kDocuments) + "ZUreport.ppn", entries);
  }
  DeviceRoot root_;
};

// A pseudo-terminal pair: the test keeps the master (the peer), zuda opens the terminal end as
// COM1.
struct Cable {
  int master = -1;
  std::string terminal;
  Cable() {
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    close(slave);
    terminal = name;
  }
  ~Cable() {
    if (master >= 0) close(master);
  }
  // Everything the program left at the peer; the program has ended, so this reads until the
  // line reports its other end closed.
  std::string ReadAll() const {
    std::string got;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
};

TEST_F(ReportOutputTest, AReportToASerialPortArrivesWholeAtAPeerThatReadsAfterTheClose) {
  const Cable cable;
  ASSERT_FALSE(cable.terminal.empty());
  // A title wider than the terminal's own input buffer (4 KiB): what the close used to drop
  // lay beyond it.
  const std::string title = "Codes " + std::string(5000, '=');
  root_.Write(std::string(kApps) + "codes.pdc",
              " 1  1" + title + "\r\n"
              " 2  1\\  \\|\\                  \\\x19" "CODIGO{1},NOMBRE{1}\r\n");
  PutList(" 0 FD$=\"'Codes'\"\r\n"
          " 1 FD$=\"Codes\"\r\n"
          " 1 OPEN$=\"clientes\"\r\n"
          " 1 DOCNAME$=\"codes.pdc\"\r\n"
          " 1 DEVICE$=\"COM1:9600,8,N,1,LP=0,WD=0\"\r\n");
  const RunResult r = RunProgram("zuda", {}, root_,
                                 EnterRows(kCustomers) + kChooser + "<Enter><Esc>",
                                 {{"ZUDA_COM1", cable.terminal}});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_EQ(cable.ReadAll(),
            title + "\r\n"
            "C001 Alvarez Hnos.       \r\n"
            "C002 Bodegas Ruiz        \r\n"
            "C003 Cafe Central        \r\n"
            "C004 Distribuciones Norte\r\n"
            "C005 Elena Gomez         \r\n"
            "C006 Ferreteria Lopez    \r\n");
}

// Reports, Create New: the title, the first table (clientes), the answers of the limit fields
// dialog (CODIGO, NOMBRE, SALDO, FECHA), every field, the document name.
std::string Wizard(const std::string& title, const std::string& limit_answers,
                   const std::string& document) {
  return "<Click 1501><Click 1500>\n" + title + "<Enter><Click 1500>" + limit_answers +
         "<C-End><C-End>" + document + "<Enter>\n";
}

// The chooser's first report with the limits typed, the notice of the output file closed,
// then the limits dialog and the chooser cancelled.
std::string RunFirst(const std::string& limits) {
  return std::string(kChooser) + "<Enter>" + limits + "<C-End><Enter><Esc><Esc>";
}

// The customer codes printed, in their order.
std::string CodesIn(const std::string& out) {
  std::string codes;
  for (size_t at = out.find("C00"); at != std::string::npos; at = out.find("C00", at + 1)) {
    if (!codes.empty()) codes += ",";
    codes += out.substr(at, 4);
  }
  return codes;
}

TEST_F(ReportOutputTest, WizardReportsPrintTheRecordsThatMatchEachKindOfLimit) {
  const struct {
    const char* name;
    const char* answers;  // of the limit fields dialog
    const char* limits;   // typed into the report's limits dialog
    const char* codes;    // printed
  } cases[] = {
      // A range on a field that is not a key: INDEX%=0, the whole file tested.
      {"range on SALDO", "<Tab><Tab>L", "50<Tab>2000", "C001,C002"},
      // One value on the key, then a range on another field.
      {"CODIGO and SALDO", "S<Tab><Tab>L", "C002<Tab>50<Tab>100", "C002"},
      {"CODIGO alone", "S<Tab><Tab>L", "C004<Tab><Tab>", "C004"},
      // Ranges on the key and on another field.
      {"two ranges", "L<Tab><Tab>L", "C002<Tab>C005<Tab>0<Tab>100", "C002,C003"},
      // A range on the field of key 2, in that key's order.
      {"range on NOMBRE", "<Tab>L", "B<Tab>D", "C002,C003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRoot root;
    PutDemoDictionary(root);
    std::filesystem::create_directories(root.path() / kDocuments);
    const RunResult r =
        RunProgram("zuda", {}, root,
                   EnterRows(kCustomers) + Wizard("Limits", c.answers, "limits") +
                       RunFirst(c.limits));
    EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
    EXPECT_FALSE(Has(r.screens, "Out of Data")) << r.screens;
    const std::string out = ReadAll(root.path() / kDocuments / "reports.txt");
    EXPECT_EQ(CodesIn(out), c.codes) << out;
  }
}

TEST_F(ReportOutputTest, AWizardReportPrintsOneLinePerRecordByteForByte) {
  // FECHA left out: 6 + 30 + 10 = 48 columns with blanks, centred from column 17 on 80.
  const RunResult r = RunProgram(
      "zuda", {}, root_,
      EnterRows({kCustomers[0], kCustomers[1], kCustomers[4]}) +
          "<Click 1501><Click 1500>\nCustomers<Enter><Click 1500>L<C-End>"
          "<Tab><Tab><Tab><Space><C-End>customers<Enter>\n" +
          RunFirst(""));
  ASSERT_EQ(r.exit_code, 0) << r.err << r.screens;
  const std::string document = Documents("customers");
  // The record line ends at the page width: a line one column wider wraps onto a line of its
  // own after every record.
  EXPECT_NE(document.find("#######.##" + std::string(16, ' ') + "\x19"), std::string::npos)
      << document;
  const std::string indent(16, ' ');
  std::string expected = "Pg.1   \r\n\r\n" + std::string(35, ' ') + "Customers\r\n\r\n\r\n" +
                         indent + "CODIGO NOMBRE                              SALDO\r\n" +
                         indent + "------ ------------------------------ ----------\r\n" +
                         indent + "C001   Alvarez Hnos.                     1250.50" +
                         std::string(16, ' ') + "\r\n" +
                         indent + "C002   Bodegas Ruiz                        80.00" +
                         std::string(16, ' ') + "\r\n" +
                         indent + "C005   Elena Gomez                        -45.50" +
                         std::string(16, ' ') + "\r\n";
  // The rest of the page of 72 lines is blank: the next page would start there.
  for (int line = 11; line <= 72; ++line) expected += "\r\n";
  EXPECT_EQ(Documents("reports.txt"), expected);
}

// A dictionary of one file whose amounts are wider than 32-bit scaled numbers reach.
constexpr char kAccountsDictionary[] =
    "00 Accounts\r\n"
    "01*  *01CUENTAS\r\n"
    "01         4 ACODE\r\n"
    "01        12 2AMOUNT\r\n"
    "31 by code      <   1  4\r\n";

TEST_F(ReportOutputTest, ValuesAndTotalsThatDoNotFitPrintAsStarsAndTheRunSaysSo) {
  root_.Write(std::string(kApps) + "ZUDICC.DAT", kAccountsDictionary);
  root_.Write(std::string(kApps) + "sums.pdc",
              " 1  1\\  \\|#########.##\x19" "CODE{1},AMOUNT{1} /TOTALBASE%=10\r\n"
              " 9  1Total|#########.##\x17,_#(11)\r\n");
  PutList(" 0 FD$=\"'Sums'\"\r\n"
          " 1 FD$=\"Sums\"\r\n"
          " 1 OPEN$=\"cuentas\"\r\n"
          " 1 DOCNAME$=\"sums.pdc\"\r\n"
          " 1 DEVICE$=\"\\My Documents\\sums.txt,LP=0\"\r\n");
  // 15 000 000 twice passes 21 474 836.47; the third amount does not fit by itself.
  const RunResult r = RunProgram(
      "zuda", {}, root_,
      EnterRows({"A001<Tab>15000000", "A002<Tab>15000000", "A003<Tab>999999999.99"}) +
          kChooser + "<Enter><Enter><Esc>");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_EQ(Documents("sums.txt"),
            "A001  15000000.00\r\n"
            "A002  15000000.00\r\n"
            "A003 ************\r\n"
            "\r\n"
            "\r\n"
            "\r\n"
            "\r\n"
            "\r\n"
            "Total ************\r\n");
  // The run ends with 168 naming the total that passed first.
  EXPECT_TRUE(Has(r.screens, "_#(11)")) << r.screens;
}

TEST_F(ReportOutputTest, AGroupThatNeverEndsIsEndedAndNamed) {
  root_.Write(std::string(kApps) + "still.pdc",
              " 1  1\\  \\\x19" "CODIGO{1} /ATEND$=0\r\n");
  PutList(" 0 FD$=\"'Still'\"\r\n"
          " 1 FD$=\"Still\"\r\n"
          " 1 OPEN$=\"clientes\"\r\n"
          " 1 DOCNAME$=\"still.pdc\"\r\n"
          " 1 DEVICE$=\"\\My Documents\\still.txt,LP=0\"\r\n");
  const RunResult r = RunProgram("zuda", {}, root_,
                                 EnterRows({kCustomers[0]}) + kChooser + "<Enter><Enter><Esc>");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_TRUE(Has(r.screens, "group at line 1, column 1, ATEND$=0")) << r.screens;
  // The group went round a bounded number of times on its one record.
  const std::string out = Documents("still.txt");
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), 200000u);
}

}  // namespace
}  // namespace zuda::e2e
