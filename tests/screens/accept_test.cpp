// Accept dialogs driven headless by key scripts: the values list, assignments and condition,
// the keys that confirm and cancel, defaults and remembered values, input redirection, the bad
// inputs that must end with a code and no window, Accept and continue, and menu Accept.
#include "screens/accept.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/field_refs.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "expr/brackets.h"
#include "screens/screen_def.h"
#include "screens/windows.h"
#include "screens/dialog_fixture.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

constexpr char kDictionary[] =
    "01*  *01ITEMS\r\n"
    "01         6 ACODE\r\n"
    "01        20 ANAME\r\n"
    "01         6 NQTY\r\n"
    "31 by code      <   1  6\r\n";

// The number of cells between the corners of the frame whose title is `title` in a snapshot.
int FrameWidth(const std::string& screens, const std::string& title) {
  const std::string corner = "\u2554";  // the top left corner
  const size_t at = screens.find(corner + "\u2550 " + title + " ");
  if (at == std::string::npos) return -1;
  const size_t end = screens.find("\u2557", at);  // the top right corner
  if (end == std::string::npos) return -1;
  int cells = 0;
  for (size_t i = at + corner.size(); i < end; ++i) {
    if ((static_cast<unsigned char>(screens[i]) & 0xC0) != 0x80) ++cells;  // UTF-8 lead bytes
  }
  return cells;
}

struct Outcome {
  ErrCode result = 0;
  uint16_t key = 0;
  std::string values;
  std::string condition;
};

class AcceptTest : public DialogTest {
 protected:
  void InstallLayers() override {
    InstallBracketExpansion();
    InstallFieldReferences();
    InstallScreenFieldHook();
  }

  void LoadItems() {
    Put("apps/TTDICC.DAT", kDictionary);
    ASSERT_EQ(LoadDictionary(Lit("TT"), Lit("\\apps"), kDefaultDataFolder), 0)
        << S(PendingMessage());
  }

  Outcome Run(const std::string& script, const std::string& text,
              const std::string& title = "Ask") {
    backend_ = StartHeadlessForTest(script, GridSize{60, 16});
    EXPECT_NE(backend_, nullptr);
    AreaFrame frame;
    const AcceptResult r = Accept(T(title), T(text));
    return Outcome{r.result, r.key, S(r.values), S(r.condition)};
  }
  std::string Eval(const std::string& expression) {
    AreaFrame frame;
    return S(EvaluateText(T(expression)));
  }
  std::string Screens() { return backend_ != nullptr ? backend_->SnapshotText() : ""; }
  std::string Slot(uint16_t item) { return S(EnvRead(env::kSystemTexts, item)); }

  HeadlessBackend* backend_ = nullptr;
};

// ---- typing and the keys ----------------------------------------------------------------------

TEST_F(AcceptTest, EnterOnTheOnlyFieldConfirmsItsQuotedValue) {
  const Outcome o = Run("abc<Dump><Enter>", "'Name:':'A30'");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.key, 0);
  EXPECT_EQ(o.values, "'abc'");
  EXPECT_EQ(o.condition, "");
  EXPECT_EQ(Slot(dialogslot::kValues), "'abc'");
  EXPECT_EQ(Slot(dialogslot::kMainCondition), "");
  // The label ends where the field begins; the Ok button is there.
  const std::string screens = Screens();
  const size_t label = screens.find("Name:");
  ASSERT_NE(label, std::string::npos) << screens;
  EXPECT_EQ(screens.find("abc"), label + 5) << screens;
  EXPECT_TRUE(std::regex_search(screens, std::regex("\\[ *Ok *\\]"))) << screens;
  EXPECT_NE(screens.find("Ask"), std::string::npos) << screens;
}

