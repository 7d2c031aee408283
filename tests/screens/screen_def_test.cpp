// Screen definitions: reading screen file pairs, the build from field records, the field
// variables, editing order, flags, keywords, field checks and the shared table.
#include "screens/screen_def.h"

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
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "platform/fonts.h"
#include "screens/geometry.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

// ZUDA_FIXTURES is a directory that the build has to define as a macro; the name is taken relative
// to screens/def below it.
std::string Fixture(const std::string& name) {
  return ReadFile(std::string(ZUDA_FIXTURES) + "/screens/def/" + name);
}

// Counts the block table entries that hold data and belong to kScreens. One loaded definition
// holds one block, so a count of 0 after a failed load or build shows that nothing of it was kept.
uint16_t ScreenBlocksHeld() {
  uint16_t held = 0;
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry e;
    if (BlockEntryAt(i, &e) == 0 && e.data != nullptr && e.owner == owner::kScreens) ++held;
  }
  return held;
}

// A field as a screen file or a FieldSpec parser gives it.
ScreenField Field(char type, uint16_t width, int16_t row = 1, int16_t column = 10) {
  ScreenField f;
  f.type = type;
  f.row = row;
  f.column = column;
  // A date wider than 8 is edited at full width but stored in 8 characters: type 'D' with width 12
  // gives stored length 8 and edit length 12. Other types store what they edit.
  f.stored_length = type == 'D' && width > 8 ? 8 : width;
  f.edit_length = width;
  f.display_width = width;
  return f;
}

// The checks in TearDown belong to each test here: a test that leaves the string area, the
// parameter blocks or the line queue changed fails even when its own expectations hold.
class ScreenDefTest : public RuntimeTest {
 protected:
  ScreenDefTest() : RuntimeTest(kEvaluator) {}
  void SetUp() override {
    // A fatal assertion inside the base SetUp would just return from that function; the macro
    // makes this SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ClearPendingMessage();
    // With 0 grid columns the build does not cut display widths, so fields keep the width they
    // were given. Tests of the limit set their own grid or use SCREENSIZE$.
    const int16_t grid[kDisplayGridValues] = {0, 0, 0, 0, 0, 0};
    SetDisplayGridDefaults(grid);
    GridClearOverride();
    // Taken last, so that anything the setup itself leaves in the string area is not counted as a
    // change made by the test.
    top_ = AreaTop();
  }
  // The balance checks come first, on the state the test left behind. Then the release of all
  // definitions has to bring the screen blocks to 0, whatever the test still held, and the base
  // class is torn down last.
  void TearDown() override {
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    EXPECT_EQ(ParamBlockDepth(), 0) << "parameter block left pushed";
    EXPECT_EQ(EnvCount(env::kLineQueue), 0) << "lines left queued";
    ScreenDefReleaseAll();
    EXPECT_EQ(ScreenBlocksHeld(), 0);
    GridClearOverride();
    RuntimeTest::TearDown();
  }

  // Files are put under "apps/", which the loads then name as "\\apps\\" without an extension; the
  // loader adds .PAN and .PPN.
  void PutFixture(const std::string& name) { Put("apps/" + name, Fixture(name)); }
  ErrCode LoadDictionaryFixture() {
    PutFixture("ZUDICC.DAT");
    return LoadDictionary(Lit("ZU"), Lit("\\apps"), Lit("\\data"));
  }

  // A successful load stores the index and makes the definition current, but takes no reference:
  // the count stays 0 until ScreenDefAcquire. The request's columns and rows keep their defaults,
  // so a test that needs them fills in its own request.
  ErrCode Load(const char* file, const char* name, uint16_t number, uint16_t* index,
               uint8_t main_file = 0) {
    ScreenLoadRequest request;
    request.file = StrFromC(file);
    request.name = StrFromC(name);
    request.number = number;
    request.main_file = main_file;
    return ScreenDefLoad(request, index);
  }

  // Builds under the fixed name "TEST". Unlike a load, a build does not look for an existing
  // definition of that name, so one test can build several times and get a new definition each
  // time. An empty vector is passed as nullptr with count 0, for screens whose fields come from
  // FD$ alone.
  ErrCode Build(const std::vector<ScreenField>& fields, const std::string& params,
                uint16_t* index, ScreenBuildOptions options = {}) {
    return ScreenDefBuild(fields.empty() ? nullptr : fields.data(),
                          static_cast<uint16_t>(fields.size()), Lit("TEST"), T(params), options,
                          index);
  }

  std::string Pending() { return S(PendingMessage()); }
  // The result is copied into a std::string before the frame goes out of scope, so the returned
  // text does not depend on string area space used during the call. Item 0 asks for the whole
  // value, items from 1 for one entry of its list.
  std::string Keyword(StrVal block, StrVal keyword, uint16_t item) {
    AreaFrame frame;
    return S(ScreenKeywordIn(block, keyword, item));
  }
  std::string CurrentKeyword(StrVal keyword) {
    AreaFrame frame;
    return S(ScreenKeywordValue(keyword, 0));
  }
  std::string Names(const ScreenDef& def) { return S(ScreenFieldListText(def)); }
  // The field number n counts from 1, while def.fields is indexed from 0: the first field is n = 1
  // and fields[0].
  std::string Param(const ScreenDef& def, uint16_t n, uint16_t which) {
    return S(ScreenFieldParam(def, n, which));
  }
  // A failed assertion here returns from this helper and marks the test as failed, but the calling
  // test goes on.
  void SetText(const char* name, const char* value) {
    ASSERT_EQ(VarAssignValue(StrFromC(name), StrFromC(value)), 0);
  }

  AreaMark top_ = 0;
};

// ---- screen files ---------------------------------------------------------------------------

