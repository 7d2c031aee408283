// Screen windows: classes by kind, placement and clipping, the window stack of 32, the modal
// loop (nesting, quit messages, input that ends), the shared window procedures, scrolling and
// the status strip. The screen run time is replaced by a recording dispatcher.
#include "screens/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/area_fixture.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "expr/store.h"
#include "format/dates.h"
#include "platform/fonts.h"
#include "platform/headless.h"
#include "screens/controls.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// Drives the window layer on a headless backend and checks it by what it reports. The fixture
// installs recordAction and recordSelect, so a message sent to a window ends as an entry in
// g_actions or g_selected, and a test compares those lists with the window state. A test calls
// Start before it creates windows, sets g_answer, g_answerCode or g_current before the message it
// studies, and clears the lists between phases. The globals are plain variables because the hooks
// are plain functions; SetUp resets them for each test.
struct Dispatched {
  uint16_t action;
  WindowHandle source;
};
std::vector<Dispatched> g_actions;
ErrCode g_answer = 0;          // what the dispatcher answers
uint8_t g_answerCode = 0;      // ... for this action code only (0: for all)
std::vector<uint16_t> g_selected;
uint16_t g_current = kNoScreen;

// Records first and answers afterwards, so an action is listed even when its answer is 0. The code
// is the low byte of the action: with g_answerCode 25 and g_answer 24, MakeAction(25, 100) gets
// 24, while a closing action with another code gets 0.
ErrCode recordAction(uint16_t action, WindowHandle source) noexcept {
  g_actions.push_back({action, source});
  if (g_answerCode == 0 || (action & 0xFF) == g_answerCode) return g_answer;
  return 0;
}
void recordSelect(uint16_t index) noexcept { g_selected.push_back(index); }
uint16_t currentScreen() noexcept { return g_current; }

