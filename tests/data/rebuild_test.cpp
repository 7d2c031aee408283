// The rebuild: the files it produces, recovery from a lost or damaged index, and that no
// failure or interruption at any point loses a record (the file layer's fault injection fails
// every open and write in turn; a child process is killed in the middle of a rebuild).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/index.h"
#include "expr/store.h"
#include "platform/files.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

constexpr uint16_t kClientes = 1;  // CODE A4, NAME A6; key 1 CODE, key 2 NAME

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(ZUDA_FIXTURES) + "/data/engine/" + name);
}

// The hand-written clientes.FD holds C002Bob, a deleted record, C001Zoe and C003Amy; rebuilt,
// the live ones are records 0..2 in that order.
const char kRebuilt[] = "C002Bob   C001Zoe   C003Amy   ";

class RebuildTest : public RuntimeTest {
 protected:
  RebuildTest() : RuntimeTest(kDataEngine) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    Put("apps/ZUDICC.DAT", Fixture("ZUDICC.DAT"));
    ASSERT_EQ(LoadDictionary(Lit("ZU"), Lit("\\apps"), kDefaultDataFolder), 0);
    Put("data/clientes.FD", Fixture("clientes.FD"));
    Put("data/clientes.DIR", Fixture("clientes.DIR"));
  }
  void TearDown() override {
    FilesFailAfter(-1);
    RuntimeTest::TearDown();
  }

  // The records in key order, read back through a fresh open.
  std::string Walk(uint16_t k) {
    EXPECT_LE(OpenDataFile(kClientes, openflag::kMakeCurrent), movestatus::kPastEnd)
        << Str(PendingMessage());
    SetCurrentKey(kClientes, k);
    std::string out;
    for (uint16_t s = MoveRecord(kClientes, moveflag::kTop); s == 0;
         s = MoveRecord(kClientes, moveflag::kNext)) {
      out += Str(RecordBufferView(kClientes, bufview::kCurrent)) + "|";
    }
    (void)CloseDataFile(kClientes);
    return out;
  }
  void ExpectNoWorkFiles() {
    EXPECT_FALSE(Exists("data/clientes.TMP"));
    EXPECT_FALSE(Exists("data/clientes.DIR.TMP"));
    EXPECT_FALSE(Exists("clientes.lock"));
  }
};

std::vector<std::string> g_progress;
void Progress(uint32_t count, StrVal key, void*) noexcept {
  g_progress.push_back(std::to_string(count) + ":" + Str(key));
}

TEST_F(RebuildTest, DropsDeletedRecordsAndKeepsTheOldOrder) {
  g_progress.clear();
  ASSERT_EQ(RebuildDataFile(kClientes, Progress, nullptr), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("data/clientes.FD"), kRebuilt);
  // F=0 N=3; key 1: C001(1) C002(0) C003(2); key 2: Amy(2) Bob(0) Zoe(1).
  EXPECT_EQ(Get("data/clientes.DIR"), Numbers({0, 3, 1, 0, 2, 2, 0, 1}));
  EXPECT_EQ(g_progress,
            (std::vector<std::string>{"1:C002", "2:\x1B" "001", "3:C001", "4:C003"}));
  ExpectNoWorkFiles();
  EXPECT_FALSE(DataFileIsOpen(kClientes));
}

TEST_F(RebuildTest, RecoversEveryLiveRecordWhenTheIndexIsLostOrDamaged) {
  struct Case {
    const char* what;
    std::string index;  // "-": no index file
  };
  const Case cases[] = {
      {"lost", "-"},
      {"empty", ""},
      {"numbers past the data file", Numbers({0, 3, 0, 1, 9, 0, 1, 9})},
      {"shorter than its counts", Numbers({0, 3, 0})},
      {"stale: a record added after it was written", Numbers({0, 2, 2, 0, 0, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("data/clientes.FD", Fixture("clientes.FD"));
    std::filesystem::remove(root_ + "/data/clientes.DIR");
    if (c.index != "-") Put("data/clientes.DIR", c.index);
    EXPECT_GE(OpenDataFile(kClientes, openflag::kMakeCurrent), err::kFirstError);
    ASSERT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0) << Str(PendingMessage());
    EXPECT_EQ(Get("data/clientes.FD"), kRebuilt);
    EXPECT_EQ(Walk(1), "C001Zoe   |C002Bob   |C003Amy   |");
    ExpectNoWorkFiles();
  }
}

TEST_F(RebuildTest, KeepsRepeatedKeysAndRebuildsAnOpenFileFromWhatItHolds) {
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), 0);
  ASSERT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, Lit("C001Abe   ")), 0);
  ASSERT_EQ(InsertRecord(kClientes), 6);
  // Temporary-files mode must not send the rebuilt records to a temporary file.
  SetIntegerBits(sysint::kUpStat, upstat::kNoLocks);
  ASSERT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0) << Str(PendingMessage());
  EXPECT_TRUE(TestIntegerBits(sysint::kUpStat, upstat::kNoLocks));
  ClearIntegerBits(sysint::kUpStat, upstat::kNoLocks);
  EXPECT_EQ(Get("data/clientes.FD"), "C002Bob   C001Abe   C001Zoe   C003Amy   ");
  EXPECT_EQ(Walk(1), "C001Abe   |C001Zoe   |C002Bob   |C003Amy   |");
}

