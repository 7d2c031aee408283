// The screen run time: key maps and identifiers, the screen stack, dispatch with handlers and
// translator, moving between fields, the value operations with their flags, perform and update
// lists, confirm and cancel, the ScreenFieldHook, focus texts, and screens driven headless by a
// key script.
#include "screens/screen_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "platform/fonts.h"
#include "platform/headless.h"
#include "expr/brackets.h"
#include "screens/controls.h"
#include "screens/geometry.h"
#include "screens/screen_def.h"
#include "screens/windows.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

ScreenField Field(char type, uint16_t width, int16_t row = 1, int16_t column = 10) {
  ScreenField f;
  f.type = type;
  f.row = row;
  f.column = column;
  f.stored_length = type == 'D' && width > 8 ? 8 : width;
  f.edit_length = width;
  f.display_width = width;
  return f;
}

uint16_t ScreenBlocksHeld() {
  uint16_t held = 0;
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry e;
    if (BlockEntryAt(i, &e) == 0 && e.data != nullptr && e.owner == owner::kScreens) ++held;
  }
  return held;
}

// ---- tables -------------------------------------------------------------------------------------

struct KeyMapCase {
  uint16_t map;
  uint16_t keyCode;
  uint8_t code;
  uint8_t argument;
};

class KeyMapTest : public ::testing::TestWithParam<KeyMapCase> {};

TEST_P(KeyMapTest, GivesTheAction) {
  const KeyMapCase& c = GetParam();
  EXPECT_EQ(KeyMapEntry(c.map, c.keyCode), MakeAction(c.code, c.argument))
      << "map " << c.map << " key " << c.keyCode;
}

INSTANTIATE_TEST_SUITE_P(
    Maps, KeyMapTest,
    ::testing::Values(
        KeyMapCase{0, 0, 1, 0}, KeyMapCase{1, 0, 1, 0},      // Enter: next field
        KeyMapCase{0, 3, 21, 0}, KeyMapCase{1, 3, 21, 0},    // Escape: cancel
        KeyMapCase{0, 8, 2, 0}, KeyMapCase{0, 9, 1, 0},      // Shift+Tab, Tab
        KeyMapCase{0, 11, 19, 0}, KeyMapCase{0, 12, 20, 0},  // F1 help, F2 restore
        KeyMapCase{0, 13, 25, 13}, KeyMapCase{1, 13, 25, 15},  // F3: BLS / MDE
        KeyMapCase{0, 14, 25, 12}, KeyMapCase{1, 14, 0, 0},    // F4: NLS / none
        KeyMapCase{0, 15, 25, 17}, KeyMapCase{1, 15, 25, 17},  // F5 PRN
        KeyMapCase{0, 16, 25, 7}, KeyMapCase{0, 17, 25, 14},   // F6 FND, F7 IMP
        KeyMapCase{0, 18, 25, 10}, KeyMapCase{0, 19, 25, 9},   // F8 DEL, F9 INS
        KeyMapCase{0, 20, 25, 16}, KeyMapCase{1, 20, 25, 16},  // F10 DDE
        KeyMapCase{0, 21, 25, 16}, KeyMapCase{1, 21, 25, 15},  // F11 DDE / MDE
        KeyMapCase{0, 22, 32, 0}, KeyMapCase{0, 28, 31, 0},    // Up, Down
        KeyMapCase{0, 23, 25, 3}, KeyMapCase{1, 29, 25, 5},    // Page Up PRV, Page Down NXT
        KeyMapCase{0, 32, 22, 0}, KeyMapCase{1, 32, 22, 0},    // Ctrl+End
        KeyMapCase{0, 24, 25, 1}, KeyMapCase{1, 24, 25, 1},    // Insert: NEW
        KeyMapCase{0, 26, 25, 2}, KeyMapCase{1, 27, 25, 6},    // Ctrl+PgUp TOP, Ctrl+PgDn BOT
        KeyMapCase{0, 4, 0, 0}, KeyMapCase{0, 6, 0, 0},        // no key, action key: none
        KeyMapCase{0, 33, 0, 0}, KeyMapCase{2, 0, 0, 0},       // outside the tables
        KeyMapCase{0xFFFF, 9, 0, 0}));

TEST(KeyCodeTable, VirtualKeysToKeyCodes) {
  const std::vector<std::pair<uint16_t, uint16_t>> cases = {
      {kKeyEnter, 0},  {kKeyTab, 9},     {kKeyEscape, 3},  {kKeyF1, 11},    {kKeyF1 + 9, 20},
      {kKeyF11, 21},   {kKeyUp, 22},     {kKeyPageUp, 23}, {kKeyLeft, 4},   {kKeyRight, 4},
      {kKeyDown, 28},  {kKeyPageDown, 29}, {kKeyAction, 6}, {'A', 4},       {kKeyEnd, 4},
      {kKeyShift, 4},  {kKeyDelete, 4},  {0, 4},           {123, 4},        {kKeyInsert, 24}};
  for (const auto& [key, code] : cases) EXPECT_EQ(KeyCodeOfVirtualKey(key), code) << key;
}

TEST(ControlIdentifiers, BecomeActions) {
  struct Case {
    uint16_t id;
    uint8_t code;
    uint8_t argument;
  };
  const Case cases[] = {
      {1500, 16, 0},   {1699, 16, 199}, {1700, 15, 0},   {1949, 15, 249}, {1950, 0, 0},
      {3000, 25, 0},   {3005, 25, 5},   {3020, 25, 20},  {3021, 0, 0},    {3100, 25, 100},
      {3101, 25, 101}, {3600, 43, 0},   {3649, 43, 49},  {3650, 44, 0},   {3905, 44, 255},
      {3906, 0, 0},    {2000, 0, 0},    {1499, 0, 0},    {4081, 0, 0},    {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ControlIdentifierAction(c.id), MakeAction(c.code, c.argument)) << c.id;
  }
}