TEST_F(ScreenDefTest, ScreenFileGivesFieldsInFileOrderLabelsAndStrip) {
  PutFixture("CUST.PAN");
  PutFixture("CUST.PPN");
  uint16_t index = kNotFound;
  // The expected values below follow from the two fixture files put above: the PAN gives fields,
  // labels and strip, the PPN gives the parameter block.
  ASSERT_EQ(Load("\\apps\\CUST", "CUST1", 1, &index), 0) << Pending();
  const ScreenDef* def = ScreenDefAt(index);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(ScreenDefCurrentIndex(), index);
  // Loading alone does not count as use; a window has to acquire the definition.
  EXPECT_EQ(def->reference_count, 0);
  EXPECT_EQ(S(def->name), "CUST1");

  // The name line comes first in the file, so it is field 1; screen 2's line is not read.
  ASSERT_EQ(def->field_count, 4);
  // Values are packed in field order by stored length, without gaps: 0, then 20, then 20 + 6 = 26.
  // The date takes 8 and not its edit length of 12, so the last field starts at 34 and its one
  // character makes the total 35.
  const struct {
    int16_t row;
    char type;
    uint16_t stored, edit, offset;
  } expected[] = {{2, 'A', 20, 20, 0}, {1, 'N', 6, 6, 20}, {3, 'D', 8, 12, 26}, {4, 'L', 1, 1, 34}};
  for (uint16_t i = 0; i < 4; ++i) {
    const ScreenField& f = def->fields[i];
    EXPECT_EQ(f.row, expected[i].row) << i;
    EXPECT_EQ(f.column, 8) << i;
    EXPECT_EQ(f.type, expected[i].type) << i;
    EXPECT_EQ(f.stored_length, expected[i].stored) << i;
    EXPECT_EQ(f.edit_length, expected[i].edit) << i;
    EXPECT_EQ(f.display_width, expected[i].edit) << i;
    EXPECT_EQ(f.value_offset, expected[i].offset) << i;
    EXPECT_EQ(f.control, kNoWindow);
    const ValueSpan span = ScreenValueSpan(*def, static_cast<uint16_t>(i + 1));
    EXPECT_EQ(span.offset, expected[i].offset);
    EXPECT_EQ(span.length, expected[i].stored);
  }
  EXPECT_EQ(def->value_length, 35);
  // There is no field 5, and offset 0xFFFF says so.
  EXPECT_EQ(ScreenValueSpan(*def, 5).offset, 0xFFFF);

  ASSERT_EQ(def->label_count, 2);
  EXPECT_EQ(S(ScreenDefLabel(*def, 0).text), "Code:");
  EXPECT_EQ(ScreenDefLabel(*def, 0).row, 1);
  EXPECT_EQ(ScreenDefLabel(*def, 0).column, 2);
  EXPECT_EQ(S(ScreenDefLabel(*def, 1).text), "Name:");
  EXPECT_EQ(S(def->strip_text), "Customer strip");

  // Two names in FD$ for four fields: the rest are generated by type and put in front.
  EXPECT_EQ(Names(*def), "NAME$,CODE#,_SCRF3$,_SCRF4#");
  // Searching backwards from position 0 tests for a prefix. The completed list goes in front in
  // quotes, as it contains commas, and the FD$ from the file remains behind it.
  EXPECT_EQ(S(def->params).rfind("FD$=\"NAME$,CODE#,_SCRF3$,_SCRF4#\":FD$=NAME$,CODE#:", 0), 0u)
      << S(def->params);
  EXPECT_EQ(ScreenFieldNumber(*def, Lit("_SCRF3$")), 3);
  // Field names are compared with case. Since numbers start at 1, 0 means not found.
  EXPECT_EQ(ScreenFieldNumber(*def, Lit("_scrf3$")), 0);

  // EDIT$ orders code before name; the hidden field stays hidden though EDIT$ lists it.
  EXPECT_EQ(def->fields[0].edit_state, 2);
  EXPECT_EQ(def->fields[1].edit_state, 1);
  EXPECT_EQ(def->fields[2].edit_state, 3);
  EXPECT_EQ(def->fields[3].edit_state, editstate::kHidden);
  EXPECT_EQ(def->fields[3].flags & fieldflag::kEditable, 0);
  uint16_t order[8] = {};
  // The two numbers limit the editing positions, not the field numbers, and the result is sorted
  // by position: field 2 has position 1, so it comes first. The later call with 2 and 2 therefore
  // finds field 1.
  ASSERT_EQ(ScreenFieldsByFlags(*def, fieldflag::kEditable, 1, 80, order, 8), 3);
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(order[1], 1);
  EXPECT_EQ(order[2], 3);
  EXPECT_EQ(ScreenFieldsByFlags(*def, fieldflag::kEditable, 2, 2, order, 8), 1);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(def->fields[0].flags & fieldflag::kAlarm, fieldflag::kAlarm);
}

