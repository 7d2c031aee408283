// An update whose record write fails part-way: the write's code comes back and the data file
// holds the old record, whole, so that the file still opens and reads as it did before.
#include <gtest/gtest.h>

#include <string>

#include "data/clientes_fixture.h"

namespace zuda {
namespace {

class UpdateFaultTest : public ClientesTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientesTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(MakeClientes({"0001ALPHA ", "0002BRAVO ", "0003CHARLY"}));
  }
};

TEST_F(UpdateFaultTest, AFailedUpdateWriteLeavesTheOldRecord) {
  // A short write stores half the record; a full device stores nothing. Either way the old
  // record must be what the file holds afterwards (for the full device, trivially).
  for (const FileFault fault : {FileFault::kShortWrite, FileFault::kFullDevice}) {
    SCOPED_TRACE(static_cast<int>(fault));
    ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kOnRecord);
    ASSERT_EQ(FindRecord(kClientes, 1, Lit("0002"), 0), movestatus::kOnRecord);
    // The new record changes both keys, so a half-written record would be out of place in
    // both orderings.
    ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, Lit("0009ZULU  ")), 0);
    SetFileFaultInjection(fault, 0);
    EXPECT_EQ(UpdateRecord(kClientes), err::kDiskWriteError);
    EXPECT_TRUE(FileFaultStruck());
    SetFileFaultInjection(FileFault::kNone, 0);
    EXPECT_EQ(Get("data/clientes.FD"), data_);
    EXPECT_EQ(CloseDataFile(kClientes), 0);
    EXPECT_EQ(Get("data/clientes.DIR"), index_);
    // The file opens and reads as before: the old record under its old key.
    ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kOnRecord);
    ASSERT_EQ(FindRecord(kClientes, 2, Lit("BRAVO"), 0), movestatus::kOnRecord);
    EXPECT_EQ(Str(RecordBufferView(kClientes, bufview::kCurrent)), "0002BRAVO ");
    EXPECT_EQ(CloseDataFile(kClientes), 0);
  }
}

}  // namespace
}  // namespace zuda