// ---- the running screen -------------------------------------------------------------------------

class ScreenRunTest : public RuntimeTest {
 protected:
  ScreenRunTest() : RuntimeTest(kRecordTable | kEvaluator) {}
  void InstallLayers() override {
    InstallBracketExpansion();
    InstallScreenFieldHook();
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ClearPendingMessage();
    const int16_t grid[kDisplayGridValues] = {40, 12, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    top_ = AreaTop();
  }
  void TearDown() override {
    ScreenCloseAll();
    SetActionDispatcher(nullptr);
    SetKeyMapLookup(nullptr);
    SetScreenSelector(nullptr, nullptr);
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    ScreenDefReleaseAll();
    EXPECT_EQ(ScreenBlocksHeld(), 0);
    WindowSystemStop();
    WindowStackReset();
    RuntimeTest::TearDown();
  }

  // Builds a definition and runs a screen of it on `window`; the screen's index.
  uint16_t Run(const std::vector<ScreenField>& fields, const std::string& params,
               WindowHandle window = kNoWindow) {
    uint16_t def = kNotFound;
    EXPECT_EQ(ScreenDefBuild(fields.data(), static_cast<uint16_t>(fields.size()), Lit("RUN"),
                             T(params), ScreenBuildOptions{}, &def),
              0)
        << S(PendingMessage());
    EXPECT_EQ(ScreenCreate(window), 0);
    return ScreenCurrent();
  }

  std::string Value(uint16_t n) {
    AreaFrame frame;
    return S(ScreenFieldValue(n));
  }
  std::string Saved(uint16_t n) {
    AreaFrame frame;
    return S(ScreenSavedFieldValue(n));
  }
  std::string Eval(const std::string& expression) {
    AreaFrame frame;
    return S(EvaluateText(T(expression)));
  }
  ErrCode Exec(const std::string& expression) { return Execute(T(expression)); }
  ErrCode Set(uint16_t flags, uint16_t n, const std::string& text) {
    return ScreenSetFieldValue(flags, n, T(text));
  }
  ErrCode Dispatch(uint8_t code, uint8_t argument = 0) {
    return ScreenDispatchAction(MakeAction(code, argument));
  }

  AreaMark top_ = 0;
};

TEST_F(ScreenRunTest, StackSharesTheDefinitionAndSelectsItsKeyMap) {
  EXPECT_EQ(ScreenClose(), err::kScreenStructError);
  const uint16_t first = Run({Field('A', 4), Field('N', 3)}, "KEYMAP%=1");
  ASSERT_EQ(first, 0);
  const ScreenInstance* screen = ScreenAt();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->value_length, 7);
  EXPECT_EQ(screen->key_index, 1);
  EXPECT_EQ(Value(1), "    ");  // buffers start blank
  EXPECT_EQ(Saved(2), "   ");
  EXPECT_EQ(IntegerVar(sysint::kKeyMap), 1);

  // A second screen of the same definition: one definition, two references, own buffers.
  ASSERT_EQ(ScreenCreate(kNoWindow), 0);
  EXPECT_EQ(ScreenCurrent(), 1);
  EXPECT_EQ(ScreenDefAt(ScreenAt()->definition)->reference_count, 2);
  ASSERT_EQ(Set(vflag::kV, 1, "ab"), 0);
  EXPECT_EQ(Value(1), "ab  ");
  ScreenSelect(0);
  EXPECT_EQ(Value(1), "    ");

  (void)SetIntegerVar(sysint::kKeyMap, 0);
  ScreenSelect(1);
  EXPECT_EQ(IntegerVar(sysint::kKeyMap), 1);
  EXPECT_EQ(KeyMapActionCurrent(14), 0);  // F4 in map 1
  (void)SetIntegerVar(sysint::kKeyMap, 7);
  EXPECT_EQ(KeyMapActionCurrent(0), 0);  // no such map

  // Closing the top screen makes the one below current; the last close frees the definition.
  EXPECT_EQ(ScreenClose(), 0);
  EXPECT_EQ(ScreenCurrent(), 0);
  EXPECT_EQ(ScreenDefAt(ScreenAt()->definition)->reference_count, 1);
  EXPECT_EQ(ScreenClose(0), 0);
  EXPECT_EQ(ScreenCurrent(), kNotFound);
  EXPECT_EQ(ScreenDefCurrent(), nullptr);
  EXPECT_EQ(ScreenClose(), err::kScreenStructError);
  EXPECT_EQ(ScreenBlocksHeld(), 0);
}

TEST_F(ScreenRunTest, ClosingAScreenBelowKeepsTheCurrentOne) {
  Run({Field('A', 2)}, "");
  ASSERT_EQ(ScreenCreate(kNoWindow), 0);
  ASSERT_EQ(ScreenCreate(kNoWindow), 0);
  ASSERT_EQ(Set(vflag::kV, 1, "zz"), 0);  // screen 2
  EXPECT_EQ(ScreenClose(0), 0);
  EXPECT_EQ(ScreenCurrent(), 1);  // the same screen, one place lower
  EXPECT_EQ(Value(1), "zz");
}