TEST_F(ScreenDefTest, LoadingTwiceSharesOneDefinitionWithReferenceCounts) {
  PutFixture("CUST.PAN");
  PutFixture("CUST.PPN");
  uint16_t first = kNotFound, second = kNotFound;
  ASSERT_EQ(Load("\\apps\\CUST", "CUST1", 1, &first), 0);
  ASSERT_EQ(ScreenDefAcquire(first), 0);
  // The second load finds the definition by its name and returns the same index. Each window adds
  // its own reference, so two releases are needed before the definition goes.
  ASSERT_EQ(Load("\\apps\\CUST", "CUST1", 1, &second), 0);
  ASSERT_EQ(ScreenDefAcquire(second), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(RecordCount(rslot::kScreenDefs), 1);
  EXPECT_EQ(ScreenDefAt(first)->reference_count, 2);
  EXPECT_EQ(ScreenDefAt(first)->label_count, 2);  // the labels serve the second window
  EXPECT_EQ(ScreenBlocksHeld(), 1);

  // Another screen of the same file is another definition; releasing it keeps the index of
  // the first valid.
  uint16_t other = kNotFound;
  ASSERT_EQ(Load("\\apps\\CUST", "CUST2", 2, &other), 0);
  // These two definitions take elements 0 and 1; the numbers expected further down build on that.
  EXPECT_EQ(other, first + 1);
  EXPECT_EQ(Names(*ScreenDefAt(other)), "OTHER$");
  EXPECT_EQ(ScreenDefAt(other)->field_count, 1);

  EXPECT_EQ(ScreenDefRelease(first), 0);
  EXPECT_EQ(ScreenDefAt(first)->reference_count, 1);
  EXPECT_EQ(ScreenDefRelease(first), 0);
  // The element is now free but stays in the table, because removing it would shift CUST2 to
  // another index. A further release of the free element is an error and changes nothing for the
  // others.
  EXPECT_EQ(ScreenDefAt(first), nullptr);
  EXPECT_EQ(ScreenDefFind(Lit("CUST1")), kNotFound);
  EXPECT_EQ(ScreenDefFind(Lit("CUST2")), other);
  EXPECT_EQ(ScreenDefRelease(first), err::kScreenStructError);

  // The freed element is reused by the next build.
  uint16_t again = kNotFound;
  ASSERT_EQ(Load("\\apps\\CUST", "CUST3", 1, &again), 0);
  EXPECT_EQ(again, first);
  uint16_t reused = kNotFound;
  // The request asks for screen 1, yet gets the fields of screen 2: the name alone decides about
  // reuse, not the number. A caller must use a different name for each screen.
  ASSERT_EQ(Load("\\apps\\CUST", "CUST2", 1, &reused), 0);  // found by name: not rebuilt
  EXPECT_EQ(reused, other);
  EXPECT_EQ(Names(*ScreenDefAt(reused)), "OTHER$");

  // The newest definition of a name is the one found, whatever its element.
  uint16_t older = kNotFound, newer = kNotFound;
  ASSERT_EQ(Build({Field('A', 3)}, "", &older), 0);
  EXPECT_EQ(older, 2);
  // This definition was loaded but not acquired, so a single release removes it and frees element
  // 0.
  ASSERT_EQ(ScreenDefRelease(again), 0);
  ASSERT_EQ(Build({Field('A', 4)}, "", &newer), 0);
  EXPECT_EQ(newer, 0);
  // Two definitions named TEST exist now, the older in element 2 and the newer in element 0. A
  // search by index from either end could not tell their age, so the order of creation has to be
  // kept apart from the index.
  EXPECT_EQ(ScreenDefFind(Lit("TEST")), newer);
  EXPECT_EQ(ScreenDefRelease(newer), 0);
  EXPECT_EQ(ScreenDefFind(Lit("TEST")), older);
  EXPECT_EQ(ScreenDefRelease(older), 0);  // the last element: cut off
  // Three elements become two. Element 0 is free again but still counts, since CUST2 in element 1
  // lies behind it.
  EXPECT_EQ(RecordCount(rslot::kScreenDefs), 2);
}

TEST_F(ScreenDefTest, MissingFilesAndStatusBits) {
  // No PAN: 164 with its name; nothing stays pushed or queued.
  uint16_t index = kNotFound;
  EXPECT_EQ(Load("\\apps\\NONE", "N", 1, &index), err::kFileNotFound);
  EXPECT_EQ(Pending(), "\\apps\\NONE.PAN");
  // A failed load leaves the caller's index at kNotFound and holds no block.
  EXPECT_EQ(index, kNotFound);
  EXPECT_EQ(ScreenBlocksHeld(), 0);

  // With _SCRSTAT bit 2 the screen simply has no fields; bits 1, 2, 4 are cleared by the load
  // and bits 8..128 before it (they are not in the load flags).
  ASSERT_EQ(SetIntegerVar(sysint::kScrStat, 2 | 4 | 8 | 256), 0);
  ASSERT_EQ(Load("\\apps\\NONE", "N", 1, &index), 0);
  EXPECT_EQ(ScreenDefAt(index)->field_count, 0);
  // The variable held 2 + 4 + 8 + 256 = 270. Bit 8 is dropped before the flags are taken, which
  // leaves 262; afterwards bits 2 and 4 go too, and 256 remains in the variable.
  EXPECT_EQ(ScreenDefAt(index)->load_flags, 2 | 4 | 256);
  EXPECT_EQ(IntegerVar(sysint::kScrStat), 256);

  // A PAN without its PPN gives an empty block: every name is generated.
  Put("apps/ONLY.PAN", "\" 11 1 5 0 0 3A\"\r\n\" 11 2 5 0 0 3N\"\r\n");
  // The types in the PAN decide the generated names: 'A' ends in "$", 'N' in "#".
  ASSERT_EQ(Load("\\apps\\ONLY", "O", 1, &index), 0);
  EXPECT_EQ(Names(*ScreenDefAt(index)), "_SCRF1$,_SCRF2#");
}

TEST_F(ScreenDefTest, BrokenLinesStopTheLoadWithTheLineAsMessage) {
  // A line starts with the screen number in two characters, which the message leaves out. Then
  // come a kind digit (1 for a field, 0 for a text) and numbers of two characters each, with row
  // and column first and the width last, then the type letter. So in "1 1 5 0 03 A" the width
  // reads as "3 ", a digit followed by a blank, which is refused. For a V field the width position
  // names the variable instead: 7 leads to _V7$.
  const struct {
    const char* line;
    ErrCode code;
    const char* pending;
  } cases[] = {
      {"\" 11 1 5 0 0 3\"", err::kScreenStructError, "1 1 5 0 0 3"},   // no type letter
      {"\" 11 x 5 0 0 3A\"", err::kScreenStructError, "1 x 5 0 0 3A"},  // row not a number
      {"\" 11 0 5 0 0 3A\"", err::kScreenStructError, "1 0 5 0 0 3A"},  // row 0
      {"\" 11 1 5 0 03 A\"", err::kScreenStructError, "1 1 5 0 03 A"},  // blank after digit
      {"\" 11 1 5 0 0 3 \"", err::kScreenStructError, "1 1 5 0 0 3 "},  // blank type
      {"\" 10 1\"", err::kScreenStructError, "0 1"},                    // short text line
      {"\" 11 1 5 0 0 7V\"", err::kVariableScreenField, "1 1 5 0 0 7V"},  // no _V7$
  };
  for (const auto& c : cases) {
    // A valid line comes first, so the message must name the line that failed, and the field
    // already read must not survive the failure.
    Put("apps/BAD.PAN", std::string("\" 11 1 1 0 0 2A\"\r\n") + c.line + "\r\n");
    ClearPendingMessage();
    uint16_t index = kNotFound;
    EXPECT_EQ(Load("\\apps\\BAD", "BAD", 1, &index), c.code) << c.line;
    EXPECT_EQ(Pending(), c.pending) << c.line;
    EXPECT_EQ(ScreenBlocksHeld(), 0) << c.line;
    EXPECT_EQ(ScreenDefFind(Lit("BAD")), kNotFound);
  }

  // A V field takes its real type and width from its variable.
  ASSERT_EQ(VarAssignValue(Lit("_V7$"), Lit("N12")), 0);
  Put("apps/BAD.PAN", "\" 11 1 5 0 0 7V\"\r\n");
  uint16_t index = kNotFound;
  ASSERT_EQ(Load("\\apps\\BAD", "BAD", 1, &index), 0) << Pending();
  // The value N12 splits into type 'N' and width 12; the 7 from the file was just the variable's
  // number and is not used as a width.
  EXPECT_EQ(ScreenDefAt(index)->fields[0].type, 'N');
  EXPECT_EQ(ScreenDefAt(index)->fields[0].edit_length, 12);
  EXPECT_EQ(Names(*ScreenDefAt(index)), "_SCRF1#");
}

TEST_F(ScreenDefTest, MoreThan78FieldLinesDoNotLoad) {
  // Writes the given number of valid field lines for screen 1. The rows repeat from 1 to 20, so
  // they fit their two characters and no line is refused for its row.
  const auto write = [this](const char* file, int fields) {
    std::string pan;
    for (int i = 0; i < fields; ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "\" 11%2d 5 0 0 2A\"\r\n", i % 20 + 1);
      pan += line;
    }
    Put(std::string("apps/") + file, pan);
  };
  write("BIG.PAN", 79);
  uint16_t index = kNotFound;
  EXPECT_EQ(Load("\\apps\\BIG", "BIG", 1, &index), err::kScreenStructError);
  // Here the message is the file name and not a line, because no single line is wrong.
  EXPECT_EQ(Pending(), "\\apps\\BIG.PAN");
  EXPECT_EQ(ScreenBlocksHeld(), 0);

  write("FULL.PAN", 78);
  ASSERT_EQ(Load("\\apps\\FULL", "FULL", 1, &index), 0) << Pending();
  EXPECT_EQ(ScreenDefAt(index)->field_count, 78);
  // 78 fields of 2 characters give 156. Editing positions end at 78 and so cannot meet 81, the
  // state of a hidden field.
  EXPECT_EQ(ScreenDefAt(index)->value_length, 156);
  EXPECT_EQ(ScreenDefAt(index)->fields[77].edit_state, 78);

  // The limit holds in the build as well, so field records that do not come from a file cannot
  // exceed it.
  std::vector<ScreenField> many(79, Field('A', 1));
  EXPECT_EQ(Build(many, "", &index), err::kScreenStructError);
}

