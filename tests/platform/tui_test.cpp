// The terminal back end's pieces that need no terminal: key decoding (ncurses codes, escape
// sequences, typed characters), the pointer (hits, taps, double taps, scrolling), windows kept
// inside a resized screen, scrolling to the focus, and the painted cells.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/tui.h"
#include "platform/window.h"

namespace zuda {
namespace {

// The event the headless back end makes of a key-script name.
InputEvent scriptKey(const char* name, bool shift = false, bool control = false) {
  // The name goes through the script parser, and the flags are or-ed: "s-tab" brings its own
  // Shift, while the arguments add modifiers to a plain name, as in "right" with shift true. A
  // name that does not parse is reported with EXPECT, because gtest's ASSERT macros cannot be used
  // in a function that returns a value.
  KeyToken t;
  EXPECT_TRUE(ParseKeyTokenName(name, &t)) << name;
  InputEvent e;
  e.kind = InputEvent::Kind::kKey;
  e.virtual_key = t.virtual_key;
  e.character = t.character;
  e.shift = t.shift || shift;
  e.control = t.control || control;
  return e;
}

InputEvent typedKey(uint8_t byte) {
  // Shift and control keep the defaults of InputEvent, so a comparison with this event also
  // demands that a decoder sets no modifier for a typed character.
  const KeyToken t = CharacterToken(byte);
  InputEvent e;
  e.kind = InputEvent::Kind::kKey;
  e.virtual_key = t.virtual_key;
  e.character = t.character;
  return e;
}

void expectSameKey(const InputEvent& got, const InputEvent& want, const std::string& what) {
  // Five fields are compared; others, such as double_tap, are not looked at. These are EXPECTs, so
  // one call reports every field that differs, each with the case's label.
  EXPECT_EQ(got.kind, want.kind) << what;
  EXPECT_EQ(got.virtual_key, want.virtual_key) << what;
  EXPECT_EQ(got.character, want.character) << what;
  EXPECT_EQ(got.shift, want.shift) << what;
  EXPECT_EQ(got.control, want.control) << what;
}

// ---- Keys ----

TEST(TuiKeys, EveryKeyOfTheKeyTableHasAnNcursesCodeThatMakesTheScriptKey) {
  const char* required[] = {"enter", "tab", "s-tab", "esc", "bs", "del", "ins", "up", "down",
                            "left", "right", "home", "end", "pgup", "pgdn", "f1", "f2", "f3", "f4",
                            "f5", "f6", "f7", "f8", "f9", "f10", "f11", "action"};
  // There is no break after a match, so a key listed under several codes is checked for each of
  // them. Entries with k.shift set are passed over, because scriptKey(name) is the plain key.
  // "s-tab" therefore has to be found as an entry of that name without the flag.
  for (const char* name : required) {
    bool found = false;
    for (const TuiCursesKey& k : TuiCursesKeyTable()) {
      if (std::strcmp(k.name, name) != 0 || k.shift) continue;
      found = true;
      InputEvent e;
      ASSERT_EQ(TuiCursesKeyEvent(k.code, &e), TuiInput::kEvent) << name;
      expectSameKey(e, scriptKey(name), name);
    }
    // Enter, Tab, Escape and Backspace also come as characters; the rest only as key codes.
    const bool asCharacter = std::strcmp(name, "tab") == 0 || std::strcmp(name, "esc") == 0;
    // Tab and Escape may be missing from the table. Enter and Backspace must have a code, although
    // they arrive as characters too.
    EXPECT_TRUE(found || asCharacter) << name;
  }
  // No code stands for two keys.
  const auto table = TuiCursesKeyTable();
  // The lookup gets nothing but the code, so two entries with the same code could not be told
  // apart. Starting j after i compares each pair once and never an entry with itself.
  for (size_t i = 0; i < table.size(); ++i) {
    for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].code, table[j].code) << table[i].name;
  }
  InputEvent e;
  EXPECT_EQ(TuiCursesKeyEvent(-12345, &e), TuiInput::kIgnored);
}

// The flags are added to what the name itself carries: "c-end" already means Control and has false
// here, while "[5;5~" is written as "pgup" with control true.
struct SequenceCase {
  const char* bytes;  // after ESC
  const char* name;   // nullptr: ignored
  bool shift;
  bool control;
};

TEST(TuiKeys, EscapeSequencesOfTheCommonTerminalsDecodeToTheScriptKeys) {
  // Where a sequence has a second parameter, it is one more than a sum of Shift 1, Alt 2 and
  // Control 4. "[1;6D" gives 6 - 1 = 5, Control and Shift with Left; "[1;3A" gives 2, Alt alone,
  // which leaves a plain Up; "[9;2u" is character 9, Tab, with Shift.
  const SequenceCase cases[] = {
      {"", "esc", false, false},
      {"[A", "up", false, false},       {"OB", "down", false, false},
      {"[C", "right", false, false},    {"OD", "left", false, false},
      {"[H", "home", false, false},     {"OF", "end", false, false},
      {"[1~", "home", false, false},    {"[4~", "end", false, false},
      {"[7~", "home", false, false},    {"[8~", "end", false, false},
      {"[5~", "pgup", false, false},    {"[6~", "pgdn", false, false},
      {"[3~", "del", false, false},     {"[Z", "s-tab", false, false},
      {"[2~", "ins", false, false},     {"[5;5~", "pgup", false, true},
      {"OP", "f1", false, false},       {"OS", "f4", false, false},
      {"[11~", "f1", false, false},     {"[15~", "f5", false, false},
      {"[17~", "f6", false, false},     {"[21~", "f10", false, false},
      {"[23~", "f11", false, false},    {"[[A", "f1", false, false},
      {"[[E", "f5", false, false},      {"OM", "enter", false, false},
      // Control+End as xterm, VT220-style terminals and rxvt send it.
      {"[1;5F", "c-end", false, false}, {"[4;5~", "c-end", false, false},
      {"[8^", "c-end", false, false},   {"[1;2C", "right", true, false},
      {"[1;6D", "left", true, true},    {"[1;3A", "up", false, false},  // Alt is dropped
      {"[1;5P", "f1", false, true},     {"[9;2u", "s-tab", false, false},
      {"[27u", "esc", false, false},    {"[24~", "action", false, false},  // F12
      // Nothing for us: mouse reports, pasting marks, Alt with a letter, unknown finals.
      {"[25~", nullptr, false, false},  {"[<0;3;4M", nullptr, false, false},
      {"[200~", nullptr, false, false}, {"x", nullptr, false, false},
      {"[1;5X", nullptr, false, false}, {"Oz", nullptr, false, false},
  };
  for (const SequenceCase& c : cases) {
    // Each case gets a fresh event, so a flag set by one sequence cannot make the next one pass.
    // For an ignored sequence the event is not examined.
    InputEvent e;
    const TuiInput got = TuiEscapeSequenceEvent(c.bytes, &e);
    if (c.name == nullptr) {
      EXPECT_EQ(got, TuiInput::kIgnored) << c.bytes;
      continue;
    }
    ASSERT_EQ(got, TuiInput::kEvent) << c.bytes;
    expectSameKey(e, scriptKey(c.name, c.shift, c.control), c.bytes);
  }
  // The application keypad types its characters.
  InputEvent e;
  // On the application keypad the letters from 'p' stand for the digits from 0, so 'q' is 1; 'k'
  // is the plus sign. The wanted events come from typedKey, so a keypad key must look just like
  // the same character typed on the main keys.
  ASSERT_EQ(TuiEscapeSequenceEvent("Oq", &e), TuiInput::kEvent);
  expectSameKey(e, typedKey('1'), "Oq");
  ASSERT_EQ(TuiEscapeSequenceEvent("Ok", &e), TuiInput::kEvent);
  expectSameKey(e, typedKey('+'), "Ok");
}

