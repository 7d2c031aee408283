// Menus: menu references and paths, reading the entries of one level of a menu file onto the
// menu command stack, and menu windows driven headless (buttons, submenus, keys, closing, the
// command stack given back).
#include "shell/menus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "platform/fonts.h"
#include "platform/headless.h"
#include "expr/brackets.h"
#include "screens/controls.h"
#include "screens/geometry.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "screens/windows.h"
#include "shell/commands.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

// ReadFile gives "" for a file it cannot read, so a missing fixture does not fail here: it shows
// up later as a menu without entries.
std::string Fixture(const std::string& name) {
  return ReadFile(std::string(ZUDA_FIXTURES) + "/shell/" + name);
}

// ---- references ---------------------------------------------------------------------------------

TEST(MenuReferenceTest, SplitsScreenReferenceFileAndPath) {
  // The expected parts of one reference. The screen part is the text up to the path, kept as it
  // stands with its last comma; the file part is the bare name. So " M ;DEF,(0)" gives the screen
  // " M ;DEF,", the file "M" and the single step 0.
  struct Case {
    const char* reference;
    const char* screen;
    const char* file;
    std::vector<int32_t> steps;
  };
  const Case cases[] = {
      {"ZUMENU", "ZUMENU", "ZUMENU", {}},
      {"ZUMENU,(2)", "ZUMENU,", "ZUMENU", {2}},
      {"ZUMENU,,(0,2)", "ZUMENU,,", "ZUMENU", {0, 2}},
      {"ZUMENU,1,30,12,( 1 , 3 )", "ZUMENU,1,30,12,", "ZUMENU", {1, 3}},
      {" M ;DEF,(0)", " M ;DEF,", "M", {0}},
      {"X,()", "X,", "X", {}},
      {"X,(4", "X,", "X", {4}},
  };
  for (const Case& c : cases) {
    // T makes a view, not a copy, so the reference is held in a named string that outlives the
    // uses of ref below.
    const std::string text = c.reference;
    const MenuReference ref = ParseMenuReference(T(text));
    EXPECT_EQ(S(ref.screen), c.screen) << c.reference;
    EXPECT_EQ(S(ref.file), c.file) << c.reference;
    ASSERT_TRUE(ref.path.valid);
    // Asserted rather than expected, because the loop below reads as many steps as the case lists,
    // and a shorter path would have no such steps.
    ASSERT_EQ(ref.path.depth, c.steps.size()) << c.reference;
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(ref.path.steps[i], c.steps[i]);
  }
  // The loop runs up to and including kMaxMenuDepth, which gives one step more than the limit.
  // Such a path is refused as invalid, not cut to the steps that fit.
  std::string deep = "M,(";
  for (int i = 0; i <= kMaxMenuDepth; ++i) deep += i == 0 ? "0" : ",0";
  deep += ")";
  EXPECT_FALSE(ParseMenuReference(T(deep)).path.valid);
}

// ---- the fixture: the core, the screens and a headless window system ------------------------------

int g_helpCalls = 0;
// A verb handler is a plain function that gets only the argument and the flags, so helpVerb
// reports to the tests through globals. SetUp resets them, or a count would carry over into the
// next test.
std::string g_helpTopic;

// Makes submenu entries work: choosing one whose command is "Menu ZUMENU,(0)" ends here with
// "ZUMENU,(0)", which opens the next menu while the first is still open.
ErrCode menuVerb(StrVal argument, uint16_t) noexcept { return OpenMenu(argument); }
ErrCode helpVerb(StrVal argument, uint16_t) noexcept {
  ++g_helpCalls;
  g_helpTopic = S(argument);
  return 0;
}

