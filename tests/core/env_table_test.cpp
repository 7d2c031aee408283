/*
 * Exercises a table of texts addressed by section and item number: calls that write, delete, pop
 * or truncate are followed by reads and counts. The sections share one run of entries and one
 * store of text, so a change in one can move the others, and EnvItemsInUse and EnvTextInUse give
 * the totals over all sections. Refused calls answer with a code and leave an entry in LastError.
 * That entry keeps the first error, so a test clears it before it checks the next one.
 */
#include "core/env_table.h"

#include <gtest/gtest.h>

#include <string>

#include "core/area_fixture.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

using EnvTableTest = AreaTest;

// Writing item 3 of an empty section also creates items 0 to 2. They take entries but no text, so
// the totals are 4 items and 3 bytes.
TEST_F(EnvTableTest, WritingBeyondTheCountCreatesEmptyItems) {
  ASSERT_EQ(EnvWrite(4, 3, Lit("abc")), 0);
  EXPECT_EQ(EnvCount(4), 4);
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(S(EnvRead(4, i)), "") << i;
  EXPECT_EQ(S(EnvRead(4, 3)), "abc");
  // A read past the count looks the same as a read of an empty item. EnvCount is what tells the
  // two apart.
  EXPECT_EQ(S(EnvRead(4, 4)), "");  // beyond the count
  EXPECT_EQ(EnvItemsInUse(), 4);
  EXPECT_EQ(EnvTextInUse(), 3u);
}

TEST_F(EnvTableTest, SectionsKeepTheirItemsWhenEarlierSectionsChange) {
  ASSERT_EQ(EnvAppend(5, Lit("menu1")), 0);
  ASSERT_EQ(EnvAppend(38, Lit("q1")), 0);
  ASSERT_EQ(EnvAppend(0, Lit("zero")), 0);
  ASSERT_EQ(EnvWrite(2, 1, Lit("two-one")), 0);  // inserts entries between 0 and 5
  ASSERT_EQ(EnvWrite(0, 0, Lit("z")), 0);         // shrinks text in front of everything
  ASSERT_EQ(EnvAppend(5, Lit("menu2")), 0);
  // Item 0 of section 2 already exists: the write to item 1 created it empty. This call replaces
  // it and adds no entry.
  ASSERT_EQ(EnvWrite(2, 0, Lit("two-zero-longer")), 0);

  EXPECT_EQ(S(EnvRead(0, 0)), "z");
  EXPECT_EQ(S(EnvRead(2, 0)), "two-zero-longer");
  EXPECT_EQ(S(EnvRead(2, 1)), "two-one");
  EXPECT_EQ(S(EnvRead(5, 0)), "menu1");
  EXPECT_EQ(S(EnvRead(5, 1)), "menu2");
  EXPECT_EQ(S(EnvRead(38, 0)), "q1");
  // One item in section 0, two in 2, two in 5 and one in 38. The text total counts current texts,
  // so the replaced "zero" no longer adds its 4 bytes.
  EXPECT_EQ(EnvItemsInUse(), 6);
  EXPECT_EQ(EnvTextInUse(), 1u + 15 + 7 + 5 + 5 + 2);
}

TEST_F(EnvTableTest, EmptyTextKeepsTheItemDeleteRemovesIt) {
  for (const char* t : {"a", "b", "c"}) ASSERT_EQ(EnvAppend(7, StrFromC(t)), 0);
  ASSERT_EQ(EnvAppend(8, Lit("after")), 0);
  ASSERT_EQ(EnvWrite(7, 1, kEmptyText), 0);
  EXPECT_EQ(EnvCount(7), 3);
  EXPECT_EQ(S(EnvRead(7, 1)), "");

  // Deleting item 0 moves the later items down: the emptied item 1 becomes item 0 and "c" becomes
  // item 1. The text left is "c" and "after", 1 + 5 = 6 bytes.
  ASSERT_EQ(EnvDelete(7, 0), 0);
  EXPECT_EQ(EnvCount(7), 2);
  EXPECT_EQ(S(EnvRead(7, 0)), "");
  EXPECT_EQ(S(EnvRead(7, 1)), "c");
  EXPECT_EQ(S(EnvRead(8, 0)), "after");
  EXPECT_EQ(EnvTextInUse(), 6u);
}

