// Field specifications: the Accept text, items with their options and parts, label texts, the
// parse into ScreenField records with the type rules, the dialog layout and the DialogSignature.
#include "screens/fieldspec.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/field_refs.h"
#include "expr/eval.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

// File 1 "items": CODE A6, NAME A20, PRICE 2 (two decimals) 8, DAY D8; file 2 "notes": TEXT A10.
constexpr char kDictionary[] =
    "01*  *01ITEMS\r\n"
    "01         6 ACODE\r\n"
    "01        20 ANAME\r\n"
    "01         8 2PRICE\r\n"
    "01         8 DDAY\r\n"
    "31 by code      <   1  6\r\n"
    "01*  *02NOTES\r\n"
    "01        10 ATEXT\r\n"
    "32 by text      <   1 10\r\n";

// Feeds specification texts to the parser and compares the resulting records, without opening a
// window. SetUp marks the top of the string area and TearDown expects it there again, so a test
// whose call leaves a result in the area has to wrap it in an AreaFrame. Label and Parse shorten
// the two commonest calls. References such as NAME{1} resolve to real fields only after LoadShop,
// which a test calls when it needs a dictionary.
class FieldSpecTest : public RuntimeTest {
 protected:
  FieldSpecTest() : RuntimeTest(kRecordTable | kEvaluator) {}
  void InstallLayers() override { InstallFieldReferences(); }
  void SetUp() override {
    // The run-time has to be up before the pending message and the string area are touched.
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ClearPendingMessage();
    top_ = AreaTop();
  }
  void TearDown() override {
    // Checked while the run-time still stands, before the base class takes it down.
    EXPECT_EQ(AreaTop(), top_) << "string area left changed";
    RuntimeTest::TearDown();
  }
  void LoadShop() {
    // The dictionary is written where the load below looks for it: folder \apps, with TT as the
    // prefix of the file name.
    Put("apps/TTDICC.DAT", kDictionary);
    ASSERT_EQ(LoadDictionary(Lit("TT"), Lit("\\apps"), kDefaultDataFolder), 0)
        << S(PendingMessage());
  }
  std::string Label(const std::string& item, uint16_t i) {
    // The label is copied into a std::string before the frame closes and releases the area behind
    // it.
    AreaFrame frame;
    return S(FieldSpecLabelText(T(item), i));
  }
  // Row 7 and column 9 are the position used when the item gives none, so a test can tell a
  // default from an option. The index i ends up in edit_state for items with a type.
  ErrCode Parse(const std::string& item, ScreenField* f, uint16_t i = 1) {
    return FieldSpecParseItem(T(item), i, 7, 9, f);
  }

  AreaMark top_ = 0;
};

// ---- the Accept text ----------------------------------------------------------------------------

TEST_F(FieldSpecTest, SemicolonsStandForColonsOnlyWithoutAnyColon) {
  // The replacement is all or nothing and also reaches into quotes: both semicolons of the first
  // case change. One colon anywhere in the text leaves its semicolons alone.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"'Name;';'A10'", "'Name:':'A10'"},
      {"'Name:':'A10';x", "'Name:':'A10';x"},  // a ":" somewhere: nothing replaced
      {"NAME{1}", "NAME{1}"},
  };
  for (const auto& c : cases) {
    AreaFrame frame;
    EXPECT_EQ(S(AcceptTextNormalize(StrFromC(c.in))), c.out) << c.in;
  }
}

TEST_F(FieldSpecTest, SplitsAtTheFirstBlankSlashOutsideQuotes) {
  // The " /" in 'a /b:' is quoted and doesn't split. The blank and slash at the split are dropped,
  // while the later " /X" stays part of the parameters.
  const std::string text = "'a /b:':'A5','C:':'N3' /NOEDIT$=\"_SCRF1$\" /X";
  const AcceptTextParts parts = AcceptTextSplit(T(text));
  EXPECT_EQ(S(parts.list), "'a /b:':'A5','C:':'N3'");
  EXPECT_EQ(S(parts.params), "NOEDIT$=\"_SCRF1$\" /X");
  const AcceptTextParts plain = AcceptTextSplit(Lit("'N:':'A5'"));
  EXPECT_EQ(S(plain.list), "'N:':'A5'");
  EXPECT_EQ(S(plain.params), "");
  // This one cuts at the first blank outside quotes, whatever follows it, so " + 1" is lost but
  // the blank in 'a b:' is kept.
  EXPECT_EQ(S(AcceptTextBeforeBlank(Lit("'a b:':'A5'::X$ + 1"))), "'a b:':'A5'::X$");
}