TEST_F(ScreenRunTest, NextAndPreviousFieldFollowTheEditingOrder) {
  // Field 2 is read-only, field 4 hidden; EDIT$ puts field 3 before field 1.
  Run({Field('A', 2), Field('A', 2), Field('A', 2), Field('A', 2), Field('A', 2)},
      "FD$=A$,B$,C$,D$,E$:EDIT$=C$,A$,E$:NOEDIT$=B$:HIDDEN$=D$");
  EXPECT_EQ(ScreenCurrentField(), 0);
  EXPECT_EQ(ScreenFirstEditableField(), 3);
  EXPECT_EQ(Dispatch(action::kNextField), 0);  // no current field: the first candidate
  EXPECT_EQ(ScreenCurrentField(), 3);
  EXPECT_EQ(IntegerVar(sysint::kCurEdFld), 3);
  EXPECT_EQ(Dispatch(action::kPreviousField), 0);  // Shift+Tab on the first: nothing
  EXPECT_EQ(ScreenCurrentField(), 3);
  EXPECT_EQ(Dispatch(action::kNextFieldKey), 0);
  EXPECT_EQ(ScreenCurrentField(), 1);
  EXPECT_EQ(Dispatch(action::kNextField), 0);
  EXPECT_EQ(ScreenCurrentField(), 5);
  EXPECT_EQ(Dispatch(action::kNextField), kResultEndOfFields);  // past the last
  EXPECT_EQ(ScreenCurrentField(), 5);
  EXPECT_EQ(Dispatch(action::kPreviousFieldKey), 0);
  EXPECT_EQ(ScreenCurrentField(), 1);
  EXPECT_EQ(Dispatch(action::kCancel), err::kBadInputData);  // not a default action
  EXPECT_EQ(ScreenGoToField(9), err::kDataOutBound);
}

TEST_F(ScreenRunTest, IndexAreaWrapsAndSetsTheScreenStatus) {
  Run({Field('A', 2), Field('A', 2), Field('A', 2), Field('A', 2)},
      "FD$=A$,B$,C$,D$:BOUNDS$=B$,C$");
  ASSERT_EQ(ScreenGoToField(3), 0);
  ClearIntegerBits(sysint::kScrStat, 16);
  EXPECT_EQ(Dispatch(action::kNextField), 0);
  EXPECT_EQ(ScreenCurrentField(), 2);
  EXPECT_TRUE(TestIntegerBits(sysint::kScrStat, 16));
  ClearIntegerBits(sysint::kScrStat, 16);
  EXPECT_EQ(Dispatch(action::kPreviousField), 0);
  EXPECT_EQ(ScreenCurrentField(), 3);
  EXPECT_TRUE(TestIntegerBits(sysint::kScrStat, 16));

  // Ctrl+End leaves the index area only in mode 4; elsewhere it ends the fields.
  EXPECT_EQ(Dispatch(action::kLeaveIndexArea), kResultEndOfFields);
  ScreenAt()->mode = kModeLeaveIndexArea;
  EXPECT_EQ(Dispatch(action::kLeaveIndexArea), 0);
  EXPECT_EQ(ScreenCurrentField(), 4);
  // Outside the area there is no wrap.
  EXPECT_EQ(Dispatch(action::kNextField), kResultEndOfFields);
  EXPECT_EQ(ScreenCurrentField(), 4);
}

TEST_F(ScreenRunTest, FailingCheckKeepsTheFieldAndDoesNotEndTheFields) {
  Run({Field('A', 4), Field('A', 4)}, "ALARM$=\"'Need A';_SCRF1$<>'',_SCRF2$=='ok'\"");
  ASSERT_EQ(ScreenGoToField(1), 0);
  // Moving forward from an empty A$ fails its check: the field stays, 126 is the result.
  EXPECT_EQ(Dispatch(action::kNextField), err::kBadUserData);
  EXPECT_EQ(ScreenCurrentField(), 1);
  EXPECT_EQ(IntegerVar(sysint::kCurEdFld), 1);
  EXPECT_EQ(S(PendingMessage()), "");  // action 30 has shown it
  ASSERT_EQ(Set(vflag::kV, 1, "x"), 0);
  EXPECT_EQ(Dispatch(action::kNextField), 0);
  EXPECT_EQ(ScreenCurrentField(), 2);
  // On the last field "next" runs its check: failure is no confirmation.
  EXPECT_EQ(Dispatch(action::kNextField), err::kBadUserData);
  ASSERT_EQ(Set(vflag::kV, 2, "ok"), 0);
  EXPECT_EQ(Dispatch(action::kNextField), kResultEndOfFields);
  // Backwards needs no check.
  ASSERT_EQ(Set(vflag::kV, 2, "no"), 0);
  EXPECT_EQ(Dispatch(action::kPreviousField), 0);
  EXPECT_EQ(ScreenCurrentField(), 1);
}

TEST_F(ScreenRunTest, SetValueConvertsByTypeAndSkipsUnchangedValues) {
  Run({Field('A', 5), Field('2', 8), Field('L', 1), Field('D', 10), Field('D', 6)},
      "FD$=A$,N#,L#,D$,E$:PERFORM$=\"COUNT=COUNT+1,,,,\"");
  ASSERT_EQ(Set(vflag::kV, 2, "12.5"), 0);
  EXPECT_EQ(Value(2), "   12.50");
  ASSERT_EQ(Set(vflag::kV, 4, "20240105"), 0);
  EXPECT_EQ(Value(4), "20240105");
  ASSERT_EQ(Set(vflag::kV, 5, "240105"), 0);  // a six-wide date shown six wide stays itself
  EXPECT_EQ(Value(5), "240105");
  ASSERT_EQ(Set(vflag::kV, 3, "1"), 0);
  EXPECT_EQ(Value(3), "1");
  EXPECT_EQ(Set(vflag::kV, 9, "x"), err::kDataOutBound);
  EXPECT_EQ(ScreenSetFieldValue(vflag::kV, 1, ErrStr(err::kBadExpression)), err::kBadExpression);
  EXPECT_EQ(Set(vflag::kV, 2, "123456789"), err::kDataOutBound);  // does not fit
  EXPECT_EQ(Value(2), "   12.50");                                // nothing written

  // The perform statement runs after a change only; flag 128 forces it.
  ASSERT_EQ(Exec("COUNT=0"), 0);
  ASSERT_EQ(Set(vflag::kV, 1, "abc"), 0);
  EXPECT_EQ(Eval("COUNT"), "1");
  ASSERT_EQ(Set(vflag::kV, 1, "abc"), 0);
  EXPECT_EQ(Eval("COUNT"), "1");
  ASSERT_EQ(Set(vflag::kV | vflag::kForce, 1, "abc"), 0);
  EXPECT_EQ(Eval("COUNT"), "2");
  ASSERT_EQ(Set(vflag::kDisplayForm, 1, "xyz"), 0);  // no perform flag: no statement
  EXPECT_EQ(Value(1), "xyz  ");
  EXPECT_EQ(Eval("COUNT"), "2");
}