TEST_F(AcceptTest, TabShiftTabAndF2AssignTargetsAndReceivers) {
  // F$ gets field 1 (its default restored by F2), C# field 2, and R$ field 3 through part 5
  // although its target carries an operator.
  const Outcome o = Run("<Tab>12<Tab>zz<S-Tab><S-Tab>Bob<Dump><F2><Dump><Tab><Tab><Enter>",
                        "'First:':'A10':F$:'Ann','Count:':'N4':C#,'Code:':'A4':X$==::R$");
  ASSERT_EQ(o.result, 0) << S(PendingMessage());
  EXPECT_EQ(o.values, "'Ann','  12','zz'");  // a number keeps the blanks before it
  EXPECT_EQ(o.condition, "X$=='zz'");
  EXPECT_EQ(Eval("F$"), "Ann");
  EXPECT_EQ(Eval("C#"), "12");
  EXPECT_EQ(Eval("R$"), "zz");
  EXPECT_EQ(Eval("X$"), "");  // a target with an operator is no assignment
  // Before F2 the first field shows what was typed, after it the default again.
  const std::string screens = Screens();
  const size_t second = screens.find("--- screen 2 ---");
  ASSERT_NE(second, std::string::npos) << screens;
  EXPECT_NE(screens.substr(0, second).find("First:Bob"), std::string::npos) << screens;
  EXPECT_NE(screens.substr(second).find("First:Ann"), std::string::npos) << screens;
  EXPECT_NE(screens.find(" Code:zz"), std::string::npos) << screens;  // right-aligned
}

TEST_F(AcceptTest, EscapeCancelsAndChangesNothing) {
  ASSERT_EQ(VarAssignValue(Lit("F$"), Lit("old")), 0);
  ASSERT_EQ(EnvWrite(env::kSystemTexts, dialogslot::kValues, Lit("'kept'")), 0);
  ASSERT_EQ(EnvWrite(env::kSystemTexts, dialogslot::kSignature, Lit("Fi")), 0);
  const Outcome o = Run("new<Esc>", "'First:':'A10':F$");
  EXPECT_EQ(o.result, err::kUserCanceled);
  EXPECT_EQ(o.key, keycode::kEscape);
  EXPECT_EQ(o.values, "");
  EXPECT_EQ(Eval("F$"), "old");
  EXPECT_EQ(Slot(dialogslot::kValues), "'kept'");
}

TEST_F(AcceptTest, ClosingTheWindowCancelsEvenAfterAConfirmingKey) {
  // The script ends after Tab moved to field 2: the back end closes the window.
  const Outcome o = Run("a<Tab>", "'A:':'A3':A$,'B:':'A3':B$");
  EXPECT_EQ(o.result, err::kUserCanceled);
  EXPECT_EQ(Eval("A$"), "");
}

TEST_F(AcceptTest, CtrlEndAndTheOkButtonConfirmFromAnyField) {
  Outcome o = Run("ab<C-End>", "'A:':'A3':A$,'B:':'A3':B$");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.key, keycode::kEnter);  // 32 becomes 0
  EXPECT_EQ(o.values, "'ab',''");
  WindowSystemStop();
  o = Run("cd<Click 3100>", "'A:':'A3':A$,'B:':'A3':B$");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(Eval("A$"), "cd");
}

TEST_F(AcceptTest, AFailingCheckOnTheLastFieldDoesNotConfirm) {
  const Outcome o = Run("a<Tab><Enter>",
                        "'A:':'A3':A$,'B:':'N3':B# /ALARM$=\",'Need B';_SCRF2#>0\"");
  EXPECT_EQ(o.result, err::kUserCanceled);
  EXPECT_NE(Screens().find("Need B"), std::string::npos) << Screens();
}

TEST_F(AcceptTest, PasswordTextIsNotShown) {
  const Outcome o = Run("secret<Dump><Enter>", "'Pin:':'P8':P$");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(Eval("P$"), "secret");
  EXPECT_EQ(Screens().find("secret"), std::string::npos) << Screens();
}

TEST_F(AcceptTest, TheParameterBlockAppliesToTheDialogsScreen) {
  // NOEDIT$ names the first two field variables: typing goes to the third field at once.
  Outcome o = Run("z<Enter>",
                  "'A:':'A3':A$:'x','B:':'A3':B$:'y','C:':'A3':C$ /NOEDIT$=\"_SCRF1$,_SCRF2$\"");
  EXPECT_EQ(o.result, 0) << S(PendingMessage());
  EXPECT_EQ(o.values, "'x','y','z'");
  // SCREENSIZE$ sets the dialog's size: 40 columns between the frame's corners.
  WindowSystemStop();
  o = Run("<Dump><Esc>", "'A:':'A3' /SCREENSIZE$=\"40,3\"");
  EXPECT_EQ(FrameWidth(Screens(), "Ask"), 40) << Screens();
}

// ---- the condition ------------------------------------------------------------------------------

