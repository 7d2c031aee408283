// The index's direct key cache (keys small against the record): every key once seen stays, the
// cache grows with the file without losing what it holds, a miss reads a whole run of records,
// and what the cache holds follows the data file (another program's writes, a cut file, deleted
// records, images handed over before their write reached the file). Keys too wide for it fall
// back to the hashed cache with the same outcomes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/index.h"
#include "platform/files.h"
#include "platform/root_fixture.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

constexpr uint16_t kFile = 4;
constexpr uint16_t kLength = 16;

// Key 1: bytes 0-3; key 2: bytes 4-7 (8 key bytes of 16: direct), or with g_wide bytes 4-15
// (16 of 16: hashed).
bool g_wide = false;
KeyDef CacheKeys(uint16_t, uint16_t k) noexcept {
  KeyDef d;
  d.segment_count = 1;
  d.segments[0] = k == 1 ? KeySegment{0, 4} : KeySegment{4, static_cast<uint16_t>(g_wide ? 12 : 4)};
  return d;
}

// A record: key 1 the code, key 2 the name (four digits each), then filler.
std::string RecordOf(int code, int name) {
  char out[32];
  std::snprintf(out, sizeof out, "%04d%04d--------", code % 10000, name % 10000);
  return std::string(out, kLength);
}
std::string Code(int code) { return RecordOf(code, 0).substr(0, 4); }
std::string Name(int name) { return RecordOf(0, name).substr(4, 4); }

class IndexCacheTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    IndexResetAll();
    g_wide = false;
  }
  void TearDown() override {
    Close();
    IndexResetAll();
    DeviceRootTest::TearDown();
  }

  ErrCode Open() {
    data_ = FileOpen(Lit("\\c.FD"), fileflag::kReadWrite);
    EXPECT_LT(data_, 128);
    const uint16_t index = FileOpen(Lit("\\c.DIR"), fileflag::kReadWrite);
    EXPECT_LT(index, 128);
    IndexLayout layout;
    layout.record_length = kLength;
    layout.key_count = 2;
    layout.key_def = &CacheKeys;
    return IndexAttach(kFile, layout, index, data_);
  }
  ErrCode Close() {
    const ErrCode r = IndexClose(kFile);
    if (data_ != 0xFFFF) FileClose(data_);
    data_ = 0xFFFF;
    return r;
  }
  void Reopen() {
    ASSERT_EQ(Close(), 0);
    ASSERT_EQ(Open(), 0);
  }
  // As the engine inserts: take the number, write the record (handing over the file's stamp
  // before and the image after), enter it.
  int32_t Insert(const std::string& record) {
    int32_t number = kNoRecord;
    EXPECT_EQ(IndexNewRecordNumber(kFile, &number), 0);
    FileStamp stamp;
    EXPECT_TRUE(FileStampOf(data_, &stamp));
    IndexCheckStamp(kFile, stamp);
    EXPECT_EQ(FileWrite(data_, static_cast<uint32_t>(number) * kLength, View(record)), kLength);
    IndexNoteWrite(kFile, number, View(record));
    int32_t entered = kNoRecord;
    EXPECT_EQ(IndexAddRecord(kFile, 1, View(record), &entered), 0);
    return entered;
  }
  void Delete(int32_t number, const std::string& image) {
    ASSERT_EQ(IndexRemoveRecord(kFile, 1, number, View(image)), 0);
    FileWrite(data_, static_cast<uint32_t>(number) * kLength, Lit("\x1b"));
  }
  // The record found for value in key k (kNoRecord when not equal).
  int32_t Find(uint16_t k, const std::string& value) {
    IndexPosition pos;
    EXPECT_EQ(IndexSearch(kFile, k, View(value), IndexWhich::kFirst, &pos), 0) << value;
    return pos.status == 0 ? pos.record : kNoRecord;
  }
  // Another program writes bytes of the data file in place; its clock has moved on.
  void WriteBehind(uint32_t offset, const std::string& bytes) {
    const std::string path = root_ + "/c.FD";
    const auto written = std::filesystem::last_write_time(path);
    {
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(offset);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::last_write_time(path, written + std::chrono::seconds(2));
  }
  const IndexCtrl& Ctrl() { return *IndexCtrlOf(kFile); }

  uint16_t data_ = 0xFFFF;
};

