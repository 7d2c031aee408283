// The window layer: windows and procedures, sub-classing, the queue, focus, the controls,
// geometry, scroll bars and message boxes. Input comes from a scripted back end (a list of
// input events) or from the headless back end's key script.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/window.h"

namespace zuda {
namespace {

// One message as a recording window received it; the order in g_log is the order of arrival.
struct Logged {
  WindowHandle window;
  WindowMessage message;
  MessageWParam wparam;
  MessageLParam lparam;
};
// A window procedure is a plain function with no place for a context, so the log is global. SetUp
// empties it, and tests empty it again just before the step they check.
std::vector<Logged> g_log;

// The message is logged before the default handling runs, so messages sent from inside that
// handling appear after the one that caused them.
MessageResult recordingProcedure(WindowHandle w, WindowMessage m, MessageWParam wp,
                                 MessageLParam lp) {
  g_log.push_back({w, m, wp, lp});
  return DefaultWindowProcedure(w, m, wp, lp);
}

// The result is a copy in the order of arrival, so it stays valid when later messages make g_log
// grow.
std::vector<Logged> logged(WindowMessage m) {
  std::vector<Logged> out;
  for (const auto& l : g_log) {
    if (l.message == m) out.push_back(l);
  }
  return out;
}

// A back end that hands out a fixed list of events, then reports the end of input.
class ScriptedBackend : public Backend {
 public:
  explicit ScriptedBackend(std::deque<InputEvent> events) : events_(std::move(events)) {}
  GridSize Size() const override { return GridSize{80, 24}; }
  // Returning false on an empty list is what lets pumpAll finish.
  bool WaitInput(InputEvent* e) override {
    if (events_.empty()) return false;
    *e = events_.front();
    events_.pop_front();
    return true;
  }
  void Beep() override { ++beeps; }
  // Tests read this to learn how often a control refused input.
  int beeps = 0;

 private:
  std::deque<InputEvent> events_;
};

// A character of 0 stands for a key that types nothing, such as an arrow. A virtual key of 0 with
// a character is possible too, and one test uses it.
InputEvent key(uint16_t vk, uint8_t ch = 0, bool shift = false, bool control = false) {
  InputEvent e;
  e.kind = InputEvent::Kind::kKey;
  e.virtual_key = vk;
  e.character = ch;
  e.shift = shift;
  e.control = control;
  return e;
}

// This tap names a control by its identifier, so it needs no position; taps at a place on the
// screen use kTapCell.
InputEvent tap(uint16_t id, bool double_tap = false) {
  InputEvent e;
  e.kind = InputEvent::Kind::kTap;
  e.identifier = id;
  e.double_tap = double_tap;
  return e;
}

// Runs the message loop until input ends.
void pumpAll() {
  MessageRecord m;
  // MessageGet returns false for a quit message as well as at the end of input, so either ends the
  // loop. Without MessageTranslate no kChar would be queued and edit controls would receive no
  // text.
  while (MessageGet(&m)) {
    MessageTranslate(m);
    MessageDispatch(m);
  }
}

// Shared setup for the window tests. Each test starts with no window system running and an empty
// log, creates its windows, and then usually starts a back end and pumps messages until the script
// is used up.
class WindowTest : public ::testing::Test {
 protected:
  // The result of registering "Rec" is ignored: only its being there matters, and registering a
  // name twice is answered with an error, not a second class.
  void SetUp() override {
    WindowSystemStop();
    g_log.clear();
    (void)WindowClassRegister(Lit("Rec"), recordingProcedure);
  }
  void TearDown() override { WindowSystemStop(); }

  // The window system takes ownership, so the returned pointer is only for looking at the back end
  // and must not be used after a restart or stop. Tests call this after creating windows, and more
  // than once, and their windows live on.
  ScriptedBackend* startScripted(std::deque<InputEvent> events) {
    auto b = std::make_unique<ScriptedBackend>(std::move(events));
    ScriptedBackend* raw = b.get();
    (void)WindowSystemStartWith(std::move(b));
    return raw;
  }

