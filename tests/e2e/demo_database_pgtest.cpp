// The demo application with its data files on PostgreSQL (ZUDA_DATABASE): the same key scripts
// give the same screens, records and report bytes as on FD/DIR files; two programs on two
// device roots (two machines) share the records.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
}  // namespace zuda::e2e
