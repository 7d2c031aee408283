// The record side of the expression language: field references NAME{FILE} read, assigned and
// read as numbers, and the record built-ins FILEFIND, FILELOCATE, FILEREL, FILESEL, KEY$, IER,
// FN#FLEN and FN$FLDS.
#include "data/field_refs.h"

#include <gtest/gtest.h>

#include "data/recops_fixture.h"
#include "data/record_ops.h"

namespace zuda {
namespace {

using namespace recops;

class FieldRefsTest : public RecordFilesTest {
 protected:
  void SetUp() override {
    RecordFilesTest::SetUp();
    ASSERT_EQ(Eval("FILESEL('moves;2,totals;2')"), "N:");
    ASSERT_EQ(Insert(kTotals, {"A002", "Bea", "2.5", "20240101"}), 0);
    ASSERT_EQ(Insert(kTotals, {"A001", "Ann", "10", "20231231"}), 0);
    ASSERT_EQ(Insert(kTotals, {"B001", "Cid", "", "20240505"}), 0);
    ASSERT_EQ(LocateRecord(kTotals, Lit("TOP")), 0);
  }
};

TEST_F(FieldRefsTest, FieldsReadAssignAndConvert) {
  const struct {
    const char* expression;
    const char* value;
  } cases[] = {
      {"CODE{1}", "T:A001"},
      {"NAME{totals}", "T:Ann     "},
      {"TOTAL{}+1", "N:11"},  // {} is the current file
      {"TOTAL{1}*2", "N:20"},
      {"3{1}", "N:10"},       // field 3 by number
      {"{2}", "N:2"},
      {"TOTAL{1}=TOTAL{1}/4", "N:2.5"},
      {"NAME{1}='Al'+CODE{1}", "T:AlA001"},
      {"NAME{9}", "E:161"},
      {"NOPE{1}", "E:147"},
      {"TOTAL{1}='12345678901'", "E:168"},  // does not fit the field
      {"{1}=3", "E:147"},
      {"N_LINE{docs}", "E:169"},        // the file was never opened
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
  EXPECT_EQ(Field(kTotals, 3), "      2.50");
  EXPECT_EQ(Field(kTotals, 2), "AlA001  ");
  EXPECT_EQ(Field(kTotals, 2, 2), "Ann     ");  // the saved image is untouched
  EXPECT_EQ(Eval("FN$FLDS(NAME{1})+'|'+FN$FLDS(NAME{1};2)"), "T:AlA001  |Ann     ");
  EXPECT_EQ(Eval("FN$FLDS(TOTAL{1})"), "T:      2.50");
  EXPECT_EQ(Eval("FN$FLDS(NAME{1};3)"), "E:147");
  // Other references go on to the expression library's FN$FLDS.
  EXPECT_EQ(Eval("X$='abc';FN$FLDS(X$)"), "T:abc");
}

TEST_F(FieldRefsTest, FindLocateKeyAndStatusBuiltins) {
  const struct {
    const char* expression;
    const char* value;
  } cases[] = {
      {"FILEFIND('A002';1)", "N:"},
      {"CODE{1}", "T:A002"},
      {"IER(1)", "N:"},
      {"FILEFIND('A003';1)", "N:1"},       // stopped on the next greater key, nothing read
      {"CODE{1}", "T:A002"},
      {"FILEFIND('A003';1;1;2)+0", "N:1"},  // flag 2 reads it
      {"CODE{1}", "T:B001"},
      {"FILEFIND('Z';1)", "N:2"},
      {"IER(totals)", "N:2"},
      {"FILEFIND('Q009';1;1;4)", "N:2"},   // flag 4 prepares a new record with the key
      {"CODE{1}+NAME{1}", "T:Q009        "},
      {"FILEFIND('2024';1;2;8)", "N:"},    // flag 8 scans key 2 from the top
      {"CODE{1}", "T:A002"},
      {"FILEFIND(5;1)", "E:128"},
      {"FILELOCATE('TOP';1)", "N:"},
      {"KEY$(1)", "T:20231231"},  // the current key is 2 now
      {"KEY$(1;1)", "T:A001"},
      {"KEY$(1;2)", "T:20231231"},
      {"KEY$(1;2;1;1)", "T:20231231"},
      {"FILELOCATE('NXT';1)+FILELOCATE('BOT';totals)", "N:"},
      {"FILELOCATE('NXT';1)", "N:2"},
      {"KEY$(1)", "T:        "},          // past the end the buffer is blank
      {"FILELOCATE('next';1)", "N:3"},
      {"KEY$(1;5)", "E:168"},
      {"IER(9)==IER(1)", "N:1"},           // a file beyond the count is the current file
      {"KEY$(0)", "T:        "},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
  EXPECT_EQ(CurrentKey(kTotals), 2);
  // FILELOCATE without arguments moves the current file (totals, the last of the set) on.
  EXPECT_EQ(IntegerVar(sysint::kCurFil), kTotals);
  EXPECT_EQ(Eval("FILELOCATE()"), "N:2");
}

TEST_F(FieldRefsTest, FileLengthFileSetsAndRelations) {
  EXPECT_EQ(Eval("FN#FLEN('totals')"), "N:3");
  EXPECT_EQ(Eval("FN#FLEN('2')+FN#FLEN('')"), "N:3");  // moves, and the current file totals
  Put("app/plain.txt", "12345");
  EXPECT_EQ(Eval("FN#FLEN('\\app\\plain.txt')"), "N:5");
  EXPECT_EQ(Eval("FN#FLEN(1)"), "E:128");

  // A relation through FILEREL: create the missing total with flag 4 (flag 2 goes unless
  // _LASTKEY asks for browsing).
  ASSERT_EQ(Insert(kMoves, {"M001", "C003", "4"}), 0);
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  EXPECT_EQ(Eval("FILEREL(2;1;1;6;NAME{1}='made';TOTAL{1}=AMOUNT{2})"), "N:");
  EXPECT_EQ(IntegerVar(sysint::kRelRes), relres::kCreated);
  EXPECT_EQ(Eval("FILEFIND('C003';1;1)+TOTAL{1}"), "N:4");
  EXPECT_EQ(Eval("NAME{1}"), "T:made    ");
  EXPECT_EQ(Eval("FILEREL(2;1;8)"), "E:163");
  EXPECT_EQ(Eval("FILEREL(2;1)"), "E:147");

  // File sets: RESTORE goes back to the set before (none: every file closed); the data file
  // is counted by its size while it is closed.
  EXPECT_EQ(Eval("FILESEL('docs')"), "N:");
  EXPECT_TRUE(DataFileIsOpen(kDocs));
  EXPECT_FALSE(DataFileIsOpen(kTotals));
  EXPECT_EQ(Eval("FILESEL('RESTORE')"), "N:");
  EXPECT_TRUE(DataFileIsOpen(kTotals));
  EXPECT_EQ(Eval("FILESEL('RESTORE')"), "N:");
  EXPECT_FALSE(DataFileIsOpen(kTotals));
  EXPECT_EQ(Eval("FILESEL('RESTORE')"), "E:141");
  EXPECT_EQ(Eval("FILESEL('nosuch')"), "E:166");
  EXPECT_EQ(Eval("FN#FLEN('totals')"), "N:4");
}

}  // namespace
}  // namespace zuda