  // Positions are pixels. With cells of 9 by 26 the window starts at column 90 / 9 = 10 and row 52
  // / 26 = 2, and covers 40 columns by 10 rows. Being visible, it is activated and takes the focus
  // as soon as it is created.
  WindowHandle topWindow(const char* title = "Main", WindowHandle owner = kNoWindow) {
    return WindowCreate(Lit("Rec"), StrVal{title, static_cast<uint16_t>(std::strlen(title))},
                        kStylePopup | kStyleCaption | kStyleVisible, 90, 52, 360, 260, owner, 0);
  }
  // The position is relative to the parent, and the size is ten columns by one row. All controls
  // made here share the same place, so tests reach them by identifier or by focus.
  WindowHandle control(const char* cls, WindowHandle parent, uint16_t id, uint32_t style,
                       const char* text = "") {
    return WindowCreate(StrVal{cls, static_cast<uint16_t>(std::strlen(cls))},
                        StrVal{text, static_cast<uint16_t>(std::strlen(text))},
                        kStyleChild | kStyleVisible | style, 10, 27, 90, 26, parent, id);
  }
};

TEST_F(WindowTest, ClassesRegisterOnceAndCreationFailsCleanly) {
  EXPECT_EQ(WindowClassRegister(Lit("rec"), nullptr), err::kDataAlreadyExist);  // case-blind
  EXPECT_EQ(WindowClassRegister(Lit(""), nullptr), err::kBadInputData);
  EXPECT_EQ(WindowClassRegister(ErrStr(145), nullptr), err::kBadInputData);
  EXPECT_TRUE(WindowClassIsRegistered(Lit("edit")));
  // Lookup ignores case as well: the class was registered as "Rec".
  EXPECT_EQ(WindowClassProcedure(Lit("REC")), &recordingProcedure);
  // A null procedure is allowed and stands for the default one.
  EXPECT_EQ(WindowClassRegister(Lit("Plain"), nullptr), err::kOk);
  EXPECT_EQ(WindowClassProcedure(Lit("Plain")), &DefaultWindowProcedure);

  // An unknown class and a child whose parent does not exist both give kNoWindow.
  EXPECT_EQ(WindowCreate(Lit("NoSuchClass"), Lit(""), kStylePopup, 0, 0, 9, 9, 0, 0), kNoWindow);
  EXPECT_EQ(WindowCreate(Lit("STATIC"), Lit(""), kStyleChild, 0, 0, 9, 9, 12345, 0), kNoWindow);
  (void)WindowClassRegister(Lit("Refuses"), [](WindowHandle w, WindowMessage m, MessageWParam wp,
                                          MessageLParam lp) -> MessageResult {
    // Answering -1 to kCreate vetoes the window. The counts below check that the half-made window
    // was removed, not left in the list of top-level windows.
    if (m == WindowMessage::kCreate) return -1;
    return DefaultWindowProcedure(w, m, wp, lp);
  });
  EXPECT_EQ(WindowCreate(Lit("Refuses"), Lit(""), kStylePopup | kStyleVisible, 0, 0, 9, 9, 0, 0),
            kNoWindow);
  EXPECT_EQ(WindowTopLevelCount(), 0u);
  EXPECT_EQ(WindowTopmost(), kNoWindow);
}

TEST_F(WindowTest, DestroyTakesChildrenAndOwnedWindowsParentFirst) {
  const WindowHandle main = topWindow();
  const WindowHandle panel = WindowCreate(Lit("Rec"), Lit(""), kStyleChild | kStyleVisible, 0, 0,
                                          90, 90, main, 7);
  const WindowHandle inner = WindowCreate(Lit("Rec"), Lit(""), kStyleChild, 0, 0, 9, 9, panel, 8);
  // The owner given is a child, but ownership is recorded for its top-level window, as the next
  // check shows.
  const WindowHandle owned = topWindow("Owned", panel);  // owned by panel's top-level window
  EXPECT_EQ(WindowOwner(owned), main);
  EXPECT_EQ(WindowFindChild(main, 7), panel);
  EXPECT_EQ(WindowFindChild(main, 8), kNoWindow);  // only direct children
  EXPECT_EQ(WindowIdentifier(inner), 8);
  EXPECT_EQ(WindowTopLevel(inner), main);

  g_log.clear();
  ASSERT_TRUE(WindowDestroy(main));
  // Owned windows hear kDestroy first, then the window itself, then its children from the outside
  // in. A parent handling kDestroy therefore hears of it before its children do.
  std::vector<WindowHandle> order;
  for (const auto& l : logged(WindowMessage::kDestroy)) order.push_back(l.window);
  EXPECT_EQ(order, (std::vector<WindowHandle>{owned, main, panel, inner}));
  for (WindowHandle h : {main, panel, inner, owned}) EXPECT_FALSE(WindowExists(h));
  EXPECT_FALSE(WindowDestroy(main));
  EXPECT_EQ(WindowTopLevelCount(), 0u);
  // A handle that outlived its window is refused: posting reports failure and sending answers 0.
  EXPECT_FALSE(MessagePost(panel, WindowMessage::kUser));
  EXPECT_EQ(MessageSend(panel, WindowMessage::kGetTextLength), 0);
}

TEST_F(WindowTest, TextsTakeThePlatformFormAndReadBack) {
  const WindowHandle main = topWindow();
  // Text is converted when it is stored, so reading it back gives plain n and o for the accented
  // letters.
  const WindowHandle label = control("STATIC", main, 4001, kStaticRight, "Ca\xF1\xF3n:");
  EXPECT_TRUE(StrEqual(WindowText(label), Lit("Canon:")));
  // The capital \xC1 is kept, while \xE1 becomes a and \xD1 becomes N.
  EXPECT_TRUE(WindowSetItemText(main, 4001, Lit("\xC1rbol \xE1rbol \xD1")));
  EXPECT_TRUE(StrEqual(WindowItemText(main, 4001), Lit("\xC1rbol arbol N")));  // only the seven
  // A handle that names no window makes setting fail and reading give an empty text.
  EXPECT_FALSE(WindowSetText(999, Lit("x")));
  EXPECT_TRUE(StrEqual(WindowText(999), Lit("")));
  EXPECT_TRUE(StrEqual(WindowClassName(label), Lit("STATIC")));
}

// A sub-classed control keeps its behaviour through the old procedure.
WindowProcedure g_oldEdit = nullptr;
int g_swallowed = 0;
// Digits are dropped at kChar, where the text arrives, and not at the key-down. All other messages
// have to go on to the old procedure, or the control would stop editing. g_oldEdit must therefore
// be set before messages arrive.
MessageResult noDigits(WindowHandle w, WindowMessage m, MessageWParam wp, MessageLParam lp) {
  if (m == WindowMessage::kChar && wp >= '0' && wp <= '9') {
    ++g_swallowed;
    return 0;
  }
  return WindowCallProcedure(g_oldEdit, w, m, wp, lp);
}

TEST_F(WindowTest, SubclassedEditFiltersAndStillEdits) {
  const WindowHandle main = topWindow();
  const WindowHandle edit = control("EDIT", main, 2000, 0);
  // The call returns the procedure it replaces, which for a fresh control is the one of its class.
  g_oldEdit = WindowSetProcedure(edit, noDigits);
  EXPECT_EQ(g_oldEdit, WindowClassProcedure(Lit("EDIT")));
  EXPECT_EQ(WindowGetProcedure(edit), &noDigits);
  g_swallowed = 0;
  // The last key has a character but no virtual key. It is still filtered, since the filter looks
  // only at the character: two digits swallowed, "ab" left.
  startScripted({key('A', 'a'), key('1', '1'), key('B', 'b'), key(0, '2')});
  WindowSetFocus(edit);
  pumpAll();
  EXPECT_TRUE(StrEqual(WindowText(edit), Lit("ab")));
  EXPECT_EQ(g_swallowed, 2);
}

TEST_F(WindowTest, QueueKeepsOrderAndPeekNeverTakesInput) {
  const WindowHandle main = topWindow();
  startScripted({key('A', 'a')});
  // Posted messages come out in the order they went in, and the quit request is seen only after
  // both of them.
  EXPECT_TRUE(MessagePost(main, WindowMessage::kUser, 1));
  EXPECT_TRUE(MessagePost(kNoWindow, WindowMessage::kUser, 2));
  MessagePostQuit(7);
  MessageRecord m;
  // Peeking removes the message it returns; otherwise the MessageGet below would see 1 again.
  ASSERT_TRUE(MessagePeek(&m));
  EXPECT_EQ(m.wparam, 1u);
  EXPECT_EQ(m.window, main);
  ASSERT_TRUE(MessageGet(&m));
  EXPECT_EQ(m.wparam, 2u);
  EXPECT_EQ(MessageDispatch(m), 0);  // for no window: nothing happens
  // For a quit message MessageGet returns false but still fills the record, with the exit code in
  // wparam.
  EXPECT_FALSE(MessageGet(&m));
  EXPECT_EQ(m.message, WindowMessage::kQuit);
  EXPECT_EQ(m.wparam, 7u);
  // The queue is empty; peeking does not take the key waiting in the back end.
  EXPECT_FALSE(MessagePeek(&m));
  // Waiting is what moves input from the back end into the queue, so the same peek now succeeds.
  ASSERT_TRUE(MessageWait());
  ASSERT_TRUE(MessagePeek(&m));
  EXPECT_EQ(m.message, WindowMessage::kKeyDown);
  EXPECT_EQ(m.window, main);  // the active window has the focus
  // Translate queues the character ahead of the key-up.
  EXPECT_TRUE(MessageTranslate(m));
  ASSERT_TRUE(MessagePeek(&m));
  EXPECT_EQ(m.message, WindowMessage::kChar);
  EXPECT_EQ(m.wparam, static_cast<MessageWParam>('a'));
  ASSERT_TRUE(MessagePeek(&m));
  EXPECT_EQ(m.message, WindowMessage::kKeyUp);
  // Only a key-down yields a character; translating the key-up does nothing.
  EXPECT_FALSE(MessageTranslate(m));
  // Input has ended: MessageGet says so without a quit message.
  EXPECT_FALSE(MessageGet(&m));
  EXPECT_EQ(m.message, WindowMessage::kNull);

  MessagePost(main, WindowMessage::kUser);
  MessageDiscardQueued();
  EXPECT_FALSE(MessageQueued());
  // Messages for a window that is destroyed are dropped with it.
  MessagePost(main, WindowMessage::kUser);
  WindowDestroy(main);
  EXPECT_FALSE(MessageQueued());
}

TEST_F(WindowTest, FocusMovesAtOnceWithItsMessages) {
  const WindowHandle main = topWindow();
  EXPECT_EQ(WindowFocus(), main);  // a shown window is activated and takes the focus
  const WindowHandle a = WindowCreate(Lit("Rec"), Lit(""), kStyleChild | kStyleVisible, 0, 0, 9,
                                      9, main, 1);
  const WindowHandle b = WindowCreate(Lit("Rec"), Lit(""), kStyleChild | kStyleVisible, 0, 0, 9,
                                      9, main, 2);
  // Focus is put on a known window first, so that the log holds just the change from a to b.
  WindowSetFocus(a);
  g_log.clear();
  // The result is the window that had the focus before.
  EXPECT_EQ(WindowSetFocus(b), a);
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[0].window, a);
  EXPECT_EQ(g_log[0].message, WindowMessage::kKillFocus);
  // Each message names the other side in wparam: the loser is told who gets the focus, the winner
  // who had it.
  EXPECT_EQ(g_log[0].wparam, b);
  EXPECT_EQ(g_log[1].window, b);
  EXPECT_EQ(g_log[1].message, WindowMessage::kSetFocus);
  EXPECT_EQ(g_log[1].wparam, a);
  EXPECT_EQ(WindowFocus(), b);
  // An unknown handle changes nothing, and b keeps the focus.
  EXPECT_EQ(WindowSetFocus(4242), kNoWindow);  // refused
  EXPECT_EQ(WindowFocus(), b);

