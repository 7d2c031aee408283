// A new user at a terminal, keyboard only: the real zuda on the terminal back end in a tmux pane
// (80x24), no pointer event ever sent. Through the demo's menus the user adds, finds, changes
// and deletes records in its maintenance windows, reading at each step from the screen which
// key does what (the key lines), and closes every window with the key the line names. The data
// files hold the result afterwards. Skipped when tmux is not installed.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"
#include "e2e/tmux_terminal.h"

namespace zuda::e2e {
namespace {

// Types the values into the fields one after the other (Tab between them) and saves the record
// with Ctrl+End.
void Fill(const TmuxTerminal& t, std::initializer_list<const char*> values) {
  bool first = true;
  for (const char* value : values) {
    if (!first) t.Keys("Tab");
    first = false;
    t.Type(value);
  }
  t.Keys("C-End");
}

// Insert, then the new record's values saved as Fill saves them.
void Insert(const TmuxTerminal& t, std::initializer_list<const char*> values) {
  t.Keys("IC");
  Fill(t, values);
}

// The search dialog (F6): the value typed into its first field (second_field: its second) and
// the search started with Ctrl+End.
::testing::AssertionResult Search(TmuxTerminal& t, const char* value, bool second_field = false) {
  t.Keys("F6");
  if (::testing::AssertionResult shown = t.WaitFor({"Fields Selection", "Ctrl+End Ok"}); !shown) {
    return shown;
  }
  if (second_field) t.Keys("Tab");
  t.Type(value);
  t.Keys("C-End");
  return ::testing::AssertionSuccess();
}

// Deletes the last record with F8 and "y" to the question (whose default is No), answers the
// end-of-file message that follows, and waits for the window to show `count` records.
::testing::AssertionResult DeleteLast(TmuxTerminal& t, const char* count) {
  t.Keys("F8");
  if (::testing::AssertionResult asked = t.WaitFor({"Delete Record(s)?", ">No<"}); !asked) {
    return asked;
  }
  t.Type("y");
  if (::testing::AssertionResult end = t.WaitFor({"End of file"}); !end) return end;
  t.Keys("Enter");
  return t.WaitFor({count}, {"End of file"});
}

// Adds records by their key lines' keys (the later ones with Insert), finds the first with the
// search dialog, changes it, deletes the last after Ctrl+PgDn, and closes the window.
TEST(KeyboardTerminal, ANewUserMaintainsEveryDemoWindowWithTheKeyboardAlone) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;
  PutDemoApp(root);
  TmuxTerminal t(root, 80, 24);
  t.Tmux("set-option -g mouse off");
  ASSERT_TRUE(t.WaitFor({"Customers and articles", "Enter Open", "F1 Help", "Esc Close"}));

