// Saving through the real zuda program on a small application of two files: a save runs the
// checks of fields the user never left and stores the date a blank date field shows; a typed
// date that is no date is refused where it was typed; after "Posible loss of data" answered
// Yes a record looked up by its key is shown and saved; a key search and the search dialog ask
// before they drop typed data fields; an Accept dialog's Ok button runs the checks of its
// fields as well; and a lookup window opens the file it browses although
// the calling screen does not.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

// ITEMS: CODE A4 (key), NAME A10, SINCE D8. ORDERS: NUM N4 (key), ITEM A4.
constexpr char kDictionary[] =
    "01*  *01ITEMS\r\n"
    "01         4 ACODE\r\n"
    "01        10 ANAME\r\n"
    "01         8 DSINCE\r\n"
    "31 by code      <   1  4\r\n"
    "01*  *02ORDERS\r\n"
    "01         4 NNUM\r\n"
    "01         4 AITEM\r\n"
    "32 by number    <   1  4\r\n";
constexpr char kItemScreen[] =
    "\" 10 2 2  Code:\"\r\n\" 11 2 9 1 1 4A\"\r\n"
    "\" 10 3 2  Name:\"\r\n\" 11 3 9 1 210A\"\r\n"
    "\" 10 4 2 Since:\"\r\n\" 11 4 9 1 3 8D\"\r\n";
constexpr char kItemParameters[] = "01 ALARM$=\",'A name is needed';FN$TRIM(_SCRF2$)<>''\"\r\n";
// The orders' screen opens ORDERS alone; Enter on the item code opens the items.
constexpr char kOrderScreen[] =
    "\" 10 2 2 Order:\"\r\n\" 11 2 9 2 1 4N\"\r\n"
    "\" 10 3 2  Item:\"\r\n\" 11 3 9 2 2 4A\"\r\n";
constexpr char kOrderParameters[] =
    "01 OPEN$=\"orders;2\"\r\n01 WINDOWS$=\",'MantMain ITM,1,40,6,1;'\"\r\n";
constexpr char kMenu[] = "Items,MantMain ITM,1,40,6,1\r\nOrders,MantMain ORD,1,40,5,2\r\n";

constexpr const char* kItems = "<Click 1500>";
constexpr const char* kOrders = "<Click 1501>";
constexpr const char* kTop = "<Click 3002>";
constexpr const char* kSearch = "<Click 3007>";
constexpr const char* kSave = "<Click 3008>";

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", std::localtime(&now));
  return text;
}

std::string Item(const std::string& code, const std::string& name, const std::string& since) {
  return code + std::string(4 - code.size(), ' ') + name + std::string(10 - name.size(), ' ') +
         since;
}

class DataEntrySaves : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write(std::string(kApps) + "ZUDICC.DAT", kDictionary);
    root_.Write(std::string(kApps) + "ITM.PAN", kItemScreen);
    root_.Write(std::string(kApps) + "ITM.PPN", kItemParameters);
    root_.Write(std::string(kApps) + "ORD.PAN", kOrderScreen);
    root_.Write(std::string(kApps) + "ORD.PPN", kOrderParameters);
    root_.Write(std::string(kApps) + "ZUMENU.PMT", kMenu);
  }
  RunResult Zuda(const std::string& keys) {
    RunResult r = RunProgram("zuda", {}, root_, keys);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
    return r;
  }
  std::string Items() { return ReadAll(root_.path() / kDocuments / "items.FD"); }
  std::string Orders() { return ReadAll(root_.path() / kDocuments / "orders.FD"); }
  // Two items on file: I1 Pen, I2 Cup.
  void TwoItems() {
    Zuda(std::string(kItems) + "I1<Tab>Pen<Tab>03-15-24" + kSave + "I2<Tab>Cup<Tab>04-01-24" +
         kSave);
    ASSERT_EQ(Items(), Item("I1", "Pen", "20240315") + Item("I2", "Cup", "20240401"));
  }

  DeviceRoot root_;
};

TEST_F(DataEntrySaves, SaveRunsTheChecksOfFieldsNotLeftAndStoresTheDateShown) {
  // Saved from inside the name, never left, with the Save button and with Ctrl+End: the
  // name's check refuses, nothing is written, and the focus is on the name, where typing goes
  // on.
  for (const std::string& save : {"<Tab>" + std::string(kSave), std::string("<Tab><C-End>")}) {
    const RunResult refused = Zuda(std::string(kItems) + "I1" + save + "<Enter><Dump>");
    EXPECT_TRUE(Has(refused.screens, "A name is needed")) << refused.screens;
    EXPECT_TRUE(Has(Screen(refused.screens, 2), "Name:\xE2\x96\x88")) << refused.screens;
    EXPECT_EQ(Items(), "") << save;
  }
  // The blank date shows today and stores today.
  Zuda(std::string(kItems) + "I1<Tab>" + kSave + "<Enter>Pen" + kSave);
  EXPECT_EQ(Items(), Item("I1", "Pen", Today()));
}

