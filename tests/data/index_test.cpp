// The index: the stored bytes (written through the API and read from hand-written files), the
// orderings under insertion, deletion and key changes, search and step, the room rule, damaged
// and truncated files, and write failures.
#include "data/index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/root_fixture.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

constexpr uint16_t kFile = 3;

// The step selections of the record engine's move flags.
namespace moveflag {
constexpr uint16_t kStay = 0;
constexpr uint16_t kNext = 16;
constexpr uint16_t kPrevious = 20;
constexpr uint16_t kBottom = 32;
constexpr uint16_t kTop = 36;
}  // namespace moveflag

constexpr uint16_t kRecordLength = 8;

// Key 1: bytes 0-3; key 2: bytes 4-7. With g_split_key, key 2 is bytes 6-7 then bytes 0-1; with
// g_long_key, key 1 is bytes 0-3 twice and then bytes 4-7 (12 bytes).
bool g_split_key = false;
bool g_long_key = false;
KeyDef TestKeys(uint16_t, uint16_t k) noexcept {
  KeyDef d;
  d.segment_count = 1;
  if (k == 1 && g_long_key) {
    d.segment_count = 3;
    d.segments[0] = {0, 4};
    d.segments[1] = {0, 4};
    d.segments[2] = {4, 4};
  } else if (k == 1) {
    d.segments[0] = {0, 4};
  } else if (g_split_key) {
    d.segment_count = 2;
    d.segments[0] = {6, 2};
    d.segments[1] = {0, 2};
  } else {
    d.segments[0] = {4, 4};
  }
  return d;
}

std::string Numbers(std::initializer_list<int32_t> values) {
  std::string out;
  for (int32_t v : values) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }
  return out;
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ZUDA_FIXTURES) + "/data/index/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class IndexTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    IndexResetAll();
    g_split_key = false;
    g_long_key = false;
  }
  void TearDown() override {
    FilesFailAfter(-1);
    Close();
    IndexResetAll();
    DeviceRootTest::TearDown();
  }

  // Opens t.FD and t.DIR (created when missing) and attaches the index.
  ErrCode Open(uint16_t keys = 2) {
    data_ = FileOpen(Lit("\\t.FD"), fileflag::kReadWrite);
    EXPECT_LT(data_, 128);
    const uint16_t index = FileOpen(Lit("\\t.DIR"), fileflag::kReadWrite);
    EXPECT_LT(index, 128);
    IndexLayout layout;
    layout.record_length = kRecordLength;
    layout.key_count = keys;
    layout.key_def = &TestKeys;
    return IndexAttach(kFile, layout, index, data_);
  }
  ErrCode Close() {
    const ErrCode r = IndexClose(kFile);
    if (data_ != 0xFFFF) FileClose(data_);
    data_ = 0xFFFF;
    return r;
  }

  // As the engine inserts: take the number, write the record, enter it.
  int32_t Insert(const std::string& record) {
    int32_t number = kNoRecord;
    EXPECT_EQ(IndexNewRecordNumber(kFile, &number), 0);
    EXPECT_EQ(FileWrite(data_, static_cast<uint32_t>(number) * kRecordLength, View(record)),
              kRecordLength);
    int32_t entered = kNoRecord;
    EXPECT_EQ(IndexAddRecord(kFile, 1, View(record), &entered), 0);
    EXPECT_EQ(entered, number);
    return number;
  }
  std::string Record(int32_t number) {
    char buffer[kRecordLength];
    EXPECT_EQ(FileRead(data_, static_cast<uint32_t>(number) * kRecordLength, kRecordLength,
                       buffer, kRecordLength),
              kRecordLength);
    return std::string(buffer, kRecordLength);
  }
  // As the engine deletes: remove with the saved image, then mark the record.
  ErrCode Delete(int32_t number, uint16_t current_key = 1) {
    const std::string image = Record(number);
    const ErrCode r = IndexRemoveRecord(kFile, current_key, number, View(image));
    if (r == 0) FileWrite(data_, static_cast<uint32_t>(number) * kRecordLength, Lit("\x1b"));
    return r;
  }
  std::vector<int32_t> Order(uint16_t k) {
    std::vector<int32_t> out;
    for (int32_t p = 0; p < IndexLiveCount(kFile); ++p) out.push_back(IndexEntry(kFile, k, p));
    return out;
  }
  IndexPosition Search(uint16_t k, const std::string& value,
                       IndexWhich which = IndexWhich::kFirst) {
    IndexPosition pos;
    EXPECT_EQ(IndexSearch(kFile, k, View(value), which, &pos), 0);
    return pos;
  }
  IndexPosition Step(uint16_t flags, uint16_t k = 1) {
    IndexPosition pos;
    EXPECT_EQ(IndexStep(kFile, k, flags, &pos), 0);
    return pos;
  }
  int32_t Cursor() { return IndexCtrlOf(kFile)->cursor; }

  uint16_t data_ = 0xFFFF;
};

