// The record engine on a PostgreSQL table: the same statuses, records and record numbers as on
// FD/DIR files, and what another program's changes do.
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "core/string_area.h"
#include "data/record_ops.h"
#include "expr/eval.h"
#include "data/storage.h"
#include "expr/store.h"
#include "pg_fixture.h"
#include "recops_fixture.h"

namespace zuda {
namespace {

using TableStorageTest = TableTest;

std::string Buffer() { return Str(RecordBufferView(1, bufview::kWhole)); }

// A line of the trace: what was done, its result, and where the file stands afterwards.
void Note(std::vector<std::string>* trace, const std::string& what, uint32_t result) {
  const DataFileCtrl* slot = DataFileSlot(1);
  std::ostringstream line;
  line << what << " -> " << result << " status " << slot->last_status << " key "
       << slot->current_key << " at " << StorageRecordAtCursor(1, CurrentKey(1)) << " ["
       << Buffer() << "]";
  trace->push_back(line.str());
}

// The same random operations on the open file clientes (CODE A4 key 1, NAME A6 key 2): values
// from small alphabets, so that equal keys and prefixes are common.
std::vector<std::string> RunScript(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&rng](const char* letters, int n) {
    std::string out;
    const int size = static_cast<int>(std::strlen(letters));
    for (int i = 0; i < n; ++i) out.push_back(letters[rng() % size]);
    return out;
  };
  std::vector<std::string> trace;
  Note(&trace, "open", OpenDataFile(1, openflag::kLock));
  for (int i = 0; i < count; ++i) {
    AreaFrame frame;
    const unsigned r = rng() % 100;
    if (r < 22) {
      const std::string record = pick("ABC", 2) + pick("AB ", 2) + pick("XY", 3) + "   ";
      (void)WriteRecordBuffer(1, bufview::kCurrent, View(record));
      Note(&trace, "insert " + record, InsertRecord(1));
    } else if (r < 32) {
      const bool code = rng() % 2 == 0;
      const std::string part = code ? pick("ABC", 2) + pick("AB ", 2) : pick("XY", 3) + "   ";
      std::string record = Str(RecordBufferView(1, bufview::kCurrent));
      record.replace(code ? 0 : 4, part.size(), part);
      (void)WriteRecordBuffer(1, bufview::kCurrent, View(record));
      Note(&trace, "update " + record, UpdateRecord(1));
    } else if (r < 38) {
      const uint16_t flags = rng() % 2 ? moveflag::kReadOnBefore : 0;
      Note(&trace, "delete " + std::to_string(flags), DeleteRecord(1, flags));
    } else if (r < 52) {
      const uint16_t k = 1 + rng() % 2;
      std::string value = k == 1 ? pick("ABC", 2) + pick("AB ", 2) : pick("XY", 3) + "   ";
      value.resize(1 + rng() % value.size());
      const uint16_t flags = static_cast<uint16_t>(rng() % 4);
      Note(&trace, "find " + std::to_string(k) + " '" + value + "' " + std::to_string(flags),
           FindRecord(1, k, View(value), flags));
    } else if (r < 84) {
      static const uint16_t kSteps[] = {moveflag::kTop, moveflag::kBottom, moveflag::kNext,
                                        moveflag::kNext, moveflag::kNext, moveflag::kPrevious,
                                        moveflag::kPrevious, moveflag::kStay, moveflag::kClear};
      uint16_t flags = kSteps[rng() % 9];
      if (rng() % 3 == 0) flags |= moveflag::kReadOnBefore;
      Note(&trace, "move " + std::to_string(flags), MoveRecord(1, flags));
    } else if (r < 89) {
      const uint16_t k = 1 + rng() % 2;
      const std::string value = k == 1 ? pick("ABC", 1) : pick("XY", 2);
      const uint16_t view = static_cast<uint16_t>(rng() % 4);
      Note(&trace, "peek " + std::to_string(k) + " '" + value + "' " + std::to_string(view),
           FindWithoutPositioning(1, k, View(value), view));
    } else if (r < 94) {
      PositionSnapshot snapshot;
      EXPECT_EQ(TakeSnapshot(1, &snapshot), 0);
      MoveRecord(1, moveflag::kNext);
      MoveRecord(1, moveflag::kNext);
      Note(&trace, "restore", RestoreSnapshot(1, snapshot));
    } else if (r < 97) {
      uint32_t n = 0;
      const std::string value = pick("ABC", 1);
      const ErrCode rc = CountRecords(1, 1, View(value), View(value), kEmptyText, &n);
      Note(&trace, "count '" + value + "' " + std::to_string(n), rc);
    } else if (r < 98) {
      Note(&trace, "key 2", SetCurrentKey(1, 2));
    } else {
      Note(&trace, "close", CloseDataFile(1));
      Note(&trace, "open", OpenDataFile(1, openflag::kLock));
    }
  }
  // Every record in both orders, and the record count.
  for (uint16_t k = 1; k <= 2; ++k) {
    uint16_t status = FindRecord(1, k, kEmptyText, 0);
    while (status == movestatus::kOnRecord) {
      Note(&trace, "walk " + std::to_string(k), status);
      status = MoveRecord(1, moveflag::kNext);
    }
  }
  Note(&trace, "records " + std::to_string(DataRecordCount(1)), 0);
  Note(&trace, "close", CloseDataFile(1));
  return trace;
}

TEST_F(TableStorageTest, SameOperationsGiveTheSameTraceAsTheFiles) {
  for (const unsigned seed : {7u, 1234u}) {
    UseDatabase(false);
    const std::vector<std::string> files = RunScript(seed, 2500);
    UseDatabase(true);
    const std::vector<std::string> table = RunScript(seed, 2500);
    for (size_t i = 0; i < files.size() && i < table.size(); ++i) {
      ASSERT_EQ(files[i], table[i]) << "seed " << seed << ", line " << i << " of the trace; before:\n"
                                    << (i > 0 ? files[i - 1] : "") << "\n"
                                    << (i > 1 ? files[i - 2] : "");
    }
    ASSERT_EQ(files.size(), table.size());
    std::filesystem::remove(root_ + "/data/clientes.FD");
    std::filesystem::remove(root_ + "/data/clientes.DIR");
    // The next seed on a table of its own.
    Sql("DROP SCHEMA \"" + schema_ + "\" CASCADE");
    schema_ += "b";
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kApName, View(schema_)), 0);
  }
}

