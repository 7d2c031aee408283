// The record engine: stored bytes of the data and index files (written through the engine and
// read from hand-written files), positioning statuses, insert / update / delete, key ranges,
// file sets, snapshots, lock files between two processes, and damaged files that must be
// refused without touching the disk.
#include "data/engine.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/index.h"
#include "data/record_ops.h"
#include "expr/store.h"
#include "platform/files.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

constexpr uint16_t kClientes = 1;  // CODE A4, NAME A6; key 1 CODE, key 2 NAME
constexpr uint16_t kLineas = 2;    // DOC A3, N_LINE N2, TXT A3; default key DOC + N_LINE

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(ZUDA_FIXTURES) + "/data/engine/" + name);
}

class EngineTest : public RuntimeTest {
 protected:
  EngineTest() : RuntimeTest(kDataEngine) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    Put("apps/ZUDICC.DAT", Fixture("ZUDICC.DAT"));
    Put("data/.keep", "");
    ASSERT_EQ(LoadDictionary(Lit("ZU"), Lit("\\apps"), kDefaultDataFolder), 0)
        << Str(PendingMessage());
    ClearPendingMessage();
  }
  void TearDown() override {
    FilesFailAfter(-1);
    RuntimeTest::TearDown();
  }

  std::string Current(uint16_t f = kClientes) { return Str(RecordBufferView(f, bufview::kCurrent)); }
  ErrCode Insert(const std::string& record, uint16_t f = kClientes) {
    EXPECT_EQ(WriteRecordBuffer(f, bufview::kCurrent, View(record)), 0);
    return InsertRecord(f);
  }
  // Walks key k from the top and returns the records in order.
  std::string Walk(uint16_t k, uint16_t f = kClientes) {
    SetCurrentKey(f, k);
    std::string out;
    for (uint16_t s = MoveRecord(f, moveflag::kTop); s == 0; s = MoveRecord(f, moveflag::kNext)) {
      out += Current(f) + "|";
    }
    return out;
  }
};

// ---- stored bytes -----------------------------------------------------------------------------

TEST_F(EngineTest, WritesDataAndIndexFilesByteForByte) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  EXPECT_EQ(Current(), std::string(10, ' '));
  EXPECT_EQ(Insert("C003Carol "), 0);
  EXPECT_EQ(Insert("C001Alice "), 0);
  EXPECT_EQ(Insert("C002Bob   "), 0);
  ASSERT_EQ(FindRecord(kClientes, 1, Lit("C002"), 0), movestatus::kOnRecord);
  ASSERT_EQ(DeleteRecord(kClientes, 0), 0);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  // Record n at n x 10; the deleted one keeps its bytes behind an ESC.
  EXPECT_EQ(Get("data/clientes.FD"), "C003Carol C001Alice \x1B" "002Bob   ");
  // F=1 N=2, free list [2], key 1 (CODE) [1, 0], key 2 (NAME) [1, 0].
  EXPECT_EQ(Get("data/clientes.DIR"), Numbers({1, 2, 2, 1, 0, 1, 0}));

  // The freed number is reused.
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kOnRecord);
  EXPECT_EQ(Current(), "C001Alice ");
  EXPECT_EQ(Insert("C004Ann   "), 0);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_EQ(Get("data/clientes.FD"), "C003Carol C001Alice C004Ann   ");
  EXPECT_EQ(Get("data/clientes.DIR"), Numbers({0, 3, 1, 0, 2, 1, 2, 0}));
}

TEST_F(EngineTest, ReadsHandWrittenFiles) {
  Put("data/clientes.FD", Fixture("clientes.FD"));
  Put("data/clientes.DIR", Fixture("clientes.DIR"));
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kOnRecord);
  EXPECT_EQ(Walk(1), "C001Zoe   |C002Bob   |C003Amy   |");
  EXPECT_EQ(Walk(2), "C003Amy   |C002Bob   |C001Zoe   |");
  EXPECT_EQ(FindRecord(kClientes, 2, Lit("Bob"), 0), movestatus::kOnRecord);
  EXPECT_EQ(Current(), "C002Bob   ");
  EXPECT_EQ(Str(ReadField(kClientes, 1, bufview::kSaved)), "C002");
  // The free record 1 is taken by the next insert.
  EXPECT_EQ(Insert("C004Dan   "), 0);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_EQ(Get("data/clientes.FD").substr(10, 10), "C004Dan   ");
  EXPECT_EQ(Get("data/clientes.DIR"), Numbers({0, 4, 2, 0, 3, 1, 3, 0, 1, 2}));
}