// The length leaves out ESC, and 0 means that more bytes are needed. "[1;5Fxyz" gives 5, so the
// three letters after the final 'F' stay for the next read. "[[" still waits, because one more
// byte names the key, and a control byte such as 0x01 ends a sequence instead of being waited
// over.
TEST(TuiKeys, SequenceLengthWaitsForTheFinalByte) {
  const struct {
    const char* bytes;
    size_t length;
  } cases[] = {
      {"", 0},    {"[", 0},      {"[1;5", 0},  {"[1;5F", 5}, {"[1;5Fxyz", 5}, {"[[", 0},
      {"[[A", 3}, {"O", 0},      {"O5", 0},    {"OP", 2},    {"O5P", 3},      {"x", 1},
      {"[<0;3;4M", 8},           {"[8^", 3},   {"[2$", 3},   {"[1\x01", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(TuiEscapeSequenceLength(c.bytes), c.length) << c.bytes;
  // A sequence that never ends is cut, so a reader cannot wait on it for ever.
  EXPECT_NE(TuiEscapeSequenceLength("[" + std::string(100, '1')), 0u);
}

TEST(TuiKeys, TypedCharactersBecomeWindows1252OrAreRefused) {
  // A refused character is one the user typed that has no byte in Windows-1252; an ignored one is
  // a control code that makes no key. U+0085 shows why the code point cannot simply be used as the
  // byte: byte 0x85 is the ellipsis in Windows-1252, so passing the control through would type a
  // character.
  const struct {
    char32_t character;
    TuiInput result;
    int byte;  // the byte typed, -1: a named key below
    const char* name;
  } cases[] = {
      {U'a', TuiInput::kEvent, 'a', nullptr},
      {U'Z', TuiInput::kEvent, 'Z', nullptr},
      {U'7', TuiInput::kEvent, '7', nullptr},
      {U'<', TuiInput::kEvent, '<', nullptr},
      {U'\u00F7', TuiInput::kEvent, 0xF7, nullptr},  // division sign
      {U'\u00E1', TuiInput::kEvent, 0xE1, nullptr},  // a with acute
      {U'\u20AC', TuiInput::kEvent, 0x80, nullptr},  // euro sign
      {U'\u2019', TuiInput::kEvent, 0x92, nullptr},  // right single quote
      {U'\u03A9', TuiInput::kRefused, -1, nullptr},  // Greek omega: no byte
      {U'\u4E2D', TuiInput::kRefused, -1, nullptr},
      {U'\U0001F600', TuiInput::kRefused, -1, nullptr},
      {1, TuiInput::kIgnored, -1, nullptr},          // Control+A
      {U'\u0085', TuiInput::kIgnored, -1, nullptr},  // a C1 control
      {13, TuiInput::kEvent, -1, "enter"},
      {10, TuiInput::kEvent, -1, "enter"},
      {9, TuiInput::kEvent, -1, "tab"},
      {27, TuiInput::kEvent, -1, "esc"},
      {127, TuiInput::kEvent, -1, "bs"},
      {8, TuiInput::kEvent, -1, "bs"},
      {29, TuiInput::kEvent, -1, "c-]"},
      {32, TuiInput::kEvent, -1, "space"},
  };
  for (const auto& c : cases) {
    InputEvent e;
    // The number after "U+" is printed in decimal: a failure for the euro sign, 0x20AC, reads
    // U+8364.
    const std::string what = "U+" + std::to_string(static_cast<uint32_t>(c.character));
    ASSERT_EQ(TuiCharacterEvent(c.character, &e), c.result) << what;
    // For refused and ignored characters the result is the whole check; their rows have byte -1
    // and no name, so there is no key to compare with.
    if (c.result != TuiInput::kEvent) continue;
    expectSameKey(e, c.name != nullptr ? scriptKey(c.name) : typedKey(static_cast<uint8_t>(c.byte)),
                  what);
  }
}

TEST(TuiKeys, Utf8BytesArrivingOneByOneMakeCharactersAndBrokenOnesAreDropped) {
  // In the last row 0xE2 0x82 opens a three-byte character. 0xC3 cannot continue it, so one loss
  // is counted, and the same byte starts a new character that 0xB7 completes. The overlong pair
  // counts as two losses, since neither byte can be used, but the surrogate's three bytes count as
  // one.
  const struct {
    std::vector<uint8_t> bytes;
    std::vector<char32_t> characters;
    int dropped;
  } cases[] = {
      {{0xC3, 0xB7}, {U'\u00F7'}, 0},
      {{0xE2, 0x82, 0xAC, 'a'}, {U'\u20AC', U'a'}, 0},
      {{0xF0, 0x9F, 0x98, 0x80}, {U'\U0001F600'}, 0},
      {{0xC3, 'A'}, {U'A'}, 1},                  // broke off: the letter still counts
      {{0xFF, 'b'}, {U'b'}, 1},                  // never starts a character
      {{0xC0, 0x80}, {}, 2},                     // overlong form
      {{0xED, 0xA0, 0x80}, {}, 1},               // a surrogate
      {{0x80}, {}, 1},                           // a continuation alone
      {{0xE2, 0x82, 0xC3, 0xB7}, {U'\u00F7'}, 1},
  };
  for (const auto& c : cases) {
    TuiUtf8Decoder decoder;
    std::vector<char32_t> got;
    int dropped = 0;
    // One byte can both report a loss and complete a character: for 0xC3 'A' the call with 'A'
    // does both. So the loss is counted whatever Feed returns, and both outputs are reset before
    // each byte.
    for (uint8_t b : c.bytes) {
      char32_t ch = 0;
      bool lost = false;
      if (decoder.Feed(b, &ch, &lost)) got.push_back(ch);
      dropped += lost ? 1 : 0;
    }
    EXPECT_EQ(got, c.characters) << c.bytes.size();
    EXPECT_EQ(dropped, c.dropped) << c.bytes.size();
  }
}

// ---- Windows for the tests ----

// Hands out a list of events, then reports the end of input; its size can change.
class ReplayBackend : public Backend {
 public:
  explicit ReplayBackend(std::deque<InputEvent> events, GridSize size = GridSize{80, 24})
      : events_(std::move(events)), size_(size) {}
  GridSize Size() const override { return size_; }
  // False tells the window layer that no more input will come, which ends the loops in these
  // tests. The event is copied and taken off the list before onEvent runs, so the callback may
  // resize the screen or push more events, and its work is done before the caller sees the event.
  bool WaitInput(InputEvent* e) override {
    if (events_.empty()) return false;
    *e = events_.front();
    events_.pop_front();
    if (onEvent) onEvent(*e);
    return true;
  }
  void Beep() override { ++beeps; }
  // This changes what Size answers and moves no window itself. The tests call it first and then
  // tell a TuiWindowFitter about the old and new size.
  void SetSize(GridSize s) { size_ = s; }
  void Push(const InputEvent& e) { events_.push_back(e); }
  std::function<void(const InputEvent&)> onEvent;  // runs as each event is taken
  int beeps = 0;

 private:
  std::deque<InputEvent> events_;
  GridSize size_;
};

// The loop ends when the back end reports the end of input. With a ReplayBackend that is when its
// list is empty, so a test pushes its events before calling this.
void pumpAll() {
  MessageRecord m;
  while (MessageGet(&m)) {
    MessageTranslate(m);
    MessageDispatch(m);
  }
}

std::vector<std::pair<uint16_t, uint16_t>> g_commands;  // identifier, notification

// Notifications are noted in order of arrival and then passed on like every other message, so
// recording does not change how the window behaves.
MessageResult dialogProcedure(WindowHandle w, WindowMessage m, MessageWParam wp, MessageLParam lp) {
  if (m == WindowMessage::kCommand) g_commands.emplace_back(CommandIdentifier(wp), CommandNotification(wp));
  return DefaultWindowProcedure(w, m, wp, lp);
}

// A window that scrolls itself, as the screens' scroll procedure does.
int g_scrollRequests = 0;
MessageResult scrollingProcedure(WindowHandle w, WindowMessage m, MessageWParam wp, MessageLParam lp) {
  // The low 16 bits of wp hold the kind of request and the high 16 bits the position, read back as
  // a signed number. ScrollInfo is fetched before the change because the contents move by old
  // minus new: from 0 to 40 they shift by -40, upwards. Using the position that ScrollBarSet
  // returns, not the one asked for, keeps contents and bar in step if the two differ.
  if (m == WindowMessage::kVScroll) {
    ++g_scrollRequests;
    ScrollInfo info;
    ScrollBarGet(w, ScrollBar::kVertical, &info);
    if ((wp & 0xFFFF) == kScrollThumbTrack) {
      ScrollInfo set;
      set.position = static_cast<int16_t>((wp >> 16) & 0xFFFF);
      // kScrollPosition limits the change to the position. The range and page in "set" are mere
      // defaults and must not replace the window's own.
      const int32_t now = ScrollBarSet(w, ScrollBar::kVertical, set, kScrollPosition);
      WindowScrollContents(w, 0, info.position - now);
    }
    return 0;
  }
  return DefaultWindowProcedure(w, m, wp, lp);
}

// The value points at the caller's characters and does not copy them here, so they must outlive
// its use. The length has 16 bits, enough for the short literals passed.
StrVal text(const char* s) { return StrVal{s, static_cast<uint16_t>(std::strlen(s))}; }

// A test starts a window system before it makes windows, with start() or with
// StartHeadlessForTest. The helpers below count in character cells and convert to the pixels of
// the window layer, so the expected positions do not depend on the size of a cell.
class TuiWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stop comes first so that no window or back end is left from before. The recorders are
    // globals that outlive a test and are emptied here, except g_keys, which the one test using it
    // clears itself before each run.
    WindowSystemStop();
    g_commands.clear();
    g_scrollRequests = 0;
    (void)WindowClassRegister(Lit("TuiDialog"), dialogProcedure);
    (void)WindowClassRegister(Lit("TuiScroller"), scrollingProcedure);
  }
  void TearDown() override { WindowSystemStop(); }

  // The window system becomes the owner of the back end. The raw pointer is taken before the move,
  // which leaves b empty, and lets a test push events or resize later; it must not be used once
  // the system has been stopped.
  ReplayBackend* start(std::deque<InputEvent> events = {}, GridSize size = GridSize{80, 24}) {
    auto b = std::make_unique<ReplayBackend>(std::move(events), size);
    ReplayBackend* raw = b.get();
    (void)WindowSystemStartWith(std::move(b));
    (void)WindowClassRegister(Lit("TuiDialog"), dialogProcedure);
    (void)WindowClassRegister(Lit("TuiScroller"), scrollingProcedure);
    return raw;
  }

  // A dialog whose client area starts at cell (column, row), columns x rows cells.
  static WindowHandle dialog(int32_t column, int32_t row, int32_t columns, int32_t rows,
                             const char* cls = "TuiDialog", const char* title = "Dialog") {
    // Border and caption lie outside the cells given: a dialog at column 2, row 2 has its frame at
    // column 1 and its caption on row 1. Tests that look at the frame therefore leave at least one
    // free cell around the client area.
    const PixelSize c = CellSize();
    return WindowCreate(text(cls), text(title), kStylePopup | kStyleCaption | kStyleVisible,
                        column * c.width, row * c.height, columns * c.width, rows * c.height,
                        kNoWindow, 0);
  }
  // A control at cell (column, row) of the client area, columns x rows cells.
  static WindowHandle control(const char* cls, WindowHandle parent, uint16_t id, uint32_t style,
                              int32_t column, int32_t row, int32_t columns, int32_t rows = 1,
                              const char* label = "") {
    // The extra pixel puts the control slightly off the cell grid, yet it must still be shown in
    // the intended cell: column 1 in a dialog at column 10 is expected at screen column 11.
    const PixelSize c = CellSize();
    return WindowCreate(text(cls), text(label), kStyleChild | kStyleVisible | style,
                        column * c.width + 1, row * c.height + 1, columns * c.width,
                        rows * c.height, parent, id);
  }
  // The model is a snapshot. After a change to focus, style, text or position it has to be built
  // again before it is used for hit tests or painting.
  static ScreenModel model() {
    ScreenModel m;
    ScreenModelBuild(&m);
    return m;
  }
};