TEST_F(ScreenDefTest, CollectedTextsGoToTheSecondQueue) {
  PutFixture("CUST.PAN");
  PutFixture("CUST.PPN");
  ASSERT_EQ(SetIntegerVar(sysint::kScrStat, 1), 0);
  uint16_t index = kNotFound;
  ASSERT_EQ(Load("\\apps\\CUST", "CUST1", 1, &index), 0);
  // With bit 1 of _SCRSTAT the texts go to the queue and not into the definition. Each queued line
  // keeps kind, row and column in front of the text: "0 1 2Code:" is row 1, column 2. The strip
  // text is not affected.
  EXPECT_EQ(ScreenDefAt(index)->label_count, 0);
  ASSERT_EQ(EnvCount(env::kSecondQueue), 2);
  EXPECT_EQ(S(EnvRead(env::kSecondQueue, 0)), "0 1 2Code:");
  EXPECT_EQ(S(EnvRead(env::kSecondQueue, 1)), "0 2 2Name:");
  EXPECT_EQ(S(ScreenDefAt(index)->strip_text), "Customer strip");
  // The bit serves one load; a later load would keep its labels again.
  EXPECT_EQ(IntegerVar(sysint::kScrStat), 0);
  (void)EnvTruncate(env::kSecondQueue, 0);
}

// ---- the build ------------------------------------------------------------------------------

TEST_F(ScreenDefTest, EditingOrderFromHiddenNoEditAndEdit) {
  // A field starts with its own number as its state. A field in EDIT$ gets its place in that list
  // instead, while fields not listed keep their number, so two can share one: with EDIT$=C$,A$
  // field C$ gets 1, A$ gets 2 and B$ keeps 2. State 0 is read-only and 81 is hidden.
  const struct {
    const char* params;
    int16_t states[3];
  } cases[] = {
      {"", {1, 2, 3}},
      {"EDIT$=C$,A$", {2, 2, 1}},
      {"EDIT$=C$,A$:NOEDIT$=A$", {0, 2, 1}},       // NOEDIT$ wins over EDIT$
      {"EDIT$=C$,A$:HIDDEN$=C$", {2, 2, 81}},      // HIDDEN$ wins over EDIT$
      {"NOEDIT$=\"A$,B$\":HIDDEN$=B$", {0, 81, 3}},
      {"NOEDIT$=[FIRST$]", {0, 2, 3}},             // bracket expansion of NOEDIT$
      {"NOEDIT$=A$,B$:BEGINFLD%=3", {0, 2, 3}},    // first edit field 2 is exempt
  };
  // Has to be set before the builds, which expand the brackets: [FIRST$] becomes A$, so field 1
  // ends up read-only.
  SetText("FIRST$", "A$");
  for (const auto& c : cases) {
    uint16_t index = kNotFound;
    ASSERT_EQ(Build({Field('A', 2), Field('A', 2), Field('A', 2)}, std::string("FD$=A$,B$,C$:") +
                                                                          c.params,
                    &index),
              0)
        << c.params << " " << Pending();
    const ScreenDef* def = ScreenDefAt(index);
    for (uint16_t i = 0; i < 3; ++i) {
      EXPECT_EQ(def->fields[i].edit_state, c.states[i]) << c.params << " field " << i + 1;
      // The flag must agree with the state: editable means a position, neither 0 nor 81.
      EXPECT_EQ((def->fields[i].flags & fieldflag::kEditable) != 0,
                c.states[i] != 0 && c.states[i] != 81)
          << c.params;
    }
    (void)ScreenDefRelease(index);
  }
}

