// The demo with the keyboard alone, as a user on a terminal without mouse reporting meets it:
// the real zuda headless, every menu entry and command reached by keys (no taps). New records
// come from the Insert key also when the file has records, and from "Key not Found" with the
// code kept; keys do nothing while their button is greyed; every window says in its bottom rows
// which keys act in it; and the screens are drawn readably (full fields, check boxes, titles,
// the caret after a search, the delete question's default, the success message's icon).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

// Menu entries by keys: the first entry has the focus when a menu opens.
constexpr const char* kCustomers = "<Enter><Enter>";

class KeyboardPath : public DemoTest {
 protected:
  // Two customers on file: C1 Ann and C2 Bob.
  void TwoCustomers() {
    Zuda(std::string(kCustomers) + "C1<Tab>Ann<C-End><Ins>C2<Tab>Bob<C-End>");
    const std::string records = Records("clientes");
    ASSERT_TRUE(Has(records, "C1\tAnn\t") && Has(records, "C2\tBob\t")) << records;
  }
};

TEST_F(KeyboardPath, InsertAddsRecordsToAFileThatHasSomeAndControlPagesGoToBothEnds) {
  Zuda(std::string(kCustomers) + "C1<Tab>Ann<C-End>");
  // The window opens on C1 in the key entry; Insert starts a new record there.
  const RunResult r = Zuda(std::string(kCustomers) + "<Dump><Ins>C2<Tab>Bob<C-End>"
                           "<C-PgUp><Dump><C-PgDn><Dump>");
  EXPECT_TRUE(Has(Screen(r.screens, 1), "Ann")) << r.screens;
  EXPECT_TRUE(Has(Screen(r.screens, 2), "Ann")) << r.screens;  // Ctrl+PgUp: the first record
  EXPECT_TRUE(Has(Screen(r.screens, 3), "Bob")) << r.screens;  // Ctrl+PgDn: the last
  const std::string records = Records("clientes");
  EXPECT_TRUE(Has(records, "C1\tAnn\t") && Has(records, "C2\tBob\t")) << records;
}

TEST_F(KeyboardPath, KeyNotFoundThenInsertStartsTheRecordWithTheCodeTyped) {
  Zuda(std::string(kCustomers) + "C1<Tab>Ann<C-End>");
  const RunResult r =
      Zuda(std::string(kCustomers) + "C7<Tab><Enter><Dump><Ins><Dump>Zed<C-End>");
  EXPECT_TRUE(Has(r.screens, "Key not Found")) << r.screens;
  // The key fields are set back to the record shown; the key line names the code kept.
  const std::string back = Screen(r.screens, 2);
  EXPECT_TRUE(Has(back, "Code:C1") && Has(back, "Ins New C7")) << back;
  // Insert: a new record with the code typed, the focus on its name.
  const std::string fresh = Screen(r.screens, 3);
  EXPECT_TRUE(Has(fresh, "Code:C7") && Has(fresh, "Name:\xE2\x96\x88")) << fresh;
  const std::string records = Records("clientes");
  EXPECT_TRUE(Has(records, "C1\tAnn\t") && Has(records, "C7\tZed\t")) << records;
}

// Insert on a code typed in the key entry and not searched starts the record with that code
// too; after another command, the code kept from "Key not Found" is gone.
TEST_F(KeyboardPath, InsertOnATypedCodeKeepsItAndAMoveForgetsTheCodeNotFound) {
  Zuda(std::string(kCustomers) + "C1<Tab>Ann<C-End><Ins>C2<Tab>Bob<C-End>");
  const RunResult typed = Zuda(std::string(kCustomers) + "C8<Ins><Dump>Cy<C-End>");
  EXPECT_TRUE(Has(Screen(typed.screens, 1), "Code:C8")) << typed.screens;
  EXPECT_FALSE(Has(typed.screens, "Key Updated Canceled")) << typed.screens;
  // (Z9 is after every code: a key search finds the next greater code when there is one.)
  const RunResult moved = Zuda(std::string(kCustomers) + "Z9<Tab><Enter><C-PgDn><Ins><Dump>");
  EXPECT_TRUE(Has(Screen(moved.screens, 1), "Key not Found")) << moved.screens;
  const std::string shot = Screen(moved.screens, 2);
  EXPECT_TRUE(Has(shot, "Code:\xE2\x96\x88_____")) << shot;
  const std::string records = Records("clientes");
  EXPECT_TRUE(Has(records, "C1\tAnn\t") && Has(records, "C2\tBob\t") && Has(records, "C8\tCy\t"))
      << records;
  EXPECT_FALSE(Has(records, "Z9")) << records;
}

TEST_F(KeyboardPath, KeysDoNothingWhileTheirButtonIsGreyed) {
  Zuda(std::string(kCustomers) + "C1<Tab>Ann<C-End>");
  // In the key entry Search is greyed: F6 opens nothing, and the key line does not offer it.
  // Past the key it is enabled, and F6 opens the search dialog.
  const RunResult r = Zuda(std::string(kCustomers) + "<F6><Dump><Tab><Dump><F6><Dump><Esc>");
  const std::string entry = Screen(r.screens, 1);
  EXPECT_FALSE(Has(entry, "Fields Selection")) << entry;
  EXPECT_FALSE(Has(entry, "F6 Search")) << entry;
  EXPECT_TRUE(Has(Screen(r.screens, 2), "F6 Search")) << r.screens;
  EXPECT_TRUE(Has(Screen(r.screens, 3), "Fields Selection")) << r.screens;
}