// ---- One shared layer: the same keys give the same result on both back ends ----

// Terminal bytes to events the way the terminal back end reads them.
std::deque<InputEvent> terminalBytes(std::string_view bytes, int* refused) {
  std::deque<InputEvent> out;
  TuiUtf8Decoder decoder;
  for (size_t i = 0; i < bytes.size(); ++i) {
    InputEvent e;
    // The length counts from the byte after ESC, so adding n here and one in the loop skips the
    // whole sequence. In "ab", ESC, "[DX" the ESC is at 2 and n is 2, so the next byte read is the
    // 'X' at 5. A lone ESC at the end gives n = 0 and an empty sequence, which decodes to the
    // Escape key.
    if (bytes[i] == '\x1b') {
      const size_t n = TuiEscapeSequenceLength(bytes.substr(i + 1));
      if (TuiEscapeSequenceEvent(bytes.substr(i + 1, n), &e) == TuiInput::kEvent) out.push_back(e);
      i += n;
      continue;
    }
    char32_t ch = 0;
    bool dropped = false;
    // No character yet means that more UTF-8 bytes are needed or that a byte was dropped, so there
    // is nothing to decode. The refused count is only added to; the caller sets it to 0 first.
    if (!decoder.Feed(static_cast<uint8_t>(bytes[i]), &ch, &dropped)) continue;
    const TuiInput r = TuiCharacterEvent(ch, &e);
    if (r == TuiInput::kEvent) out.push_back(e);
    if (r == TuiInput::kRefused) ++*refused;
  }
  return out;
}