class ScreenWindowTest : public AreaTest {
 protected:
  // Runs before each test body. A failed ASSERT here makes the test framework skip the body, but
  // TearDown still runs, so TearDown has to cope with a partly finished set-up.
  void SetUp() override {
    AreaTest::SetUp();
    ASSERT_EQ(StoreInitialise(), 0);
    FontStackReset();
    // Makes a cell 9 pixels wide and 26 high, the base of the pixel figures in the tests: 234 is
    // 26 columns, 208 is 8 rows and 52 is 2 rows. Another font size here would break those
    // expectations.
    ASSERT_TRUE(FontPush(26, 9, 700, Lit("System")));
    const int16_t grid[kDisplayGridValues] = {26, 8, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    GridClearOverride();
    WindowStackReset();
    g_actions.clear();
    g_selected.clear();
    g_answer = 0;
    g_answerCode = 0;
    g_current = kNoScreen;
    SetActionDispatcher(recordAction);
    SetScreenSelector(recordSelect, currentScreen);
    SetKeyMapLookup(nullptr);
  }
  // The window system stops while the recorder and selector are still installed; the hooks are
  // removed next, then fonts and store, and the base area goes last because it was set up first.
  void TearDown() override {
    WindowSystemStop();
    WindowStackReset();
    SetActionDispatcher(nullptr);
    SetScreenSelector(nullptr, nullptr);
    GridClearOverride();
    FontStackReset();
    StoreTeardown();
    AreaTest::TearDown();
  }

  // Not part of SetUp because the key script differs by test. The 80 by 24 cells give a screen of
  // 720 by 624 pixels before the frame is taken off. The step limit gets an empty action, so
  // reaching it does nothing here.
  HeadlessBackend* Start(std::string_view script = "") {
    HeadlessBackend* b = StartHeadlessForTest(script, GridSize{80, 24});
    b->SetStepLimitAction([] {});
    return b;
  }

  // Goes through ScreenWindowCreate, so the window is also put on the window stack. It stays
  // hidden until ShowTopmostWindow is called, and kNoWindow comes back when creation fails.
  static WindowHandle Make(uint8_t kind, WindowProcedure procedure, uint16_t columns = kLastCell,
                           uint16_t rows = kLastCell, uint16_t flags = 0) {
    WindowRequest r;
    r.kind = kind;
    r.flags = flags;
    r.title = Lit("Test");
    r.columns = columns;
    r.rows = rows;
    r.procedure = procedure;
    return ScreenWindowCreate(r);
  }

  // Drops the source windows so that one comparison checks the codes, their order and their
  // number; an unexpected extra action fails it too.
  static std::vector<uint16_t> Codes() {
    std::vector<uint16_t> out;
    for (const Dispatched& d : g_actions) out.push_back(d.action);
    return out;
  }
};

TEST_F(ScreenWindowTest, ClassNamesByKind) {
  struct Case {
    uint8_t kind;
    const char* application;
    const char* fallback;
    const char* expected;
  };
  // Kinds 0 and 11 take the application name even when a fallback is given, while kinds 1 and 3
  // keep their fixed names although an application name is set. Kind 8 uses the fallback. Kind 0
  // with neither name and kind 12, past the last known kind, yield the error text instead of a
  // class name.
  const Case cases[] = {
      {0, "ZUDO00", "Own", "ZUDO00"}, {1, "ZUDO00", "", "LnMant"}, {2, "", "", "Mant"},
      {3, "ZUDO00", "", "MantDlg"},   {4, "", "", "Grid"},         {5, "", "", "Dialogx"},
      {6, "", "", "DevSel"},          {7, "", "", "Progress"},     {8, "", "Own", "Own"},
      {11, "ZUDO00", "Own", "ZUDO00"}, {0, "", "", "<error 163>"}, {12, "ZUDO00", "", "<error 163>"},
  };
  for (const Case& c : cases) {
    (void)EnvWrite(env::kRuntime, env::kApName, StrFromC(c.application));
    AreaFrame frame;
    EXPECT_EQ(S(WindowKindClass(c.kind, StrFromC(c.fallback))), c.expected) << int(c.kind);
  }
}

TEST_F(ScreenWindowTest, CreatedWindowIsRegisteredHiddenWithStyleAndClass) {
  Start();
  (void)EnvWrite(env::kRuntime, env::kApName, Lit("ZUDO00"));
  const WindowHandle first = Make(window_kind::kMainScreen, MainScreenProcedure);
  ASSERT_NE(first, kNoWindow);
  EXPECT_FALSE(WindowIsVisible(first));
  EXPECT_EQ(WindowStyle(first), kScreenWindowStyle);
  EXPECT_EQ(WindowExStyle(first), kExStyleDialogFrame);
  EXPECT_EQ(S(WindowClassName(first)), "ZUDO00");
  EXPECT_EQ(WindowClassProcedure(Lit("ZUDO00")), MainScreenProcedure);
  WindowStackEntry entry;
  ASSERT_TRUE(WindowStackEntryOf(first, &entry));
  // Creation alone ties no screen to the window; an index arrives later, through the focus or
  // WindowStackSetScreen.
  EXPECT_EQ(entry.screen, kNoScreen);
  EXPECT_EQ(entry.show_state, kShowNormal);

  // A later window of the same class still gets its own procedure; kind 11 shows maximised.
  const WindowHandle second = Make(window_kind::kMaximized, AcceptDialogProcedure);
  ASSERT_NE(second, kNoWindow);
  EXPECT_EQ(WindowGetProcedure(second), AcceptDialogProcedure);
  // The window that was topmost at creation becomes the owner of the new one.
  EXPECT_EQ(WindowOwner(second), first);
  ASSERT_TRUE(WindowStackEntryOf(second, &entry));
  EXPECT_EQ(entry.show_state, kShowMaximized);
  // The show state kept in the stack entry takes effect only here, which is why the width is
  // compared with the work area after this call.
  EXPECT_TRUE(ShowTopmostWindow());
  EXPECT_TRUE(WindowIsVisible(second));
  PixelRect r;
  WindowGetRect(second, &r);
  EXPECT_EQ(r.width(), ScreenWorkArea().width());
}

TEST_F(ScreenWindowTest, PlacementCentresThenCascades) {
  Start();
  const PixelRect work = ScreenWorkArea();  // 80 x 24 cells of 9 x 26, less the frame ring
  WindowPlacement p = PlaceWindow(0, 234, 208);
  // With an empty stack the window is centred: half of the width left over goes on each side, and
  // the same holds for the height.
  EXPECT_EQ(p.rect.left, work.left + (work.width() - 234) / 2);
  EXPECT_EQ(p.rect.top, work.top + (work.height() - 208) / 2);
  EXPECT_FALSE(p.vertical_bar || p.horizontal_bar);

  // This bit asks for the cascade step although no window is on the stack yet, so the offset is
  // measured from the centred position.
  SetIntegerBits(sysint::kScrStat, 8);
  const WindowPlacement shifted = PlaceWindow(0, 234, 208);
  EXPECT_EQ(shifted.rect.left, p.rect.left + kCascadeX);
  EXPECT_EQ(shifted.rect.top, p.rect.top + kCascadeY);
  // Cleared again so that the next offsets come from the existing window alone.
  ClearIntegerBits(sysint::kScrStat, 8);

  const WindowHandle first = Make(window_kind::kAccept, AcceptDialogProcedure);
  PixelRect r;
  ASSERT_TRUE(WindowGetRect(first, &r));
  p = PlaceWindow(0, 100, 100);
  EXPECT_EQ(p.rect.left, r.left + kCascadeX);
  EXPECT_EQ(p.rect.top, r.top + kCascadeY);

  // Cascading past the work area moves the window back inside it.
  p = PlaceWindow(0, work.width() - 50, 100);
  EXPECT_EQ(p.rect.right, work.right);
  EXPECT_FALSE(p.horizontal_bar);
}

TEST_F(ScreenWindowTest, TooLargeWindowIsClippedWithScrollBars) {
  Start();
  const PixelRect work = ScreenWorkArea();
  // 100 columns by 30 rows are 900 by 780 pixels, more than the screen in both directions, so both
  // bars are needed.
  const WindowHandle w = Make(window_kind::kAccept, AcceptDialogProcedure, 100, 30);
  ASSERT_NE(w, kNoWindow);
  PixelRect r;
  ASSERT_TRUE(WindowGetRect(w, &r));
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.top, work.top);
  EXPECT_EQ(r.width(), work.width());
  EXPECT_EQ(r.height(), work.height());
  EXPECT_NE(WindowStyle(w) & kStyleVScroll, 0u);
  EXPECT_NE(WindowStyle(w) & kStyleHScroll, 0u);
  ScrollInfo v;
  ASSERT_TRUE(ScrollBarGet(w, ScrollBar::kVertical, &v));
  // The scroll range counts pixels of content from 0, hence 780 - 1 = 779. The page is the visible
  // height, so the highest position is 779 - page + 1.
  EXPECT_EQ(v.maximum, 30 * 26 - 1);
  EXPECT_EQ(v.page, static_cast<uint32_t>(work.height()));

