// The message box of the window layer: its window procedure, keys and answers, its layout for
// the screen as it is, and MessageBoxShow, which runs a modal loop until the box is answered.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/platform_text.h"
#include "platform/termination.h"
#include "platform/window.h"
#include "platform/window_internal.h"

namespace zuda {
namespace window_internal {

// ---- Message boxes ----

static MessageBoxState* boxOf(WindowHandle box) noexcept {
  // The returned pointer aims into the shared list of boxes, which grows and shrinks as
  // MessageBoxShow opens and closes boxes. Look the box up again by its handle after any call that
  // may run messages, rather than keeping the pointer.
  for (auto& b : state().boxes) {
    if (b.box == box) return &b;
  }
  return nullptr;
}

// An answer of 0 means the box is still open. Only that value is replaced here, so once an answer
// is stored a later click or close cannot change it.
static void boxAnswer(WindowHandle box, int answer) {
  if (MessageBoxState* b = boxOf(box)) {
    if (b->answer == 0) b->answer = answer;
  }
}

// Cancel wins where the box offers it, otherwise the last button stands in: Yes/No gives No,
// Abort/Retry/Ignore gives Ignore, and a lone OK gives OK. The list must not be empty, which
// box_answers ensures.
static int boxEscapeAnswer(const MessageBoxState& b) noexcept {
  for (int a : b.answers) {
    if (a == kAnswerCancel) return a;
  }
  return b.answers.back();
}

// Keys of a message box, seen by its buttons and by the box itself. True when handled.
static bool boxKey(WindowHandle box, uint16_t key) {
  MessageBoxState* b = boxOf(box);
  if (b == nullptr) return false;
  const auto n = static_cast<int>(b->answers.size());
  WindowHandle focused = WindowFocus();
  int current = 0;  // 1-based button with the focus, 0 none
  // The buttons carry identifiers 1 to n in the order of the answers, so the identifier of the
  // focused button is also its position in that list.
  if (WindowParent(focused) == box) current = WindowIdentifier(focused);
  switch (key) {
    case kKeyEnter: {
      // With no button focused, Enter takes the first answer.
      const int button = current != 0 ? current : 1;
      b->answer = b->answers[static_cast<size_t>(button - 1)];
      return true;
    }
    case kKeyEscape:
      b->answer = boxEscapeAnswer(*b);
      return true;
    case kKeyTab:
    case kKeyRight:
    case kKeyLeft: {
      const bool back = key == kKeyLeft || (key == kKeyTab && state().shift_held);
      // Moving past either end wraps around. With three buttons, going forward from 3 gives 4 and
      // then 1, and going back from 1 gives 0 and then 3. Without a focused button the first one
      // gets the focus.
      int next = current == 0 ? 1 : current + (back ? -1 : 1);
      if (next < 1) next = n;
      if (next > n) next = 1;
      WindowSetFocus(WindowFindChild(box, static_cast<uint16_t>(next)));
      return true;
    }
    default:
      return false;
  }
}

// A letter counts only if the box offers that answer. In a Yes/No box "y" answers Yes, while "c"
// maps to Cancel, is not found in the list and is reported as unhandled.
static bool boxCharacter(WindowHandle box, uint8_t ch) {
  MessageBoxState* b = boxOf(box);
  if (b == nullptr) return false;
  int wanted = 0;
  switch (upper(ch)) {
    case 'Y':
      wanted = kAnswerYes;
      break;
    case 'N':
      wanted = kAnswerNo;
      break;
    case 'O':
      wanted = kAnswerOk;
      break;
    case 'C':
      wanted = kAnswerCancel;
      break;
    case 'R':
      wanted = kAnswerRetry;
      break;
    case 'A':
      wanted = kAnswerAbort;
      break;
    case 'I':
      wanted = kAnswerIgnore;
      break;
    default:
      return false;
  }
  for (int a : b->answers) {
    if (a == wanted) {
      b->answer = a;
      return true;
    }
  }
  return false;
}

static MessageResult boxButtonProcedure(WindowHandle handle, WindowMessage message,
                                        MessageWParam wparam, MessageLParam lparam) {
  const WindowHandle box = WindowParent(handle);
  // Space is kept away from boxKey so that it reaches buttonProcedure directly. Other keys go
  // there only when boxKey does not handle them.
  if (message == WindowMessage::kKeyDown && wparam != kKeySpace &&
      boxKey(box, static_cast<uint16_t>(wparam))) {
    return 0;
  }
  if (message == WindowMessage::kChar && boxCharacter(box, static_cast<uint8_t>(wparam))) return 0;
  return buttonProcedure(handle, message, wparam, lparam);
}

MessageResult messageBoxProcedure(WindowHandle handle, WindowMessage message, MessageWParam wparam,
                                  MessageLParam lparam) {
  switch (message) {
    case WindowMessage::kCommand: {
      MessageBoxState* b = boxOf(handle);
      const uint16_t id = CommandIdentifier(wparam);
      // The identifier is checked against both ends of the list before it is used as an index.
      // This also keeps out the icon and text lines, whose shared identifier 0xFFFF is no button
      // position.
      if (b != nullptr && CommandNotification(wparam) == kNotifyClick && id >= 1 &&
          id <= b->answers.size()) {
        boxAnswer(handle, b->answers[id - 1u]);
      }
      return 0;
    }
    case WindowMessage::kClose:
      // Closing the box gives the same answer as Escape and destroys nothing here. The loop in
      // MessageBoxShow notices the answer and takes the window down.
      if (MessageBoxState* b = boxOf(handle)) boxAnswer(handle, boxEscapeAnswer(*b));
      return 0;
    case WindowMessage::kKeyDown:
      // The result is dropped: a key the box does not know ends here and is not passed on to
      // DefaultWindowProcedure.
      boxKey(handle, static_cast<uint16_t>(wparam));
      return 0;
    case WindowMessage::kChar:
      boxCharacter(handle, static_cast<uint8_t>(wparam));
      return 0;
    default:
      return DefaultWindowProcedure(handle, message, wparam, lparam);
  }
}

static const char* answerLabel(int answer) noexcept {
  switch (answer) {
    case kAnswerOk:
      return "OK";
    case kAnswerCancel:
      return "Cancel";
    case kAnswerAbort:
      return "Abort";
    case kAnswerRetry:
      return "Retry";
    case kAnswerIgnore:
      return "Ignore";
    case kAnswerYes:
      return "Yes";
    case kAnswerNo:
      return "No";
    default:
      return "";
  }
}

// The order of the answers is the order of the buttons from left to right and fixes their
// identifiers. An unlisted button combination returns false, and MessageBoxShow then answers
// Cancel without opening a box.
static bool box_answers(uint32_t style, std::vector<int>* answers) {
  switch (style & kMbButtonsMask) {
    case kMbOk:
      *answers = {kAnswerOk};
      return true;
    case kMbOkCancel:
      *answers = {kAnswerOk, kAnswerCancel};
      return true;
    case kMbAbortRetryIgnore:
      *answers = {kAnswerAbort, kAnswerRetry, kAnswerIgnore};
      return true;
    case kMbYesNoCancel:
      *answers = {kAnswerYes, kAnswerNo, kAnswerCancel};
      return true;
    case kMbYesNo:
      *answers = {kAnswerYes, kAnswerNo};
      return true;
    case kMbRetryCancel:
      *answers = {kAnswerRetry, kAnswerCancel};
      return true;
    default:
      return false;
  }
}

// Each mark is three characters long, and layoutMessageBox relies on that when it reserves four
// cells, the mark and a gap. A null result means no icon and no reserved cells.
static const char* iconMark(uint32_t style) noexcept {
  switch (style & kMbIconMask) {
    case kMbIconStop:
      return "(X)";
    case kMbIconQuestion:
      return "(?)";
    case kMbIconExclamation:
      return "(!)";
    case kMbIconInformation:
      return "(i)";
    default:
      return nullptr;
  }
}

// Splits text into lines at CR LF, LF or CR and wraps them at width (at a blank when there is
// one in the line's second half).
static std::vector<std::string> wrapLines(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  // Moves the pending line into the result in pieces of at most width characters and leaves it
  // empty for the next one. An empty pending line still adds an entry, so blank lines in the text
  // survive.
  auto flush = [&] {
    // The width must be above 0, or nothing would be cut off and this loop would not end. The
    // caller passes at least 10.
    while (line.size() > width) {
      size_t cut = line.rfind(' ', width);
      // With width 10, "hello brave world" is cut at the blank at 5, giving "hello". In "ab
      // cdefghijklmn" the blank at 2 lies in the first half, so the line is cut hard after ten
      // characters, "ab cdefghi".
      if (cut == std::string::npos || cut < width / 2) cut = width;
      lines.push_back(line.substr(0, cut));
      // Blanks at the cut are dropped so that the continuation does not start with one.
      size_t rest = cut;
      while (rest < line.size() && line[rest] == ' ') ++rest;
      line.erase(0, rest);
    }
    lines.push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair is taken as one line end; without this step it would produce an extra empty
      // line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flush();
    } else {
      line.push_back(c);
    }
  }
  // Adds the text after the last line end. Because this runs even for an empty text, the result
  // has at least one line.
  flush();
  return lines;
}

static StrVal literal(const char* text) noexcept {
  return StrVal{text, static_cast<uint16_t>(std::strlen(text))};
}

}  // namespace window_internal