// ---- stored bytes -----------------------------------------------------------------------------

// An index built from the data file at once holds the orderings that inserting its records one
// by one gives: keys sorted by their whole value (also past their first 8 bytes), equal keys in
// record order, deleted records free.
TEST_F(IndexTest, ABuildFromTheRecordsGivesTheIndexThatInsertingThemGives) {
  g_long_key = true;
  ASSERT_EQ(Open(), 0);
  for (const char* r : {"BBBB0002", "AAAA0009", "BBBB0001", "AAAA0009", "AAAA0003", "BBBB0001",
                        "CCCC0000"}) {
    Insert(r);
  }
  ASSERT_EQ(FileWrite(data_, 7 * kRecordLength, Lit("\x1b" "AAA0000")), kRecordLength);
  ASSERT_EQ(Close(), 0);
  std::filesystem::remove(root_ + "/t.DIR");
  data_ = FileOpen(Lit("\\t.FD"), fileflag::kReadWrite);
  IndexLayout layout;
  layout.record_length = kRecordLength;
  layout.key_count = 2;
  layout.key_def = &TestKeys;
  ASSERT_EQ(IndexAttachBuilt(kFile, layout, FileOpen(Lit("\\t.DIR"), fileflag::kReadWrite), data_,
                             kEmptyText, false),
            0);
  // Key 1 compares past its first 8 bytes ("AAAAAAAA" for three records).
  EXPECT_EQ(Order(1), (std::vector<int32_t>{4, 1, 3, 2, 5, 0, 6}));
  EXPECT_EQ(Order(2), (std::vector<int32_t>{6, 2, 5, 0, 4, 1, 3}));
  EXPECT_EQ(IndexFreeCount(kFile), 1);
  EXPECT_EQ(Close(), 0);
}

// The build sorts by the key bytes after those all keys share: the orderings stay those that
// inserting the records one by one gives when the shared bytes run into a second segment or
// past the first 8 bytes, and when every key is the same.
TEST_F(IndexTest, ABuildOverKeysWithASharedLeadGivesTheInsertedOrder) {
  struct Case {
    bool long_key;
    bool split_key;
    std::vector<const char*> records;
  };
  const Case cases[] = {
      // key 1 (12 bytes) shares its first 10 bytes; key 2 shares "00".
      {true, false, {"AAAA0092", "AAAA0031", "AAAA0093", "AAAA0031", "AAAA0010"}},
      // key 2 = bytes 6-7 then 0-1: the shared "9A" runs from one segment into the next.
      {false, true, {"AB##XY9A", "AA##XY9A", "AC##XY9A", "AA##XY9A", "AB##XZ9A"}},
      // every key the same
      {true, false, {"QQQQ7777", "QQQQ7777", "QQQQ7777"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records[0]);
    g_long_key = c.long_key;
    g_split_key = c.split_key;
    std::filesystem::remove(root_ + "/t.FD");
    std::filesystem::remove(root_ + "/t.DIR");
    ASSERT_EQ(Open(), 0);
    for (const char* r : c.records) Insert(r);
    const std::vector<int32_t> inserted_1 = Order(1);
    const std::vector<int32_t> inserted_2 = Order(2);
    ASSERT_EQ(Close(), 0);
    std::filesystem::remove(root_ + "/t.DIR");
    data_ = FileOpen(Lit("\\t.FD"), fileflag::kReadWrite);
    IndexLayout layout;
    layout.record_length = kRecordLength;
    layout.key_count = 2;
    layout.key_def = &TestKeys;
    ASSERT_EQ(IndexAttachBuilt(kFile, layout, FileOpen(Lit("\\t.DIR"), fileflag::kReadWrite),
                               data_, kEmptyText, false),
              0);
    EXPECT_EQ(Order(1), inserted_1);
    EXPECT_EQ(Order(2), inserted_2);
    ASSERT_EQ(Close(), 0);
  }
}

TEST_F(IndexTest, OneRecordWithTwoKeysGivesSixteenBytes) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Insert("AAAA1111"), 0);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(Get("t.DIR"), Numbers({0, 1, 0, 0}));
}