// A value already in its field's stored form is kept byte for byte: a digit text's padding is
// no zeros, a number written without its decimals keeps its form, a wide logical reads its one
// character.
TEST_F(ScreenRunTest, StoredFormsAreKeptAsTheyAre) {
  Run({Field('C', 6), Field('L', 3), Field('2', 8), Field('C', 6)}, "");
  ASSERT_EQ(Set(vflag::kV, 1, "12    "), 0);
  EXPECT_EQ(Value(1), "12    ");
  ASSERT_EQ(Set(vflag::kV, 2, "  1"), 0);
  EXPECT_EQ(Value(2), "  1");
  EXPECT_EQ(Eval("_SCRF2#"), "1");
  ASSERT_EQ(Set(vflag::kV, 2, "y"), 0);  // a typed answer is converted
  EXPECT_EQ(Value(2), "  1");
  ASSERT_EQ(Set(vflag::kV, 3, "      12"), 0);
  EXPECT_EQ(Value(3), "      12");
  ASSERT_EQ(Set(vflag::kV, 3, "12.5"), 0);  // a computed number takes the field's form
  EXPECT_EQ(Value(3), "   12.50");
  ASSERT_EQ(Set(vflag::kV, 4, "1 2"), 0);  // (blanks among the digits are zeros)
  EXPECT_EQ(Value(4), "102   ");
  AreaFrame frame;
  EXPECT_EQ(S(ScreenStoredValueOf(3, Lit("      12"))), "      12");
  EXPECT_EQ(S(ScreenStoredValueOf(1, Lit("12"))), "12    ");
}

TEST_F(ScreenRunTest, FetchTakesAssignAndReportsItsErrors) {
  Run({Field('A', 6), Field('2', 8), Field('A', 4)},
      "FD$=_A$,_N#,_C$:ASSIGN$=\"'[WHO$]'+'!',_N#*2,1/\"");
  ASSERT_EQ(VarAssignValue(Lit("WHO$"), Lit("ann")), 0);
  ASSERT_EQ(Set(vflag::kV, 2, "2.25"), 0);
  ASSERT_EQ(ScreenFetchAndSetRange(vflag::kT, 1, 2), 0);
  EXPECT_EQ(Value(1), "ann!  ");
  EXPECT_EQ(Value(2), "    4.50");
  {
    AreaFrame frame;
    EXPECT_EQ(S(ScreenFetchFieldValue(0, 2)), "    4.50");
    EXPECT_EQ(S(ScreenFetchFieldValue(vflag::kFromSaved, 2)), "        ");
    EXPECT_EQ(S(ScreenFetchFieldValue(vflag::kDisplayForm, 2)), "");  // no file, no ASSIGN$ flag
  }
  // A failing ASSIGN$ leaves the field without a value and says which field it was.
  ASSERT_EQ(Set(vflag::kV, 3, "keep"), 0);
  const uint16_t all[] = {1, 3};
  const ErrCode e = ScreenFetchAndSetFields(vflag::kT, all, 2);
  EXPECT_GE(e, err::kFirstError);
  EXPECT_EQ(Value(3), "keep");
  EXPECT_NE(S(PendingMessage()).find("Bad params for screen field 3\r\n (1/)"),
            std::string::npos)
      << S(PendingMessage());
}

TEST_F(ScreenRunTest, UpdateListsRunPerformsAndFollowChainsOnce) {
  // A changes B (direct, with its perform); B's list names C, whose list names B again (a
  // ring) and D: C and D are refreshed quietly, each once.
  Run({Field('A', 3), Field('A', 3), Field('A', 3), Field('A', 3)},
      "FD$=_A$,_B$,_C$,_D$:"
      "ASSIGN$=\",_A$,_B$+'c',_C$+'d'\":"
      "PERFORM$=\",PB=PB+1,PC=PC+1,PD=PD+1\":"
      "UPDFIELDS$=\"_B$,_C$,_B$;_D$,\"");
  ASSERT_EQ(Exec("PB=0;PC=0;PD=0"), 0);
  ASSERT_EQ(Set(vflag::kT, 1, "x"), 0);
  EXPECT_EQ(Value(2), "x  ");
  EXPECT_EQ(Value(3), "xc ");
  EXPECT_EQ(Value(4), "xcd");
  EXPECT_EQ(Eval("PB"), "1");  // B changed through the list: its perform ran
  EXPECT_EQ(Eval("PC"), "");   // C and D were refreshed without their statements
  EXPECT_EQ(Eval("PD"), "");
}

