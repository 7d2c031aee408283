// The record table: slot creation by the first set, growth, deletion, truncation with release
// callbacks, and the block accounting behind it.
#include "core/record_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/area_fixture.h"
#include "core/blocks.h"

namespace zuda {
namespace {

// The record table keeps its storage in the block table, so it is created after the base fixture
// is set up and freed before that is torn down.
class RecordTableTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    RecordTableCreate();
  }
  void TearDown() override {
    RecordTableFree();
    AreaTest::TearDown();
  }

  // Counts the blocks in use that carry one owner tag, by walking the whole block table. Entries
  // without data are skipped, so a freed block does not count.
  static uint16_t blocksOf(OwnerTag tag) {
    uint16_t n = 0;
    for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
      BlockEntry e;
      if (BlockEntryAt(i, &e) == 0 && e.data != nullptr && e.owner == tag) ++n;
    }
    return n;
  }

  // Returns -1 when the element does not exist, which keeps a missing element apart from a zeroed
  // one; the tests store no -1. It copies 4 bytes, so use it on slots with 4-byte elements.
  static int32_t at(uint16_t slot, uint16_t i) {
    int32_t v = -1;
    if (const void* p = RecordAddress(slot, i)) std::memcpy(&v, p, sizeof v);
    return v;
  }
};

TEST_F(RecordTableTest, FirstSetFixesTheSizeAndGrowingZeroesNewElements) {
  const int32_t seven = 7;
  EXPECT_EQ(RecordCount(3), 0);
  EXPECT_EQ(RecordAddress(3, 0), nullptr);
  ASSERT_NE(RecordSet(3, 0, &seven, 4), nullptr);
  EXPECT_EQ(RecordCount(3), 1);
  EXPECT_EQ(RecordElementSize(3), 4);

  const int16_t small = 1;
  EXPECT_EQ(RecordSet(3, 0, &small, 2), nullptr);  // another size: refused, nothing changes
  EXPECT_EQ(RecordCount(3), 1);
  EXPECT_EQ(at(3, 0), 7);

  const int32_t nine = 9;
  // Setting index 5 in a slot with one element raises the count to 6. Elements 1 to 4 come into
  // being on the way and read as zero.
  ASSERT_NE(RecordSet(3, 5, &nine, 4), nullptr);
  EXPECT_EQ(RecordCount(3), 6);
  EXPECT_EQ(at(3, 0), 7);
  for (uint16_t i = 1; i < 5; ++i) EXPECT_EQ(at(3, i), 0) << i;
  EXPECT_EQ(at(3, 5), 9);
  EXPECT_EQ(RecordAddress(3, 6), nullptr);
  // Growing leaves no second block behind: the slot still owns a single one.
  EXPECT_EQ(blocksOf(owner::kRecordTable), 1);
}

TEST_F(RecordTableTest, BadArgumentsAreRefused) {
  const int32_t v = 1;
  EXPECT_EQ(RecordSet(kRecordSlots, 0, &v, 4), nullptr);
  EXPECT_EQ(RecordSet(2, 0, &v, 0), nullptr);
  // Index 0xFFFF would need a count of 65536, which does not fit in 16 bits.
  EXPECT_EQ(RecordSet(2, 0xFFFF, &v, 4), nullptr);
  EXPECT_EQ(RecordCount(2), 0);
  // For a slot number out of range the count is plain 0, while delete and truncate return an error
  // code.
  EXPECT_EQ(RecordCount(kRecordSlots), 0);
  EXPECT_EQ(RecordDelete(kRecordSlots, 0), err::kStructMemError);
  EXPECT_EQ(RecordTruncate(kRecordSlots, 0), err::kStructMemError);
}

TEST_F(RecordTableTest, GrowingElementByElementKeepsOneBlockPerSlot) {
  // The block table has 64 entries: thousands of elements in several slots must still fit.
  for (uint16_t slot = 0; slot < kRecordSlots; ++slot) {
    for (int32_t i = 0; i < 300; ++i) {
      ASSERT_NE(RecordSet(slot, static_cast<uint16_t>(i), &i, 4), nullptr) << slot << " " << i;
    }
  }
  EXPECT_EQ(blocksOf(owner::kRecordTable), kRecordSlots);
  for (uint16_t slot = 0; slot < kRecordSlots; ++slot) {
    EXPECT_EQ(RecordCount(slot), 300);
    EXPECT_EQ(at(slot, 299), 299);
  }
  // TearDown calls RecordTableFree once more after this, so freeing a table that is already free
  // has to be harmless.
  RecordTableFree();
  EXPECT_EQ(blocksOf(owner::kRecordTable), 0);
}

TEST_F(RecordTableTest, SetFromTheSlotsOwnElementSurvivesTheMove) {
  const int32_t first = 1234567;
  ASSERT_NE(RecordSet(1, 0, &first, 4), nullptr);
  // The source points into the block that has to grow to 1001 elements. Its value must be carried
  // over before the old storage is given up.
  ASSERT_NE(RecordSet(1, 1000, RecordAddress(1, 0), 4), nullptr);
  EXPECT_EQ(at(1, 1000), 1234567);
}