// Runs menus on the evaluator and built-ins without the data engine, since the menu files are
// plain text in APP and need no dictionary. A test closes the menus it opens and gives back the
// string area it uses; TearDown checks both before it cleans up.
class MenuTest : public RuntimeTest {
 protected:
  MenuTest() : RuntimeTest(kRecordTable | kEvaluator | kBuiltins) {}
  void InstallLayers() override {
    InstallBracketExpansion();
    InstallScreenFieldHook();
  }
  void SetUp() override {
    // A fatal failure in the base class only returns from the base SetUp. Without this wrapper the
    // lines below would go on with a half-started run-time.
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    FontStackReset();
    ASSERT_TRUE(FontPush(26, 9, 700, Lit("System")));
    const int16_t grid[kDisplayGridValues] = {40, 12, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    GridClearOverride();
    WindowStackReset();
    ClearPendingMessage();
    backend_ = StartHeadlessForTest("", GridSize{80, 24});
    ASSERT_NE(backend_, nullptr);
    backend_->SetStepLimitAction([] {});
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, Lit("\\APP")), 0);
    // This text becomes the window title of a menu that has no title of its own, as at the top
    // level of ZUMENU.
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kApDesc, Lit("Menus under test")), 0);
    Put("APP/ZUMENU.PMT", Fixture("ZUMENU.PMT"));
    Put("APP/DBMENU.PMT", Fixture("DBMENU.PMT"));
    SetVerbHandler(verb::kMenu, menuVerb);
    SetVerbHandler(verb::kHelp, helpVerb);
    g_helpCalls = 0;
    g_helpTopic.clear();
    // Marked last, so that whatever the set-up itself leaves in the string area does not count as
    // a leak of the test.
    top_ = AreaTop();
  }
  void TearDown() override {
    // Compared before anything is torn down, as the clean-up calls could move the top themselves.
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    WindowSystemStop();
    EXPECT_EQ(OpenMenuCount(), 0);
    EXPECT_EQ(ScreenCount(), 0);
    // From here on the state is cleared whether or not the checks above held, so that one failing
    // test does not spoil the next.
    ForgetOpenMenus();
    ScreenCloseAll();
    ScreenDefReleaseAll();
    WindowStackReset();
    GridClearOverride();
    // RuntimeTest::TearDown clears hooks and built-ins but does not touch the verb handlers, so
    // menuVerb and helpVerb would otherwise stay installed for later tests.
    for (uint16_t v = 1; v <= 19; ++v) SetVerbHandler(v, nullptr);
    FontStackReset();
    RuntimeTest::TearDown();
  }

  // Handles queued messages until none is left. The bound of 10000 ends the loop even if handling
  // a message keeps queuing another, so a fault fails a check instead of hanging the run.
  static void Pump() {
    MessageRecord m;
    for (int guard = 0; guard < 10000 && MessagePeek(&m); ++guard) {
      MessageTranslate(m);
      MessageDispatch(m);
    }
  }
  // The item counts from 0 over the whole stack, not within one menu: entry i of a window is at
  // its base plus i.
  static std::string Command(uint16_t item) { return S(EnvRead(env::kMenuStack, item)); }
  // Button identifiers run on without gaps from kMenuButtonBase, so the first one not found ends
  // the list. A menu without entries gives an empty vector.
  static std::vector<std::string> Captions(WindowHandle window) {
    std::vector<std::string> out;
    for (uint16_t id = kMenuButtonBase; id < kMenuButtonBase + kMaxMenuEntries; ++id) {
      const WindowHandle b = WindowFindChild(window, id);
      if (b == kNoWindow) break;
      out.push_back(S(WindowText(b)));
    }
    return out;
  }
  static void Click(WindowHandle window, uint16_t id) {
    MessageSend(WindowFindChild(window, id), WindowMessage::kButtonClick);
    Pump();
  }
  // Keys go to the window with the focus, normally an entry's button. The window passed in is used
  // only when nothing has the focus.
  static void Key(WindowHandle window, uint16_t key, MessageLParam flags = 0) {
    const WindowHandle focus = WindowFocus();
    MessageSend(focus != kNoWindow ? focus : window, WindowMessage::kKeyDown, key, flags);
    Pump();
  }
  static void Close(WindowHandle window) {
    MessageSend(window, WindowMessage::kClose);
    Pump();
  }

  HeadlessBackend* backend_ = nullptr;
  AreaMark top_ = 0;
};

