// Maintenance windows: the command rows, captions and enable masks; opening the screen on a
// window argument (file sets, update lists, failures); and windows driven headless by key
// scripts over the two-file dictionary of tests/fixtures/maint: create, save, browse, the key
// search and the next index, change with the key-change guard, delete, VOIDMODE%, the search
// dialog, the loss-of-data check, relational updates on save, insert and delete, and lookups.
#include "maint/maint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "data/record_ops.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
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
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

constexpr uint16_t kTotals = 1;
constexpr uint16_t kMoves = 2;
constexpr uint16_t kWindowColumns = 60;

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// What the test frame saw after each command, Escape and field step: "WORD f1 f2 mMODE", the
// field values trimmed (fields shown as "-" when empty).
std::vector<std::string> g_log;
WindowHandle g_window = kNoWindow;
// The lookup runner's calls: "command/verb".
std::vector<std::string> g_lookups;

std::string FieldText(uint16_t n) {
  AreaFrame frame;
  const std::string v = Trimmed(S(ScreenFieldValue(n)));
  return v.empty() ? "-" : v;
}

// The frame around the maintenance handler, as the shell's maintenance frame does it: the
// default window actions first, then the maintenance handler; the buttons follow the mode.
ErrCode TestFrame(ScreenAction a) noexcept {
  const uint8_t code = ActionCodeOf(a);
  ErrCode r = err::kBadInputData;
  if (code != action::kScreenActivated) r = ScreenDefaultWindowActions(a);
  if (r == err::kBadInputData) r = MantEventHandler(a);
  if (ScreenAt() == nullptr || ScreenAt()->window != g_window) return r;
  MantApplyButtonMasks(g_window, kMantRowRecord, MantMode());
  std::string word;
  if (code == action::kCommand) {
    word = S(Item(kMantCommands, ',', ActionArgument(a)));
  } else if (code == action::kCancel) {
    word = "ESC";
  } else if (code == action::kNextField) {
    word = "NEXT";
  } else {
    return r;
  }
  g_log.push_back(word + " " + FieldText(1) + " " + FieldText(2) + " m" +
                  std::to_string(MantMode()));
  return r;
}

ErrCode TestLookupRunner(StrVal command, uint16_t verb) noexcept {
  g_lookups.push_back(S(command) + "/" + std::to_string(verb));
  return 0;
}