TEST_F(IndexTest, WritesFreeListAndOrderingsExactly) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Insert("MMMM0005"), 0);
  EXPECT_EQ(Insert("CCCC0009"), 1);
  EXPECT_EQ(Insert("XXXX0001"), 2);
  EXPECT_EQ(Insert("AAAA0007"), 3);
  EXPECT_EQ(Delete(1), 0);
  EXPECT_EQ(Close(), 0);
  // F = 1, N = 3, free [1], key 1: AAAA MMMM XXXX, key 2: 0001 0005 0007.
  const std::string written = Numbers({1, 3, 1, 3, 0, 2, 2, 0, 3});
  EXPECT_EQ(Get("t.DIR"), written);

  // An unchanged index is not written at close: stray bytes after it stay as they are.
  const std::string tail(8, '\xEE');
  Put("t.DIR", written + tail);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Order(1), (std::vector<int32_t>{3, 0, 2}));
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(Get("t.DIR"), written + tail);

  // A changed one is written over the start of the file, which is never truncated: the number 1
  // taken from the free list leaves F = 0, and the old tail stays behind the new orderings.
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Insert("BBBB0003"), 1);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(Get("t.DIR"), Numbers({0, 4, 3, 1, 0, 2, 2, 1, 0, 3}) + tail.substr(4));
}

TEST_F(IndexTest, ReadsHandWrittenIndex) {
  Put("t.FD", Fixture("three_live.FD"));
  Put("t.DIR", Fixture("three_live.DIR"));
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(IndexFreeCount(kFile), 1);
  EXPECT_EQ(Order(1), (std::vector<int32_t>{2, 0, 3}));
  EXPECT_EQ(Order(2), (std::vector<int32_t>{3, 0, 2}));
  EXPECT_EQ(IndexCtrlOf(kFile)->spare_live, 61);
  EXPECT_EQ(IndexCtrlOf(kFile)->spare_free, 63);

  const IndexPosition found = Search(1, "GAMA");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.record, 3);
  EXPECT_EQ(Search(2, "0002").record, 0);
  EXPECT_EQ(Step(moveflag::kPrevious, 2).record, 3);
  EXPECT_EQ(Str(IndexKeyValueOfRecord(kFile, 1, 2)), "ALFA");

  // The deleted record 1 is reused first.
  int32_t next = kNoRecord;
  EXPECT_EQ(IndexNewRecordNumber(kFile, &next), 0);
  EXPECT_EQ(next, 1);
}

// ---- orderings ---------------------------------------------------------------------------------

TEST_F(IndexTest, EqualKeysKeepInsertionOrder) {
  ASSERT_EQ(Open(), 0);
  Insert("KKKK0001");
  Insert("AAAA0002");
  Insert("KKKK0003");
  Insert("ZZZZ0004");
  Insert("KKKK0005");
  EXPECT_EQ(Order(1), (std::vector<int32_t>{1, 0, 2, 4, 3}));

  const IndexPosition first = Search(1, "KKKK");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.record, 0);
  EXPECT_EQ(Step(moveflag::kNext).record, 2);
  EXPECT_EQ(Step(moveflag::kNext).record, 4);
  EXPECT_EQ(Step(moveflag::kNext).record, 3);

  const IndexPosition last = Search(1, "KKKK", IndexWhich::kLast);
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(last.record, 4);
  EXPECT_EQ(Cursor(), 3);
}