// Inserts grow the cache far past its first size (in place: what it held stays), every key
// entered is then found without a read, and a cold file is searched in a read per run.
TEST_F(IndexCacheTest, GrowsWithInsertsAndAColdFileCostsAReadPerRun) {
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(Ctrl().cache_direct);
  const uint32_t first_slots = Ctrl().cache_slots;
  constexpr int kRecords = 5000;
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(Insert(RecordOf(i * 7919 % 10000, i)), i);
  EXPECT_GT(Ctrl().cache_slots, 8 * first_slots);
  EXPECT_GE(Ctrl().cache_slots, static_cast<uint32_t>(kRecords));
  // Within three quarters of the records' bytes.
  EXPECT_LE(Ctrl().cache_bytes, Ctrl().cache_slots * kLength * 3 / 4);
  uint64_t reads = IndexRecordReads();
  for (int i = 0; i < kRecords; i += 13) {
    ASSERT_EQ(Find(2, Name(i)), i);
    ASSERT_EQ(Find(1, Code(i * 7919 % 10000)), i);
    EXPECT_EQ(Str(IndexKeyValueOfRecord(kFile, 1, i)), Code(i * 7919 % 10000));
  }
  EXPECT_EQ(Find(2, "A000"), kNoRecord);
  EXPECT_EQ(IndexRecordReads() - reads, 0u);

  // 5000 records of 16 bytes, whatever the number of searches: three runs of 32 KiB where no
  // other program writes the file, else 20 of a page.
  for (const bool guarded : {true, false}) {
    SCOPED_TRACE(guarded);
    Reopen();
    IndexSetDataGuarded(kFile, guarded);
    reads = IndexRecordReads();
    for (int i = 0; i < kRecords; i += 7) ASSERT_EQ(Find(1, Code(i * 7919 % 10000)), i);
    for (int i = 0; i < kRecords; i += 7) ASSERT_EQ(Find(2, Name(i)), i);
    EXPECT_LE(IndexRecordReads() - reads, guarded ? 3u : 20u);
    EXPECT_GT(IndexRecordReads() - reads, 0u);
  }
}

// A record another program changed is seen: by the file's stamp, and by a read of the engine
// that differs from what the cache holds (also where no stamp is looked at).
TEST_F(IndexCacheTest, AChangeByAnotherProgramIsSeen) {
  ASSERT_EQ(Open(), 0);
  for (int i = 0; i < 300; ++i) Insert(RecordOf(i, i));
  Reopen();
  ASSERT_EQ(Find(1, Code(150)), 150);  // the whole file in the cache
  WriteBehind(150 * kLength, "9999");
  EXPECT_EQ(Find(1, "9999"), 150);
  EXPECT_EQ(Find(1, Code(150)), kNoRecord);

  IndexSetDataGuarded(kFile, true);  // no stamps are looked at: only the read tells
  ASSERT_EQ(Find(2, Name(299)), 299);
  WriteBehind(299 * kLength + 4, "9999");
  EXPECT_EQ(Find(2, "9999"), kNoRecord);  // the cache still holds the name it saw
  IndexNoteRead(kFile, 299, View(RecordOf(299, 9999)));
  EXPECT_EQ(Find(2, "9999"), 299);
  EXPECT_EQ(Find(2, Name(299)), kNoRecord);
  EXPECT_EQ(Find(1, Code(100)), 100);
}

