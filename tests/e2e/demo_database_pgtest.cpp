// The demo application with its data files on PostgreSQL (ZUDA_DATABASE): the same key scripts
// give the same screens, records and report bytes as on FD/DIR files; two programs on two
// device roots (two machines) share the records.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/demo_root.h"
#include "e2e/pg_database.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

constexpr const char* kCustomersAndArticles = "<Click 1500>";
constexpr const char* kCustomers = "<Click 1500>";
constexpr const char* kArticles = "<Click 1501>";
constexpr const char* kInvoicesMenu = "<Click 1501>";
constexpr const char* kInvoices = "<Click 1500>";
constexpr const char* kInvoiceLines = "<Click 1501>";
constexpr const char* kTop = "<Click 3002>";
constexpr const char* kBottom = "<Click 3006>";
constexpr const char* kSave = "<Click 3008>";
constexpr const char* kDelete = "<Click 3010>";

std::string Keys(std::initializer_list<const char*> parts) {
  std::string keys;
  for (const char* part : parts) keys += part;
  return keys;
}

// One device root with the demo; env says where its data lives.
struct Machine {
  DeviceRoot root;
  std::map<std::string, std::string> env;
  Machine() { PutDemoApp(root); }
  RunResult Zuda(const std::string& keys) {
    RunResult r = RunProgram("zuda", {}, root, keys, env);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
    EXPECT_EQ(r.err, "");
    return r;
  }
  std::string Records(const std::string& file) { return DemoRecords(root, file, env); }
};

// The screens of a run without the lines that differ between two device roots (none should).
std::string Screens(const RunResult& r) { return r.screens; }

TEST(DemoOnDatabase, CustomersArticlesInvoicesAndTheReportAreTheSameAsOnFiles) {
  PgDatabase db;
  ZUDA_NEED_DATABASE(db);
  Machine files;
  Machine table;
  table.env = db.Env();
  const std::vector<std::string> scripts = {
      Keys({kCustomersAndArticles, kCustomers, "C1<Tab>Ann Smith<Tab>01-02-24", kSave,
            "C2<Tab>Bob Jones<Tab>05-06-24", kSave, "<Esc><Esc>", kArticles,
            "A1<Tab>Pen<Tab>1.5", kSave, "A2<Tab>Book<Tab>12", kSave, "<Esc><Esc><Esc>",
            kInvoicesMenu, kInvoices, "1<Tab>C1<Tab>03-15-24", kSave}),
      Keys({kInvoicesMenu, kInvoiceLines, "1<Tab>1<Tab>A1<Tab>10<Tab><Dump>", kSave,
            "1<Tab>2<Tab>A2<Tab>2", kSave, "<Dump>"}),
      Keys({kInvoicesMenu, kInvoiceLines, "1<Enter><Tab><Tab><BS><BS>20", kSave, kBottom,
            kDelete, "y<Dump>"}),
      Keys({kInvoicesMenu, kInvoices, kTop, "<Dump><Esc><Esc><Esc>", kCustomersAndArticles,
            kArticles, kTop, "<Dump><Click 3004><Dump>"}),
  };
  for (const std::string& keys : scripts) {
    const RunResult on_files = files.Zuda(keys);
    const RunResult on_table = table.Zuda(keys);
    EXPECT_EQ(Screens(on_files), Screens(on_table)) << keys;
  }
  for (const char* file : {"clientes", "articulos", "facturas", "lineas"}) {
    EXPECT_EQ(files.Records(file), table.Records(file)) << file;
  }
  EXPECT_EQ(table.Records("facturas"), "1\tC1\t20240315\t30.00\n");
  EXPECT_EQ(table.Records("clientes"),
            "C1\tAnn Smith\t30.00\t20240102\nC2\tBob Jones\t\t20240506\n");
  // Nothing of the data went to the device root: it is in the database.
  EXPECT_FALSE(std::filesystem::exists(table.root.path() / kDocuments / "clientes.FD"));
  EXPECT_EQ(db.Query("SELECT count(*) FROM \"ZUDO00\".lineas"), "1");

  // The demo's customer list report, printed to a file, byte for byte.
  for (Machine* m : {&files, &table}) {
    const std::string list = ReadAll(DemoFolder() / "ZUreport.ppn");
    const std::string device = "DEVICE$=\" /WD=80\"";
    ASSERT_NE(list.find(device), std::string::npos);
    std::string to_file = list;
    to_file.replace(list.find(device), device.size(),
                    "DEVICE$=\"\\My Documents\\clients.txt,LP=14\"");
    m->root.Write(std::string(kDocuments) + "ZUreport.ppn", to_file);
    m->Zuda("<Click 1503><Click 1500><Enter><Enter><Enter><Esc><Esc><Esc>");
  }
  const std::string printed = ReadAll(files.root.path() / kDocuments / "clients.txt");
  EXPECT_TRUE(Has(printed, "Ann Smith") && Has(printed, "Bob Jones")) << printed;
  EXPECT_EQ(ReadAll(table.root.path() / kDocuments / "clients.txt"), printed);
}