TEST_F(IndexTest, SearchOutcomes) {
  ASSERT_EQ(Open(), 0);
  Insert("BBXX0001");
  Insert("DDAA0002");
  Insert("DDBB0003");
  Insert("FFFF0004");
  struct Case {
    const char* value;
    IndexWhich which;
    uint16_t status;
    int32_t record;
    int32_t cursor;
  };
  const Case cases[] = {
      {"DD", IndexWhich::kFirst, 0, 1, 1},    // a shorter value matches keys that begin with it
      {"DD", IndexWhich::kLast, 0, 2, 2},
      {"DDBB", IndexWhich::kFirst, 0, 2, 2},
      {"DDBBQQQQ", IndexWhich::kFirst, 0, 2, 2},  // compared over the key length only
      {"AAAA", IndexWhich::kFirst, 1, 0, 0},  // smaller than every key: the first, status 1
      {"CC", IndexWhich::kLast, 1, 1, 1},     // between: the next greater key
      {"ZZZZ", IndexWhich::kFirst, 2, kNoRecord, 4},  // greater than all: one past the end
      {"", IndexWhich::kFirst, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const IndexPosition pos = Search(1, c.value, c.which);
    EXPECT_EQ(pos.status, c.status) << c.value;
    EXPECT_EQ(pos.record, c.record) << c.value;
    EXPECT_EQ(Cursor(), c.cursor) << c.value;
  }
  // After the search past the end, a previous step gives the last record.
  Search(1, "ZZZZ");
  const IndexPosition back = Step(moveflag::kPrevious);
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.record, 3);

  // Key 0 finds nothing and leaves the cursor; a key beyond the count is refused.
  IndexPosition pos;
  EXPECT_EQ(IndexSearch(kFile, 0, Lit("BB"), IndexWhich::kFirst, &pos), 0);
  EXPECT_EQ(pos.status, 2);
  EXPECT_EQ(Cursor(), 3);
  EXPECT_EQ(IndexSearch(kFile, 3, Lit("BB"), IndexWhich::kFirst, &pos), err::kDataOutBound);
}

TEST_F(IndexTest, SearchOfEmptyIndexAndMultiSegmentKey) {
  g_split_key = true;  // key 2 = bytes 6-7 then bytes 0-1
  ASSERT_EQ(Open(), 0);
  const IndexPosition empty = Search(1, "AAAA");
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(Cursor(), 0);
  Insert("AA--..02");
  Insert("BB--..01");
  Insert("CC--..01");
  EXPECT_EQ(Order(2), (std::vector<int32_t>{1, 2, 0}));  // 01BB, 01CC, 02AA
  EXPECT_EQ(Search(2, "01C").record, 2);
  EXPECT_EQ(Str(IndexKeyValueOfRecord(kFile, 2, 0)), "02AA");
}

TEST_F(IndexTest, StepMovesWithinBounds) {
  ASSERT_EQ(Open(), 0);
  IndexPosition pos = Step(moveflag::kTop);
  EXPECT_EQ(pos.status, 2);  // empty: nothing changes
  EXPECT_EQ(pos.record, kNoRecord);
  Insert("AAAA0001");
  Insert("BBBB0002");
  Insert("CCCC0003");
  struct Case {
    uint16_t flags;
    uint16_t status;
    int32_t record;
  };
  const Case cases[] = {
      {moveflag::kTop, 0, 0},      {moveflag::kPrevious, 1, 0}, {moveflag::kNext, 0, 1},
      {moveflag::kStay, 0, 1},     {moveflag::kBottom, 0, 2},   {moveflag::kNext, 2, 2},
      {moveflag::kPrevious, 0, 1}, {moveflag::kTop | 2, 0, 0},  {0x40, 0, 0},
  };
  for (const Case& c : cases) {
    pos = Step(c.flags);
    EXPECT_EQ(pos.status, c.status) << c.flags;
    EXPECT_EQ(pos.record, c.record) << c.flags;
  }
}

TEST_F(IndexTest, FreedNumbersAreReusedLastFirst) {
  ASSERT_EQ(Open(), 0);
  for (int i = 0; i < 4; ++i) Insert(std::string(4, static_cast<char>('A' + i)) + "0000");
  EXPECT_EQ(Delete(1), 0);
  EXPECT_EQ(Delete(3), 0);
  EXPECT_EQ(IndexFreeCount(kFile), 2);
  EXPECT_EQ(Insert("QQQQ0000"), 3);
  EXPECT_EQ(Insert("RRRR0000"), 1);
  EXPECT_EQ(Insert("SSSS0000"), 4);
  EXPECT_EQ(Order(1), (std::vector<int32_t>{0, 2, 3, 1, 4}));
}

