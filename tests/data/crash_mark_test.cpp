// What the engine does with what a program that died left behind, and the writes it refuses:
// a crash mark found by an open that holds the file alone has the index built again from the
// records (also where the counts still add up: deletes, changed keys, reused numbers); a reader
// beside a running writer builds a private index and writes nothing; a record that begins with
// ESC is never written; a data file deleted or replaced while open fails the next write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/clientes_fixture.h"
#include "data/index.h"

namespace zuda {
namespace {

class CrashMarkTest : public ClientesTest {
 protected:
  // The records in the order of key k, joined by "|".
  static std::string Walk(uint16_t k) {
    std::string out;
    SetCurrentKey(kClientes, k);
    for (uint16_t s = MoveRecord(kClientes, moveflag::kTop); s == movestatus::kOnRecord;
         s = MoveRecord(kClientes, moveflag::kNext)) {
      out += Str(RecordBufferView(kClientes, bufview::kCurrent)) + "|";
    }
    return out;
  }
  bool Marked() const { return Exists("data/clientes.FD-open"); }
};

TEST_F(CrashMarkTest, AMarkOfAProgramThatDiedHasTheIndexBuiltAgainFromTheRecords) {
  ASSERT_NO_FATAL_FAILURE(MakeClientes({"C001Abe   ", "C002Bob   ", "C003Cy    "}));
  // What the died program had written to the data file; its index file is the one of before.
  const struct {
    const char* what;
    std::string data;
    std::string by_code;
    std::string by_name;
    int32_t free_count;
  } cases[] = {
      {"a record deleted (the counts add up)", "C001Abe   \x1B" "002Bob   C003Cy    ",
       "C001Abe   |C003Cy    |", "C001Abe   |C003Cy    |", 1},
      {"a key changed", "C001Abe   C002Aaa   C003Cy    ",
       "C001Abe   |C002Aaa   |C003Cy    |", "C002Aaa   |C001Abe   |C003Cy    |", 0},
      {"a deleted number reused", "C001Abe   C004Dee   C003Cy    ",
       "C001Abe   |C003Cy    |C004Dee   |", "C001Abe   |C003Cy    |C004Dee   |", 0},
      {"a record added", "C001Abe   C002Bob   C003Cy    C000Zed   ",
       "C000Zed   |C001Abe   |C002Bob   |C003Cy    |", "C001Abe   |C002Bob   |C003Cy    |C000Zed   |",
       0},
  };
  for (const auto& c : cases) {
    for (const uint8_t flags : {openflag::kMakeCurrent, openflag::kReadOnly, openflag::kLock}) {
      SCOPED_TRACE(std::string(c.what) + ", flags " + std::to_string(flags));
      Put("data/clientes.FD", c.data);
      Put("data/clientes.DIR", index_);
      Put("data/clientes.FD-open", "");
      ASSERT_EQ(OpenDataFile(kClientes, flags), movestatus::kOnRecord) << Str(PendingMessage());
      EXPECT_EQ(Walk(1), c.by_code);
      EXPECT_EQ(Walk(2), c.by_name);
      EXPECT_EQ(IndexFreeCount(kClientes), c.free_count);
      ASSERT_EQ(CloseDataFile(kClientes), 0);
      EXPECT_FALSE(Marked());
      EXPECT_EQ(Get("data/clientes.FD"), c.data);  // the records stay as they are
      // The repaired index was written: the next open trusts it.
      ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kOnRecord);
      EXPECT_EQ(Walk(2), c.by_name);
      ASSERT_EQ(CloseDataFile(kClientes), 0);
    }
  }
}

// A kill can cut an append short (at a page boundary): the record the program died writing was
// never reported saved, and the repair takes its bytes off instead of keeping a record that
// holds half of what was typed.
TEST_F(CrashMarkTest, AnAppendCutShortByTheCrashIsTakenOffByTheRepair) {
  ASSERT_NO_FATAL_FAILURE(MakeClientes({"C001Abe   ", "C002Bob   "}));
  for (const uint8_t flags : {openflag::kMakeCurrent, openflag::kReadOnly}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    Put("data/clientes.FD", "C001Abe   C002Bob   C003C");
    Put("data/clientes.DIR", index_);
    Put("data/clientes.FD-open", "");
    ASSERT_EQ(OpenDataFile(kClientes, flags), movestatus::kOnRecord) << Str(PendingMessage());
    EXPECT_EQ(Walk(1), "C001Abe   |C002Bob   |");
    ASSERT_EQ(CloseDataFile(kClientes), 0);
    EXPECT_FALSE(Marked());
    EXPECT_EQ(Get("data/clientes.FD"), "C001Abe   C002Bob   ");
  }
  // A rebuild (Reorg) that finds the mark does the same before it sets the file aside.
  Put("data/clientes.FD", "C001Abe   C002Bob   C003C");
  Put("data/clientes.FD-open", "");
  ASSERT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("data/clientes.FD"), "C001Abe   C002Bob   ");
  // Without a mark a cut file is not the trace of a write in flight: it is refused, naming Reorg.
  Put("data/clientes.FD", "C001Abe   C002Bob   C003C");
  EXPECT_GE(OpenDataFile(kClientes, openflag::kMakeCurrent), err::kFirstError);
  EXPECT_EQ(Get("data/clientes.FD"), "C001Abe   C002Bob   C003C");
}

