// The rebuild sorts each ordering at once; its data and index files must be exactly those that
// inserting the live records one by one, in their old order, into an empty file gives: equal
// keys in record order, no free list, across the index's room changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/clientes_fixture.h"

namespace zuda {
namespace {

class RebuildSortTest : public ClientesTest {
 protected:
  void InsertAll(const std::vector<std::string>& records) {
    for (const std::string& r : records) {
      const ErrCode rc = Insert(r);
      ASSERT_TRUE(rc == 0 || rc == 6) << rc;
    }
  }
};

TEST_F(RebuildSortTest, GivesTheFilesThatInsertingTheLiveRecordsGives) {
  // 150 records: codes repeat every 40 records and names every 7, in scrambled orders, so
  // that both orderings hold runs of equal keys; every third record is deleted.
  std::vector<std::string> all;
  for (int i = 0; i < 150; ++i) {
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%04dN%02d%03d", (i * 17) % 40, (i * 3) % 7, i % 5);
    all.emplace_back(bytes, 10);
  }
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  InsertAll(all);
  std::vector<std::string> live;
  for (int i = 0; i < 150; ++i) {
    if (i % 3 != 0) {
      live.push_back(all[i]);
      continue;
    }
    // The i-th record inserted is record number i (nothing was free).
    ASSERT_EQ(ReadRecord(kClientes, static_cast<uint32_t>(i), bufview::kWhole), 0);
    SetCurrentKey(kClientes, 1);
    ASSERT_EQ(FindRecord(kClientes, 1, StrVal(all[i].data(), 4), 0), movestatus::kOnRecord);
    // Among equal codes, step to record i itself.
    while (Str(RecordBufferView(kClientes, bufview::kCurrent)) != all[i]) {
      ASSERT_EQ(MoveRecord(kClientes, moveflag::kNext), movestatus::kOnRecord);
    }
    ASSERT_EQ(DeleteRecord(kClientes, 0), 0);
  }
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  ASSERT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0);
  const std::string rebuilt_data = Get("data/clientes.FD");
  const std::string rebuilt_index = Get("data/clientes.DIR");

  std::filesystem::remove(root_ + "/data/clientes.FD");
  std::filesystem::remove(root_ + "/data/clientes.DIR");
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  InsertAll(live);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_EQ(rebuilt_data, Get("data/clientes.FD"));
  EXPECT_EQ(rebuilt_index, Get("data/clientes.DIR"));
  EXPECT_EQ(rebuilt_index.size(), 8u + 2 * live.size() * 4);
}

}  // namespace
}  // namespace zuda