TEST_F(IndexTest, DeleteKeepsCursorPositionAndCopesWithStaleImage) {
  ASSERT_EQ(Open(), 0);
  Insert("AAAA0003");
  Insert("BBBB0002");
  Insert("CCCC0001");
  Search(1, "BBBB");
  EXPECT_EQ(Delete(1), 0);
  EXPECT_EQ(Cursor(), 1);  // now on the next entry
  EXPECT_EQ(IndexRecordAtCursor(kFile, 1), 2);
  // The saved image no longer matches the record's key 2 entry: the entry is still found.
  EXPECT_EQ(IndexRemoveRecord(kFile, 1, 2, Lit("ZZZZ9999")), 0);
  EXPECT_EQ(Order(1), (std::vector<int32_t>{0}));
  EXPECT_EQ(Order(2), (std::vector<int32_t>{0}));
  EXPECT_EQ(Cursor(), 1);  // one past the end: the last one was removed
  EXPECT_EQ(Step(moveflag::kPrevious).record, 0);
  // A number that is not in the orderings means the index is wrong: it is not used again.
  EXPECT_EQ(IndexRemoveRecord(kFile, 1, 7, Lit("AAAA0003")), kIndexDamaged);
  EXPECT_EQ(IndexUsable(kFile), kIndexDamaged);
  EXPECT_EQ(Close(), kIndexDamaged);
  EXPECT_EQ(Get("t.DIR"), "");  // never written
}

TEST_F(IndexTest, ReenterMovesOnlyTheChangedOrdering) {
  ASSERT_EQ(Open(), 0);
  Insert("AAAA0010");
  Insert("BBBB0020");
  Insert("CCCC0030");
  Insert("DDDD0040");
  Search(1, "BBBB");
  // Record 1's key 2 changes from 0020 to 0035.
  const std::string old_image = Record(1);
  const std::string new_image = "BBBB0035";
  FileWrite(data_, 1 * kRecordLength, View(new_image));
  EXPECT_EQ(IndexReenter(kFile, 2, 1, 1, View(old_image), View(new_image)), 0);
  EXPECT_EQ(Order(1), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Order(2), (std::vector<int32_t>{0, 2, 1, 3}));
  EXPECT_EQ(IndexRecordAtCursor(kFile, 1), 1);  // positioned by key 1: still on the record

  // A change of the current key moves the cursor with the record.
  const std::string moved = "ZZZZ0035";
  FileWrite(data_, 1 * kRecordLength, View(moved));
  EXPECT_EQ(IndexReenter(kFile, 1, 1, 1, View(new_image), View(moved)), 0);
  EXPECT_EQ(Order(1), (std::vector<int32_t>{0, 2, 3, 1}));
  EXPECT_EQ(IndexRecordAtCursor(kFile, 1), 1);
  EXPECT_EQ(Cursor(), 3);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(Get("t.DIR"), Numbers({0, 4, 0, 2, 3, 1, 0, 2, 1, 3}));
}

TEST_F(IndexTest, SixtyFifthAdditionWritesAndGrows) {
  ASSERT_EQ(Open(), 0);
  char record[9];
  for (int i = 0; i < 64; ++i) {
    std::snprintf(record, sizeof record, "%04d%04d", 1000 - i, i);
    Insert(record);
  }
  EXPECT_EQ(IndexCtrlOf(kFile)->spare_live, 0);
  EXPECT_EQ(Get("t.DIR"), "");  // nothing written yet
  Insert("00000064");
  // The first 64 records were written before the 65th was entered.
  const std::string dir = Get("t.DIR");
  ASSERT_EQ(dir.size(), 8u + 2 * 64 * 4);
  EXPECT_EQ(dir.substr(0, 8), Numbers({0, 64}));
  EXPECT_EQ(dir.substr(8, 4), Numbers({63}));  // key 1 descends with i
  EXPECT_EQ(IndexCtrlOf(kFile)->room_live, 128);
  EXPECT_EQ(IndexCtrlOf(kFile)->spare_live, 63);
  std::vector<int32_t> expected1{64};
  for (int i = 63; i >= 0; --i) expected1.push_back(i);
  std::vector<int32_t> expected2;
  for (int i = 0; i <= 64; ++i) expected2.push_back(i);
  EXPECT_EQ(Order(1), expected1);
  EXPECT_EQ(Order(2), expected2);
  EXPECT_EQ(IndexCtrlOf(kFile)->changed, 1);
  EXPECT_EQ(Close(), 0);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Order(1), expected1);
  EXPECT_EQ(Order(2), expected2);
}

TEST_F(IndexTest, FullFreeListWritesAndGrows) {
  ASSERT_EQ(Open(), 0);
  char record[9];
  for (int i = 0; i < 70; ++i) {
    std::snprintf(record, sizeof record, "%04d%04d", i, 70 - i);
    Insert(record);
  }
  for (int i = 0; i < 65; ++i) ASSERT_EQ(Delete(i), 0) << i;
  EXPECT_EQ(IndexCtrlOf(kFile)->room_free, 128);
  EXPECT_EQ(IndexFreeCount(kFile), 65);
  EXPECT_EQ(Order(1), (std::vector<int32_t>{65, 66, 67, 68, 69}));
  EXPECT_EQ(Order(2), (std::vector<int32_t>{69, 68, 67, 66, 65}));
  // What was written when the free list was full: 64 free, 6 live.
  EXPECT_EQ(Get("t.DIR").substr(0, 8), Numbers({64, 6}));
}

