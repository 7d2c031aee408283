// The maintenance window frame: opening on a window argument (flags, title, status line, the
// record maintenance row, deleting a generated screen), the status line after actions, the
// frame's action handler, closing, and AcceptRun with its kinds.
#include "maint/mant_frame.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "expr/brackets.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "maint/maint.h"
#include "messages/catalog.h"
#include "platform/fonts.h"
#include "platform/headless.h"
#include "screens/accept.h"
#include "screens/controls.h"
#include "screens/geometry.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "screens/windows.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(ZUDA_FIXTURES) + "/shell/mant/" + name);
}

std::string Message(const char* code, uint16_t item) {
  const std::string c = code;
  return S(Item(MessageText(T(c)), ',', item));
}

class MantFrameTest : public RuntimeTest {
 protected:
  MantFrameTest() : RuntimeTest(kWholeRuntime | kRecordTable) {}
  void InstallLayers() override {
    InstallBracketExpansion();
    InstallScreenFieldHook();
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    FontStackReset();
    ASSERT_TRUE(FontPush(26, 9, 700, Lit("System")));
    const int16_t grid[kDisplayGridValues] = {40, 10, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    GridClearOverride();
    WindowStackReset();
    ClearPendingMessage();
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    std::filesystem::create_directories(root_ + "/app/data");
    for (const char* name : {"ZUDICC.DAT", "CLI.PAN", "CLI.PPN"}) {
      Put(std::string("app/") + name, Fixture(name));
    }
    ASSERT_NO_FATAL_FAILURE(LoadAppDictionary(false));
    top_ = AreaTop();
  }
  void TearDown() override {
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    WindowSystemStop();
    EXPECT_EQ(ScreenCount(), 0);
    ScreenCloseAll();
    ScreenDefReleaseAll();
    WindowStackReset();
    GridClearOverride();
    FontStackReset();
    RuntimeTest::TearDown();
  }

  HeadlessBackend* Start(std::string_view script) {
    backend_ = StartHeadlessForTest(script, GridSize{80, 24});
    backend_->SetStepLimitAction([] {});
    return backend_;
  }
  // Dispatches until the key script is used up (and what it queued has run).
  void RunScript() {
    for (int guard = 0; guard < 10000; ++guard) {
      MessageRecord m;
      while (MessagePeek(&m)) {
        MessageTranslate(m);
        MessageDispatch(m);
      }
      if (backend_->ScriptUsedUp() || !MessageWait()) break;
    }
    MessageRecord m;
    while (MessagePeek(&m)) {
      MessageTranslate(m);
      MessageDispatch(m);
    }
  }
  static std::string Text(WindowHandle window, uint16_t id) {
    return S(WindowText(WindowFindChild(window, id)));
  }
  static bool Enabled(WindowHandle window, uint16_t id) {
    return WindowIsEnabled(WindowFindChild(window, id));
  }

  HeadlessBackend* backend_ = nullptr;
  AreaMark top_ = 0;
};

TEST_F(MantFrameTest, OpensAMaintenanceWindowWithItsFrame) {
  Start("");
  ASSERT_EQ(OpenMaintenanceWindow(Lit("CLI,1,30,6,1"), kMantMainFlags), 0) << S(PendingMessage());
  const WindowHandle window = WindowStackTopmost();
  ASSERT_NE(window, kNoWindow);
  EXPECT_EQ(S(WindowClassName(window)), "MantDlg");
  // The screen file's strip line "<?>clients" is the status strip: the title of the window.
  EXPECT_EQ(S(WindowText(window)).rfind(" clients  |  ", 0), 0u) << S(WindowText(window));
  EXPECT_EQ(ScreenOfWindow(window), ScreenCurrent());
  EXPECT_EQ(IntegerVar(sysint::kWMaxRow), 0);
  // The record maintenance row with the narrow captions, and the status line.
  const uint16_t ids[] = {3001, 3002, 3003, 3005, 3006, 3007, 3008, 3010};
  const char* captions[] = {"/ / /", "<<", "<", ">", ">>", "?", "[x]", "X"};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Text(window, ids[i]), captions[i]) << ids[i];
  EXPECT_EQ(Text(window, kMantCounterControl), "[ 0 ]");
  {
    AreaFrame frame;
    EXPECT_EQ(Text(window, kMantStatusControl), S(MantStatusTitle(MantPhase(), kEmptyText)));
  }
  EXPECT_FALSE(Text(window, kMantStatusControl).empty());
  EXPECT_TRUE(Exists("app/CLI.PAN"));  // not a generated screen: kept
  MessageSend(window, WindowMessage::kClose);
  EXPECT_FALSE(WindowExists(window));
  EXPECT_EQ(ScreenCount(), 0);
  EXPECT_FALSE(DataFileIsOpen(1));  // the file set is taken back
}