using namespace window_internal;

// ---- Message box ----

namespace {

constexpr uint16_t kBoxTextIdentifier = 0xFFFF;  // the icon and the text lines

// Lays a message box out for the screen as it is now: a margin of one cell left and right, the
// text lines wrapped to the screen's width (the icon before the first), one blank row, the row
// of buttons; the box centred on the screen. Called when the box opens and after a resize, so
// the text is wrapped again for the new width.
void layoutMessageBox(WindowHandle box) {
  // Fetched first, because the local variable on the next line hides the state function for the
  // rest of the body.
  WindowState& s = state();
  const MessageBoxState* state = boxOf(box);
  if (state == nullptr || live(box) == nullptr) return;
  // The values are copied because the calls below move, create and destroy windows, and the entry
  // in the list of boxes should not be relied on across them.
  const std::string body = state->body;
  const uint32_t style = state->style;
  const std::vector<int> answers = state->answers;
  const GridSize grid = ScreenGridSize();
  const PixelSize cell = s.cell;
  const char* icon = iconMark(style);
  const int32_t iconWidth = icon != nullptr ? 4 : 0;
  const size_t titleLength = WindowText(box).length;

  size_t button_width = 0;
  // The four extra cells hold two brackets and two focus marks, as in "[>OK<]". All buttons get
  // the width of the longest label.
  for (int a : answers) button_width = std::max(button_width, std::strlen(answerLabel(a)) + 4);
  const auto buttonCount = static_cast<int32_t>(answers.size());
  // Two blank cells separate neighbours. Yes/No/Cancel has buttons of 10 cells, so the row takes 3
  // * 10 + 2 * 2 = 34.
  const int32_t buttonsWidth =
      buttonCount * static_cast<int32_t>(button_width) + (buttonCount - 1) * 2;
  // Two columns are left for the frame, but the box never gets narrower than its button row, even
  // if it then overhangs a small screen.
  const int32_t maxInner = std::max<int32_t>(buttonsWidth + 2, grid.columns - 2);
  // On 80 columns with an icon this gives 78 - 2 - 4 = 72. The floor of 10 also keeps the width
  // handed to wrapLines above 0.
  const int32_t maxText = std::max<int32_t>(10, maxInner - 2 - iconWidth);
  std::vector<std::string> lines = wrapLines(body, static_cast<size_t>(maxText));
  // Four rows go to the frame's top and bottom, the blank row and the buttons. A 25-row screen
  // thus shows up to 21 lines, and text beyond that is cut off.
  const int32_t maxLines = std::max<int32_t>(1, grid.rows - 4);
  if (static_cast<int32_t>(lines.size()) > maxLines) lines.resize(static_cast<size_t>(maxLines));
  int32_t textWidth = 0;
  for (const auto& l : lines) textWidth = std::max(textWidth, static_cast<int32_t>(l.size()));
  // The widest of text, buttons and caption decides, with a minimum of 20 cells; the limit below
  // may still shorten the caption's share.
  int32_t inner = std::max(
      {iconWidth + textWidth + 2, buttonsWidth + 2, static_cast<int32_t>(titleLength) + 4, 20});
  inner = std::min(inner, maxInner);
  const auto lineCount = static_cast<int32_t>(lines.size());
  const int32_t height = lineCount + 2;
  // These are the cells inside the frame, which is drawn around them. With 80 columns and a width
  // of 20 the box starts at column 30; an oversized box starts at 0.
  const int32_t column = std::max<int32_t>(0, (grid.columns - inner) / 2);
  const int32_t row = std::max<int32_t>(0, (grid.rows - height) / 2);
  WindowSetPosition(box, column * cell.width, row * cell.height, inner * cell.width,
                    height * cell.height, 0);
  // Moving the box may have ended it, so it is checked again before children are added.
  if (live(box) == nullptr) return;

  // The texts are made anew; the buttons stay (the focus with them) and move.
  while (const WindowHandle old = WindowFindChild(box, kBoxTextIdentifier)) WindowDestroy(old);
  if (icon != nullptr) {
    WindowCreate(literal("STATIC"), literal(icon), kStyleChild | kStyleVisible, cell.width + 1, 1,
                 3 * cell.width, cell.height, box, kBoxTextIdentifier);
  }
  // Text starts in column 1, or in column 5 beside an icon, so wrapped lines stay aligned under
  // the first one.
  for (int32_t i = 0; i < lineCount; ++i) {
    const std::string& l = lines[static_cast<size_t>(i)];
    // The text is already in its platform form; the rule leaves it unchanged.
    WindowCreate(literal("STATIC"), view(l), kStyleChild | kStyleVisible,
                 (1 + iconWidth) * cell.width + 1, i * cell.height + 1,
                 static_cast<int32_t>(l.size()) * cell.width, cell.height, box, kBoxTextIdentifier);
  }
  // The width is at least two cells more than the button row, so the first button starts at column
  // 1 or later.
  int32_t x = (inner - buttonsWidth) / 2;
  for (int32_t i = 0; i < buttonCount; ++i) {
    // The buttons must exist before the first layout; MessageBoxShow creates them with these
    // identifiers beforehand.
    if (const WindowHandle button = WindowFindChild(box, static_cast<uint16_t>(i + 1))) {
      WindowSetPosition(button, x * cell.width + 1, (lineCount + 1) * cell.height + 1,
                        static_cast<int32_t>(button_width) * cell.width, cell.height, 0);
    }
    x += static_cast<int32_t>(button_width) + 2;
  }
}

}  // namespace