TEST_F(EnvTableTest, DeleteOnEmptyAndBeyondTheCount) {
  EXPECT_EQ(EnvDelete(3, 5), 0);  // empty section: nothing happens
  EXPECT_EQ(EnvCount(3), 0);

  ASSERT_EQ(EnvAppend(3, Lit("x")), 0);
  // A delete past the count can lengthen a section that has items: 1 item grows to 5, and removing
  // item 4 leaves "x" and three empty ones.
  EXPECT_EQ(EnvDelete(3, 4), 0);  // extended to 5 items, then item 4 removed
  EXPECT_EQ(EnvCount(3), 4);
  EXPECT_EQ(S(EnvRead(3, 0)), "x");
}

TEST_F(EnvTableTest, StacksPopTheirLastItemQueuesTheirFirst) {
  for (uint16_t section : {uint16_t{31}, uint16_t{37}}) {
    for (const char* t : {"one", "two", "three"}) ASSERT_EQ(EnvAppend(section, StrFromC(t)), 0);
  }
  // EnvReadLast shows the item that EnvPop would remove next, so for the queue in section 37 it
  // gives the oldest item.
  EXPECT_EQ(S(EnvReadLast(31)), "three");
  EXPECT_EQ(S(EnvReadLast(37)), "one");

  ASSERT_EQ(EnvPop(31), 0);
  ASSERT_EQ(EnvPop(37), 0);
  EXPECT_EQ(EnvCount(31), 2);
  EXPECT_EQ(S(EnvReadLast(31)), "two");
  EXPECT_EQ(S(EnvRead(37, 0)), "two");
  EXPECT_EQ(S(EnvRead(37, 1)), "three");

  // Section 31 now becomes one, two, four, five and section 37 two, three, four, five. EnvTruncate
  // drops from the newest end of the stack but from the oldest end of the queue.
  for (const char* t : {"four", "five"}) {
    ASSERT_EQ(EnvAppend(31, StrFromC(t)), 0);
    ASSERT_EQ(EnvAppend(37, StrFromC(t)), 0);
  }
  ASSERT_EQ(EnvTruncate(31, 2), 0);  // keeps the first two
  ASSERT_EQ(EnvTruncate(37, 2), 0);  // keeps the last two
  EXPECT_EQ(S(EnvRead(31, 0)), "one");
  EXPECT_EQ(S(EnvRead(31, 1)), "two");
  EXPECT_EQ(EnvCount(31), 2);
  EXPECT_EQ(S(EnvRead(37, 0)), "four");
  EXPECT_EQ(S(EnvRead(37, 1)), "five");
  EXPECT_EQ(EnvCount(37), 2);
  // Truncating to more than the count leaves the section as it is; it does not fill it up with
  // empty items.
  EXPECT_EQ(EnvTruncate(31, 9), 0);
  EXPECT_EQ(EnvCount(31), 2);

  // Popping an empty section also returns 0, so the result does not say whether an item was
  // removed.
  EXPECT_EQ(EnvPop(20), 0);  // empty section
  EXPECT_EQ(S(EnvReadLast(20)), "");
}