TEST_F(MantFrameTest, FlagsOfTheArgumentWinAndChooseTheTitle) {
  Start("");
  // Item 7 gives the flags: without bit 4 the title is "Data Capture"; item 10 is _WMAXROW.
  // (A screen file without a strip line keeps the title.)
  const std::string screen = Fixture("CLI.PAN");
  Put("app/CLI.PAN", screen.substr(screen.find('\n') + 1));
  ASSERT_EQ(OpenMaintenanceWindow(Lit("CLI,1,30,6,1,,82,,,5"), kMantMainFlags), 0);
  const WindowHandle window = WindowStackTopmost();
  EXPECT_EQ(S(WindowText(window)), Message("0022", 2));
  EXPECT_EQ(IntegerVar(sysint::kWMaxRow), 5);
  WindowDestroy(window);  // destroyed without its close: the screen still goes
  EXPECT_EQ(ScreenCount(), 0);
  EXPECT_FALSE(DataFileIsOpen(1));
}

TEST_F(MantFrameTest, GeneratedScreenIsDeletedOnceOpenAndOnFailure) {
  Start("");
  Put("app/GEN1.PAN", Fixture("CLI.PAN"));
  ASSERT_EQ(OpenMaintenanceWindow(Lit("GEN1,1,30,6,1"), kMantAutoFlags), 0);
  EXPECT_FALSE(Exists("app/GEN1.PAN"));
  MessageSend(WindowStackTopmost(), WindowMessage::kClose);
  // A screen that does not load: no window stays, and the generated file goes all the same.
  Put("app/GEN2.PAN", "\" 11 2\"\r\n");
  const ErrCode broken = OpenMaintenanceWindow(Lit("GEN2,1,30,6,1"), kMantAutoFlags);
  EXPECT_GE(broken, err::kFirstError);
  EXPECT_FALSE(Exists("app/GEN2.PAN"));
  EXPECT_EQ(WindowStackCount(), 0);
  EXPECT_EQ(ScreenCount(), 0);
  ClearPendingMessage();
  // A missing screen file: its error, nothing left open.
  EXPECT_EQ(OpenMaintenanceWindow(Lit("NONE,1,30,6,1"), kMantMainFlags), err::kFileNotFound);
  EXPECT_EQ(WindowStackCount(), 0);
  ClearPendingMessage();
  ClearLastError();
}

TEST_F(MantFrameTest, WindowThatCannotBeCreatedGives179) {
  Start("");
  WindowRequest filler;
  filler.kind = window_kind::kAccept;
  filler.class_name = Lit("Filler");
  for (uint16_t i = 0; i < kWindowStackCapacity; ++i)
    ASSERT_NE(ScreenWindowCreate(filler), kNoWindow);
  EXPECT_EQ(OpenMaintenanceWindow(Lit("CLI,1,30,6,1"), kMantMainFlags), err::kWindowsControlError);
  EXPECT_EQ(ScreenCount(), 0);
  ClearLastError();
}

TEST_F(MantFrameTest, StatusLineFollowsTheActions) {
  // A new record typed and saved: the counter counts it, the phase text and the buttons follow
  // the mode.
  Start("A1<Tab>Alpha<Click 3008><Dump>");
  ASSERT_EQ(OpenMaintenanceWindow(Lit("CLI,1,30,6,1"), kMantMainFlags), 0);
  const WindowHandle window = WindowStackTopmost();
  RunScript();
  ASSERT_TRUE(WindowExists(window));
  EXPECT_EQ(Text(window, kMantCounterControl), "[ 1 ]") << backend_->SnapshotText();
  {
    AreaFrame frame;
    EXPECT_EQ(Text(window, kMantStatusControl), S(MantStatusTitle(MantPhase(), kEmptyText)));
  }
  const uint8_t mode = MantMode();
  EXPECT_EQ(Enabled(window, 3008), ((0x0FF4u >> mode) & 1u) == 0) << int(mode);
  EXPECT_EQ(Enabled(window, 3007), ((4u >> mode) & 1u) == 0) << int(mode);
  // The counter button asks for the index search (mode 2): Search and Save are disabled there.
  MessageSend(window, WindowMessage::kCommand, MakeCommandParam(kMantCounterControl, kNotifyClick),
              static_cast<MessageLParam>(WindowFindChild(window, kMantCounterControl)));
  EXPECT_EQ(MantMode(), 2);
  EXPECT_FALSE(Enabled(window, 3007));
  EXPECT_FALSE(Enabled(window, 3008));
  EXPECT_TRUE(Enabled(window, 3002));
  EXPECT_EQ(Text(window, kMantStatusControl), Message("0027", 3));
  MessageSend(window, WindowMessage::kClose);
}