TEST_F(RecordTableTest, DeleteMovesLaterElementsDownAndEmptiesTheSlotAtTheEnd) {
  for (int32_t i = 0; i < 3; ++i) RecordSet(4, static_cast<uint16_t>(i), &i, 4);
  // With three elements the valid indexes are 0 to 2, so 3 is refused and nothing moves.
  EXPECT_EQ(RecordDelete(4, 3), err::kStructMemError);
  ASSERT_EQ(RecordDelete(4, 0), 0);
  EXPECT_EQ(RecordCount(4), 2);
  EXPECT_EQ(at(4, 0), 1);
  EXPECT_EQ(at(4, 1), 2);
  // Deleting from the end leaves one element, and the next delete empties the slot. That returns
  // its block and sets the element size back to 0.
  ASSERT_EQ(RecordDelete(4, 1), 0);
  ASSERT_EQ(RecordDelete(4, 0), 0);
  EXPECT_EQ(RecordCount(4), 0);
  EXPECT_EQ(RecordElementSize(4), 0);
  EXPECT_EQ(blocksOf(owner::kRecordTable), 0);
  EXPECT_EQ(RecordDelete(4, 0), err::kStructMemError);  // empty slot

  // An emptied slot takes a new element size.
  const int16_t small = 5;
  EXPECT_NE(RecordSet(4, 0, &small, 2), nullptr);
  EXPECT_EQ(RecordElementSize(4), 2);
}

TEST_F(RecordTableTest, RegrowingAfterTruncateShowsNoOldBytes) {
  for (int32_t i = 0; i < 8; ++i) RecordSet(9, static_cast<uint16_t>(i), &i, 4);
  ASSERT_EQ(RecordTruncate(9, 2), 0);
  EXPECT_EQ(RecordCount(9), 2);
  EXPECT_EQ(RecordTruncate(9, 5), 0);  // more than there are: nothing happens
  EXPECT_EQ(RecordCount(9), 2);
  // A null source stores a zeroed element. Positions 2 to 6 held the values 2 to 6 before the
  // truncation, so the regrown part has to be cleared again.
  ASSERT_NE(RecordSet(9, 6, nullptr, 4), nullptr);
  for (uint16_t i = 2; i <= 6; ++i) EXPECT_EQ(at(9, i), 0) << i;
}

// The release callback gets no context argument, so it notes its values in a global. A test that
// uses it has to clear the list first.
std::vector<int32_t> g_released;
// Copies size bytes into a 4-byte integer, so it may be set on slots whose elements have at most 4
// bytes.
void noteRelease(void* element, uint16_t size) noexcept {
  int32_t v;
  std::memcpy(&v, element, size);
  g_released.push_back(v);
}

TEST_F(RecordTableTest, ReleaseCallbackSeesEveryElementThatLeaves) {
  g_released.clear();
  // The callback can be set while the slot is still empty, and it stays in force for the elements
  // added later.
  ASSERT_EQ(RecordSetRelease(6, noteRelease), 0);
  for (int32_t i = 0; i < 5; ++i) RecordSet(6, static_cast<uint16_t>(i), &i, 4);
  RecordSet(5, 0, nullptr, 4);  // another slot: no callback
  ASSERT_EQ(RecordTruncate(6, 3), 0);
  // The cut elements are released in ascending order, 3 before 4.
  EXPECT_EQ(g_released, (std::vector<int32_t>{3, 4}));
  ASSERT_EQ(RecordDelete(6, 0), 0);
  EXPECT_EQ(g_released, (std::vector<int32_t>{3, 4, 0}));
  RecordTableFree();
  // After the delete, the slot holds 1 and 2. Freeing the table hands these to the callback before
  // the storage goes.
  EXPECT_EQ(g_released, (std::vector<int32_t>{3, 4, 0, 1, 2}));
  EXPECT_EQ(blocksOf(owner::kRecordTable), 0);
}

// Addresses taken under a slot's version stay valid while it stands: a set in place keeps it,
// everything that may move or cut the storage moves it on (and never back).
TEST_F(RecordTableTest, TheSlotVersionMovesOnWheneverAddressesMayChange) {
  const int32_t one = 1;
  ASSERT_NE(RecordSet(5, 0, &one, sizeof one), nullptr);
  // Collects the versions slot 5 has shown so far. Each change is compared with the whole list, so
  // a version that came back later would be noticed too.
  std::vector<uint32_t> seen = {RecordSlotVersion(5)};
  const uint32_t other = RecordSlotVersion(6);
  ASSERT_NE(RecordSet(5, 0, &one, sizeof one), nullptr);  // in place
  EXPECT_EQ(RecordSlotVersion(5), seen.back());
  const auto changes = [&](const char* what) {
    const uint32_t now = RecordSlotVersion(5);
    for (const uint32_t v : seen) EXPECT_NE(now, v) << what;
    seen.push_back(now);
  };
  ASSERT_NE(RecordSet(5, 40, &one, sizeof one), nullptr);
  changes("grown");
  ASSERT_EQ(RecordDelete(5, 3), 0);
  changes("deleted");
  ASSERT_EQ(RecordTruncate(5, 2), 0);
  changes("truncated");
  ASSERT_EQ(RecordTruncate(5, 9), 0);  // nothing to cut
  EXPECT_EQ(RecordSlotVersion(5), seen.back());
  // The version must differ even after the table is freed, so it cannot be kept in the storage
  // that the free gives back.
  RecordTableFree();
  changes("freed");
  RecordTableCreate();
  changes("created");
  RecordSlotForget(5);
  changes("forgotten");
  // Slot 6 was not set or forgotten itself, yet its version has moved on now that the table was
  // freed and created anew.
  EXPECT_NE(RecordSlotVersion(6), other);
  EXPECT_EQ(RecordSlotVersion(kRecordSlots), 0u);
}

}  // namespace
}  // namespace zuda