TEST_F(EngineTest, RecordThreeOfLengthTenIsBytesThirtyToThirtyNine) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kNoIndex), movestatus::kPastEnd);
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent,
                                View("R" + std::to_string(n) + "xxxxxxxx")), 0);
    ASSERT_EQ(WriteRecord(kClientes, static_cast<uint32_t>(n)), 0);
  }
  EXPECT_EQ(Get("data/clientes.FD").substr(30, 10), "R3xxxxxxxx");
  ASSERT_EQ(ReadRecord(kClientes, 1, bufview::kSaved), 0);
  EXPECT_EQ(Str(RecordBufferView(kClientes, bufview::kSaved)), "R1xxxxxxxx");
  EXPECT_EQ(Current(), "R3xxxxxxxx");  // half 1 untouched by a view-2 read
  // Beyond the end would leave a hole: refused.
  EXPECT_EQ(WriteRecord(kClientes, 6), err::kDiskWriteError);
  EXPECT_EQ(ReadRecord(kClientes, 4, bufview::kWhole), err::kDiskReadError);
  EXPECT_EQ(DataRecordCount(kClientes), 4u);
}

// Records read in a row come from one read of a batch: each read still answers what the file
// holds after every write, insert and delete of the program in between.
TEST_F(EngineTest, RecordsReadInARowSeeEveryChangeBetweenThem) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  for (int n = 0; n < 6; ++n) ASSERT_EQ(Insert("C00" + std::to_string(n) + "Name" + std::to_string(n) + " "), 0);
  const auto read = [&](uint32_t n) {
    EXPECT_EQ(ReadRecord(kClientes, n, bufview::kWhole), 0);
    return Current();
  };
  EXPECT_EQ(read(0), "C000Name0 ");
  EXPECT_EQ(read(1), "C001Name1 ");  // the batch: records 1 .. 5
  ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, View("C003Other ")), 0);
  ASSERT_EQ(WriteRecord(kClientes, 3), 0);
  EXPECT_EQ(read(2), "C002Name2 ");
  EXPECT_EQ(read(3), "C003Other ");
  EXPECT_EQ(read(4), "C004Name4 ");
  EXPECT_EQ(read(5), "C005Name5 ");
  EXPECT_EQ(Insert("C006Name6 "), 0);  // appended past the batch
  EXPECT_EQ(read(6), "C006Name6 ");
  ASSERT_EQ(FindRecord(kClientes, 1, Lit("C002"), 0), movestatus::kOnRecord);
  ASSERT_EQ(DeleteRecord(kClientes, 0), 0);
  EXPECT_EQ(read(1), "C001Name1 ");
  EXPECT_EQ(read(2).substr(0, 1), "\x1B");  // deleted in between
  EXPECT_EQ(read(6), "C006Name6 ");
  EXPECT_EQ(ReadRecord(kClientes, 7, bufview::kWhole), err::kDiskReadError);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