TEST_F(MantFrameTest, StatusTitleTexts) {
  AreaFrame frame;
  EXPECT_EQ(S(MantStatusTitle(2, kEmptyText)), Message("0027", 3));
  EXPECT_EQ(S(MantStatusTitle(3, Lit("0031"))), Message("0027", 4) + " [Process not defined]");
  EXPECT_EQ(S(MantStatusTitle(12, Lit("abcd"))), Message("0027", 9) + " [abcd]");
  EXPECT_EQ(S(MantStatusTitle(0, Lit("sum [1+1]"))), Message("0027", 1) + " [sum 2]");
  ASSERT_EQ(ParamBlockPush(Lit("STATMSG$='Ready'")), 0);
  EXPECT_EQ(S(MantStatusTitle(0, kEmptyText)), Message("0027", 1) + " [Ready]");
  (void)ParamBlockPop();
  // Without the keyword in the block, a variable of that name serves.
  ASSERT_EQ(Execute(Lit("STATMSG$=\"Hi\"")), 0);
  EXPECT_EQ(S(MantStatusTitle(0, Lit("x"))), Message("0027", 1) + " [x] [Hi]");
}

TEST_F(MantFrameTest, HandlerWithoutScreenIsAnAssertion) {
  Start("");
  EXPECT_EQ(MantActionHandler(MakeAction(action::kCommand, 2)), err::kScreenStructError);
  EXPECT_NE(backend_->SnapshotText().find("MantActionWin"), std::string::npos);
}

// ---- AcceptRun ----------------------------------------------------------------------------------

std::string g_values;
int g_handlerCalls = 0;
ErrCode recordValues(uint16_t, StrVal values, StrVal, ErrCode) noexcept {
  ++g_handlerCalls;
  g_values = S(values);
  return 0;
}

int g_hookActions = 0;
bool g_hookClosed = false;
ErrCode closingHook(ScreenAction a) noexcept {
  ++g_hookActions;
  if (ActionCodeOf(a) == action::kWindowClosing) {
    g_hookClosed = true;
    return kResultClosing;
  }
  return 0;
}

TEST_F(MantFrameTest, AcceptRunOfFewItemsIsAMenuAccept) {
  Start("abc<Enter>");
  g_values.clear();
  g_handlerCalls = 0;
  ASSERT_EQ(SetAcceptHandler(5, recordValues), 5);
  EXPECT_EQ(AcceptRun(Lit("ACBOUND$=\"'Name:':'A10'\":ACCEPT_PRC%=5"), 82, acceptrun::kByKeyword),
            0);
  EXPECT_EQ(g_handlerCalls, 1);
  EXPECT_EQ(g_values, "'abc'");
  EXPECT_EQ(ParamBlockDepth(), 0);
  EXPECT_EQ(WindowStackCount(), 0);
}

TEST_F(MantFrameTest, AcceptRunOfAScreenNeedsTheHookOfItsKind) {
  Start("");
  ClearPendingMessage();
  // Entry 1 of CLI.PPN names DOCNAME$: kind 5, which has no hook.
  EXPECT_EQ(AcceptRun(Lit("CLI,1,30,6,1"), 82, acceptrun::kByKeyword), err::kBadInputData);
  EXPECT_EQ(S(PendingMessage()), "DOCNAME$");
  EXPECT_EQ(WindowStackCount(), 0);
  EXPECT_EQ(ParamBlockDepth(), 0);
  ClearPendingMessage();

  // With the hook, the screen runs on its dialog until it closes.
  g_hookActions = 0;
  g_hookClosed = false;
  ASSERT_EQ(SetAcceptRunHook(acceptrun::kDocument, closingHook), acceptrun::kDocument);
  EXPECT_EQ(AcceptRun(Lit("CLI,1,30,6,1"), 82, acceptrun::kByKeyword), 0);
  EXPECT_TRUE(g_hookClosed);
  EXPECT_EQ(ScreenCount(), 0);
  EXPECT_EQ(WindowStackCount(), 0);

  // A kind given by the caller wins over the keywords.
  EXPECT_EQ(AcceptRun(Lit("CLI,1,30,6,1"), 82, acceptrun::kSteps), err::kBadInputData);
  EXPECT_EQ(S(PendingMessage()), "STEPS$");
  ClearPendingMessage();
}

TEST_F(MantFrameTest, AcceptRunOfKind4RunsItsCalculationFileFirst) {
  Start("");
  Put("app/CALC.DAT", "RAN=7\r\n");
  ASSERT_EQ(SetAcceptRunHook(acceptrun::kParameterFile, closingHook), acceptrun::kParameterFile);
  g_hookClosed = false;
  EXPECT_EQ(AcceptRun(Lit("CLI,2,30,6,1"), 82, acceptrun::kByKeyword), 0);
  EXPECT_TRUE(g_hookClosed);
  AreaFrame frame;
  EXPECT_EQ(S(EvaluateText(Lit("FN$TRIM(RAN)"))), "7");
}

}  // namespace
}  // namespace zuda