// ---- items, options and parts ---------------------------------------------------------------------

TEST_F(FieldSpecTest, RowAndColumnOptionsAreCutFromTheItem) {
  // A row or column of -1 means the option wasn't given, which differs from the 0 of an option
  // without a number. The options may come in either order, "=" or a blank may precede the number,
  // and reading stops at the first non-digit: "9x" gives 9.
  const struct {
    const char* item;
    int16_t row;
    int16_t column;
    const char* text;
  } cases[] = {
      {"'N:':'A5'/ROW=4", 4, -1, "'N:':'A5'"},
      {"'N:':'A5'/COL 12", -1, 12, "'N:':'A5'"},
      {"'N:':'A5'/COL=3/ROW=9x", 9, 3, "'N:':'A5'"},
      {"'/ROW=4:':'A5'", -1, -1, "'/ROW=4:':'A5'"},  // inside quotes it is text
      {"'N:':'A5'/ROW", 0, -1, "'N:':'A5'"},         // no number: 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const FieldSpecOptions o = FieldSpecItemOptions(StrFromC(c.item));
    EXPECT_EQ(o.row, c.row);
    EXPECT_EQ(o.column, c.column);
    EXPECT_EQ(S(o.text), c.text);
  }
  // Parts count from 1. Blanks around them and the options behind the last one don't belong to
  // their text, so part 5 is "R$". A part past the end is empty, not an error.
  EXPECT_EQ(FieldSpecPartCount(Lit("'N:' : 'A5' : X$ : 'd' : R$/ROW=2")), 5);
  EXPECT_EQ(S(FieldSpecPart(Lit("'N:' : 'A5' : X$ : 'd' : R$/ROW=2"), 5)), "R$");
  EXPECT_EQ(S(FieldSpecPart(Lit("'N:':'A5'"), 4)), "");
}

// ---- parsing ---------------------------------------------------------------------------------------

TEST_F(FieldSpecTest, TypeAndWidthFromPartTwo) {
  // Both variables have to exist before parsing, because Parse reads the type text out of them.
  ASSERT_EQ(VarAssignValue(Lit("_V3$"), Lit("N12")), 0);
  ASSERT_EQ(VarAssignValue(Lit("T$"), Lit("A7")), 0);
  // Part 2 is a type character followed by the width, so '26' is type 2 with width 6. D10 shows
  // why two lengths are kept: 10 positions to edit, but min(10, 8) = 8 bytes stored. An item with
  // six parts still parses with status 0, leaving type and lengths at 0.
  const struct {
    const char* item;
    char type;
    uint16_t stored;
    uint16_t edit;
  } cases[] = {
      {"'Name:':'A30'", 'A', 30, 30},
      {"'Day:':'D10'", 'D', 8, 10},  // a date is stored in at most 8 bytes
      {"'Day:':'D6'", 'D', 6, 6},
      {"'Pin:':'P8'", 'P', 8, 8},
      {"'Sum:':'26'", '2', 6, 6},
      {"'Ok:':'L1'::1", 'L', 1, 1},
      {"'V:':'V3'", 'N', 12, 12},    // the real type from _V3$
      {"'E:':T$", 'A', 7, 7},        // part 2 is an expression
      {"a:b:c:d:e:f", 0, 0, 0},      // more than five parts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ScreenField f;
    ASSERT_EQ(Parse(c.item, &f, 3), 0) << S(PendingMessage());
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.stored_length, c.stored);
    EXPECT_EQ(f.edit_length, c.edit);
    EXPECT_EQ(f.display_width, c.edit);
    // Parse was called with index 3, and the state takes that number.
    EXPECT_EQ(f.edit_state, 3);
    EXPECT_EQ(f.row, 7);
    EXPECT_EQ(f.column, 9);
  }
}