  // Only too high: the vertical bar's allowance widens the window, no horizontal bar.
  const WindowPlacement p = PlaceWindow(0, 234, 30 * 26);
  EXPECT_TRUE(p.vertical_bar);
  EXPECT_FALSE(p.horizontal_bar);
  EXPECT_EQ(p.rect.width(), 234 + kScrollBarAllowance);
}

TEST_F(ScreenWindowTest, BelowTheFocusedControlAtMostWMaxRowHigh) {
  Start();
  const WindowHandle w = Make(window_kind::kMaintenance, MaintenanceWindowProcedure);
  const WindowHandle edit = WindowCreate(Lit("EDIT"), kEmptyText, 0x50010080, 10, 27, 90, 26, w,
                                         2000);
  ShowTopmostWindow();
  // PlaceWindow reads the focus at the moment of the call, so the field must have it before the
  // placement is asked for.
  WindowSetFocus(edit);
  PixelRect field;
  ASSERT_TRUE(WindowGetRect(edit, &field));
  (void)SetIntegerVar(sysint::kWMaxRow, 2);
  const WindowPlacement p = PlaceWindow(kWindowBelowFocus, 234, 208);
  EXPECT_EQ(p.rect.left, field.left);
  EXPECT_EQ(p.rect.top, field.bottom);
  // Two rows of 26 pixels make 52. The requested 208 is cut to that, and the rest is reached
  // through the vertical bar.
  EXPECT_EQ(p.rect.height(), 52);
  EXPECT_TRUE(p.vertical_bar);
}