TEST_F(ScreenDefTest, FieldFlagsReferencesWidthsAndTypes) {
  // Items belong to fields by position, and an empty item gives the field nothing. Within an item
  // ";" separates parts, so "C$;D$" is one update list for field 2. CLEAR$ works the other way
  // round: 1 switches clearing off, while 0 or an empty item sets kClear, so 1,0,,1 marks fields 2
  // and 3.
  const std::string params =
      "FD$=A$,B$,C$,D$:ASSIGN$=\",X$+'1'\":ALARM$=\"'Need';A$<>''\":"
      "PERFORM$=\"N=1,,M=2\":UPDFIELDS$=\",C$;D$\":WINDOWS$=\"w;1;,w;2;x\":"
      "CLEAR$=1,0,,1:WIDTHS$=0,5:TYPES$=0,0,78:SET$=abc:RELOPT%=3:IK$(1)=\"K1,K2\":"
      "KEYMAP%=1:MAX_IDS_ATTR%=2:UNICNDX%=1:SCREENSIZE$=30,12,2";
  uint16_t index = kNotFound;
  ASSERT_EQ(Build({Field('A', 4), Field('A', 10), Field('A', 3), Field('N', 6)}, params, &index),
            0)
      << Pending();
  const ScreenDef* def = ScreenDefAt(index);
  // Field 1 has no kWindow although WINDOWS$ gives it "w;1;", as the part after the second
  // semicolon is empty. Field 2, with "w;2;x", has the flag.
  const struct {
    uint16_t flags;
    const char* assign;
    const char* alarm;
    const char* perform;
    const char* update;
  } expected[] = {
      {fieldflag::kPerform | fieldflag::kAlarm | fieldflag::kEditable, "", "'Need';A$<>''",
       "N=1", ""},
      {fieldflag::kClear | fieldflag::kAssign | fieldflag::kUpdate | fieldflag::kWindow |
           fieldflag::kEditable,
       "X$+'1'", "", "", "C$;D$"},
      {fieldflag::kClear | fieldflag::kPerform | fieldflag::kEditable, "", "", "M=2", ""},
      {fieldflag::kEditable, "", "", "", ""},
  };
  for (uint16_t i = 1; i <= 4; ++i) {
    // Compares the complete flag word, so an extra flag fails as well as a missing one.
    EXPECT_EQ(def->fields[i - 1].flags, expected[i - 1].flags) << i;
    EXPECT_EQ(Param(*def, i, fieldref::kAssign), expected[i - 1].assign) << i;
    EXPECT_EQ(Param(*def, i, fieldref::kAlarm), expected[i - 1].alarm) << i;
    EXPECT_EQ(Param(*def, i, fieldref::kPerform), expected[i - 1].perform) << i;
    EXPECT_EQ(Param(*def, i, fieldref::kUpdFields), expected[i - 1].update) << i;
  }
  EXPECT_EQ(Param(*def, 2, fieldref::kWindows), "w;2;x");
  EXPECT_EQ(Param(*def, 1, fieldref::kWindows), "w;1;");
  EXPECT_EQ(Param(*def, 4, fieldref::kFd), "D$");

  // Widths: 0 keeps the width; 5 replaces it; then the screen's 30 columns less the column
  // (10) and the column offset (2) limit every field to 18.
  EXPECT_EQ(def->fields[0].display_width, 4);
  EXPECT_EQ(def->fields[1].display_width, 5);
  EXPECT_EQ(def->fields[2].type, 'N');  // TYPES$ 78
  // An item 0 in TYPES$ keeps the type from the field record, as 0 does for the widths.
  EXPECT_EQ(def->fields[0].type, 'A');

  EXPECT_EQ(S(ScreenDefParamText(*def, def->set_ref)), "abc");
  // The keyword holds "K1,K2", and the reference covers its first item.
  EXPECT_EQ(S(ScreenDefParamText(*def, def->ik1_ref)), "K1");
  EXPECT_EQ(S(ScreenDefParamText(*def, def->relopt_ref)), "3");
  EXPECT_EQ(def->key_map, 1);
  // The build also copies the key map into the system variable, so building a screen changes state
  // outside its definition.
  EXPECT_EQ(IntegerVar(sysint::kKeyMap), 1);
  EXPECT_EQ(def->index_mode, 2);
  EXPECT_EQ(def->id_count, 2);
  EXPECT_EQ(def->screen_size[0], 30);
  EXPECT_EQ(def->screen_size[1], 12);
  EXPECT_EQ(def->screen_size[2], 2);
  // SCREENSIZE$ gives three numbers; the absent fourth is 0.
  EXPECT_EQ(def->screen_size[3], 0);

  ScreenField copy;
  EXPECT_EQ(ScreenFieldRecord(*def, 2, &copy), 0);
  EXPECT_EQ(copy.display_width, 5);
  // Field numbers run from 1 to 4 here, so 0 and 5 are both refused.
  EXPECT_EQ(ScreenFieldRecord(*def, 0, &copy), err::kDataOutBound);
  EXPECT_EQ(ScreenFieldRecord(*def, 5, &copy), err::kDataOutBound);

  uint16_t out[8] = {};
  // One matching flag is enough: field 1 comes in through kAlarm, fields 2 and 3 through kClear.
  ASSERT_EQ(ScreenFieldsByFlags(*def, fieldflag::kClear | fieldflag::kAlarm, 1, 99, out, 8), 3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 3);
  // Commas and semicolons both separate names, an unknown name is skipped without an error, and
  // the numbers follow the order of the list.
  ASSERT_EQ(ScreenFieldNumbers(*def, Lit("D$;NOPE,B$"), out, 8), 2);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 2);

  ScreenDef& writable = *ScreenDefAt(index);
  // MAX_IDS_ATTR%=2 gives the definition two slots. 3100 and 3000 fill them, so 3001 is refused,
  // while setting 3100 again replaces its value. Reading an id without a slot gives 0.
  EXPECT_EQ(ScreenDefSetIdAttribute(writable, 3100, 7), 0);
  EXPECT_EQ(ScreenDefSetIdAttribute(writable, 3000, 8), 0);
  EXPECT_EQ(ScreenDefSetIdAttribute(writable, 3100, 9), 0);  // its own slot again
  EXPECT_EQ(ScreenDefSetIdAttribute(writable, 3001, 1), err::kStructMemError);
  EXPECT_EQ(ScreenDefIdAttribute(writable, 3100), 9);
  EXPECT_EQ(ScreenDefIdAttribute(writable, 3001), 0);
}