TEST(DemoOnDatabase, TwoMachinesInsertingAtOnceBothKeepTheirCustomers) {
  PgDatabase db;
  ZUDA_NEED_DATABASE(db);
  Machine first;
  Machine second;
  first.env = db.Env();
  second.env = db.Env();
  // The tables exist before the two race (either could make them).
  first.Zuda(Keys({kCustomersAndArticles, kCustomers, "<Esc><Esc><Esc>"}));
  auto customers = [](const std::string& prefix) {
    std::string keys = Keys({kCustomersAndArticles, kCustomers});
    for (int i = 0; i < 15; ++i) {
      keys += "<Click 3001>" + prefix + std::to_string(10 + i) + "<Tab>Name " + prefix +
              "<Tab>01-02-24" + kSave;
    }
    return keys + "<Esc><Esc><Esc>";
  };
  RunResult a;
  RunResult b;
  std::thread one([&] { a = RunProgram("zuda", {}, first.root, customers("A"), first.env); });
  std::thread two([&] { b = RunProgram("zuda", {}, second.root, customers("B"), second.env); });
  one.join();
  two.join();
  EXPECT_EQ(a.exit_code, 0) << a.err << a.screens;
  EXPECT_EQ(b.exit_code, 0) << b.err << b.screens;
  EXPECT_EQ(db.Query("SELECT count(*) FROM \"ZUDO00\".clientes"), "30");
  // Record numbers 0..29, each once.
  EXPECT_EQ(db.Query("SELECT count(DISTINCT rn) FROM \"ZUDO00\".clientes WHERE rn < 30"), "30");
  const std::string records = first.Records("clientes");
  EXPECT_TRUE(Has(records, "A10\tName A") && Has(records, "B24\tName B")) << records;
}


// Waits (at most 20 s) until a program's screen file holds snapshot n.
bool WaitForScreen(const std::filesystem::path& file, int n) {
  return WaitForBytes(file, "--- screen " + std::to_string(n) + " ---");
}