TEST_F(EnvTableTest, PopCopyPushesTheRemovedItem) {
  ASSERT_EQ(EnvAppend(38, Lit("first")), 0);
  ASSERT_EQ(EnvAppend(38, Lit("second")), 0);
  const AreaMark mark = AreaTop();
  // The removed text comes back as one new string on top of the string area. It stays there until
  // the caller releases to a mark taken earlier.
  const StrVal copy = EnvPopCopy(38);
  EXPECT_EQ(S(copy), "first");
  EXPECT_EQ(AreaTop(), mark + 1);
  EXPECT_EQ(S(AreaTopString()), "first");
  EXPECT_EQ(EnvCount(38), 1);
  EXPECT_EQ(S(EnvRead(38, 0)), "second");
  // The copy does not move with the table.
  ASSERT_EQ(EnvWrite(0, 0, Lit("moves everything")), 0);
  EXPECT_EQ(S(copy), "first");
}

TEST_F(EnvTableTest, BadAddressesAreRefusedAndRecorded) {
  EXPECT_EQ(EnvWrite(39, 0, Lit("x")), err::kStrOutBound);
  EXPECT_EQ(LastError().code, err::kStrOutBound);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kDynStrings));
  ClearLastError();

  // A refused read returns an empty text, not an error value; the refusal shows in LastError
  // alone.
  EXPECT_EQ(S(EnvRead(39, 0)), "");
  EXPECT_EQ(LastError().code, err::kStrOutBound);
  ClearLastError();

  ASSERT_EQ(EnvAppend(0, Lit("a")), 0);
  ASSERT_EQ(EnvAppend(1, Lit("b")), 0);
  // Section 1 starts at global position 1, so its item 2047 would be at 2048.
  EXPECT_EQ(EnvWrite(1, 2047, Lit("x")), err::kStrOutBound);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kDynStrings));
  // The refused write left no filler items behind: the counts are those from before the call.
  EXPECT_EQ(EnvCount(1), 1);
  EXPECT_EQ(EnvItemsInUse(), 2);
  EXPECT_EQ(EnvCount(40), 0);
  EXPECT_EQ(EnvPop(40), err::kStrOutBound);
}

// 2046 items in section 36 and one in section 2 make 2047, the highest total the table accepts.
TEST_F(EnvTableTest, ItemCountStaysBelow2048) {
  for (int i = 0; i < 2046; ++i) ASSERT_EQ(EnvAppend(36, Lit("i")), 0) << i;
  ASSERT_EQ(EnvAppend(2, Lit("last")), 0);
  ASSERT_EQ(EnvItemsInUse(), 2047);
  const uint32_t text = EnvTextInUse();

  // A full table returns kStrOutBound but records kLoadStrError under kStringAssign. A bad address
  // records kStrOutBound under kDynStrings, so the record tells the two cases apart.
  EXPECT_EQ(EnvAppend(36, Lit("x")), err::kStrOutBound);
  EXPECT_EQ(LastError().code, err::kLoadStrError);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kStringAssign));
  EXPECT_EQ(EnvWrite(0, 0, Lit("x")), err::kStrOutBound);
  EXPECT_EQ(EnvItemsInUse(), 2047);
  EXPECT_EQ(EnvTextInUse(), text);
  EXPECT_EQ(EnvCount(0), 0);

  // Replacing an existing item needs no new entry.
  EXPECT_EQ(EnvWrite(2, 0, Lit("still fits")), 0);
  EXPECT_EQ(S(EnvRead(2, 0)), "still fits");
  EXPECT_EQ(S(EnvRead(36, 2045)), "i");
}