// A small file read under the kernel lock is held in memory once it has been read enough: reads
// in scattered order still answer what the file holds after every write, insert, delete and cut
// of the program in between, and a record past the end is still refused.
TEST_F(EngineTest, ScatteredReadsOfASmallFileSeeEveryChangeBetweenThem) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  constexpr int kRecords = 2000;  // 20 000 bytes: three pages of the memory copy
  const auto name = [](int n) {
    char record[16];
    std::snprintf(record, sizeof record, "%04dN%05d", n, n * 7);
    return std::string(record);
  };
  for (int n = 0; n < kRecords; ++n) ASSERT_EQ(Insert(name(n)), 0);
  const auto read = [&](uint32_t n) {
    EXPECT_EQ(ReadRecord(kClientes, n, bufview::kWhole), 0) << n;
    return Current();
  };
  const auto scatter = [&]() {  // every record once, far apart
    for (int i = 0; i < kRecords; ++i) {
      const auto n = static_cast<uint32_t>((i * 1237) % kRecords);
      EXPECT_EQ(read(n), name(static_cast<int>(n))) << n;
    }
  };
  scatter();
  ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, View("1500Other ")), 0);
  ASSERT_EQ(WriteRecord(kClientes, 1500), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(read(static_cast<uint32_t>(i * 97)), name(i * 97));
  EXPECT_EQ(read(1500), "1500Other ");
  // The same record read again after a write of it (the check of an update reads it twice).
  ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, View("1500Third ")), 0);
  ASSERT_EQ(WriteRecord(kClientes, 1500), 0);
  EXPECT_EQ(read(1500), "1500Third ");
  EXPECT_EQ(Insert("C999Last  "), 0);  // appended past what the memory copy held
  for (int i = 0; i < 20; ++i) (void)read(static_cast<uint32_t>(i * 89));
  EXPECT_EQ(read(kRecords), "C999Last  ");
  EXPECT_EQ(ReadRecord(kClientes, kRecords + 1, bufview::kWhole), err::kDiskReadError);
  ASSERT_EQ(FindRecord(kClientes, 1, Lit("C999"), 0), movestatus::kOnRecord);
  ASSERT_EQ(DeleteRecord(kClientes, 0), 0);
  for (int i = 0; i < 20; ++i) (void)read(static_cast<uint32_t>(i * 83));
  EXPECT_EQ(read(kRecords).substr(0, 1), "\x1B");  // deleted in between
  // Closed and opened again on a file cut short by hand: only what the file holds now.
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kNoIndex), movestatus::kPastEnd);
  ASSERT_EQ(truncate((root_ + "/data/clientes.FD").c_str(), 10 * 100), 0);
  for (int i = 0; i < 20; ++i) (void)read(static_cast<uint32_t>(i * 5));
  EXPECT_EQ(read(99), name(99));
  EXPECT_EQ(ReadRecord(kClientes, 100, bufview::kWhole), err::kDiskReadError);
  EXPECT_EQ(ReadRecord(kClientes, 1500, bufview::kWhole), err::kDiskReadError);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

// A reader beside a writer (another program holds the file) reads the file every time: what
// the writer changes is seen at the next read however often the records were read before.
TEST_F(EngineTest, AReaderBesideAWriterSeesEachWriteAtOnce) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  for (int n = 0; n < 50; ++n) {
    ASSERT_EQ(Insert("C" + std::to_string(100 + n) + "Name  "), 0);
  }
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  const std::string path = root_ + "/data/clientes.FD";
  const int writer = open(path.c_str(), O_RDWR);  // the other program, by its own descriptor
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kOnRecord);
  ASSERT_NE(DataFileSlot(kClientes)->engine_state & enginestate::kPrivateIndex, 0);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t n = 0; n < 50; n += 7) {
      ASSERT_EQ(ReadRecord(kClientes, n, bufview::kWhole), 0);
      ASSERT_EQ(Current().substr(0, 4), "C" + std::to_string(100 + n));
    }
  }
  ASSERT_EQ(pwrite(writer, "C777Moved ", 10, 10 * 14), 10);
  ASSERT_EQ(ReadRecord(kClientes, 14, bufview::kWhole), 0);
  EXPECT_EQ(Current(), "C777Moved ");
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  close(writer);
}

// ---- positioning ----------------------------------------------------------------------------