TEST_F(ScreenRunTest, RecordBoundFieldsReadAndWriteTheRecordBuffer) {
  std::ifstream in(std::string(ZUDA_FIXTURES) + "/screens/def/ZUDICC.DAT", std::ios::binary);
  std::stringstream dictionary;
  dictionary << in.rdbuf();
  Put("apps/ZUDICC.DAT", dictionary.str());
  Put("data/.keep", "");
  DataEngineStart();
  ASSERT_EQ(LoadDictionary(Lit("ZU"), Lit("\\apps"), Lit("\\data")), 0) << S(PendingMessage());
  ASSERT_EQ(OpenDataFile(1, openflag::kMakeCurrent), movestatus::kPastEnd);
  // CODE and NAME of file 1 (the main file), and one field of the screen's own.
  Run({Field('A', 4), Field('A', 6), Field('A', 3)},
      "FD$=_C$,_N$,_X$:FILEDEF$=\"CODE{1},NAME{1},,1\"");
  EXPECT_EQ(ScreenAt()->main_file, 1);
  EXPECT_EQ(ScreenAt()->record_length, 10);
  ASSERT_EQ(WriteField(1, 1, Lit("C001")), 0);
  ASSERT_EQ(WriteField(1, 2, Lit("Smith")), 0);
  (void)SetIntegerVar(sysint::kCurFil, 1);
  ASSERT_EQ(Set(vflag::kV, 3, "x"), 0);
  ASSERT_EQ(ScreenFetchAndSetRange(vflag::kV, 1, 3), 0);
  EXPECT_EQ(Value(1), "C001");
  EXPECT_EQ(Value(2), "Smith ");
  EXPECT_EQ(Value(3), "   ");  // bound to no file: the record gives it nothing

  // Flag 16 writes the record field too; without it only the screen changes.
  ASSERT_EQ(Set(vflag::kV, 2, "Jones"), 0);
  ASSERT_EQ(Set(vflag::kDisplayForm, 1, "C999"), 0);
  {
    AreaFrame frame;
    EXPECT_EQ(S(ReadField(1, 2, bufview::kCurrent)), "Jones ");
    EXPECT_EQ(S(ReadField(1, 1, bufview::kCurrent)), "C001");
    // A file that is not the current one is read by every fetch that asks for no other source.
    (void)SetIntegerVar(sysint::kCurFil, 0);
    EXPECT_EQ(S(ScreenFetchFieldValue(vflag::kT, 1)), "C001");
    EXPECT_EQ(S(ScreenFetchFieldValue(vflag::kDisplayForm, 1)), "");
  }
  ScreenCloseAll();
  (void)CloseAllDataFiles();
  DictionaryReset();
}

TEST_F(ScreenRunTest, RestoreGivesBackTheLoadedValue) {
  Run({Field('A', 3), Field('A', 3)}, "");
  ASSERT_EQ(VarAssignValue(Lit("BACK$"), Lit("onetwo")), 0);
  ASSERT_EQ(ScreenLoadSavedValues(Lit("BACK$")), 0);
  EXPECT_EQ(Saved(2), "two");
  ASSERT_EQ(VarAssignValue(Lit("LONG$"), Lit("far too long")), 0);
  ASSERT_EQ(ScreenLoadSavedValues(Lit("LONG$")), 0);  // longer than the buffer: ignored
  EXPECT_EQ(Saved(1), "one");
  ASSERT_EQ(ScreenGoToField(2), 0);
  ASSERT_EQ(Set(vflag::kV, 2, "new"), 0);
  EXPECT_EQ(Dispatch(action::kRestoreField), 0);
  EXPECT_EQ(Value(2), "two");
}

TEST_F(ScreenRunTest, FieldHookReadsAndWritesTheFieldVariables) {
  Run({Field('A', 4), Field('2', 8), Field('L', 1), Field('N', 4)}, "FD$=,,,CNT");
  EXPECT_EQ(Eval("_SCRF1$"), "");
  ASSERT_EQ(Exec("_SCRF1$='ab'"), 0);
  EXPECT_EQ(Value(1), "ab  ");
  EXPECT_EQ(Eval("_SCRF1$+'|'"), "ab|");  // without the padding of the stored form
  ASSERT_EQ(Exec("_SCRF2#=12.5"), 0);
  EXPECT_EQ(Value(2), "   12.50");
  EXPECT_EQ(Eval("_SCRF2#*2"), "25");
  {
    AreaFrame frame;  // a logical field holding a blank reads as "0"
    EXPECT_EQ(S(ScreenFieldAccess(Lit("_SCRF3#"), kScreenFieldRead)), "0");
  }
  ASSERT_EQ(Exec("_SCRF3#=1"), 0);
  EXPECT_EQ(Value(3), "1");
  EXPECT_EQ(Eval("_SCRF3#"), "1");
  // An integer-kind name from FD$ (no "_": the store keeps it, the hook never sees it).
  ASSERT_EQ(Exec("CNT=3"), 0);
  EXPECT_EQ(Value(4), "    ");
  // The saved half (mode 2) and names that are no field.
  ASSERT_EQ(VarAssignValue(Lit("B$"), Lit("zzzz")), 0);
  ASSERT_EQ(ScreenLoadSavedValues(Lit("B$")), 0);
  {
    AreaFrame frame;
    EXPECT_EQ(S(ScreenFieldAccess(Lit("_SCRF1$"), kScreenFieldReadSaved)), "zzzz");
    EXPECT_EQ(StrCheck(ScreenFieldAccess(Lit("_NOFIELD$"), kScreenFieldRead)),
              err::kBadInputData);
  }
  ASSERT_EQ(Exec("_OTHER$='kept'"), 0);  // 163 from the hook: the store keeps it
  EXPECT_EQ(Eval("_OTHER$"), "kept");
  EXPECT_EQ(Eval("_LASTKEY"), "4");
  // Without a screen the hook hands every name to the store.
  ScreenCloseAll();
  ScreenDefReleaseAll();
  ASSERT_EQ(Exec("_SCRF1$='free'"), 0);
  EXPECT_EQ(Eval("_SCRF1$"), "free");
}