  // Focusing a control of a window below raises and activates that window.
  const WindowHandle second = topWindow("Second");
  EXPECT_EQ(WindowTopmost(), second);
  EXPECT_EQ(WindowFocus(), second);
  // Window a is a child of main, which lies under second at this point.
  WindowSetFocus(a);
  EXPECT_EQ(WindowTopmost(), main);

  // A destroyed window loses the focus, and it does not come back to it.
  WindowDestroy(a);
  // The focus goes to no window at all, not to the parent.
  EXPECT_EQ(WindowFocus(), kNoWindow);
  // The window below the destroyed topmost window is activated and takes the focus.
  WindowBringToTop(second);
  EXPECT_EQ(WindowFocus(), second);
  WindowDestroy(second);
  EXPECT_EQ(WindowTopmost(), main);
  EXPECT_EQ(WindowFocus(), main);
}

TEST_F(WindowTest, EditTypingAndEditingKeys) {
  const WindowHandle main = topWindow();
  const WindowHandle edit = control("EDIT", main, 2000, kEditAutoHScroll);
  // The limit of 5 counts for typing only; a text set by the program may be longer, as the end of
  // this test shows.
  EditSetLimit(edit, 5);
  ScriptedBackend* b = startScripted({
      key('A', 'a'), key('B', 'b'), key('C', 'c'),
      key(kKeyLeft), key(kKeyLeft), key('X', 'x'),              // axbc
      key(kKeyHome), key(kKeyDelete),                           // xbc
      key(kKeyEnd), key(kKeyBackspace, 8),                      // xb
      key('D', 'd'), key('E', 'e'), key('F', 'f'), key('G', 'g'),  // xbdef, g refused
      key(kKeyEnter, 13), key(kKeyTab, 9),                      // no effect on the text
  });
  WindowSetFocus(edit);
  g_log.clear();
  pumpAll();
  EXPECT_TRUE(StrEqual(WindowText(edit), Lit("xbdef")));
  // The one beep is for g, typed into a full text. Enter and Tab change nothing either, but stay
  // silent.
  EXPECT_EQ(b->beeps, 1);
  // The parent heard of each change by the user.
  EXPECT_EQ(logged(WindowMessage::kCommand).size(), 9u);
  // The nine are a, b, c, x, Delete, Backspace, d, e and f. Keys that only move the caret and the
  // refused g send nothing.
  EXPECT_EQ(CommandNotification(logged(WindowMessage::kCommand)[0].wparam), kNotifyEditChange);

  // Selection: replace all, read-only refuses typing.
  EditSetSelection(edit, 0, -1);
  // Both start at 9, which is neither expected answer, so the check fails if the call leaves them
  // alone. The end of -1 given above means the end of the text.
  uint32_t start = 9, end = 9;
  EditGetSelection(edit, &start, &end);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 5u);
  // Typing replaces the selection, so z takes the place of all five characters and the full text
  // does not refuse it.
  startScripted({key('Z', 'z')});
  pumpAll();
  EXPECT_TRUE(StrEqual(WindowText(edit), Lit("z")));
  EditSetReadOnly(edit, true);
  // The new back end counts from 0, so the two beeps are one for the letter and one for Backspace.
  b = startScripted({key('Q', 'q'), key(kKeyBackspace, 8)});
  pumpAll();
  EXPECT_TRUE(StrEqual(WindowText(edit), Lit("z")));
  EXPECT_EQ(b->beeps, 2);
  // A text set by the program is not cut by the limit, and moves the caret to its end (typing
  // continues the text).
  WindowSetText(edit, Lit("longer text"));
  // The 11 characters are more than twice the limit and are kept whole; start and end both at 11
  // mean a caret with nothing selected.
  EXPECT_TRUE(StrEqual(WindowText(edit), Lit("longer text")));
  EditGetSelection(edit, &start, &end);
  EXPECT_EQ(start, 11u);
  EXPECT_EQ(end, 11u);
}