  // Customers.
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"Articles", "Enter Open"}));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"Customer since:", "Ins New", "Esc Back"}));
  t.Type("C1");
  t.Keys("Tab");
  t.Type("Ann");
  ASSERT_TRUE(t.WaitFor({"Ctrl+End Save"}));
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"}));
  Insert(t, {"C2", "Bob"});
  ASSERT_TRUE(t.WaitFor({"[ 2 ]"}));
  Insert(t, {"C3", "Cy"});
  ASSERT_TRUE(t.WaitFor({"[ 3 ]"}));
  ASSERT_TRUE(t.WaitFor({"F6 Search"}));
  ASSERT_TRUE(Search(t, "Ann", true));
  ASSERT_TRUE(t.WaitFor({"Name:Ann"}, {"Fields Selection"}));
  t.Type("e");  // the caret stands at the end of the name found
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Name:Anne", "Ctrl+End Seek"}));
  ASSERT_TRUE(t.WaitFor({"Ctrl+PgUp/PgDn Top/Bottom", "F8 Delete"}));
  t.Keys("C-NPage");
  ASSERT_TRUE(t.WaitFor({"Name:Cy"}));
  ASSERT_TRUE(DeleteLast(t, "[ 2 ]"));
  ASSERT_TRUE(t.CloseWindow("Customer since:"));

  // Articles: the submenu is back; Down to its second entry.
  ASSERT_TRUE(t.WaitFor({"Articles", "Enter Open"}));
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"Units sold:", "Ins New"}));
  Fill(t, {"A1", "Pen", "1.50"});
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"}));
  Insert(t, {"A2", "Ink", "2"});
  ASSERT_TRUE(t.WaitFor({"[ 2 ]", "F6 Search"}));
  ASSERT_TRUE(Search(t, "A1"));
  ASSERT_TRUE(t.WaitFor({"Description:Pen"}, {"Fields Selection"}));
  t.Type("s");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Description:Pens", "Ctrl+End Seek"}));
  t.Keys("C-NPage");
  ASSERT_TRUE(t.WaitFor({"Description:Ink"}));
  ASSERT_TRUE(DeleteLast(t, "[ 1 ]"));
  ASSERT_TRUE(t.CloseWindow("Units sold:"));
  ASSERT_TRUE(t.WaitFor({"Articles", "Esc Close"}));
  t.Keys("Escape");  // the submenu
  ASSERT_TRUE(t.WaitFor({"Plain views"}, {"Articles"}));

  // Invoices.
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"Invoice lines", "Enter Open"}));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"Customer:", "Total:", "Ins New"}));
  Fill(t, {"1", "C1"});
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"}));
  Insert(t, {"2", "C1"});
  ASSERT_TRUE(t.WaitFor({"[ 2 ]", "F6 Search"}));
  ASSERT_TRUE(Search(t, "1"));
  ASSERT_TRUE(t.WaitFor({"Customer:C1", "Ctrl+End Save"}, {"Fields Selection"}));
  t.Keys("BSpace BSpace");
  t.Type("C2");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Customer:C2", "Ctrl+End Seek"}));
  t.Keys("C-NPage");
  ASSERT_TRUE(t.WaitFor({"Number:     2"}));
  ASSERT_TRUE(DeleteLast(t, "[ 1 ]"));
  ASSERT_TRUE(t.CloseWindow("Total:"));

  // Invoice lines: the line's amount is worked out from the article's price.
  ASSERT_TRUE(t.WaitFor({"Invoice lines", "Enter Open"}));
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"Quantity:", "Amount:", "Ins New"}));
  Fill(t, {"1", "1", "A1", "4"});
  ASSERT_TRUE(t.WaitFor({"[ 1 ]"}));
  Insert(t, {"1", "2", "A1", "2"});
  ASSERT_TRUE(t.WaitFor({"[ 2 ]", "F6 Search"}));
  ASSERT_TRUE(Search(t, "2", true));
  ASSERT_TRUE(t.WaitFor({"Line:  2", "Amount:      3.00"}, {"Fields Selection"}));
  t.Keys("Tab Tab BSpace");  // from the line's number to its quantity
  t.Type("3");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"Amount:      4.50"}));
  ASSERT_TRUE(DeleteLast(t, "[ 1 ]"));
  ASSERT_TRUE(t.CloseWindow("Amount:"));
  ASSERT_TRUE(t.WaitFor({"Invoice lines", "Esc Close"}));
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor({"Plain views"}, {"Invoice lines"}));

  // The generated view of the invoices (the start menu's focus is still on Invoices).
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"Invoices (generated)", "Enter Open"}));
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor({"N_FACT:", "CLIENTE:", "Ins New"}));
  Insert(t, {"3", "C1"});
  ASSERT_TRUE(t.WaitFor({"[ 2 ]", "F6 Search"}));
  ASSERT_TRUE(Search(t, "3"));
  ASSERT_TRUE(t.WaitFor({"CLIENTE: C1", "Ctrl+End Save"}, {"Fields Selection"}));
  t.Keys("BSpace BSpace");
  t.Type("C2");
  t.Keys("C-End");
  ASSERT_TRUE(t.WaitFor({"CLIENTE: C2", "Ctrl+End Seek"}));
  ASSERT_TRUE(DeleteLast(t, "[ 1 ]"));
  ASSERT_TRUE(t.CloseWindow("CLIENTE:"));

  // The generated view of the lines: browsed and searched (its screen names no other file, so
  // the relational updates of a line cannot run there).
  ASSERT_TRUE(t.WaitFor({"Lines (generated)", "Enter Open"}));
  t.Keys("Down Enter");
  ASSERT_TRUE(t.WaitFor({"CANTIDAD:", "IMPORTE:"}));
  t.Keys("Tab");
  ASSERT_TRUE(t.WaitFor({"F6 Search"}));
  ASSERT_TRUE(Search(t, "1"));
  ASSERT_TRUE(t.WaitFor({"CANTIDAD:     4"}, {"Fields Selection"}));
  ASSERT_TRUE(t.CloseWindow("CANTIDAD:"));
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor({"Plain views", "Esc Close"}, {"Lines (generated)"}));
  t.Keys("Escape");  // the start menu: the program ends
  EXPECT_EQ(t.ExitCode(), 0);

  const std::string customers = DemoRecords(root, "clientes");
  EXPECT_EQ(customers.substr(0, 9), "C1\tAnne\t\t") << customers;
  EXPECT_TRUE(Has(customers, "C2\tBob\t")) << customers;
  EXPECT_EQ(DemoRecords(root, "articulos"), "A1\tPens\t1.50\t4\n");
  const std::string invoices = DemoRecords(root, "facturas");
  EXPECT_EQ(invoices.substr(0, 5), "1\tC2\t") << invoices;
  EXPECT_EQ(DemoRecords(root, "lineas"), "1\t1\tA1\t4\t1.50\t6.00\n");
}

// A message box is laid out anew when the terminal changes size: its text wrapped to the new
// width, so the whole message can still be read.
TEST(KeyboardTerminal, AMessageBoxWrapsItsTextAgainAfterAResize) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  DeviceRoot root;  // no application: the missing dictionary is reported in a box
  TmuxTerminal t(root, 80, 24);
  ASSERT_TRUE(t.WaitFor({"Error File Not Found(DataFile): ZUDICC.DAT", ">OK<"}));
  t.Resize(30, 16);
  // Every word on the screen, on lines of the box's new width.
  ASSERT_TRUE(t.WaitFor({"Error File Not", "ZUDICC.DAT", ">OK<"},
                        {"Error File Not Found(DataFile): ZUDICC.DAT"}));
  t.Resize(80, 24);
  ASSERT_TRUE(t.WaitFor({"Error File Not Found(DataFile): ZUDICC.DAT", ">OK<"}));
  t.Keys("Enter");
  EXPECT_EQ(t.ExitCode(), 164);
}

}  // namespace
}  // namespace zuda::e2e