bool WindowIsMessageBox(WindowHandle window) noexcept {
  const Window* w = live(window);
  return w != nullptr && w->builtin == Builtin::kMessageBox;
}

void MessageBoxFitScreen(WindowHandle box) noexcept {
  if (WindowIsMessageBox(box)) layoutMessageBox(box);
}

// An index past the end gives kNoWindow, so a caller can count upwards until it sees that value.
WindowHandle WindowTopLevelAt(size_t i) noexcept {
  const WindowState& s = state();
  return i < s.zorder.size() ? s.zorder[i] : kNoWindow;
}

int MessageBoxShow(WindowHandle owner, StrVal text, StrVal caption, uint32_t style) {
  WindowState& s = state();
  std::vector<int> answers;
  // Each open box runs its own loop inside the dispatch of the one before it, so the depth is
  // limited. A refused box reads as Cancel to the caller.
  if (s.backend == nullptr || !box_answers(style, &answers) ||
      s.boxes.size() >= static_cast<size_t>(kMaxBoxDepth)) {
    return kAnswerCancel;
  }
  const WindowHandle ownerTop = live(owner) != nullptr ? topLevelOf(owner) : kNoWindow;
  const WindowHandle box = WindowCreate(
      literal(kMessageBoxClass), caption, kStylePopup | kStyleCaption | kStyleSystemMenu, 0, 0,
      s.cell.width, s.cell.height, ownerTop, 0, kExStyleDialogFrame);
  if (box == kNoWindow) return kAnswerCancel;
  // The entry must be in the list before the layout, and before any key or click arrives, because
  // all of them find the box through boxOf.
  s.boxes.push_back(MessageBoxState{box, answers, 0, platformForm(text), style});
  for (size_t i = 0; i < answers.size(); ++i) {
    const WindowHandle button =
        WindowCreate(literal("BUTTON"), literal(answerLabel(answers[i])),
                     kStyleChild | kStyleVisible | kStyleTabStop | kButtonPush, 0, 0, s.cell.width,
                     s.cell.height, box, static_cast<uint16_t>(i + 1));
    WindowSetProcedure(button, boxButtonProcedure);
  }
  layoutMessageBox(box);

  // Remembered before the owner is disabled and the box shown, since the focus moves to the box
  // from here on.
  const WindowHandle previousFocus = s.focus;
  // Only an owner that was enabled is enabled again at the end. One already disabled by an outer
  // box stays disabled when an inner box closes.
  const bool ownerWasEnabled = ownerTop != kNoWindow && WindowIsEnabled(ownerTop);
  if (ownerWasEnabled) WindowEnable(ownerTop, false);
  WindowShow(box, ShowMode::kNormal);
  // A request for the second button is ignored if the box has only one.
  const uint16_t focused = (style & kMbDefaultButton2) != 0 && answers.size() >= 2 ? 2 : 1;
  WindowSetFocus(WindowFindChild(box, focused));
  if (s.backend != nullptr) s.backend->MessageBoxOpened();

  int answer = 0;
  while (true) {
    // Looked up anew on each turn, because the message just dispatched may have opened another
    // box, answered this one or destroyed it.
    MessageBoxState* b = boxOf(box);
    if (b == nullptr || find(box) == nullptr) {
      answer = kAnswerCancel;
      break;
    }
    if (b->answer != 0) {
      answer = b->answer;
      break;
    }
    MessageRecord m;
    if (!MessageGet(&m)) {
      // The quit message was taken from the queue by this inner loop, so it is posted again with
      // its exit code for the loop outside to end as well.
      if (m.message == WindowMessage::kQuit)
        MessagePostQuit(static_cast<int>(static_cast<intptr_t>(m.wparam)));
      answer = kAnswerCancel;
      break;
    }
    MessageTranslate(m);
    MessageDispatch(m);
  }
  // Removed by handle before the focus moves and the window goes; messages sent by those steps
  // then find no state and leave the answer alone.
  auto& boxes = s.boxes;
  boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                             [box](const MessageBoxState& b) { return b.box == box; }),
              boxes.end());
  // The owner takes the focus back before the box goes, so that it is activated once.
  if (ownerWasEnabled && live(ownerTop) != nullptr) WindowEnable(ownerTop, true);
  // The window that had the focus may have been destroyed while the box was open. The owner is
  // enabled first so that the focus can return into it.
  if (live(previousFocus) != nullptr) WindowSetFocus(previousFocus);
  WindowDestroy(box);
  return answer;
}

}  // namespace zuda
