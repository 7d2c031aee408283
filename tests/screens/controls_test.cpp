// Screen controls: the KeyCode table, control identifiers to actions, labels, field controls
// (styles, widths, check boxes, index areas), the Ok button, button grids at 30 columns, list
// boxes, and the key handling of sub-classed controls driven by headless key scripts. The screen
// run time is replaced by a recording dispatcher and a stub key map.
#include "screens/controls.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "core/area_fixture.h"
#include "core/env_table.h"
#include "expr/store.h"
#include "platform/fonts.h"
#include "platform/headless.h"
#include "screens/geometry.h"
#include "screens/windows.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// One call of the action dispatcher. The low byte of `action` is the action number the helpers
// compare; `source` is the window handle passed with it, so a test can tell which control
// reported.
struct Dispatched {
  uint16_t action;
  WindowHandle source;
};
// A global because the dispatcher is installed as a plain function and cannot reach the fixture.
// SetUp empties it; tests empty it again after setting the focus, since that records actions too.
std::vector<Dispatched> g_actions;
// What recordAction answers to a focus-in action. 0 lets the focus message go on to the control,
// err::kBadUserData holds it back.
ErrCode g_focusAnswer = 0;

// Records the call before it answers, so a focus change that is then refused still appears in
// g_actions. The comparison masks the upper byte, so focus-in is recognised whatever that byte
// holds.
ErrCode recordAction(uint16_t action, WindowHandle source) noexcept {
  g_actions.push_back({action, source});
  if ((action & 0xFF) == screen_action::kFocusIn) return g_focusAnswer;
  return 0;
}

// A piece of key map 0: Enter and Tab next field, Escape cancel, Shift+Tab previous field, F2
// restore; F3 has no action here.
uint16_t stubKeyMap(uint16_t keyCode) noexcept {
  switch (keyCode) {
    case keycode::kEnter: return 1;
    case keycode::kTab: return 1;
    case keycode::kEscape: return 21;
    case keycode::kShiftTab: return 2;
    // F2: the key table below gives F1 the code 11 and F1 + 9 the code 20, so the function keys
    // count up one by one.
    case 12: return 20;
    // 0 means that the key has no action. Ordinary characters, which translate to code 4, end here
    // and are left to the control as editing keys.
    default: return 0;
  }
}

class ControlsTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    ASSERT_EQ(StoreInitialise(), 0);
    FontStackReset();
    // The pixel numbers in the tests rest on this font: a cell is 9 wide and 26 high, so a label
    // of five characters is 45 pixels wide and one row high.
    ASSERT_TRUE(FontPush(26, 9, 700, Lit("System")));
    const int16_t grid[kDisplayGridValues] = {26, 8, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    GridClearOverride();
    WindowStackReset();
    ResetControlKeyState();
    g_actions.clear();
    g_focusAnswer = 0;
    SetActionDispatcher(recordAction);
    SetKeyMapLookup(stubKeyMap);
    SetScreenSelector(nullptr, nullptr);
  }
  // Undoes SetUp, with the base class last as it came first. The identifier lookup is cleared here
  // although just one test installs it, because the setting would otherwise outlive that test; the
  // same goes for the grid override.
  void TearDown() override {
    WindowSystemStop();
    WindowStackReset();
    SetActionDispatcher(nullptr);
    SetKeyMapLookup(nullptr);
    SetIdentifierAttributeLookup(nullptr);
    ResetControlKeyState();
    GridClearOverride();
    FontStackReset();
    StoreTeardown();
    AreaTest::TearDown();
  }

  // Must run before a window is made. It also keeps the back end in backend_, which RunScript and
  // the snapshot checks read and which is null until then. The step limit action is replaced by an
  // empty one; the pumping loops carry their own bounds.
  HeadlessBackend* Start(std::string_view script, GridSize size = GridSize{80, 24}) {
    backend_ = StartHeadlessForTest(script, size);
    backend_->SetStepLimitAction([] {});
    return backend_;
  }

  // Creates the window without showing it: tests that play a script call ShowTopmostWindow once
  // the controls are in place. Tests that check geometry against the window's size pass columns
  // and rows instead of the defaults.
  static WindowHandle Dialog(uint16_t columns = kLastCell, uint16_t rows = kLastCell) {
    WindowRequest r;
    r.kind = window_kind::kAccept;
    r.title = Lit("Dialog");
    r.columns = columns;
    r.rows = rows;
    r.procedure = AcceptDialogProcedure;
    return ScreenWindowCreate(r);
  }

  // Feeds the key script to the window system until it is used up.
  void RunScript() {
    // Each round empties the message queue before it waits for more, so the effects of one key are
    // handled before the next is fetched. The guard stops a script that never gets used up.
    for (int guard = 0; guard < 10000 && !backend_->ScriptUsedUp(); ++guard) {
      MessageRecord m;
      while (MessagePeek(&m)) {
        MessageTranslate(m);
        MessageDispatch(m);
      }
      if (backend_->ScriptUsedUp() || !MessageWait()) break;
    }
    // The script can be used up while messages of its last key are still queued; without this
    // second pass the final key's action could be missing from g_actions.
    MessageRecord m;
    while (MessagePeek(&m)) {
      MessageTranslate(m);
      MessageDispatch(m);
    }
  }

  // Describes a field whose entry length equals its shown width. Leaving out `edit_state`, or
  // passing a negative one, makes it the field's own number, which gives an editable field; hidden
  // and read-only states are passed explicitly.
  static FieldControlSpec Field(uint16_t number, char type, int16_t row, int16_t column,
                                uint16_t width, int16_t edit_state = -1) {
    FieldControlSpec f;
    f.number = number;
    f.type = type;
    f.row = row;
    f.column = column;
    f.display_width = width;
    f.edit_length = width;
    f.edit_state = edit_state < 0 ? static_cast<int16_t>(number) : edit_state;
    return f;
  }

  static std::vector<uint16_t> Codes() {
    std::vector<uint16_t> out;
    for (const Dispatched& d : g_actions) out.push_back(d.action);
    return out;
  }
  // The action codes without two action numbers, used to leave out side effects and keep what the
  // keys or clicks caused. It compares low bytes, so an action is dropped whatever its upper byte
  // holds.
  static std::vector<uint16_t> CodesWithout(uint8_t a, uint8_t b) {
    std::vector<uint16_t> out;
    for (const Dispatched& d : g_actions) {
      if ((d.action & 0xFF) != a && (d.action & 0xFF) != b) out.push_back(d.action);
    }
    return out;
  }

  HeadlessBackend* backend_ = nullptr;
};