TEST_F(ScreenWindowTest, StackHoldsThirtyTwoWindows) {
  Start();
  std::vector<WindowHandle> windows;
  for (int i = 0; i < 32; ++i) {
    const WindowHandle w = Make(window_kind::kAccept, AcceptDialogProcedure, 10, 2);
    ASSERT_NE(w, kNoWindow) << i;
    windows.push_back(w);
  }
  EXPECT_EQ(WindowStackCount(), 32);
  // Counted before the refused creation, to show that a full stack leaves no stray platform window
  // behind.
  const size_t existing = WindowTopLevelCount();
  // Without this, an error left by an earlier call could satisfy the check on LastError below.
  ClearLastError();
  EXPECT_EQ(Make(window_kind::kAccept, AcceptDialogProcedure, 10, 2), kNoWindow);
  EXPECT_EQ(WindowTopLevelCount(), existing);
  EXPECT_EQ(LastError().code, err::kWindowsControlError);
  // The stack also refuses an unknown handle when it is registered directly, not only through
  // window creation.
  EXPECT_EQ(WindowStackRegister(9999, kNoScreen), kNotFound);
  EXPECT_EQ(WindowStackTopmost(), windows.back());

  // A known window moves to the top with its new screen index, even on a full stack.
  EXPECT_NE(WindowStackRegister(windows[3], 7), kNotFound);
  EXPECT_EQ(WindowStackTopmost(), windows[3]);
  EXPECT_EQ(WindowStackScreen(windows[3]), 7);
  EXPECT_EQ(WindowStackFind(12345), kNotFound);

  // Removing the topmost: the one below is enabled and gets the focus.
  WindowEnable(windows.back(), false);
  ASSERT_TRUE(WindowStackRemove(windows[3]));
  EXPECT_EQ(WindowStackTopmost(), windows.back());
  EXPECT_TRUE(WindowIsEnabled(windows.back()));
  EXPECT_EQ(WindowFocus(), windows.back());
  // A second removal finds no entry and says so, leaving the other entries alone.
  EXPECT_FALSE(WindowStackRemove(windows[3]));
  EXPECT_NE(Make(window_kind::kAccept, AcceptDialogProcedure, 10, 2), kNoWindow);  // room again
}

TEST_F(ScreenWindowTest, WindowWithoutTheBaseProcedureLeavesTheStackWhenDestroyed) {
  Start();
  const WindowHandle a = Make(window_kind::kAccept, AcceptDialogProcedure);
  // With no procedure of its own, the window never passes its destruction to the shared
  // procedures, yet its stack entry must still go, or WindowStackTopmost would return a dead
  // handle.
  const WindowHandle plain = Make(window_kind::kGrid, nullptr);  // the platform default
  ASSERT_NE(plain, kNoWindow);
  EXPECT_EQ(WindowStackTopmost(), plain);
  WindowDestroy(plain);
  EXPECT_EQ(WindowStackTopmost(), a);
  EXPECT_EQ(WindowStackCount(), 1);
}

TEST_F(ScreenWindowTest, DestroyingTheLastWindowPostsTheQuit) {
  Start();
  const WindowHandle a = Make(window_kind::kAccept, AcceptDialogProcedure);
  const WindowHandle b = Make(window_kind::kAccept, AcceptDialogProcedure);
  WindowDestroy(b);
  EXPECT_EQ(WindowStackTopmost(), a);
  // One window is still on the stack, so no quit may be posted yet; it comes only when the stack
  // runs empty.
  EXPECT_FALSE(MessageQueued());
  WindowDestroy(a);
  EXPECT_EQ(WindowStackCount(), 0);
  MessageRecord m;
  ASSERT_TRUE(MessagePeek(&m));
  EXPECT_EQ(m.message, WindowMessage::kQuit);
}