TEST_F(IndexTest, NewRoomMovesOrderingsBothWays) {
  // Three keys; the free list shrinks while the orderings grow, so ordering 1 moves down and
  // ordering 3 moves up when the room is renewed.
  ASSERT_EQ(Open(3), 0);
  char record[9];
  for (int i = 0; i < 70; ++i) {
    std::snprintf(record, sizeof record, "%04d%04d", i, i);
    Insert(record);
  }
  for (int i = 0; i < 70; ++i) ASSERT_EQ(Delete(i), 0);
  EXPECT_EQ(IndexCtrlOf(kFile)->room_free, 128);
  for (int i = 0; i < 65; ++i) {
    std::snprintf(record, sizeof record, "%04d%04d", 500 - i, i);
    Insert(record);
  }
  EXPECT_EQ(IndexCtrlOf(kFile)->room_free, 64);
  EXPECT_EQ(IndexCtrlOf(kFile)->room_live, 128);
  const std::vector<int32_t> by_one = Order(1);
  const std::vector<int32_t> by_two = Order(2);
  ASSERT_EQ(by_one.size(), 65u);
  for (size_t p = 0; p < 65; ++p) {
    EXPECT_EQ(Str(IndexKeyValueOfRecord(kFile, 1, by_one[p])), "0" + std::to_string(436 + p)) << p;
    EXPECT_EQ(by_two[p], by_one[64 - p]) << p;
  }
  EXPECT_EQ(Order(3), by_two);
  EXPECT_EQ(Close(), 0);
  ASSERT_EQ(Open(3), 0);
  EXPECT_EQ(Order(1), by_one);
  EXPECT_EQ(Order(3), by_two);
}

TEST_F(IndexTest, SavedCursorFollowsItsRecord) {
  ASSERT_EQ(Open(), 0);
  Insert("MMMM0001");
  Insert("PPPP0002");
  Search(1, "PPPP");
  const IndexCursor saved = IndexSaveCursor(kFile, 1);
  EXPECT_EQ(saved.record, 1);
  EXPECT_EQ(saved.position, 1);
  EXPECT_EQ(saved.live, 2);
  Insert("AAAA0003");  // a nested operation moves the cursor and shifts the record
  EXPECT_EQ(IndexRestoreCursor(kFile, 1, saved), 0);
  EXPECT_EQ(IndexRecordAtCursor(kFile, 1), 1);
  EXPECT_EQ(Cursor(), 2);
}

TEST_F(IndexTest, SearchReadsAboutLog2Records) {
  ASSERT_EQ(Open(1), 0);
  char record[9];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(record, sizeof record, "%04d----", (i * 7919) % 1000);
    Insert(record);
  }
  const uint64_t before = IndexRecordReads();
  const IndexPosition pos = Search(1, "0500");
  EXPECT_EQ(pos.status, 0);
  EXPECT_EQ(Str(IndexKeyValueOfRecord(kFile, 1, pos.record)), "0500");
  EXPECT_LE(IndexRecordReads() - before, 11u + 1u);  // ceil(log2(1001)) + the key read above
}

// ---- bad input and failures -------------------------------------------------------------------

