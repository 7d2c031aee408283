// The headless back end: key tokens, script reading with UTF-8 conversion, snapshots, the
// end-of-script rule and its step limit, and the settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/window.h"

namespace zuda {
namespace {

// Exercises a windowing back end that needs no display: key names become tokens, scripts of such
// keys drive a message loop, and the windows are compared as text pictures. The parser tests call
// their functions directly. The fixture tests start a back end with a script, then create windows,
// pump messages and read SnapshotText, in that order. Window functions work on state shared by the
// whole process, so the fixture stops the window system before and after each test. The last tests
// start it from environment variables instead.
struct TokenCase {
  const char* name;
  bool known;
  KeyToken::Kind kind;
  uint16_t virtual_key;
  uint8_t character;
  bool shift;
  bool control;
  uint16_t identifier;
};

using K = KeyToken::Kind;

class KeyTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(KeyTokenTest, Parses) {
  const TokenCase& c = GetParam();
  KeyToken t;
  ASSERT_EQ(ParseKeyTokenName(c.name, &t), c.known) << c.name;
  if (!c.known) return;
  EXPECT_EQ(t.kind, c.kind) << c.name;
  EXPECT_EQ(t.virtual_key, c.virtual_key) << c.name;
  EXPECT_EQ(t.character, c.character) << c.name;
  EXPECT_EQ(t.shift, c.shift) << c.name;
  EXPECT_EQ(t.control, c.control) << c.name;
  EXPECT_EQ(t.identifier, c.identifier) << c.name;
}

// Names match in any letter case, and S- and C- set the shift and control flags. C-] carries
// character 29, the code of ] without its upper bits (0x5D & 0x1F). Function keys run from F1 at
// 112 to F11 at 122, so F0 and F12 fail. Click needs a blank and a number that fits 16 bits, which
// 70000 does not.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyTokenTest,
    ::testing::Values(
        TokenCase{"Enter", true, K::kKey, 13, 13, false, false, 0},
        TokenCase{"eNtEr", true, K::kKey, 13, 13, false, false, 0},
        TokenCase{"Tab", true, K::kKey, 9, 9, false, false, 0},
        TokenCase{"S-Tab", true, K::kKey, 9, 9, true, false, 0},
        TokenCase{"Esc", true, K::kKey, 27, 27, false, false, 0},
        TokenCase{"Space", true, K::kKey, 32, ' ', false, false, 0},
        TokenCase{"BS", true, K::kKey, 8, 8, false, false, 0},
        TokenCase{"Del", true, K::kKey, 46, 0, false, false, 0},
        TokenCase{"Up", true, K::kKey, 38, 0, false, false, 0},
        TokenCase{"Down", true, K::kKey, 40, 0, false, false, 0},
        TokenCase{"Left", true, K::kKey, 37, 0, false, false, 0},
        TokenCase{"Right", true, K::kKey, 39, 0, false, false, 0},
        TokenCase{"Home", true, K::kKey, 36, 0, false, false, 0},
        TokenCase{"End", true, K::kKey, 35, 0, false, false, 0},
        TokenCase{"PgUp", true, K::kKey, 33, 0, false, false, 0},
        TokenCase{"PgDn", true, K::kKey, 34, 0, false, false, 0},
        TokenCase{"C-End", true, K::kKey, 35, 0, false, true, 0},
        TokenCase{"Ins", true, K::kKey, 45, 0, false, false, 0},
        TokenCase{"C-PgUp", true, K::kKey, 33, 0, false, true, 0},
        TokenCase{"c-pgdn", true, K::kKey, 34, 0, false, true, 0},
        TokenCase{"F1", true, K::kKey, 112, 0, false, false, 0},
        TokenCase{"f11", true, K::kKey, 122, 0, false, false, 0},
        TokenCase{"Action", true, K::kKey, 239, 0, false, false, 0},
        TokenCase{"C-]", true, K::kKey, 0xDD, 29, false, true, 0},
        TokenCase{"Click 3100", true, K::kClick, 0, 0, false, false, 3100},
        TokenCase{"click  7", true, K::kClick, 0, 0, false, false, 7},
        TokenCase{"Dump", true, K::kDump, 0, 0, false, false, 0},
        TokenCase{"WAIT", true, K::kWait, 0, 0, false, false, 0},
        TokenCase{"F0", false}, TokenCase{"F12", false}, TokenCase{"Entr", false},
        TokenCase{"Click", false}, TokenCase{"Click x", false}, TokenCase{"Click 70000", false},
        TokenCase{"Click3", false}, TokenCase{"", false}));

std::vector<KeyToken> readAll(const std::string& text, std::vector<std::string>* diagnostics) {
  KeyScript script(std::make_unique<std::istringstream>(text));
  std::vector<KeyToken> out;
  KeyToken t;
  // Text starting with a has a token to give, so the script must not count as ended before the
  // first read. A comment alone may hold none.
  EXPECT_FALSE(script.AtEnd() && !text.empty() && text[0] == 'a');
  while (script.Next(&t)) out.push_back(t);
  EXPECT_TRUE(script.AtEnd());
  if (diagnostics != nullptr) *diagnostics = script.Diagnostics();
  return out;
}

TEST(KeyScriptTest, TypesCharactersInWindows1252AndSkipsWhatItCannot) {
  std::vector<std::string> diagnostics;
  // ñ, €, an emoji (no Windows-1252 byte), a bad byte, an unknown key, an unterminated "<".
  const auto tokens = readAll(
      "ab<<c\n# a comment <Enter>\n<eNtEr>\r\n\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80\xFFz<Entr>"
      "<Click 12>\tA< y\n",
      &diagnostics);
  std::string typed;
  std::vector<uint16_t> keys;
  for (const auto& t : tokens) {
    if (t.kind == K::kClick) {
      typed += "{click " + std::to_string(t.identifier) + "}";
      continue;
    }
    typed.push_back(t.character == 0 ? '?' : static_cast<char>(t.character));
    keys.push_back(t.virtual_key);
  }
  // The << types a single <, line ends and the comment type nothing, and <eNtEr> gives the \r. ñ
  // becomes byte F1 and € byte 80. The < before the blank has no closing >, so it is typed as it
  // stands as well as reported.
  EXPECT_EQ(typed, "ab<c\r\xF1\x80z{click 12}\tA< y");
  // Letters give their upper-case code whichever case was typed. The zeros belong to <, ñ, € and
  // the last <. Clicks are left out.
  EXPECT_EQ(keys, (std::vector<uint16_t>{'A', 'B', 0, 'C', 13, 0, 0, 'Z', 9, 'A', 0, 32, 'Y'}));
  ASSERT_EQ(diagnostics.size(), 4u);
  EXPECT_NE(diagnostics[0].find("U+1F600"), std::string::npos);
  EXPECT_NE(diagnostics[2].find("<Entr>"), std::string::npos);
  EXPECT_NE(diagnostics[3].find("line 4"), std::string::npos);
  EXPECT_TRUE(readAll("", nullptr).empty());
  EXPECT_TRUE(readAll("# only a comment\n\n", nullptr).empty());
}

struct SizeCase {
  const char* text;
  bool ok;
  int32_t columns;
  int32_t rows;
};

// Neighbouring cases mark the limits: 10 columns pass and 9 fail, 3 rows pass and 2 fail, and 1001
// columns are too many. Anything after the rows is refused.
TEST(GridSizeTest, ParsesColumnsByRows) {
  for (const SizeCase& c : {SizeCase{"80x24", true, 80, 24}, SizeCase{"132X50", true, 132, 50},
                            SizeCase{"10x3", true, 10, 3}, SizeCase{"80", false},
                            SizeCase{"x24", false}, SizeCase{"9x24", false},
                            SizeCase{"80x2", false}, SizeCase{"80x24x", false},
                            SizeCase{"1001x24", false}, SizeCase{"-80x24", false}}) {
    // Starts at a size no case expects, so a parser that returned true without storing its result
    // would be caught.
    GridSize g{1, 1};
    EXPECT_EQ(ParseGridSize(c.text, &g), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(g.columns, c.columns) << c.text;
      EXPECT_EQ(g.rows, c.rows) << c.text;
    }
  }
}

// ---- A small application on the headless back end ----

// Closing a window whose user data is 1 asks first and closes only on Yes; the last window to
// go posts the quit message, as the screens' base procedure does.
MessageResult appProcedure(WindowHandle w, WindowMessage m, MessageWParam wp, MessageLParam lp) {
  switch (m) {
    case WindowMessage::kClose:
      if (WindowUserData(w) == 2) return 0;  // refuses to close
      if (WindowUserData(w) == 1 &&
          MessageBoxShow(w, Lit("Save changes?"), Lit("App"), kMbYesNoCancel | kMbIconQuestion) !=
              kAnswerYes) {
        return 0;
      }
      WindowDestroy(w);
      return 0;
    case WindowMessage::kDestroy:
      // Relies on a window being out of the count by the time it gets kDestroy; otherwise the last
      // one would see 1 and post no quit message.
      if (WindowTopLevelCount() == 0) MessagePostQuit(0);
      return 0;
    default:
      return DefaultWindowProcedure(w, m, wp, lp);
  }
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowSystemStop();
    (void)WindowClassRegister(Lit("App"), appProcedure);
  }
  void TearDown() override { WindowSystemStop(); }