TEST_F(ScreenRunTest, ConfirmAndCancelEvaluateTheirStatements) {
  Run({Field('A', 3), Field('A', 2)},
      "ON_CONFIRM$=\"DONE$='yes'\":ON_CANCEL$=\"N=N+1\"");
  ASSERT_EQ(Exec("N=0"), 0);
  (void)SetIntegerVar(sysint::kLastKey, 9);
  EXPECT_EQ(ScreenConfirm(MakeAction(action::kCommand, kCommandOk)), kResultConfirmed);
  EXPECT_EQ(IntegerVar(sysint::kLastKey), 0);
  EXPECT_EQ(Eval("DONE$"), "yes");
  EXPECT_EQ(ScreenCancel(MakeAction(action::kCancel, 0)), kResultConfirmed);
  EXPECT_EQ(ScreenCancel(MakeAction(action::kWindowClosing, 0)), kResultClosing);
  EXPECT_EQ(Eval("N"), "2");

  // A decision handler decides what both return.
  ScreenSetHandlers(nullptr, nullptr, [](ScreenAction a) noexcept -> ErrCode {
    return ActionCodeOf(a) == action::kCancel ? err::kUserCanceled : 8;
  });
  EXPECT_EQ(ScreenConfirm(MakeAction(action::kCommand, kCommandOk)), 8);
  EXPECT_EQ(ScreenCancel(MakeAction(action::kCancel, 0)), err::kUserCanceled);
}

TEST_F(ScreenRunTest, ConfirmWithScrbackCopiesTheValueBuffer) {
  Run({Field('A', 3), Field('A', 2)}, "ON_CONFIRM$=SCRBACK=OUT$");
  ASSERT_EQ(Set(vflag::kV, 1, "ab"), 0);
  ASSERT_EQ(Set(vflag::kV, 2, "cd"), 0);
  EXPECT_EQ(ScreenConfirm(MakeAction(action::kCommand, kCommandOk)), kResultConfirmed);
  EXPECT_EQ(Eval("OUT$"), "ab cd");
  EXPECT_EQ(Eval("SCRBACK"), "");  // the text is not evaluated as an assignment

  EXPECT_EQ(S(ScrbackVariable(Lit(" scrback= X$ "))), "X$");
  EXPECT_EQ(S(ScrbackVariable(Lit("SCRBACK="))), "");
  EXPECT_EQ(S(ScrbackVariable(Lit("A$='SCRBACK=X$'"))), "");
}

TEST_F(ScreenRunTest, ConfirmErrorsAreTheResult) {
  Run({Field('A', 3)}, "ON_CONFIRM$=\"1/\":ON_CANCEL$=SCRBACK=NUMBER#");
  EXPECT_GE(ScreenConfirm(MakeAction(action::kCommand, kCommandOk)), err::kFirstError);
  EXPECT_EQ(ScreenCancel(MakeAction(action::kCancel, 0)), err::kBadInputData);  // no text var
}

// A handler that answers 0 to action 19 so that the translator is asked, and counts calls.
int g_handled = 0;
ErrCode CountingHandler(ScreenAction a) noexcept {
  ++g_handled;
  if (ActionCodeOf(a) == action::kHelp) return 2;  // bit 2 is cleared: 0, translate
  if (ActionCodeOf(a) == action::kCommand) return ActionArgument(a) == 5 ? 0 : 8;
  return ScreenDefaultHandling(a);
}
ScreenAction Translator(uint8_t, uint8_t keyMap, ScreenAction a) noexcept {
  if (ActionCodeOf(a) == action::kHelp) return MakeAction(action::kCommand, keyMap == 1 ? 5 : 6);
  return kActionEnd;
}

TEST_F(ScreenRunTest, EventHandlerAndTranslatorAnswerActions) {
  Run({Field('A', 2), Field('A', 2)}, "KEYMAP%=1");
  ScreenSetHandlers(CountingHandler, Translator, nullptr);
  g_handled = 0;
  // 19 -> 0 -> translated to 25/5 -> 0 -> translator ends the chain.
  EXPECT_EQ(Dispatch(action::kHelp), 0);
  EXPECT_EQ(g_handled, 2);
  EXPECT_EQ(Dispatch(action::kNextField), 0);  // the handler leaves it to the default handling
  EXPECT_EQ(ScreenCurrentField(), 1);

  // A screen without owner handlers ignores them.
  ASSERT_EQ(ScreenCreate(kNoWindow), 0);
  ScreenAt()->flags = kScreenNoOwnerHandlers;
  ScreenSetHandlers(CountingHandler, Translator, nullptr);
  EXPECT_EQ(ScreenAt()->event_handler, nullptr);
  g_handled = 0;
  EXPECT_EQ(Dispatch(action::kCommand, 5), err::kBadInputData);
  EXPECT_EQ(g_handled, 0);
}

TEST_F(ScreenRunTest, DefaultWindowActions) {
  Run({Field('A', 2), Field('A', 2)}, "FD$=A$,B$:NOEDIT$=A$");
  EXPECT_EQ(ScreenDefaultWindowActions(MakeAction(action::kScreenActivated, 0)), 0);
  EXPECT_EQ(ScreenCurrentField(), 2);
  EXPECT_EQ(ScreenDefaultWindowActions(MakeAction(action::kCancel, 0)), err::kBadInputData);
}