TEST_F(ScreenDefTest, DisplayWidthStaysOnTheScreen) {
  const int16_t grid[kDisplayGridValues] = {26, 8, 1, 0, 0, 0};
  SetDisplayGridDefaults(grid);
  uint16_t index = kNotFound;
  ASSERT_EQ(Build({Field('A', 30, 1, 10), Field('A', 5, 2, 10), Field('A', 5, 3, 40)}, "",
                  &index),
            0);
  const ScreenDef* def = ScreenDefAt(index);
  EXPECT_EQ(def->fields[0].display_width, 15);  // 26 - 10 - 1
  EXPECT_EQ(def->fields[1].display_width, 5);
  // 26 - 40 - 1 is negative, and the width stops at 0 instead of wrapping around as an unsigned
  // number.
  EXPECT_EQ(def->fields[2].display_width, 0);
  EXPECT_EQ(def->fields[0].stored_length, 30);  // the value keeps its length
}

TEST_F(ScreenDefTest, ScreenSizeSetsTheGridOverrideOnEveryLoad) {
  // Two screens in one file, each with a field at row 1, column 10 and width 30. Two-digit numbers
  // leave no blanks between the parts of a line.
  Put("apps/SIZE.PAN", "\" 11 110 0 030A\"\r\n\" 21 110 0 030A\"\r\n");
  // The line starts with screen number 01, so SCREENSIZE$ applies to screen 1 and leaves screen 2
  // to the request.
  Put("apps/SIZE.PPN", "01 SCREENSIZE$=20,6,1\r\n");
  ScreenLoadRequest request;
  request.file = Lit("\\apps\\SIZE");
  request.name = Lit("SIZE");
  request.number = 1;
  // Unlike the grid from SCREENSIZE$, 40 by 10 has to differ from it, so that the expectations
  // show which of the two won.
  request.columns = 40;
  request.rows = 10;
  uint16_t index = kNotFound;
  ASSERT_EQ(ScreenDefLoad(request, &index), 0) << Pending();
  EXPECT_EQ(GridActive().columns, 20);
  EXPECT_EQ(GridActive().rows, 6);
  EXPECT_EQ(GridActive().column_offset, 1);
  EXPECT_EQ(ScreenDefAt(index)->fields[0].display_width, 9);  // 20 - 10 - 1

  // Closing a screen clears the override; the reused definition sets it again.
  GridClearOverride();
  ASSERT_EQ(ScreenDefLoad(request, &index), 0);
  EXPECT_EQ(GridActive().columns, 20);

  // Without SCREENSIZE$ the request's columns and rows are the screen's size.
  GridClearOverride();
  request.number = 2;
  // A new name is needed along with the new number, otherwise the load would return the definition
  // of SIZE with its 20 columns.
  request.name = Lit("SIZE2");
  ASSERT_EQ(ScreenDefLoad(request, &index), 0);
  EXPECT_EQ(GridActive().columns, 40);
  EXPECT_EQ(GridActive().rows, 10);
}

TEST_F(ScreenDefTest, PerFieldKeywordGivesPerformAndUpdateList) {
  // The keyword of a field is its name plus "$", so A$$ belongs to A$. Its first item is the
  // statement and the rest the update list: "X=1,B$,C$" splits into X=1 and B$,C$. The value of
  // B$$ starts with an underscored name, so the whole of it is the update list.
  const std::string params =
      "FD$=A$,B$,C$:A$$=\"X=1,B$,C$\":B$$=\"__SCRF3$,C$\":C$$=\"Y=2\"";
  uint16_t index = kNotFound;
  ASSERT_EQ(Build({Field('A', 2), Field('A', 2), Field('A', 2)}, params, &index), 0);
  const ScreenDef* def = ScreenDefAt(index);
  EXPECT_EQ(Param(*def, 1, fieldref::kPerform), "X=1");
  EXPECT_EQ(Param(*def, 1, fieldref::kUpdFields), "B$,C$");
  EXPECT_EQ(Param(*def, 2, fieldref::kPerform), "");
  EXPECT_EQ(Param(*def, 2, fieldref::kUpdFields), "__SCRF3$,C$");
  EXPECT_EQ(Param(*def, 3, fieldref::kPerform), "Y=2");
  EXPECT_EQ(Param(*def, 3, fieldref::kUpdFields), "");
  // Masked to the two flags in question: an update list alone must not set kPerform.
  EXPECT_EQ(def->fields[1].flags & (fieldflag::kPerform | fieldflag::kUpdate), fieldflag::kUpdate);
  (void)ScreenDefRelease(index);

  // A quoted value is read with its quotes: "_B$" names an update list, not a statement.
  ASSERT_EQ(Build({Field('A', 2), Field('A', 2)}, "FD$=A$,B$:A$$=\"_B$\"", &index), 0);
  EXPECT_EQ(Param(*ScreenDefAt(index), 1, fieldref::kPerform), "");
  EXPECT_EQ(Param(*ScreenDefAt(index), 1, fieldref::kUpdFields), "_B$");
  (void)ScreenDefRelease(index);

  // With a PERFORM$ keyword in the block, the fields' own keywords are not read.
  ASSERT_EQ(Build({Field('A', 2), Field('A', 2), Field('A', 2)}, params + ":PERFORM$=,Z=3",
                  &index),
            0);
  // PERFORM$ has an empty first item, and that stands: X=1 from A$$ is not used to fill the gap,
  // nor is its update list.
  EXPECT_EQ(Param(*ScreenDefAt(index), 1, fieldref::kPerform), "");
  EXPECT_EQ(Param(*ScreenDefAt(index), 2, fieldref::kPerform), "Z=3");
  EXPECT_EQ(Param(*ScreenDefAt(index), 1, fieldref::kUpdFields), "");
}