  // The program's main loop: until no window is left or input ends.
  static void mainLoop() {
    MessageRecord m;
    // The count is tested first, so after the last window goes the loop ends with the quit message
    // still unread in the queue. A false MessageGet is the way out when a window refuses to close.
    while (WindowTopLevelCount() > 0 && MessageGet(&m)) {
      MessageTranslate(m);
      MessageDispatch(m);
    }
  }
  // Runs the script to its end without the end-of-script rule.
  static void runScript(HeadlessBackend* b) {
    MessageRecord m;
    while (true) {
      // Queued messages are handled before the script is looked at, so the effects of its last key
      // are not cut off. Once the script is used up MessageWait is not called, since waiting then
      // would start the end-of-script rule.
      if (MessagePeek(&m)) {
        MessageTranslate(m);
        MessageDispatch(m);
      } else if (b->ScriptUsedUp() || !MessageWait()) {
        break;
      }
    }
  }
  // Cells are 9 by 26 pixels: column 4, row 2 becomes x 36, y 52. The size is that of the inside;
  // snapshots draw the frame one cell outside it. The behaviour value is what appProcedure reads
  // on kClose: 0 closes, 1 asks, 2 refuses.
  static WindowHandle appWindow(const char* title, int32_t column, int32_t row, int32_t columns,
                                int32_t rows, intptr_t behaviour = 0) {
    const WindowHandle w = WindowCreate(
        Lit("App"), StrVal{title, static_cast<uint16_t>(std::strlen(title))},
        kStylePopup | kStyleCaption | kStyleVisible, 9 * column, 26 * row, 9 * columns, 26 * rows,
        WindowTopmost(), 0);
    WindowSetUserData(w, behaviour);
    return w;
  }
  // A label and an edit field placed the way the screens compute them: the label ends where the
  // field begins, and the field starts a quarter cell left of its column.
  static WindowHandle field(WindowHandle w, int32_t row, int32_t column, const char* label,
                            int32_t width, uint16_t id) {
    // For Name: in column 7 the label starts at 9 * (7 - 5 - 1) + 1 = 10 and the field at 9 * 6 +
    // 1 - 2 = 53. The snapshot shows that field in cell 6, so 53 / 9 must be rounded to the
    // nearest cell, not cut down to 5.
    const auto len = static_cast<int32_t>(std::strlen(label));
    WindowCreate(Lit("STATIC"), StrVal{label, static_cast<uint16_t>(len)},
                 kStyleChild | kStyleVisible | kStaticRight, 9 * (column - len - 1) + 1,
                 26 * (row - 1) + 1, 9 * len, 26, w, 4000);
    return WindowCreate(Lit("EDIT"), Lit(""), 0x50010080, 9 * (column - 1) + 1 - 2,
                        26 * (row - 1) + 1, 9 * width, 26, w, id, kExStyleSunken);
  }
};

