// Confirm, the SelectionDialog with buttons and with a list box, and the FlagListDialog, driven
// headless by key scripts; and their command forms.
#include "screens/dialogs.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "messages/catalog.h"
#include "platform/headless.h"
#include "expr/brackets.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "screens/windows.h"
#include "screens/dialog_fixture.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

// Drives modal dialogs with scripted keys, so a dialog call can return without a user. Start puts
// a fresh headless backend in place of the running one, Select runs a whole selection on it, and
// Screens reads back what that backend recorded. The order matters: start with the script first,
// call the dialog next, and read the screens before another Start replaces backend_.
class DialogsTest : public DialogTest {
 protected:
  // Stops the window system started before, so one test can run several scripts in turn. The 60 x
  // 16 grid given here is separate from the 40 x 12 display grid of the fixture.
  void Start(const std::string& script) {
    WindowSystemStop();
    backend_ = StartHeadlessForTest(script, GridSize{60, 16});
    ASSERT_NE(backend_, nullptr);
  }
  // Flags 1 gives buttons, and the tests add 2 for the list box. A failed assertion in Start
  // returns from Start alone, so the dialog call below still runs.
  uint16_t Select(const std::string& script, const std::string& list, uint16_t flags = 1,
                  const std::string& title = "Choose") {
    Start(script);
    return SelectionDialog(T(title), T(list), flags);
  }
  std::string Screens() { return backend_ != nullptr ? backend_->SnapshotText() : ""; }

  // Null until the first Start, which is why Screens checks it.
  HeadlessBackend* backend_ = nullptr;
};

// ---- Confirm --------------------------------------------------------------------------------------

TEST_F(DialogsTest, ConfirmIsTrueOnlyForYes) {
  // A new script is started before each further question, as the key of the last one is used up.
  Start("Y");
  EXPECT_TRUE(Confirm(Lit("Delete it?")));
  EXPECT_NE(Screens().find("Delete it?"), std::string::npos) << Screens();
  Start("N");
  EXPECT_FALSE(Confirm(Lit("Delete it?")));
  Start("<Esc>");
  EXPECT_FALSE(Confirm(Lit("Delete it?")));
}

TEST_F(DialogsTest, ConfirmReadsYesFromTheLanguageFile) {
  // The file has to be written before the catalog is reset and the language set, so that message
  // 0011 comes from it.
  Put("VL_LANG_EN.MSJ", "0011 Ss,Nn\n");
  MessageCatalogReset();
  ASSERT_EQ(SetDefaultLanguage(), 0);
  ASSERT_EQ(S(MessageText("0011")), "Ss,Nn");
  // The Y key still picks Yes although the answer letters are now S and N: Confirm has to compare
  // the answer with the message text, not with a fixed "Y".
  Start("Y");  // the Yes button answers "S" in this language
  EXPECT_TRUE(Confirm(Lit("Seguro?")));
  Start("N");
  EXPECT_FALSE(Confirm(Lit("Seguro?")));
  // Drops the texts read from this test's file, so they don't reach later tests.
  MessageCatalogReset();
}

// ---- SelectionDialog --------------------------------------------------------------------------------

TEST_F(DialogsTest, ButtonsAnswerByKeysAndTaps) {
  // Answers count from 1 in list order, and 0 means no choice. For "<Down><Up><Up><Enter>" the
  // highlight goes from none to 3, then 2, then 1. Button ids start at 1500, so a click on 1501
  // answers 2.
  const struct {
    const char* script;
    uint16_t answer;
  } cases[] = {
      {"<Down><Enter>", 3},              // no highlight: Down takes the last
      {"<Up><Enter>", 1},                // and Up the first
      {"<Up><Up><Enter>", 3},            // Up from the first wraps to the last
      {"<Down><Down><Enter>", 1},        // Down from the last wraps to the first
      {"<Down><Up><Up><Enter>", 1},
      {"<Up><Esc>", 0},                  // Escape answers 0
      {"<Enter>", 0},                    // nothing highlighted
      {"<Click 1501>", 2},               // a tap on a button
      {"", 0},                           // the end of the script closes it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Select(c.script, "Alpha,'Beta',Gamma"), c.answer);
    // The answer is also left in kStat, where the command form hands it to its caller.
    EXPECT_EQ(IntegerVar(sysint::kStat), c.answer);
    EXPECT_EQ(WindowStackCount(), 0);
  }
}

TEST_F(DialogsTest, ButtonsShowTheirCaptionsUnderTheTitle) {
  // The dump has to come before Escape, while the buttons are still on the screen.
  Select("<Down><Dump><Esc>", "Alpha,'Beta',Gamma", 1, "Pick one");
  const std::string screens = Screens();
  EXPECT_NE(screens.find("Pick one"), std::string::npos) << screens;
  for (const char* caption : {"Alpha", "Beta", "Gamma"}) {
    EXPECT_NE(screens.find(caption), std::string::npos) << caption << "\n" << screens;
  }
  EXPECT_EQ(screens.find("'Beta'"), std::string::npos) << screens;  // quotes removed
}

TEST_F(DialogsTest, ManyButtonsStillFitTheScreen) {
  std::string list;
  // Thirty buttons are more than the grid has rows, so they can't stand one to a row. The last has
  // id 1500 + 29 = 1529.
  for (int i = 1; i <= 30; ++i) list += (i > 1 ? "," : "") + std::string("Item") + std::to_string(i);
  EXPECT_EQ(Select("<Dump><Click 1529>", list), 30);
  EXPECT_NE(Screens().find("Item30"), std::string::npos) << Screens();
}