TEST_F(ScreenDefTest, IndexAreaMainFileAndFileBindings) {
  ASSERT_EQ(LoadDictionaryFixture(), 0) << Pending();
  // FILEDEF$: a field reference, two numbers, nothing; item n + 1 is the main file.
  const std::string params =
      "FD$=K$,N$,L$,X$:BOUNDS$=N$,L$:FILEDEF$=\"CODE{1},1;2,DOC{2},,1\"";
  uint16_t index = kNotFound;
  ASSERT_EQ(Build({Field('A', 4), Field('A', 6), Field('A', 3), Field('A', 3)}, params, &index),
            0)
      << Pending();
  const ScreenDef* def = ScreenDefAt(index);
  EXPECT_EQ(def->main_file, 1);
  EXPECT_EQ(def->index_first, 2);
  EXPECT_EQ(def->index_last, 3);
  EXPECT_EQ(def->fields[0].file, 1);
  EXPECT_EQ(def->fields[0].field, 1);
  EXPECT_EQ(def->fields[1].field, 2);
  EXPECT_EQ(def->fields[2].file, 2);
  // The main file decides the second flag: field 1 is bound to file 1 and has both, field 3 is
  // bound to file 2 and has kBound alone.
  EXPECT_EQ(def->fields[0].flags & (fieldflag::kBound | fieldflag::kMainFile),
            fieldflag::kBound | fieldflag::kMainFile);
  EXPECT_EQ(def->fields[2].flags & (fieldflag::kBound | fieldflag::kMainFile), fieldflag::kBound);
  EXPECT_EQ(def->fields[2].edit_state, 0);  // bound to another file: read-only
  EXPECT_EQ(def->fields[3].flags & fieldflag::kBound, 0);
  (void)ScreenDefRelease(index);

  // The caller's index area and main file win.
  ScreenBuildOptions options;
  // With file 2 as main file the roles change: field 1, bound to file 1, becomes read-only and
  // field 3 gets its editing position 3.
  options.main_file = 2;
  options.index_first = 1;
  options.index_last = 1;
  ASSERT_EQ(Build({Field('A', 4), Field('A', 6), Field('A', 3), Field('A', 3)}, params, &index,
                  options),
            0);
  EXPECT_EQ(ScreenDefAt(index)->main_file, 2);
  EXPECT_EQ(ScreenDefAt(index)->index_first, 1);
  EXPECT_EQ(ScreenDefAt(index)->index_last, 1);
  EXPECT_EQ(ScreenDefAt(index)->fields[0].edit_state, 0);
  EXPECT_EQ(ScreenDefAt(index)->fields[2].edit_state, 3);
  (void)ScreenDefRelease(index);

  // Load flag 4 binds unbound fields by their names to the main file's fields.
  options = {};
  options.main_file = 1;
  options.load_flags = 4;
  // NAME matches field 2 of file 1 and takes over its type 'A' and length 6 in place of 'N' and 2.
  // OTHER matches nothing and keeps its length, so the values take 6 + 2 = 8.
  ASSERT_EQ(Build({Field('N', 2), Field('N', 2)}, "FD$=NAME,OTHER", &index, options), 0);
  def = ScreenDefAt(index);
  EXPECT_EQ(def->fields[0].file, 1);
  EXPECT_EQ(def->fields[0].field, 2);
  EXPECT_EQ(def->fields[0].type, 'A');
  EXPECT_EQ(def->fields[0].stored_length, 6);
  EXPECT_EQ(def->fields[1].file, 0);
  EXPECT_EQ(def->value_length, 8);
  (void)ScreenDefRelease(index);

  // References that name no field fail the build and keep nothing.
  const struct {
    // The code tells what was wrong: a name or form that cannot be resolved is a syntax error, an
    // unknown file is kFileOutBound, and a field number beyond the file's fields is kDataOutBound.
    const char* filedef;
    ErrCode code;
  } bad[] = {{"NOPE{1}", err::kSyntaxError}, {"CODE{9}", err::kFileOutBound},
             {"1;9", err::kDataOutBound},    {"garbage", err::kSyntaxError},
             {"{1}", err::kSyntaxError}};
  for (const auto& b : bad) {
    EXPECT_EQ(Build({Field('A', 4)}, std::string("FILEDEF$=\"") + b.filedef + "\"", &index),
              b.code)
        << b.filedef;
    EXPECT_EQ(ScreenBlocksHeld(), 0) << b.filedef;
  }
}

TEST_F(ScreenDefTest, NamesFromFdOnlyAndFieldErrors) {
  // No field records but FD$ names three: three empty fields.
  uint16_t index = kNotFound;
  ASSERT_EQ(Build({}, "FD$=A$,,C#", &index), 0);
  const ScreenDef* def = ScreenDefAt(index);
  EXPECT_EQ(def->field_count, 3);
  // The gap in the list is filled with a generated name. It ends in "#" because a field made from
  // FD$ has no type.
  EXPECT_EQ(Names(*def), "A$,_SCRF2#,C#");
  EXPECT_EQ(def->value_length, 0);
  (void)ScreenDefRelease(index);

  // The first field with a status is the result.
  ScreenField broken = Field('A', 2);
  // A parser can pass a bad field on with its status set; the build then returns that status, even
  // though the field before it was in order.
  broken.status = err::kVariableScreenField;
  EXPECT_EQ(Build({Field('A', 2), broken}, "", &index), err::kVariableScreenField);
  // The index was valid from the build before, so a failed build resets it.
  EXPECT_EQ(index, kNotFound);
  EXPECT_EQ(ScreenBlocksHeld(), 0);
}

// ---- keywords -------------------------------------------------------------------------------