// The modifiers count just for some keys: Shift turns Tab from 9 into 8, Control turns End from 4
// into 32 and Page Up from 23 into 26, but Control leaves Tab at 9. Code 4 is shared by letters
// and editing keys such as Left and Delete. Enter is 0, so 0 is a real key code and cannot stand
// for "no key".
TEST(ControlsKeys, KeyCodeTable) {
  struct Case {
    uint16_t key;
    bool shift;
    bool control;
    uint16_t code;
  };
  const Case cases[] = {
      {kKeyEnter, false, false, 0},  {kKeyTab, false, false, 9},   {kKeyTab, true, false, 8},
      {kKeyTab, false, true, 9},     {kKeyEscape, false, false, 3}, {kKeyF1, false, false, 11},
      {kKeyF1 + 9, false, false, 20}, {kKeyF11, false, false, 21}, {kKeyUp, false, false, 22},
      {kKeyPageUp, false, false, 23}, {kKeyLeft, false, false, 4}, {kKeyRight, false, false, 4},
      {kKeyDown, false, false, 28},  {kKeyPageDown, false, false, 29},
      {kKeyAction, false, false, 6}, {kKeyEnd, false, false, 4},   {kKeyEnd, false, true, 32},
      {'A', false, false, 4},        {kKeyHome, true, false, 4},   {kKeyDelete, false, false, 4},
      {kKeyInsert, false, false, 24}, {kKeyPageUp, false, true, 26},
      {kKeyPageDown, false, true, 27},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateKey(c.key, c.shift, c.control), c.code) << c.key << c.shift << c.control;
  }
}

// The rows sit on the edges of the identifier ranges. Within a range the action's second part is
// the distance from the range's start: 1949 - 1700 = 249, 3101 - 3000 = 101. Identifiers outside
// the ranges, among them the first field's 2000 and the list box's 3350, give 0, no command.
TEST(ControlsKeys, CommandActionsByIdentifier) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {1500, MakeAction(16, 0)},  {1699, MakeAction(16, 199)}, {1700, MakeAction(15, 0)},
      {1949, MakeAction(15, 249)}, {1950, 0},                  {2000, 0},
      {3000, MakeAction(25, 0)},  {3020, MakeAction(25, 20)},  {3021, 0},
      {3100, MakeAction(25, 100)}, {3101, MakeAction(25, 101)}, {3350, 0},
      {3600, MakeAction(43, 0)},  {3649, MakeAction(43, 49)},  {3650, MakeAction(44, 0)},
      {3700, MakeAction(44, 50)}, {1499, 0},
  };
  for (const auto& [id, action] : cases) EXPECT_EQ(CommandAction(id), action) << id;
}