TEST_F(WindowTest, ButtonsNotifyTheParentAndCheckBoxesToggle) {
  const WindowHandle main = topWindow();
  const WindowHandle push = control("BUTTON", main, 3100, kButtonPush, "Ok");
  // The two check boxes differ in who toggles them: the automatic one does it itself, the plain
  // one only notifies its parent.
  const WindowHandle autoBox = control("BUTTON", main, 2001, kButtonAutoCheckBox, "Auto");
  const WindowHandle plainBox = control("BUTTON", main, 2002, kButtonCheckBox, "Plain");
  // Space carries no identifier. It goes to the focus, which the tap just before gave to the
  // automatic box.
  startScripted({tap(3100), tap(2001), key(kKeySpace, ' '), tap(2002), tap(3100, true)});
  g_log.clear();
  pumpAll();
  std::vector<std::pair<uint16_t, uint16_t>> commands;
  for (const auto& l : logged(WindowMessage::kCommand)) {
    EXPECT_EQ(l.window, main);
    commands.emplace_back(CommandIdentifier(l.wparam), CommandNotification(l.wparam));
  }
  // A double tap arrives as a click followed by a double click, so five inputs give six
  // notifications.
  EXPECT_EQ(commands, (std::vector<std::pair<uint16_t, uint16_t>>{
                          {3100, kNotifyClick}, {2001, kNotifyClick}, {2001, kNotifyClick},
                          {2002, kNotifyClick}, {3100, kNotifyClick}, {3100, kNotifyDoubleClick}}));
  EXPECT_EQ(ButtonGetCheck(autoBox), kUnchecked);   // tapped, then Space: toggled twice
  EXPECT_EQ(ButtonGetCheck(plainBox), kUnchecked);  // the owner toggles a plain check box
  EXPECT_EQ(WindowFocus(), push);                   // a tap focuses the button
  // The plain box does change when the program sets it; only the user's tap leaves it alone.
  ButtonSetCheck(plainBox, kChecked);
  EXPECT_EQ(ButtonGetCheck(plainBox), kChecked);
  ButtonSetPushed(push, true);
  EXPECT_TRUE(ButtonIsPushed(push));

  // A disabled control takes no taps.
  WindowEnable(autoBox, false);
  EXPECT_FALSE(WindowIsEnabled(autoBox));
  startScripted({tap(2001)});
  g_log.clear();
  pumpAll();
  EXPECT_TRUE(logged(WindowMessage::kCommand).empty());
  EXPECT_EQ(ButtonGetCheck(autoBox), kUnchecked);
}