TEST_F(EngineTest, MoveAndFindStatuses) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  for (const char* r : {"C010Jo    ", "C020Al    ", "C030Mo    "}) ASSERT_EQ(Insert(r), 0);
  struct Case {
    const char* what;
    uint16_t flags;      // move flags, or find flags when value is set
    const char* value;   // null: a move
    uint16_t status;
    const char* buffer;  // half 1 afterwards
  };
  const std::string blank(10, ' ');
  const Case cases[] = {
      {"top", moveflag::kTop, nullptr, 0, "C010Jo    "},
      {"previous from the first", moveflag::kPrevious, nullptr, 1, blank.c_str()},
      {"bottom", moveflag::kBottom, nullptr, 0, "C030Mo    "},
      {"next from the last", moveflag::kNext, nullptr, 2, blank.c_str()},
      {"previous after the end", moveflag::kPrevious, nullptr, 0, "C020Al    "},
      {"previous from first, reading", moveflag::kTop, nullptr, 0, "C010Jo    "},
      {"", moveflag::kPrevious | moveflag::kReadOnBefore, nullptr, 1, "C010Jo    "},
      {"clear", moveflag::kClear, nullptr, 3, blank.c_str()},
      {"find exact", 0, "C020", 0, "C020Al    "},
      {"find prefix", 0, "C03", 0, "C030Mo    "},
      {"find between keeps buffer", 0, "C015", 1, "C030Mo    "},
      {"find between, reading", moveflag::kReadOnBefore, "C015", 1, "C020Al    "},
      {"find beyond", moveflag::kReadOnBefore, "C999", 2, "C020Al    "},
      {"find beyond, new record", moveflag::kClear, "C999", 2, "C999      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t status = c.value == nullptr ? MoveRecord(kClientes, c.flags)
                                               : FindRecord(kClientes, 1, StrFromC(c.value), c.flags);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(DataFileSlot(kClientes)->last_status, c.status);
    EXPECT_EQ(Current(), c.buffer);
  }
  // Past the end the stepping goes on from the last entry.
  EXPECT_EQ(MoveRecord(kClientes, moveflag::kPrevious), 0);
  EXPECT_EQ(Current(), "C030Mo    ");
}

TEST_F(EngineTest, OpenWithSameFlagsKeepsPositionAndReadOnlyCreatesMissingFile) {
  EXPECT_FALSE(Exists("data/clientes.FD"));
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kPastEnd);
  EXPECT_TRUE(Exists("data/clientes.FD"));
  EXPECT_EQ(Get("data/clientes.FD"), "");
  // Writing to a read-only file is refused before the index changes.
  EXPECT_EQ(Insert("C001Ann   "), err::kDiskWriteError);
  EXPECT_EQ(IndexLiveCount(kClientes), 0);
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  for (const char* r : {"C001Ann   ", "C002Bea   "}) ASSERT_EQ(Insert(r), 0);
  ASSERT_EQ(MoveRecord(kClientes, moveflag::kBottom), 0);
  ASSERT_EQ(WriteField(kClientes, 2, Lit("Edited")), 0);
  EXPECT_EQ(OpenDataFile(kClientes, 8), 0);
  EXPECT_EQ(Current(), "C002Edited");
  EXPECT_EQ(MoveRecord(kClientes, moveflag::kStay), 0);
  EXPECT_EQ(Current(), "C002Bea   ");
  // Flags 8 make the file current; reopening with other flags starts at the top.
  EXPECT_EQ(IntegerVar(sysint::kCurFil), kClientes);
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), 0);
  EXPECT_EQ(Current(), "C001Ann   ");
}

// ---- records --------------------------------------------------------------------------------

TEST_F(EngineTest, RepeatedKeyGivesSixUnlessTheFileHasLineNumbers) {
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  EXPECT_EQ(Insert("C001Ann   "), 0);
  EXPECT_EQ(Insert("C001Bea   "), 6);
  EXPECT_EQ(Walk(1), "C001Ann   |C001Bea   |");
  ASSERT_EQ(OpenDataFile(kLineas, 8), movestatus::kPastEnd);
  EXPECT_EQ(Insert("D01 1abc", kLineas), 0);
  EXPECT_EQ(Insert("D01 1def", kLineas), 0);  // N_LINE: no check
  EXPECT_EQ(Walk(1, kLineas), "D01 1abc|D01 1def|");
}