TEST_F(HeadlessTest, SnapshotShowsFramesFieldsButtonsAndTheFocus) {
  HeadlessBackend* b = StartHeadlessForTest("Ann<Tab>x<Dump>", GridSize{40, 8});
  const WindowHandle back = appWindow("Back", 1, 1, 12, 2);
  const WindowHandle w = appWindow("Customer", 4, 2, 30, 4);
  ASSERT_NE(back, kNoWindow);
  const WindowHandle name = field(w, 1, 7, "Name:", 10, 2000);
  const WindowHandle code = field(w, 2, 7, "Code:", 4, 2001);
  WindowCreate(Lit("BUTTON"), Lit("Ok"), 0x50010000, 9 * (30 - 14 - 1) + 1, 26 * 2 + 14, 9 * 12,
               26, w, 3100);
  const WindowHandle check = WindowCreate(Lit("BUTTON"), Lit("Paid"), 0x50010003, 1, 26 * 2 + 1,
                                          9 * 8, 26, w, 2002);
  ButtonSetCheck(check, kChecked);
  WindowSetFocus(name);
  // Tab moves the focus, as the screens' sub-classed fields do.
  static WindowHandle s_code = kNoWindow;
  // The replacement procedure captures nothing, so it finds what it needs in statics. They are
  // assigned apart from their declarations because a static initializer runs once per process and
  // would keep old values if the test were repeated.
  s_code = code;
  static WindowProcedure s_old = nullptr;
  s_old = WindowSetProcedure(name, [](WindowHandle h, WindowMessage m, MessageWParam wp,
                                      MessageLParam lp) -> MessageResult {
    // Returning 0 keeps the Tab press from the field's own procedure. Other messages must be
    // passed on, or the field would not take in Ann.
    if (m == WindowMessage::kKeyDown && wp == kKeyTab) {
      WindowSetFocus(s_code);
      return 0;
    }
    return WindowCallProcedure(s_old, h, m, wp, lp);
  });
  runScript(b);
  EXPECT_TRUE(StrEqual(WindowText(name), Lit("Ann")));
  EXPECT_TRUE(StrEqual(WindowText(code), Lit("x")));
  // The Customer window lies over Back and is drawn highlighted; Code has the focus.
  const std::string expected =
      "--- screen 1 ---\n"
      "┌─ Back ─────┐\n"
      "│  ╔═ Customer ═══════════════════╗\n"
      "│  ║ Name:Ann_______              ║\n"
      "└──║ Code:x█__                    ║\n"
      "   ║[X] Paid                      ║\n"
      "   ║               [    Ok    ]   ║\n"
      "   ╚══════════════════════════════╝\n"
      "\n";
  // Unused field cells are drawn as _, and blanks at the end of a row are cut off. The eighth grid
  // row lies below both windows, hence the empty last line.
  EXPECT_EQ(b->SnapshotText(), expected);
}

