// The demo application of examples/demo, run as `make run` sets it up: every file of the folder
// copied into the application folder "\Backup\Velto\APPS" of a fresh device root and the report
// list also into "\My Documents", where the data files are made. The real zuda program is driven
// headless with key scripts through the start menu and its submenus into the maintenance
// windows of customers, articles, invoices and invoice lines; afterwards the data files hold
// what the user typed and what the relational updates of ZURELUP.DAT worked out from it. Runs
// on the same device root see the data of the runs before them, as a second `make run` does.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

// Menu entries and command buttons, by control identifier.
constexpr const char* kCustomersAndArticles = "<Click 1500>";  // top level, then its entries:
constexpr const char* kCustomers = "<Click 1500>";
constexpr const char* kArticles = "<Click 1501>";
constexpr const char* kInvoicesMenu = "<Click 1501>";  // top level, then its entries:
constexpr const char* kInvoices = "<Click 1500>";
constexpr const char* kInvoiceLines = "<Click 1501>";
constexpr const char* kTop = "<Click 3002>";
constexpr const char* kBottom = "<Click 3006>";
constexpr const char* kSave = "<Click 3008>";
constexpr const char* kDelete = "<Click 3010>";

const std::string kApplication = "\\Backup\\Velto\\APPS";

std::string Keys(std::initializer_list<const char*> parts) {
  std::string keys;
  for (const char* part : parts) keys += part;
  return keys;
}

std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}
std::string RightAligned(const std::string& text, size_t width) {
  return std::string(width - text.size(), ' ') + text;
}

// Today's date as the data files store it (YYYYMMDD).
std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", std::localtime(&now));
  return text;
}

class DemoApp : public DemoTest {
 protected:
  std::string DataFile(const std::string& name) {
    return ReadAll(root_.path() / kDocuments / name);
  }
};

TEST_F(DemoApp, StartMenuOpensItsSubmenusAndAGeneratedView) {
  const RunResult r =
      Zuda("<Dump><Click 1500><Dump><Esc><Click 1501><Dump><Esc><Click 1502><Click 1501><Dump>");
  const std::string top = Screen(r.screens, 1);
  for (const char* label : {"Customers and articles", "Invoices", "Plain views", "Reports", "Help"}) {
    EXPECT_TRUE(Has(top, label)) << label << "\n" << top;
  }
  EXPECT_FALSE(Has(top, "Articles")) << top;
  // Each submenu shows the entries of its node: Customers, Articles; then Invoices, Invoice
  // lines (Escape closed the first submenu).
  const std::string customers = Screen(r.screens, 2);
  EXPECT_TRUE(Has(customers, "Customers<") && Has(customers, "Articles")) << customers;
  const std::string invoices = Screen(r.screens, 3);
  EXPECT_TRUE(Has(invoices, "Invoice lines")) << invoices;
  EXPECT_FALSE(Has(invoices, "Articles")) << invoices;
  // "Plain views": the maintenance window of the invoice lines on a generated screen, one
  // label per field of the file; the generated files are gone after the run.
  const std::string view = Screen(r.screens, 4);
  EXPECT_TRUE(Has(view, "N_LINE:") && Has(view, "CANTIDAD:") && Has(view, "IMPORTE:")) << view;
  EXPECT_FALSE(TemporaryFilesLeft(root_));
}

TEST_F(DemoApp, ACustomerIsAddedSavedAndFoundByTheNextRun) {
  const RunResult first = Zuda(Keys({kCustomersAndArticles, kCustomers, "<Dump>",
                                     "C1<Tab>Ann Smith<Tab>01-02-24", kSave}));
  const std::string window = Screen(first.screens, 1);
  // The title is the status strip of CLI.PAN; the status line names the file.
  EXPECT_TRUE(Has(window, " Customers  |  ") && Has(window, "[Customers]")) << window;
  EXPECT_TRUE(Has(window, "Code:") && Has(window, "Customer since:")) << window;
  // CODIGO A6, NOMBRE A30, SALDO 2-decimal 10 (no invoices yet: blank), FECHA D8.
  EXPECT_EQ(DataFile("clientes.FD"),
            Padded("C1", 6) + Padded("Ann Smith", 30) + std::string(10, ' ') + "20240102");
  EXPECT_EQ(Records("clientes"), "C1\tAnn Smith\t\t20240102\n");

  // The next run starts on the same data: the first record is the one saved before.
  const RunResult second = Zuda(Keys({kCustomersAndArticles, kCustomers, kTop, "<Dump>"}));
  EXPECT_TRUE(Has(Screen(second.screens, 1), "Ann Smith")) << second.screens;
  EXPECT_EQ(Records("clientes"), "C1\tAnn Smith\t\t20240102\n");
}

