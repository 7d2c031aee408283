// Write faults of the file layer: a full device, a short write and a file that vanishes strike
// the chosen write, are reported as failures by every kind of write, and leave what was written
// before them on disk; a file made only when absent.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/root_fixture.h"

namespace zuda {
namespace {

// Makes chosen platform writes fail and checks what callers of the file layer are told and what
// remains on disk. SetFileFaultInjection arms one fault with the number of platform writes to let
// through first, and FileFaultStruck tells whether it has happened. The setting outlives a test,
// so the fixture switches it off and closes the slots before the base class cleans up.
StrVal text(const std::string& s) { return StrVal{s.data(), static_cast<uint16_t>(s.size())}; }

class FaultInjectionTest : public DeviceRootTest {
 protected:
  void TearDown() override {
    SetFileFaultInjection(FileFault::kNone, 0);
    for (uint16_t slot = kFirstFileSlot; slot < kFileSlotCount; ++slot) FileClose(slot);
    DeviceRootTest::TearDown();
  }
  uint16_t open(const std::string& name) {
    const uint16_t slot = FileOpen(text(name), fileflag::kReadWrite);
    EXPECT_GE(slot, kFirstFileSlot);
    EXPECT_LT(slot, kFileSlotCount);
    return slot;
  }
};

// 1200 bytes go out in three platform writes of 512, 512 and 176 bytes.
const std::string kText = [] {
  std::string s;
  for (int i = 0; i < 1200; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}();

TEST_F(FaultInjectionTest, EachFaultStrikesTheChosenWriteAndKeepsTheBytesBeforeIt) {
  struct Case {
    FileFault fault;
    int after;
    size_t on_disk;  // bytes of the file after the failed FileWrite
    bool file_left;
    bool next_write_works;  // a following write to another file
  };
  // Two writes let through leave 2 * 512 = 1024 bytes. A short write puts out half a chunk, 256 of
  // 512, behind the full ones before it. A full device goes on refusing writes to other files; the
  // other two faults do not.
  const Case cases[] = {
      {FileFault::kFullDevice, 0, 0, true, false},
      {FileFault::kFullDevice, 2, 1024, true, false},
      {FileFault::kShortWrite, 0, 256, true, true},
      {FileFault::kShortWrite, 1, 512 + 256, true, true},
      {FileFault::kVanish, 1, 0, false, true},
  };
  for (const Case& c : cases) {
    // Names the row in a failure: the fault's number times 100 plus the writes let through.
    SCOPED_TRACE(static_cast<int>(c.fault) * 100 + c.after);
    (void)FileDelete(Lit("f.bin"));
    (void)FileDelete(Lit("other.bin"));
    const uint16_t slot = open("f.bin");
    SetFileFaultInjection(c.fault, c.after);
    EXPECT_FALSE(FileFaultStruck());
    EXPECT_EQ(FileWrite(slot, kFileEnd, text(kText)), kFileFail);
    EXPECT_TRUE(FileFaultStruck());
    EXPECT_EQ(Exists("f.bin"), c.file_left);
    if (c.file_left) {
      EXPECT_EQ(Get("f.bin"), kText.substr(0, c.on_disk));
    }
    // Runs with the fault still armed, which is how a full device is told from the faults that
    // spare other files.
    EXPECT_EQ(FileWriteByName(Lit("other.bin"), kFileEnd, Lit("xyz")) == 3, c.next_write_works);
    FileClose(slot);
    SetFileFaultInjection(FileFault::kNone, 0);
  }
}

TEST_F(FaultInjectionTest, AVanishedFileRefusesEveryLaterWriteAndOtherFilesWork) {
  const uint16_t a = open("a.bin");
  const uint16_t b = open("b.bin");
  SetFileFaultInjection(FileFault::kVanish, 0);
  // The slot stays open, but its file is gone and the second write fails as well, while b, opened
  // before the fault, goes on working.
  EXPECT_EQ(FileWriteAll(a, kFileEnd, Lit("first")), kFileFail);
  EXPECT_EQ(FileExists(Lit("a.bin")), err::kFileNotFound);
  EXPECT_EQ(FileWriteAll(a, kFileEnd, Lit("again")), kFileFail);
  EXPECT_EQ(FileWriteAll(b, kFileEnd, Lit("fine")), 0);
  EXPECT_EQ(Get("b.bin"), "fine");
}

TEST_F(FaultInjectionTest, AFailedReplacementLeavesTheOldFile) {
  ASSERT_EQ(FileWriteChecked(Lit("p.txt"), kFileReplace, Lit("old content")), 0);
  for (const FileFault fault : {FileFault::kFullDevice, FileFault::kShortWrite}) {
    SetFileFaultInjection(fault, 0);
    // The new text goes to a copy first, so the failure hits that copy and p.txt keeps its old
    // bytes.
    EXPECT_EQ(FileWriteChecked(Lit("p.txt"), kFileReplace, text(kText)), err::kFileIo);
    EXPECT_EQ(Get("p.txt"), "old content");
  }
  SetFileFaultInjection(FileFault::kNone, 0);
  EXPECT_EQ(FileWriteChecked(Lit("p.txt"), kFileReplace, Lit("new")), 0);
  EXPECT_EQ(Get("p.txt"), "new");
}

TEST_F(FaultInjectionTest, AFaultThatIsNotReachedNeverStrikes) {
  const uint16_t slot = open("f.bin");
  // kText takes exactly the three writes let through, so the fault waits for the fourth, the
  // single x.
  SetFileFaultInjection(FileFault::kFullDevice, 3);
  EXPECT_EQ(FileWrite(slot, kFileEnd, text(kText)), kText.size());
  EXPECT_FALSE(FileFaultStruck());
  EXPECT_EQ(FileWrite(slot, kFileEnd, Lit("x")), kFileFail);
  EXPECT_TRUE(FileFaultStruck());
}

TEST_F(FaultInjectionTest, ANewFileIsMadeOnlyWhenAbsentAndAFailedOneLeavesNothing) {
  EXPECT_EQ(FileCreateNew(Lit("x.lock"), Lit(" ")), 0);
  EXPECT_EQ(Get("x.lock"), " ");
  // The name is looked up without regard to case, so X.LOCK counts as the existing x.lock.
  EXPECT_EQ(FileCreateNew(Lit("X.LOCK"), Lit("other")), err::kPermissionDenied);
  EXPECT_EQ(Get("x.lock"), " ");
  for (const FileFault fault : {FileFault::kFullDevice, FileFault::kShortWrite}) {
    SetFileFaultInjection(fault, 0);
    EXPECT_EQ(FileCreateNew(Lit("y.lock"), Lit("ab")), err::kFileIo);
    // A leftover file would make the next FileCreateNew for that name answer kPermissionDenied.
    EXPECT_FALSE(Exists("y.lock"));
  }
}

}  // namespace
}  // namespace zuda