TEST_F(DialogsTest, ListBoxAnswersTheSelectedLine) {
  // Unlike the buttons, the list box starts with a selection, so a bare Enter answers 1 and not 0.
  const struct {
    const char* script;
    uint16_t answer;
  } cases[] = {
      {"<Enter>", 1},  // the first line is selected at the start
      {"<Down><Down><Enter>", 3},
      {"<Down><Up><Enter>", 1},
      {"<Down><Esc>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Select(c.script, "Alpha,Beta,Gamma", 1 | 2), c.answer);
  }
  Select("<Dump><Esc>", "Alpha,Beta,Gamma", 1 | 2, "Lines");
  EXPECT_NE(Screens().find("Gamma"), std::string::npos) << Screens();
}

TEST_F(DialogsTest, NothingToOfferGivesNotFound) {
  Start("");
  // An empty title or an empty list is refused with kNotFound, which callers can tell from the 0
  // of a cancelled dialog.
  EXPECT_EQ(SelectionDialog(Lit(""), Lit("A,B"), 1), kNotFound);
  EXPECT_EQ(SelectionDialog(Lit("T"), Lit(""), 1), kNotFound);
}

TEST_F(DialogsTest, GeometryIsTheSameAfterwards) {
  // Taken before Select starts its backend, so the comparison covers both the start and the
  // dialog.
  const GridMetrics before = GridActive();
  Select("<Up><Enter>", "A,B");
  const GridMetrics after = GridActive();
  EXPECT_EQ(after.columns, before.columns);
  EXPECT_EQ(after.rows, before.rows);
}

// ---- FlagListDialog ------------------------------------------------------------------------------------

TEST_F(DialogsTest, FlagListShowsTheBitsAndStoresTheEditedOnes) {
  // Item i stands for bit 2^(i-1): 5 = 1 + 4 ticks A and C. The dump records that state before N
  // clears A, leaving 4.
  ASSERT_EQ(SetIntegerVar(sysint::kUser01, 5), 0);
  Start("<Dump>N<Tab><Tab><Enter>");
  EXPECT_EQ(FlagListDialog(Lit("Flags"), Lit("A,B,C"), sysint::kUser01), 0);
  EXPECT_EQ(IntegerVar(sysint::kUser01), 4);  // A unticked, C kept
  const std::string screens = Screens();
  // Ticked fields show the logical word of 1 ("Y"), the others nothing.
  EXPECT_TRUE(std::regex_search(screens, std::regex("A:_*Y"))) << screens;
  // The pattern lets fill underscores stand between label and value, so a Y right after B's fill
  // would be found.
  EXPECT_FALSE(std::regex_search(screens, std::regex("B:_*Y"))) << screens;
  EXPECT_TRUE(std::regex_search(screens, std::regex("C:_*Y"))) << screens;
}

TEST_F(DialogsTest, FlagListWithCheckBoxes) {
  ASSERT_EQ(SetIntegerVar(sysint::kUser01, 5), 0);
  // This bit turns the Y/N fields into check boxes, where Space toggles. From 5, A goes off (4)
  // and B goes on (6). The script has no Enter, yet the edits are stored after the Tab past C.
  SetIntegerBits(sysint::kAuxStat, 16);
  Start("<Space><Tab><Space><Tab><Tab>");
  EXPECT_EQ(FlagListDialog(Lit("Flags"), Lit("A,B,C"), sysint::kUser01), 0);
  EXPECT_EQ(IntegerVar(sysint::kUser01), 6);
}

TEST_F(DialogsTest, FlagListCancelledOrEmpty) {
  ASSERT_EQ(SetIntegerVar(sysint::kUser01, 5), 0);
  Start("N<Esc>");
  // The N typed into A is dropped with the dialog: the variable is written on acceptance, so it
  // still holds 5.
  EXPECT_EQ(FlagListDialog(Lit("Flags"), Lit("A,B,C"), sysint::kUser01), err::kUserCanceled);
  EXPECT_EQ(IntegerVar(sysint::kUser01), 5);
  // An empty list gives the same code as a cancel, while a variable number out of range has its
  // own error.
  EXPECT_EQ(FlagListDialog(Lit("Flags"), Lit(""), sysint::kUser01), err::kUserCanceled);
  EXPECT_EQ(FlagListDialog(Lit("Flags"), Lit("A"), 999), err::kDataOutBound);
}

// ---- command forms --------------------------------------------------------------------------------------

TEST_F(DialogsTest, CommandForms) {
  Start("<Click 1500>");
  // The command returns a status, and the choice itself goes to kStat. A title without items is
  // bad input.
  EXPECT_EQ(SelectionCommand(Lit("'Pick',One,Two"), 0), 0);
  EXPECT_EQ(IntegerVar(sysint::kStat), 1);
  EXPECT_EQ(SelectionCommand(Lit("Pick"), 0), err::kBadInputData);

  Start("<Tab>y<Enter>");
  // The second argument names the variable that takes the bits. BITS has no value yet, so both
  // fields start unticked; Tab passes X and y ticks Y, giving 2.
  EXPECT_EQ(FlagListCommand(Lit("Opts,BITS,X,Y"), 0), 0);
  // Gives back the string area used by the evaluation, as TearDown compares its top with the
  // starting mark.
  AreaFrame frame;
  EXPECT_EQ(S(EvaluateText(Lit("BITS"))), "2");
  // B$ is a string variable and can't take the bits.
  EXPECT_EQ(FlagListCommand(Lit("Opts,B$,X"), 0), err::kBadInputData);
}

}  // namespace
}  // namespace zuda