TEST_F(FieldSpecTest, VariableTypeWithoutItsVariableAndTheCompatBit) {
  ScreenField f;
  // V9 looks for its real type in _V9$, which isn't set here. The error is both returned and kept
  // in the record.
  EXPECT_EQ(Parse("'V:':'V9'", &f), err::kVariableScreenField);
  EXPECT_EQ(f.status, err::kVariableScreenField);
  // With this bit the lookup is no longer required: the field keeps type V and takes its width, 9,
  // from the item.
  SetIntegerBits(sysint::kCompat, kCompatKeepVariableType);
  ASSERT_EQ(Parse("'V:':'V9'", &f), 0);
  EXPECT_EQ(f.type, 'V');
  EXPECT_EQ(f.edit_length, 9);
}

TEST_F(FieldSpecTest, OptionsOverrideThePosition) {
  ScreenField f;
  // Row and column are overridden separately: the one not named keeps the value passed in by
  // Parse.
  ASSERT_EQ(Parse("'N:':'A5'/ROW=4", &f), 0);
  EXPECT_EQ(f.row, 4);
  EXPECT_EQ(f.column, 9);
  ASSERT_EQ(Parse("'N:':'A5'/COL=2", &f), 0);
  EXPECT_EQ(f.row, 7);
  EXPECT_EQ(f.column, 2);
  EXPECT_EQ(f.edit_length, 5);  // the option is part of no part's text
}

TEST_F(FieldSpecTest, OnePartItemsAreFieldReferences) {
  LoadShop();
  ScreenField f;
  // NAME is the second field of file 1 in the dictionary, so type and width come from there and
  // not from the item.
  ASSERT_EQ(Parse("NAME{1}", &f), 0);
  EXPECT_EQ(f.file, 1);
  EXPECT_EQ(f.field, 2);
  EXPECT_EQ(f.type, 'A');
  EXPECT_EQ(f.edit_length, 20);
  // The file may also be given by name, and "items" matches the ITEMS of the dictionary.
  ASSERT_EQ(Parse("DAY{items}", &f), 0);
  EXPECT_EQ(f.type, 'D');
  EXPECT_EQ(f.stored_length, 8);

  // Cleared so that the text checked below can come from the failing reference alone. It is
  // compared before the next Parse can replace it.
  ClearPendingMessage();
  EXPECT_EQ(Parse("NOPE{1}", &f), err::kSyntaxError);
  EXPECT_EQ(S(PendingMessage()), "Field:NOPE{1}");
  // The dictionary has files 1 and 2, so 7 gets the error for the file and not the one for an
  // unknown field.
  EXPECT_EQ(Parse("NAME{7}", &f), err::kFileOutBound);
  EXPECT_EQ(Parse("'unclosed", &f), err::kSyntaxError);
}

TEST_F(FieldSpecTest, WithoutFileStructuresAReferenceIsReadOnlyAndEmpty) {
  ScreenField f;
  // LoadShop isn't called here. The same text that resolves above must still parse without an
  // error, giving a field that can't be edited and has no width.
  ASSERT_EQ(Parse("NAME{1}", &f), 0);
  EXPECT_EQ(f.edit_state, kEditReadOnly);
  EXPECT_EQ(f.type, 0);
  EXPECT_EQ(f.edit_length, 0);
}

TEST_F(FieldSpecTest, TypeExpressionErrorIsTheStatus) {
  ScreenField f;
  ClearPendingMessage();
  EXPECT_EQ(Parse("'N:':'A30", &f), err::kSyntaxError);  // an unclosed quote
  EXPECT_EQ(f.status, err::kSyntaxError);
  // The message holds the item as a whole, not just the part with the open quote.
  EXPECT_EQ(S(PendingMessage()), "'N:':'A30");
  // Multiplying a string fails in the evaluator, whose exact code isn't fixed here: any value from
  // kFirstError up will do.
  EXPECT_GE(Parse("'N:':'A'*2", &f), err::kFirstError);  // the expression fails
  EXPECT_GE(f.status, err::kFirstError);
}

// ---- labels ----------------------------------------------------------------------------------------