// A running program that has the file open, with a lock file or without, keeps it from being
// rebuilt under it; a lock file whose program has ended is stale and goes.
TEST_F(RebuildTest, RefusesWhileAnotherProgramHasTheFileOpen) {
  for (const bool with_lock_file : {false, true}) {
    SCOPED_TRACE(with_lock_file);
    if (with_lock_file) Put("clientes.lock", " ");
    for (const bool writer : {true, false}) {
      OtherProgramHold other(root_ + "/data/clientes.FD", writer);
      ASSERT_TRUE(other.held());
      EXPECT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), err::kPermissionDenied);
      EXPECT_EQ(Str(PendingMessage()), "clientes: in use by another program");
      ClearPendingMessage();
      EXPECT_EQ(Get("data/clientes.FD"), Fixture("clientes.FD"));
      EXPECT_EQ(Get("data/clientes.DIR"), Fixture("clientes.DIR"));
      EXPECT_EQ(Exists("clientes.lock"), with_lock_file);
    }
  }
  EXPECT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0);
  EXPECT_FALSE(Exists("clientes.lock"));
}

// Every open and write of the rebuild fails in turn (each one alone, and all from one on):
// whatever fails, the data file and its index are what they were, and no work copy is left.
TEST_F(RebuildTest, AFailureAtAnyStepPutsTheFilesBack) {
  const std::string fd = Fixture("clientes.FD");
  const std::string dir = Fixture("clientes.DIR");
  for (const bool persistent : {true, false}) {
    int failures = 0;
    for (int n = 0; n < 200; ++n) {
      SCOPED_TRACE(std::to_string(n) + (persistent ? " persistent" : " once"));
      Put("data/clientes.FD", fd);
      Put("data/clientes.DIR", dir);
      FilesFailAfter(n, persistent);
      const ErrCode rc = RebuildDataFile(kClientes, nullptr, nullptr);
      FilesFailAfter(-1);
      if (rc == 0) {
        if (persistent) break;  // every step has been failed once
        continue;
      }
      ++failures;
      EXPECT_EQ(Get("data/clientes.FD"), fd);
      EXPECT_EQ(Get("data/clientes.DIR"), dir);
      ExpectNoWorkFiles();
      EXPECT_FALSE(DataFileIsOpen(kClientes));
    }
    EXPECT_GT(failures, 5);
    Put("data/clientes.FD", fd);
    Put("data/clientes.DIR", dir);
    ASSERT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0);
    EXPECT_EQ(Get("data/clientes.FD"), kRebuilt);
  }
}

// A rebuild killed half-way leaves its work copy; the file is refused until a rebuild has put
// the work copy back and rebuilt from it, and no record is lost.
TEST_F(RebuildTest, AnInterruptedRebuildIsRecoveredFromItsWorkCopy) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)RebuildDataFile(
        kClientes,
        [](uint32_t count, StrVal, void*) noexcept {
          if (count == 3) _exit(0);  // dies once the first piece of records is in the new file
        },
        nullptr);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(Exists("data/clientes.TMP"));
  EXPECT_EQ(Get("data/clientes.TMP"), Fixture("clientes.FD"));
  EXPECT_EQ(Get("data/clientes.FD"), kRebuilt);  // its records, but no index built from them
  EXPECT_TRUE(Exists("clientes.lock"));  // left by the dead process; the recovery drops it

  EXPECT_EQ(OpenDataFile(kClientes, openflag::kMakeCurrent), err::kIndexCmdError);
  EXPECT_EQ(Get("data/clientes.TMP"), Fixture("clientes.FD"));
  ASSERT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("data/clientes.FD"), kRebuilt);
  EXPECT_EQ(Walk(2), "C003Amy   |C002Bob   |C001Zoe   |");
  ExpectNoWorkFiles();
}

TEST_F(RebuildTest, AWorkCopyLeftByAFinishedRebuildIsDropped) {
  // Interrupted after the work copy was deleted but before the index work copy was.
  Put("data/clientes.DIR.TMP", "stale");
  ASSERT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0);
  EXPECT_EQ(Get("data/clientes.FD"), kRebuilt);
  ExpectNoWorkFiles();
}

}  // namespace
}  // namespace zuda
