// zuda-tool export as users run it: the demo's customers as CSV read back by an outside reader
// (the sqlite3 program's CSV import) with their accented names; the SQLite tables queried by
// key, by a second key and for a total that matches the one the report prints; records in key
// 1 order and deleted ones left out (a data file written by hand); every file at once; no
// progress line when standard error is no terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/tool_data.h"

namespace zuda::e2e {
namespace {

using ToolExport = ToolDataTest;

TEST_F(ToolExport, CustomersAsCsvReadBackWithTheirAccents) {
  ASSERT_EQ(ImportCsv("clientes", kCustomersCsv).exit_code, 0);
  const RunResult r = Tool({"export", "clientes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kCustomersCsv);
  EXPECT_EQ(r.err, "");

  if (!HaveSqlite3()) GTEST_SKIP() << "the sqlite3 program is not installed";
  std::ofstream(Outside("csv"), std::ios::binary) << r.out;
  const std::string read = Sqlite3(Outside("db"), ".import --csv '" + Outside("csv").string() +
                                                      "' c\n"
                                                      "SELECT CODIGO, NOMBRE, SALDO, FECHA "
                                                      "FROM c ORDER BY CODIGO;\n");
  EXPECT_EQ(read,
            "C001|Alvarez Hnos.|1250.50|2024-01-31\n"
            "C002|Bodegas Ruiz|80.00|\n"
            "C003|Caf\u00e9 Central|0.00|2023-02-28\n"
            "C004|Distribuciones del Norte Sur|12345.67|2020-02-29\n"
            "C005|Elena G\u00f3mez|-45.50|1999-12-31\n"
            "C006|Ferreter\u00eda L\u00f3pez|3.00|2024-06-01\n");
}

TEST_F(ToolExport, SqliteTablesAnswerByKeyAndMatchTheReportTotal) {
  if (!HaveSqlite3()) GTEST_SKIP() << "the sqlite3 program is not installed";
  ASSERT_EQ(ImportCsv("clientes", kCustomersCsv).exit_code, 0);
  // The report of the same customers, with its total line, as zuda prints it.
  PutClientsReport(root_);
  std::filesystem::remove(root_.path() / kApps / "ZUMENU.PMT");
  const RunResult report =
      RunProgram("zuda", {}, root_, "<Click 1501><Click 1501><Enter><Esc>");
  ASSERT_EQ(report.exit_code, 0) << report.err;
  const std::string printed = Data("clients.txt");
  const std::string total_line = "Total                                   13,633.67";
  ASSERT_TRUE(Has(printed, total_line)) << printed;
  std::string total = total_line.substr(total_line.rfind(' ') + 1);
  total.erase(total.find(','), 1);

  const RunResult r = Tool({"export", "--all", "--format", "sqlite", "--out", Outside("db")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Sqlite3(Outside("db"), ".schema clientes\n"),
            "CREATE TABLE IF NOT EXISTS \"clientes\" (\"CODIGO\" TEXT, \"NOMBRE\" TEXT, \"SALDO\" "
            "NUMERIC(9,2), \"FECHA\" TEXT);\n"
            "CREATE UNIQUE INDEX \"clientes_key1\" ON \"clientes\" (\"CODIGO\");\n"
            "CREATE INDEX \"clientes_key2\" ON \"clientes\" (\"NOMBRE\");\n");
  EXPECT_EQ(Sqlite3(Outside("db"),
                    "SELECT NOMBRE FROM clientes WHERE CODIGO = 'C003';\n"
                    "SELECT CODIGO FROM clientes WHERE NOMBRE = 'Elena G\u00f3mez';\n"
                    "SELECT printf('%.2f', SUM(SALDO)) FROM clientes;\n"
                    "SELECT COUNT(*) FROM clientes WHERE FECHA IS NULL;\n"
                    "SELECT typeof(SALDO) FROM clientes WHERE CODIGO = 'C004';\n"),
            "Caf\u00e9 Central\nC005\n" + total + "\n1\nreal\n");
  // Every declared file has its table; files without a data file have empty ones and are not
  // created by the export.
  EXPECT_EQ(Sqlite3(Outside("db"),
                    "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;\n"
                    "SELECT COUNT(*) FROM lineas;\n"
                    ".schema facturas\n"),
            "articulos\nclientes\nfacturas\nlineas\n0\n"
            "CREATE TABLE IF NOT EXISTS \"facturas\" (\"N_FACT\" INTEGER, \"CLIENTE\" TEXT, "
            "\"FECHA\" TEXT, \"TOTAL\" NUMERIC(9,2));\n"
            "CREATE UNIQUE INDEX \"facturas_key1\" ON \"facturas\" (\"N_FACT\");\n"
            "CREATE INDEX \"facturas_key2\" ON \"facturas\" (\"CLIENTE\", \"N_FACT\");\n");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "My Documents/lineas.FD"));

  // A second export replaces the tables instead of adding rows to them.
  ASSERT_EQ(Tool({"export", "clientes", "--format", "sqlite", "--out", Outside("db")}).exit_code,
            0);
  EXPECT_EQ(Sqlite3(Outside("db"), "SELECT COUNT(*) FROM clientes;\n"), "6\n");
}

// A data file written by hand, as dump's tests write it: records out of key order, a deleted
// one, and two records that share their key 1 value.
TEST_F(ToolExport, KeyOrderWithoutDeletedRecordsAndRepeatedKeysGetAPlainIndex) {
  // clientes: CODIGO A6, NOMBRE A30, SALDO 2-decimal 10, FECHA D8 (54 bytes).
  const auto record = [](const std::string& code, const std::string& name,
                         const std::string& saldo, const std::string& fecha) {
    return code + std::string(6 - code.size(), ' ') + name + std::string(30 - name.size(), ' ') +
           std::string(10 - saldo.size(), ' ') + saldo + fecha + std::string(8 - fecha.size(), ' ');
  };
  root_.Write("My Documents/clientes.FD", record("B2", "Bob", "5.00", "20240202") +
                                              record("\x1b" "1", "Old", "1.00", "20230101") +
                                              record("A1", "Ann", "10.50", "20240101") +
                                              record("A1", "Twin", "", ""));
  // One free number (1); key 1: A1 (2), A1 (3), B2 (0); key 2 by name: Ann, Bob, Twin.
  root_.Write("My Documents/clientes.DIR", IndexNumbers({1, 3, 1, 2, 3, 0, 2, 0, 3}));
  const RunResult r = Tool({"export", "clientes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "CODIGO,NOMBRE,SALDO,FECHA\r\n"
            "A1,Ann,10.50,2024-01-01\r\n"
            "A1,Twin,,\r\n"
            "B2,Bob,5.00,2024-02-02\r\n");

  if (!HaveSqlite3()) GTEST_SKIP() << "the sqlite3 program is not installed";
  ASSERT_EQ(Tool({"export", "1", "--format", "sqlite", "--out", Outside("db")}).exit_code, 0);
  EXPECT_EQ(Sqlite3(Outside("db"),
                    "SELECT sql FROM sqlite_master WHERE name = 'clientes_key1';\n"
                    "SELECT COUNT(*) FROM clientes WHERE CODIGO = 'A1';\n"),
            "CREATE INDEX \"clientes_key1\" ON \"clientes\" (\"CODIGO\")\n2\n");
}

TEST_F(ToolExport, AllFilesAsCsvAndBadArguments) {
  ASSERT_EQ(ImportCsv("clientes", kCustomersCsv).exit_code, 0);
  const RunResult r = Tool({"export", "--all", "--out", Outside("dir").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadAll(Outside("dir") / "clientes.csv"), kCustomersCsv);
  EXPECT_EQ(ReadAll(Outside("dir") / "lineas.csv"),
            "N_FACT,N_LINE,CODART,CANTIDAD,PRECIO,IMPORTE\r\n");
  EXPECT_EQ(Tool({"export", "--all"}).exit_code, 158);
  EXPECT_EQ(Tool({"export", "clientes", "--format", "sqlite"}).exit_code, 158);
  EXPECT_EQ(Tool({"export"}).exit_code, 158);
  EXPECT_EQ(Tool({"export", "nosuch"}).exit_code, 161);
  EXPECT_EQ(Tool({"export", "clientes", "--out", (Outside("none") / "x.csv").string()}).exit_code,
            131);
}

TEST_F(ToolExport, NoProgressLineWhenStandardErrorIsNoTerminal) {
  std::string csv = "CODIGO,NOMBRE\r\n";
  std::string expected = "CODIGO,NOMBRE,SALDO,FECHA\r\n";
  for (int i = 0; i < 6000; ++i) {
    const std::string code = "K" + std::to_string(10000 + i);
    csv += code + ",n\r\n";
    expected += code + ",n,,\r\n";
  }
  const RunResult in = ImportCsv("clientes", csv);
  ASSERT_EQ(in.exit_code, 0) << in.err;
  EXPECT_EQ(in.err, "");
  const RunResult r = Tool({"export", "clientes", "--out", Outside("csv").string()});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadAll(Outside("csv")), expected);
}

}  // namespace
}  // namespace zuda::e2e