// Writes keys to a program reading its key script from the test's pipe.
void Type(BackgroundProgram& p, const std::string& keys) {
  ASSERT_EQ(write(p.input, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

TEST(DemoOnDatabase, OfTwoMachinesChangingOneCustomerTheSecondIsToldAndSeesTheFirstsChange) {
  PgDatabase db;
  ZUDA_NEED_DATABASE(db);
  Machine first;
  Machine second;
  first.env = db.Env();
  second.env = db.Env();
  first.Zuda(Keys({kCustomersAndArticles, kCustomers, "C1<Tab>Ann Smith<Tab>01-02-24", kSave,
                   "<Esc><Esc><Esc>"}));
  // The second machine shows C1 and waits for its user.
  const std::filesystem::path screens = second.root.path() / "screens.txt";
  std::map<std::string, std::string> env = second.env;
  env["ZUDA_KEYS"] = "";
  env["ZUDA_SCREEN"] = screens.string();
  BackgroundProgram waiting = StartProgram("zuda", {}, second.root, env);
  Type(waiting, Keys({kCustomersAndArticles, kCustomers, kTop, "<Dump>\n"}));
  ASSERT_TRUE(WaitForScreen(screens, 1)) << ReadAll(screens);
  EXPECT_TRUE(Has(ReadAll(screens), "Ann Smith")) << ReadAll(screens);
  // Meanwhile the first machine changes the name and saves it.
  first.Zuda(Keys({kCustomersAndArticles, kCustomers, kTop, "Ann Jones",
                   kSave, "<Esc><Esc><Esc>"}));
  EXPECT_EQ(first.Records("clientes"), "C1\tAnn Jones\t\t20240102\n");
  // The second user changes the name too: the save is refused with the reason, the window
  // shows the record as the first machine left it.
  Type(waiting, Keys({"Ann Brown", kSave, "<Dump>\n"}));
  ASSERT_TRUE(WaitForScreen(screens, 2)) << ReadAll(screens);
  const std::string told = Screen(ReadAll(screens), 2);
  EXPECT_TRUE(Has(told, "clientes: the record was changed by")) << told;
  Type(waiting, "<Enter><Dump><Enter><Dump>\n");
  ASSERT_TRUE(WaitForScreen(screens, 4)) << ReadAll(screens);
  const std::string shown = Screen(ReadAll(screens), 4);
  EXPECT_TRUE(Has(shown, "Ann Jones")) << shown;
  Type(waiting, "<Esc><Esc><Esc><Esc>\n");
  EXPECT_EQ(waiting.Wait(), 0);
  EXPECT_EQ(first.Records("clientes"), "C1\tAnn Jones\t\t20240102\n");
}

// Amount (field 6) of every line and total (field 4) of every invoice, from zuda-tool dump.
double Field(const std::string& line, int n) {
  size_t at = 0;
  for (int i = 1; i < n; ++i) at = line.find('\t', at) + 1;
  return std::atof(line.c_str() + at);
}

TEST(DemoOnDatabase, AProgramKilledDuringSavesLeavesWholeRecordsAndTotalsInStep) {
  PgDatabase db;
  ZUDA_NEED_DATABASE(db);
  Machine m;
  m.env = db.Env();
  m.Zuda(Keys({kCustomersAndArticles, kCustomers, "C1<Tab>Ann Smith<Tab>01-02-24", kSave,
               "<Esc><Esc>", kArticles, "A1<Tab>Pen<Tab>1.5", kSave, "<Esc><Esc><Esc>",
               kInvoicesMenu, kInvoices, "1<Tab>C1<Tab>03-15-24", kSave}));
  for (const int pause_ms : {150, 400}) {
    std::map<std::string, std::string> env = m.env;
    env["ZUDA_KEYS"] = "";
    BackgroundProgram p = StartProgram("zuda", {}, m.root, env);
    std::string keys = Keys({kInvoicesMenu, kInvoiceLines});
    for (int n = 1; n <= 200; ++n) {
      keys += "1<Tab>" + std::to_string(n + pause_ms) + "<Tab>A1<Tab>" + std::to_string(n % 7 + 1) +
              "<Tab>" + kSave + "\n";
    }
    // Lines stored so far (0 before the table exists).
    const auto stored = [&db] {
      return std::atol(db.Query("SELECT count(*) FROM \"ZUDO00\".lineas").c_str());
    };
    const long before = stored();
    Type(p, keys);
    // The kill comes during the saves: after this round's first line is stored (a slow machine,
    // a sanitizer or memcheck may take seconds to get there), then a moment later.
    for (int waited = 0; waited < 600 && stored() == before; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms / 10));
    kill(p.pid, SIGKILL);
    EXPECT_EQ(p.Wait(), 128 + SIGKILL);
    // Every line stored is whole, and the invoice's total is the sum of its lines.
    const std::string lines = m.Records("lineas");
    double sum = 0;
    size_t count = 0;
    for (size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) {
      const std::string line = lines.substr(at, lines.find('\n', at) - at);
      EXPECT_EQ(Field(line, 5) * Field(line, 4), Field(line, 6)) << line;
      sum += Field(line, 6);
      ++count;
    }
    const std::string invoice = m.Records("facturas");
    EXPECT_NEAR(Field(invoice, 4), sum, 0.001) << invoice << lines;
    EXPECT_EQ(db.Query("SELECT count(*) FROM \"ZUDO00\".lineas"), std::to_string(count));
    EXPECT_GT(count, 0u) << "the program was killed before its first save";
  }
}


TEST(DemoOnDatabase, CopiesToAndFromTheDatabaseAreByteForByteAndExportsAreTheSame) {
  PgDatabase db;
  ZUDA_NEED_DATABASE(db);
  Machine files;
  files.Zuda(Keys({kCustomersAndArticles, kCustomers, "C1<Tab>Ann Smith<Tab>01-02-24", kSave,
                   "C2<Tab>Bob Jones<Tab>05-06-24", kSave, "C3<Tab>Ann Smith<Tab>07-08-24", kSave,
                   "<Esc><Esc>", kArticles, "A1<Tab>Pen<Tab>1.5", kSave, "<Esc><Esc><Esc>",
                   kInvoicesMenu, kInvoices, "1<Tab>C1<Tab>03-15-24", kSave}));
  files.Zuda(Keys({kInvoicesMenu, kInvoiceLines, "1<Tab>1<Tab>A1<Tab>10<Tab>", kSave,
                   "1<Tab>2<Tab>A1<Tab>2<Tab>", kSave, "1<Tab>3<Tab>A1<Tab>3<Tab>", kSave,
                   kTop, kDelete, "y", kBottom, kDelete, "y"}));
  const std::vector<std::string> names = {"clientes", "articulos", "facturas", "lineas"};
  std::map<std::string, std::string> before;
  for (const std::string& n : names) {
    for (const char* ext : {".FD", ".DIR"}) {
      before[n + ext] = ReadAll(files.root.path() / kDocuments / (n + ext));
    }
  }
  ASSERT_NE(before["lineas.DIR"].substr(0, 4), std::string(4, '\0'));  // freed numbers to keep
  const std::vector<std::string> where = {"--dpath", "\\Backup\\Velto\\APPS"};
  auto tool = [&](Machine& m, std::vector<std::string> args) {
    args.insert(args.begin(), where.begin(), where.end());
    const RunResult r = RunProgram("zuda-tool", args, m.root, "", db.Env());
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
    return r.out;
  };
  EXPECT_TRUE(Has(tool(files, {"copy-to-database", "--all"}), "lineas 3 records"));

  // On another machine, straight from the database: the same records, the same exports.
  Machine other;
  other.env = db.Env();
  for (const std::string& n : names) EXPECT_EQ(other.Records(n), files.Records(n)) << n;
  const RunResult on_files = RunProgram(
      "zuda-tool", {"--dpath", "\\Backup\\Velto\\APPS", "export", "clientes"}, files.root, "");
  EXPECT_EQ(tool(other, {"export", "clientes"}), on_files.out);
  // Saved on the database, then back into FD/DIR files: byte for byte what the files were.
  EXPECT_TRUE(Has(tool(other, {"copy-from-database", "--all"}), "clientes 3 records"));
  for (const auto& [file, bytes] : before) {
    EXPECT_EQ(ReadAll(other.root.path() / kDocuments / file), bytes) << file;
  }
  // The next new line reuses the number freed last, as on files.
  const std::string line =
      Keys({kInvoicesMenu, kInvoiceLines, "<Click 3001>1<Tab>9<Tab>A1<Tab>1<Tab>", kSave});
  other.Zuda(line);
  files.Zuda(line);
  // (line 1 at number 0 was deleted first, line 3 at number 2 last)
  EXPECT_EQ(db.Query("SELECT rn FROM \"ZUDO00\".lineas ORDER BY k1 DESC LIMIT 1"), "2")
      << other.Records("lineas");
  EXPECT_EQ(other.Records("lineas"), files.Records("lineas"));
}


// Reorg on a database: the rebuild of the tables gives the records of a rebuilt file, and the
// backup holds them as FD/DIR files, byte for byte what Reorg makes from the same files.
TEST(DemoOnDatabase, ReorgRebuildsTheTablesAndBacksThemUpAsFiles) {
  PgDatabase db;
  ZUDA_NEED_DATABASE(db);
  // C00003, a deleted record, C00001, C00002; no index.
  const std::string clientes = ReadAll(std::filesystem::path(ZUDA_FIXTURES) / "app/reorg/clientes.FD");
  DeviceRoot files;
  DeviceRoot table;
  for (DeviceRoot* root : {&files, &table}) {
    PutDemoDictionary(*root);
    root->Write(std::string(kDocuments) + "clientes.FD", clientes);
  }
  const RunResult copied = RunProgram("zuda-tool", {"copy-to-database", "clientes"}, table, "",
                                      db.Env());
  ASSERT_EQ(copied.exit_code, 0) << copied.err << copied.out;
  std::filesystem::remove(table.path() / kDocuments / "clientes.FD");
  // UnLock, Reorg. and Backup as offered, confirmed, the completion box closed.
  const std::string keys = "<Click 1502><Enter><Enter><Enter><Enter><Enter>";
  const RunResult on_files = RunProgram("zuda", {}, files, keys);
  ASSERT_EQ(on_files.exit_code, 0) << on_files.err << on_files.screens;
  const RunResult on_table = RunProgram("zuda", {}, table, keys, db.Env());
  ASSERT_EQ(on_table.exit_code, 0) << on_table.err << on_table.screens;
  EXPECT_FALSE(Has(on_table.screens, "Error")) << on_table.screens;
  EXPECT_EQ(db.Query("SELECT count(*) FROM \"ZUDO00\".clientes"), "3");
  EXPECT_EQ(db.Query("SELECT count(*) FROM \"ZUDO00\".\"clientes$free\""), "0");
  for (const char* name : {"clientes.FD", "clientes.DIR"}) {
    const std::string backup = std::string("Backup/Velto/Backups/") + name;
    ASSERT_TRUE(std::filesystem::exists(files.path() / backup)) << name;
    EXPECT_EQ(ReadAll(table.path() / backup), ReadAll(files.path() / backup)) << name;
  }
}

}  // namespace
}  // namespace zuda::e2e