// ---- reading entries ------------------------------------------------------------------------------

TEST_F(MenuTest, ReadEntriesWalksTheTreeByThePath) {
  struct Case {
    const char* reference;
    const char* labels;
    std::vector<std::string> commands;
    const char* title;
  };
  // An entry's command is built from the screen part of the reference plus a comma and the longer
  // path. "ZUMENU,(0)" has the screen part "ZUMENU,", so its third entry becomes "ZUMENU,,(0,2)"
  // with two commas. The title is that of the last node the path reached: (0,5) stops at node 0
  // and keeps "File Maintenance", while (9) reaches none and has "".
  const Case cases[] = {
      {"ZUMENU", "File Maintenance,Reports,Empty title,Help,'A,B'",
       {"Menu ZUMENU,(0)", "Menu ZUMENU,(1)", "Menu ZUMENU,(2)", "Help", "Help AB"}, ""},
      {"ZUMENU,(0)", "Customers,Items ,More",
       {"MantAuto 1,1", "MantAuto 2,1", "Menu ZUMENU,,(0,2)"}, "File Maintenance"},
      {"ZUMENU,,(0,2)", "Deep One,Deep Two", {"Help One", "Help Two"}, "More"},
      {"ZUMENU,(1)", "New", {"Report"}, "Reports"},
      // A node without children has an empty submenu, not the entries of a later node.
      {"ZUMENU,(2)", "", {}, "Empty title"},
      // A path beyond the children of a node, or beyond the top level, selects nothing.
      {"ZUMENU,(0,5)", "", {}, "File Maintenance"},
      {"ZUMENU,(9)", "", {}, ""},
      {"ZUMENU,(-1)", "", {}, ""},
      {"NOSUCH", "", {}, ""},
      // A reference that already names the extension reads that file.
      {"ZUMENU.PMT,(1)", "New", {"Report"}, "Reports"},
      // The example of a menu whose first line is a title over indented entries.
      {"DBMENU", "Title", {"Menu DBMENU,(0)"}, ""},
      {"DBMENU,(0)", "First,Second", {"Help 1", "Help 2"}, "Title"},
  };
  // With one item already on the stack, a base of 1 shows that reading appends after what other
  // menus left there.
  ASSERT_EQ(EnvAppend(env::kMenuStack, Lit("an older menu's entry")), 0);
  for (const Case& c : cases) {
    AreaFrame frame;
    const MenuEntries e = ReadMenuEntries(T(c.reference));
    EXPECT_EQ(e.result, 0) << c.reference;
    EXPECT_EQ(e.base, 1) << c.reference;
    EXPECT_EQ(S(e.labels), c.labels) << c.reference;
    EXPECT_EQ(S(e.title), c.title) << c.reference;
    ASSERT_EQ(e.count, c.commands.size()) << c.reference;
    // For "ZUMENU" this is 1 + 5 = 6. The truncation at the end of the round leaves only the older
    // entry, so the next case starts from base 1 again.
    EXPECT_EQ(EnvCount(env::kMenuStack), 1 + c.commands.size()) << c.reference;
    for (size_t i = 0; i < c.commands.size(); ++i) {
      EXPECT_EQ(Command(static_cast<uint16_t>(1 + i)), c.commands[i]) << c.reference << " " << i;
    }
    (void)EnvTruncate(env::kMenuStack, 1);
  }
  EXPECT_EQ(Command(0), "an older menu's entry");
}