// The modifier state is recorded as it stands when the message arrives. The defaulted comparison
// covers all five fields, so a back end that sends the right key with Shift or Control held
// wrongly does not pass.
struct KeyMessage {
  WindowMessage message;
  MessageWParam wparam;
  MessageLParam lparam;
  bool shift, control;
  bool operator==(const KeyMessage&) const = default;
};
std::vector<KeyMessage> g_keys;
WindowProcedure g_editProcedure = nullptr;

// This stands in front of the field's own procedure, kept in g_editProcedure, and hands every
// message on to it. The field goes on editing, so the test can compare its final text as well as
// its messages. The pointer has to be set before keys are pumped.
MessageResult keyRecorder(WindowHandle w, WindowMessage m, MessageWParam wp, MessageLParam lp) {
  if (m == WindowMessage::kKeyDown || m == WindowMessage::kKeyUp || m == WindowMessage::kChar) {
    g_keys.push_back({m, wp, lp, KeyIsHeld(kKeyShift), KeyIsHeld(kKeyControl)});
  }
  return WindowCallProcedure(g_editProcedure, w, m, wp, lp);
}

TEST_F(TuiWindows, TerminalKeysAndTheSameKeyScriptReachTheFieldAsTheSameMessages) {
  // Both strings press the same keys in the same order, in script names and in the bytes a
  // terminal sends. The terminal's bytes also hold 0xCE 0xA9, an omega, which has to be refused
  // without leaving any trace in the messages.
  const std::string script =
      "ab<Left>X<End>\xC3\xB7<Tab><S-Tab><C-End><F1><F11><PgUp><PgDn><Up><Down><Home>Z<BS><Del>"
      "<Enter><Space><C-]><Esc>";
  const std::string bytes =
      "ab\x1b[DX\x1bOF\xC3\xB7\xCE\xA9\t\x1b[Z\x1b[1;5F\x1bOP\x1b[23~\x1b[5~\x1b[6~\x1b[A\x1bOB"
      "\x1b[1~Z\x7f\x1b[3~\r \x1d\x1b";
  struct Result {
    std::vector<KeyMessage> keys;
    std::string text;
  };
  auto run = [&](bool terminal) {
    g_keys.clear();
    HeadlessBackend* headless = nullptr;
    if (terminal) {
      int refused = 0;
      start(terminalBytes(bytes, &refused));
      EXPECT_EQ(refused, 1);  // the omega has no byte
    } else {
      headless = StartHeadlessForTest(script);
      (void)WindowClassRegister(Lit("TuiDialog"), dialogProcedure);
    }
    const WindowHandle d = dialog(5, 3, 40, 6);
    const WindowHandle field = control("EDIT", d, 2001, kStyleTabStop, 1, 0, 20);
    g_editProcedure = WindowSetProcedure(field, keyRecorder);
    WindowSetFocus(field);
    // The headless run stops when the script is used up and no message waits, so the messages of
    // the last key are still delivered. The terminal run has no script to ask and leaves through
    // the break when its events are gone. Testing for null first keeps the pointer from being used
    // there.
    while (headless == nullptr || !headless->ScriptUsedUp() || MessageQueued()) {
      MessageRecord m;
      if (!MessageGet(&m)) break;
      MessageTranslate(m);
      MessageDispatch(m);
    }
    const StrVal t = WindowText(field);
    // The text is copied into a string before the window system stops, because the field it comes
    // from does not outlive that.
    Result r{g_keys, std::string(t.text, t.length)};
    WindowSystemStop();
    return r;
  };
  const Result headless = run(false);
  const Result terminal = run(true);
  // Typing gives "ab", Left and X make "aXb", End and the division sign append 0xF7. Home and Z
  // put a Z in front, Backspace removes it, Delete takes the 'a', and Space goes in at the start,
  // where the caret still is.
  EXPECT_EQ(headless.text, " Xb\xF7");
  // Two empty recordings would be equal too, so a minimum is asked for. The script has 23 keys;
  // one down and one up message each would make 46, so passing 60 needs character or modifier
  // messages as well.
  EXPECT_GT(headless.keys.size(), 60u);
  EXPECT_EQ(terminal.text, headless.text);
  // The loop below indexes both lists by the length of the first, so a difference in length must
  // end the test here.
  ASSERT_EQ(terminal.keys.size(), headless.keys.size());
  for (size_t i = 0; i < headless.keys.size(); ++i) {
    EXPECT_TRUE(terminal.keys[i] == headless.keys[i])
        << i << ": message " << static_cast<uint32_t>(headless.keys[i].message) << " key "
        << headless.keys[i].wparam << " / terminal " << terminal.keys[i].wparam;
  }
}

// ---- The pointer ----