// The checks of ALARM$ refuse a value when the focus leaves its field: a message box shows the
// check's message, and nothing reaches the data file.
TEST_F(DemoApp, FieldChecksRefuseBadValuesWithTheirMessages) {
  const struct {
    std::string keys;
    const char* message;
    const char* data_file;
  } cases[] = {
      {Keys({kCustomersAndArticles, kCustomers, "C1<Tab><Tab>"}), "A customer needs a name",
       "clientes.FD"},
      {Keys({kCustomersAndArticles, kArticles, "A1<Tab>Pen<Tab>0<Tab>"}),
       "The price must be above 0", "articulos.FD"},
      {Keys({kInvoicesMenu, kInvoices, "1<Tab>C9<Tab>"}), "There is no customer with this code",
       "facturas.FD"},
      {Keys({kInvoicesMenu, kInvoiceLines, "5<Tab>"}), "There is no invoice with this number",
       "lineas.FD"},
  };
  for (const auto& c : cases) {
    const RunResult r = Zuda(c.keys);
    EXPECT_TRUE(Has(r.screens, "Information Message") && Has(r.screens, c.message))
        << c.message << "\n" << r.screens;
    EXPECT_EQ(DataFile(c.data_file), "") << c.message;
  }
}

// A save from inside a field runs the checks the user would have met on leaving it: nothing is
// written until they pass; the date a new customer's screen shows is the one stored. An
// invoice line refuses an article code that is not on file, as an invoice refuses a customer's.
TEST_F(DemoApp, SavesRunTheChecksAndStoreTheDateShown) {
  const RunResult customer =
      Zuda(Keys({kCustomersAndArticles, kCustomers, "C1<Tab>", kSave, "<Enter>Ann", kSave}));
  EXPECT_TRUE(Has(customer.screens, "A customer needs a name")) << customer.screens;
  EXPECT_EQ(Records("clientes"), "C1\tAnn\t\t" + Today() + "\n");

  const RunResult article =
      Zuda(Keys({kCustomersAndArticles, kArticles, "A1<Tab>Pen<Tab>0", kSave}));
  EXPECT_TRUE(Has(article.screens, "The price must be above 0")) << article.screens;
  EXPECT_EQ(DataFile("articulos.FD"), "");

  Zuda(Keys({kInvoicesMenu, kInvoices, "1<Tab>C1<Tab>03-15-24", kSave}));
  const RunResult line = Zuda(Keys({kInvoicesMenu, kInvoiceLines, "1<Tab>1<Tab>A9<Tab>"}));
  EXPECT_TRUE(Has(line.screens, "There is no article with this code")) << line.screens;
  EXPECT_EQ(DataFile("lineas.FD"), "");
}

// The generated view of the invoice lines opens the files its relational updates change (the
// demo's own screen names them in its OPEN$): a line saved there keeps the three totals.
TEST_F(DemoApp, TheGeneratedLinesViewSavesALineWithItsTotals) {
  const std::pair<const char*, const char*> records[] = {
      {"clientes", "C1\tAnn\t0\t20240102\n"},
      {"articulos", "A1\tPen\t1.50\t0\n"},
      {"facturas", "1\tC1\t20240315\t0\n"}};
  const std::string input = root_.path().string() + ".lines";
  for (const auto& [file, line] : records) {
    std::ofstream(input, std::ios::binary) << line;
    const RunResult loaded = RunProgram("zuda-tool", {"load", "--dpath", kApplication, file},
                                        root_, "", {{kStandardInput, input}});
    ASSERT_EQ(loaded.exit_code, 0) << file << loaded.err;
  }
  std::filesystem::remove(input);
  const RunResult r = Zuda("<Click 1502><Click 1501>1<Tab>1<Tab>A1<Tab>2<Tab>1.5<Tab>3" +
                           std::string(kSave));
  EXPECT_FALSE(Has(r.screens, "Error")) << r.screens;
  EXPECT_EQ(Records("lineas"), "1\t1\tA1\t2\t1.50\t3.00\n");
  EXPECT_EQ(Records("facturas"), "1\tC1\t20240315\t3.00\n");
  EXPECT_EQ(Records("clientes"), "C1\tAnn\t3.00\t20240102\n");
  EXPECT_EQ(Records("articulos"), "A1\tPen\t1.50\t2\n");
  EXPECT_FALSE(TemporaryFilesLeft(root_));
}

TEST_F(DemoApp, TheHelpEntryShowsTheDemosHelp) {
  const RunResult r = Zuda("<Click 1505><Click 1500>");  // Help, after Reorganization
  EXPECT_TRUE(Has(r.screens, "Using the demo") && Has(r.screens, "F1 on a field explains it"))
      << r.screens;
}