TEST_F(ScreenWindowTest, EscapeClosesADialogAndTheModalLoopEnds) {
  Start("<Esc>");
  g_answer = 4;  // the answer to 28: close
  const WindowHandle w = Make(window_kind::kAccept, AcceptDialogProcedure);
  // The window was destroyed from inside the loop, which is reported apart from kQuit, the result
  // after EndModalLoop.
  EXPECT_EQ(ModalLoop(w), ModalEnd::kWindowGone);
  EXPECT_FALSE(WindowExists(w));
  ASSERT_FALSE(g_actions.empty());
  EXPECT_EQ(g_actions.back().action, screen_action::kWindowClosing);
  // The program's quit (the stack is empty) survives the loop's clean-up.
  MessageRecord m;
  ASSERT_TRUE(MessagePeek(&m));
  EXPECT_EQ(m.message, WindowMessage::kQuit);
}

TEST_F(ScreenWindowTest, ModalLoopEndsWhenInputEndsAndTheWindowRefusesToClose) {
  // An empty script means the input is over at once. Since the answer 0 refuses the close, the
  // loop has to end by itself here or it would wait for ever.
  Start("");
  g_answer = 0;  // never closes
  const WindowHandle w = Make(window_kind::kAccept, AcceptDialogProcedure);
  EXPECT_EQ(ModalLoop(w), ModalEnd::kInputEnded);
  EXPECT_TRUE(WindowExists(w));
}

// A dialog opened from a dialog runs its own loop inside the outer one.
WindowHandle g_outer = kNoWindow;
// Global because the window procedures are plain functions and cannot capture; the test reads it
// after the loops to see that the inner window is gone.
WindowHandle g_inner = kNoWindow;
std::vector<std::string> g_events;

// Ends its own loop on 'b' and leaves every other message to the standard dialog procedure.
// EndModalLoop does not destroy the window; the code that opened it does that.
MessageResult innerProcedure(WindowHandle w, WindowMessage m, MessageWParam wp, MessageLParam lp) {
  if (m == WindowMessage::kChar && wp == 'b') {
    g_events.push_back("end inner");
    EndModalLoop(w);
    return 0;
  }
  return AcceptDialogProcedure(w, m, wp, lp);
}

// On 'a' it opens the inner dialog and stays inside this message until the inner loop returns.
// Only then can the outer loop read 'c' and end.
MessageResult outerProcedure(WindowHandle w, WindowMessage m, MessageWParam wp, MessageLParam lp) {
  if (m == WindowMessage::kChar && wp == 'a') {
    WindowRequest r;
    r.kind = window_kind::kAccept;
    r.procedure = innerProcedure;
    g_inner = ScreenWindowCreate(r);
    const ModalEnd end = ModalLoop(g_inner);
    g_events.push_back(end == ModalEnd::kQuit ? "inner quit" : "inner other");
    // Destroyed by hand because the loop ended by quit with the window still there. The outer
    // window remains on the stack, so this posts no program quit.
    WindowDestroy(g_inner);
    return 0;
  }
  if (m == WindowMessage::kChar && wp == 'c') {
    g_events.push_back("end outer");
    EndModalLoop(w);
    return 0;
  }
  return AcceptDialogProcedure(w, m, wp, lp);
}