// Read the styles by comparing rows: 0x02 appears for the types N, 2 and L, 0x20 for P. Edit state
// 0 adds 0x800, which takes the place of 0x02 on a number field (0x50010880) but joins 0x20 on a
// password field (0x500108A0).
TEST_F(ControlsTest, FieldStylesAndWidths) {
  struct Case {
    char type;
    int16_t edit_state;
    uint16_t number;
    uint16_t firstEdit;
    uint32_t style;
  };
  const Case cases[] = {
      {'A', 1, 1, 0, 0x50010080}, {'N', 1, 1, 0, 0x50010082}, {'2', 1, 1, 0, 0x50010082},
      {'L', 1, 1, 0, 0x50010082}, {'P', 1, 1, 0, 0x500100A0}, {'A', 0, 1, 0, 0x50010880},
      {'N', 0, 1, 0, 0x50010880}, {'A', 3, 2, 2, 0x50010880}, {'D', 2, 2, 0, 0x50010080},
      {'P', 0, 1, 0, 0x500108A0},  // a password stays hidden where it cannot be edited
  };
  for (const Case& c : cases) {
    FieldControlSpec f;
    f.type = c.type;
    f.edit_state = c.edit_state;
    f.number = c.number;
    EXPECT_EQ(FieldControlStyle(f, c.firstEdit), c.style) << c.type << c.edit_state;
  }
  // Pairs of character count and pixel width for a 9-pixel cell. The width is not simply count
  // times cell: 5 gives 49 rather than 45, 10 gives exactly 90, and 36 gives 312 rather than 324.
  // A count of 0 is measured like 1.
  const std::pair<uint16_t, int32_t> widths[] = {
      {0, 15}, {1, 15}, {5, 49}, {10, 90}, {15, 135}, {16, 140}, {30, 262}, {36, 312},
  };
  for (const auto& [n, width] : widths) EXPECT_EQ(FieldEditWidth(n, 9), width) << n;
}

TEST_F(ControlsTest, FieldControlsArePlacedAndSubclassed) {
  Start("");
  const WindowHandle w = Dialog();
  // The third field is hidden. Creation still succeeds as a whole, the field's control stays
  // kNoWindow, and its identifier 2002 is not given to another control.
  FieldControlSpec fields[] = {Field(1, 'A', 1, 7, 10), Field(2, 'P', 2, 7, 8),
                               Field(3, 'N', 3, 7, 6, kEditStateHidden)};
  ASSERT_EQ(CreateFieldControls(w, fields, 3, 1, 3, 0), 0);
  const WindowHandle name = fields[0].control;
  ASSERT_NE(name, kNoWindow);
  // Field identifiers start at 2000 for field 1, so field 2 has 2001; the click scripts and text
  // functions below address fields this way.
  EXPECT_EQ(WindowIdentifier(name), 2000);
  EXPECT_EQ(S(WindowClassName(name)), "EDIT");
  EXPECT_EQ(WindowExStyle(name), kExStyleSunken);
  // A procedure other than the class's own shows that the control was sub-classed, which is what
  // routes its keys and focus changes to the dispatcher.
  EXPECT_NE(WindowGetProcedure(name), WindowClassProcedure(Lit("EDIT")));
  PixelRect r;
  PixelRect window;
  WindowGetRect(w, &window);
  WindowGetRect(name, &r);
  EXPECT_EQ(r.left - window.left, ColumnX(7) - 2);  // a quarter of the 9-pixel cell, at least 1
  EXPECT_EQ(r.top - window.top, RowY(1));
  EXPECT_EQ(r.width(), FieldEditWidth(10, 9));
  EXPECT_EQ(r.height(), 26);
  EXPECT_EQ(MessageSend(name, WindowMessage::kEditGetLimit), 10);
  EXPECT_EQ(MessageSend(name, WindowMessage::kGetFont), 0);
  EXPECT_EQ(fields[1].type, 'A');  // the password field is text once its control exists
  // Since the type now reads 'A', the style bit of the control is what still tells that the entry
  // is hidden.
  EXPECT_NE(WindowStyle(fields[1].control) & kEditPassword, 0u);
  EXPECT_EQ(fields[2].control, kNoWindow);
  EXPECT_EQ(WindowFindChild(w, 2002), kNoWindow);
}

TEST_F(ControlsTest, NoSubclassingUnderCompat512) {
  Start("");
  const WindowHandle w = Dialog();
  // Has to be set before the control is made, because sub-classing happens during creation. The
  // control then keeps the plain EDIT procedure.
  SetIntegerBits(sysint::kCompat, kCompatNoSubclass);
  FieldControlSpec f = Field(1, 'A', 1, 7, 10);
  ASSERT_EQ(CreateFieldControl(w, &f, 0), 0);
  EXPECT_EQ(WindowGetProcedure(f.control), WindowClassProcedure(Lit("EDIT")));
}

TEST_F(ControlsTest, ScreenControlsSkipTheIndexArea) {
  Start("");
  const WindowHandle w = Dialog();
  FieldControlSpec fields[5];
  // Field numbers start at 1 and array places at 0, so the index area of fields 2 to 3 is
  // fields[1] and fields[2]; those two stay without a control while the fields around them get
  // theirs.
  for (uint16_t i = 0; i < 5; ++i) fields[i] = Field(i + 1, 'A', static_cast<int16_t>(i + 1), 7, 4);
  ASSERT_EQ(CreateScreenControls(w, fields, 5, 0, 2, 3, 0), 0);
  EXPECT_NE(fields[0].control, kNoWindow);
  EXPECT_EQ(fields[1].control, kNoWindow);
  EXPECT_EQ(fields[2].control, kNoWindow);
  EXPECT_NE(fields[3].control, kNoWindow);
  EXPECT_NE(fields[4].control, kNoWindow);

  // Window flag 1: no controls, and the queue of collected texts is emptied.
  const WindowHandle other = Dialog();
  (void)EnvAppend(env::kSecondQueue, Lit("text line"));
  FieldControlSpec more[2] = {Field(1, 'A', 1, 7, 4), Field(2, 'A', 2, 7, 4)};
  ASSERT_EQ(CreateScreenControls(other, more, 2, 0, 0, 0, kWindowFlagNoControls), 0);
  EXPECT_EQ(more[0].control, kNoWindow);
  EXPECT_EQ(EnvCount(env::kSecondQueue), 0);
}

