// The index's key cache and its pending entries: searches answered without reading what the
// engine itself has just written, a change of the data file by another program that must be seen,
// and the orderings under a long mixed run of inserts, key changes and deletions checked against
// a model (across room changes, merges, a close and a reload).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "data/clientes_fixture.h"
#include "data/index.h"

namespace zuda {
namespace {

class KeyCacheTest : public ClientesTest {
 protected:
  std::string Current() { return Str(RecordBufferView(kClientes, bufview::kCurrent)); }
  uint16_t Find(uint16_t k, const std::string& value) {
    return FindRecord(kClientes, k, View(value), 0);
  }
  std::string Walk(uint16_t k) {
    SetCurrentKey(kClientes, k);
    std::string out;
    for (uint16_t s = MoveRecord(kClientes, moveflag::kTop); s == 0;
         s = MoveRecord(kClientes, moveflag::kNext)) {
      out += Current() + "|";
    }
    return out;
  }
  // Another program overwrites bytes of the data file in place; its clock has moved on.
  void WriteBehind(uint32_t offset, const std::string& bytes) {
    const std::string path = root_ + "/data/clientes.FD";
    const auto written = std::filesystem::last_write_time(path);
    {
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(offset);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::last_write_time(path, written + std::chrono::seconds(2));
  }
};

TEST_F(KeyCacheTest, SearchesReadNoRecordTheEngineHasWritten) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  char record[32];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(record, sizeof record, "C%03dN%05d", (i * 37) % 200, (i * 91) % 200);
    ASSERT_EQ(Insert(std::string(record, 10)), 0) << i;
  }
  const uint64_t before = IndexRecordReads();
  EXPECT_EQ(Find(1, "C123"), movestatus::kOnRecord);
  EXPECT_EQ(Current().substr(0, 4), "C123");
  EXPECT_EQ(Find(2, "N00042"), movestatus::kOnRecord);
  EXPECT_EQ(Current().substr(4), "N00042");

  // A changed key is found by its new value only; a deleted one is gone, and the number it
  // leaves is reused by a record with other keys.
  ASSERT_EQ(Find(1, "C007"), movestatus::kOnRecord);
  ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, Lit("C007Zed   ")), 0);
  ASSERT_EQ(UpdateRecord(kClientes), 0);
  EXPECT_EQ(Find(2, "Zed"), movestatus::kOnRecord);
  EXPECT_EQ(Current(), "C007Zed   ");
  ASSERT_EQ(Find(1, "C050"), movestatus::kOnRecord);
  const std::string deleted = Current();
  ASSERT_EQ(DeleteRecord(kClientes, 0), 0);
  EXPECT_EQ(Find(1, "C050"), movestatus::kBefore);
  EXPECT_EQ(Find(2, deleted.substr(4)), movestatus::kBefore);
  ASSERT_EQ(Insert("A000Aaron "), 0);
  EXPECT_EQ(Find(1, "A000"), movestatus::kOnRecord);
  EXPECT_EQ(Find(2, "Aaron"), movestatus::kOnRecord);
  EXPECT_EQ(IndexRecordReads() - before, 0u);
  EXPECT_GT(IndexCacheHits(), 0u);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

TEST_F(KeyCacheTest, AChangeByAnotherProgramIsSeen) {
  Put("data/clientes.FD", "C001Alice C002Bob   C003Carol ");
  Put("data/clientes.DIR", Numbers({0, 3, 0, 1, 2, 0, 1, 2}));
  // Another program has the file open for writing: this one reads beside it.
  OtherProgramHold writer(root_ + "/data/clientes.FD", true);
  ASSERT_TRUE(writer.held());
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kOnRecord);
  EXPECT_EQ(Find(1, "C003"), movestatus::kOnRecord);  // every key now in the cache
  EXPECT_EQ(Find(1, "C009"), movestatus::kPastEnd);

  // The last record gets a greater key: the orderings still hold, and a search must see it.
  WriteBehind(20, "C009Carla");
  EXPECT_EQ(Find(1, "C009"), movestatus::kOnRecord);
  EXPECT_EQ(Current(), "C009Carla ");
  EXPECT_EQ(Find(1, "C003"), movestatus::kBefore);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

TEST_F(KeyCacheTest, ACacheNeverTakesTheLastBlocksAnIndexNeeds) {
  // Fill the block table until two entries are left: one for the index, one for the copy
  // that gives it more room.
  std::vector<void*> taken;
  for (;;) {
    int free_entries = 0;
    for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
      BlockEntry e;
      if (BlockEntryAt(i, &e) == 0 && e.data == nullptr) ++free_entries;
    }
    if (free_entries <= 2) break;
    taken.push_back(BlockAlloc(owner::kDataEngine2, 16, 0));
    ASSERT_NE(taken.back(), nullptr);
  }
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  char record[32];
  for (int i = 0; i < 100; ++i) {  // past the first room change
    std::snprintf(record, sizeof record, "C%03dN%05d", i, 99 - i);
    ASSERT_EQ(Insert(std::string(record, 10)), 0) << i;
  }
  EXPECT_EQ(Find(2, "N00042"), movestatus::kOnRecord);
  EXPECT_EQ(CloseDataFile(kClientes), 0);
  for (void* block : taken) (void)BlockFree(owner::kDataEngine2, block);
}