TEST_F(EngineTest, UpdateWritesOnlyChangesAndMovesChangedKeysOnly) {
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  for (const char* r : {"C001Cy    ", "C002Al    ", "C003Bo    "}) ASSERT_EQ(Insert(r), 0);
  ASSERT_EQ(FindRecord(kClientes, 1, Lit("C002"), 0), 0);
  FilesFailAfter(0);  // any write would fail: an unchanged record writes nothing
  EXPECT_EQ(UpdateRecord(kClientes), 0);
  FilesFailAfter(-1);
  ASSERT_EQ(WriteField(kClientes, 2, Lit("Zed")), 0);
  EXPECT_EQ(Current(), "C002Zed   ");
  ASSERT_EQ(UpdateRecord(kClientes), 0);
  EXPECT_EQ(Walk(1), "C001Cy    |C002Zed   |C003Bo    |");
  EXPECT_EQ(Walk(2), "C003Bo    |C001Cy    |C002Zed   |");
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_EQ(Get("data/clientes.DIR"), Numbers({0, 3, 0, 1, 2, 2, 0, 1}));
}

TEST_F(EngineTest, UpdateAndDeleteNeedTheRecordUnderTheCursor) {
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  for (const char* r : {"C001Ann   ", "C002Bea   "}) ASSERT_EQ(Insert(r), 0);
  ASSERT_EQ(MoveRecord(kClientes, moveflag::kTop), 0);
  ASSERT_EQ(MoveRecord(kClientes, moveflag::kClear), movestatus::kCleared);
  ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, Lit("C009New   ")), 0);
  // A new record in the buffer must not overwrite the record the cursor stands on.
  EXPECT_EQ(UpdateRecord(kClientes), err::kBadInputData);
  EXPECT_EQ(DeleteRecord(kClientes, 0), err::kBadInputData);
  EXPECT_EQ(Get("data/clientes.FD"), "C001Ann   C002Bea   ");
  EXPECT_EQ(Walk(1), "C001Ann   |C002Bea   |");
}

TEST_F(EngineTest, DeletingTheOnlyRecordThenInsertingReusesNumberZero) {
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  ASSERT_EQ(Insert("C001Ann   "), 0);
  ASSERT_EQ(MoveRecord(kClientes, moveflag::kTop), 0);
  ASSERT_EQ(DeleteRecord(kClientes, 0), 0);
  EXPECT_EQ(Get("data/clientes.FD")[0], '\x1B');
  EXPECT_EQ(MoveRecord(kClientes, moveflag::kTop), movestatus::kPastEnd);
  ASSERT_EQ(Insert("C002Bea   "), 0);
  EXPECT_EQ(Get("data/clientes.FD"), "C002Bea   ");
}

TEST_F(EngineTest, DeleteWithFlagTwoStandsOnTheNextRecord) {
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  for (const char* r : {"C001Ann   ", "C002Bea   ", "C003Cid   "}) ASSERT_EQ(Insert(r), 0);
  ASSERT_EQ(FindRecord(kClientes, 1, Lit("C002"), 0), 0);
  EXPECT_EQ(DeleteRecord(kClientes, moveflag::kReadOnBefore), movestatus::kBefore);
  EXPECT_EQ(Current(), "C003Cid   ");
  EXPECT_EQ(Walk(1), "C001Ann   |C003Cid   |");
}

TEST_F(EngineTest, FailedWriteLeavesIndexAndDataAsTheyWere) {
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  ASSERT_EQ(Insert("C001Ann   "), 0);
  FilesFailAfter(0);
  EXPECT_EQ(Insert("C002Bea   "), err::kDiskWriteError);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kDataFile));
  FilesFailAfter(-1);
  EXPECT_EQ(IndexLiveCount(kClientes), 1);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_EQ(Get("data/clientes.FD"), "C001Ann   ");
  EXPECT_EQ(Get("data/clientes.DIR"), Numbers({0, 1, 0, 0}));
}