TEST_F(HeadlessTest, ControlsDrawTheirState) {
  HeadlessBackend* b = StartHeadlessForTest("<Dump>", GridSize{30, 7});
  const WindowHandle w = appWindow("Kinds", 1, 1, 28, 5);
  auto make = [w](const char* cls, uint32_t style, const char* text, int32_t row, int32_t column,
                  int32_t columns, int32_t rows, uint16_t id) {
    return WindowCreate(StrVal{cls, static_cast<uint16_t>(std::strlen(cls))},
                        StrVal{text, static_cast<uint16_t>(std::strlen(text))},
                        kStyleChild | kStyleVisible | style, 9 * column + 1, 26 * row + 1,
                        9 * columns, 26 * rows, w, id);
  };
  make("EDIT", kEditPassword, "secret", 0, 0, 8, 1, 1);
  make("EDIT", kEditRight | kEditReadOnly, "12.50", 0, 9, 8, 1, 2);
  make("STATIC", kStaticCenter, "mid", 0, 18, 9, 1, 3);
  const WindowHandle pushed = make("BUTTON", kButtonPush, "Go", 1, 0, 6, 1, 4);
  ButtonSetPushed(pushed, true);
  const WindowHandle radio = make("BUTTON", kButtonAutoRadio, "One", 1, 7, 7, 1, 5);
  ButtonSetCheck(radio, kChecked);
  make("BUTTON", kButtonAutoRadio, "Two", 1, 15, 7, 1, 6);
  const WindowHandle list = make("LISTBOX", 0, "", 2, 0, 10, 2, 7);
  for (const char* item : {"alpha", "beta", "gamma"}) {
    ListAddItem(list, StrVal{item, static_cast<uint16_t>(std::strlen(item))});
  }
  // Selections count from zero, so 1 is beta, marked with * in the picture. gamma is the third
  // item of a list two rows high and is not drawn.
  ListSetSelection(list, 1);
  WindowSetFocus(list);
  runScript(b);
  EXPECT_EQ(b->SnapshotText(),
            "--- screen 1 ---\n"
            "╔═ Kinds ════════════════════╗\n"
            "║******__ ___12.50    mid    ║\n"
            "║{ Go } (*) One ( ) Two      ║\n"
            "║ alpha                      ║\n"
            "║*beta                       ║\n"
            "║                            ║\n"
            "╚════════════════════════════╝\n");
}