TEST_F(ScreenWindowTest, ModalLoopsNest) {
  // 'a' opens the inner dialog, 'b' ends its loop, and 'c' then reaches the outer procedure. The
  // events must come in just that order.
  Start("abc");
  g_events.clear();
  g_outer = Make(window_kind::kAccept, outerProcedure);
  EXPECT_EQ(ModalLoop(g_outer), ModalEnd::kQuit);
  EXPECT_EQ(g_events, (std::vector<std::string>{"end inner", "inner quit", "end outer"}));
  EXPECT_TRUE(WindowExists(g_outer));
  EXPECT_FALSE(WindowExists(g_inner));
  // Each quit is used up by the loop it was meant for. One left over from the inner loop would
  // have ended the outer one before 'c'.
  EXPECT_FALSE(MessageQueued());
}

TEST_F(ScreenWindowTest, FocusSelectsOrTakesTheScreen) {
  Start();
  const WindowHandle w = Make(window_kind::kAccept, AcceptDialogProcedure);
  // No screen index yet: it takes the current screen's and announces 95.
  g_current = 6;
  ShowTopmostWindow();
  EXPECT_EQ(WindowStackScreen(w), 6);
  EXPECT_EQ(Codes(), std::vector<uint16_t>{screen_action::kBecameCurrent});

  // Known screen, a control had the focus: select it, 91, and the control gets the focus back.
  const WindowHandle edit = WindowCreate(Lit("EDIT"), kEmptyText, 0x50010080, 1, 1, 90, 26, w,
                                         2000);
  WindowStackNoteFocus(edit);
  // Takes the focus away first so that giving it to the window below is a real change and raises
  // the focus message.
  WindowSetFocus(kNoWindow);
  g_actions.clear();
  WindowSetFocus(w);
  // The list was not cleared after the first phase, so a single entry also proves that taking over
  // the current screen selected nothing.
  EXPECT_EQ(g_selected, std::vector<uint16_t>{6});
  EXPECT_EQ(Codes(), std::vector<uint16_t>{screen_action::kFocusIn});
  EXPECT_EQ(WindowFocus(), edit);
}

TEST_F(ScreenWindowTest, WindowWithItsScreenButNoFocusedControlYetGets95) {
  Start();
  const WindowHandle w = Make(window_kind::kAccept, AcceptDialogProcedure);
  WindowStackSetScreen(w, 2);  // the run time created the screen on it
  ShowTopmostWindow();
  // The known index is selected just as on a return to the window, but with no control noted for
  // the focus the action is 95 and not 91.
  EXPECT_EQ(g_selected, std::vector<uint16_t>{2});
  EXPECT_EQ(Codes(), std::vector<uint16_t>{screen_action::kBecameCurrent});
}

TEST_F(ScreenWindowTest, PrivateMessageDispatches23WithItsLowByte) {
  Start();
  const WindowHandle w = Make(window_kind::kAccept, AcceptDialogProcedure);
  // Only the low byte travels: 0x1234 arrives as 0x34, and the upper 0x12 is dropped.
  MessageSend(w, WindowMessage::kPrivate0, 0x1234, 0);
  ASSERT_EQ(g_actions.size(), 1u);
  EXPECT_EQ(g_actions[0].action, MakeAction(23, 0x34));
  EXPECT_EQ(g_actions[0].source, w);
}

TEST_F(ScreenWindowTest, MainScreenClosesOnlyWhenTheAnswerIsNotZero) {
  Start();
  (void)EnvWrite(env::kRuntime, env::kApName, Lit("ZUDO00"));
  const WindowHandle w = Make(window_kind::kMainScreen, MainScreenProcedure);
  g_answer = 0;
  MessageSend(w, WindowMessage::kClose);
  EXPECT_TRUE(WindowExists(w));
  EXPECT_EQ(Codes(), std::vector<uint16_t>{screen_action::kMainClosing});
  g_actions.clear();

  (void)SetIntegerVar(sysint::kLastKey, 0);
  // The click on 1501 is dispatched as item 1 of code 16. The edit change that follows carries the
  // same identifier but adds no action, so the notification decides as well as the identifier.
  MessageSend(w, WindowMessage::kCommand, MakeCommandParam(1501, kNotifyClick), 0);
  MessageSend(w, WindowMessage::kCommand, MakeCommandParam(1501, kNotifyEditChange), 0);
  EXPECT_EQ(Codes(), std::vector<uint16_t>{MakeAction(16, 1)});
  EXPECT_EQ(IntegerVar(sysint::kLastKey), keycode::kNone);

  // Any answer applies to all codes here, as g_answerCode is 0; this one lets the close go through
  // where 0 had stopped it.
  g_answer = 4;
  MessageSend(w, WindowMessage::kClose);
  EXPECT_FALSE(WindowExists(w));
}