TEST_F(TuiWindows, HitTestFindsTheTopmostWindowAndControlAndTheScrollBars) {
  start();
  const WindowHandle lower = dialog(2, 2, 30, 10, "TuiDialog", "Lower");
  const WindowHandle lowerEdit = control("EDIT", lower, 2001, 0, 0, 0, 10);
  const WindowHandle upper = dialog(20, 5, 20, 6, "TuiDialog", "Upper");
  const WindowHandle button = control("BUTTON", upper, 3100, 0, 2, 1, 6, 1, "Ok");
  const WindowHandle list = control("LISTBOX", upper, 3350, 0, 10, 0, 8, 4);
  // Ten items in four rows give the list a scroll bar of its own in its last column, 37, which is
  // the cell that the last case hits.
  for (int i = 0; i < 10; ++i) ListAddItem(list, text("item"));
  WindowSetStyle(upper, WindowStyle(upper) | kStyleVScroll);
  // The upper client area covers columns 20 to 39 and rows 5 to 10, so its bar is on the right
  // border at column 40. Offsets count from the top of the bar: row 7 - 5 = 2 for the window, and
  // row 8 - 5 = 3 for the list.
  const ScreenModel m = model();
  struct Case {
    int32_t column, row;
    TuiHit::Where where;
    WindowHandle window, control;
    int32_t offset;
  } cases[] = {
      {0, 0, TuiHit::Where::kDesktop, kNoWindow, kNoWindow, 0},
      {2, 2, TuiHit::Where::kClient, lower, lowerEdit, 0},
      {15, 2, TuiHit::Where::kClient, lower, kNoWindow, 0},
      {1, 1, TuiHit::Where::kFrame, lower, kNoWindow, 0},
      {22, 6, TuiHit::Where::kClient, upper, button, 0},   // the upper window covers the lower
      {20, 4, TuiHit::Where::kFrame, upper, kNoWindow, 0},  // its caption
      {40, 7, TuiHit::Where::kVerticalBar, upper, kNoWindow, 2},
      {30, 6, TuiHit::Where::kClient, upper, list, 0},
      {37, 8, TuiHit::Where::kListBar, upper, list, 3},
  };
  for (const Case& c : cases) {
    const TuiHit h = TuiHitTest(m, c.column, c.row);
    const std::string at = std::to_string(c.column) + "," + std::to_string(c.row);
    EXPECT_EQ(h.where, c.where) << at;
    EXPECT_EQ(h.window, c.window) << at;
    EXPECT_EQ(h.control, c.control) << at;
    // The offset is compared for bars alone; the 0 in the other rows is a filler.
    if (c.where == TuiHit::Where::kVerticalBar || c.where == TuiHit::Where::kListBar) {
      EXPECT_EQ(h.offset, c.offset) << at;
    }
  }
}

InputEvent pressEvent(TuiPointer& pointer, int32_t column, int32_t row, uint64_t ms,
                      TuiPointerAction::Kind* kind = nullptr) {
  // The kind of mouse action stays at its default, which stands for a press. The model is built
  // anew for each press, while the pointer is the caller's, since it remembers the previous press.
  // The event is returned whatever the action was, so a caller that may miss a window asks for the
  // kind.
  TuiMouse mouse;
  mouse.column = column;
  mouse.row = row;
  mouse.milliseconds = ms;
  ScreenModel m;
  ScreenModelBuild(&m);
  const TuiPointerAction a = pointer.Handle(m, mouse);
  if (kind != nullptr) *kind = a.kind;
  return a.event;
}

TEST_F(TuiWindows, PressesTapAtOnceAndASecondPressSoonAfterIsADoubleTap) {
  ReplayBackend* backend = start();
  const WindowHandle d = dialog(5, 3, 40, 8);
  const WindowHandle button = control("BUTTON", d, 3100, 0, 1, 0, 6, 1, "Ok");
  const WindowHandle check = control("BUTTON", d, 2001, kButtonAutoCheckBox, 1, 2, 6, 1, "Yes");
  const WindowHandle list = control("LISTBOX", d, 3350, 0, 20, 0, 10, 4);
  for (const char* item : {"one", "two", "three"}) ListAddItem(list, text(item));

  // What the presses become, and then what they do through the window layer.
  TuiPointer pointer;
  // The gaps decide the pairs: 300 ms after the first press makes a double tap, 1000 ms does not.
  // The press at 1500 is near the one at 1300, but that one already closed a pair. The press at
  // 6000 is too late for 5000 and still serves as the first half for 6100.
  std::deque<InputEvent> events;
  TuiPointerAction::Kind kind;
  events.push_back(pressEvent(pointer, 7, 3, 1000, &kind));  // the button
  EXPECT_EQ(kind, TuiPointerAction::Kind::kTap);
  EXPECT_FALSE(events.back().double_tap);
  events.push_back(pressEvent(pointer, 8, 3, 1300));  // again, soon, elsewhere on it
  EXPECT_TRUE(events.back().double_tap);
  events.push_back(pressEvent(pointer, 8, 3, 1500));  // a third press starts a new pair
  EXPECT_FALSE(events.back().double_tap);
  events.push_back(pressEvent(pointer, 26, 4, 5000));  // list line "two"
  events.push_back(pressEvent(pointer, 26, 4, 6000));  // too late for a double tap
  EXPECT_FALSE(events.back().double_tap);
  events.push_back(pressEvent(pointer, 26, 4, 6100));
  EXPECT_TRUE(events.back().double_tap);
  // A double tap here would swallow the second toggle. As two plain taps the box goes on and off
  // again, which the unchecked state at the end confirms.
  events.push_back(pressEvent(pointer, 7, 5, 9000));  // the check box, twice
  events.push_back(pressEvent(pointer, 7, 5, 9100));
  EXPECT_FALSE(events.back().double_tap);  // a second plain tap: toggled back
  pressEvent(pointer, 0, 0, 9150, &kind);  // the desktop
  EXPECT_EQ(kind, TuiPointerAction::Kind::kNone);

  for (const InputEvent& e : events) backend->Push(e);
  pumpAll();
  // A double tap on the button gives a click and then a double click, so three presses make three
  // clicks and one double click. On the list the press at 6000 leaves no entry, because line "two"
  // is already selected and the selection does not change.
  const std::vector<std::pair<uint16_t, uint16_t>> want = {
      {3100, kNotifyClick}, {3100, kNotifyClick}, {3100, kNotifyDoubleClick}, {3100, kNotifyClick},
      {3350, kNotifySelectionChange}, {3350, kNotifyDoubleClick},
      {2001, kNotifyClick}, {2001, kNotifyClick}};
  EXPECT_EQ(g_commands, want);
  EXPECT_EQ(ListSelection(list), 1);
  EXPECT_EQ(ButtonGetCheck(check), kUnchecked);
  EXPECT_EQ(WindowFocus(), check);
  (void)button;
}

