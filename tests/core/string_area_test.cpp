// The string area: pushes, releases, frames, formatting and the text buffer.
#include <gtest/gtest.h>

#include <string>

#include "core/area_fixture.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

using StringAreaTest = AreaTest;

TEST(StrValTest, CheckAndFromC) {
  // A null text without a code reads as 0xFFFF, because 0 would mean success. The empty text is
  // valid and gives 0.
  EXPECT_EQ(StrCheck(StrVal{nullptr, 0}), 0xFFFF);
  EXPECT_EQ(StrCheck(ErrStr(147)), 147);
  EXPECT_EQ(StrCheck(kEmptyText), 0);
  EXPECT_EQ(StrCheck(StrFromC(nullptr)), err::kBadInputData);
  EXPECT_EQ(StrFromC("abc").length, 3);
}

// Uses TEST and not the fixture, because the string area must not exist here. A fixture that left
// its area standing would fail the first assertion.
TEST(StringAreaAbsent, PushesFailBeforeCreation) {
  ASSERT_FALSE(StringAreaExists());
  EXPECT_EQ(AreaTopString().text, nullptr);
  EXPECT_EQ(AreaTopString().length, 0);
  EXPECT_EQ(StrCheck(AreaPush(4, 0)), err::kOutOfMemory);
  EXPECT_EQ(AreaRelease(0), 0);
  // Without an area the free space is reported as 0xFFFF, so this number alone does not prove that
  // a push will succeed.
  EXPECT_EQ(AreaFreeBytes(), 0xFFFF);
}

TEST_F(StringAreaTest, ReleaseWithoutMarkChangesNothing) {
  AreaPushCopy(Lit("abc"));
  const AreaMark top = AreaTop();
  const uint32_t free_before = AreaFreeBytes();
  // Neither kNoMark nor the current top has anything above it to release, and both calls return
  // the unchanged top.
  EXPECT_EQ(AreaRelease(kNoMark), top);
  EXPECT_EQ(AreaRelease(top), top);
  EXPECT_EQ(AreaFreeBytes(), free_before);
}

TEST_F(StringAreaTest, RoundingAndEmptyPushes) {
  const uint32_t free0 = AreaFreeBytes();
  StrVal a = AreaPush(0, 0);
  StrVal b = AreaPush(1, 'x');
  StrVal c = AreaPush(3, 'y');
  EXPECT_EQ(a.text, b.text);  // an empty text takes a slot but no bytes
  EXPECT_EQ(c.text - b.text, 4);
  // Lengths are rounded up to a multiple of 4: 0 + 4 + 4 = 8 bytes for pushes of 0, 1 and 3. The
  // empty push still takes one of the three slots.
  EXPECT_EQ(free0 - AreaFreeBytes(), 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c.text) % 4, 0u);
  EXPECT_EQ(AreaTop(), 3);
}

TEST_F(StringAreaTest, SlotLimitIs511AboveTheBase) {
  for (int i = 0; i < 511; ++i) ASSERT_FALSE(AreaPush(0, 0).IsError()) << i;
  EXPECT_EQ(StrCheck(AreaPush(0, 0)), err::kOutOfMemory);
  EXPECT_EQ(AreaTop(), 511);
  EXPECT_EQ(AreaReserveCheck(1), 0);   // 512 < 511 + 1 is false
  // Here 512 < 511 + 2 is true, so room for two more strings is denied.
  EXPECT_EQ(AreaReserveCheck(2), err::kOutOfMemory);
  AreaRelease(0);
  EXPECT_FALSE(AreaPush(0, 0).IsError());
}

TEST_F(StringAreaTest, PoolLimitRefusesWithoutChange) {
  const uint16_t top = AreaTop();
  // 512 KiB of pool: eight pushes of 65532 bytes fill all but 32 bytes.
  for (int i = 0; i < 8; ++i) ASSERT_FALSE(AreaPush(65532, kNoFill).IsError());
  const uint32_t left = AreaFreeBytes();
  // The size below is cast to 16 bits. A larger value would wrap to a small one, and the push
  // could then succeed.
  ASSERT_LT(left + 8, 0xFFFFu);
  EXPECT_EQ(StrCheck(AreaPush(static_cast<uint16_t>(left + 8), kNoFill)), err::kOutOfMemory);
  EXPECT_EQ(AreaFreeBytes(), left);
  EXPECT_EQ(AreaTop(), top + 8);
}

TEST_F(StringAreaTest, ReturnLeavesOneCopyAtTheReleasedPlace) {
  const AreaMark m = AreaTop();
  StrVal scratch = AreaPush(8, 'a');
  const char* first = scratch.text;
  StrVal result = AreaConcat(Lit("xy"), Lit("z"));
  // The result lies above the scratch string. Releasing to the mark frees both, and the three
  // bytes are then placed where the scratch string began.
  result = AreaReturn(m, result);
  EXPECT_EQ(AreaTop(), m + 1);
  EXPECT_EQ(result.text, first);
  EXPECT_EQ(Str(result), "xyz");

  // An error value is handed back without a push, so the area ends exactly at the mark.
  StrVal e = AreaReturn(m, ErrStr(147));
  EXPECT_EQ(StrCheck(e), 147);
  EXPECT_EQ(AreaTop(), m);
}

TEST_F(StringAreaTest, KeepMovesSeveralResultsDown) {
  const AreaMark m = AreaTop();
  AreaPush(100, 'q');
  StrVal a = AreaPushCopy(Lit("first"));
  StrVal b = AreaPushCopy(Lit("second"));
  // Both strings are passed by address because AreaKeep has to point them at their new places. The
  // 100 scratch bytes below them are dropped.
  EXPECT_EQ(AreaKeep(m, {&a, &b}), 0);
  EXPECT_EQ(AreaTop(), m + 2);
  EXPECT_EQ(Str(a), "first");
  EXPECT_EQ(Str(b), "second");
}