TEST_F(WindowTest, PointerTapOnACellReachesTheControlUnderIt) {
  const WindowHandle main = topWindow();  // client area from cell (10, 2)
  // One pixel inside main, the list starts in cell (10, 2). Its height of 78 is three rows of 26,
  // so it covers rows 2 to 4, one for each item.
  const WindowHandle list = WindowCreate(Lit("LISTBOX"), Lit(""), kStyleChild | kStyleVisible, 1,
                                         1, 90, 78, main, 3350);
  for (const char* item : {"one", "two", "three"}) {
    ListAddItem(list, StrVal{item, static_cast<uint16_t>(std::strlen(item))});
  }
  // This window has the same place as main, so main has to be raised again for the taps to reach
  // its list.
  const WindowHandle behind = topWindow("Behind");
  WindowBringToTop(main);
  InputEvent onThird;
  onThird.kind = InputEvent::Kind::kTapCell;
  onThird.column = 12;
  onThird.row = 4;  // the list's third row
  InputEvent outside = onThird;
  // Main covers rows 2 to 11, so row 20 hits no window. That tap must leave the selection, the
  // focus and the window order as they are.
  outside.row = 20;
  startScripted({onThird, outside});
  pumpAll();
  EXPECT_EQ(ListSelection(list), 2);
  EXPECT_EQ(WindowFocus(), list);
  EXPECT_EQ(WindowTopmost(), main);
  // Behind a modal box a window takes no taps: its owner is disabled while the box is open.
  WindowEnable(main, false);
  // Row 2 would select item 0, so a selection still at 2 shows that the tap was refused.
  onThird.row = 2;
  startScripted({onThird});
  pumpAll();
  EXPECT_EQ(ListSelection(list), 2);
  EXPECT_TRUE(WindowExists(behind));
}

TEST_F(WindowTest, ListSelectionByKeysAndNotifications) {
  const WindowHandle main = topWindow();
  const WindowHandle list = WindowCreate(Lit("LISTBOX"), Lit(""), kStyleChild | kStyleVisible, 0,
                                         0, 90, 52, main, 3350);  // two rows
  for (const char* item : {"one", "two", "three", "four"}) {
    ListAddItem(list, StrVal{item, static_cast<uint16_t>(std::strlen(item))});
  }
  EXPECT_EQ(ListCount(list), 4);
  // A new list has no selection, which is -1, not item 0.
  EXPECT_EQ(ListSelection(list), -1);
  WindowSetFocus(list);
  // The first Down selects item 0, the next two go to 1 and 2, and Up returns to 1.
  startScripted({key(kKeyDown), key(kKeyDown), key(kKeyDown), key(kKeyUp), tap(3350, true)});
  g_log.clear();
  pumpAll();
  EXPECT_EQ(ListSelection(list), 1);
  // With two rows, selecting item 2 scrolls the list so that items 1 and 2 show. Going back to 1
  // needs no scrolling, so the top stays at 1.
  EXPECT_EQ(MessageSend(list, WindowMessage::kListGetTopIndex), 1);  // row 2 was scrolled into view
  std::vector<uint16_t> notes;
  for (const auto& l : logged(WindowMessage::kCommand)) notes.push_back(CommandNotification(l.wparam));
  // Each of the four moves sends one notification with code 1. The double tap names the list but
  // no row, so it leaves the selection and sends only its own code.
  EXPECT_EQ(notes, (std::vector<uint16_t>{1, 1, 1, 1, kNotifyDoubleClick}));
  EXPECT_TRUE(StrEqual(ListItemText(list, 2), Lit("three")));
  EXPECT_TRUE(StrEqual(ListItemText(list, 9), Lit("")));
  // Deleting an item before the selection keeps the same item selected.
  EXPECT_EQ(MessageSend(list, WindowMessage::kListDeleteItem, 0), 3);
  // Deleting returned the number of items left, 3. "two" was item 1 and is now item 0, so the
  // selected index has moved down with it.
  EXPECT_EQ(ListSelection(list), 0);
  // An index past the end is refused with -1.
  EXPECT_EQ(ListSetSelection(list, 7), -1);
  ListClear(list);
  EXPECT_EQ(ListCount(list), 0);

  const WindowHandle sorted = WindowCreate(Lit("LISTBOX"), Lit(""),
                                           kStyleChild | kStyleVisible | kListSort, 0, 0, 90, 52,
                                           main, 3351);
  ListAddItem(sorted, Lit("b"));
  ListAddItem(sorted, Lit("c"));
  // Adding returns the index where the item landed. In a sorted list that is 0 for "a", although
  // it was added last.
  EXPECT_EQ(ListAddItem(sorted, Lit("a")), 0);
}