TEST_F(TuiWindows, ScrollBarsAndTheWheelScrollWindowsAndLists) {
  start();
  const PixelSize cell = CellSize();
  const WindowHandle d = dialog(5, 3, 40, 5);
  WindowSetStyle(d, WindowStyle(d) | kStyleVScroll);
  ScrollInfo info;
  // Positions are pixels and the maximum is inclusive, so the highest position is maximum - page +
  // 1: 20 rows - 5 rows = 15 rows.
  info.maximum = 20 * cell.height - 1;  // content 20 rows high, 5 shown
  info.page = static_cast<uint32_t>(5 * cell.height);
  ScrollBarSet(d, ScrollBar::kVertical, info, kScrollAll);
  const WindowHandle list = control("LISTBOX", d, 3350, 0, 1, 0, 10, 4);
  for (int i = 0; i < 12; ++i) ListAddItem(list, text("item"));

  TuiPointer pointer;
  // Handle returns what should be done and the test does not carry it out. One model therefore
  // serves the whole test, and each answer counts from a window and a list that are still at the
  // top.
  ScreenModel m = model();
  TuiMouse mouse;
  mouse.column = 45;  // the window's right border: its bar
  mouse.row = 7;      // the bar's last cell
  TuiPointerAction a = pointer.Handle(m, mouse);
  ASSERT_EQ(a.kind, TuiPointerAction::Kind::kScrollWindow);
  EXPECT_EQ(a.window, d);
  EXPECT_EQ(a.position, 15 * cell.height);  // the end of the range
  mouse.row = 3;
  EXPECT_EQ(pointer.Handle(m, mouse).position, 0);

  mouse.kind = TuiMouse::Kind::kWheelDown;
  mouse.column = 30;  // the client area, not the list
  a = pointer.Handle(m, mouse);
  ASSERT_EQ(a.kind, TuiPointerAction::Kind::kScrollWindow);
  EXPECT_EQ(a.position, TuiPointer::kWheelRows * cell.height);
  mouse.kind = TuiMouse::Kind::kWheelUp;
  EXPECT_EQ(pointer.Handle(m, mouse).kind, TuiPointerAction::Kind::kNone);  // at the top already

  // The list: the wheel and its own bar move its top line, not its selection.
  mouse.kind = TuiMouse::Kind::kWheelDown;
  // The row is still 3, so column 8 falls on the list, which spans columns 6 to 15 and rows 3 to
  // 6. A list's position counts lines, not pixels.
  mouse.column = 8;
  a = pointer.Handle(m, mouse);
  ASSERT_EQ(a.kind, TuiPointerAction::Kind::kListTop);
  EXPECT_EQ(a.window, list);
  EXPECT_EQ(a.position, 3);
  mouse.kind = TuiMouse::Kind::kPress;
  mouse.column = 15;  // the list's last column
  mouse.row = 6;      // its down arrow
  a = pointer.Handle(m, mouse);
  ASSERT_EQ(a.kind, TuiPointerAction::Kind::kListTop);
  EXPECT_EQ(a.position, 1);
  // The arrows take rows 3 and 6, which leaves rows 4 and 5 as the track. With 12 items and 4
  // shown, the last top line is 12 - 4 = 8.
  mouse.row = 5;  // the track's end: the last top line
  EXPECT_EQ(pointer.Handle(m, mouse).position, 8);
  mouse.row = 3;  // the up arrow, already at the top
  EXPECT_EQ(pointer.Handle(m, mouse).kind, TuiPointerAction::Kind::kNone);
}

TEST(TuiBar, PositionsForBarCellsSpanTheRangeAndMeetTheThumb) {
  ScrollInfo s;
  // The highest position is 519 - 130 + 1 = 390. Cells 0 to 4 divide it into four steps, so cell 2
  // gives 390 * 2 / 4 = 195, and a cell beyond the bar counts as the last one. With a page of 520
  // the highest position is 0, whatever the cell.
  s.minimum = 0;
  s.maximum = 519;
  s.page = 130;  // highest position 390
  EXPECT_EQ(TuiBarPosition(s, 0, 5), 0);
  EXPECT_EQ(TuiBarPosition(s, 4, 5), 390);
  EXPECT_EQ(TuiBarPosition(s, 2, 5), 195);
  EXPECT_EQ(TuiBarPosition(s, 99, 5), 390);
  s.page = 520;  // everything shown
  EXPECT_EQ(TuiBarPosition(s, 3, 5), 0);
}

// ---- Scrolling and the screen size ----

TEST_F(TuiWindows, ScrollingToAPositionUsesTheWindowsOwnHandlingOrScrollsItHere) {
  start();
  const PixelSize cell = CellSize();
  // The first class answers the scroll message and moves its contents itself; the second leaves it
  // to the default procedure, so TuiScrollWindowTo has to do the moving. Callers must get the same
  // result either way.
  for (const char* cls : {"TuiScroller", "TuiDialog"}) {
    g_scrollRequests = 0;
    const WindowHandle d = dialog(5, 3, 30, 5, cls);
    WindowSetStyle(d, WindowStyle(d) | kStyleVScroll);
    ScrollInfo info;
    info.maximum = 10 * cell.height - 1;
    info.page = static_cast<uint32_t>(5 * cell.height);
    ScrollBarSet(d, ScrollBar::kVertical, info, kScrollAll);
    const WindowHandle edit = control("EDIT", d, 2001, 0, 1, 8, 10);
    PixelRect before;
    WindowGetRect(edit, &before);
    EXPECT_EQ(TuiScrollWindowTo(d, ScrollBar::kVertical, 4 * cell.height), 4 * cell.height) << cls;
    // Ten rows of content with five shown allow at most 5 rows of scrolling, so the request for 99
    // stops there. The edit has then moved 4 rows and 1 row. Moving the contents again after the
    // window had done so would give 10.
    EXPECT_EQ(TuiScrollWindowTo(d, ScrollBar::kVertical, 99 * cell.height), 5 * cell.height) << cls;
    PixelRect after;
    WindowGetRect(edit, &after);
    EXPECT_EQ(before.top - after.top, 5 * cell.height) << cls;  // moved once, not twice
    EXPECT_EQ(g_scrollRequests, std::strcmp(cls, "TuiScroller") == 0 ? 2 : 0);
    WindowDestroy(d);
  }
}

TEST_F(TuiWindows, TheFocusedControlIsScrolledIntoView) {
  start();
  const PixelSize cell = CellSize();
  const WindowHandle d = dialog(5, 3, 30, 5);
  WindowSetStyle(d, WindowStyle(d) | kStyleVScroll);
  ScrollInfo info;
  info.maximum = 12 * cell.height - 1;
  info.page = static_cast<uint32_t>(5 * cell.height);
  ScrollBarSet(d, ScrollBar::kVertical, info, kScrollAll);
  const WindowHandle top = control("EDIT", d, 2001, 0, 1, 0, 10);
  const WindowHandle low = control("EDIT", d, 2002, 0, 1, 8, 10);
  WindowSetFocus(top);
  // The result tells whether anything was scrolled. Here the field on row 0 is in view already;
  // after a scroll the second call must return false, so the adjustment settles at once and does
  // not go back and forth.
  EXPECT_FALSE(TuiKeepFocusInView(model()));
  WindowSetFocus(low);
  EXPECT_TRUE(TuiKeepFocusInView(model()));
  ScrollBarGet(d, ScrollBar::kVertical, &info);
  EXPECT_EQ(info.position, 4 * cell.height);  // row 8 is now the last row shown
  EXPECT_FALSE(TuiKeepFocusInView(model()));
  WindowSetFocus(top);
  EXPECT_TRUE(TuiKeepFocusInView(model()));
  ScrollBarGet(d, ScrollBar::kVertical, &info);
  EXPECT_EQ(info.position, 0);
}