TEST_F(StringAreaTest, FrameReleasesOnScopeExitAndReturnsOneString) {
  const AreaMark m = AreaTop();
  StrVal kept;
  {
    AreaFrame frame;
    AreaPush(50, 'z');
    // Without Return, the frame would release the text when the scope ends, and kept would point
    // at released space.
    kept = frame.Return(AreaConcat(Lit("ab"), Lit("cd")));
  }
  EXPECT_EQ(AreaTop(), m + 1);
  EXPECT_EQ(Str(kept), "abcd");
  {
    AreaFrame frame;
    AreaPush(50, 'z');
  }
  // The second frame drops its own push and leaves the string kept from the first one.
  EXPECT_EQ(AreaTop(), m + 1);
}

TEST_F(StringAreaTest, JoinRepeatAndChar) {
  // The separator is written between two non-empty parts; if one side is empty, the other comes
  // back alone.
  EXPECT_EQ(Str(AreaJoin(Lit(""), Lit(","), Lit("x"))), "x");
  EXPECT_EQ(Str(AreaJoin(Lit("a"), Lit(","), Lit(""))), "a");
  EXPECT_EQ(Str(AreaJoin(Lit("a"), Lit(","), Lit("b"))), "a,b");
  EXPECT_EQ(Str(AreaRepeat(Lit("ab"), 3)), "ababab");
  EXPECT_EQ(Str(AreaChar('\xF7')), "\xF7");
  EXPECT_EQ(StrCheck(AreaConcat(ErrStr(150), Lit("x"))), 150);
}

TEST_F(StringAreaTest, ResultsPastTheTextLimitFailWith146) {
  const AreaMark m = AreaTop();
  StrVal big = AreaPush(40000, 'a');
  const uint32_t free_before = AreaFreeBytes();
  // The length is checked before space is taken: 80000 bytes here and 3 * 21846 = 65538 below are
  // refused with the free space unchanged. The repeat of 21845 gives exactly 65535 and fits.
  EXPECT_EQ(StrCheck(AreaConcat(big, big)), err::kStringTooLong);
  EXPECT_EQ(StrCheck(AreaRepeat(Lit("abc"), 21846)), err::kStringTooLong);
  EXPECT_EQ(StrCheck(AreaJoin(big, Lit(","), big)), err::kStringTooLong);
  EXPECT_EQ(AreaFreeBytes(), free_before);
  EXPECT_EQ(Str(AreaRepeat(Lit("abc"), 21845)).size(), 65535u);
  AreaRelease(m);
}

TEST_F(StringAreaTest, FormatExactAndOneOver) {
  // The limit counts the characters without a terminating NUL: "ab-12" has 5. With a limit of 4
  // the call fails as a whole and does not return a shortened text.
  EXPECT_EQ(Str(AreaFormat(5, "%s-%d", "ab", 12)), "ab-12");
  const AreaMark top = AreaTop();
  EXPECT_EQ(StrCheck(AreaFormat(4, "%s-%d", "ab", 12)), err::kStringTooLong);
  EXPECT_EQ(AreaTop(), top);
  EXPECT_EQ(LastError().code, err::kStringTooLong);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kFormatStrings));
}

TEST_F(StringAreaTest, CStringAndBoundedCopy) {
  const char* c = AreaCString(Lit("abc"));
  EXPECT_STREQ(c, "abc");
  EXPECT_STREQ(AreaCString(StrVal{nullptr, 0}), "");

  char dest[6] = {'-', '-', '-', '-', '-', '-'};
  // Two bytes remain behind offset 4, so "xyz" is cut to "xy". The cut is not reported, and no NUL
  // is added.
  EXPECT_EQ(BoundedCopy(dest, 6, 4, Lit("xyz")), 0);
  EXPECT_EQ(std::string(dest, 6), "----xy");
  // A negative offset counts from the end: 6 - 6 = 0, the start of the buffer.
  EXPECT_EQ(BoundedCopy(dest, 6, -6, Lit("ab")), 0);
  EXPECT_EQ(std::string(dest, 6), "ab--xy");
  EXPECT_EQ(BoundedCopy(dest, 6, -100, Lit("Q")), 0);  // clamped to the start
  EXPECT_EQ(dest[0], 'Q');
  EXPECT_EQ(BoundedCopy(dest, 6, 0, ErrStr(163)), 163);
}

TEST_F(StringAreaTest, TextBufferStopsAtCapacity) {
  TextBuffer b = TextBufferCreate(owner::kReportBuffers, 10);
  EXPECT_EQ(Str(TextBufferWrite(&b, Lit("abcdef"), kAtEnd)), "abcdef");
  EXPECT_EQ(Str(TextBufferWrite(&b, Lit("ghij"), kAtEnd)), "ghij");
  EXPECT_EQ(b.used, 10);
  // The ten bytes are full after 6 + 4. A further write returns an empty text, not an error value,
  // so the failure has to be read from b.error.
  EXPECT_EQ(Str(TextBufferWrite(&b, Lit("k"), kAtEnd)), "");
  EXPECT_EQ(b.error, err::kStrConcatError);
  // With the error already set, the write at position 0 is turned away too and the ten bytes stay
  // as they were.
  EXPECT_EQ(Str(TextBufferWrite(&b, Lit("k"), 0)), "");
  EXPECT_EQ(std::string(b.text, b.used), "abcdefghij");
  EXPECT_EQ(StrCheck(TextBufferWrite(&b, ErrStr(150), 0)), 150);
  EXPECT_EQ(TextBufferFree(owner::kReportBuffers, &b), 0);
}

}  // namespace
}  // namespace zuda