TEST_F(WindowTest, KeysCarryModifiersAndHeldState) {
  const WindowHandle main = topWindow();
  // These are static because a lambda used as a window procedure cannot capture local variables.
  static bool shiftHeldAtTab = false;
  static bool controlHeldAtChar = false;
  (void)WindowClassRegister(Lit("Keys"), [](WindowHandle w, WindowMessage m, MessageWParam wp,
                                      MessageLParam lp) -> MessageResult {
    // The held state has to be read while the message is being handled; by the end of the loop the
    // modifier is released again.
    if (m == WindowMessage::kKeyDown && wp == kKeyTab) shiftHeldAtTab = KeyIsHeld(kKeyShift);
    if (m == WindowMessage::kChar && wp == 29) controlHeldAtChar = KeyIsHeld(kKeyControl);
    return recordingProcedure(w, m, wp, lp);
  });
  const WindowHandle field = WindowCreate(Lit("Keys"), Lit(""), kStyleChild | kStyleVisible, 0, 0,
                                          9, 9, main, 2000);
  WindowSetFocus(field);
  // 29 is the control code of the close bracket: 0x5D with only its low five bits kept is 0x1D.
  // kKeyAction has no character and so must produce no kChar.
  startScripted({key(kKeyTab, 9, true), key(kKeyCloseBracket, 29, false, true), key(kKeyAction)});
  // Clearing comes after the focus change, so only messages from the keys are in the log.
  g_log.clear();
  pumpAll();
  std::vector<std::pair<WindowMessage, MessageWParam>> seen;
  for (const auto& l : g_log) {
    EXPECT_EQ(l.window, field);
    seen.emplace_back(l.message, l.wparam);
  }
  using M = WindowMessage;
  // The back end reports a modifier as a flag on the key. The window layer turns it into a
  // key-down before and a key-up after, with the character between the key's own down and up.
  EXPECT_EQ(seen, (std::vector<std::pair<M, MessageWParam>>{
                      {M::kKeyDown, kKeyShift}, {M::kKeyDown, kKeyTab}, {M::kChar, 9},
                      {M::kKeyUp, kKeyTab}, {M::kKeyUp, kKeyShift},
                      {M::kKeyDown, kKeyControl}, {M::kKeyDown, kKeyCloseBracket}, {M::kChar, 29},
                      {M::kKeyUp, kKeyCloseBracket}, {M::kKeyUp, kKeyControl},
                      {M::kKeyDown, kKeyAction}, {M::kKeyUp, kKeyAction}}));
  EXPECT_TRUE(shiftHeldAtTab);
  EXPECT_TRUE(controlHeldAtChar);
  EXPECT_FALSE(KeyIsHeld(kKeyShift));
  // Entry 1 is the key-down of Tab, which also carries shift as a flag in lparam.
  EXPECT_EQ(g_log[1].lparam & kKeyFlagShift, kKeyFlagShift);
}

