// The block table: ownership, guard bytes, teardown and the memory check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"

namespace zuda {
namespace {

// Sets up the block table and a small string area but no environment table, so the number of
// entries in use at the start of a test is known.
class BlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The size comes first because creating the block table also brings the string area into
    // being.
    SetStringAreaSize(16);
    ASSERT_EQ(BlockTableCreate(), 0);
  }
  void TearDown() override { BlockTeardown(true); }
};

TEST_F(BlocksTest, CreateTwiceAnswers124) { EXPECT_EQ(BlockTableCreate(), 124); }

// The write at offset 4 ends exactly at the block's 8 bytes and passes; at offset 5 it would end
// at 9 and is refused as a whole. A source text that is an error hands back its own code, here
// 147.
TEST_F(BlocksTest, FillAndBoundedWrite) {
  auto* p = static_cast<uint8_t*>(BlockAlloc(owner::kLists, 8, 0));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(BlockWrite(p, 4, Lit("abcd")), 0);
  EXPECT_EQ(std::memcmp(p + 4, "abcd", 4), 0);
  EXPECT_EQ(BlockWrite(p, 5, Lit("abcd")), err::kDataOutBound);
  EXPECT_EQ(p[5], 'b');  // nothing written by the refused write
  EXPECT_EQ(BlockWrite(p, 0, ErrStr(147)), 147);
  EXPECT_EQ(BlockFree(owner::kLists, p), 0);
}

// A refused free keeps the block in the table, which is why the same pointer can be tried again
// until owner and guard byte both fit. After the successful free the pointer is unknown, and gets
// the same answer as the address of a local variable.
TEST_F(BlocksTest, GuardBytesOwnerAndDoubleFree) {
  auto* p = static_cast<uint8_t*>(BlockAlloc(owner::kLists, 10, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(BlockFree(owner::kArrays, p), err::kInternalError);  // wrong owner: kept
  p[10] = 'x';                                                    // one byte past the end
  EXPECT_EQ(BlockFree(owner::kLists, p), err::kMemoryOverflow);
  p[10] = 0;
  EXPECT_EQ(BlockFree(owner::kLists, p), 0);
  EXPECT_EQ(BlockFree(owner::kLists, p), err::kMemoryAllocError);
  int local = 0;
  EXPECT_EQ(BlockFree(owner::kLists, &local), err::kMemoryAllocError);
}

TEST_F(BlocksTest, SixtyFifthBlockCannotBeHad) {
  // The string area holds two entries already.
  std::vector<void*> held;
  for (;;) {
    void* p = BlockAlloc(owner::kLists, 4, 0);
    if (p == nullptr) break;
    held.push_back(p);
  }
  // Of the 64 entries, 62 are left for the test. The last valid index is 63, and 64 is already bad
  // input.
  EXPECT_EQ(held.size(), kBlockTableCapacity - 2u);
  BlockEntry e;
  EXPECT_EQ(BlockEntryAt(63, &e), 0);
  EXPECT_EQ(e.owner, owner::kLists);
  EXPECT_EQ(BlockEntryAt(64, &e), err::kBadInputData);
  for (void* p : held) EXPECT_EQ(BlockFree(owner::kLists, p), 0);
}

// After growing, only the returned pointer is used, and the added bytes are zero. A refused shrink
// returns null while the old block stays allocated, so a caller must not overwrite its only
// pointer with the result.
TEST_F(BlocksTest, GrowBlockKeepsContentAndRefusesShrink) {
  auto* p = static_cast<char*>(BlockAlloc(owner::kLists, 4, 0));
  std::memcpy(p, "wxyz", 4);
  auto* q = static_cast<char*>(GrowBlock(owner::kLists, p, 4, 8));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "wxyz\0\0\0\0", 8), 0);
  EXPECT_EQ(GrowBlock(owner::kLists, q, 8, 4), nullptr);
  EXPECT_EQ(std::memcmp(q, "wxyz", 4), 0);  // old block intact
  EXPECT_EQ(BlockFree(owner::kLists, q), 0);
}

// Alignment rounds the 5 bytes up, so the second piece starts at 8 and 12 bytes are in use. Eight
// more would need 20 of 16 and set the error.
TEST_F(BlocksTest, ByteBufferAlignAndOverflow) {
  ByteBuffer b = ByteBufferCreate(owner::kLists, 16);
  ASSERT_EQ(b.error, 0);
  uint8_t* first = ByteBufferAppend(owner::kLists, &b, "abcde", 5, true);
  uint8_t* second = ByteBufferAppend(owner::kLists, &b, "fghi", 4, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second - first, 8);
  EXPECT_EQ(b.used, 12);
  EXPECT_EQ(ByteBufferAppend(owner::kLists, &b, "12345678", 8, false), nullptr);
  EXPECT_EQ(b.error, err::kDataOutBound);
  // One byte would fit at offset 12, but an error once set blocks further appends until the buffer
  // grows.
  EXPECT_EQ(ByteBufferAppend(owner::kLists, &b, "1", 1, false), nullptr);
  // Growing keeps the content and clears the error.
  ByteBufferGrow(owner::kLists, &b, 32);
  EXPECT_EQ(b.error, 0);
  // Content is compared through b.data, since growing may move the buffer and leave the earlier
  // pointers stale.
  EXPECT_EQ(std::memcmp(b.data + 8, "fghi", 4), 0);
  EXPECT_NE(ByteBufferAppend(owner::kLists, &b, "12345678", 8, false), nullptr);
  EXPECT_EQ(ByteBufferFree(owner::kLists, &b), 0);
}

// With two owners outstanding the unforced teardown names just one and frees nothing, so both
// blocks can still be freed afterwards.
TEST_F(BlocksTest, TeardownWithoutForceNamesTheHighestOwner) {
  void* a = BlockAlloc(owner::kArrays, 4, 0);
  void* b = BlockAlloc(owner::kScreens, 4, 0);
  EXPECT_EQ(BlockTeardown(false), owner::kScreens);
  EXPECT_TRUE(BlockTableExists());
  EXPECT_EQ(BlockFree(owner::kScreens, b), 0);
  EXPECT_EQ(BlockFree(owner::kArrays, a), 0);
}

// Runs without the fixture because a clean MemoryCheck itself takes down the table and the string
// area. Both are therefore created again for the leak half, where the check leaves everything in
// place and a forced teardown has to follow.
TEST(MemoryCheck, CleanRunGivesZeroAndLeakGivesItsOwner) {
  SetStringAreaSize(512);
  ASSERT_EQ(BlockTableCreate(), 0);
  ASSERT_EQ(EnvCreate(), 0);
  EXPECT_EQ(MemoryCheck(), 0);
  EXPECT_FALSE(BlockTableExists());
  EXPECT_FALSE(StringAreaExists());

  ASSERT_EQ(BlockTableCreate(), 0);
  ASSERT_EQ(EnvCreate(), 0);
  ASSERT_NE(BlockAlloc(owner::kProcedures, 4, 0), nullptr);
  EXPECT_EQ(MemoryCheck(), owner::kProcedures);
  EXPECT_TRUE(BlockTableExists());  // nothing freed
  BlockTeardown(true);
  EXPECT_FALSE(StringAreaExists());
}

}  // namespace
}  // namespace zuda