class MantTest : public RuntimeTest {
 protected:
  MantTest() : RuntimeTest(kWholeRuntime | kRecordTable) {}
  void InstallLayers() override {
    InstallBracketExpansion();
    InstallScreenFieldHook();
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ClearPendingMessage();
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    std::filesystem::create_directories(root_ + "/app/data");
    for (const char* name : {"ZUDICC.DAT", "ZUREL.DAT", "ZURELUP.DAT", "TOT.PAN", "TOT.PPN",
                             "MOV.PAN", "MOV.PPN"}) {
      Put(std::string("app/") + name, Fixture(name));
    }
    ASSERT_NO_FATAL_FAILURE(LoadAppDictionary());
    const int16_t grid[kDisplayGridValues] = {kWindowColumns, 16, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    g_log.clear();
    g_lookups.clear();
    g_window = kNoWindow;
    SetMantCommandRunner(TestLookupRunner);
    top_ = AreaTop();
  }
  void TearDown() override {
    SetMantCommandRunner(nullptr);
    ScreenCloseAll();
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    ScreenDefReleaseAll();
    WindowSystemStop();
    WindowStackReset();
    SetActionDispatcher(nullptr);
    SetKeyMapLookup(nullptr);
    SetScreenSelector(nullptr, nullptr);
    RuntimeTest::TearDown();
  }

  static std::string Fixture(const std::string& name) {
    return ReadFile(std::string(ZUDA_FIXTURES) + "/maint/" + name);
  }

  // Records written through the engine before a window opens (the files are closed again).
  void Fill(uint16_t f, const std::vector<std::vector<const char*>>& records) {
    ASSERT_LE(OpenDataFile(f, openflag::kLock), 2);
    for (const auto& fields : records) {
      ASSERT_EQ(ClearRecordBuffer(f), 0);
      uint16_t n = 1;
      for (const char* text : fields) ASSERT_EQ(WriteField(f, n++, StrFromC(text)), 0);
      ASSERT_EQ(InsertRecord(f), 0);
    }
    ASSERT_EQ(CloseDataFile(f), 0);
  }
  void FillTotals() {
    Fill(kTotals, {{"A001", "Alpha", "0"}, {"B002", "Beta", "0"}, {"C003", "Gamma", "0"}});
  }

  // The live records of f in key 1 order, as "CODE NAME" texts of their first two fields.
  std::vector<std::string> Records(uint16_t f) {
    std::vector<std::string> out;
    EXPECT_LE(OpenDataFile(f, openflag::kReadOnly), 2);
    SetCurrentKey(f, 1);
    for (uint16_t s = MoveRecord(f, moveflag::kTop); s == 0; s = MoveRecord(f, moveflag::kNext)) {
      AreaFrame frame;
      out.push_back(Trimmed(S(ReadField(f, 1, 1))) + " " + Trimmed(S(ReadField(f, 2, 1))));
    }
    (void)CloseDataFile(f);
    return out;
  }
  // TOTAL{1} of the totals record with this code, as the evaluator reads it.
  std::string TotalOf(const char* code) {
    EXPECT_LE(OpenDataFile(kTotals, openflag::kReadOnly | openflag::kMakeCurrent), 2);
    std::string out = "missing";
    if (FindRecord(kTotals, 1, StrFromC(code), 0) == 0) {
      AreaFrame frame;
      out = Trimmed(S(EvaluateText(Lit("TOTAL{1}"))));
    }
    (void)CloseDataFile(kTotals);
    return out;
  }

  // Opens a maintenance window on the argument with the flags, as the shell's frame does, and
  // runs it with the key script until it closes (the end of the script closes it).
  void RunWindow(const std::string& argument, uint16_t flags, const std::string& script) {
    backend_ = StartHeadlessForTest(script, GridSize{kWindowColumns, 16});
    ASSERT_NE(backend_, nullptr);
    WindowRequest request;
    request.kind = window_kind::kMaintenance;
    request.flags = flags;
    request.title = Lit("File Maintenance");
    request.columns = kWindowColumns;
    request.rows = 10;
    request.procedure = MaintenanceWindowProcedure;
    g_window = ScreenWindowCreate(request);
    ASSERT_NE(g_window, kNoWindow);
    ASSERT_EQ(MantOpenScreen(T(argument), flags, g_window), 0) << S(PendingMessage());
    ScreenSetHandlers(TestFrame, MantKeyHandler, nullptr);
    ASSERT_EQ(MantCreateCommandRow(g_window, kMantRowRecord, 0, kWindowColumns), 0);
    ASSERT_EQ(MantStartMode(), 0);
    MantApplyButtonMasks(g_window, kMantRowRecord, MantMode());
    ModalLoop(g_window);
    EXPECT_FALSE(WindowExists(g_window));
    EXPECT_EQ(ScreenCount(), 0) << "the window's screen is closed with it";
    EXPECT_EQ(EnvCount(kFileSetSection), 0) << "the file set is taken back";
    EXPECT_FALSE(DataFileIsOpen(kTotals));
    EXPECT_FALSE(DataFileIsOpen(kMoves));
  }

  bool Shown(const std::string& text) const {
    return backend_ != nullptr && backend_->SnapshotText().find(text) != std::string::npos;
  }
  std::string Log() const {
    std::string out;
    for (const std::string& line : g_log) out += line + "\n";
    return out;
  }

  HeadlessBackend* backend_ = nullptr;
  AreaMark top_ = 0;
};

// ---- rows, captions, masks ----------------------------------------------------------------------

TEST_F(MantTest, RowsCaptionsAndCommandNumbers) {
  EXPECT_EQ(S(MantRowCommands(kMantRowRecord)), "NEW,TOP,PRV,NXT,BOT,FND,SVE,DEL");
  EXPECT_EQ(S(MantRowCommands(kMantRowDocHeader)), "NEW,FND,SVE,INS,DEL,IMP,DDE,PRN");
  EXPECT_EQ(S(MantRowCommands(kMantRowDocLines)), "NEW,NLS,BLS,SVE,INS,DEL,IMP,MDE");
  EXPECT_EQ(MantRowOfSelector(kMantRowSelectRecord), kMantRowRecord);
  EXPECT_EQ(MantCommandNumber(Lit("DEL")), mantcmd::kDelete);
  EXPECT_EQ(MantCommandNumber(Lit("del")), 0);
  EXPECT_EQ(MantRowCommand(kMantRowRecord, 4), mantcmd::kNext);  // button 4 is NXT, command 5
  EXPECT_EQ(MantRowCommand(kMantRowRecord, 9), 0);

  AreaFrame frame;
  EXPECT_EQ(S(MantRowCaptions(kMantRowRecord, 30)), "/ / /,<<,<,>,>>,?,[x],X");
  EXPECT_EQ(S(MantRowCaptions(kMantRowRecord, 31)),
            "New,Top,Prev.,Next,Bottom,Search,Save,Delete");
  EXPECT_EQ(S(MantRowCaptions(kMantRowDocHeader, 30)),
            "Cancel,Find,Save,Insert,Del.Line,Import,Del.Doc.,Print mode");
  EXPECT_EQ(S(MantRowCaptions(kMantRowDocLines, 80)),
            "Cancel,PgUp.,PgDn.,Save,Insert,Delete,Import,Mode");
  // The application's own captions of the record row win over both.
  ASSERT_EQ(EnvWrite(env::kRuntime, 9, Lit("N,T,P,X,B,F,S,D")), 0);
  EXPECT_EQ(S(MantRowCaptions(kMantRowRecord, 30)), "N,T,P,X,B,F,S,D");
}

TEST_F(MantTest, MasksByRowAndKeyword) {
  const uint32_t record[] = {0, 0, 0, 0, 0, 4, 0x0FF4, kMantNoMask};
  for (uint16_t i = 1; i <= 8; ++i) EXPECT_EQ(MantRowMask(kMantRowRecord, i), record[i - 1]) << i;
  EXPECT_EQ(MantRowMask(kMantRowDocLines, 4), 255u);
  EXPECT_EQ(MantRowMask(kMantRowDocLines, 8), kMantNoMask);
  // Document header: FND, IMP and PRN are off in every mode while their keywords are empty.
  EXPECT_EQ(MantRowMask(kMantRowDocHeader, 2), 255u);
  EXPECT_EQ(MantRowMask(kMantRowDocHeader, 6), 255u);
  EXPECT_EQ(MantRowMask(kMantRowDocHeader, 8), 255u);
  ASSERT_EQ(Execute(Lit("FASTFIND$='CODE'")), 0);  // a keyword may come from its variable
  EXPECT_EQ(MantRowMask(kMantRowDocHeader, 2), 56u);
  EXPECT_EQ(MantRowMask(kMantRowDocHeader, 4), 47u);
}

TEST_F(MantTest, ButtonsFollowTheModeAndUnmaskedButtonsKeepTheirState) {
  backend_ = StartHeadlessForTest("", GridSize{kWindowColumns, 16});
  WindowRequest request;
  request.kind = window_kind::kMaintenance;
  request.columns = kWindowColumns;
  request.rows = 6;
  request.procedure = MaintenanceWindowProcedure;
  const WindowHandle window = ScreenWindowCreate(request);
  ASSERT_NE(window, kNoWindow);
  uint16_t created = 0;
  ASSERT_EQ(MantCreateCommandRow(window, kMantRowRecord, 2, kWindowColumns, 0, &created), 0);
  EXPECT_EQ(created, 8);
  const auto enabled = [&](uint8_t command) {
    return WindowIsEnabled(WindowFindChild(window, static_cast<uint16_t>(3000 + command)));
  };
  EXPECT_EQ(S(WindowItemText(window, 3005)), "Next");
  WindowEnable(WindowFindChild(window, 3010), false);
  MantApplyButtonMasks(window, kMantRowRecord, 2);
  EXPECT_TRUE(enabled(mantcmd::kNew));
  EXPECT_FALSE(enabled(mantcmd::kFind));
  EXPECT_FALSE(enabled(mantcmd::kSave));
  EXPECT_FALSE(enabled(mantcmd::kDelete));  // DEL has no mask: it keeps its state
  MantApplyButtonMasks(window, kMantRowRecord, 3);
  EXPECT_TRUE(enabled(mantcmd::kFind));
  EXPECT_TRUE(enabled(mantcmd::kSave));
  EXPECT_FALSE(enabled(mantcmd::kDelete));
  MantApplyButtonMasks(window, kMantRowRecord, 8);
  EXPECT_FALSE(enabled(mantcmd::kSave));

  // A narrow window gets the short captions; a list of allowed buttons leaves the others out.
  const WindowHandle narrow = ScreenWindowCreate(request);
  ASSERT_EQ(MantCreateCommandRow(narrow, kMantRowRecord, 1, 30, 0x03, &created), 0);
  EXPECT_EQ(created, 2);
  EXPECT_EQ(S(WindowItemText(narrow, 3002)), "<<");
  EXPECT_EQ(WindowFindChild(narrow, 3003), kNoWindow);
  WindowDestroy(narrow);
  WindowDestroy(window);
}

// ---- opening ----------------------------------------------------------------------------------

TEST_F(MantTest, OpeningAppliesTheFileSetLoadsTheListsAndClosingGivesThemBack) {
  FillTotals();
  const uint16_t lists = EnvCount(kUpdateListSection);
  ASSERT_EQ(MantOpenScreen(Lit("MOV,1,60,10,2"), 94, kNoWindow), 0) << S(PendingMessage());
  // OPEN$ names totals; the main file is appended and becomes the current file.
  EXPECT_TRUE(DataFileIsOpen(kTotals));
  EXPECT_TRUE(DataFileIsOpen(kMoves));
  EXPECT_EQ(IntegerVar(sysint::kCurFil), kMoves);
  EXPECT_EQ(IntegerVar(sysint::kIer), 0);
  EXPECT_GT(EnvCount(kUpdateListSection), lists);
  EXPECT_EQ(HighestUpdateList(kMoves), 1);
  EXPECT_EQ(MantMode(), 8);  // an empty file starts with a new record
  EXPECT_EQ(MantRecordCounter(), 0u);
  uint16_t keys[4];
  ASSERT_EQ(MantKeyFields(1, keys, 4), 1);
  EXPECT_EQ(keys[0], 1);
  ASSERT_EQ(MantKeyFields(2, keys, 4), 1);
  EXPECT_EQ(keys[0], 2);

  EXPECT_EQ(MantEventHandler(MakeAction(action::kWindowClosing, 0)), kResultClosing);
  EXPECT_EQ(ScreenCount(), 0);
  EXPECT_EQ(EnvCount(kUpdateListSection), lists);
  EXPECT_EQ(HighestUpdateList(kMoves), -1);
  EXPECT_FALSE(DataFileIsOpen(kTotals));
  EXPECT_FALSE(DataFileIsOpen(kMoves));
  EXPECT_EQ(EnvCount(kFileSetSection), 0);
}

// Windows need not close in the order they opened: the lower one closing first leaves the later
// window its file set and lists; the set from before both comes back when the later one closes.
TEST_F(MantTest, ALowerWindowClosingFirstLeavesTheLaterWindowItsFilesAndLists) {
  FillTotals();
  const uint16_t lists = EnvCount(kUpdateListSection);
  ASSERT_EQ(ApplyFileSet(Lit("2")), 0);  // the set of the command that opened them
  ASSERT_EQ(MantOpenScreen(Lit("TOT,1,60,10,1"), 94, kNoWindow), 0) << S(PendingMessage());
  const uint16_t lower = ScreenCurrent();
  EXPECT_FALSE(DataFileIsOpen(kMoves));
  ASSERT_EQ(MantOpenScreen(Lit("MOV,1,60,10,2"), 94, kNoWindow), 0) << S(PendingMessage());
  const uint16_t later = ScreenCurrent();
  ASSERT_NE(lower, later);
  EXPECT_EQ(HighestUpdateList(kMoves), 1);

  ASSERT_EQ(ScreenSelect(lower), lower);
  EXPECT_EQ(MantEventHandler(MakeAction(action::kWindowClosing, 0)), kResultClosing);
  EXPECT_EQ(ScreenCount(), 1);
  EXPECT_TRUE(DataFileIsOpen(kTotals));  // the later window's set stays in effect
  EXPECT_TRUE(DataFileIsOpen(kMoves));
  EXPECT_EQ(IntegerVar(sysint::kCurFil), kMoves);
  EXPECT_EQ(HighestUpdateList(kMoves), 1);  // and its lists stay loaded
  EXPECT_EQ(EnvCount(kFileSetSection), 3);

  ASSERT_EQ(ScreenSelect(0), 0);
  EXPECT_EQ(MantEventHandler(MakeAction(action::kWindowClosing, 0)), kResultClosing);
  EXPECT_EQ(ScreenCount(), 0);
  // Both windows' sets are gone: the set from before them is back (moves alone).
  EXPECT_EQ(EnvCount(kFileSetSection), 1);
  EXPECT_FALSE(DataFileIsOpen(kTotals));
  EXPECT_TRUE(DataFileIsOpen(kMoves));
  EXPECT_EQ(EnvCount(kUpdateListSection), lists);
  EXPECT_EQ(HighestUpdateList(kMoves), -1);
  ASSERT_EQ(ApplyFileSet(kRestoreWord), 0);
}

TEST_F(MantTest, EmptyOpenOpensTheMainFileAloneAndPositionsOnTheFirstRecord) {
  FillTotals();
  ASSERT_EQ(MantOpenScreen(Lit("TOT,1,60,10,1"), 94, kNoWindow), 0) << S(PendingMessage());
  EXPECT_TRUE(DataFileIsOpen(kTotals));
  EXPECT_FALSE(DataFileIsOpen(kMoves));
  EXPECT_EQ(MantMode(), 2);
  EXPECT_EQ(MantRecordCounter(), 3u);
  EXPECT_EQ(FieldText(1), "A001");
  EXPECT_EQ(FieldText(2), "Alpha");
  EXPECT_TRUE(MantIsKeyField(1));
  EXPECT_FALSE(MantIsKeyField(2));
  EXPECT_EQ(MantModeForField(2), 3);
  EXPECT_EQ(MantModeForField(1), 2);
  // The next index wraps from the last back to 1 and is stored in the file's slot.
  EXPECT_EQ(MantNextIndex(), 0);
  EXPECT_EQ(ScreenAt()->key_index, 2);
  EXPECT_EQ(CurrentKey(kTotals), 2);
  EXPECT_TRUE(MantIsKeyField(2));
  EXPECT_EQ(MantNextIndex(), 0);
  EXPECT_EQ(ScreenAt()->key_index, 1);
  EXPECT_EQ(MantEventHandler(MakeAction(action::kWindowClosing, 0)), kResultClosing);
  EXPECT_FALSE(DataFileIsOpen(kTotals));
}

TEST_F(MantTest, OpeningStatementRunsAndScrbackLoadsTheSavedValues) {
  FillTotals();
  ASSERT_EQ(MantOpenScreen(Lit("TOT,1,60,10,1,,,,OPENED=[1+1]"), 94, kNoWindow), 0);
  {
    AreaFrame frame;
    EXPECT_EQ(S(EvaluateText(Lit("OPENED"))), "2");  // bracket-expanded, then evaluated
  }
  EXPECT_EQ(MantEventHandler(MakeAction(action::kWindowClosing, 0)), kResultClosing);

  ASSERT_EQ(Execute(Lit("BACK$='Z009Zed'")), 0);
  ASSERT_EQ(MantOpenScreen(Lit("TOT,1,60,10,1,,,,SCRBACK=BACK$"), 94, kNoWindow), 0);
  AreaFrame frame;
  EXPECT_EQ(S(ScreenSavedFieldValue(1)), "Z009");
  EXPECT_EQ(FieldText(1), "A001");  // the record is shown all the same
  EXPECT_EQ(MantEventHandler(MakeAction(action::kWindowClosing, 0)), kResultClosing);
}

std::string g_help;
ErrCode TestHelp(StrVal reference) noexcept {
  g_help = S(reference);
  return 0;
}

TEST_F(MantTest, HelpNextIndexAndTheKeyHandler) {
  FillTotals();
  ASSERT_EQ(MantOpenScreen(Lit("TOT,1,60,10,1"), 94, kNoWindow), 0);
  ASSERT_EQ(MantStartMode(), 0);
  EXPECT_EQ(ScreenCurrentField(), 1);  // mode 2: the first key field
  SetScreenHelpHook(TestHelp);
  EXPECT_EQ(MantEventHandler(MakeAction(action::kHelp, 0)), 0);
  SetScreenHelpHook(nullptr);
  EXPECT_EQ(g_help, ",1");
  // Action 27 takes the next index; its key field (NAME) takes the focus.
  EXPECT_EQ(MantEventHandler(MakeAction(27, 0)), 0);
  EXPECT_EQ(ScreenAt()->key_index, 2);
  EXPECT_EQ(ScreenCurrentField(), 2);
  EXPECT_EQ(MantMode(), 2);
  EXPECT_EQ(MantKeyHandler(kTotals, 0, MakeAction(action::kNextField, 0)), kActionEnd);
  EXPECT_EQ(MantEventHandler(MakeAction(action::kWindowClosing, 0)), kResultClosing);
}

TEST_F(MantTest, FailedOpeningsLeaveNothingBehind) {
  EXPECT_EQ(MantOpenScreen(Lit("NOPE,1,60,10,1"), 94, kNoWindow), err::kFileNotFound);
  EXPECT_EQ(MantOpenScreen(Lit(",1"), 94, kNoWindow), err::kBadInputData);
  // A file set that cannot be applied is taken back and the screen closed again.
  ASSERT_EQ(Execute(Lit("OPEN$='nosuchfile'")), 0);
  EXPECT_EQ(MantOpenScreen(Lit("TOT,1,60,10,1"), 94, kNoWindow), err::kFileOpening);
  EXPECT_EQ(IntegerVar(sysint::kIer), err::kFileOpening);
  EXPECT_EQ(ScreenCount(), 0);
  EXPECT_EQ(EnvCount(kFileSetSection), 0);
  EXPECT_FALSE(DataFileIsOpen(kTotals));
}

// ---- headless windows ---------------------------------------------------------------------------

TEST_F(MantTest, CreateSaveAndBrowse) {
  RunWindow("TOT,1,60,10,1", 94,
            "A001<Tab>Alpha<Click 3008>"
            "B002<Tab>Beta<Click 3008>"
            "<Click 3002><Click 3005><Click 3005><Enter>"
            "<Click 3006><Click 3003><Click 3003>");
  EXPECT_EQ(Log(),
            "NEXT A001 - m3\n"      // Tab from the key of a new record: on to its data
            "SVE - - m8\n"          // saved; a fresh new record waits
            "NEXT B002 - m3\n"
            "SVE - - m8\n"
            "TOP A001 Alpha m3\n"
            "NXT B002 Beta m3\n"
            "NXT - - m2\n"          // past the end: "End of file"
            "BOT B002 Beta m3\n"
            "PRV A001 Alpha m3\n"
            "PRV A001 Alpha m3\n");  // back from the first record reads it again
  EXPECT_TRUE(Shown("End of file"));
  EXPECT_EQ(Records(kTotals), (std::vector<std::string>{"A001 Alpha", "B002 Beta"}));
}

TEST_F(MantTest, ChangeSavesAndAChangedKeyIsRefused) {
  FillTotals();
  RunWindow("TOT,1,60,10,1", 94,
            "<Tab>Alfa<Click 3008>"
            "X001<Click 3005><Enter>");
  EXPECT_EQ(Log(),
            "NEXT A001 Alpha m3\n"  // leaving the key: the key search finds A001
            "SVE A001 Alfa m2\n"
            "NXT A001 Alfa m2\n")  // the key was typed over: refused, set back, nothing moved
      << Log();
  EXPECT_TRUE(Shown("Key Updated Canceled"));
  EXPECT_EQ(Records(kTotals), (std::vector<std::string>{"A001 Alfa", "B002 Beta", "C003 Gamma"}));
}

TEST_F(MantTest, KeySearchAndTheNextIndex) {
  FillTotals();
  // A partial key finds its record; an unknown one is refused and set back; a blank key takes
  // the next index, whose key (NAME) is then searched.
  RunWindow("TOT,1,60,10,1", 94,
            "B<Enter>"
            "<S-Tab>Z<Enter><Enter>"
            "<End><BS><BS><BS><BS><Enter>Ga<Enter>");
  EXPECT_EQ(Log(),
            "NEXT B002 Beta m3\n"
            "NEXT B002 Beta m2\n"
            "NEXT - Beta m2\n"
            "NEXT C003 Gamma m3\n")
      << Log();
  EXPECT_TRUE(Shown("Key not Found"));
}

TEST_F(MantTest, ARecordFoundByTheNextGreaterKeyIsSavedInPlace) {
  FillTotals();
  // "A1" finds B002 as the next greater key (status 1); saving the change rewrites it.
  RunWindow("TOT,1,60,10,1", 94, "A1<Enter>Bea<Click 3008>");
  EXPECT_EQ(Log(), "NEXT B002 Beta m3\nSVE B002 Bea m2\n") << Log();
  EXPECT_EQ(Records(kTotals), (std::vector<std::string>{"A001 Alpha", "B002 Bea", "C003 Gamma"}));
}

TEST_F(MantTest, DeleteAsksAndPositionsOnTheNextRecord) {
  Fill(kTotals, {{"A001", "Alpha", "0"}, {"B002", "Beta", "0"}});
  RunWindow("TOT,1,60,10,1", 94,
            "<Click 3010><Click 1>"  // Yes
            "<Click 3010><Enter>"    // No: the question's default
            "<Click 3010><Click 2>"  // No
            "<Click 3010><Click 1><Enter>");  // Yes on the last record, then "End of file"
  EXPECT_EQ(Log(),
            "DEL B002 Beta m2\n"
            "DEL B002 Beta m2\n"
            "DEL B002 Beta m2\n"
            "DEL - - m2\n")
      << Log();
  EXPECT_TRUE(Shown("Delete Record(s)?"));
  EXPECT_TRUE(Shown("End of file"));
  EXPECT_TRUE(Records(kTotals).empty());
}

TEST_F(MantTest, VoidModeTakesTheWriteOutOfACommand) {
  Fill(kTotals, {{"A001", "Alpha", "0"}, {"B002", "Beta", "0"}});
  ASSERT_EQ(Execute(Lit("VOIDMODE=1536")), 0);  // the delete bits
  // The document keys (F3 BLS, F5 PRN) neither clear nor re-read the record being edited.
  RunWindow("TOT,1,60,10,1", 94, "<Click 3010><Click 3005>Bob<F3><F5>");
  EXPECT_EQ(Log(),
            "DEL A001 Alpha m2\n"
            "NXT B002 Beta m3\n"
            "BLS B002 Bob m3\n"
            "PRN B002 Bob m3\n")
      << Log();
  EXPECT_FALSE(Shown("Delete Record(s)?"));
  EXPECT_EQ(Records(kTotals).size(), 2u);
}

// New (Insert) right after "Key not Found" starts the record with the key typed; once the key
// field holds something else, or another command ran, New starts an empty record.
TEST_F(MantTest, NewAfterAKeyNotFoundKeepsTheKeyTyped) {
  FillTotals();
  // Not found: the key field is set back to A001; New starts Z009 and goes on to its name.
  RunWindow("TOT,1,60,10,1", 94, "Z009<Tab><Enter><Ins>");
  ASSERT_GE(g_log.size(), 2u) << Log();
  EXPECT_EQ(g_log[1], "NEW Z009 - m3") << Log();
  EXPECT_TRUE(Shown("Key not Found"));
}

// Ctrl+End follows the Save button: on the first field of a new record (Save greyed) it goes on
// to the record's data fields and writes nothing.
TEST_F(MantTest, ControlEndDoesNotSaveWhileSaveIsGreyed) {
  RunWindow("TOT,1,60,10,1", 94, "Z001<C-End>");
  EXPECT_TRUE(Records(kTotals).empty());
}

TEST_F(MantTest, SearchDialogFindsByFieldValues) {
  FillTotals();
  // Find is greyed in the key entry (mode 2), and so is F6: Tab leaves the key field first.
  RunWindow("TOT,1,60,10,1", 94,
            "<F6><Tab><F6><Dump><Tab>Gamma<Enter><Enter>"
            "<F6><Tab>Nobody<Enter><Enter><Enter>");
  EXPECT_TRUE(Shown("Fields Selection"));
  ASSERT_GE(g_log.size(), 4u) << Log();
  EXPECT_EQ(g_log[0], "FND A001 Alpha m2");  // greyed: nothing happened
  EXPECT_EQ(g_log[1], "NEXT A001 Alpha m3");
  EXPECT_EQ(g_log[2], "FND C003 Gamma m3");
  EXPECT_EQ(g_log[3], "FND C003 Gamma m3");  // nothing found: the record is set back
  EXPECT_TRUE(Shown("End of file"));
}

TEST_F(MantTest, EscapeStepsBackAndAsksBeforeDroppingChanges) {
  Fill(kTotals, {{"A001", "Alpha", "0"}});
  RunWindow("TOT,1,60,10,1", 94,
            "<Tab><Esc>"              // unchanged: back to the key without a question
            "<Tab>Zed<Esc><Click 2>"  // changed (even uncommitted): asked, No keeps it
            "<Esc><Enter>"            // Yes drops the change
            "<Esc>");                 // in the key entry Escape closes the window
  EXPECT_EQ(Log(),
            "NEXT A001 Alpha m3\n"
            "ESC A001 Alpha m2\n"
            "NEXT A001 Alpha m3\n"
            "ESC A001 Zed m3\n"
            "ESC - - m2\n"
            "ESC - - m2\n")  // the window closes after this one
      << Log();
  EXPECT_TRUE(Shown("Posible loss of data. Please Confirm"));
  EXPECT_EQ(Records(kTotals), (std::vector<std::string>{"A001 Alpha"}));
}

TEST_F(MantTest, RelationalUpdatesRunOnSaveInsertAndDelete) {
  Fill(kTotals, {{"A001", "Alpha", "0"}, {"B002", "Beta", ""}});
  RunWindow("MOV,1,60,10,2", 94,
            "M001<Tab>A001<Tab>10<Click 3008>"   // a new move: inserted, + updates
            "M002<Tab>A001<Tab>5<Click 3008>"
            "<Click 3002><Tab>25<Click 3008>"    // M001 changed: - old, + new
            "<Click 3010><Click 1>"              // M001 deleted: - updates
            "<Click 3001>M003<Tab>B002<Tab>4<F9>");  // INS of a new move
  EXPECT_EQ(TotalOf("A001"), "5");
  EXPECT_EQ(TotalOf("B002"), "4");
  EXPECT_EQ(Records(kMoves), (std::vector<std::string>{"M002 A001", "M003 B002"})) << Log();
  {
    AreaFrame frame;
    EXPECT_EQ(S(EvaluateText(Lit("SAVES"))), "5");  // SAVED$ ran after every write
  }
}

TEST_F(MantTest, LookupRunsItsCommandOrClearsTheField) {
  FillTotals();
  ASSERT_EQ(MantOpenScreen(Lit("TOT,2,60,10,1"), 94, kNoWindow), 0) << S(PendingMessage());
  ASSERT_EQ(ScreenSetFieldValue(vflag::kV, 1, Lit("    ")), 0);
  // The condition needs a code: without one the field is cleared (in the record too).
  EXPECT_EQ(MantLookup(2), err::kBadUserData);
  EXPECT_EQ(FieldText(2), "-");
  {
    AreaFrame frame;
    EXPECT_EQ(Trimmed(S(ReadField(kTotals, 2, 1))), "");
  }
  EXPECT_TRUE(g_lookups.empty());
  ASSERT_EQ(ScreenSetFieldValue(vflag::kV, 1, Lit("A001")), 0);
  ASSERT_EQ(ScreenSetFieldValue(vflag::kV, 2, Lit("Pick")), 0);
  EXPECT_EQ(MantLookup(2), 32);
  EXPECT_EQ(ScreenAt()->work_flag, 2);
  // Enter on a field with a lookup and a value runs the lookup instead of moving on.
  ScreenAt()->current_field = 2;
  (void)SetIntegerVar(sysint::kLastKey, keycode::kEnter);
  EXPECT_EQ(MantEventHandler(MakeAction(action::kNextField, 0)), 32);
  EXPECT_EQ(g_lookups, (std::vector<std::string>{"PICK/3", "PICK/3"}));
  EXPECT_EQ(MantLookup(1), 0);  // no WINDOWS$ item: nothing
  EXPECT_EQ(MantEventHandler(MakeAction(action::kWindowClosing, 0)), kResultClosing);
}

}  // namespace
}  // namespace zuda