TEST_F(TuiWindows, WindowsStayInsideAResizedScreenAndComeBackWhenItGrows) {
  ReplayBackend* backend = start();
  const PixelSize cell = CellSize();
  const WindowHandle big = dialog(10, 4, 60, 15, "TuiDialog", "Big");
  const WindowHandle field = control("EDIT", big, 2001, 0, 50, 12, 5);
  const WindowHandle small = dialog(60, 18, 10, 3, "TuiDialog", "Small");
  const WindowHandle full = dialog(5, 5, 10, 3, "TuiDialog", "Full");
  WindowShow(full, ShowMode::kMaximized);
  PixelRect fieldBefore;
  WindowGetRect(field, &fieldBefore);

  // The fitter remembers where the windows were before the screen shrank, so the same object has
  // to be told of both the shrinking and the growing.
  TuiWindowFitter fitter;
  backend->SetSize(GridSize{30, 16});
  fitter.ScreenResized(GridSize{80, 24}, GridSize{30, 16});
  const PixelRect work = ScreenWorkArea();
  // The work area ends one cell before the right edge: 30 columns give 29.
  EXPECT_EQ(work.right, 29 * cell.width);
  for (WindowHandle w : {big, small, full}) {
    PixelRect r;
    WindowGetRect(w, &r);
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);
  }
  PixelRect r;
  WindowGetRect(full, &r);
  EXPECT_EQ(r.width(), work.width());
  EXPECT_EQ(r.height(), work.height());
  WindowGetRect(small, &r);
  EXPECT_EQ(r.width(), 10 * cell.width);  // it fits: only moved
  // The big window was cut and scrolls over its full size.
  EXPECT_NE(WindowStyle(big) & kStyleVScroll, 0u);
  EXPECT_NE(WindowStyle(big) & kStyleHScroll, 0u);
  ScrollInfo v;
  ScrollBarGet(big, ScrollBar::kVertical, &v);
  // The range keeps the window's full height of 15 rows although less is visible, and the page is
  // the part that can be seen. The cut-off rows can thus be reached by scrolling.
  EXPECT_EQ(v.maximum, 15 * cell.height - 1);
  EXPECT_EQ(v.page, static_cast<uint32_t>(work.height()));
  // This shifts the contents while the window is cut, so that growing has a scroll offset to undo.
  // The end of the range may stop it before three rows.
  TuiScrollWindowTo(big, ScrollBar::kVertical, 3 * cell.height);

  // Growing again gives the windows their places and sizes back, the big one its contents
  // where they were and no bars.
  backend->SetSize(GridSize{80, 24});
  fitter.ScreenResized(GridSize{30, 16}, GridSize{80, 24});
  WindowGetRect(big, &r);
  EXPECT_EQ(r.left, 10 * cell.width);
  EXPECT_EQ(r.top, 4 * cell.height);
  EXPECT_EQ(r.width(), 60 * cell.width);
  EXPECT_EQ(r.height(), 15 * cell.height);
  WindowGetRect(small, &r);
  EXPECT_EQ(r.left, 60 * cell.width);
  EXPECT_EQ(r.top, 18 * cell.height);
  EXPECT_EQ(WindowStyle(big) & (kStyleVScroll | kStyleHScroll), 0u);
  PixelRect fieldAfter;
  WindowGetRect(field, &fieldAfter);
  WindowGetRect(big, &r);
  // The field is compared by its offset from the window's corner before and after. A scroll offset
  // left over from the small screen would show here even though the window itself is back in
  // place.
  EXPECT_EQ(fieldAfter.left - r.left, fieldBefore.left - 10 * cell.width);
  EXPECT_EQ(fieldAfter.top - r.top, fieldBefore.top - 4 * cell.height);
  WindowGetRect(full, &r);
  EXPECT_EQ(r.width(), ScreenWorkArea().width());

  // A window the program moves while the screen is small stays where the program put it.
  backend->SetSize(GridSize{30, 16});
  fitter.ScreenResized(GridSize{80, 24}, GridSize{30, 16});
  // kPositionNoSize makes the two zeros after the position count for nothing, so the size stays.
  // The new place fits on the small screen as well as the large one, and the remembered 60, 18
  // must no longer be used when the screen grows.
  WindowSetPosition(small, 2 * cell.width, 2 * cell.height, 0, 0, kPositionNoSize);
  backend->SetSize(GridSize{80, 24});
  fitter.ScreenResized(GridSize{30, 16}, GridSize{80, 24});
  WindowGetRect(small, &r);
  EXPECT_EQ(r.left, 2 * cell.width);
  EXPECT_EQ(r.top, 2 * cell.height);
}

TEST_F(TuiWindows, AMessageBoxOpenWhileTheScreenShrinksStaysOnItAndAnswers) {
  ReplayBackend* backend = start();
  const WindowHandle owner = dialog(2, 2, 60, 10);
  TuiWindowFitter fitter;
  WindowView box;
  // The box is open when the screen shrinks; then Enter answers it.
  backend->onEvent = [&](const InputEvent& e) {
    // MessageBoxShow runs its own message loop and does not return until it is answered, so the
    // resize has to happen from inside WaitInput. The view is copied out because the box is gone
    // by the time the checks run. The newest window is last in the model, and the check of
    // message_box below confirms that it was the box.
    if (e.kind != InputEvent::Kind::kResize) return;
    backend->SetSize(GridSize{30, 16});
    fitter.ScreenResized(GridSize{80, 24}, GridSize{30, 16});
    ScreenModel m;
    ScreenModelBuild(&m);
    box = m.windows.back();
  };
  InputEvent resize;
  resize.kind = InputEvent::Kind::kResize;
  // Both events are queued before the box opens, in this order: the screen shrinks first, then
  // Enter picks the default answer, Yes.
  backend->Push(resize);
  InputEvent enter;
  enter.kind = InputEvent::Kind::kKey;
  enter.virtual_key = kKeyEnter;
  enter.character = 13;
  backend->Push(enter);
  const int answer = MessageBoxShow(owner, Lit("A question that is long enough to be cut here"),
                                    Lit("Question"), kMbYesNo);
  EXPECT_EQ(answer, kAnswerYes);
  ASSERT_TRUE(box.message_box);
  EXPECT_EQ(box.caption, "Question");
  EXPECT_GE(box.rect.column, 1);
  EXPECT_LE(box.rect.column + box.rect.columns, 29);
  EXPECT_LE(box.rect.row + box.rect.rows, 15);
  // The text was wrapped again for the new width: all of it is in the box.
  std::string shown;
  // The texts are joined with a space, so "cut here" is found even if the new wrapping puts the
  // two words into different controls.
  for (const ControlView& c : box.controls) {
    EXPECT_LE(c.rect.column + c.rect.columns, box.rect.column + box.rect.columns) << c.text;
    shown += c.text + " ";
  }
  EXPECT_NE(shown.find("cut here"), std::string::npos) << shown;
  EXPECT_TRUE(WindowExists(owner));
}