TEST_F(IndexTest, DamagedOrTruncatedIndexIsRefusedAndKept) {
  const std::string three = "AAAA0001BBBB0002CCCC0003";
  struct Case {
    const char* what;
    std::string data;
    std::string dir;
    ErrCode expected;
  };
  const Case cases[] = {
      {"negative F", three, Numbers({-1, 3, 0, 1, 2, 0, 1, 2}), kIndexDamaged},
      {"negative N", three, Numbers({0, -3}), kIndexDamaged},
      {"shorter than its counts", three, Numbers({0, 3, 0, 1, 2, 0, 1}), err::kDiskIo},
      {"number past the data file", three, Numbers({0, 3, 0, 1, 3, 0, 1, 2}), kIndexDamaged},
      {"number twice", three, Numbers({0, 3, 0, 1, 2, 0, 1, 1}), kIndexDamaged},
      {"live number also free", three, Numbers({1, 2, 0, 0, 1, 0, 1}), kIndexDamaged},
      {"free number twice", three, Numbers({2, 1, 0, 0, 1, 1}), kIndexDamaged},
      {"counts below the records", three, Numbers({0, 2, 0, 1, 0, 1}), kIndexDamaged},
      {"short header, records present", three, std::string("\x01\x00\x00", 3), kIndexDamaged},
      {"huge counts", three, Numbers({0x7FFFFFFF, 0x7FFFFFFF}), kIndexDamaged},
      {"short header, no records", "", std::string("\x01\x00\x00", 3), 0},
  };
  for (const Case& c : cases) {
    Put("t.FD", c.data);
    Put("t.DIR", c.dir);
    EXPECT_EQ(Open(), c.expected) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(IndexCtrlOf(kFile)->state, IndexState::kDetached) << c.what;
      EXPECT_EQ(IndexCtrlOf(kFile)->block, nullptr) << c.what;
    }
    Close();
    EXPECT_EQ(Get("t.DIR"), c.dir) << c.what;  // never written over
  }
}

TEST_F(IndexTest, RecordMissingFromDataFileReadsAsShortRead) {
  ASSERT_EQ(Open(), 0);
  Insert("AAAA0001");
  Insert("BBBB0002");
  Insert("CCCC0003");
  Search(1, "AAAA");
  std::filesystem::resize_file(root_ + "/t.FD", 8);  // the data file lost records 1 and 2
  IndexPosition pos;
  EXPECT_EQ(IndexSearch(kFile, 1, Lit("CCCC"), IndexWhich::kFirst, &pos), err::kDiskReadError);
  EXPECT_EQ(Cursor(), 0);  // unchanged
  int32_t number = kNoRecord;
  EXPECT_EQ(IndexAddRecord(kFile, 1, Lit("BBBB0009"), &number), err::kDiskReadError);
  EXPECT_EQ(IndexLiveCount(kFile), 3);  // nothing entered anywhere
  EXPECT_EQ(Order(2), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Str(IndexKeyValueOfRecord(kFile, 1, 2)), "");
  // Removing still works: its entries are found in memory.
  EXPECT_EQ(IndexRemoveRecord(kFile, 1, 2, Lit("CCCC0003")), 0);
  EXPECT_EQ(Order(1), (std::vector<int32_t>{0, 1}));
}

TEST_F(IndexTest, FailedWriteStopsTheIndex) {
  ASSERT_EQ(Open(), 0);
  char record[9];
  for (int i = 0; i < 64; ++i) {
    std::snprintf(record, sizeof record, "%04d%04d", i, i);
    Insert(record);
  }
  ClearLastError();
  FilesFailAfter(0);
  int32_t number = kNoRecord;
  EXPECT_EQ(IndexAddRecord(kFile, 1, Lit("99999999"), &number), err::kDiskIo);
  FilesFailAfter(-1);
  EXPECT_EQ(LastError().code, err::kDiskIo);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kDataFile));
  IndexPosition pos;
  EXPECT_EQ(IndexStep(kFile, 1, moveflag::kTop, &pos), err::kDiskIo);
  EXPECT_EQ(IndexSearch(kFile, 1, Lit("0001"), IndexWhich::kFirst, &pos), err::kDiskIo);
  EXPECT_EQ(IndexLiveCount(kFile), 0);
  // Close reports that the file is not current and writes nothing more.
  const std::string before = Get("t.DIR");
  EXPECT_EQ(Close(), err::kDiskIo);
  EXPECT_EQ(Get("t.DIR"), before);
}

TEST_F(IndexTest, ReloadAfterFailureAndFlush) {
  ASSERT_EQ(Open(), 0);
  Insert("AAAA0001");
  EXPECT_EQ(IndexFlushAndReload(kFile), 0);
  EXPECT_EQ(Get("t.DIR"), Numbers({0, 1, 0, 0}));
  EXPECT_EQ(IndexCtrlOf(kFile)->changed, 0);
  EXPECT_EQ(Order(1), (std::vector<int32_t>{0}));

  // A failed index answers its code until a load succeeds.
  EXPECT_EQ(IndexRemoveRecord(kFile, 1, 5, Lit("AAAA0001")), kIndexDamaged);
  IndexPosition pos;
  EXPECT_EQ(IndexStep(kFile, 1, moveflag::kTop, &pos), kIndexDamaged);
  EXPECT_EQ(IndexLoad(kFile, true), 0);
  EXPECT_EQ(IndexStep(kFile, 1, moveflag::kTop, &pos), 0);
  EXPECT_EQ(pos.record, 0);
}