TEST_F(MenuTest, EntriesAreCappedAndBlankLinesAreNoNodes) {
  // The two leading blank lines must not take a place: E0 is still the first label below.
  std::string big = "\r\n   \r\n";
  for (int i = 0; i < kMaxMenuEntries + 20; ++i) big += "E" + std::to_string(i) + ",Help\r\n";
  Put("APP/BIG.PMT", big);
  AreaFrame frame;
  const MenuEntries e = ReadMenuEntries(Lit("BIG"));
  EXPECT_EQ(e.count, kMaxMenuEntries);
  EXPECT_EQ(S(Item(e.labels, ',', 1)), "E0");
  EXPECT_EQ(ItemCount(e.labels, ','), kMaxMenuEntries);
}

TEST_F(MenuTest, EmptyLabelsKeepTheirPlaceInTheList) {
  // The labels ",B," are three items, of which the first and last are empty. If empty ones were
  // dropped, labels and commands would no longer pair up by position.
  Put("APP/GAPS.PMT", ",Help A\r\nB,Help B\r\n,Help C\r\n");
  AreaFrame frame;
  const MenuEntries e = ReadMenuEntries(Lit("GAPS"));
  EXPECT_EQ(S(e.labels), ",B,");
  EXPECT_EQ(e.count, 3);
  EXPECT_EQ(Command(2), "Help C");
}

// ---- menu windows -----------------------------------------------------------------------------------

TEST_F(MenuTest, MenuWindowShowsTheEntriesAndOpensSubmenus) {
  ASSERT_EQ(OpenMenu(Lit("ZUMENU")), 0);
  const WindowHandle top = WindowStackTopmost();
  ASSERT_NE(top, kNoWindow);
  EXPECT_EQ(Captions(top), (std::vector<std::string>{"File Maintenance", "Reports",
                                                     "Empty title", "Help", "A,B"}));
  EXPECT_EQ(S(WindowText(top)), "Menus under test");
  EXPECT_EQ(OpenMenuCount(), 1);
  EXPECT_EQ(EnvCount(env::kMenuStack), 5);
  EXPECT_EQ(IntegerVar(sysint::kScrStat) & kMenuScreenLoadBits, 0);
  EXPECT_EQ(GridBase().row_offset, 0);  // the layout values are back to 0

  // A submenu entry opens a further menu window over it, with its own base.
  Click(top, kMenuButtonBase + 0);
  const WindowHandle sub = WindowStackTopmost();
  ASSERT_NE(sub, top);
  // Captions are tidied labels: the entry list has "Items " with a trailing blank, and the top
  // menu's quoted 'A,B' appears without its quotes.
  EXPECT_EQ(Captions(sub), (std::vector<std::string>{"Customers", "Items", "More"}));
  EXPECT_EQ(S(WindowText(sub)), "File Maintenance");
  uint16_t base = 0;
  uint16_t count = 0;
  ASSERT_TRUE(MenuCommandRange(sub, &base, &count));
  // The top menu holds items 0 to 4, so this one starts at 5 and ends at 7. Its third button runs
  // item 5 + 2 = 7, "Menu ZUMENU,,(0,2)", whose two commands bring the stack to 10.
  EXPECT_EQ(base, 5);
  EXPECT_EQ(count, 3);
  Click(sub, kMenuButtonBase + 2);
  const WindowHandle deep = WindowStackTopmost();
  EXPECT_EQ(Captions(deep), (std::vector<std::string>{"Deep One", "Deep Two"}));
  EXPECT_EQ(OpenMenuCount(), 3);
  EXPECT_EQ(EnvCount(env::kMenuStack), 10);

  // A command entry runs with DefaultCommand: Help reaches its verb handler.
  Click(deep, kMenuButtonBase + 1);
  EXPECT_EQ(g_helpCalls, 1);
  EXPECT_EQ(g_helpTopic, "Two");
  EXPECT_EQ(WindowStackTopmost(), deep);

  // Closing gives the window's commands back and the menu below is current again.
  Close(deep);
  EXPECT_FALSE(WindowExists(deep));
  EXPECT_EQ(OpenMenuCount(), 2);
  EXPECT_EQ(EnvCount(env::kMenuStack), 8);
  EXPECT_EQ(ScreenOfWindow(sub), ScreenCurrent());
  Close(sub);
  Close(top);
  EXPECT_EQ(OpenMenuCount(), 0);
  EXPECT_EQ(EnvCount(env::kMenuStack), 0);
  EXPECT_EQ(ScreenCount(), 0);
  EXPECT_EQ(WindowStackCount(), 0);
}

