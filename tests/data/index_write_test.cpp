// The index file is written beside itself and then takes the place of the old one: a write
// that fails part-way leaves the old index whole, and no file but the index remains.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "data/clientes_fixture.h"

namespace zuda {
namespace {

class IndexWriteTest : public ClientesTest {
 protected:
  ErrCode Insert(int i) {
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%04dN%05d", (i * 37) % 1000, i);
    return ClientesTest::Insert(std::string(bytes, 10));
  }
  // The names in the data folder other than the data file, its index and the lock file.
  std::string Strays() {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(root_ + "/data")) {
      const std::string name = e.path().filename().string();
      if (name != "clientes.FD" && name != "clientes.DIR" && name != ".keep") out += name + " ";
    }
    return out;
  }
};

TEST_F(IndexWriteTest, AFailedWriteLeavesTheOldIndexWhole) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Insert(i), 0);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  ASSERT_EQ(Get("data/clientes.DIR").size(), 8u + 2 * 3 * 4);
  EXPECT_EQ(Strays(), "");

  int next = 7;
  for (const FileFault fault : {FileFault::kShortWrite, FileFault::kFullDevice}) {
    SCOPED_TRACE(static_cast<int>(fault));
    const int added = next++;
    const std::string before = Get("data/clientes.DIR");
    ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kOnRecord);
    // The record goes to the data file at once; the index write at the close fails.
    ASSERT_EQ(Insert(added), 0);
    SetFileFaultInjection(fault, 0);
    EXPECT_EQ(CloseDataFile(kClientes), err::kDiskIo);
    EXPECT_TRUE(FileFaultStruck());
    SetFileFaultInjection(FileFault::kNone, 0);
    EXPECT_EQ(Get("data/clientes.DIR"), before);
    // The data file holds the new record, the old index does not: the crash mark stays, and
    // the next open builds the index again from the records.
    EXPECT_EQ(Strays(), "clientes.FD-open ");
    ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kOnRecord);
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", added);
    EXPECT_EQ(FindRecord(kClientes, 2, StrVal(name, 6), 0), movestatus::kOnRecord);
    ASSERT_EQ(CloseDataFile(kClientes), 0);
    EXPECT_EQ(Strays(), "");
  }
}

TEST_F(IndexWriteTest, TheIndexWrittenWhenItsRoomRunsOutIsCompleteAtEveryStep) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  // The 65th insert writes the index of 64 records before it enters its own.
  for (int i = 0; i < 65; ++i) ASSERT_EQ(Insert(i), 0);
  const std::string written = Get("data/clientes.DIR");
  EXPECT_EQ(written.size(), 8u + 2 * 64 * 4);
  EXPECT_EQ(written.substr(0, 8), std::string("\0\0\0\0\x40\0\0\0", 8));
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_EQ(Get("data/clientes.DIR").size(), 8u + 2 * 65 * 4);
  EXPECT_EQ(Strays(), "");
}

}  // namespace
}  // namespace zuda