// Records of the model: equal keys keep the order in which they entered their ordering.
struct ModelRecord {
  std::string code;
  std::string name;
  int entered_1;
  int entered_2;
};

std::string ModelWalk(std::vector<ModelRecord> records, bool by_name) {
  std::stable_sort(records.begin(), records.end(), [by_name](const auto& a, const auto& b) {
    if (by_name) return a.name != b.name ? a.name < b.name : a.entered_2 < b.entered_2;
    return a.code != b.code ? a.code < b.code : a.entered_1 < b.entered_1;
  });
  std::string out;
  for (const ModelRecord& r : records) out += r.code + r.name + "|";
  return out;
}

TEST_F(KeyCacheTest, OrderingsFollowALongMixedRunAndSurviveAReload) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  std::mt19937 random(7);
  std::vector<ModelRecord> model;
  int counter = 0;
  char code[16];
  char name[16];
  for (int step = 0; step < 900; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int what = static_cast<int>(random() % 10);
    std::snprintf(code, sizeof code, "C%03u", static_cast<unsigned>(random() % 120));
    std::snprintf(name, sizeof name, "N%05u", static_cast<unsigned>(random() % 80));
    if (what < 6 || model.empty()) {
      const ErrCode r = Insert(std::string(code) + name);
      ASSERT_TRUE(r == 0 || r == 6) << r;
      model.push_back({code, name, counter, counter});
      ++counter;
      continue;
    }
    // The first record (in key 1 order) whose code is that of a random model record.
    const std::string target = model[random() % model.size()].code;
    ASSERT_EQ(Find(1, target), movestatus::kOnRecord);
    auto first = model.end();
    for (auto it = model.begin(); it != model.end(); ++it) {
      if (it->code == target && (first == model.end() || it->entered_1 < first->entered_1)) {
        first = it;
      }
    }
    ASSERT_EQ(Current().substr(4), first->name);
    if (what < 8) {
      ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, View(target + name)), 0);
      ASSERT_EQ(UpdateRecord(kClientes), 0);
      if (first->name != name) first->entered_2 = counter++;
      first->name = name;
    } else {
      ASSERT_EQ(DeleteRecord(kClientes, 0), 0);
      model.erase(first);
    }
    if (step % 150 == 149) {
      ASSERT_EQ(Walk(1), ModelWalk(model, false));
      ASSERT_EQ(Walk(2), ModelWalk(model, true));
    }
  }
  ASSERT_EQ(Walk(1), ModelWalk(model, false));
  ASSERT_EQ(Walk(2), ModelWalk(model, true));
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kOnRecord);
  EXPECT_EQ(IndexLiveCount(kClientes), static_cast<int32_t>(model.size()));
  EXPECT_EQ(Walk(1), ModelWalk(model, false));
  EXPECT_EQ(Walk(2), ModelWalk(model, true));
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

// Sets with both ways taken: reads and writes that find no room are not kept, and every key
// the cache still holds must follow the engine's key changes and another program's writes.
TEST_F(KeyCacheTest, AFullCacheFollowsKeyChangesAndOtherWrites) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  constexpr int kRecords = 240;
  char record[32];
  for (int i = 0; i < kRecords; ++i) {
    std::snprintf(record, sizeof record, "K%03dN%05d", (i * 7919) % kRecords, i);
    ASSERT_EQ(Insert(std::string(record, 10)), 0) << i;
  }
  for (int i = 0; i < kRecords; i += 7) {  // every search caches its upper pivots
    std::snprintf(record, sizeof record, "K%03d", i);
    ASSERT_EQ(Find(1, record), movestatus::kOnRecord) << i;
  }
  for (int i = 0; i < kRecords; i += 3) {  // new names through the engine
    std::snprintf(record, sizeof record, "K%03d", i);
    ASSERT_EQ(Find(1, record), movestatus::kOnRecord) << i;
    std::snprintf(record, sizeof record, "K%03dM%05d", i, i);
    ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, View(std::string(record, 10))), 0);
    ASSERT_EQ(UpdateRecord(kClientes), 0) << i;
  }
  for (int i = 0; i < kRecords; i += 3) {
    std::snprintf(record, sizeof record, "M%05d", i);
    ASSERT_EQ(Find(2, record), movestatus::kOnRecord) << i;
    std::snprintf(record, sizeof record, "K%03d", i);
    EXPECT_EQ(Current().substr(0, 4), record) << i;
  }
  // Another program, which has the file open for writing now (this one reads beside it), gives
  // the last name (record 239) a greater one; the orderings still hold.
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  OtherProgramHold writer(root_ + "/data/clientes.FD", true);
  ASSERT_TRUE(writer.held());
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kOnRecord);
  for (int i = 0; i < kRecords; i += 7) {  // the upper pivots cached again
    std::snprintf(record, sizeof record, "K%03d", i);
    ASSERT_EQ(Find(1, record), movestatus::kOnRecord) << i;
  }
  ASSERT_EQ(Find(2, "N00239"), movestatus::kOnRecord);
  WriteBehind(239 * 10 + 4, "N09999");
  EXPECT_EQ(Find(2, "N09999"), movestatus::kOnRecord);
  EXPECT_EQ(Current().substr(4), "N09999");
  EXPECT_EQ(Find(2, "N00239"), movestatus::kBefore);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

}  // namespace
}  // namespace zuda