TEST_F(ScreenWindowTest, MaintenanceAndAcceptCommands) {
  Start();
  const WindowHandle w = Make(window_kind::kAccept, AcceptDialogProcedure);
  const WindowHandle list = WindowCreate(Lit("LISTBOX"), kEmptyText, 0x50010001, 1, 1, 90, 52, w,
                                         3350);
  const WindowHandle button = WindowCreate(Lit("BUTTON"), Lit("Go"), 0x50010000, 1, 60, 90, 26, w,
                                           3005);
  // Five commands are sent and three actions come out. Button 3005 gives item 5 of code 25, and
  // 2001 gives item 100 of the same code.
  MessageSend(w, WindowMessage::kCommand, MakeCommandParam(3005, kNotifyClick),
              static_cast<MessageLParam>(button));
  MessageSend(w, WindowMessage::kCommand, MakeCommandParam(2001, kNotifyClick), 0);
  // A double click counts for the list but not for the button that follows, and the list's
  // notification 9 is passed over as well.
  MessageSend(w, WindowMessage::kCommand, MakeCommandParam(3350, kNotifyDoubleClick),
              static_cast<MessageLParam>(list));
  MessageSend(w, WindowMessage::kCommand, MakeCommandParam(3005, kNotifyDoubleClick),
              static_cast<MessageLParam>(button));
  MessageSend(w, WindowMessage::kCommand, MakeCommandParam(3350, 9),
              static_cast<MessageLParam>(list));
  EXPECT_EQ(Codes(), (std::vector<uint16_t>{MakeAction(25, 5), MakeAction(25, 100),
                                            screen_action::kListNotification}));
  // The source is the control whose handle came with the command, not the dialog that received it.
  EXPECT_EQ(g_actions[0].source, button);
  EXPECT_EQ(g_actions[2].source, list);
}

TEST_F(ScreenWindowTest, ResultWithBit8ClosesTheTopmostWindow) {
  Start();
  const WindowHandle w = Make(window_kind::kAccept, AcceptDialogProcedure);
  // 24 is 16 + 8, so the bit of value 8 is set. ControlDispatch turns that into a posted close for
  // the topmost window and returns 0 to its caller.
  g_answer = 24;
  // Limits the answer to code 25, so an action with another code would get 0.
  g_answerCode = 25;
  EXPECT_EQ(ControlDispatch(MakeAction(25, 100), w), 0);
  MessageRecord m;
  // Peeking also takes the message off the queue, which the MessageQueued checks below rely on.
  ASSERT_TRUE(MessagePeek(&m));
  EXPECT_EQ(m.message, WindowMessage::kClose);
  EXPECT_EQ(m.window, w);
  // Codes are not flag sets: neither 126 nor 163 closes anything.
  for (const ErrCode code : {err::kBadUserData, err::kUserCanceled, err::kBadInputData}) {
    // 126 is 64 + 32 + 16 + 8 + 4 + 2 and so contains the 8 as well; a bare bit test would close
    // the window on it. Such a code must come back to the caller unchanged.
    g_answer = code;
    EXPECT_EQ(ControlDispatch(MakeAction(25, 100), w), code);
    EXPECT_FALSE(MessageQueued()) << code;
  }
  SetActionDispatcher(nullptr);
  // With no dispatcher installed the action is not dropped silently; the caller gets an error
  // code.
  EXPECT_EQ(SendScreenAction(1, w), err::kBadInputData);
}