// Saving, changing and deleting invoice lines keeps three totals through ZURELUP.DAT: the
// invoice's TOTAL, the customer's SALDO and the article's VENDIDO. The screens work out the
// line's amount (PERFORM$ and UPDFIELDS$) and show the names of related records (ASSIGN$).
TEST_F(DemoApp, InvoiceLinesKeepTheTotalsOfInvoiceCustomerAndArticle) {
  Zuda(Keys({kCustomersAndArticles, kCustomers, "C1<Tab>Ann Smith<Tab>01-02-24", kSave,
             "<Esc><Esc>", kArticles, "A1<Tab>Pen<Tab>1.5", kSave, "A2<Tab>Book<Tab>12", kSave,
             "<Esc><Esc><Esc>", kInvoicesMenu, kInvoices, "1<Tab>C1<Tab>03-15-24", kSave}));
  EXPECT_EQ(Records("facturas"), "1\tC1\t20240315\t\n");

  // Two lines: 10 pens, 2 books. The article's description and price come with its code.
  const RunResult lines =
      Zuda(Keys({kInvoicesMenu, kInvoiceLines, "1<Tab>1<Tab>A1<Tab>10<Tab><Dump>", kSave,
                 "1<Tab>2<Tab>A2<Tab>2", kSave}));
  const std::string line = Screen(lines.screens, 1);
  EXPECT_TRUE(Has(line, "A1__ Pen")) << line;
  EXPECT_TRUE(Has(line, "Amount:     15.00")) << line;
  EXPECT_EQ(Records("lineas"), "1\t1\tA1\t10\t1.50\t15.00\n1\t2\tA2\t2\t12.00\t24.00\n");
  EXPECT_EQ(Records("facturas"), "1\tC1\t20240315\t39.00\n");
  EXPECT_EQ(Records("clientes"), "C1\tAnn Smith\t39.00\t20240102\n");
  EXPECT_EQ(Records("articulos"), "A1\tPen\t1.50\t10\nA2\tBook\t12.00\t2\n");

  // The invoice's lines by its number (Enter on the key field); line 1 changed to 20 pens,
  // then the last line deleted: the old amounts come off, the new one goes on.
  Zuda(Keys({kInvoicesMenu, kInvoiceLines, "1<Enter><Tab><Tab><BS><BS>20", kSave, kBottom,
             kDelete, "y"}));
  EXPECT_EQ(Records("lineas"), "1\t1\tA1\t20\t1.50\t30.00\n");
  EXPECT_EQ(Records("facturas"), "1\tC1\t20240315\t30.00\n");
  EXPECT_EQ(Records("clientes"), "C1\tAnn Smith\t30.00\t20240102\n");
  EXPECT_EQ(Records("articulos"), "A1\tPen\t1.50\t20\nA2\tBook\t12.00\t\n");
  // N_FACT N6, CLIENTE A6, FECHA D8, TOTAL 2-decimal 10.
  EXPECT_EQ(DataFile("facturas.FD"),
            RightAligned("1", 6) + Padded("C1", 6) + "20240315" + RightAligned("30.00", 10));

  // The invoice shows its customer's name; the article its sales value (20 x 1.50).
  const RunResult views = Zuda(Keys({kInvoicesMenu, kInvoices, kTop, "<Dump><Esc><Esc><Esc>",
                                     kCustomersAndArticles, kArticles, kTop, "<Dump>"}));
  const std::string invoice = Screen(views.screens, 1);
  EXPECT_TRUE(Has(invoice, "Customer:C1") && Has(invoice, " Ann Smith_")) << invoice;
  EXPECT_TRUE(Has(invoice, "Total:     30.00")) << invoice;
  EXPECT_TRUE(Has(Screen(views.screens, 2), "Sales value:     30.00")) << views.screens;
}

// Enter on a field with a WINDOWS$ lookup opens the maintenance window of the related file on
// the code typed, where the missing record is added; back in the first window the new record
// is used.
TEST_F(DemoApp, LookupsOpenTheRelatedFileToFindOrAddARecord) {
  const RunResult r = Zuda(
      Keys({kInvoicesMenu, kInvoices, "7<Tab>C7<Enter><Dump>", "<Tab>Carl", kSave, "<Esc><Esc>",
            "<Tab>03-15-24", kSave, "<Esc><Esc>", kInvoiceLines, "7<Tab>1<Tab>A9<Enter><Dump>",
            "<Tab>Lamp<Tab>20", kSave, "<Esc><Esc>", "<Tab>3<Tab><Dump>", kSave}));
  const std::string customers = Screen(r.screens, 1);
  EXPECT_TRUE(Has(customers, "[Customers]") && Has(customers, "Code:C7")) << customers;
  const std::string articles = Screen(r.screens, 2);
  EXPECT_TRUE(Has(articles, "[Articles]") && Has(articles, "Code:A9")) << articles;
  const std::string line = Screen(r.screens, 3);
  EXPECT_TRUE(Has(line, "[Invoice lines]") && Has(line, "A9__ Lamp")) << line;
  EXPECT_TRUE(Has(line, "Amount:     60.00")) << line;

  // The customer added from the lookup keeps the date its screen showed: today.
  EXPECT_EQ(Records("clientes"), "C7\tCarl\t60.00\t" + Today() + "\n");
  EXPECT_EQ(Records("articulos"), "A9\tLamp\t20.00\t3\n");
  EXPECT_EQ(Records("facturas"), "7\tC7\t20240315\t60.00\n");
  EXPECT_EQ(Records("lineas"), "7\t1\tA9\t3\t20.00\t60.00\n");
}

}  // namespace
}  // namespace zuda::e2e