// A label's identifier comes from its place: 4000 + 26 * row + column, here 4000 + 52 + 3 = 4055.
// A second label at the same row and column therefore finds the first by identifier and destroys
// it, so a kept handle to the old label is no longer valid.
TEST_F(ControlsTest, LabelsAreRightAlignedAndReplaced) {
  Start("");
  const WindowHandle w = Dialog();
  const WindowHandle label = CreateLabel(w, 2, 3, Lit("Name:"));
  ASSERT_NE(label, kNoWindow);
  EXPECT_EQ(WindowIdentifier(label), 4000 + 26 * 2 + 3);
  EXPECT_EQ(WindowStyle(label), kStyleChild | kStyleVisible | kStaticRight);
  PixelRect r;
  PixelRect window;
  WindowGetRect(w, &window);
  WindowGetRect(label, &r);
  EXPECT_EQ(r.left - window.left, ColumnX(3));
  EXPECT_EQ(r.top - window.top, RowY(2));
  EXPECT_EQ(r.width(), 5 * 9);
  const WindowHandle again = CreateLabel(w, 2, 3, Lit("Code:"));
  EXPECT_FALSE(WindowExists(label));
  EXPECT_EQ(WindowFindChild(w, 4000 + 26 * 2 + 3), again);
}

TEST_F(ControlsTest, ShiftTabGivesKeyCode8AndAction2) {
  Start("ab<S-Tab><F3>c<Tab>");
  const WindowHandle w = Dialog();
  FieldControlSpec f = Field(1, 'A', 1, 7, 10);
  ASSERT_EQ(CreateFieldControl(w, &f, 0), 0);
  ShowTopmostWindow();
  WindowSetFocus(f.control);
  // Setting the focus above has already recorded a focus-in action; clearing it leaves what the
  // keys cause.
  g_actions.clear();
  RunScript();
  EXPECT_EQ(S(WindowText(f.control)), "abc");  // editing keys reach the control, mapped keys not
  // Shift+Tab is code 8, mapped to 2, and Tab is code 9, mapped to 1. F3 maps to 0 and so adds
  // neither an action nor any text.
  EXPECT_EQ(CodesWithout(91, 92), (std::vector<uint16_t>{2, 1}));
  ASSERT_EQ(g_actions.size(), 2u);
  EXPECT_EQ(g_actions[0].source, f.control);
  EXPECT_EQ(IntegerVar(sysint::kLastKey), keycode::kTab);
}

// Shift+Tab alone must leave its own code, not that of Tab: the Shift state has to be taken into
// account before the last key is stored.
TEST_F(ControlsTest, LastKeyFollowsEachKey) {
  Start("<S-Tab>");
  const WindowHandle w = Dialog();
  FieldControlSpec f = Field(1, 'A', 1, 7, 10);
  ASSERT_EQ(CreateFieldControl(w, &f, 0), 0);
  ShowTopmostWindow();
  WindowSetFocus(f.control);
  RunScript();
  EXPECT_EQ(IntegerVar(sysint::kLastKey), keycode::kShiftTab);
}

// Ctrl+] starts the scanner mode and Enter ends it. The characters in between still reach the
// field, and on Enter the collected text is pushed as one new entry, reported by a single action.
// That Enter is used up, so it does not also act as the key map's "next field".
TEST_F(ControlsTest, BarcodeScanIsPushedOnSection30) {
  Start("<C-]>4711-X<Enter>");
  const WindowHandle w = Dialog();
  FieldControlSpec f = Field(1, 'A', 1, 7, 20);
  ASSERT_EQ(CreateFieldControl(w, &f, 0), 0);
  ShowTopmostWindow();
  WindowSetFocus(f.control);
  g_actions.clear();
  const uint16_t before = EnvCount(env::kWorkLists);
  RunScript();
  ASSERT_EQ(EnvCount(env::kWorkLists), before + 1);
  EXPECT_EQ(S(EnvReadLast(env::kWorkLists)), "4711-X");
  EXPECT_EQ(Codes(), std::vector<uint16_t>{screen_action::kScannerText});  // Enter is no action
  EXPECT_FALSE(ScannerModeOn());
  EXPECT_EQ(S(WindowText(f.control)), "4711-X");
}

