// Screen controls: labels, field controls, buttons, button grids, list boxes and the key
// handling of sub-classed controls; see controls.h.
//
// The sub-class records live in a small table (handle, previous procedure, kind). Procedures
// copy what they need from a record before calling out, because an action may create or destroy
// controls (and so change the table) before it returns.
#include "screens/controls.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/store.h"
#include "format/fields.h"
#include "platform/files.h"
#include "screens/geometry.h"
#include "screens/screen_def.h"
#include "screens/windows.h"
#include "config/app_paths.h"

namespace zuda {
namespace {

constexpr StrVal kStaticClass = Lit("STATIC");
constexpr StrVal kEditClass = Lit("EDIT");
constexpr StrVal kButtonClass = Lit("BUTTON");
constexpr StrVal kListClass = Lit("LISTBOX");

// The two base styles differ in the bit 0x0002, which is also kStyleRightAligned. A logical field
// therefore carries that bit from the start, even when it is read-only and FieldControlStyle adds
// no alignment.
constexpr uint32_t kFieldStyleLogical = 0x50010082;
constexpr uint32_t kFieldStyleOther = 0x50010080;
constexpr uint32_t kStyleReadOnly = 0x0800;
constexpr uint32_t kStylePassword = 0x0020;
constexpr uint32_t kStyleRightAligned = 0x0002;
constexpr uint16_t kCheckBoxCells = 4;
constexpr uint16_t kOkButtonCells = 12;
// Columns counted back from the grid's width to the start of the button. On 80 columns the button
// starts at column 66, and the 14 columns leave two more than the 12 cells it takes.
constexpr uint16_t kOkButtonFromEnd = 14;
// A scan ends at the first character below this value. The start character 29 is below it too, so
// editProcedure tests for the start first; a second start character in the middle of a scan begins
// a new scan instead of ending the old one.
constexpr uint8_t kScannerEndBelow = 32;
constexpr uint8_t kScannerStart = 29;  // Control+]
// The key line of dialogs with an Ok button.
constexpr StrVal kDialogKeys = Lit("Enter Next  Ctrl+End Ok  Esc Cancel");
// Two blanks separate the entries and one blank may stand inside an entry; KeyLineRows breaks rows
// at the double blanks, so a new entry must keep to that form.
constexpr StrVal kDialogKeysWithHelp = Lit("Enter Next  Ctrl+End Ok  F1 Help  Esc Cancel");

// Ties a control to the procedure it had before SubclassControl replaced it. Messages that are not
// swallowed here go on to that procedure, so the record must last as long as the control.
struct Subclassed {
  WindowHandle control = kNoWindow;
  WindowProcedure previous = nullptr;
  SubclassKind kind = SubclassKind::kSubclassEdit;
};
// Holds at most one record per control: SubclassControl updates a record it finds, and the
// control's kDestroy message removes it. Any action may grow or shrink the vector, so no reference
// into it may be held across a dispatch.
std::vector<Subclassed> g_subclassed;

// Modifier flags and the scanner.
bool g_shift = false;
bool g_control = false;
// True from the start character until the ending one. The state is shared by all edit controls,
// and while it is set their key-downs are not mapped to actions.
bool g_scanner = false;
// Not terminated by a zero; the valid part is the first g_scanLength characters.
char g_scan[kScannerCapacity];
uint16_t g_scanLength = 0;

// Null until SetIdentifierAttributeLookup is called; makeButton then creates plain buttons.
IdentifierAttributeLookup g_attributes = nullptr;

// Gives a copy rather than a pointer, so that the caller can still forward the message after an
// action has changed the table. *out stays untouched when the control has no record.
bool findSubclass(WindowHandle control, Subclassed* out) noexcept {
  for (const Subclassed& s : g_subclassed) {
    if (s.control == control) {
      *out = s;
      return true;
    }
  }
  return false;
}

// Does nothing for a control without a record.
void forgetSubclass(WindowHandle control) noexcept {
  g_subclassed.erase(std::remove_if(g_subclassed.begin(), g_subclassed.end(),
                                    [control](const Subclassed& s) { return s.control == control; }),
                     g_subclassed.end());
}

// A modifier counts as held while its flag is set and the window layer agrees (a key-up that went
// to a window without this handling cannot leave it stuck), or when the key message carries it.
bool shift_held(MessageLParam lparam) noexcept {
  if (g_shift && !KeyIsHeld(kKeyShift)) g_shift = false;
  return g_shift || (lparam & kKeyFlagShift) != 0;
}
bool control_held(MessageLParam lparam) noexcept {
  if (g_control && !KeyIsHeld(kKeyControl)) g_control = false;
  return g_control || (lparam & kKeyFlagControl) != 0;
}

// Shift and Control set and clear their flags. True for those two keys.
bool modifierKey(WindowMessage message, MessageWParam key) noexcept {
  // Anything other than a key-down counts as a release, so callers should pass key messages and
  // nothing else.
  const bool down = message == WindowMessage::kKeyDown;
  if (key == kKeyShift) {
    g_shift = down;
    return true;
  }
  if (key == kKeyControl) {
    g_control = down;
    return true;
  }
  return false;
}

// A key that is not a modifier: its KeyCode into _LASTKEY, then code 4 goes on to the control
// (false), any other code is mapped and dispatched (true: swallowed).
bool mappedKey(WindowHandle control, MessageWParam key, MessageLParam lparam) noexcept {
  // The modifiers are read at the moment the key arrives. Tab with Shift held gives kShiftTab and
  // so may map to another action than Tab alone.
  const uint16_t code =
      TranslateKey(static_cast<uint16_t>(key), shift_held(lparam), control_held(lparam));
  (void)SetIntegerVar(sysint::kLastKey, static_cast<int16_t>(code));
  // _LASTKEY has been set by now even for a plain character key, so the variable never keeps the
  // code of an earlier key while the user types.
  if (code == keycode::kNone) return false;
  const uint16_t action = KeyMapAction(code);
  // A known KeyCode without an action is swallowed all the same; the control does not get to act
  // on it.
  if (action == 0) return true;
  // Cleared before the dispatch because the action may move the focus or run a dialog, and the
  // key-up of Control would then go elsewhere. After this, Control counts again when it is pressed
  // anew or when a message carries its flag.
  g_control = false;
  (void)ControlDispatch(action, control);
  return true;
}

// Asks the style bit that FieldControlStyle sets. The check box needs this test because its
// toggling is done here and not by the previous procedure.
bool isReadOnly(WindowHandle control) noexcept {
  return (WindowStyle(control) & kStyleReadOnly) != 0;
}

// Takes the caller's copy of the record, so it still works after forgetSubclass has removed the
// entry from the table.
MessageResult pass(const Subclassed& s, WindowHandle control, WindowMessage message,
                   MessageWParam wparam, MessageLParam lparam) {
  return WindowCallProcedure(s.previous, control, message, wparam, lparam);
}

// The window stack learns of the focus first, before the kFocusIn action runs, so the action
// already finds this control noted.
MessageResult focusReceived(const Subclassed& s, WindowHandle control, MessageWParam wparam,
                            MessageLParam lparam) {
  WindowStackNoteFocus(control);
  // When the action answers kBadUserData the previous procedure never sees the message. Every
  // other answer, errors included, lets the control take the focus as usual.
  if (ControlDispatch(MakeAction(screen_action::kFocusIn, 0), control) == err::kBadUserData) return 0;
  return pass(s, control, WindowMessage::kSetFocus, wparam, lparam);
}

// The kFocusOut action runs before the control itself handles the loss. Its result is ignored, so
// an action cannot hold the focus back by returning an error.
MessageResult focusLost(const Subclassed& s, WindowHandle control, MessageWParam wparam,
                        MessageLParam lparam) {
  (void)ControlDispatch(MakeAction(screen_action::kFocusOut, 0), control);
  return pass(s, control, WindowMessage::kKillFocus, wparam, lparam);
}

// Keys are tried as actions first and reach the edit control when they map to nothing. Characters
// always reach it, also during a scan; the scan is collected beside the normal typing, not in
// place of it.
MessageResult editProcedure(const Subclassed& s, WindowHandle control, WindowMessage message,
                            MessageWParam wparam, MessageLParam lparam) {
  switch (message) {
    case WindowMessage::kSetFocus: return focusReceived(s, control, wparam, lparam);
    case WindowMessage::kKillFocus: return focusLost(s, control, wparam, lparam);
    case WindowMessage::kKeyDown:
      // The modifier test stands first so that Shift and Control are tracked during a scan too.
      // Other keys of a scan go straight to the control: if its Enter were mapped, it would
      // trigger an action in the middle of the input.
      if (modifierKey(message, wparam) || g_scanner) break;
      if (mappedKey(control, wparam, lparam)) return 0;
      break;
    case WindowMessage::kKeyUp:
      modifierKey(message, wparam);
      break;
    case WindowMessage::kChar: {
      const auto ch = static_cast<uint8_t>(wparam);
      bool ended = false;
      // For the characters 29, 4, 7, 13 the scan starts at 29, stores 4 and 7, and ends at 13,
      // which puts the text 47 on the work list. The start and end characters are not stored.
      if (ch == kScannerStart) {
        g_scanner = true;
        g_scanLength = 0;
      } else if (g_scanner) {
        if (ch < kScannerEndBelow) {
          // The end is only noted here. The scan is handed over after the control has processed
          // the ending character, so the action finds the control's text complete.
          ended = true;
        } else if (g_scanLength < kScannerCapacity) {
          g_scan[g_scanLength++] = static_cast<char>(ch);
        }
      }
      const MessageResult r = pass(s, control, message, wparam, lparam);
      if (ended) {
        // Scanner mode and length are reset before the dispatch, because the action may create
        // controls or run a loop that receives further characters.
        g_scanner = false;
        // A scan the full table cannot take is lost, as a key press would be.
        (void)EnvAppend(env::kWorkLists, StrVal{g_scan, g_scanLength});
        g_scanLength = 0;
        (void)ControlDispatch(MakeAction(screen_action::kScannerText, 0), control);
      }
      return r;
    }
    case WindowMessage::kPrivate1:
      (void)ControlDispatch(MakeAction(screen_action::kPrivate1, 0), control);
      return 0;
    default: break;
  }
  return pass(s, control, message, wparam, lparam);
}

// The whole toggle is done here, with keys and pointer alike, so that check mark and text change
// together in ToggleCheckBox. The messages that would make the button toggle or notify by itself
// are swallowed.
MessageResult checkBoxProcedure(const Subclassed& s, WindowHandle control, WindowMessage message,
                                MessageWParam wparam, MessageLParam lparam) {
  switch (message) {
    case WindowMessage::kSetFocus: return focusReceived(s, control, wparam, lparam);
    case WindowMessage::kKillFocus: return focusLost(s, control, wparam, lparam);
    case WindowMessage::kKeyDown:
      if (modifierKey(message, wparam)) break;
      // Space is tested before mappedKey, otherwise it would pass through as an ordinary key and
      // the box would not change. On a read-only box it is swallowed without effect.
      if (wparam == kKeySpace) {
        (void)SetIntegerVar(sysint::kLastKey, keycode::kNone);
        if (!isReadOnly(control)) ToggleCheckBox(control);
        return 0;
      }
      if (mappedKey(control, wparam, lparam)) return 0;
      break;
    case WindowMessage::kKeyUp:
      if (wparam == kKeySpace) return 0;  // the toggle happened on the key-down
      modifierKey(message, wparam);
      break;
    case WindowMessage::kPointerDown:
    case WindowMessage::kPointerDoubleClick:
      // A disabled box swallows the click without taking the focus.
      if (!WindowIsEnabled(control)) return 0;
      // Moving the focus runs the kFocusOut action of the field left and the kFocusIn action of
      // this one. Either may destroy the box, which is why its existence is checked again before
      // the toggle. A double click skips this step and toggles once more.
      if (message == WindowMessage::kPointerDown) WindowSetFocus(control);
      if (WindowExists(control) && !isReadOnly(control)) ToggleCheckBox(control);
      return 0;
    case WindowMessage::kPointerUp:
      return 0;  // no click notification: the box is a field, not a command
    default: break;
  }
  return pass(s, control, message, wparam, lparam);
}

// Lets the Ok button be worked from the keyboard: Enter acts as a click on it and Escape as the
// mapped Escape action. Every other key goes to the button's own procedure.
MessageResult dialogKeysProcedure(const Subclassed& s, WindowHandle control, WindowMessage message,
                                  MessageWParam wparam, MessageLParam lparam) {
  if (message == WindowMessage::kSetFocus) WindowStackNoteFocus(control);
  if (message == WindowMessage::kKeyDown) {
    const WindowHandle parent = WindowParent(control);
    if (wparam == kKeyEnter) {
      // The command is sent to the parent in the form of a click notification, so Enter and a real
      // click run through the same confirmation. The button itself never sees the key.
      MessageSend(parent, WindowMessage::kCommand, MakeCommandParam(kOkButton, kNotifyClick),
                  static_cast<MessageLParam>(WindowFindChild(parent, kOkButton)));
      return 0;
    }
    if (wparam == kKeyEscape) {
      (void)SetIntegerVar(sysint::kLastKey, keycode::kEscape);
      // _LASTKEY is set before the dispatch, since the action may end the dialog and its caller
      // then reads the variable to tell cancelling from confirming.
      const uint16_t action = KeyMapAction(keycode::kEscape);
      if (action != 0) (void)ControlDispatch(action, control);
      return 0;
    }
  }
  return pass(s, control, message, wparam, lparam);
}

// Serves controls that should not keep the keys by which the parent is operated. The message goes
// to the parent unchanged and synchronously, and the control does not process it as well.
MessageResult keysToParentProcedure(const Subclassed& s, WindowHandle control,
                                    WindowMessage message, MessageWParam wparam,
                                    MessageLParam lparam) {
  if (message == WindowMessage::kKeyDown) {
    // Arrows go to the parent from buttons only. Another kind of control, such as a list box,
    // needs them itself to move its selection.
    const bool arrow = wparam == kKeyUp || wparam == kKeyDown || wparam == kKeyLeft ||
                       wparam == kKeyRight;
    const bool button = WindowClassName(control).length == kButtonClass.length &&
                        Compare(WindowClassName(control), kButtonClass) == 0;
    if (wparam == kKeyEnter || wparam == kKeyEscape || wparam == kKeyTab || wparam == kKeyF1 ||
        (button && arrow)) {
      MessageSend(WindowParent(control), message, wparam, lparam);
      return 0;
    }
  }
  return pass(s, control, message, wparam, lparam);
}

// The one procedure installed on every sub-classed control; the kind in the record chooses the
// handling. A message for a control without a record gets the default procedure, because the
// previous one is no longer known.
MessageResult subclassProcedure(WindowHandle control, WindowMessage message, MessageWParam wparam,
                                MessageLParam lparam) {
  Subclassed s;
  if (!findSubclass(control, &s)) return DefaultWindowProcedure(control, message, wparam, lparam);
  if (message == WindowMessage::kDestroy) {
    // Removed before the message is passed on, so a later control that gets the same handle cannot
    // inherit the old record. The copy in s still names the previous procedure for this last call.
    forgetSubclass(control);
    return pass(s, control, message, wparam, lparam);
  }
  switch (s.kind) {
    case SubclassKind::kSubclassEdit: return editProcedure(s, control, message, wparam, lparam);
    case SubclassKind::kSubclassCheckBox:
      return checkBoxProcedure(s, control, message, wparam, lparam);
    case SubclassKind::kSubclassDialogKeys:
      return dialogKeysProcedure(s, control, message, wparam, lparam);
    case SubclassKind::kSubclassKeysToParent:
      return keysToParentProcedure(s, control, message, wparam, lparam);
  }
  return pass(s, control, message, wparam, lparam);
}

// The lowest bottom edge (client pixels) of the window's children other than `except`.
int32_t lowestChild(WindowHandle window, WindowHandle except) noexcept {
  // Child rectangles are in screen pixels, so the client origin is subtracted. The result is 0 for
  // a window without children or one whose origin cannot be had, which puts the next control at
  // the top.
  int32_t originX = 0;
  int32_t originY = 0;
  if (!WindowClientToScreen(window, &originX, &originY)) return 0;
  int32_t lowest = 0;
  for (WindowHandle c = WindowFirstChild(window); c != kNoWindow; c = WindowNextSibling(c)) {
    PixelRect r;
    if (c == except || !WindowGetRect(c, &r)) continue;
    lowest = std::max(lowest, r.bottom - originY);
  }
  return lowest;
}

// Grows a window so that its client area holds (width, height) pixels, inside the work area;
// what still does not fit is reached through scroll bars.
void ensureClientHolds(WindowHandle window, int32_t width, int32_t height) noexcept {
  PixelRect r;
  if (!WindowGetRect(window, &r)) return;
  // The window never shrinks: when it is large enough both ways nothing happens, and otherwise
  // each direction takes the larger of the present and the wanted size.
  if (width <= r.width() && height <= r.height()) return;
  const int32_t wantWidth = std::max(width, r.width());
  const int32_t wantHeight = std::max(height, r.height());
  // A child window grows in place. The work area and the scroll bars below concern top-level
  // windows alone.
  if (WindowParent(window) != kNoWindow) {
    WindowSetPosition(window, 0, 0, wantWidth, wantHeight, kPositionNoMove);
    return;
  }
  const PixelRect work = ScreenWorkArea();
  // A window already larger than the work area keeps its size. For a wanted height of 900, a
  // present one of 500 and a work area of 768, the window becomes 768 high and the rest is
  // scrolled.
  const int32_t fitWidth = std::min(wantWidth, std::max(r.width(), work.width()));
  const int32_t fitHeight = std::min(wantHeight, std::max(r.height(), work.height()));
  // The inner max keeps the upper bound from falling below the lower one when the window is wider
  // than the work area; std::clamp requires that order. Such a window starts at the left edge.
  const int32_t x = std::clamp(r.left, work.left, std::max(work.left, work.right - fitWidth));
  const int32_t y = std::clamp(r.top, work.top, std::max(work.top, work.bottom - fitHeight));
  WindowSetPosition(window, x, y, fitWidth, fitHeight, 0);
  uint32_t style = WindowStyle(window);
  // Adds a scroll bar in one direction where the content exceeds what is visible. The style bits
  // are gathered in the local variable and written once after both calls.
  auto range = [&](ScrollBar bar, int32_t content, int32_t visible, uint32_t styleBit) {
    if (content <= visible) return;
    style |= styleBit;
    ScrollInfo info;
    ScrollBarGet(window, bar, &info);
    info.minimum = 0;
    // Positions count from 0, so 900 pixels of content need a maximum of 899. An existing larger
    // range is kept, and only range and page are written, not the scroll position.
    info.maximum = std::max(info.maximum, content - 1);
    info.page = static_cast<uint32_t>(visible);
    ScrollBarSet(window, bar, info, kScrollRange | kScrollPage);
  };
  range(ScrollBar::kHorizontal, wantWidth, fitWidth, kStyleHScroll);
  range(ScrollBar::kVertical, wantHeight, fitHeight, kStyleVScroll);
  WindowSetStyle(window, style);
}

// The caption of a list item: blanks around it and its quotes removed.
StrVal caption(StrVal item) noexcept { return Unquote(TrimBlanks(item, kTrimBoth)); }

struct ImageSearch {
  StrVal found = kEmptyText;
};

// Search callback: returning true asks for the next file, false ends the search. Names starting
// with a dot are skipped, which covers the entries for the folder itself and its parent. The name
// is copied because the search owns the text.
bool firstImage(const FoundFile& file, void* context) {
  auto* search = static_cast<ImageSearch*>(context);
  if (file.name.length == 0 || file.name[0] == '.') return true;
  search->found = AreaPushCopy(file.name);
  return false;
}

// The full name of the first file of the documents folder whose name begins with the caption,
// pushed; empty when there is none.
StrVal imageFileFor(StrVal text) noexcept {
  if (text.empty()) return kEmptyText;
  // Folder, pattern and other intermediate texts are dropped with this frame; the return at the
  // end keeps just the found name for the caller.
  AreaFrame frame;
  const StrVal folder = ApplicationPath(apppath::kDocs);
  if (folder.IsError()) return kEmptyText;
  // A backslash is added only when the folder does not already end in one, so the pattern never
  // gets a doubled or missing separator. The caption Save gives a pattern ending in \Save*.
  const bool separated = folder.length > 0 && folder[folder.length - 1] == '\\';
  const StrVal pattern =
      AreaConcat(AreaConcat(folder, separated ? kEmptyText : Lit("\\")), AreaConcat(text, Lit("*")));
  if (pattern.IsError()) return kEmptyText;
  ImageSearch search;
  (void)FindFiles(pattern, firstImage, &search);  // a failed search finds nothing
  if (search.found.empty()) return kEmptyText;
  return frame.Return(search.found);
}

// Common to single command buttons and button grids. Position and width are in pixels, the height
// is one cell. Returns kNoWindow when the window layer refuses the button.
WindowHandle makeButton(WindowHandle window, uint16_t identifier, StrVal text, int32_t x,
                        int32_t y, int32_t width) noexcept {
  AreaFrame frame;
  uint16_t attribute = 0;
  // Only the answer whether the identifier has an attribute matters here; the attribute's value is
  // not used.
  const bool ownerDrawn = g_attributes != nullptr && g_attributes(identifier, &attribute);
  StrVal shown = text;
  bool image = false;
  if (TestIntegerBits(sysint::kSysCompat, kSysCompatImageButtons)) {
    // The search runs once for each button made while the bit is set. Without a matching file the
    // button falls back to its text.
    const StrVal file = imageFileFor(text);
    if (!file.empty()) {
      shown = file;
      image = true;
    }
  }
  // An identifier must name one child at most, because WindowFindChild is how controls are found
  // later. A button made twice therefore replaces the first.
  if (const WindowHandle old = WindowFindChild(window, identifier)) WindowDestroy(old);
  const WindowHandle button =
      WindowCreate(kButtonClass, shown, ownerDrawn ? kOwnerDrawnButtonStyle : kPlainButtonStyle, x,
                   y, width, ScreenCell().height, window, identifier);
  if (button == kNoWindow) return kNoWindow;
  // Records that the button's text is a file name and not a caption.
  if (image) WindowSetUserData(button, kImageButtonMark);
  WindowSetFont(button, ScreenFontNumber());
  return button;
}

}  // namespace

// ---- KeyCodes and commands ----

uint16_t TranslateKey(uint16_t virtual_key, bool shift, bool control) noexcept {
  // Combinations with a modifier come first, since the switch below looks at the key alone. Keys
  // without a combination of their own ignore the modifiers: Shift with Enter is still kEnter.
  if (virtual_key == kKeyTab && shift) return keycode::kShiftTab;
  if (virtual_key == kKeyEnd && control) return keycode::kControlEnd;
  if (virtual_key == kKeyPageUp && control) return keycode::kControlPageUp;
  if (virtual_key == kKeyPageDown && control) return keycode::kControlPageDown;
  switch (virtual_key) {
    case kKeyEnter: return keycode::kEnter;
    case kKeyTab: return keycode::kTab;
    case kKeyEscape: return keycode::kEscape;
    case kKeyF11: return keycode::kF11;
    case kKeyUp: return keycode::kUp;
    case kKeyPageUp: return keycode::kPageUp;
    case kKeyDown: return keycode::kDown;
    case kKeyPageDown: return keycode::kPageDown;
    case kKeyInsert: return keycode::kInsert;
    case kKeyAction: return keycode::kAction;
    default: break;
  }
  // F1 to F10 have consecutive codes on both sides, so F3 becomes kF1 + 2. F11 has a separate
  // KeyCode and was taken by the switch above.
  if (virtual_key >= kKeyF1 && virtual_key < kKeyF11) {
    return static_cast<uint16_t>(keycode::kF1 + (virtual_key - kKeyF1));
  }
  return keycode::kNone;
}

// Turns a button identifier into an action whose argument is the offset within its range.
// Identifier 1500 gives code 16 with argument 0, 1699 the same code with 199, and 1700 starts code
// 15 at 0. The ranges are tried in order, and 0 means no action.
uint16_t CommandAction(uint16_t id) noexcept {
  // The argument is cut to one byte, so no range may span more than 256 identifiers; the longest
  // one written out here, 1700 to 1949, ends at 249.
  auto action = [](uint8_t code, uint32_t argument) {
    return MakeAction(code, static_cast<uint8_t>(argument));
  };
  if (id >= 1500 && id <= 1699) return action(16, id - 1500u);
  if (id >= 1700 && id <= 1949) return action(15, id - 1700u);
  if (id >= kCommandButtonBase && id <= 3020) return action(25, id - kCommandButtonBase);
  if (id == kOkButton) return action(25, 100);
  if (id == kSecondButton) return action(25, 101);
  if (id >= kButtonAction43Base && id <= 3649) return action(43, id - kButtonAction43Base);
  // The argument is one byte: identifiers beyond 3650 + 255 would wrap onto another button, so
  // they give no action.
  if (id >= kButtonAction44Base && static_cast<uint32_t>(id - kButtonAction44Base) <= 0xFFu) {
    return action(44, id - kButtonAction44Base);
  }
  return 0;
}

// ---- Sub-classing ----

bool SubclassControl(WindowHandle control, SubclassKind kind) noexcept {
  if (!WindowExists(control)) return false;
  // With this compatibility bit set the controls keep their own procedure, and none of the key,
  // focus and scanner handling above takes place. The creating functions ignore the false and
  // still count the control as created.
  if (TestIntegerBits(sysint::kCompat, kCompatNoSubclass)) return false;
  // A control that is already sub-classed only changes its kind. Installing the procedure a second
  // time would record subclassProcedure as its own predecessor, and every message passed on would
  // call itself without end.
  for (Subclassed& s : g_subclassed) {
    if (s.control == control) {
      s.kind = kind;
      return true;
    }
  }
  const WindowProcedure previous = WindowSetProcedure(control, subclassProcedure);
  g_subclassed.push_back(Subclassed{control, previous, kind});
  return true;
}

bool ScannerModeOn() noexcept { return g_scanner; }

void ResetControlKeyState() noexcept {
  // Clearing the scanner flag also discards a half-read scan. While that flag stays set, edit
  // controls map no keys to actions.
  g_shift = g_control = g_scanner = false;
  g_scanLength = 0;
}

// ---- Labels ----

uint16_t LabelIdentifier(uint16_t row, uint16_t column) noexcept {
  // Numbers the cells of the grid row by row: with 80 columns, row 2 and column 5 give kLabelBase
  // + 165. A column beyond the grid's width would meet a cell of the next row, as column 81 of row
  // 1 equals column 1 of row 2. The sum is formed in 64 bits and gives 0 when it does not fit an
  // identifier.
  const int64_t id = kLabelBase + static_cast<int64_t>(GridActive().columns) * row + column;
  return id > 0xFFFF || id < 0 ? 0 : static_cast<uint16_t>(id);
}

WindowHandle CreateLabel(WindowHandle window, uint16_t row, uint16_t column, StrVal text) noexcept {
  if (!WindowExists(window) || text.IsError()) return kNoWindow;
  const uint16_t identifier = LabelIdentifier(row, column);
  if (identifier == 0) return kNoWindow;
  // The identifier stands for the place, so a new label on the same row and column takes the old
  // one's place rather than covering it.
  if (const WindowHandle old = WindowFindChild(window, identifier)) WindowDestroy(old);
  const CellDimensions cell = ScreenCell();
  const WindowHandle label =
      WindowCreate(kStaticClass, text, kStyleChild | kStyleVisible | kStaticRight, ColumnX(column),
                   RowY(row), CellControlWidth(cell, text.length), cell.height, window, identifier);
  if (label != kNoWindow) WindowSetFont(label, ScreenFontNumber());
  return label;
}

// ---- Field controls ----

uint32_t FieldControlStyle(const FieldControlSpec& field, uint16_t firstEditField) noexcept {
  uint32_t style = field.type == 'L' ? kFieldStyleLogical : kFieldStyleOther;
  const bool read_only = field.edit_state == kEditStateReadOnly || field.number == firstEditField;
  // A password stays hidden even where it cannot be edited.
  if (field.type == 'P') style |= kStylePassword;
  // Read-only is decided before the type, so a number that cannot be edited gets no alignment bit
  // here, while an editable field of type N, L or 1 to 9 does.
  if (read_only) {
    style |= kStyleReadOnly;
  } else if (field.type == 'N' || field.type == 'L' || (field.type >= '1' && field.type <= '9')) {
    style |= kStyleRightAligned;
  }
  return style;
}

int32_t FieldEditWidth(uint16_t characters, int32_t cell_width) noexcept {
  // Takes half a cell off for about every ten characters and adds half a cell to the shortest
  // fields. With 8-pixel cells, 3 characters give 24 + 4 = 28, 10 give exactly 80, 16 give 128 - 4
  // = 124, and 25 give 200 - 4 = 196. One character would give 12 and is raised to the minimum of
  // 15.
  const int32_t n = characters;
  const int32_t narrowing = n / 10 - (n % 10 < 6 ? 1 : 0);
  return std::max<int32_t>(15, n * cell_width - narrowing * (cell_width / 2));
}

ErrCode CreateFieldControl(WindowHandle window, FieldControlSpec* field,
                           uint16_t firstEditField) noexcept {
  if (field == nullptr || !WindowExists(window)) return err::kBadInputData;
  // Reset first, so that after a hidden field or an error the caller finds kNoWindow and not the
  // handle of an earlier control.
  field->control = kNoWindow;
  // A hidden field counts as success without a control; callers must expect kOk together with
  // kNoWindow.
  if (field->edit_state == kEditStateHidden) return err::kOk;
  const uint32_t identifier = kFieldControlBase + static_cast<uint32_t>(field->number);
  // Field identifiers run from kFieldControlBase + 1 to 2999, below the ranges of the command
  // buttons. Computing in 32 bits keeps a large field number from wrapping back into the range.
  if (field->number == 0 || identifier > 2999) return err::kDataOutBound;
  const CellDimensions cell = ScreenCell();
  const uint32_t style = FieldControlStyle(*field, firstEditField);
  // The control begins a quarter cell, at least one pixel, left of its column. That leaves room
  // for the sunken edge, so the text stays near the column.
  const int32_t x = ColumnX(static_cast<uint16_t>(field->column)) - std::max(1, cell.width / 4);
  const int32_t y = RowY(static_cast<uint16_t>(field->row));
  const auto id = static_cast<uint16_t>(identifier);
  if (const WindowHandle old = WindowFindChild(window, id)) WindowDestroy(old);
  WindowHandle control = kNoWindow;
  // The bit in _AUXSTAT is asked at creation, so changing it later does not affect controls that
  // exist already.
  if (field->type == 'L' && TestIntegerBits(sysint::kAuxStat, kAuxCheckBoxes)) {
    control = WindowCreate(kButtonClass, kEmptyText, style, x, y,
                           CellControlWidth(cell, kCheckBoxCells), cell.height, window, id);
    if (control == kNoWindow) return err::kWindowsControlError;
    SubclassControl(control, SubclassKind::kSubclassCheckBox);
  } else {
    control = WindowCreate(kEditClass, kEmptyText, style, x, y,
                           FieldEditWidth(field->display_width, cell.width), cell.height, window,
                           id, kExStyleSunken);
    if (control == kNoWindow) return err::kWindowsControlError;
    if (field->edit_length == 0) {
      EditSetReadOnly(control, true);  // nothing can be typed into a field of length 0
    } else {
      EditSetLimit(control, field->edit_length);
    }
    SubclassControl(control, SubclassKind::kSubclassEdit);
  }
  WindowSetFont(control, ScreenFontNumber());
  // The style was computed from type P above, so the type may change only now. From here on the
  // field is treated as ordinary text, and Accept copies the new type into the screen definition.
  if (field->type == 'P') field->type = 'A';
  field->control = control;
  return err::kOk;
}

ErrCode CreateFieldControls(WindowHandle window, FieldControlSpec* fields, uint16_t count,
                            uint16_t first, uint16_t last, uint16_t firstEditField) noexcept {
  if (fields == nullptr && count != 0) return err::kBadInputData;
  // Field numbers start at 1 and last is cut to count, so a range that lies outside the fields
  // creates nothing and still returns kOk.
  first = std::max<uint16_t>(first, 1);
  last = std::min(last, count);
  // The counter is wider than last: a 16-bit one could never pass 65535 and the loop would not
  // end.
  for (uint32_t n = first; n <= last; ++n) {
    FieldControlSpec& field = fields[n - 1];
    // A record without a number gets its position, which also fixes its identifier. Numbers given
    // by the caller are kept.
    if (field.number == 0) field.number = static_cast<uint16_t>(n);
    // Stops at the first failure and leaves the controls made before it on the window; the caller
    // cleans up, as Accept does by destroying the window.
    if (const ErrCode e = CreateFieldControl(window, &field, firstEditField)) return e;
  }
  return err::kOk;
}

ErrCode CreateScreenControls(WindowHandle window, FieldControlSpec* fields, uint16_t count,
                             uint16_t firstEditField, uint16_t indexFirst, uint16_t indexLast,
                             uint8_t window_flags) noexcept {
  // A screen without controls empties the second queue instead, and counts as created.
  if ((window_flags & kWindowFlagNoControls) != 0) {
    if (EnvExists()) (void)EnvTruncate(env::kSecondQueue, 0);
    return err::kOk;
  }
  // An indexFirst of 0 means that there is no index area and every field gets a control. Otherwise
  // the fields of the area are left out: with 10 fields and an area of 4 to 6, controls are made
  // for 1 to 3 and 7 to 10.
  if (indexFirst == 0) return CreateFieldControls(window, fields, count, 1, count, firstEditField);
  if (indexFirst > 1) {
    if (const ErrCode e = CreateFieldControls(window, fields, count, 1,
                                              static_cast<uint16_t>(indexFirst - 1), firstEditField)) {
      return e;
    }
  }
  // Also keeps indexLast + 1 from wrapping to 0 when indexLast is 65535.
  if (indexLast >= count) return err::kOk;
  return CreateFieldControls(window, fields, count, static_cast<uint16_t>(indexLast + 1), count,
                             firstEditField);
}

// ---- Buttons ----

WindowHandle CreateOkButton(WindowHandle window) noexcept {
  if (!WindowExists(window)) return kNoWindow;
  // A second call gives the button already there and leaves window size and key line as they are.
  if (const WindowHandle existing = WindowFindChild(window, kOkButton)) return existing;
  const GridMetrics m = GridActive();
  const CellDimensions cell = ScreenCell();
  const int32_t column = std::max<int32_t>(1, m.columns - kOkButtonFromEnd);
  const int32_t x = ColumnX(static_cast<uint16_t>(column));
  const int32_t y = RowY(static_cast<uint16_t>(std::max<int32_t>(0, m.rows + 1))) - cell.height / 2;
  const int32_t width = CellControlWidth(cell, kOkButtonCells);
  const WindowHandle button = WindowCreate(kButtonClass, Lit("Ok"), kPlainButtonStyle, x, y, width,
                                           cell.height, window, kOkButton);
  if (button == kNoWindow) return kNoWindow;
  WindowSetFont(button, ScreenFontNumber());
  SubclassControl(button, SubclassKind::kSubclassDialogKeys);
  // The window must hold the button before the key line is placed, because SetKeyLine measures the
  // client width and puts its line under the lowest child, which is normally this button.
  ensureClientHolds(window, x + width, y + cell.height);
  // A dialog with an Ok button tells how to confirm it and how to leave it; F1 only when the
  // dialog has a help page.
  AreaFrame frame;
  // An error and a text of blanks both count as no help, so F1 is not offered for them.
  const StrVal help = ScreenKeywordValue(Lit("HELP$"), 0);
  const bool hasHelp = !help.IsError() && !TrimBlanks(help, kTrimBoth).empty();
  (void)SetKeyLine(window, hasHelp ? kDialogKeysWithHelp : kDialogKeys);
  return button;
}

WindowHandle CreateCommandButton(WindowHandle window, uint16_t identifier, StrVal text,
                                 uint16_t row, uint16_t column, uint16_t widthCells) noexcept {
  if (!WindowExists(window) || text.IsError()) return kNoWindow;
  // Without a given width the button has one cell to spare on each side of its text: the caption
  // Print makes 7 cells.
  const uint16_t cells = widthCells != 0 ? widthCells : static_cast<uint16_t>(text.length + 2);
  return makeButton(window, identifier, text, ColumnX(column), RowY(row),
                    CellControlWidth(ScreenCell(), cells));
}

void WidenButtonToText(WindowHandle button) noexcept {
  const WindowHandle parent = WindowParent(button);
  PixelRect rect;
  int32_t originX = 0;
  int32_t originY = 0;
  if (parent == kNoWindow || !WindowGetRect(button, &rect) ||
      !WindowClientToScreen(parent, &originX, &originY)) {
    return;
  }
  const CellDimensions cell = ScreenCell();
  // The right edge stays where it is and the button grows to the left, which keeps a row of
  // right-aligned buttons in line. With 8-pixel cells a text of 10 characters wants 96 pixels;
  // with the right edge at 200 the button then starts at 104.
  const int32_t wanted =
      static_cast<int32_t>(cell.width) * (static_cast<int32_t>(WindowText(button).length) + 2);
  if (rect.width() >= wanted) return;
  const int32_t right = rect.right - originX;
  // At the left border the growth stops: with the right edge at 50 the same button starts at 0 and
  // is only 50 wide.
  const int32_t x = std::max<int32_t>(0, right - wanted);
  WindowSetPosition(button, x, rect.top - originY, right - x, rect.height(), 0);
}

void SetIdentifierAttributeLookup(IdentifierAttributeLookup lookup) noexcept {
  g_attributes = lookup;
}

ButtonGridResult CreateButtonGrid(WindowHandle window, StrVal list, uint16_t firstIdentifier,
                                  uint16_t flags, const ButtonGridLayout& layout) noexcept {
  ButtonGridResult out;
  if (!WindowExists(window)) {
    out.result = err::kBadInputData;
    return out;
  }
  if (const ErrCode e = StrCheck(list)) {
    out.result = e;
    return out;
  }
  const uint16_t count = ItemCount(list, ',');
  // An empty list is no error: the result comes back with its initial values.
  if (count == 0) return out;
  const CellDimensions cell = ScreenCell();
  const int32_t w = std::max<int32_t>(1, cell.width);
  PixelRect client;
  WindowGetClientRect(window, &client);
  const int32_t x0 = layout.column > 0 ? ColumnX(static_cast<uint16_t>(layout.column)) : 1;
  const int32_t y0 = layout.row > 0 ? RowY(static_cast<uint16_t>(layout.row)) : 1;
  const int32_t pitch = std::max<int32_t>(1, RowPitch());
  // From here on width, gap and room are counted in cells and become pixels only when the buttons
  // are placed; x0, y0 and pitch are pixels.
  const int32_t room = std::max<int32_t>(1, (client.width() - x0 + 1) / w);  // cells

  int32_t width = layout.button_width;
  if (width == 0) {
    // All buttons share the width of the longest caption plus two cells. Captions are measured
    // without quotes and surrounding blanks, as they are shown.
    for (uint16_t i = 1; i <= count; ++i) {
      width = std::max<int32_t>(width, caption(Item(list, ',', i)).length + 2);
    }
  }
  // A button never exceeds one full row, even when the layout asks for more.
  width = std::clamp<int32_t>(width, 1, room);
  int32_t per_row = layout.per_row;
  int32_t gap = 0;
  auto rowsFor = [count](int32_t n) { return (count + n - 1) / n; };
  // A gap of one cell is used only when it costs no extra row. With room for 40 cells and a width
  // of 8, five buttons fit tightly and four with gaps: 7 buttons take two rows either way and get
  // gaps, while 5 would need a second row and stand tight.
  if (per_row == 0) {
    const int32_t tight = std::max<int32_t>(1, room / width);
    const int32_t spaced = std::max<int32_t>(1, (room + 1) / (width + 1));
    gap = rowsFor(spaced) == rowsFor(tight) ? 1 : 0;
    per_row = gap != 0 ? spaced : tight;
  } else {
    // With a fixed number per row the gap depends on the room: four buttons of 8 cells need 35
    // with gaps, so at 34 they stand tight.
    gap = per_row * width + (per_row - 1) <= room ? 1 : 0;
  }
  // Fewer buttons than fit make a single shorter row, and per_row then reports the real number.
  per_row = std::min<int32_t>(per_row, count);
  const int32_t rows = rowsFor(per_row);

  // Controls that were there before the grid, for making room below its first row.
  std::vector<WindowHandle> before;
  if ((flags & kButtonGridMakeRoom) != 0 && rows > 1) {
    // Listed before the first button is created, so that the grid does not move its own buttons
    // later.
    for (WindowHandle c = WindowFirstChild(window); c != kNoWindow; c = WindowNextSibling(c)) {
      before.push_back(c);
    }
  }

  for (uint16_t i = 0; i < count; ++i) {
    // Added in 32 bits so that a range beyond 65535 is noticed instead of wrapping onto small
    // identifiers. The buttons made until then stay, and out.buttons tells how many.
    const uint32_t identifier = static_cast<uint32_t>(firstIdentifier) + i;
    if (identifier > 0xFFFF) {
      out.result = err::kDataOutBound;
      break;
    }
    const int32_t row = i / per_row;
    const int32_t column = i % per_row;
    // Opened for each button, so the caption texts of a long list do not pile up on the string
    // area.
    AreaFrame frame;
    const WindowHandle button =
        makeButton(window, static_cast<uint16_t>(identifier), caption(Item(list, ',', i + 1)),
                   x0 + column * (width + gap) * w, y0 + row * pitch, width * w);
    if (button == kNoWindow) {
      out.result = err::kWindowsControlError;
      break;
    }
    if ((flags & kButtonGridKeysToParent) != 0) {
      SubclassControl(button, SubclassKind::kSubclassKeysToParent);
    }
    ++out.buttons;
  }
  // These describe the planned layout, also when the loop ended early with an error.
  out.rows = static_cast<uint16_t>(rows);
  out.per_row = static_cast<uint16_t>(per_row);
  out.button_width = static_cast<uint16_t>(width);
  out.bottom = y0 + (rows - 1) * pitch + cell.height;

  if (!before.empty()) {
    // The first row's place is assumed to be there already, so only the further rows need room:
    // three rows ask for two pitches.
    const int32_t extra = (rows - 1) * pitch;
    PixelRect windowRect;
    WindowGetRect(window, &windowRect);
    int32_t lowest = client.height();
    for (WindowHandle c : before) {
      PixelRect r;
      // makeButton may have destroyed a listed control that had one of the grid's identifiers, so
      // a handle can be gone by now.
      if (!WindowGetRect(c, &r)) continue;
      const int32_t top = r.top - windowRect.top;
      if (top < y0 + pitch) continue;  // beside the first row: the caller's layout
      WindowSetPosition(c, r.left - windowRect.left, top + extra, 0, 0, kPositionNoSize);
      lowest = std::max(lowest, top + extra + r.height());
    }
    ensureClientHolds(window, client.width(), std::max(lowest, client.height() + extra));
  }
  return out;
}

// ---- List boxes ----

WindowHandle CreateListBox(WindowHandle window, uint16_t identifier, const PixelRect& rect,
                           StrVal list) noexcept {
  if (!WindowExists(window) || list.IsError()) return kNoWindow;
  PixelRect client;
  WindowGetClientRect(window, &client);
  // A width or height of 0 or less means up to the client area's edge: a left of 16 in a client
  // area 320 wide gives 304. Should the start lie beyond the edge, the size is raised to 0 at
  // creation.
  const int32_t width = rect.width() > 0 ? rect.width() : client.width() - rect.left;
  const int32_t height = rect.height() > 0 ? rect.height() : client.height() - rect.top;
  if (const WindowHandle old = WindowFindChild(window, identifier)) WindowDestroy(old);
  const WindowHandle box =
      WindowCreate(kListClass, kEmptyText,
                   kStyleChild | kStyleVisible | kStyleTabStop | kStyleVScroll | kListNotify,
                   rect.left, rect.top, std::max(0, width), std::max(0, height), window,
                   identifier);
  if (box == kNoWindow) return kNoWindow;
  const uint16_t count = ItemCount(list, ',');
  for (uint16_t i = 1; i <= count; ++i) ListAddItem(box, caption(Item(list, ',', i)));
  WindowSetFont(box, ScreenFontNumber());
  return box;
}

// ---- The key line ----

namespace {
// The rows a key line should not exceed while the screen has room to make its window wider.
constexpr uint16_t kKeyLineRowsWanted = 2;

// Counts the line breaks plus one, so an empty text also counts as one row.
uint16_t rowCountOf(StrVal rows) noexcept {
  uint16_t count = 1;
  for (uint16_t i = 0; i < rows.length; ++i) {
    if (rows[i] == '\n') ++count;
  }
  return count;
}
}  // namespace

StrVal KeyLineRows(StrVal text, uint16_t columns) noexcept {
  // Breaks a key line between its entries so that no row is wider than columns. With 25 columns,
  // Enter Next (10) and Ctrl+End Ok (11) share a row of 23, and Esc Cancel would make 35 and so
  // opens a second row. An entry longer than a whole row is cut, not wrapped.
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  if (columns == 0) columns = 1;
  char rows[1024];
  uint16_t used = 0;
  uint16_t rowLength = 0;
  uint16_t at = 0;
  while (at < text.length && used < sizeof rows - 2) {
    // The next entry: up to two blanks in a row, or the end.
    uint16_t end = at;
    while (end < text.length &&
           !(text[end] == ' ' && end + 1 < text.length && text[end + 1] == ' ')) {
      ++end;
    }
    uint16_t length = static_cast<uint16_t>(std::min<uint16_t>(end - at, columns));
    // The 2 stands for the blanks between entries. The first entry of a row has none before it, so
    // it is placed without this test.
    if (rowLength != 0 && rowLength + 2 + length > columns) {
      rows[used++] = '\n';
      rowLength = 0;
    } else if (rowLength != 0) {
      rows[used++] = ' ';
      rows[used++] = ' ';
      rowLength = static_cast<uint16_t>(rowLength + 2);
    }
    length = static_cast<uint16_t>(std::min<size_t>(length, sizeof rows - 2 - used));
    std::memcpy(rows + used, text.text + at, length);
    used = static_cast<uint16_t>(used + length);
    rowLength = static_cast<uint16_t>(rowLength + length);
    at = end;
    while (at < text.length && text[at] == ' ') ++at;
  }
  // The rows are built in a local buffer, so they are copied to the string area before they are
  // returned.
  return frame.Return(AreaPushCopy(StrVal{rows, used}));
}

ErrCode SetKeyLine(WindowHandle window, StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return e;
  if (!WindowExists(window)) return err::kWindowsControlError;
  AreaFrame frame;
  const WindowHandle existing = WindowFindChild(window, kKeyLineControl);
  // An empty text removes the line. The window keeps the size it had grown to.
  if (text.empty()) {
    if (existing != kNoWindow) WindowDestroy(existing);
    return 0;
  }
  PixelRect client;
  if (!WindowGetClientRect(window, &client)) return err::kWindowsControlError;
  const CellDimensions cell = ScreenCell();
  const int32_t cell_width = std::max<int32_t>(1, cell.width);
  auto columns =
      static_cast<uint16_t>(std::clamp<int32_t>(client.width() / cell_width, 1, 0xFFFF));
  StrVal rows = KeyLineRows(text, columns);
  if (const ErrCode e = StrCheck(rows)) return e;
  // An unchanged line is left alone, which spares destroying and creating the control anew each
  // time the same keys are announced.
  if (existing != kNoWindow && StrEqual(WindowText(existing), rows)) return 0;
  // A narrow window whose line would take more than kKeyLineRowsWanted rows grows wider (up to
  // the screen's width) rather than much taller.
  if (rowCountOf(rows) > kKeyLineRowsWanted && WindowParent(window) == kNoWindow) {
    const auto screenColumns = static_cast<uint16_t>(
        std::clamp<int32_t>(ScreenWorkArea().width() / cell_width, columns, 0xFFFF));
    uint16_t wide = columns;
    // Tries one column more at a time and stops at the first width that needs no more than two
    // rows. The line of Enter Next, Ctrl+End Ok and Esc Cancel takes three rows at 20 columns and
    // two from 23 on, so 23 is chosen.
    while (wide < screenColumns) {
      ++wide;
      // Drops the text of each attempt; otherwise every width tried would stay on the string area
      // until the function returns.
      AreaFrame trial;
      const StrVal fits = KeyLineRows(text, wide);
      if (fits.IsError() || rowCountOf(fits) <= kKeyLineRowsWanted) break;
    }
    if (wide != columns) {
      columns = wide;
      // Built again because the attempts went with their frames.
      rows = KeyLineRows(text, columns);
      if (const ErrCode e = StrCheck(rows)) return e;
      if (existing != kNoWindow && StrEqual(WindowText(existing), rows)) return 0;
    }
  }
  const uint16_t rowCount = rowCountOf(rows);

  // Below every other control: where the line stood, or under the lowest one.
  int32_t top = 0;
  // The new line takes the top of the old one, which must be read before the old control is
  // destroyed. Measuring the lowest child here would count the old line itself and move the line
  // down at each change.
  if (existing != kNoWindow) {
    PixelRect r;
    int32_t originX = 0;
    int32_t originY = 0;
    if (WindowGetRect(existing, &r) && WindowClientToScreen(window, &originX, &originY)) {
      top = r.top - originY;
    }
    WindowDestroy(existing);
  } else {
    top = lowestChild(window, kNoWindow);
  }
  const int32_t height = rowCount * static_cast<int32_t>(cell.height);
  const WindowHandle line =
      WindowCreate(kStaticClass, rows, kStyleChild | kStyleVisible | kStaticLeft, 1, top,
                   columns * cell_width, height, window, kKeyLineControl);
  if (line == kNoWindow) return err::kWindowsControlError;
  WindowSetFont(line, ScreenFontNumber());
  // The control was made with the wider columns, so the window must follow, and also grow by the
  // height of the rows. The present client width is the least that is asked for.
  ensureClientHolds(window, std::max<int32_t>(client.width(), columns * cell_width), top + height);
  return 0;
}

// ---- Texts and check state ----

ErrCode SetControlText(WindowHandle window, uint16_t identifier, StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return e;
  const WindowHandle control = WindowFindChild(window, identifier);
  // A missing control gives kDataOutBound, the same code that ReadControlText and SetCheckState
  // use for it.
  if (control == kNoWindow) return err::kDataOutBound;
  WindowSetText(control, text);
  return err::kOk;
}

StrVal ReadControlText(WindowHandle window, uint16_t identifier) noexcept {
  const WindowHandle control = WindowFindChild(window, identifier);
  if (control == kNoWindow) return ErrStr(err::kDataOutBound);
  // Pushed on the string area without a frame here, so the copy belongs to the caller's frame and
  // outlives later changes of the control.
  return AreaPushCopy(WindowText(control));
}

ErrCode SetCheckState(WindowHandle window, uint16_t identifier, bool checked) noexcept {
  const WindowHandle control = WindowFindChild(window, identifier);
  if (control == kNoWindow) return err::kDataOutBound;
  // Sets the check mark alone; unlike ToggleCheckBox it leaves the control's text as it is.
  ButtonSetCheck(control, checked ? kChecked : kUnchecked);
  return err::kOk;
}

void ToggleCheckBox(WindowHandle checkBox) noexcept {
  if (!WindowExists(checkBox)) return;
  // The control's text follows the mark: empty when unchecked, the display form of the logical
  // value 1 when checked. Code that reads the field by its text thus gets the value from a check
  // box as from an edit control.
  if (ButtonGetCheck(checkBox) == kChecked) {
    ButtonSetCheck(checkBox, kUnchecked);
    WindowSetText(checkBox, kEmptyText);
    return;
  }
  ButtonSetCheck(checkBox, kChecked);
  AreaFrame frame;
  const StrVal shown = StoredToDisplay('L', Lit("1"), kNoWidth);
  // If the display form cannot be made, the box is still checked but its text stays empty.
  WindowSetText(checkBox, shown.IsError() ? kEmptyText : shown);
}

}  // namespace zuda