TEST_F(WindowTest, GeometryInPixelsOverTheCellGrid) {
  startScripted({});
  // The scripted back end reports 80 by 24 cells, which at 9 by 26 pixels each makes 720 by 624.
  EXPECT_EQ(ScreenFullSize().width, 80 * 9);
  EXPECT_EQ(ScreenFullSize().height, 24 * 26);
  const PixelRect work = ScreenWorkArea();
  // The work area leaves out the first column and the last row.
  EXPECT_EQ(work.left, 9);
  EXPECT_EQ(work.bottom, 23 * 26);
  // A new cell size takes effect at once, and has to be put back because the later numbers,
  // including work, count on 9 by 26.
  SetCellSize(10, 20);
  EXPECT_EQ(ScreenFullSize().width, 800);
  EXPECT_EQ(CellSize().height, 20);
  SetCellSize(9, 26);
  EXPECT_EQ(SystemTextMetrics().height, 16);
  EXPECT_EQ(SystemTextMetrics().average_width, 6);

  const WindowHandle main = topWindow();
  const WindowHandle child = control("STATIC", main, 1, 0);
  PixelRect r;
  ASSERT_TRUE(WindowGetRect(child, &r));
  EXPECT_EQ(r.left, 100);  // 90 + 10
  EXPECT_EQ(r.top, 79);    // 52 + 27
  // Client coordinates start at 0, and the caption takes nothing away: the client area is as large
  // as the window.
  ASSERT_TRUE(WindowGetClientRect(main, &r));
  EXPECT_EQ(r.right, 360);
  EXPECT_EQ(r.bottom, 260);
  g_log.clear();
  // Both the place and the width change here, so one message of each kind is due.
  EXPECT_TRUE(WindowSetPosition(main, 0, 0, 100, 260, 0));
  EXPECT_EQ(logged(WindowMessage::kMove).size(), 1u);
  EXPECT_EQ(logged(WindowMessage::kSize).size(), 1u);
  // With kPositionNoSize the two zeros are ignored and the width stays 100.
  EXPECT_TRUE(WindowSetPosition(main, 5, 5, 0, 0, kPositionNoSize));
  ASSERT_TRUE(WindowGetRect(main, &r));
  EXPECT_EQ(r.width(), 100);
  int32_t x = 1, y = 1;
  ASSERT_TRUE(WindowClientToScreen(main, &x, &y));
  // The window's left edge is at 5 and the point is 1 inside it.
  EXPECT_EQ(x, 6);

  WindowShow(main, ShowMode::kMaximized);
  ASSERT_TRUE(WindowGetRect(main, &r));
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.right, work.right);
  // Returning to normal brings back the place the window had before it was maximized.
  WindowShow(main, ShowMode::kNormal);
  ASSERT_TRUE(WindowGetRect(main, &r));
  EXPECT_EQ(r.left, 5);
  EXPECT_TRUE(WindowShow(main, ShowMode::kHidden));
  EXPECT_FALSE(WindowIsVisible(main));
  // A hidden window still exists but does not count as topmost.
  EXPECT_EQ(WindowTopmost(), kNoWindow);
}

TEST_F(WindowTest, ScrollBarsClampAndContentsMove) {
  const WindowHandle main = WindowCreate(Lit("Rec"), Lit(""), kStylePopup | kStyleVScroll |
                                         kStyleVisible, 0, 0, 90, 90, 0, 0);
  const WindowHandle child = control("STATIC", main, 1, 0);
  ScrollInfo info;
  info.minimum = 0;
  info.maximum = 100;
  info.page = 26;
  info.position = 90;
  // The last position is the one where the page just ends at the maximum, so 90 is pulled back to
  // 75. The return value is the position actually set.
  EXPECT_EQ(ScrollBarSet(main, ScrollBar::kVertical, info, kScrollAll), 75);  // 100 - 26 + 1
  info.position = -4;
  // A position under the minimum becomes the minimum.
  EXPECT_EQ(ScrollBarSet(main, ScrollBar::kVertical, info, kScrollPosition), 0);
  ScrollInfo read;
  ASSERT_TRUE(ScrollBarGet(main, ScrollBar::kVertical, &read));
  EXPECT_EQ(read.maximum, 100);
  EXPECT_EQ(read.page, 26u);
  // Main was created without a horizontal bar, yet reading it succeeds and gives zeros.
  ASSERT_TRUE(ScrollBarGet(main, ScrollBar::kHorizontal, &read));
  EXPECT_EQ(read.maximum, 0);
  // Scrolling moves the children along with the contents; a negative distance moves them up.
  EXPECT_TRUE(WindowScrollContents(main, 0, -26));
  PixelRect r;
  ASSERT_TRUE(WindowGetRect(child, &r));
  EXPECT_EQ(r.top, 1);  // 27 - 26
}

// ---- Message boxes ----

struct BoxCase {
  // One box to show: the button set, the keys that answer it and the expected answer. The test
  // adds the icon itself.
  uint32_t style;
  const char* script;
  int answer;
};

// Joins the window fixture with a parameter, so every case gets a fresh window system and log.
class MessageBoxTest : public WindowTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTest, AnsweredFromTheKeyScript) {
  const BoxCase& c = GetParam();
  const WindowHandle main = topWindow();
  HeadlessBackend* b = StartHeadlessForTest(c.script);
  // The call runs until the box is answered, so the back end with the script has to be started
  // before it.
  EXPECT_EQ(MessageBoxShow(main, Lit("Question?"), Lit("Title"), c.style | kMbIconQuestion),
            c.answer);
  EXPECT_EQ(b->SnapshotCount(), 1);  // written when the box opened
}