TEST_F(HeadlessTest, MessageBoxAppearsInASnapshotWhenItOpens) {
  HeadlessBackend* b = StartHeadlessForTest("<Right>", GridSize{40, 9});
  // The literal is split after \xE9 because the c that follows is also a hex digit and would be
  // taken into the escape.
  EXPECT_EQ(MessageBoxShow(kNoWindow, Lit("Delete the r\xE9" "cord?"), Lit("Question"),
                           kMbYesNo | kMbIconQuestion),
            kAnswerYes);  // the script ran out after <Right>: the rule answers Yes
  const std::string text = b->SnapshotText();
  // The one picture is taken as the box opens, before <Right> is read, so Yes still has the focus.
  EXPECT_EQ(b->SnapshotCount(), 1);
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], "--- screen 1 ---");
  EXPECT_NE(rows[3].find(" Question "), std::string::npos);
  EXPECT_NE(rows[4].find("(?) Delete the record?"), std::string::npos);  // platform form
  EXPECT_NE(rows[6].find("    [>Yes<]  [ No  ]    "), std::string::npos);  // Yes has the focus
  // Centred: 7 blank cells left of the frame, 24 inside, 7 right of it (40 in all).
  EXPECT_EQ(rows[4].find("\xE2\x95\x91"), 7u);
  // Offsets are in bytes: the frame character takes three in UTF-8, so the right edge is found at
  // 34 although it stands in cell 32.
  EXPECT_EQ(rows[4].rfind("\xE2\x95\x91"), 7u + 3u + 24u);
}

TEST_F(HeadlessTest, EndOfScriptClosesEverythingAnsweringYes) {
  HeadlessBackend* b = StartHeadlessForTest("typed");
  const WindowHandle first = appWindow("First", 2, 2, 20, 5);
  const WindowHandle edit = WindowCreate(Lit("EDIT"), Lit(""), 0x50010080, 1, 1, 90, 26, first, 2000);
  WindowSetFocus(edit);
  appWindow("Asks", 4, 4, 20, 5, 1);
  WindowSetFocus(edit);  // the first window comes back on top
  mainLoop();
  EXPECT_EQ(WindowTopLevelCount(), 0u);
  EXPECT_EQ(b->SnapshotCount(), 1);  // the question was shown once and answered Yes
  EXPECT_NE(b->SnapshotText().find("Save changes?"), std::string::npos);
  EXPECT_EQ(b->EndSteps(), 3);  // close First; close Asks; answer Yes
  MessageRecord m;
  // mainLoop stopped on the window count, so the quit message is still waiting here. MessageGet
  // returns false for it but fills in the record.
  EXPECT_FALSE(MessageGet(&m));
  EXPECT_EQ(m.message, WindowMessage::kQuit);
}