// Moving the focus reports the leaving control before the entering one. The list is not cleared
// after the controls are made, so the exact count of four also shows that creating them dispatches
// nothing.
TEST_F(ControlsTest, FocusEventsAndPrivateMessage) {
  Start("");
  const WindowHandle w = Dialog();
  FieldControlSpec fields[] = {Field(1, 'A', 1, 7, 10), Field(2, 'A', 2, 7, 10)};
  ASSERT_EQ(CreateFieldControls(w, fields, 2, 1, 2, 0), 0);
  WindowSetFocus(fields[0].control);
  WindowSetFocus(fields[1].control);
  MessageSend(fields[1].control, WindowMessage::kPrivate1);
  ASSERT_EQ(g_actions.size(), 4u);
  EXPECT_EQ(g_actions[0].action, screen_action::kFocusIn);
  EXPECT_EQ(g_actions[0].source, fields[0].control);
  EXPECT_EQ(g_actions[1].action, screen_action::kFocusOut);
  EXPECT_EQ(g_actions[1].source, fields[0].control);
  EXPECT_EQ(g_actions[2].action, screen_action::kFocusIn);
  EXPECT_EQ(g_actions[3].action, screen_action::kPrivate1);
  WindowStackEntry entry;
  ASSERT_TRUE(WindowStackEntryOf(w, &entry));
  // The window stack remembers the control that last had the focus, here the second field.
  EXPECT_EQ(entry.last_focus, fields[1].control);
}

// The control's own procedure sees a focus message only when the run time lets it through.
int g_focusSeen = 0;
// Sits between the sub-classing procedure and the EDIT class: it counts the focus messages that
// get through and hands each message on, so the control behaves as usual.
MessageResult countingEdit(WindowHandle h, WindowMessage m, MessageWParam wp, MessageLParam lp) {
  if (m == WindowMessage::kSetFocus) ++g_focusSeen;
  return WindowCallProcedure(WindowClassProcedure(Lit("EDIT")), h, m, wp, lp);
}

TEST_F(ControlsTest, FocusAnswered126IsNotPassedOn) {
  Start("");
  const WindowHandle w = Dialog();
  // Made by hand rather than with CreateFieldControl, which would sub-class the control at once
  // and leave no chance to put countingEdit underneath.
  const WindowHandle edit = WindowCreate(Lit("EDIT"), kEmptyText, 0x50010080, 1, 1, 90, 26, w, 2000);
  // The order matters: sub-classing wraps the procedure in place at that moment. Installed
  // afterwards, countingEdit would replace the sub-classing and see focus messages before the
  // dispatcher is asked.
  WindowSetProcedure(edit, countingEdit);
  ASSERT_TRUE(SubclassControl(edit, SubclassKind::kSubclassEdit));
  g_focusSeen = 0;
  g_focusAnswer = err::kBadUserData;
  WindowSetFocus(edit);
  EXPECT_EQ(g_focusSeen, 0);
  // Takes the focus off the control, so that setting it again is a real change and sends a new
  // focus message, this time with the answer 0.
  WindowSetFocus(w);
  g_focusAnswer = 0;
  WindowSetFocus(edit);
  EXPECT_EQ(g_focusSeen, 1);
}

TEST_F(ControlsTest, CheckBoxToggledWithSpaceShowsTheLogicalText) {
  Start("<Space><Dump><Space><Tab>");
  // With this bit set before creation, a field of type 'L' becomes a check box instead of an edit
  // control. It is four cells wide although the field itself has a width of 1.
  SetIntegerBits(sysint::kAuxStat, kAuxCheckBoxes);
  const WindowHandle w = Dialog();
  FieldControlSpec f = Field(1, 'L', 1, 7, 1);
  ASSERT_EQ(CreateFieldControl(w, &f, 0), 0);
  const WindowHandle box = f.control;
  EXPECT_EQ(S(WindowClassName(box)), "BUTTON");
  EXPECT_EQ(WindowStyle(box) & kButtonKindMask, kButtonCheckBox);
  PixelRect r;
  WindowGetRect(box, &r);
  EXPECT_EQ(r.width(), 4 * 9);
  ShowTopmostWindow();
  WindowSetFocus(box);
  g_actions.clear();

  // The first Space: checked, with the display text of the logical value 1.
  backend_->SetStepLimitAction([] {});
  // Pumps by hand and stops at the script's <Dump>, between the two Spaces. RunScript would play
  // the script to its end and the checked state could not be seen. Fifty rounds bound the wait if
  // no snapshot comes.
  for (int i = 0; i < 50 && backend_->SnapshotCount() == 0; ++i) {
    MessageRecord m;
    while (MessagePeek(&m)) {
      MessageTranslate(m);
      MessageDispatch(m);
    }
    MessageWait();
  }
  EXPECT_EQ(ButtonGetCheck(box), kChecked);
  EXPECT_EQ(S(WindowText(box)), "YES");
  RunScript();
  EXPECT_EQ(ButtonGetCheck(box), kUnchecked);
  // An unchecked box shows an empty text, not a word for "no".
  EXPECT_EQ(S(WindowText(box)), "");
  EXPECT_EQ(CodesWithout(91, 92), std::vector<uint16_t>{1});  // Tab, through the key map
}