TEST_F(EngineTest, InRangeComparesTheKeyPrefix) {
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  ASSERT_EQ(Insert("C120Ann   "), 0);
  ASSERT_EQ(MoveRecord(kClientes, moveflag::kTop), 0);
  struct Case {
    uint16_t flags;
    const char* limit;
    uint16_t result;
  };
  const Case cases[] = {
      {0, "", 0},       {0, "C12", 0},  {0, "C11", 2}, {0, "C13", 0},
      {4, "C11", 0},    {4, "C13", 2},  {0, "C120X", 0}, {4, "C120X", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(InRange(kClientes, c.flags, StrFromC(c.limit)), c.result);
  }
  ASSERT_EQ(MoveRecord(kClientes, moveflag::kNext), movestatus::kPastEnd);
  EXPECT_EQ(InRange(kClientes, 0, Lit("")), movestatus::kPastEnd);
}

TEST_F(EngineTest, FieldsAndKeys) {
  ASSERT_EQ(OpenDataFile(kLineas, 8), movestatus::kPastEnd);
  // The default key has one segment (DOC and N_LINE): its one key field is DOC.
  ASSERT_EQ(PutKeyValue(kLineas, 1, Lit("AB 7")), 0);
  EXPECT_EQ(Current(kLineas), "AB      ");
  EXPECT_EQ(WriteField(kLineas, 2, Lit("7")), 0);
  EXPECT_EQ(WriteFieldByRef(Lit("TXT{lineas}"), Lit("xyz")), 0);
  EXPECT_EQ(Current(kLineas), "AB  7xyz");
  EXPECT_EQ(Str(CurrentKeyValue(kLineas, 1)), "AB  7");
  EXPECT_EQ(RecordChanged(kLineas), 1u);
  ASSERT_EQ(CopySaved(kLineas, 1), 0);
  EXPECT_EQ(RecordChanged(kLineas), 0u);
  EXPECT_EQ(Str(ReadField(kLineas, 3, bufview::kSaved)), "xyz");
  EXPECT_EQ(ReadField(kLineas, 4, bufview::kCurrent).length, err::kDataOutBound);
  EXPECT_EQ(WriteFieldByRef(Lit("NOPE{lineas}"), Lit("x")), err::kSyntaxError);
  // A file never opened has no buffer.
  EXPECT_EQ(RecordBufferView(kClientes, bufview::kCurrent).length, err::kFileNotInit);
  EXPECT_EQ(CheckDataFile(3), err::kDataOutBound);
}

TEST_F(EngineTest, SnapshotRestoresBufferSlotAndCursor) {
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  for (const char* r : {"C001Ann   ", "C002Bea   ", "C003Cid   "}) ASSERT_EQ(Insert(r), 0);
  ASSERT_EQ(FindRecord(kClientes, 1, Lit("C002"), 0), 0);
  AreaFrame frame;
  PositionSnapshot snapshot;
  ASSERT_EQ(TakeSnapshot(kClientes, &snapshot), 0);
  SetCurrentKey(kClientes, 2);
  ASSERT_EQ(MoveRecord(kClientes, moveflag::kBottom), 0);
  ASSERT_EQ(MoveRecord(kClientes, moveflag::kNext), movestatus::kPastEnd);
  ASSERT_EQ(RestoreSnapshot(kClientes, snapshot), 0);
  EXPECT_EQ(Current(), "C002Bea   ");
  EXPECT_EQ(CurrentKey(kClientes), 1);
  EXPECT_EQ(DataFileSlot(kClientes)->last_status, 0);
  EXPECT_EQ(MoveRecord(kClientes, moveflag::kNext), 0);
  EXPECT_EQ(Current(), "C003Cid   ");
}

// ---- file sets ------------------------------------------------------------------------------

TEST_F(EngineTest, FileSetsOpenWithTheirFlagsAndRestore) {
  ASSERT_EQ(ApplyFileSet(Lit("clientes;2,lineas")), 0);
  EXPECT_EQ(DataFileSlot(kClientes)->open_flags, 2);
  EXPECT_EQ(DataFileSlot(kLineas)->open_flags, 8);
  EXPECT_EQ(IntegerVar(sysint::kCurFil), kLineas);
  EXPECT_TRUE(Exists("clientes.lock"));
  EXPECT_EQ(Get("clientes.lock"), " ");
  ASSERT_EQ(ApplyFileSet(Lit("clientes;0,2")), 0);
  EXPECT_FALSE(DataFileIsOpen(kClientes));
  EXPECT_FALSE(Exists("clientes.lock"));
  ASSERT_EQ(ApplyFileSet(Lit("lineas,clientes")), 0);
  EXPECT_EQ(DataFileSlot(kLineas)->open_flags, 1);
  EXPECT_EQ(DataFileSlot(kClientes)->open_flags, 8);
  // Back to the first set, then everything closed.
  ASSERT_EQ(ApplyFileSet(kRestoreWord), 0);
  ASSERT_EQ(ApplyFileSet(kRestoreWord), 0);
  EXPECT_EQ(DataFileSlot(kClientes)->open_flags, 2);
  EXPECT_TRUE(Exists("clientes.lock"));
  ASSERT_EQ(ApplyFileSet(kRestoreWord), 0);
  EXPECT_FALSE(DataFileIsOpen(kClientes));
  EXPECT_FALSE(DataFileIsOpen(kLineas));
  EXPECT_FALSE(Exists("clientes.lock"));
  EXPECT_EQ(ApplyFileSet(kRestoreWord), err::kInternalError);
  EXPECT_EQ(Str(PendingMessage()), "RESTORE");
  EXPECT_EQ(ApplyFileSet(Lit("clientes,facturas")), err::kFileOpening);
  EXPECT_EQ(Str(PendingMessage()), "facturas");
  EXPECT_EQ(EnvCount(kFileSetSection), 0);
}

// ---- locks ----------------------------------------------------------------------------------

TEST_F(EngineTest, LockFileRefusesASecondLockedOpen) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  EXPECT_EQ(Get("clientes.lock"), " ");
  // Reopening with other lock-requesting flags finds the lock; the open file stays as it was.
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kLock | openflag::kMakeCurrent),
            err::kPermissionDenied);
  EXPECT_EQ(DataFileSlot(kClientes)->open_flags, openflag::kLock);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_FALSE(Exists("clientes.lock"));
  // Without locks (_UPSTAT bit 2) nothing is created and a stranger's lock file stays.
  Put("clientes.lock", " ");
  SetIntegerBits(sysint::kUpStat, upstat::kNoLocks);
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_TRUE(Exists("clientes.lock"));
}