TEST_F(HeadlessTest, StepLimitRunsItsActionOnce) {
  HeadlessBackend* b = StartHeadlessForTest("");
  int calls = 0;
  // With an action set, passing the limit calls it in place of ending the program, so the test can
  // go on.
  b->SetStepLimitAction([&calls] { ++calls; });
  const WindowHandle stubborn = appWindow("Stubborn", 2, 2, 20, 5, 2);
  mainLoop();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(b->EndSteps(), HeadlessBackend::kStepLimit + 1);
  EXPECT_TRUE(WindowExists(stubborn));
  EXPECT_FALSE(MessageWait());  // input has ended for good
}

// Writes to stderr because EXPECT_EXIT matches its pattern against what the child process prints
// there.
void exitHook(int code) { std::fprintf(stderr, "exit hook %d\n", code); }

TEST_F(HeadlessTest, StepLimitEndsTheProgramWithCode141) {
  // This style starts the test program afresh for the child, which runs this test from SetUp to
  // the exit; the parent keeps going.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartHeadlessForTest("");
        WindowSetExitHook(exitHook);
        appWindow("Stubborn", 2, 2, 20, 5, 2);
        mainLoop();
      },
      ::testing::ExitedWithCode(141), "exit hook 141");
}

// ---- Settings ----

class EnvironmentTest : public HeadlessTest {
 protected:
  // The environment belongs to the whole process, so settings left in place would reach later
  // tests. The base TearDown is overridden here and must be called by name.
  void TearDown() override {
    for (const char* name : {"ZUDA_UI", "ZUDA_KEYS", "ZUDA_SCREEN", "ZUDA_SIZE"}) unsetenv(name);
    HeadlessTest::TearDown();
  }
  std::string dir_ = ::testing::TempDir();
};

TEST_F(EnvironmentTest, HeadlessReadsItsSettings) {
  const std::string keys = dir_ + "/win_keys.txt";
  const std::string screen = dir_ + "/win_screen.txt";
  // The temporary stream is destroyed at the end of the statement, which writes the file out
  // before WindowSystemStart opens it.
  std::ofstream(keys) << "# answer the box\n<Esc>\n";
  setenv("ZUDA_UI", "headless", 1);
  setenv("ZUDA_KEYS", keys.c_str(), 1);
  setenv("ZUDA_SCREEN", screen.c_str(), 1);
  setenv("ZUDA_SIZE", "100x30", 1);
  ASSERT_EQ(WindowSystemStart(), err::kOk);
  EXPECT_EQ(ScreenGridSize().columns, 100);
  EXPECT_EQ(ScreenFullSize().height, 30 * 26);
  // Cancel comes from <Esc> in the key file. The opening box also gives the snapshot file its
  // first picture.
  EXPECT_EQ(MessageBoxShow(kNoWindow, Lit("Stop?"), Lit(""), kMbOkCancel), kAnswerCancel);
  WindowSystemStop();  // flushes and closes the snapshot file
  std::ifstream in(screen);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "--- screen 1 ---");
}

// Each bad setting is replaced or removed before the next is tried, so the expected code comes
// from the one under test.
TEST_F(EnvironmentTest, BadSettingsAreRefused) {
  setenv("ZUDA_UI", "gui", 1);
  EXPECT_EQ(WindowSystemStart(), err::kBadInputData);
  setenv("ZUDA_UI", "headless", 1);
  setenv("ZUDA_SIZE", "80", 1);
  EXPECT_EQ(WindowSystemStart(), err::kBadInputData);
  unsetenv("ZUDA_SIZE");
  setenv("ZUDA_KEYS", (dir_ + "/no/such/keys").c_str(), 1);
  EXPECT_EQ(WindowSystemStart(), err::kFileNotFound);
  unsetenv("ZUDA_KEYS");
  setenv("ZUDA_SCREEN", (dir_ + "/no/such/dir/screen").c_str(), 1);
  EXPECT_EQ(WindowSystemStart(), err::kFileOpening);
  EXPECT_EQ(WindowSystemBackend(), nullptr);
}

}  // namespace
}  // namespace zuda