// The first button is the default one. Tab and the arrows move and wrap round: Left from Yes
// reaches Cancel, and three Tabs return to Yes. A letter picks the button that starts with it, in
// either case, and a letter without a button, like x, is skipped. "<Click 2>" presses the second
// button. Esc gives the last button of each set tried here: OK, Cancel, No or Ignore.
INSTANTIATE_TEST_SUITE_P(
    Keys, MessageBoxTest,
    ::testing::Values(
        BoxCase{kMbOk, "<Enter>", kAnswerOk}, BoxCase{kMbOk, "<Esc>", kAnswerOk},
        BoxCase{kMbOkCancel, "<Esc>", kAnswerCancel}, BoxCase{kMbOkCancel, "<Tab><Enter>", kAnswerCancel},
        BoxCase{kMbOkCancel, "o", kAnswerOk}, BoxCase{kMbOkCancel, "<Space>", kAnswerOk},
        BoxCase{kMbYesNo, "<Enter>", kAnswerYes}, BoxCase{kMbYesNo, "<Right><Enter>", kAnswerNo},
        BoxCase{kMbYesNo, "n", kAnswerNo}, BoxCase{kMbYesNo, "Y", kAnswerYes},
        BoxCase{kMbYesNo, "<Esc>", kAnswerNo}, BoxCase{kMbYesNo, "x<Click 2>", kAnswerNo},
        BoxCase{kMbYesNoCancel, "<Left><Enter>", kAnswerCancel},
        BoxCase{kMbYesNoCancel, "<Tab><Tab><Tab><Enter>", kAnswerYes},
        BoxCase{kMbYesNoCancel, "<Tab><S-Tab><Enter>", kAnswerYes},
        BoxCase{kMbYesNoCancel, "c", kAnswerCancel}, BoxCase{kMbYesNoCancel, "<Esc>", kAnswerCancel},
        BoxCase{kMbAbortRetryIgnore, "<Esc>", kAnswerIgnore},
        BoxCase{kMbAbortRetryIgnore, "<Click 2>", kAnswerRetry},
        BoxCase{kMbAbortRetryIgnore, "a", kAnswerAbort}, BoxCase{kMbAbortRetryIgnore, "i", kAnswerIgnore},
        BoxCase{kMbRetryCancel, "r", kAnswerRetry}, BoxCase{kMbRetryCancel, "<Esc>", kAnswerCancel},
        // The script used up: Yes, else OK, else Cancel, else the first button but Retry.
        BoxCase{kMbYesNoCancel, "", kAnswerYes}, BoxCase{kMbOkCancel, "", kAnswerOk},
        BoxCase{kMbRetryCancel, "", kAnswerCancel}, BoxCase{kMbAbortRetryIgnore, "", kAnswerAbort}));

TEST_F(WindowTest, MessageBoxThatCannotBeShownAnswersCancel) {
  // SetUp stopped the window system and nothing has been started yet, so the box could never be
  // answered.
  EXPECT_EQ(MessageBoxShow(kNoWindow, Lit("x"), Lit("y"), kMbYesNo), kAnswerCancel);  // no back end
  StartHeadlessForTest("<Enter>");
  EXPECT_EQ(MessageBoxShow(kNoWindow, Lit("x"), Lit("y"), 6), kAnswerCancel);  // no such buttons
  // A box needs no owner; Enter presses the default button, Yes.
  EXPECT_EQ(MessageBoxShow(kNoWindow, Lit("x"), Lit("y"), kMbYesNo), kAnswerYes);  // ownerless
  // A quit message ends the box with Cancel and stays for the outer loop.
  MessagePostQuit(3);
  EXPECT_EQ(MessageBoxShow(kNoWindow, Lit("x"), Lit("y"), kMbYesNo), kAnswerCancel);
  MessageRecord m;
  // The box saw the quit message inside its own loop and had to leave it, with its code 3, for the
  // caller. Had it been swallowed, the program's main loop would not end.
  EXPECT_FALSE(MessageGet(&m));
  EXPECT_EQ(m.message, WindowMessage::kQuit);
  EXPECT_EQ(m.wparam, 3u);
}

TEST_F(WindowTest, MessageBoxIsModalAndGivesTheFocusBack) {
  const WindowHandle main = topWindow();
  const WindowHandle edit = control("EDIT", main, 2000, 0);
  WindowSetFocus(edit);
  // It starts as true, so finding false later proves two things: the message was handled, and main
  // was disabled at that time.
  static bool ownerEnabledInside = true;
  // The procedure below cannot capture main, so it reaches the handle through this static.
  static WindowHandle s_main = kNoWindow;
  s_main = main;
  (void)WindowClassRegister(Lit("Asker"), [](WindowHandle w, WindowMessage m, MessageWParam wp,
                                       MessageLParam lp) -> MessageResult {
    if (m == WindowMessage::kUser) ownerEnabledInside = WindowIsEnabled(s_main);
    return DefaultWindowProcedure(w, m, wp, lp);
  });
  // Created without the visible style, this window never comes to the top, yet still receives
  // messages.
  const WindowHandle other = WindowCreate(Lit("Asker"), Lit(""), kStylePopup, 0, 0, 9, 9, 0, 0);
  // A message queued for another window is dispatched while the box is open.
  MessagePost(other, WindowMessage::kUser);
  StartHeadlessForTest("<Wait><Enter>");
  // The owner passed is the edit control, but the window that gets disabled is main, its top-level
  // window.
  EXPECT_EQ(MessageBoxShow(edit, Lit("Saved."), Lit(""), kMbOk | kMbIconInformation), kAnswerOk);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(WindowIsEnabled(main));
  // The focus returns to the control that had it, not merely to its window.
  EXPECT_EQ(WindowFocus(), edit);
  EXPECT_EQ(WindowTopmost(), main);
  EXPECT_EQ(WindowTopLevelCount(), 2u);  // main and the hidden window; the box is gone
}

}  // namespace
}  // namespace zuda