// A file cut short: the records still in it are found, a search that needs one that is gone
// fails with a read error, also when the cut falls inside a record's keys.
TEST_F(IndexCacheTest, ACutFileGivesReadErrorsForWhatIsGone) {
  ASSERT_EQ(Open(), 0);
  for (int i = 0; i < 100; ++i) Insert(RecordOf(i, i));
  ASSERT_EQ(Close(), 0);
  const std::string whole = Get("c.FD");
  struct Case {
    uint32_t size;  // bytes left of the data file
    bool last_keys;  // record 99's keys are still whole
  };
  // Record 99's keys end at byte 99 x 16 + 8.
  const Case cases[] = {{99 * kLength + 8, true}, {99 * kLength + 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Put("c.FD", whole);
    ASSERT_EQ(Open(), 0);
    std::filesystem::resize_file(root_ + "/c.FD", c.size);
    EXPECT_EQ(Find(1, Code(10)), 10);
    EXPECT_EQ(Find(1, Code(97)), 97);
    IndexPosition pos;
    const ErrCode r = IndexSearch(kFile, 2, View(Name(99)), IndexWhich::kFirst, &pos);
    if (c.last_keys) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(pos.record, 99);
    } else {
      EXPECT_EQ(r, err::kDiskReadError);
      EXPECT_EQ(Str(IndexKeyValueOfRecord(kFile, 1, 99)), "");
    }
    ASSERT_EQ(Close(), 0);
  }
}

// Deleted records (first byte ESC) in a run are read with the rest and never found; a number
// freed comes back with new keys, also when its image reaches the index before the file: a run
// read later keeps the image, not the file's bytes.
TEST_F(IndexCacheTest, DeletedRecordsInARunAndImagesAheadOfTheFile) {
  ASSERT_EQ(Open(), 0);
  constexpr int kRecords = 5000;  // three runs: 0-2047, 2048-4095, 4096-4999
  for (int i = 0; i < kRecords; ++i) Insert(RecordOf(i, i));
  const int deleted[] = {10, 30, 2100, 4500};
  for (int i : deleted) Delete(i, RecordOf(i, i));
  Reopen();
  for (int i = 0; i < kRecords; i += 10) {
    const bool gone = i == 10 || i == 30 || i == 2100 || i == 4500;
    EXPECT_EQ(Find(1, Code(i)), gone ? kNoRecord : i) << i;
  }
  // A fresh cache. The next number is 4500, in the third run; its new keys are less than all
  // others, so that entering them reads only the first two runs.
  Reopen();
  int32_t number = kNoRecord;
  ASSERT_EQ(IndexNewRecordNumber(kFile, &number), 0);
  ASSERT_EQ(number, 4500);
  const std::string image = " 01  02 --------";
  int32_t entered = kNoRecord;
  ASSERT_EQ(IndexAddRecord(kFile, 1, View(image), &entered), 0);
  ASSERT_EQ(entered, 4500);
  EXPECT_EQ(Find(1, Code(4600)), 4600);  // reads the third run, 4500 still ESC in the file
  EXPECT_EQ(Find(1, " 01 "), 4500);
  EXPECT_EQ(Find(2, " 02 "), 4500);
  EXPECT_EQ(Find(1, Code(4500)), kNoRecord);
  FileWrite(data_, 4500 * kLength, View(image));  // written late: the same answers
  EXPECT_EQ(Find(1, " 01 "), 4500);
  EXPECT_EQ(IndexLiveCount(kFile), kRecords - 3);
}

// Keys too wide for three quarters of the record: the hashed cache, with the same outcomes.
TEST_F(IndexCacheTest, WideKeysFallBackToTheHashedCache) {
  g_wide = true;
  ASSERT_EQ(Open(), 0);
  EXPECT_FALSE(Ctrl().cache_direct);
  ASSERT_NE(Ctrl().cache, nullptr);
  for (int i = 0; i < 3000; ++i) Insert(RecordOf(i * 7919 % 10000, i));
  EXPECT_FALSE(Ctrl().cache_direct);
  Reopen();
  EXPECT_FALSE(Ctrl().cache_direct);
  for (int i = 0; i < 3000; i += 11) {
    EXPECT_EQ(Find(2, RecordOf(0, i).substr(4)), i) << i;
    EXPECT_EQ(Find(1, Code(i * 7919 % 10000)), i) << i;
  }
  EXPECT_EQ(Find(2, "A000"), kNoRecord);
}

}  // namespace
}  // namespace zuda