TEST_F(TableStorageTest, RecordsStayAcrossOpensInKeyOrder) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  ASSERT_EQ(Insert("B002bruno "), 0);
  ASSERT_EQ(Insert("A001ana   "), 0);
  ASSERT_EQ(Insert("A001anita "), 6);  // the key value was there: both stay
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  EXPECT_EQ(Sql("SELECT count(*) FROM " + Table("clientes")), "3");
  EXPECT_EQ(Sql("SELECT encode(img, 'escape') FROM " + Table("clientes") + " WHERE rn = 2"),
            "A001anita ");

  ASSERT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kOnRecord);
  std::string order;
  for (uint16_t s = movestatus::kOnRecord; s == movestatus::kOnRecord;
       s = MoveRecord(kClientes, moveflag::kNext)) {
    order += Str(RecordBufferView(kClientes, bufview::kCurrent)) + "|";
  }
  EXPECT_EQ(order, "A001ana   |A001anita |B002bruno |");
  // Read-only: no write reaches the table.
  EXPECT_EQ(Insert("C003carla "), err::kDiskWriteError);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

TEST_F(TableStorageTest, AnUpdateOfARecordChangedByAnotherProgramIsRefusedAndShowsIt) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  ASSERT_EQ(Insert("A001ana   "), 0);
  ASSERT_EQ(FindRecord(kClientes, 1, Lit("A001"), 0), movestatus::kOnRecord);
  // Another program changes the name meanwhile.
  Sql("UPDATE " + Table("clientes") + " SET img = 'A001anna  '::bytea, k2 = 'anna  '::bytea WHERE rn = 0");
  ASSERT_EQ(WriteField(kClientes, 2, Lit("ada")), 0);
  EXPECT_EQ(UpdateRecord(kClientes), err::kBadInputData);
  EXPECT_NE(Str(PendingMessage()).find("changed by another program"), std::string::npos)
      << Str(PendingMessage());
  EXPECT_EQ(Str(RecordBufferView(kClientes, bufview::kWhole)), "A001anna  A001anna  ");
  // The user sees the record as it is now; a change made on it is saved.
  ASSERT_EQ(WriteField(kClientes, 2, Lit("ada")), 0);
  EXPECT_EQ(UpdateRecord(kClientes), 0);
  EXPECT_EQ(Sql("SELECT encode(img, 'escape') FROM " + Table("clientes") + " WHERE rn = 0"),
            "A001ada   ");
  // A record deleted by another program is not deleted twice.
  Sql("DELETE FROM " + Table("clientes"));
  ASSERT_EQ(CopySaved(kClientes, 1), 0);
  EXPECT_EQ(DeleteRecord(kClientes, 0), err::kBadInputData);
  EXPECT_NE(Str(PendingMessage()).find("deleted by another program"), std::string::npos);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