TEST_F(IndexTest, AttachRefusals) {
  IndexLayout layout;
  layout.record_length = kRecordLength;
  layout.key_def = &TestKeys;
  const uint16_t handle = FileOpen(Lit("\\t.DIR"), fileflag::kReadWrite);
  EXPECT_EQ(IndexAttach(kFile, layout, handle, 0xFFFF), err::kBadInputData);  // no keys
  EXPECT_EQ(IndexAttach(31, layout, FileOpen(Lit("\\t.DIR"), fileflag::kReadWrite), 0xFFFF),
            err::kDataOutBound);
  ASSERT_EQ(Open(), 0);
  layout.key_count = 1;
  EXPECT_EQ(IndexAttach(kFile, layout, FileOpen(Lit("\\u.DIR"), fileflag::kReadWrite), data_),
            err::kUndefWarning);
  EXPECT_TRUE(IndexIsLoaded(kFile));
  EXPECT_EQ(IndexUsable(4), err::kFileNotInit);
  int32_t number = 0;
  EXPECT_EQ(IndexAddRecord(kFile, 1, Lit("SHORT"), &number), err::kBadInputData);
}

// ---- opening through the dictionary --------------------------------------------------------------

class IndexOpenTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    IndexResetAll();
    DictionaryForget();
    ASSERT_EQ(StoreInitialise(), 0);
    Put("apps/TTDICC.DAT",
        "01*\\d*01ITEMS\r\n"
        "01         4 ACODE\r\n"
        "01         4 ANAME\r\n"
        "31 by code <   1  4\r\n"
        "31 by name <   5  4\r\n");
    ASSERT_EQ(LoadDictionary(Lit("TT"), Lit("\\apps"), kDefaultDataFolder), 0);
    Put("d/items.FD", "");
    AreaFrame frame;
    data_ = FileOpen(FilePath(1, FilePathKind::kData), fileflag::kReadWrite);
    ASSERT_LT(data_, 128);
  }
  void TearDown() override {
    (void)IndexClose(1);
    FileClose(data_);
    IndexResetAll();
    DictionaryReset();
    StoreTeardown();
    DeviceRootTest::TearDown();
  }
  void AddOne() {
    ASSERT_EQ(FileWrite(data_, 0, Lit("AAAA0001")), 8);
    int32_t number = kNoRecord;
    ASSERT_EQ(IndexAddRecord(1, 1, Lit("AAAA0001"), &number), 0);
  }

  uint16_t data_ = 0xFFFF;
};

TEST_F(IndexOpenTest, IndexFileIsNamedByCompatAndUpstat) {
  ASSERT_EQ(IndexOpen(1, data_), 0);
  AddOne();
  EXPECT_EQ(IndexClose(1), 0);
  EXPECT_EQ(Get("d/items.DIR"), Numbers({0, 1, 0, 0}));

  // _COMPAT bit value 2: the same bytes in an NDX file.
  ASSERT_TRUE(SetIntegerBits(sysint::kCompat, 2));
  ASSERT_EQ(IndexOpen(1, data_), kIndexDamaged);  // a new, empty NDX does not know record 0
  std::filesystem::resize_file(root_ + "/d/items.FD", 0);
  ASSERT_EQ(IndexOpen(1, data_), 0);
  AddOne();
  EXPECT_EQ(IndexClose(1), 0);
  EXPECT_EQ(Get("d/items.NDX"), Numbers({0, 1, 0, 0}));
  ClearIntegerBits(sysint::kCompat, 2);

  // _UPSTAT bit value 2: a fresh temporary file; the named ones are left alone.
  std::filesystem::resize_file(root_ + "/d/items.FD", 0);
  ASSERT_TRUE(SetIntegerBits(sysint::kUpStat, 2));
  ASSERT_EQ(IndexOpen(1, data_), 0);
  AddOne();
  EXPECT_EQ(IndexClose(1), 0);
  EXPECT_EQ(Get("d/items.DIR"), Numbers({0, 1, 0, 0}));
  EXPECT_EQ(Get("d/items.NDX"), Numbers({0, 1, 0, 0}));

  EXPECT_EQ(IndexOpen(2, data_), err::kDataOutBound);
}

}  // namespace
}  // namespace zuda