TEST_F(ScreenDefTest, ScreenKeywordRules) {
  const StrVal block = Lit("HELP$=page:PFX.OPEN$=1,2:OPEN$=9:LIST$=\" a , 'b' \":EMPTY$=");
  EXPECT_EQ(Keyword(block, Lit("HELP$"), 0), "page");
  EXPECT_EQ(Keyword(block, Lit("LIST$"), 0), " a , 'b' ");
  // An item comes back without surrounding blanks and quotes, while the whole value above keeps
  // both.
  EXPECT_EQ(Keyword(block, Lit("LIST$"), 2), "b");
  // The name has to match in full: PFX.OPEN$ stands earlier in the block but is not taken for
  // OPEN$.
  EXPECT_EQ(Keyword(block, Lit("OPEN$"), 0), "9");

  // With _AUX the prefixed keyword first, then the bare one.
  ASSERT_EQ(EnvWrite(env::kSystemTexts, env::kKeywordPrefixes, Lit("X,PFX")), 0);
  // The value 2 selects the second entry of "X,PFX". OPEN$ is then read from PFX.OPEN$=1,2, whose
  // item 2 is "2"; HELP$ has no such form and falls back to the bare keyword.
  ASSERT_EQ(SetIntegerVar(sysint::kAux, 2), 0);
  EXPECT_EQ(Keyword(block, Lit("OPEN$"), 2), "2");
  EXPECT_EQ(Keyword(block, Lit("HELP$"), 0), "page");
  // Switches the prefix off again, so that the lookups below test the fallback to variables alone.
  ASSERT_EQ(SetIntegerVar(sysint::kAux, 0), 0);

  // Absent keywords fall back to the variable of the same name without "%"; not with "(".
  SetText("SET$", "from variable");
  ASSERT_EQ(VarAssignNumber(Lit("ACCEPT_PRC"), 7), 0);
  EXPECT_EQ(Keyword(block, Lit("SET$"), 0), "from variable");
  EXPECT_EQ(Keyword(block, Lit("ACCEPT_PRC%"), 0), "7");
  EXPECT_EQ(Keyword(block, Lit("EMPTY$"), 0), "");  // present: no fallback
  SetText("EMPTY$", "x");
  // A keyword that is present but empty wins over a variable that has a value.
  EXPECT_EQ(Keyword(block, Lit("EMPTY$"), 0), "");
  EXPECT_EQ(Keyword(block, Lit("IK$(1)"), 0), "");
  EXPECT_EQ(Keyword(block, Lit("NEVER$"), 0), "");
  EXPECT_EQ(VarFind(Lit("NEVER$")).index, kNotFound);  // reading created nothing

  // The current definition's block; a keyword set only as a variable is written into the
  // block so that its items have positions.
  SetText("ALARM$", "'From var';0");
  uint16_t index = kNotFound;
  // SET$, ACCEPT_PRC and ALARM$ exist as variables by now, and the build resolves its keywords
  // against them. The block's ACCEPT_PRC%=4 wins over the variable's 7.
  ASSERT_EQ(Build({Field('A', 3)}, "HELP$=h1:ACCEPT_PRC%=4", &index), 0);
  EXPECT_EQ(CurrentKeyword(Lit("HELP$")), "h1");
  EXPECT_EQ(ScreenKeywordInteger(Lit("ACCEPT_PRC%"), 0), 4);
  EXPECT_EQ(Param(*ScreenDefAt(index), 1, fieldref::kAlarm), "'From var';0");
  EXPECT_EQ(S(ScreenDefParamText(*ScreenDefAt(index), ScreenDefAt(index)->set_ref)),
            "from variable");
}

// ---- field checks ---------------------------------------------------------------------------

TEST_F(ScreenDefTest, FieldChecks) {
  // Five items for five fields: a text with a condition, nothing, a bare condition, a bare text,
  // and an expression that breaks off after its operator.
  const std::string params =
      "FD$=A$,B$,C$,D$,E$:ALARM$=\"'Empty [WHO$]';X$<>'',,Y$<>'','Plain',1+\"";
  uint16_t index = kNotFound;
  ASSERT_EQ(Build({Field('A', 2), Field('A', 2), Field('A', 2), Field('A', 2), Field('A', 2)},
                  params, &index),
            0);
  const ScreenDef& def = *ScreenDefAt(index);
  // Set after the build and still found in the message, so the brackets are expanded when the
  // check runs. X$ and Y$ have no value yet, which makes their conditions false.
  SetText("WHO$", "you");

  // Message;condition: the condition decides, the message (bracket-expanded) explains.
  EXPECT_EQ(ScreenFieldCheck(def, 1), err::kBadUserData);
  EXPECT_EQ(Pending(), "Empty you");
  SetText("X$", "filled");
  // The same definition now passes: the condition is evaluated anew at each check and its result
  // is not kept.
  EXPECT_EQ(ScreenFieldCheck(def, 1), 0);
  EXPECT_EQ(ScreenFieldCheck(def, 2), 0);  // no item

  // A condition without a message fails without one; a lone literal is a text: false.
  ClearPendingMessage();
  EXPECT_EQ(ScreenFieldCheck(def, 3), err::kBadUserData);
  EXPECT_EQ(Pending(), "");
  EXPECT_EQ(ScreenFieldCheck(def, 4), err::kBadUserData);
  EXPECT_EQ(Pending(), "");

  // An evaluation error is the result, with the field's name in the pending message.
  ClearPendingMessage();
  const ErrCode e = ScreenFieldCheck(def, 5);
  // Any error code will do here, as the exact one is up to the evaluator.
  EXPECT_GE(e, err::kFirstError);
  EXPECT_NE(Pending().find("E$"), std::string::npos) << Pending();
  EXPECT_EQ(ScreenFieldCheck(def, 6), err::kDataOutBound);
}

TEST_F(ScreenDefTest, AlarmFromTheScreenFile) {
  PutFixture("CUST.PAN");
  PutFixture("CUST.PPN");
  uint16_t index = kNotFound;
  ASSERT_EQ(Load("\\apps\\CUST", "CUST1", 1, &index), 0);
  EXPECT_EQ(ScreenFieldCheck(*ScreenDefAt(index), 1), err::kBadUserData);
  EXPECT_EQ(Pending(), "Name required");
  // The alarm condition in the fixture depends on the variable named like field 1, so giving it a
  // value is enough to pass.
  SetText("NAME$", "Ann");
  EXPECT_EQ(ScreenFieldCheck(*ScreenDefAt(index), 1), 0);
}

TEST_F(ScreenDefTest, DefaultNamesByType) {
  // Text-like types get "$", numeric ones "#". A type outside the list, such as '3' or a zero
  // character, counts as numeric.
  const struct {
    char type;
    const char* name;
  } cases[] = {{'A', "_SCRF7$"}, {'B', "_SCRF7$"}, {'C', "_SCRF7$"}, {'D', "_SCRF7$"},
               {'F', "_SCRF7$"}, {'P', "_SCRF7$"}, {'N', "_SCRF7#"}, {'L', "_SCRF7#"},
               {'3', "_SCRF7#"}, {'\0', "_SCRF7#"}};
  for (const auto& c : cases) {
    // One frame for each name, so the string area is back at its mark when TearDown compares it.
    AreaFrame frame;
    EXPECT_EQ(S(ScreenFieldDefaultName(7, c.type)), c.name) << c.type;
  }
}

}  // namespace
}  // namespace zuda