TEST_F(TuiWindows, AHiddenWindowIsKeptInsideAResizedScreenToo) {
  ReplayBackend* backend = start();
  const WindowHandle hidden = dialog(60, 18, 10, 3, "TuiDialog", "Hidden");
  // At column 60 the window lies wholly outside a screen of 30 columns. It has to be moved while
  // hidden, or it would appear out of reach when the program shows it again.
  WindowShow(hidden, ShowMode::kHidden);
  TuiWindowFitter fitter;
  backend->SetSize(GridSize{30, 16});
  fitter.ScreenResized(GridSize{80, 24}, GridSize{30, 16});
  PixelRect r;
  ASSERT_TRUE(WindowGetRect(hidden, &r));
  const PixelRect work = ScreenWorkArea();
  EXPECT_LE(r.right, work.right);
  EXPECT_LE(r.bottom, work.bottom);
  EXPECT_FALSE(WindowIsVisible(hidden));  // moved, not shown
}

// ---- Painting ----

const TuiCell& cellAt(const TuiScreen& s, int32_t column, int32_t row) { return *s.at(column, row); }

TEST_F(TuiWindows, PaintGivesEachControlItsLookAndTheTopmostWindowItsCaptionBar) {
  start();
  const WindowHandle lower = dialog(2, 2, 30, 12, "TuiDialog", "Lower");
  // The client area covers columns 10 to 49 and rows 5 to 12. The caption is therefore on row 4,
  // the borders are columns 9 and 50, and the shadow begins at column 51. A control at column 1
  // starts at screen column 11.
  const WindowHandle d = dialog(10, 5, 40, 8, "TuiDialog", "Upper");
  const WindowHandle edit = control("EDIT", d, 2001, 0, 1, 0, 8);
  WindowSetText(edit, text("a_b"));
  const WindowHandle other = control("EDIT", d, 2002, 0, 1, 1, 8);
  WindowSetText(other, text("xy"));
  const WindowHandle off = control("BUTTON", d, 3101, 0, 20, 0, 8, 1, "Off");
  WindowEnable(off, false);
  control("BUTTON", d, 3100, 0, 20, 1, 8, 1, "Ok");
  const WindowHandle list = control("LISTBOX", d, 3350, 0, 1, 3, 10, 3);
  for (const char* item : {"one", "two", "three", "four", "five"}) ListAddItem(list, text(item));
  ListSetSelection(list, 1);
  WindowSetFocus(edit);
  // Equal start and end select nothing and put the caret behind the third character: column 11 + 3
  // = 14.
  EditSetSelection(edit, 3, 3);

  TuiScreen s;
  TuiPaint(model(), true, &s);
  EXPECT_EQ(cellAt(s, 0, 0).style, TuiStyle::kDesktop);
  EXPECT_EQ(cellAt(s, 12, 4).style, TuiStyle::kActiveCaption);  // the upper window's caption
  EXPECT_EQ(cellAt(s, 9, 4).style, TuiStyle::kActiveCaption);   // a solid bar: no corner
  EXPECT_EQ(cellAt(s, 9, 4).character, U' ');
  EXPECT_EQ(cellAt(s, 4, 1).style, TuiStyle::kCaption);  // the lower one's
  EXPECT_EQ(cellAt(s, 1, 5).style, TuiStyle::kFrame);
  EXPECT_EQ(cellAt(s, 9, 6).style, TuiStyle::kActiveFrame);
  EXPECT_EQ(cellAt(s, 51, 6).style, TuiStyle::kShadow);  // right of the upper window
  // The focused field: its text with its own '_', blanks for the free part, the caret there.
  EXPECT_EQ(cellAt(s, 11, 5).character, U'a');
  EXPECT_EQ(cellAt(s, 12, 5).character, U'_');
  EXPECT_EQ(cellAt(s, 13, 5).character, U'b');
  EXPECT_EQ(cellAt(s, 14, 5).character, U' ');
  EXPECT_EQ(cellAt(s, 18, 5).character, U' ');
  EXPECT_EQ(cellAt(s, 11, 5).style, TuiStyle::kFieldFocused);
  EXPECT_EQ(cellAt(s, 18, 5).style, TuiStyle::kFieldFocused);
  EXPECT_EQ(s.caret_column, 14);
  EXPECT_EQ(s.caret_row, 5);
  EXPECT_EQ(cellAt(s, 12, 6).style, TuiStyle::kField);
  // The field is 8 cells wide, columns 11 to 18, so column 19 is the first cell of the dialog's
  // own background.
  EXPECT_EQ(cellAt(s, 19, 6).style, TuiStyle::kBody);
  EXPECT_EQ(cellAt(s, 30, 5).style, TuiStyle::kButtonDisabled);
  EXPECT_EQ(cellAt(s, 30, 6).style, TuiStyle::kButton);
  // The list: its selection bar spans its width; its bar shows it has more items.
  EXPECT_EQ(cellAt(s, 11, 8).style, TuiStyle::kList);
  // The list covers columns 11 to 20 and rows 8 to 10. Item 1 is on row 9, and the loop stops
  // before column 20 because the list's bar is there: five items do not fit in three rows.
  for (int32_t x = 11; x < 20; ++x) EXPECT_EQ(cellAt(s, x, 9).style, TuiStyle::kListSelection) << x;
  EXPECT_EQ(cellAt(s, 20, 8).style, TuiStyle::kListBar);
  EXPECT_EQ(cellAt(s, 20, 8).character, U'\u25B2');
  EXPECT_EQ(cellAt(s, 20, 10).character, U'\u25BC');
  WindowSetFocus(list);
  TuiPaint(model(), true, &s);
  EXPECT_EQ(cellAt(s, 15, 9).style, TuiStyle::kListSelectionFocused);
  // With the focus on a list there is no text caret, and -1 says so. The same screen object is
  // painted again, so the position from the earlier paint must not remain.
  EXPECT_EQ(s.caret_column, -1);
  // Without colours the free part keeps its '_' (nothing else shows the extent).
  TuiPaint(model(), false, &s);
  EXPECT_EQ(cellAt(s, 14, 5).character, U'_');
  // A list below another window shows no bar over it.
  const WindowHandle cover = dialog(15, 8, 10, 4, "TuiDialog", "Cover");
  // The new window's client area spans columns 15 to 24 and rows 8 to 11, so it hides the cell at
  // 20, 10, where the list's down arrow was painted before.
  TuiPaint(model(), true, &s);
  EXPECT_NE(cellAt(s, 20, 10).style, TuiStyle::kListBar);
  (void)lower;
  (void)cover;
}

}  // namespace
}  // namespace zuda