TEST_F(ScreenWindowTest, ScrollRequestsMoveTheContents) {
  Start();
  const WindowHandle w = Make(window_kind::kMaintenance, MaintenanceWindowProcedure, 26, 30);
  const WindowHandle child = WindowCreate(Lit("STATIC"), Lit("x"), 0x50000000, 1, 300, 9, 26, w, 1);
  ScrollInfo info;
  ASSERT_TRUE(ScrollBarGet(w, ScrollBar::kVertical, &info));
  // The last position that still fills the page: with 780 pixels of content the maximum is 779,
  // and the page is taken off with 1 added because the range includes both ends.
  const int32_t highest = info.maximum - static_cast<int32_t>(info.page) + 1;
  PixelRect start;
  WindowGetRect(child, &start);
  // Measured from where the child stood at position 0, so the expected value is simply the negated
  // scroll position.
  auto childTop = [&] {
    PixelRect r;
    WindowGetRect(child, &r);
    return r.top - start.top;
  };
  struct Step {
    uint16_t request;
    int32_t track;
    int32_t position;
  };
  // The position carries over from step to step, so the order matters. A line moves 2 pixels and a
  // page 26: 0, 2, 28, then back to 2. A line up at 0 stays at 0. Tracking jumps to 100, and the
  // closing thumb message keeps 100 although it carries 5.
  const Step steps[] = {
      {kScrollLineUp, 0, 0},     {kScrollLineDown, 0, 2}, {kScrollPageDown, 0, 28},
      {kScrollPageUp, 0, 2},     {kScrollThumbTrack, 100, 100}, {kScrollThumbPosition, 5, 100},
      {kScrollBottom, 0, highest}, {kScrollTop, 0, 0},
  };
  for (const Step& s : steps) {
    // The request sits in the low word and the thumb position in the high word, as a scroll
    // message packs them.
    MessageSend(w, WindowMessage::kVScroll,
                static_cast<MessageWParam>(s.request) | (static_cast<MessageWParam>(s.track) << 16));
    ASSERT_TRUE(ScrollBarGet(w, ScrollBar::kVertical, &info));
    EXPECT_EQ(info.position, s.position) << s.request;
    EXPECT_EQ(childTop(), -s.position) << s.request;
  }
}

TEST_F(ScreenWindowTest, StatusStripTitle) {
  Start();
  // Fixes the day, so the strip and the expected date cannot fall on two sides of midnight.
  SetClockForTest(20170612, 0);
  (void)EnvWrite(env::kRuntime, env::kApDesc, Lit("Zuda ro Ravor azuv Izozide RU"));
  (void)EnvWrite(env::kRuntime, env::kDatabase, Lit("srv, sales ,joe,x"));
  (void)EnvWrite(env::kRuntime, env::kDocPath, Lit("\\My Documents\\Shop\\"));
  SetMakerWebAddress(Lit("www.example.com"));
  std::string date;
  {
    AreaFrame frame;
    // Copied into a std::string so that the text can be used after the inner frame has closed.
    date = S(FormatToday(date_kind::kShort));
  }
  AreaFrame frame;
  // An empty title falls back to the application description. The database part is the second
  // field of the list without its blanks, "sales", and the path part is its last folder, "Shop".
  EXPECT_EQ(S(StatusStripText(kEmptyText)),
            " Zuda ro Ravor azuv Izozide RU  |  " + date + "  |  sales Shop |  www.example.com  ");
  EXPECT_EQ(SetStatusStrip(Lit("Orders")), err::kWindowsControlError);  // no window yet
  const WindowHandle w = Make(window_kind::kMaintenance, MaintenanceWindowProcedure);
  // The same call that failed before now finds a window, and the given title replaces the
  // description while the other parts stay.
  EXPECT_EQ(SetStatusStrip(Lit("Orders")), 0);
  EXPECT_EQ(S(WindowText(w)), " Orders  |  " + date + "  |  sales Shop |  www.example.com  ");
  // The address and the clock outlive the test, and the fixture's own TearDown does not reset
  // them, so it is done here.
  SetMakerWebAddress(kEmptyText);
  ClearClockForTest();
}

}  // namespace
}  // namespace zuda