// The clicks name the controls by identifier: 2000 is the editable field, 2001 the read-only one,
// which ignores the tap. Neither lies in a command range, so no action follows.
TEST_F(ControlsTest, CheckBoxTapTogglesUnlessReadOnly) {
  Start("<Click 2000><Click 2001>");
  SetIntegerBits(sysint::kAuxStat, kAuxCheckBoxes);
  const WindowHandle w = Dialog();
  FieldControlSpec fields[] = {Field(1, 'L', 1, 7, 1), Field(2, 'L', 2, 7, 1, kEditStateReadOnly)};
  ASSERT_EQ(CreateFieldControls(w, fields, 2, 1, 2, 0), 0);
  ShowTopmostWindow();
  RunScript();
  EXPECT_EQ(ButtonGetCheck(fields[0].control), kChecked);
  EXPECT_EQ(ButtonGetCheck(fields[1].control), kUnchecked);
  EXPECT_EQ(CodesWithout(91, 92), std::vector<uint16_t>{});  // a tap is no command
}

TEST_F(ControlsTest, OkButtonTakesEnterAndEscape) {
  Start("<Click 3100><Enter><Esc>");
  const WindowHandle w = Dialog(26, 3);
  const WindowHandle ok = CreateOkButton(w);
  ASSERT_NE(ok, kNoWindow);
  // Asking again returns the existing button, so callers may call this repeatedly without stacking
  // two buttons on identifier 3100.
  EXPECT_EQ(CreateOkButton(w), ok);  // only one
  EXPECT_EQ(S(WindowText(ok)), "Ok");
  PixelRect r;
  PixelRect window;
  WindowGetRect(w, &window);
  WindowGetRect(ok, &r);
  EXPECT_EQ(r.left - window.left, ColumnX(26 - 14));
  EXPECT_EQ(r.top - window.top, RowY(9) - 13);  // the row after the last row of the metrics
  EXPECT_EQ(r.width(), 12 * 9);
  EXPECT_GE(window.bottom, r.bottom);  // the window grew to hold it
  ShowTopmostWindow();
  RunScript();
  // The tap and Enter press Ok (25 / 100); Escape gives the key map's action of KeyCode 3.
  EXPECT_EQ(CodesWithout(91, 95), (std::vector<uint16_t>{MakeAction(25, 100), MakeAction(25, 100),
                                                         21}));
}

TEST_F(ControlsTest, DialogSnapshotShowsLabelsFieldsAndOk) {
  Start("abc<Dump>", GridSize{40, 10});
  // Dialog is called without a size here; the override set beforehand supplies 20 columns and 2
  // rows. TearDown clears it again.
  GridSetOverrideSize(20, 2);
  const WindowHandle w = Dialog();
  SetWindowTitle(w, Lit("Customer"));
  CreateLabel(w, 1, 2, Lit("Name:"));
  CreateLabel(w, 2, 2, Lit("Code:"));
  FieldControlSpec fields[] = {Field(1, 'A', 1, 7, 10), Field(2, 'N', 2, 7, 4)};
  ASSERT_EQ(CreateFieldControls(w, fields, 2, 1, 2, 0), 0);
  ASSERT_NE(CreateOkButton(w), kNoWindow);
  ShowTopmostWindow();
  WindowSetFocus(fields[0].control);
  RunScript();
  const std::string shot = backend_->SnapshotText();
  // The label starts at column 2 and has five characters, so it ends right where the field begins
  // at column 7 and no blank stands between them.
  EXPECT_NE(shot.find(" Name:abc"), std::string::npos) << shot;
  // An empty field is drawn as one underscore for each character of its width, here four.
  EXPECT_NE(shot.find(" Code:____"), std::string::npos) << shot;
  EXPECT_NE(shot.find("[    Ok    ]"), std::string::npos) << shot;
  EXPECT_NE(shot.find("Customer"), std::string::npos) << shot;
}

TEST_F(ControlsTest, CommandRowAtThirtyColumnsKeepsEveryCaptionReadable) {
  Start("<Dump>", GridSize{32, 12});
  const WindowHandle w = Dialog(30, 6);
  const ButtonGridResult grid =
      CreateButtonGrid(w, Lit("/ / /,<<,<,>,>>,?,[x],X"), 3001, 0);
  ASSERT_EQ(grid.result, 0);
  EXPECT_EQ(grid.buttons, 8);
  // The longest caption, "/ / /", has 5 characters and needs 2 more for the brackets, which makes
  // 7 for each button. Four of them take 28 of the 30 columns, so eight buttons need two rows.
  EXPECT_EQ(grid.button_width, 7);
  EXPECT_EQ(grid.per_row, 4);
  EXPECT_EQ(grid.rows, 2);
  PixelRect client;
  WindowGetClientRect(w, &client);
  PixelRect window;
  WindowGetRect(w, &window);
  std::vector<PixelRect> rects;
  for (uint16_t id = 3001; id <= 3008; ++id) {
    const WindowHandle b = WindowFindChild(w, id);
    ASSERT_NE(b, kNoWindow) << id;
    EXPECT_EQ(WindowStyle(b), kPlainButtonStyle);
    PixelRect r;
    WindowGetRect(b, &r);
    // Window rectangles come in screen coordinates; taking off the window's corner makes them
    // comparable with the client width.
    r.left -= window.left;
    r.right -= window.left;
    r.top -= window.top;
    r.bottom -= window.top;
    EXPECT_GE(r.left, 0) << id;
    EXPECT_LE(r.right, client.width()) << id;
    EXPECT_GE(r.width(), (static_cast<int32_t>(WindowText(b).length) + 2) * 9) << id;
    for (const PixelRect& other : rects) {
      // Two rectangles are apart when one ends at or before the start of the other on either axis,
      // so buttons that merely touch are accepted.
      const bool apart = r.left >= other.right || other.left >= r.right || r.top >= other.bottom ||
                         other.top >= r.bottom;
      EXPECT_TRUE(apart) << id;
    }
    rects.push_back(r);
  }
  ShowTopmostWindow();
  RunScript();
  const std::string shot = backend_->SnapshotText();
  // A caption is centred in the 5 cells between the brackets: one character leaves 2 blanks on
  // each side. With two characters the 3 blanks cannot be split evenly, so "<<" and ">>" are
  // looked for without their brackets.
  for (const char* caption : {"[/ / /]", "<<", "[  <  ]", "[  >  ]", ">>", "[  ?  ]", "[ [x] ]",
                              "[  X  ]"}) {
    EXPECT_NE(shot.find(caption), std::string::npos) << caption << "\n" << shot;
  }
}