TEST_F(MenuTest, WalkingInAndOutNeverGrowsTheCommandStack) {
  ASSERT_EQ(OpenMenu(Lit("ZUMENU")), 0);
  const WindowHandle top = WindowStackTopmost();
  // Each round puts three commands on the stack. If closing did not give them back, the count
  // would end at 5 + 900 instead of 5.
  for (int i = 0; i < 300; ++i) {
    Click(top, kMenuButtonBase + 0);
    const WindowHandle sub = WindowStackTopmost();
    // If no submenu opened, sub would be the top menu itself and Close would take it away, so the
    // test must stop here.
    ASSERT_NE(sub, top) << i;
    Close(sub);
  }
  EXPECT_EQ(EnvCount(env::kMenuStack), 5);
  EXPECT_EQ(ScreenCount(), 1);
  // Closing a menu closes the menus opened over it (they are its own windows) and gives back
  // the commands of all of them.
  Click(top, kMenuButtonBase + 0);
  const WindowHandle sub = WindowStackTopmost();
  ASSERT_NE(sub, top);
  ASSERT_EQ(OpenMenu(Lit("DBMENU")), 0);
  const WindowHandle other = WindowStackTopmost();
  // 5 for ZUMENU, 3 for its submenu and 1 for DBMENU, whose only command is therefore item 8.
  EXPECT_EQ(EnvCount(env::kMenuStack), 9);
  EXPECT_EQ(Command(8), "Menu DBMENU,(0)");
  Close(sub);
  EXPECT_FALSE(WindowExists(other));
  EXPECT_EQ(OpenMenuCount(), 1);
  EXPECT_EQ(EnvCount(env::kMenuStack), 5);
  EXPECT_EQ(ScreenCount(), 1);
  Close(top);
}

TEST_F(MenuTest, KeysMoveAmongTheEntriesAndEnterChooses) {
  // A menu of two entries shows the wrap in one key each way: Up from the first lands on the
  // second, and Down from there returns to the first.
  ASSERT_EQ(OpenMenu(Lit("ZUMENU,,(0,2)")), 0);
  const WindowHandle menu = WindowStackTopmost();
  // The first entry has the focus; Down and Up wrap; Enter presses the entry with the focus.
  EXPECT_EQ(WindowIdentifier(WindowFocus()), kMenuButtonBase);
  Key(menu, kKeyUp);
  EXPECT_EQ(WindowIdentifier(WindowFocus()), kMenuButtonBase + 1);
  Key(menu, kKeyDown);
  EXPECT_EQ(WindowIdentifier(WindowFocus()), kMenuButtonBase);
  Key(menu, kKeyTab);
  Key(menu, kKeyEnter);
  EXPECT_EQ(g_helpTopic, "Two");
  Key(menu, kKeyTab, kKeyFlagShift);
  Key(menu, kKeyEnter);
  EXPECT_EQ(g_helpTopic, "One");
  EXPECT_EQ(g_helpCalls, 2);
  // Escape closes the menu.
  Key(menu, kKeyEscape);
  EXPECT_FALSE(WindowExists(menu));
  EXPECT_EQ(OpenMenuCount(), 0);
}