TEST_F(DataEntrySaves, AnAcceptDialogsOkButtonRunsTheChecksOfFieldsNotLeft) {
  root_.Write(std::string(kApps) + "ZUMENU.PMT",
              "Ask,Accept 'Name:':'A10':N$,'Qty:':'N4':Q# /ALARM$=\",'Qty above 0';_SCRF2#>0\"\r\n"
              "Show,ExpEval WRITE('out.txt';-3;_$(9;7))\r\n");
  const RunResult r = Zuda("<Click 1500>abc<Click 3100><Enter><Dump>5<Click 3100><Click 1501>");
  EXPECT_TRUE(Has(r.screens, "Qty above 0")) << r.screens;
  // The dialog stayed, its focus on the quantity.
  EXPECT_TRUE(Has(Screen(r.screens, 2), "Qty:___\xE2\x96\x88")) << r.screens;
  EXPECT_EQ(ReadAll(root_.path() / "out.txt"), "'abc','   5'");
}

TEST_F(DataEntrySaves, ADateThatIsNoDateIsRefusedWhereItWasTyped) {
  const RunResult r = Zuda(std::string(kItems) + "I1<Tab>Pen<Tab>13-45-26<Tab><Enter><Dump>" +
                           kSave + "<Enter><BS><BS><BS><BS><BS><BS><BS><BS>03-15-24" + kSave);
  EXPECT_TRUE(Has(r.screens, "Not a valid date: 13-45-26")) << r.screens;
  // The focus stayed on the date with the text typed, for the user to mend (the keys typed
  // next go into it: the date saved is the one typed over it).
  EXPECT_TRUE(Has(Screen(r.screens, 2), "Since:13-45-26")) << r.screens;
  EXPECT_EQ(Items(), Item("I1", "Pen", "20240315"));
}

TEST_F(DataEntrySaves, AfterDroppingChangesARecordLookedUpByItsKeyIsShownAndSaved) {
  TwoItems();
  // I1 shown, its name changed, Escape, "Posible loss of data" answered Yes; then I2 typed.
  const RunResult r =
      Zuda(std::string(kItems) + kTop + "Zed<Esc><Enter>I2<Tab><Dump>Mug" + kSave);
  EXPECT_TRUE(Has(r.screens, "Posible loss of data")) << r.screens;
  const std::string shown = Screen(r.screens, 2);
  EXPECT_TRUE(Has(shown, "Code:I2") && Has(shown, "Cup")) << shown;
  EXPECT_FALSE(Has(r.screens, "Bad Key")) << r.screens;
  EXPECT_EQ(Items(), Item("I1", "Pen", "20240315") + Item("I2", "Mug", "20240401"));
}

TEST_F(DataEntrySaves, KeySearchesAndTheSearchDialogAskBeforeDroppingTypedFields) {
  TwoItems();
  // A key search: No keeps the name typed (and the record's own key); it is saved.
  const RunResult no = Zuda(std::string(kItems) + kTop + "Zed<S-Tab>I2<Tab><Right><Enter>" +
                            "<Dump><Tab>" + kSave);
  EXPECT_TRUE(Has(no.screens, "Posible loss of data")) << no.screens;
  const std::string kept = Screen(no.screens, 2);
  EXPECT_TRUE(Has(kept, "Code:I1") && Has(kept, "Name:Zed")) << kept;
  EXPECT_EQ(Items(), Item("I1", "Zed", "20240315") + Item("I2", "Cup", "20240401"));

  // The search dialog: Yes shows the record found; nothing typed is written.
  const RunResult yes =
      Zuda(std::string(kItems) + kTop + "Ink" + kSearch + "I2<Enter><Enter><Enter><Enter><Dump>");
  EXPECT_TRUE(Has(yes.screens, "Posible loss of data")) << yes.screens;
  EXPECT_TRUE(Has(Screen(yes.screens, 2), "Cup")) << yes.screens;
  EXPECT_EQ(Items(), Item("I1", "Zed", "20240315") + Item("I2", "Cup", "20240401"));
}

TEST_F(DataEntrySaves, ALookupWindowOpensTheFileItBrowses) {
  TwoItems();
  // Enter on the item code: the items' window shows a record of ITEMS, which the orders'
  // screen does not open; closing it leaves the order to be saved.
  const RunResult r = Zuda(std::string(kOrders) + "1<Tab>I2<Enter><Dump><Esc><Esc>" + kSave);
  const std::string lookup = Screen(r.screens, 1);
  EXPECT_TRUE(Has(lookup, "Name:Pen") || Has(lookup, "Name:Cup")) << lookup;
  EXPECT_EQ(Orders(), "   1I2  ");
  EXPECT_EQ(Items(), Item("I1", "Pen", "20240315") + Item("I2", "Cup", "20240401"));
}

}  // namespace
}  // namespace zuda::e2e