// Gives an attribute to the third button of a grid starting at 1500. For other identifiers it
// returns false and leaves `attribute` untouched, and the button gets the plain style.
bool ownerDrawnThird(uint16_t identifier, uint16_t* attribute) noexcept {
  if (identifier != 1502) return false;
  *attribute = 1;
  return true;
}

TEST_F(ControlsTest, ButtonGridCaptionsIdentifiersAndRoom) {
  Start("");
  const WindowHandle w = Dialog(40, 6);
  // The label has to exist before the grid is made, because kButtonGridMakeRoom moves controls
  // that already stand in the way.
  const WindowHandle below = CreateLabel(w, 2, 1, Lit("Below"));
  PixelRect before;
  WindowGetRect(below, &before);
  SetIdentifierAttributeLookup(ownerDrawnThird);
  ButtonGridLayout layout;
  // Three buttons at two per row need a second row. That one extra row is the 26 pixels by which
  // the label moves down.
  layout.per_row = 2;
  const ButtonGridResult grid =
      CreateButtonGrid(w, Lit("'Yes','No',\"Maybe\""), 1500, kButtonGridMakeRoom, layout);
  ASSERT_EQ(grid.result, 0);
  EXPECT_EQ(grid.rows, 2);
  EXPECT_EQ(S(WindowText(WindowFindChild(w, 1500))), "Yes");
  EXPECT_EQ(S(WindowText(WindowFindChild(w, 1501))), "No");
  EXPECT_EQ(S(WindowText(WindowFindChild(w, 1502))), "Maybe");
  EXPECT_EQ(WindowStyle(WindowFindChild(w, 1501)), kPlainButtonStyle);
  EXPECT_EQ(WindowStyle(WindowFindChild(w, 1502)), kOwnerDrawnButtonStyle);
  PixelRect after;
  WindowGetRect(below, &after);
  EXPECT_EQ(after.top - before.top, 26);  // moved below the second row of buttons
  PixelRect third;
  WindowGetRect(WindowFindChild(w, 1502), &third);
  EXPECT_GE(after.top, third.bottom);
}

TEST_F(ControlsTest, ListBoxHoldsTheItemsInOrder) {
  Start("");
  const WindowHandle w = Dialog(20, 4);
  // An empty rectangle makes the list fill the window's client area. The items are split at
  // commas, and the blanks around an item and either kind of quotes are taken off.
  const WindowHandle list = CreateListBox(w, 3350, PixelRect{}, Lit("'one',two , \"three\""));
  ASSERT_NE(list, kNoWindow);
  ASSERT_EQ(ListCount(list), 3);
  EXPECT_EQ(S(ListItemText(list, 0)), "one");
  EXPECT_EQ(S(ListItemText(list, 1)), "two");
  EXPECT_EQ(S(ListItemText(list, 2)), "three");
  PixelRect client;
  PixelRect r;
  WindowGetClientRect(w, &client);
  WindowGetRect(list, &r);
  EXPECT_EQ(r.width(), client.width());
  EXPECT_EQ(r.height(), client.height());
}

TEST_F(ControlsTest, ControlTextsAndCheckState) {
  Start("");
  const WindowHandle w = Dialog();
  FieldControlSpec f = Field(1, 'A', 1, 7, 10);
  ASSERT_EQ(CreateFieldControl(w, &f, 0), 0);
  EXPECT_EQ(SetControlText(w, 2000, Lit("hello")), 0);
  AreaFrame frame;
  EXPECT_EQ(S(ReadControlText(w, 2000)), "hello");
  // Reading a missing control gives an error value, which S writes as text with its code; setting
  // a text or a check state on a missing control returns err::kDataOutBound instead.
  EXPECT_EQ(S(ReadControlText(w, 2999)), "<error 168>");
  EXPECT_EQ(SetControlText(w, 2999, Lit("x")), err::kDataOutBound);
  const WindowHandle box = WindowCreate(Lit("BUTTON"), kEmptyText, 0x50010082, 1, 30, 36, 26, w,
                                        2001);
  EXPECT_EQ(SetCheckState(w, 2001, true), 0);
  EXPECT_EQ(ButtonGetCheck(box), kChecked);
  EXPECT_EQ(SetCheckState(w, 2998, true), err::kDataOutBound);
}