TEST_F(MenuTest, HelpActionAndUnknownCommands) {
  // Perform is a known verb without a handler here, and "help" is no verb because case counts.
  // Both end in the same message by different ways.
  Put("APP/BAD.PMT", "Bad,Perform x\r\nLower,help\r\n");
  ASSERT_EQ(OpenMenu(Lit("BAD")), 0);
  const WindowHandle menu = WindowStackTopmost();
  EXPECT_EQ(ScreenDispatchAction(MakeAction(action::kHelp, 0)), 0);
  EXPECT_EQ(g_helpCalls, 1);
  EXPECT_EQ(g_helpTopic, "");
  // A verb the run-time does not handle, and "help" in lower case, are shown as not defined.
  Click(menu, kMenuButtonBase + 0);
  Click(menu, kMenuButtonBase + 1);
  const std::string shots = backend_->SnapshotText();
  size_t first = shots.find("Process not defined");
  // The second search starts one character past the first match, so a single report is not counted
  // twice.
  ASSERT_NE(first, std::string::npos) << shots;
  EXPECT_NE(shots.find("Process not defined", first + 1), std::string::npos) << shots;
  EXPECT_EQ(g_helpCalls, 1);
  EXPECT_TRUE(WindowExists(menu));
  Close(menu);
}

TEST_F(MenuTest, MissingMenuFileGivesAWindowWithoutButtons) {
  // A file that is not there is no error for OpenMenu: it returns 0 and opens an empty menu that
  // Escape still closes.
  ASSERT_EQ(OpenMenu(Lit("NOSUCH")), 0);
  const WindowHandle menu = WindowStackTopmost();
  ASSERT_NE(menu, kNoWindow);
  EXPECT_TRUE(Captions(menu).empty());
  EXPECT_EQ(EnvCount(env::kMenuStack), 0);
  Key(menu, kKeyEnter);  // nothing to press
  Key(menu, kKeyEscape);
  EXPECT_FALSE(WindowExists(menu));
}

TEST_F(MenuTest, WindowThatCannotBeCreatedLeavesNothingBehind) {
  WindowRequest filler;
  filler.kind = window_kind::kAccept;
  filler.class_name = Lit("Filler");
  // Fills the window stack to its capacity, so the menu's own window finds no place. The fillers
  // are left for TearDown to clear.
  for (uint16_t i = 0; i < kWindowStackCapacity; ++i) ASSERT_NE(ScreenWindowCreate(filler), kNoWindow);
  EXPECT_EQ(OpenMenu(Lit("ZUMENU")), kMenuWindowFailed);
  // A failed open has to undo its steps: no commands on the stack, no screen, and the status bits
  // and row offset back at 0, or the next screen would start from this menu's values.
  EXPECT_EQ(EnvCount(env::kMenuStack), 0);
  EXPECT_EQ(ScreenCount(), 0);
  EXPECT_EQ(IntegerVar(sysint::kScrStat) & kMenuScreenLoadBits, 0);
  EXPECT_EQ(GridBase().row_offset, 0);
  ClearLastError();
}

TEST_F(MenuTest, ManyEntriesGrowTheWindowToHoldThem) {
  std::string menu;
  for (int i = 0; i < 15; ++i) menu += "A rather long entry " + std::to_string(i) + ",Help\r\n";
  Put("APP/LONG.PMT", menu);
  ASSERT_EQ(OpenMenu(Lit("LONG")), 0);
  const WindowHandle window = WindowStackTopmost();
  PixelRect client;
  ASSERT_TRUE(WindowGetClientRect(window, &client));
  PixelRect last;
  // Fifteen entries have the identifiers base + 0 to base + 14, so this is the last button. Its
  // rectangle and the window's come from the same call, so their bottoms compare directly.
  ASSERT_TRUE(WindowGetRect(WindowFindChild(window, kMenuButtonBase + 14), &last));
  PixelRect rect;
  ASSERT_TRUE(WindowGetRect(window, &rect));
  EXPECT_LE(last.bottom, rect.bottom);
  Close(window);
}

}  // namespace
}  // namespace zuda
