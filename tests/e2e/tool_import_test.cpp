// zuda-tool import as users run it on the demo application: CSV cells with quotes, commas and
// line breaks; a bad row stopping the import with its line number and nothing written before it
// lost; the refused rows and their codes; export then import giving the same data and index
// bytes; the relational updates of a save; --replace; a file another program has open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/tool_data.h"

namespace zuda::e2e {
namespace {

using ToolImport = ToolDataTest;

// The rows mix LF and CRLF line ends, and the blank line between them makes no record, which is
// why two records are reported.
TEST_F(ToolImport, CellsKeepQuotesCommasAndLineBreaks) {
  // The header starts with the UTF-8 byte order mark, and the first column must still be
  // recognised as CODIGO. The literal is split after \xBF because a C directly behind it would be
  // read as one more hex digit of the escape.
  const RunResult r = ImportCsv("clientes",
                                "\xEF\xBB\xBF" "CODIGO,NOMBRE\n"
                                "Q1,\"Say \"\"hi\"\", then\r\nleave\"\n"
                                "\n"
                                "Q2,\"a,b\"\r\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "2 records imported into clientes\n");
  // The dump writes the CR and LF inside the cell as \x0D and \x0A, so a record stays on one line.
  // The columns the CSV leaves out, SALDO and FECHA, come out empty between their tabs.
  const RunResult dump = Tool({"dump", "clientes"});
  EXPECT_EQ(dump.out,
            "Q1\tSay \"hi\", then\\x0D\\x0Aleave\t\t\n"
            "Q2\ta,b\t\t\n");
}

TEST_F(ToolImport, ABadLineStopsWithItsNumberAndKeepsWhatWasWritten) {
  const std::string csv =
      "CODIGO,NOMBRE,SALDO\r\n"
      "C001,Ann,1\r\n"
      "C002,\"two\r\nlines\",2\r\n"
      "C003,Bad,12x\r\n"
      "C004,Never,4\r\n";
  const RunResult r = ImportCsv("clientes", csv);
  EXPECT_EQ(r.exit_code, 163);
  EXPECT_TRUE(Has(r.err, "line 5: field SALDO: \"12x\" is not a number")) << r.err;
  EXPECT_TRUE(Has(r.err, "(2 records written)")) << r.err;
  EXPECT_EQ(r.out, "");
  // The two records are in the file, closed cleanly: no lock or crash mark stays, and the file
  // takes the rest of the rows afterwards.
  EXPECT_EQ(Tool({"dump", "clientes"}).out, "C001\tAnn\t1.00\t\nC002\ttwo\\x0D\\x0Alines\t2.00\t\n");
  for (const auto& e : std::filesystem::directory_iterator(root_.path() / "My Documents")) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "clientes.FD" || name == "clientes.DIR" || name == "ZUreport.ppn")
        << name;
  }
  const RunResult rest = ImportCsv("clientes", "CODIGO,NOMBRE,SALDO\r\nC004,Later,4\r\n");
  EXPECT_EQ(rest.exit_code, 0) << rest.err;
  EXPECT_TRUE(Has(Tool({"dump", "clientes"}).out, "C004\tLater\t4.00"));
}

TEST_F(ToolImport, RefusedRowsNameTheirLineAndWriteNothing) {
  // One record is stored first, so that the data file and its index exist to be compared byte by
  // byte, and so that C001 is taken for the duplicate key case.
  ASSERT_EQ(ImportCsv("clientes", "CODIGO,NOMBRE\nC001,Present\n").exit_code, 0);
  const std::string fd = Data("clientes.FD");
  const std::string dir = Data("clientes.DIR");
  struct Case {
    std::string csv;
    int code;
    std::string message;
  };
  // Each fault sits in the header or the first row, so no good row is written before it. The
  // widths decide several cases: NOMBRE holds 30 characters and gets 31, and SALDO holds 10 with
  // two decimals, while 123456789.50 needs 12 and 1.005 has a third decimal. A decimal comma, as
  // in 1,5, simply splits into one value too many. February 2023 has no 29th day.
  const Case cases[] = {
      {"CODIGO,NAME\nC009,x\n", 163, "line 1: the column \"NAME\" is no field of clientes"},
      {"CODIGO,CODIGO\nC009,x\n", 163, "line 1: the column \"CODIGO\" stands twice"},
      {"CODIGO,FECHA\nC009,2023-02-29\n", 163, "line 2: field FECHA: \"2023-02-29\" is not a valid date"},
      {"CODIGO,FECHA\nC009,31/01/2024\n", 163, "is not a date (YYYY-MM-DD)"},
      {"CODIGO,NOMBRE\nC009,1234567890123456789012345678901\n", 163, "is longer than its field"},
      {"CODIGO,NOMBRE\nC009,\xCE\xA9mega\n", 163, "Windows-1252 has no byte for"},
      {"CODIGO,SALDO\nC009,123456789.5\n", 168, "line 2: field SALDO: \"123456789.5\" does not fit"},
      {"CODIGO,SALDO\nC009,1.005\n", 168, "has more decimals than its field"},
      {"CODIGO,SALDO\nC009,1,5\n", 163, "line 2: has 3 values"},
      {"CODIGO,NOMBRE\nC001,Again\n", 183, "line 2: a record with its key 1 value is in the file"},
      {"CODIGO,NOMBRE\n,Nobody\n", 163, "line 2: its key 1 value is blank"},
      {"CODIGO,NOMBRE\nC009,x,y\n", 163, "line 2: has 3 values, the header 2"},
      {"CODIGO,NOMBRE\nC009,\"open\n", 163, "line 2: a quoted value is not closed"},
      {"CODIGO,NOMBRE\nC009,\"a\"b\n", 163, "line 2: text follows the closing quote"},
      {"", 163, "the input is empty"},
  };
  // All cases share one device root, so a case that changed the files would also make the later
  // ones fail. The CSV text in each message tells which case it was.
  for (const Case& c : cases) {
    const RunResult r = ImportCsv("clientes", c.csv);
    EXPECT_EQ(r.exit_code, c.code) << c.csv << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << c.csv << "\n" << r.err;
    EXPECT_EQ(Data("clientes.FD"), fd) << c.csv;
    EXPECT_EQ(Data("clientes.DIR"), dir) << c.csv;
  }
  EXPECT_EQ(ImportCsv("nosuch", "CODIGO\nX\n").exit_code, 161);
  // Import has no default format, whereas export without --format writes CSV.
  EXPECT_EQ(Tool({"import", "clientes"}).exit_code, 158);
  EXPECT_EQ(Tool({"import", "clientes", "--format", "xml"}).exit_code, 158);
}

// Equal bytes depend on the order of the rows: the customers are stored in CODIGO order, and
// export writes in key 1 order, so both imports meet the records in the order they were first
// stored.
TEST_F(ToolImport, ExportThenImportGivesTheSameDataAndIndexBytes) {
  ASSERT_EQ(ImportCsv("clientes", kCustomersCsv).exit_code, 0);
  const std::string fd = Data("clientes.FD");
  const std::string dir = Data("clientes.DIR");
  const RunResult csv = Tool({"export", "clientes", "--out", Outside("csv").string()});
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  EXPECT_EQ(ReadAll(Outside("csv")), kCustomersCsv);
  const RunResult db =
      Tool({"export", "clientes", "--format", "sqlite", "--out", Outside("db").string()});
  ASSERT_EQ(db.exit_code, 0) << db.err;

  for (const char* format : {"csv", "sqlite"}) {
    // Data file and index both go, so the import has to build them from nothing and no old bytes
    // can make the comparison pass.
    std::filesystem::remove_all(root_.path() / "My Documents");
    std::filesystem::create_directories(root_.path() / "My Documents");
    const std::string in = Outside(std::string(format) == "csv" ? "csv" : "db").string();
    const RunResult r = Tool({"import", "clientes", "--format", format, "--in", in});
    ASSERT_EQ(r.exit_code, 0) << format << r.err;
    EXPECT_EQ(r.out, "6 records imported into clientes\n");
    EXPECT_EQ(Data("clientes.FD"), fd) << format;
    EXPECT_EQ(Data("clientes.DIR"), dir) << format;
  }
}

// The files a line refers to are filled before lineas. A line carries no customer, so the balance
// is reached through its invoice: lines of 5.00 and 10.00 on invoice 1 make its total 15.00 and
// raise C001 from 100 to 115.00. The units sold become 2 for A1 and 1 for A2.
TEST_F(ToolImport, RowsGoInWithTheRelationalUpdatesOfASave) {
  ASSERT_EQ(ImportCsv("clientes", "CODIGO,NOMBRE,SALDO\nC001,Ann,100\n").exit_code, 0);
  ASSERT_EQ(ImportCsv("articulos", "CODART,DESCR,PRECIO\nA1,Widget,2.50\nA2,Gadget,10\n").exit_code,
            0);
  ASSERT_EQ(ImportCsv("facturas", "N_FACT,CLIENTE,FECHA\n1,C001,2024-02-01\n").exit_code, 0);
  const RunResult r = ImportCsv("lineas",
                                "N_FACT,N_LINE,CODART,CANTIDAD,PRECIO,IMPORTE\n"
                                "1,1,A1,2,2.50,5.00\n"
                                "1,2,A2,1,10,10.00\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Tool({"dump", "clientes"}).out, "C001\tAnn\t115.00\t\n");
  EXPECT_EQ(Tool({"dump", "facturas"}).out, "1\tC001\t20240201\t15.00\n");
  EXPECT_EQ(Tool({"dump", "articulos"}).out, "A1\tWidget\t2.50\t2\nA2\tGadget\t10.00\t1\n");
}

TEST_F(ToolImport, ReplaceRewritesTheRecordOfAPresentKey) {
  ASSERT_EQ(ImportCsv("clientes", kCustomersCsv).exit_code, 0);
  // C002 exists and C007 does not, so one row replaces and the other inserts, and the two are
  // counted apart. The CSV has no NOMBRE column: C002 keeps its stored name while its balance goes
  // from 80.00 to 99.00, and C007 gets a blank name.
  const RunResult r = ImportCsv("clientes", "CODIGO,SALDO\nC002,99\nC007,7\n", {"--replace"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1 records imported into clientes, 1 replaced\n");
  const std::string dump = Tool({"dump", "clientes"}).out;
  EXPECT_TRUE(Has(dump, "C002\tBodegas Ruiz\t99.00\t\n")) << dump;
  EXPECT_TRUE(Has(dump, "C007\t\t7.00\t\n")) << dump;
}

TEST_F(ToolImport, AFileAnotherProgramHasOpenIsRefused) {
  ASSERT_EQ(ImportCsv("clientes", "CODIGO\nC001\n").exit_code, 0);
  BackgroundProgram load = StartProgram("zuda-tool", {"load", "clientes"}, root_);
  ASSERT_GT(load.pid, 0);
  const std::string line = "C002\tHeld\n";
  ASSERT_EQ(write(load.input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  char got[64] = {};
  // Reading the answer to the first record proves that load has the file open before the import
  // starts; without this wait the two programs would race. Load keeps running because its input
  // has not been closed yet.
  ASSERT_NE(fgets(got, sizeof got, load.output), nullptr);
  EXPECT_STREQ(got, "ok 1\n");
  const RunResult r = ImportCsv("clientes", "CODIGO\nC003\n");
  EXPECT_EQ(r.exit_code, 175);
  EXPECT_TRUE(Has(r.err, "in use by another program")) << r.err;
  EXPECT_EQ(load.Wait(), 0);
  // The dump comes after load has ended. It shows the record load wrote and no C003, so the
  // refused import left nothing behind.
  EXPECT_EQ(Tool({"dump", "clientes"}).out, "C001\t\t\t\nC002\tHeld\t\t\n");
}

}  // namespace
}  // namespace zuda::e2e