TEST_F(AcceptTest, ComparisonTargetsBuildTheCondition) {
  LoadItems();
  // From and To of a number field, a text field compared, a blank entry adding nothing.
  const Outcome o = Run("100<Tab>200<Tab>ab<Dump><Tab><Enter>",
                        "QTY{1}:'N6':QTY{1}>=,QTY{1}:'N6':QTY{1}<=,NAME{1}==:'A5',"
                        "CODE{1}<>:'A6'");
  ASSERT_EQ(o.result, 0) << S(PendingMessage());
  EXPECT_EQ(o.condition, "QTY{1}>=100&&QTY{1}<=200&&NAME{1}=='ab'");
  EXPECT_EQ(o.values, "'   100','   200','ab',''");
  EXPECT_EQ(Slot(dialogslot::kMainCondition), o.condition);
  // The labels name the fields and their comparison.
  EXPECT_NE(Screens().find("QTY(From):"), std::string::npos) << Screens();
}

TEST_F(AcceptTest, AnEmptyTargetIsBadInputData) {
  const Outcome o = Run("<Enter>", ":'A3'");
  EXPECT_EQ(o.result, err::kBadInputData);
  EXPECT_EQ(Slot(dialogslot::kValues), "");
}

// ---- defaults and remembered values ------------------------------------------------------------------

TEST_F(AcceptTest, DefaultsAndRememberedValuesServeTheSameDialogOnly) {
  const std::string first = "'Name:':'A10','Age:':'N3'::7*6";
  Outcome o = Run("Zoe<Enter><Enter>", first);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(o.values, "'Zoe',' 42'");
  // Shown again: the name comes back from the last values, the age from its default.
  WindowSystemStop();
  o = Run("<Dump><Enter><Enter>", first);
  EXPECT_EQ(o.values, "'Zoe',' 42'");
  EXPECT_NE(Screens().find("Zoe"), std::string::npos) << Screens();
  // Another dialog in between forgets them.
  WindowSystemStop();
  o = Run("x<Enter>", "'Other:':'A3'");
  WindowSystemStop();
  o = Run("<Enter><Enter>", first);
  EXPECT_EQ(o.values, "'',' 42'");
}

TEST_F(AcceptTest, ADefaultExpressionErrorEndsTheAcceptBeforeItShows) {
  const Outcome o = Run("<Enter>", "'A:':'A3'::'x'*2");
  EXPECT_EQ(o.result, err::kTypeMismatch);
  EXPECT_EQ(backend_->SnapshotCount(), 0);
}

TEST_F(AcceptTest, ALineOnTheInputFileStandsForTheDialog) {
  Put("in.txt", "'abc','1'\r\nsecond\r\n");
  const uint16_t slot = FileOpen(Lit("in.txt"), fileflag::kReadOnly);
  ASSERT_GE(slot, kFirstFileSlot);
  ASSERT_LT(slot, kFileSlotCount);
  ASSERT_EQ(SetIntegerVar(sysint::kInHnd, static_cast<int16_t>(slot)), 0);
  Outcome o = Run("never<Enter>", "'A:':'A3':A$");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.values, "'abc','1'");
  EXPECT_EQ(Eval("A$"), "");  // nothing assigned
  o = Run("", "'A:':'A3':A$");
  EXPECT_EQ(o.values, "second");
  // At the end of the file the dialog shows again.
  o = Run("z<Enter>", "'A:':'A3':A$");
  EXPECT_EQ(o.values, "'z'");
  FileClose(slot);
  (void)SetIntegerVar(sysint::kInHnd, 0);
}

TEST_F(AcceptTest, TheEditedFieldIsRestored) {
  ASSERT_EQ(SetIntegerVar(sysint::kCurEdFld, 5), 0);
  Run("a<Tab>b<Enter>", "'A:':'A3','B:':'A3'");
  EXPECT_EQ(IntegerVar(sysint::kCurEdFld), 5);
}

// ---- bad input -------------------------------------------------------------------------------------

TEST_F(AcceptTest, BadFieldSpecsGiveTheirCodesAndNoWindow) {
  const struct {
    const char* text;
    ErrCode code;
  } cases[] = {
      {"'Name:':'A30", err::kSyntaxError},          // unbalanced quote
      {"'V:':'V4'", err::kVariableScreenField},     // no _V4$
      {"", err::kBadInputData},                     // nothing to ask
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome o = Run("x<Enter>", c.text);
    EXPECT_EQ(o.result, c.code);
    EXPECT_EQ(WindowStackCount(), 0);
    WindowSystemStop();
  }
  std::string many;
  for (int i = 0; i < 79; ++i) many += (i ? "," : "") + std::string("'A:':'A1'");
  EXPECT_EQ(Run("", many).result, err::kScreenStructError);
}