TEST_F(FieldSpecTest, LabelTexts) {
  LoadShop();
  ASSERT_EQ(VarAssignValue(Lit("L$"), Lit("From var")), 0);
  // The label is the value of part 1, with a trailing comparison operator turned into words. The
  // CODE cases use index 3 because 1 and 2 add From and To to a numeric reference without an
  // operator. "(To)  :" has two blanks so that it is as wide as "(From):".
  const struct {
    const char* item;
    uint16_t i;
    const char* label;
  } cases[] = {
      {"'Name:':'A30'", 1, "Name:"},
      {"L$:'A3'", 1, "From var"},
      {"'A'+'b:':'A3'", 1, "Ab:"},
      {"Plain:'A3'", 1, "Plain"},
      {"CODE{1}>:'A6'", 3, "CODE(Bigger than):"},
      {"CODE{1}<:'A6'", 3, "CODE(Smaller than):"},
      {"CODE{1}==:'A6'", 3, "CODE(Equal to):"},
      {"CODE{1}>=:'A6'", 3, "CODE(From):"},
      {"CODE{1}<=:'A6'", 3, "CODE(To)  :"},
      {"CODE{1}<>:'A6'", 3, "CODE(No Equal to):"},
      {"PRICE{1}", 1, "PRICE(From):"},  // report limits: the first two without an operator
      {"PRICE{1}", 2, "PRICE(To)  :"},
      {"PRICE{1}", 3, "PRICE:"},
      {"NOPE{1}:'A3'", 1, "NOPE{1}"},  // no such field: as written
      {"", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Label(c.item, c.i), c.label) << c.item;
}

TEST_F(FieldSpecTest, ALabelThatFailsShowsAsWrittenAndLeavesNoTrace) {
  // Both error stores are emptied first, so the checks below show that the failed evaluation of
  // 'x'+5* left nothing in either.
  ClearPendingMessage();
  ClearLastError();
  EXPECT_EQ(Label("'x'+5*:'A3'", 1), "'x'+5*");
  EXPECT_EQ(S(PendingMessage()), "");
  EXPECT_EQ(LastError().code, 0);
}

TEST_F(FieldSpecTest, PlacementPrefix) {
  // The prefix is {row,column} and is cut from the text.
  const LabelPlacement p = LabelPlacementOf(Lit("{3,12}Code:"));
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.row, 3);
  EXPECT_EQ(p.column, 12);
  EXPECT_EQ(S(p.text), "Code:");
  // Near misses: no prefix, no column, a column that isn't a number, no row, no closing brace.
  // They count as plain label text and come back whole.
  for (const char* text : {"Code:", "{3}Code", "{3,x}Code", "{,2}C", "{3,2"}) {
    const LabelPlacement q = LabelPlacementOf(StrFromC(text));
    EXPECT_FALSE(q.present) << text;
    EXPECT_EQ(S(q.text), text);
  }
}

// ---- the layout -------------------------------------------------------------------------------------

class FormTest : public FieldSpecTest {
 protected:
  // The label texts stay in the string area after the call, so an AreaFrame here would release
  // them before the test reads them. The mark is taken at the first Build and kept, and later
  // builds reuse the same arrays, so a test has to check one form before building the next.
  ErrCode Build(const std::string& list, int16_t max_columns = 0) {
    if (frame_mark_ == kNoMark) frame_mark_ = AreaTop();
    return FieldSpecBuildForm(T(list), max_columns, fields_, labels_, &form_);
  }
  void TearDown() override {
    // Has to run before the base TearDown, which compares the top of the area with its starting
    // mark.
    if (frame_mark_ != kNoMark) AreaRelease(frame_mark_);
    FieldSpecTest::TearDown();
  }
  ScreenField fields_[kMaxScreenFields];
  FieldSpecLabel labels_[kMaxScreenFields];
  FieldSpecForm form_;
  // Holds kNoMark until Build is called, so TearDown releases nothing for a test without a form.
  AreaMark frame_mark_ = kNoMark;
};

TEST_F(FormTest, LabelsEndWhereTheirFieldsBegin) {
  ASSERT_EQ(Build("'Name:':'A10','Amount due:':'N8'"), 0);
  ASSERT_EQ(form_.count, 2);
  // The longest label has 11 characters: every field starts in column 12.
  EXPECT_EQ(fields_[0].row, 1);
  // Labels are right-aligned against the common field column: "Name:" has 5 characters and starts
  // at 12 - 5 = 7, "Amount due:" has 11 and starts at 1.
  EXPECT_EQ(fields_[0].column, 12);
  EXPECT_EQ(fields_[1].row, 2);
  EXPECT_EQ(fields_[1].column, 12);
  EXPECT_EQ(S(labels_[0].text), "Name:");
  EXPECT_EQ(labels_[0].row, 1);
  EXPECT_EQ(labels_[0].column, 7);
  EXPECT_EQ(labels_[1].column, 1);
  // The contents need less than this: the wider field gives 12 + 10 = 22.
  EXPECT_EQ(form_.columns, 25);  // at least 25
  EXPECT_EQ(form_.rows, 2);
}