TEST_F(ScreenRunTest, FocusTextSetsTheCurrentFieldAndRefreshesTheListed) {
  ScreenField fields[] = {Field('A', 4), Field('A', 4), Field('A', 4)};
  uint16_t def = kNotFound;
  ASSERT_EQ(ScreenDefBuild(fields, 3, Lit("FOCUS"),
                           Lit("FD$=_A$,_B$,_C$:ASSIGN$=\",'b'+_A$,'c'+_A$\""), {}, &def),
            0);
  ASSERT_EQ(ScreenCreate(kNoWindow), 0);
  ASSERT_EQ(EnvAppend(34, Lit("'k'+'1':_B$;_C$")), 0);
  ScreenAt()->focus_text_pending = 1;
  ASSERT_EQ(ScreenGoToField(1), 0);
  ASSERT_EQ(ScreenApplyFocusText(), 0);
  EXPECT_EQ(Value(1), "k1  ");
  EXPECT_EQ(Value(2), "bk1 ");
  EXPECT_EQ(Value(3), "ck1 ");
  EXPECT_EQ(EnvCount(34), 0);
  EXPECT_EQ(ScreenApplyFocusText(), 0);  // applied once
}

TEST_F(ScreenRunTest, OpenedScreenKeepsItsFocusTextUntilUsedOrClosed) {
  SetIntegerBits(sysint::kScrStat, 2);  // a missing screen file gives a screen without fields
  ScreenLoadRequest request;
  request.file = Lit("NOPE");
  request.name = Lit("NOPE1");
  request.number = 1;
  ASSERT_EQ(ScreenOpen(request, kNoWindow, Lit("'a':")), 0) << S(PendingMessage());
  EXPECT_EQ(ScreenAt()->focus_text_pending, 1);
  EXPECT_EQ(EnvCount(34), 1);
  EXPECT_EQ(ScreenClose(), 0);
  EXPECT_EQ(EnvCount(34), 0);  // an unused focus text leaves with its screen
  ClearIntegerBits(sysint::kScrStat, 2);
  EXPECT_EQ(ScreenOpen(request, kNoWindow, kEmptyText), err::kFileNotFound);
  EXPECT_EQ(ScreenCount(), 0);
  ClearPendingMessage();
}

TEST_F(ScreenRunTest, HelpReferenceNamesThePageAndTheField) {
  Run({Field('A', 2), Field('A', 2)}, "HELP$=CUSTHELP");
  ASSERT_EQ(ScreenGoToField(2), 0);
  AreaFrame frame;
  EXPECT_EQ(S(ScreenHelpReference()), "CUSTHELP,2");
}

TEST(DisplayMetricsRecord, ReadsTheDisplayGrid) {
  const int16_t grid[kDisplayGridValues] = {26, 8, 0, 1, 1, 0};
  SetDisplayGridDefaults(grid);
  const DisplayMetrics m = ScreenDisplayMetrics();
  EXPECT_EQ(m.columns, 26);
  EXPECT_EQ(m.rows, 8);
  EXPECT_EQ(m.row_offset, 1);
  EXPECT_EQ(m.extra_rows, 1);
  EXPECT_TRUE(DisplayIsNarrow());
  const int16_t wide[kDisplayGridValues] = {31, 8, 0, 0, 0, 0};
  SetDisplayGridDefaults(wide);
  EXPECT_FALSE(DisplayIsNarrow());
}

// ---- driven by keys ------------------------------------------------------------------------------

// An owner as dialogs have one: the fields' default handling, confirmation at the end of the
// fields or with Ok, cancellation with Escape and on every close that was not a confirmation.
bool g_confirmed = false;
ErrCode DialogOwner(ScreenAction a) noexcept {
  const uint8_t code = ActionCodeOf(a);
  if (code == action::kCancel) return ScreenCancel(a);
  if (code == action::kWindowClosing) return g_confirmed ? kResultClosing : ScreenCancel(a);
  if (code == action::kCommand && ActionArgument(a) == kCommandOk) {
    g_confirmed = true;
    return ScreenConfirm(a);
  }
  ErrCode r = ScreenDefaultWindowActions(a);
  if (r != err::kBadInputData) return r;
  r = ScreenDefaultHandling(a);
  if (r == kResultEndOfFields) {
    g_confirmed = true;
    return ScreenConfirm(a);
  }
  return r;
}

class ScreenKeysTest : public ScreenRunTest {
 protected:
  // Starts the headless back end over the script, shows a screen of the fields on a dialog
  // window with its field controls and the owner above, and runs the modal loop to its end.
  void RunKeys(const std::vector<ScreenField>& fields, const std::string& params,
               const std::string& script, const char* saved = nullptr) {
    backend_ = StartHeadlessForTest(script, GridSize{40, 12});
    ASSERT_NE(backend_, nullptr);
    WindowRequest request;
    request.kind = window_kind::kAccept;
    request.title = Lit("Keys");
    request.columns = 30;
    request.rows = 4;
    request.procedure = AcceptDialogProcedure;
    const WindowHandle window = ScreenWindowCreate(request);
    ASSERT_NE(window, kNoWindow);
    Run(fields, params, window);
    const ScreenDef* def = ScreenDefCurrent();
    ASSERT_NE(def, nullptr);
    std::vector<FieldControlSpec> controls(def->field_count);
    for (uint16_t i = 0; i < def->field_count; ++i) {
      const ScreenField& f = def->fields[i];
      controls[i] = FieldControlSpec{static_cast<uint16_t>(i + 1), f.type, f.row, f.column,
                                  f.display_width, f.edit_length, f.edit_state, kNoWindow};
    }
    ASSERT_EQ(CreateScreenControls(window, controls.data(), def->field_count, def->first_edit_field,
                                   def->index_first, def->index_last, 0),
              0);
    if (saved != nullptr) {
      ASSERT_EQ(VarAssignValue(Lit("BACK$"), StrFromC(saved)), 0);
      ASSERT_EQ(ScreenLoadSavedValues(Lit("BACK$")), 0);
    }
    ScreenSetHandlers(DialogOwner, nullptr, nullptr);
    g_confirmed = false;
    ASSERT_EQ(Exec("K=0"), 0);
    ModalLoop(window);
    EXPECT_FALSE(WindowExists(window));
  }