// Two real processes on the same device root: the one that holds the lock keeps the other out
// until it closes.
TEST_F(EngineTest, LockFileKeepsAnotherProcessOut) {
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char go = 0;
    const bool opened = OpenDataFile(kClientes, openflag::kLock) <= movestatus::kPastEnd;
    const char state = opened ? 'o' : 'x';
    (void)!write(to_parent[1], &state, 1);
    (void)!read(to_child[0], &go, 1);
    const bool closed = CloseDataFile(kClientes) == 0;
    _exit(opened && closed ? 0 : 1);
  }
  char state = 0;
  ASSERT_EQ(read(to_parent[0], &state, 1), 1);
  ASSERT_EQ(state, 'o');
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kLock), err::kPermissionDenied);
  EXPECT_FALSE(DataFileIsOpen(kClientes));
  const char go = 'c';
  ASSERT_EQ(write(to_child[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);

  // And the other way round: while this process holds it, a second process is refused.
  const pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    ResetAllDataFileCtrls();  // a fresh process: nothing open (the parent's lock stays)
    IndexResetAll();
    _exit(OpenDataFile(kClientes, openflag::kLock) == err::kPermissionDenied ? 0 : 1);
  }
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Exists("clientes.lock"));
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
}

// A reopen by name keeps the file held: the same file keeps its locked handle, a file put in
// its place is locked before the old handle goes, and one that another program holds by then
// is refused with the old handle still in use.
TEST_F(EngineTest, AReopenKeepsTheFileHeldAgainstOtherPrograms) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd);
  ASSERT_EQ(Insert("C001Alice "), 0);
  const std::string path = root_ + "/data/clientes.FD";
  const auto lockedElsewhere = [&]() {  // another program's try for the file under the name
    const int fd = open(path.c_str(), O_RDWR);
    const bool refused = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) close(fd);
    return refused;
  };
  ASSERT_EQ(RefreshDataFile(kClientes, 0), 0);
  EXPECT_TRUE(lockedElsewhere());
  // Another file put in its place by a rename.
  Put("data/clientes.new", "C001Bella ");
  ASSERT_EQ(rename((root_ + "/data/clientes.new").c_str(), path.c_str()), 0);
  ASSERT_EQ(ReopenDataHandle(kClientes), 0);
  EXPECT_TRUE(lockedElsewhere());
  ASSERT_EQ(ReadRecord(kClientes, 0, bufview::kWhole), 0);
  EXPECT_EQ(Current(), "C001Bella ");
  // And one that another program holds before this one reopens it.
  Put("data/clientes.new", "C001Carla ");
  ASSERT_EQ(rename((root_ + "/data/clientes.new").c_str(), path.c_str()), 0);
  const int other = open(path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(ReopenDataHandle(kClientes), err::kPermissionDenied);
  ClearPendingMessage();
  ASSERT_EQ(ReadRecord(kClientes, 0, bufview::kWhole), 0);
  EXPECT_EQ(Current(), "C001Bella ");  // the old handle stays
  close(other);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

// ---- damaged files --------------------------------------------------------------------------

TEST_F(EngineTest, DamagedFilesAreRefusedAndLeftAsTheyWere) {
  const std::string fd = Fixture("clientes.FD");
  const std::string dir = Fixture("clientes.DIR");
  struct Case {
    const char* what;
    std::string data;
    std::string index;
    bool work_copy;
    ErrCode code;
  };
  const Case cases[] = {
      {"cut last record", fd.substr(0, 35), dir, false, err::kDiskReadError},
      {"records the index does not know", fd + "C005Eve   ", dir, false, err::kIndexCmdError},
      {"index lost", fd, "", false, err::kIndexCmdError},
      {"index shorter than its counts", fd, dir.substr(0, 20), false, err::kDiskIo},
      {"rebuild work copy left", fd, dir, true, err::kIndexCmdError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("data/clientes.FD", c.data);
    Put("data/clientes.DIR", c.index);
    if (c.work_copy) Put("data/clientes.TMP", fd);
    EXPECT_EQ(OpenDataFile(kClientes, openflag::kLock | openflag::kMakeCurrent), c.code);
    EXPECT_FALSE(DataFileIsOpen(kClientes));
    EXPECT_FALSE(Exists("clientes.lock"));
    EXPECT_EQ(Get("data/clientes.FD"), c.data);
    EXPECT_EQ(Get("data/clientes.DIR"), c.index);
    std::filesystem::remove(root_ + "/data/clientes.TMP");
  }
}

TEST_F(EngineTest, CloseAllDataFilesWritesEveryIndex) {
  ASSERT_EQ(OpenDataFile(kClientes, 8), movestatus::kPastEnd);
  ASSERT_EQ(OpenDataFile(kLineas, openflag::kLock), movestatus::kPastEnd);
  ASSERT_EQ(Insert("C001Ann   "), 0);
  ASSERT_EQ(Insert("D01 1abc", kLineas), 0);
  EXPECT_EQ(CloseAllDataFiles(), 0);
  EXPECT_FALSE(DataFileIsOpen(kClientes));
  EXPECT_FALSE(DataFileIsOpen(kLineas));
  EXPECT_FALSE(Exists("lineas.lock"));
  EXPECT_EQ(Get("data/clientes.DIR"), Numbers({0, 1, 0, 0}));
  EXPECT_EQ(Get("data/lineas.DIR"), Numbers({0, 1, 0}));
}

}  // namespace
}  // namespace zuda