// ---- Accept and continue ------------------------------------------------------------------------------

std::string g_continued;
ErrCode Continue(uint16_t key) noexcept {
  AreaFrame frame;
  const StrVal text = AreaPushCopy(EnvReadLast(kAcceptTextSection));
  const AcceptResult r = AcceptCollect(text, key);
  g_continued = S(r.values) + "|" + std::to_string(key) + "|" + std::to_string(r.result);
  return 7;
}

TEST_F(AcceptTest, AcceptAndContinueLeavesTheCollectionToTheContinuation) {
  backend_ = StartHeadlessForTest("hi<Enter>", GridSize{60, 16});
  g_continued.clear();
  const uint16_t depth = EnvCount(kAcceptTextSection);
  EXPECT_EQ(AcceptAndContinue(Lit("Run"), Lit("'A:':'A3':A$"), Continue), 7);
  EXPECT_EQ(g_continued, "'hi'|0|0");
  EXPECT_EQ(Eval("A$"), "hi");
  EXPECT_EQ(EnvCount(kAcceptTextSection), depth);
  // Cancelled, the continuation still runs.
  WindowSystemStop();
  backend_ = StartHeadlessForTest("<Esc>", GridSize{60, 16});
  EXPECT_EQ(AcceptAndContinue(Lit("Run"), Lit("'A:':'A3':A$"), Continue), 7);
  EXPECT_EQ(g_continued, "|3|122");
}

// ---- menu Accept --------------------------------------------------------------------------------------

std::string g_handled;
ErrCode Handler(uint16_t key, StrVal values, StrVal condition, ErrCode result) noexcept {
  g_handled = std::to_string(key) + "|" + S(values) + "|" + S(condition) + "|" +
              std::to_string(result);
  return 0;
}

TEST_F(AcceptTest, MenuAcceptCallsTheHandlerOfAcceptPrc) {
  ASSERT_EQ(SetAcceptHandler(6, Handler), 6);
  EXPECT_EQ(SetAcceptHandler(3, Handler), kHookRefused);
  ASSERT_EQ(ParamBlockPush(Lit("ACBOUND$=\"'N:':'A5':N$==\":WINNAME$='Pick':ACCEPT_PRC%=6")), 0);
  backend_ = StartHeadlessForTest("<Dump>hi<Enter>", GridSize{60, 16});
  g_handled.clear();
  EXPECT_EQ(MenuAccept(0), 0);
  EXPECT_EQ(g_handled, "0|'hi'|N$=='hi'|0");
  EXPECT_NE(Screens().find("Pick"), std::string::npos) << Screens();
  (void)ParamBlockPop();
}

TEST_F(AcceptTest, MenuAcceptWithoutItsKeywords) {
  ASSERT_EQ(ParamBlockPush(Lit("WINNAME$=x")), 0);
  EXPECT_EQ(MenuAccept(0), err::kBadInputData);
  EXPECT_EQ(S(PendingMessage()), "ACBOUND$");
  (void)ParamBlockPop();

  ASSERT_EQ(ParamBlockPush(Lit("ACBOUND$=\"'N:':'A5'\"")), 0);
  backend_ = StartHeadlessForTest("hi<Enter>", GridSize{60, 16});
  EXPECT_EQ(MenuAccept(0), err::kBadInputData);
  EXPECT_EQ(S(PendingMessage()), "ACCEPT_PRC%");
  (void)ParamBlockPop();
}

TEST_F(AcceptTest, TheAcceptCommandHasNoTitleAndGivesTheResult) {
  backend_ = StartHeadlessForTest("7<Enter>", GridSize{60, 16});
  EXPECT_EQ(AcceptCommand(Lit("'N:':'N3':N#"), 0x6A), 0);
  EXPECT_EQ(Eval("N#"), "7");
  WindowSystemStop();
  backend_ = StartHeadlessForTest("<Esc>", GridSize{60, 16});
  EXPECT_EQ(AcceptCommand(Lit("'N:':'N3':N#"), 0), err::kUserCanceled);
}

}  // namespace
}  // namespace zuda