  HeadlessBackend* backend_ = nullptr;
};

const char kOwnerParams[] = "ON_CONFIRM$=\"DONE$='yes'\":ON_CANCEL$=\"K=K+1\"";

TEST_F(ScreenKeysTest, TypingTabAndEnterConfirm) {
  RunKeys({Field('A', 5, 1, 10), Field('N', 4, 2, 10)},
          std::string(kOwnerParams) + ":ALARM$=\",'Need two';_SCRF2#>0\"", "abc<Tab>12<Enter>");
  EXPECT_EQ(Value(1), "abc  ");
  EXPECT_EQ(Value(2), "  12");  // Enter committed the typed text before the check ran
  EXPECT_EQ(Eval("DONE$"), "yes");
  EXPECT_EQ(Eval("K"), "");  // no cancel
  EXPECT_EQ(IntegerVar(sysint::kLastKey), 0);
}

TEST_F(ScreenKeysTest, ShiftTabAndF2RestoreThenEscapeCancels) {
  RunKeys({Field('A', 5, 1, 10), Field('N', 4, 2, 10)}, kOwnerParams,
          "xy<Tab>5<S-Tab><F2><Tab><F2><Esc>", "hello  99");
  EXPECT_EQ(Value(1), "hello");
  EXPECT_EQ(Value(2), "  99");
  EXPECT_EQ(Eval("DONE$"), "");
  EXPECT_EQ(Eval("K"), "2");  // once for Escape, once for the close that follows
  EXPECT_EQ(IntegerVar(sysint::kLastKey), keycode::kEscape);
}

TEST_F(ScreenKeysTest, FailingCheckOnTheLastFieldShowsItsMessageAndDoesNotConfirm) {
  RunKeys({Field('A', 5, 1, 10), Field('N', 4, 2, 10)},
          std::string(kOwnerParams) + ":ALARM$=\",'Need two';_SCRF2#>0\"", "a<Tab><Enter>");
  EXPECT_NE(backend_->SnapshotText().find("Need two"), std::string::npos)
      << backend_->SnapshotText();
  EXPECT_EQ(Eval("DONE$"), "");
  EXPECT_EQ(Eval("K"), "1");  // the end of the script closed the window
  EXPECT_EQ(Value(1), "a    ");
}

TEST_F(ScreenKeysTest, TappingAnotherFieldRunsTheCheckOfTheCurrentOne) {
  RunKeys({Field('A', 5, 1, 10), Field('A', 5, 2, 10)},
          std::string(kOwnerParams) + ":ALARM$=\"'Need one';_SCRF1$<>''\"", "<Click 2001>");
  EXPECT_NE(backend_->SnapshotText().find("Need one"), std::string::npos)
      << backend_->SnapshotText();
  EXPECT_EQ(ScreenCurrentField(), 1);  // the focus went back to the field that failed
}

TEST_F(ScreenKeysTest, ADateThatIsNoDateIsRefusedAndTheFocusStays) {
  RunKeys({Field('D', 8, 1, 10), Field('A', 5, 2, 10)}, kOwnerParams, "13-45-26<Tab><Enter>");
  EXPECT_NE(backend_->SnapshotText().find("Not a valid date: 13-45-26"), std::string::npos)
      << backend_->SnapshotText();
  EXPECT_EQ(ScreenCurrentField(), 1);
  EXPECT_EQ(Value(1), "        ");  // nothing stored
  EXPECT_EQ(Eval("DONE$"), "");
}

TEST_F(ScreenKeysTest, PassingThroughAFieldKeepsItsValue) {
  // F2 shows the loaded 1970 date with a two-digit year (read back, it would be 2070); Tab
  // passes through it and keeps the century.
  RunKeys({Field('D', 8, 1, 10), Field('A', 5, 2, 10)}, kOwnerParams, "<F2><Tab><Enter>",
          "19700101");
  EXPECT_EQ(Eval("DONE$"), "yes");
  EXPECT_EQ(Value(1), "19700101");
}

TEST_F(ScreenKeysTest, CtrlEndConfirmsFromAnyField) {
  RunKeys({Field('A', 5, 1, 10), Field('A', 5, 2, 10)}, kOwnerParams, "ab<C-End>");
  EXPECT_EQ(Value(1), "ab   ");  // Ctrl+End commits like a moving key
  EXPECT_EQ(Eval("DONE$"), "yes");
}

TEST_F(ScreenKeysTest, OkButtonTakesTheTypedText) {
  // The Ok button of a dialog confirms; the text typed into the focused field counts.
  backend_ = StartHeadlessForTest("zz<Click 3100>", GridSize{40, 12});
  WindowRequest request;
  request.kind = window_kind::kAccept;
  request.columns = 30;
  request.rows = 3;
  request.procedure = AcceptDialogProcedure;
  const WindowHandle window = ScreenWindowCreate(request);
  ASSERT_NE(window, kNoWindow);
  Run({Field('A', 5, 1, 10)}, kOwnerParams, window);
  FieldControlSpec control{1, 'A', 1, 10, 5, 5, 1, kNoWindow};
  ASSERT_EQ(CreateScreenControls(window, &control, 1, 0, 0, 0, 0), 0);
  ASSERT_NE(CreateOkButton(window), kNoWindow);
  ScreenSetHandlers(DialogOwner, nullptr, nullptr);
  g_confirmed = false;
  ModalLoop(window);
  EXPECT_EQ(Value(1), "zz   ");
  EXPECT_EQ(Eval("DONE$"), "yes");
}

}  // namespace
}  // namespace zuda