// The advisory lock key of a table: FNV-1a of "schema.name", 31 bits.
int32_t LockKey(const std::string& text) {
  uint32_t h = 2166136261u;
  for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return static_cast<int32_t>(h & 0x7FFFFFFF);
}

TEST_F(TableStorageTest, AnOpenWithTheLockFlagExcludesAnotherProgram) {
  const std::string key = std::to_string(LockKey(schema_ + ".clientes"));
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  EXPECT_EQ(Sql("SELECT pg_try_advisory_lock(1, " + key + ")"), "f");
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  // Given back at the close; now the other program holds it.
  EXPECT_EQ(Sql("SELECT pg_try_advisory_lock(1, " + key + ")"), "t");
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kLock), err::kPermissionDenied);
  EXPECT_NE(Str(PendingMessage()).find("in use by another program"), std::string::npos);
  // Without the lock flag the file opens beside it.
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kPastEnd);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  Sql("SELECT pg_advisory_unlock(1, " + key + ")");
}


TEST_F(TableStorageTest, AServerThatCannotBeReachedIsAClearErrorAndNothingOpens) {
  setenv("ZUDA_DATABASE", "host=/nonexistent-zuda-socket-folder user=postgres dbname=zuda", 1);
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kLock), err::kSqlError);
  EXPECT_NE(Str(PendingMessage()).find("nonexistent-zuda-socket-folder"), std::string::npos)
      << Str(PendingMessage());
  EXPECT_FALSE(DataFileIsOpen(kClientes));
  UseDatabase(true);
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
}

TEST_F(TableStorageTest, ACopyOfFilesWhoseIndexDoesNotMatchIsRefusedAndTheTableKept) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
  ASSERT_EQ(Insert("A001ana   "), 0);
  ASSERT_EQ(CloseDataFile(kClientes), 0);
  Put("data/x.FD", "B002bruno C003carla ");
  uint32_t records = 0;
  // Two records, but an index that knows of one (F = 0, N = 1).
  Put("data/x.DIR", Numbers({0, 1, 0, 0}));
  EXPECT_EQ(CopyFilesToTable(kClientes, Lit("\\data\\x.FD"), Lit("\\data\\x.DIR"), &records),
            err::kIndexCmdError);
  // A number held twice in an ordering.
  Put("data/x.DIR", Numbers({0, 2, 0, 0, 1, 1}));
  EXPECT_EQ(CopyFilesToTable(kClientes, Lit("\\data\\x.FD"), Lit("\\data\\x.DIR"), &records),
            err::kIndexCmdError);
  EXPECT_EQ(Sql("SELECT encode(img, 'escape') FROM " + Table("clientes")), "A001ana   ");
  // Without an index the records are taken in their order.
  Put("data/x.DIR", "");
  EXPECT_EQ(CopyFilesToTable(kClientes, Lit("\\data\\x.FD"), Lit("\\data\\x.DIR"), &records), 0);
  EXPECT_EQ(records, 2u);
  EXPECT_EQ(Sql("SELECT string_agg(encode(img, 'escape'), '|' ORDER BY k2, s2) FROM " +
                Table("clientes")),
            "B002bruno |C003carla ");
}