TEST_F(EnvTableTest, TextInUseStaysBelowTheCapacity) {
  const std::string big(60000, 'b');
  // Leaves room for a single byte: 60000 + (capacity - 60002) + 1 = capacity - 1, the largest
  // total allowed.
  const std::string rest(kEnvTextCapacity - 1 - 60000 - 1, 'r');
  ASSERT_EQ(EnvWrite(10, 0, T(big)), 0);
  ASSERT_EQ(EnvWrite(12, 0, T(rest)), 0);
  ASSERT_EQ(EnvWrite(11, 0, Lit("x")), 0);
  ASSERT_EQ(EnvTextInUse(), kEnvTextCapacity - 1);

  EXPECT_EQ(EnvAppend(11, Lit("y")), err::kStrOutBound);
  EXPECT_EQ(LastError().code, err::kLoadStrError);
  // Replacing "x" by "xy" needs one byte more and is refused as a whole, so the item keeps its old
  // text.
  EXPECT_EQ(EnvWrite(11, 0, Lit("xy")), err::kStrOutBound);
  EXPECT_EQ(EnvWrite(11, 5, kEmptyText), 0);  // empty items cost no text
  EXPECT_EQ(EnvTextInUse(), kEnvTextCapacity - 1);
  EXPECT_EQ(S(EnvRead(11, 0)), "x");
  EXPECT_EQ(EnvRead(10, 0).length, 60000);
  EXPECT_EQ(S(EnvRead(12, 0)), rest);

  // A full table keeps the first error on record.
  ClearLastError();
  RecordError(kRecordIf, ErrorArea::kDataFile, err::kFileNotFound, 0);
  // The returned code describes this call, while LastError still holds the earlier file error.
  // Code that needs the cause of this failure has to clear the record first.
  EXPECT_EQ(EnvWrite(13, 0, Lit("zz")), err::kStrOutBound);
  EXPECT_EQ(LastError().code, err::kFileNotFound);
}

TEST_F(EnvTableTest, WritingAViewOfTheTableIntoItself) {
  ASSERT_EQ(EnvAppend(4, Lit("alpha")), 0);
  ASSERT_EQ(EnvAppend(6, Lit("beta-gamma")), 0);
  const AreaMark mark = AreaTop();
  // The source lies behind the target and moves when the target grows.
  ASSERT_EQ(EnvWrite(4, 0, EnvRead(6, 0)), 0);
  // The source lies in front of the target.
  ASSERT_EQ(EnvWrite(6, 2, EnvRead(4, 0)), 0);
  // A part of the item itself.
  const StrVal self = EnvRead(6, 0);
  // Skips the 5 bytes of "beta-" and stores "gamma" over the item that the view points into.
  ASSERT_EQ(EnvWrite(6, 0, StrVal{self.text + 5, 5}), 0);
  EXPECT_EQ(S(EnvRead(4, 0)), "beta-gamma");
  EXPECT_EQ(S(EnvRead(6, 0)), "gamma");
  EXPECT_EQ(S(EnvRead(6, 2)), "beta-gamma");
  // None of the three writes leaves a string behind in the string area.
  EXPECT_EQ(AreaTop(), mark);
}

// An error value is not stored as text: the write returns the code it carries and creates no item.
TEST_F(EnvTableTest, ErrorValueAsTextGivesItsCode) {
  EXPECT_EQ(EnvWrite(1, 0, ErrStr(err::kOutOfMemory)), err::kOutOfMemory);
  EXPECT_EQ(EnvCount(1), 0);
}

TEST_F(EnvTableTest, TableGoesWithTheBlockTable) {
  ASSERT_EQ(EnvAppend(0, Lit("x")), 0);
  // A second create reports a warning and keeps the existing contents.
  EXPECT_EQ(EnvCreate(), err::kUndefWarning);  // exists already
  EXPECT_EQ(S(EnvRead(0, 0)), "x");
  BlockTeardown(true);
  EXPECT_FALSE(EnvExists());
  EXPECT_EQ(S(EnvRead(0, 0)), "");
  EXPECT_EQ(EnvAppend(0, Lit("x")), err::kStrOutBound);
  ClearLastError();
  // The block table has to stand again before EnvCreate. The new table starts empty, without the
  // "x" stored earlier.
  ASSERT_EQ(BlockTableCreate(), 0);
  ASSERT_EQ(EnvCreate(), 0);
  EXPECT_EQ(EnvCount(0), 0);
  EXPECT_EQ(EnvItemsInUse(), 0);
}

}  // namespace
}  // namespace zuda