// Entries are parted by two blanks; a single blank belongs to the entry. "F1 Help  Ins New" is 7 +
// 2 + 7 = 16 characters and just fits 16 columns, while at 10 columns each entry takes its own
// row. What is cut off an entry that is too wide does not move to another row.
TEST_F(ControlsTest, KeyLineRowsBreakBetweenEntriesNeverInsideOne) {
  const struct {
    const char* text;
    uint16_t columns;
    const char* rows;
  } cases[] = {
      {"F1 Help  Ins New  Esc Close", 80, "F1 Help  Ins New  Esc Close"},
      {"F1 Help  Ins New  Esc Close", 16, "F1 Help  Ins New\nEsc Close"},
      {"F1 Help  Ins New  Esc Close", 10, "F1 Help\nIns New\nEsc Close"},
      {"PgUp/PgDn Prev./Next", 9, "PgUp/PgDn"},  // an entry wider than a row is cut there
      {"", 20, ""},
  };
  for (const auto& c : cases) {
    AreaFrame frame;
    const StrVal text{c.text, static_cast<uint16_t>(std::strlen(c.text))};
    EXPECT_EQ(S(KeyLineRows(text, c.columns)), c.rows) << c.text << " / " << c.columns;
  }
}

TEST_F(ControlsTest, KeyLineStandsBelowTheControlsAndTheWindowGrowsToHoldIt) {
  Start("");
  const WindowHandle w = Dialog(20, 3);
  FieldControlSpec f = Field(1, 'A', 3, 2, 10);
  ASSERT_EQ(CreateFieldControl(w, &f, 0), 0);
  PixelRect field;
  ASSERT_TRUE(WindowGetRect(f.control, &field));
  // The entries have 10, 11 and 10 characters. Two neighbours need 23 columns with the blanks
  // between them, so at 20 columns each would stand alone; at 23 the first two share a row.
  ASSERT_EQ(SetKeyLine(w, Lit("Enter Next  Ctrl+End Ok  Esc Cancel")), 0);
  const WindowHandle line = WindowFindChild(w, kKeyLineControl);
  ASSERT_NE(line, kNoWindow);
  PixelRect rect;
  PixelRect client;
  ASSERT_TRUE(WindowGetRect(line, &rect));
  ASSERT_TRUE(WindowGetClientRect(w, &client));
  EXPECT_GE(rect.top, field.bottom);
  // Three rows in 20 columns: the window widens until two rows hold the line.
  EXPECT_EQ(S(WindowText(line)), "Enter Next  Ctrl+End Ok\nEsc Cancel");
  EXPECT_EQ(rect.height(), 2 * ScreenCell().height);
  EXPECT_GE(client.width(), 23 * ScreenCell().width);
  EXPECT_GE(client.height(), rect.bottom - field.top);
  // The same text again changes nothing; another one takes the line's place; empty removes it.
  ASSERT_EQ(SetKeyLine(w, Lit("Enter Next  Ctrl+End Ok  Esc Cancel")), 0);
  // The same handle shows that the control was kept, not destroyed and made again.
  EXPECT_EQ(WindowFindChild(w, kKeyLineControl), line);
  ASSERT_EQ(SetKeyLine(w, Lit("Esc Cancel")), 0);
  PixelRect again;
  ASSERT_TRUE(WindowGetRect(WindowFindChild(w, kKeyLineControl), &again));
  // The shorter text needs a single row but starts where the old line did: the old line itself
  // must not count as a control to stay below.
  EXPECT_EQ(again.top, rect.top);
  ASSERT_EQ(SetKeyLine(w, kEmptyText), 0);
  EXPECT_EQ(WindowFindChild(w, kKeyLineControl), kNoWindow);
}

TEST_F(ControlsTest, ButtonWidensToTheLeftToShowItsWholeText) {
  Start("");
  const WindowHandle w = Dialog(26, 3);
  const CellDimensions cell = ScreenCell();
  // The text has 11 characters and the button starts 8 cells wide. With two brackets it needs 13,
  // so the left edge moves 5 cells to the left while the right edge stays.
  const WindowHandle counter = WindowCreate(Lit("BUTTON"), Lit("[ 1234567 ]"), kPlainButtonStyle,
                                            10 * cell.width, 1, 8 * cell.width, cell.height, w,
                                            3101);
  PixelRect before;
  ASSERT_TRUE(WindowGetRect(counter, &before));
  WidenButtonToText(counter);
  PixelRect after;
  ASSERT_TRUE(WindowGetRect(counter, &after));
  EXPECT_EQ(after.width(), 13 * cell.width);  // the text and the button's two brackets
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.top, before.top);
  WidenButtonToText(counter);  // never narrower, never moved again
  PixelRect same;
  ASSERT_TRUE(WindowGetRect(counter, &same));
  EXPECT_EQ(same.left, after.left);
}

}  // namespace
}  // namespace zuda