// The record operations' fixture (totals, moves with the update list that keeps TOTAL{1} the
// sum of AMOUNT{2}) on tables of a schema of its own.
class TableRecordOpsTest : public RecordFilesTest {
 protected:
  void SetUp() override {
    conn_ = PQconnectdb(ZUDA_TEST_DATABASE);
    if (PQstatus(conn_) != CONNECTION_OK) {
      PQfinish(conn_);
      conn_ = nullptr;
      if (!PostgresInstalled()) GTEST_SKIP() << "PostgreSQL is not installed";
      FAIL() << "no PostgreSQL server at " << ZUDA_TEST_DATABASE;
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // The application name gives the dictionary prefix too: "ZU" as the fixture's files have.
    schema_ = "ZU_recops_" + std::to_string(getpid());
    exec("DROP SCHEMA IF EXISTS \"" + schema_ + "\" CASCADE");
    ASSERT_NO_FATAL_FAILURE(RecordFilesTest::SetUp());
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kApName, View(schema_)), 0);
    setenv("ZUDA_DATABASE", ZUDA_TEST_DATABASE, 1);
  }
  void TearDown() override {
    if (conn_ == nullptr) return;
    RecordFilesTest::TearDown();
    unsetenv("ZUDA_DATABASE");
    exec("DROP SCHEMA IF EXISTS \"" + schema_ + "\" CASCADE");
    PQfinish(conn_);
  }
  std::string exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return out;
  }
  PGconn* conn_ = nullptr;
  std::string schema_;
};

// A save whose update list fails after it changed a total leaves nothing: the record and the
// totals it changed are one transaction.
TEST_F(TableRecordOpsTest, AWriteWhoseUpdatesFailPartWayIsUndoneWhole) {
  Put("app/ZURELUP.DAT", Fixture("ZURELUP.DAT") + "0201TOTAL{9}=1\r\n");
  (void)SetIntegerVar(sysint::kUpStat, static_cast<int16_t>(IntegerVar(sysint::kUpStat) |
                                                      upstat::kRelationalUpdates));
  for (const uint16_t f : {recops::kTotals, recops::kMoves}) {
    ASSERT_LE(OpenDataFile(f, openflag::kLock), movestatus::kPastEnd);
  }
  ASSERT_EQ(Insert(recops::kTotals, {"C1", "Ann", "10.00", "20240101"}), 0);
  ASSERT_EQ(LoadUpdateLists(recops::kMoves, kEmptyText), 0);
  ASSERT_EQ(ClearRecordBuffer(recops::kMoves), 0);
  for (const auto& [n, text] : {std::pair<uint16_t, const char*>{1, "M1"}, {2, "C1"}, {3, "5.00"}}) {
    ASSERT_EQ(WriteField(recops::kMoves, n, StrFromC(text)), 0);
  }
  ASSERT_EQ(HighestUpdateList(recops::kMoves), 1);
  const ErrCode rc = WriteWithUpdates(recops::kMoves, action::kInsertWord, kEmptyText, kEmptyText);
  EXPECT_GE(rc, err::kFirstError) << Str(PendingMessage());
  EXPECT_EQ(exec("SELECT count(*) FROM \"" + schema_ + "\".moves"), "0");
  EXPECT_EQ(exec("SELECT encode(substring(img from 13 for 10), 'escape') FROM \"" + schema_ +
                 "\".totals"),
            "     10.00");
  for (const uint16_t f : {recops::kMoves, recops::kTotals}) ASSERT_EQ(CloseDataFile(f), 0);
}

}  // namespace
}  // namespace zuda