TEST_F(FormTest, WidthFollowsTheWidestFieldWithinTheBound) {
  ASSERT_EQ(Build("'N:':'A40'"), 0);
  // The label "N:" has 2 characters, so the field starts in column 3 and its 40 positions follow.
  // The default bound of 0 doesn't limit this, while 30 in the next build cuts it.
  EXPECT_EQ(form_.columns, 3 + 40);
  ASSERT_EQ(Build("'N:':'A40'", 30), 0);
  EXPECT_EQ(form_.columns, 30);
}

TEST_F(FormTest, PlacementPrefixesAndOptions) {
  ASSERT_EQ(Build("'{4,3}Code:':'A4','{2,1}Name:':'A5','X:':'A2'/ROW=6"), 0);
  // Item 1: label at (4, 3), field after it.
  EXPECT_EQ(labels_[0].row, 4);
  // An explicit column fixes the label, and the field follows it: 3 + 5 characters = 8. This item
  // doesn't use the common field column.
  EXPECT_EQ(labels_[0].column, 3);
  EXPECT_EQ(fields_[0].row, 4);
  EXPECT_EQ(fields_[0].column, 8);
  // Item 2's prefix names its own row and column 1: the label is right-aligned before the field.
  EXPECT_EQ(fields_[1].row, 2);
  // The longest label has 5 characters, so the common field column is 6.
  EXPECT_EQ(fields_[1].column, 6);
  EXPECT_EQ(labels_[1].column, 1);
  // Item 3: /ROW moves the field and its label.
  EXPECT_EQ(fields_[2].row, 6);
  EXPECT_EQ(labels_[2].row, 6);
  EXPECT_EQ(labels_[2].column + 2, fields_[2].column);
  // The height is the largest row in use, not the number of items.
  EXPECT_EQ(form_.rows, 6);
}

TEST_F(FormTest, TooManyItemsAndTheFirstBadItem) {
  std::string list;
  // The list is refused as a whole with 79 items. The arrays filled by Build have kMaxScreenFields
  // entries, so a change to that limit affects this number too.
  for (int i = 0; i < 79; ++i) list += (i ? "," : "") + std::string("'A:':'A1'");
  EXPECT_EQ(Build(list), err::kScreenStructError);
  ASSERT_EQ(Build("'A:':'A1','B:':'V5','C:':'A1'"), err::kVariableScreenField);
  // Building stops at the bad item and counts it, so the failing record is the last one,
  // fields_[count - 1].
  EXPECT_EQ(form_.count, 2);
  EXPECT_EQ(fields_[1].status, err::kVariableScreenField);
}

// ---- the signature ------------------------------------------------------------------------------------

TEST_F(FieldSpecTest, DialogSignature) {
  LoadShop();
  // Pieces are counted at colons outside quotes, and 8 divided by their number gives the
  // characters taken from a label: 8 / 3 = 2 gives "NaAm", 8 / 1 = 8 gives "PRICE(Fr". With nine
  // pieces the division gives 0, and one character is taken instead. The placement case has two
  // pieces, hence the four characters "Zed:".
  const struct {
    const char* list;
    const char* signature;
  } cases[] = {
      // Three ":" pieces: two characters of each label.
      {"'Name:':'A10','Amount due:':'N8'", "NaAm"},
      // One piece: eight characters of the only label.
      {"PRICE{1}", "PRICE(Fr"},
      // Nine pieces: one character each, at most as many labels as there are.
      {"'a:':'A1','b:':'A1','c:':'A1','d:':'A1','e:':'A1','f:':'A1','g:':'A1','h:':'A1'", "abcdefgh"},
      {"'{2,2}Zed:':'A1'", "Zed:"},  // after the placement prefix
  };
  for (const auto& c : cases) {
    AreaFrame frame;
    EXPECT_EQ(S(DialogSignature(StrFromC(c.list))), c.signature) << c.list;
  }
}

}  // namespace
}  // namespace zuda