TEST_F(KeyboardPath, EveryWindowShowsItsKeysAndTheStripShowsTheScreenAndTheWebAddress) {
  Zuda(std::string(kCustomers) + "C1<Tab>Ann<C-End>");
  const RunResult r = Zuda(std::string("<Dump>") + kCustomers + "<Tab><Dump><F6><Dump><Esc>",
                           {{"ZUDA_WEB", "www.example.org"}});
  const std::string menu = Screen(r.screens, 1);
  EXPECT_TRUE(Has(menu, "Enter Open") && Has(menu, "F1 Help") && Has(menu, "Esc Close")) << menu;
  const std::string window = Screen(r.screens, 2);
  for (const char* keys : {"F1 Help", "Ins New", "F6 Search", "F8 Delete", "PgUp/PgDn Prev./Next",
                           "Ctrl+PgUp/PgDn Top/Bottom", "Ctrl+End Save", "Esc Back"}) {
    EXPECT_TRUE(Has(window, keys)) << keys << "\n" << window;
  }
  // CLI.PAN's strip line "<?>Customers" is the window's title, with the maker's address.
  EXPECT_TRUE(Has(window, " Customers  |  ") && Has(window, "www.example.org")) << window;
  EXPECT_TRUE(Has(Screen(r.screens, 3), "Enter Next  Ctrl+End Ok  Esc Cancel")) << r.screens;
}

TEST_F(KeyboardPath, F1OnTheStartMenuOpensItsHelpOrSaysThereIsNone) {
  const RunResult r = Zuda("<F1>");
  EXPECT_TRUE(Has(r.screens, "Help")) << r.screens;
}

TEST_F(KeyboardPath, AFullFieldShowsItsFirstCharacterWhileFocused) {
  const RunResult r = Zuda(std::string(kCustomers) + "ABCDEF<Dump><Tab>Ann<Tab><Tab><Dump>");
  EXPECT_TRUE(Has(Screen(r.screens, 1), "Code:ABCDEF")) << r.screens;
  // The date field of eight characters, focused, shows all of them ("mm-dd-yy").
  const std::string date = Screen(r.screens, 2);
  const size_t at = date.find("since:");
  ASSERT_NE(at, std::string::npos) << date;
  const std::string shown = date.substr(at + 6, 8);
  EXPECT_TRUE(shown.size() == 8 && shown[2] == '-' && shown[5] == '-' && shown[0] >= '0' &&
              shown[0] <= '9')
      << date;
}

TEST_F(KeyboardPath, TheCaretAfterASearchStandsAtTheEndOfTheField) {
  TwoCustomers();
  // From a record's data field (the focus stays), and from a new record (the focus moves).
  Zuda(std::string(kCustomers) + "<Tab><F6><Tab>Bob<C-End>x<C-End>");
  Zuda(std::string(kCustomers) + "<Ins><F6><Tab>Ann<C-End>e<C-End>");
  const std::string records = Records("clientes");
  EXPECT_TRUE(Has(records, "C1\tAnne\t") && Has(records, "C2\tBobx\t")) << records;
}

TEST_F(KeyboardPath, EnterOnTheDeleteQuestionKeepsTheRecord) {
  Zuda(std::string(kCustomers) + "C1<Tab>Ann<C-End>");
  const RunResult kept = Zuda(std::string(kCustomers) + "<F8><Enter>");
  EXPECT_TRUE(Has(kept.screens, "Delete Record(s)?")) << kept.screens;
  EXPECT_TRUE(Has(Records("clientes"), "C1\tAnn\t"));
  Zuda(std::string(kCustomers) + "<F8>y");
  EXPECT_EQ(Records("clientes"), "");
}

// A dictionary without menus: the generated menu has the reorganisation, whose options are a
// flag list, and which ends with the success message.
TEST(KeyboardPathGenerated, FlagBoxesReadAsBoxesAndSuccessCarriesTheInformationIcon) {
  DeviceRoot root;
  root.Write(std::string(kApps) + "ZUDICC.DAT",
             ReadAll(std::filesystem::path(ZUDA_FIXTURES) / "app/ZUDICC.DAT"));
  std::filesystem::create_directories(root.path() / kDocuments);
  const RunResult r = RunProgram("zuda", {}, root, "<Down><Down><Enter><Dump><C-End><Wait>",
                                 {{"ZUDA_SIZE", "30x16"}});
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  const std::string options = Screen(r.screens, 1);
  EXPECT_TRUE(Has(options, "Reorg.:[X]")) << options;
  EXPECT_FALSE(Has(options, "[X]Y")) << options;
  EXPECT_TRUE(Has(r.screens, "(i) Process Completed")) << r.screens;
}

TEST(KeyboardPathNarrow, DialogTitlesAreReadableAtThirtyColumns) {
  DeviceRoot root;
  PutDemoApp(root);
  const RunResult r = RunProgram("zuda", {}, root, "<Down><Down><Down><Enter><Enter><Dump>",
                                 {{"ZUDA_SIZE", "30x16"}});
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_TRUE(Has(r.screens, " Report Selection ")) << r.screens;
}

}  // namespace
}  // namespace zuda::e2e