TEST_F(CrashMarkTest, AMarkOfARunningWriterIsLeftAloneAndItsReaderWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(MakeClientes({"C001Abe   ", "C002Bob   "}));
  // The running writer has added a record it has not yet entered in its index file.
  Put("data/clientes.FD", data_ + "C000Zed   ");
  Put("data/clientes.FD-open", "");
  OtherProgramHold writer(root_ + "/data/clientes.FD", true);
  ASSERT_TRUE(writer.held());
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), err::kPermissionDenied);
  EXPECT_EQ(Str(PendingMessage()), "clientes: in use by another program");
  ClearPendingMessage();
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kReadOnly | openflag::kLock),
            err::kPermissionDenied);
  ClearPendingMessage();
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kOnRecord);
  EXPECT_EQ(Walk(1), "C000Zed   |C001Abe   |C002Bob   |");
  EXPECT_EQ(DataFileInUse(kClientes), err::kPermissionDenied);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_EQ(Get("data/clientes.DIR"), index_);
  EXPECT_TRUE(Marked());
  EXPECT_FALSE(Exists("clientes.lock"));
}

TEST_F(CrashMarkTest, ARecordThatBeginsWithEscIsNeverWritten) {
  ASSERT_NO_FATAL_FAILURE(MakeClientes({"C001Abe   "}));
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kOnRecord);
  EXPECT_EQ(Insert("\x1B" "002Bob   "), err::kBadInputData);
  EXPECT_NE(Str(PendingMessage()).find("27 (ESC)"), std::string::npos) << Str(PendingMessage());
  ClearPendingMessage();
  ASSERT_EQ(FindRecord(kClientes, 1, Lit("C001"), 0), movestatus::kOnRecord);
  ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, Lit("\x1B")), 0);
  EXPECT_EQ(UpdateRecord(kClientes), err::kBadInputData);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_EQ(Get("data/clientes.FD"), data_);
}

TEST_F(CrashMarkTest, ADataFileDeletedOrReplacedWhileOpenFailsTheNextWrite) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    ASSERT_NO_FATAL_FAILURE(MakeClientes({"C001Abe   "}));
    ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kOnRecord);
    if (replaced) {
      Put("data/other.FD", "C009Zed   ");
      std::filesystem::rename(root_ + "/data/other.FD", root_ + "/data/clientes.FD");
    } else {
      std::filesystem::remove(root_ + "/data/clientes.FD");
    }
    EXPECT_EQ(Insert("C002Bob   "), err::kDiskWriteError);
    EXPECT_NE(Str(PendingMessage()).find("deleted or replaced while open"), std::string::npos)
        << Str(PendingMessage());
    ClearPendingMessage();
    (void)CloseDataFile(kClientes);
    std::filesystem::remove(root_ + "/data/clientes.FD");
    std::filesystem::remove(root_ + "/data/clientes.DIR");
    std::filesystem::remove(root_ + "/data/clientes.FD-open");
  }
}

}  // namespace
}  // namespace zuda
