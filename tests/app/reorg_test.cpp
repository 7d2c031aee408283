// Reorganisation and backup: when a backup is offered, the folder copy both ways and its
// failures, and the Reorg command driven headless (options, lock files, rebuild, copy), with
// every open and write failing in turn to show that no data file is left half-written.
#include "app/reorg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "screens/dialog_fixture.h"

namespace zuda {
namespace {

namespace fs = std::filesystem;

constexpr const char* kData = "My Documents";
constexpr const char* kBackup = "Backup/Velto/Backups";
constexpr uint16_t kClientes = 1;
constexpr uint16_t kArticulos = 2;

std::string ReorgFixture(const std::string& name) {
  return ReadFile(std::string(ZUDA_FIXTURES) + "/app/reorg/" + name);
}

// The hand-written clientes.FD: C00003, a deleted record, C00001, C00002 (54-byte records).
// Rebuilt, the live ones stay in that order.
std::string RebuiltClientes() {
  const std::string fd = ReorgFixture("clientes.FD");
  return fd.substr(0, 54) + fd.substr(108);
}

// articulos: CODART A4, DESCR A20, PRECIO 8, VENDIDO 6.
std::string Articulo(const std::string& code, const std::string& name) {
  std::string r = code + name;
  r.resize(24, ' ');
  return r + "    1.50" + "    10";
}
const std::string kArticulos2 = Articulo("A002", "Tuerca") + "\x1B" +
                                Articulo("A009", "Borrado").substr(1) + Articulo("A001", "Clavo");

void SetWriteTime(const fs::path& p, std::chrono::hours age) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

// The dialog fixture with the rest of the run-time: the built-ins and the data engine, started
// in the order RuntimeTest starts them, and the demo dictionary loaded.
class ReorgTest : public DialogTest {
 protected:
  void InstallLayers() override {
    ClearBuiltins();
    InstallBuiltins();
    InstallDataBuiltins();
    DialogTest::InstallLayers();
    DataEngineStart();
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialogTest::SetUp());
    ClearLastError();
    SetAppFolder();
    PutDemoDictionary();
    LoadAppDictionary(false);
    top_ = AreaTop();
  }
  void TearDown() override {
    FilesFailAfter(-1);
    EXPECT_EQ(WindowTopLevelCount(), 0u) << "a window was left open";
    DialogTest::TearDown();
  }

  void Start(const std::string& script) {
    WindowSystemStop();
    backend_ = StartHeadlessForTest(script, GridSize{60, 16});
    ASSERT_NE(backend_, nullptr);
  }
  std::string Screens() { return backend_ != nullptr ? backend_->SnapshotText() : ""; }

  std::string In(const char* folder, const std::string& name) const {
    return std::string(folder) + "/" + name;
  }
  // The names in a folder below the root, sorted.
  std::set<std::string> Names(const char* folder) const {
    std::set<std::string> names;
    if (!fs::exists(root_ + "/" + folder)) return names;
    for (const auto& e : fs::directory_iterator(root_ + "/" + folder)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  // The records of file f in key 1 order, read through a fresh open.
  std::string Walk(uint16_t f) {
    EXPECT_LE(OpenDataFile(f, openflag::kMakeCurrent), movestatus::kPastEnd)
        << Str(PendingMessage());
    std::string out;
    for (uint16_t s = MoveRecord(f, moveflag::kTop); s == 0; s = MoveRecord(f, moveflag::kNext)) {
      out += Str(RecordBufferView(f, bufview::kCurrent)).substr(0, 6) + "|";
    }
    (void)CloseDataFile(f);
    return out;
  }
  // Two data files without their indexes, and the lock file a dead program left for clientes.
  void PutDataFiles() {
    Put(In(kData, "clientes.FD"), ReorgFixture("clientes.FD"));
    Put(In(kData, "articulos.FD"), kArticulos2);
    Put("clientes.lock", " ");
  }

  HeadlessBackend* backend_ = nullptr;
};

// ---- BackupDue ---------------------------------------------------------------------------------

TEST_F(ReorgTest, BackupIsDueUnlessADataFileOfTheBackupWasWrittenToday) {
  EXPECT_EQ(BackupDue(), 1);  // no backup folder: it is made
  EXPECT_TRUE(fs::is_directory(root_ + "/" + kBackup));
  EXPECT_EQ(BackupDue(), 1);  // empty

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> files;  // name, age in hours (-1: a folder)
    uint16_t due;
  };
  const Case cases[] = {
      {"data file of today", {{"clientes.FD", 0}}, 0},
      {"extension in other case", {{"clientes.fd", 0}}, 0},
      {"only older data files", {{"a.FD", 72}, {"b.FD", 48}}, 1},
      {"an older and a new one", {{"a.FD", 72}, {"b.FD", 0}}, 0},
      {"today's files are no data files", {{"a.DIR", 0}, {"b.TXT", 0}, {"c.FD", 48}}, 1},
      {"a folder named like a data file", {{"sub.FD", -1}, {"c.FD", 48}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ + "/" + kBackup);
    fs::create_directories(root_ + "/" + kBackup);
    for (const auto& [name, age] : c.files) {
      const fs::path p = root_ + "/" + kBackup + "/" + name;
      if (age < 0) {
        fs::create_directories(p);
      } else {
        Put(In(kBackup, name), "x");
        SetWriteTime(p, std::chrono::hours(age));
      }
    }
    EXPECT_EQ(BackupDue(), c.due);
  }
}

// ---- CopyFolder --------------------------------------------------------------------------------

TEST_F(ReorgTest, BackupCopiesThePlainFilesOfTheDataFolderOnly) {
  Put(In(kData, "clientes.FD"), "new records");
  Put(In(kData, "clientes.DIR"), "new index");
  Put(In(kData, "sub/inner.FD"), "never copied");
  Put(In(kData, "stale.lock"), " ");
  Put(In(kBackup, "clientes.FD"), "old records, longer than the new ones");
  Put(In(kBackup, "other.TXT"), "kept");
  ASSERT_EQ(CopyFolder(false), 0) << Str(PendingMessage());
  EXPECT_EQ(Names(kBackup), (std::set<std::string>{"clientes.DIR", "clientes.FD", "other.TXT"}));
  EXPECT_EQ(Get(In(kBackup, "clientes.FD")), "new records");
  EXPECT_EQ(Get(In(kBackup, "clientes.DIR")), "new index");
  EXPECT_EQ(Get(In(kBackup, "other.TXT")), "kept");
  EXPECT_EQ(Get(In(kData, "clientes.FD")), "new records");  // the source is untouched
}

TEST_F(ReorgTest, RestoreOverwritesDataFilesAndTouchesNoLockFile) {
  Put(In(kBackup, "clientes.FD"), "backed up");
  Put(In(kBackup, "clientes.lock"), "stale");
  Put(In(kBackup, "old/inner.FD"), "never copied");
  Put(In(kData, "clientes.FD"), "damaged records");
  Put(In(kData, "articulos.FD"), "only here");
  Put(In(kData, "articulos.lock"), "held");
  Put("clientes.lock", "held by another program");
  ASSERT_EQ(CopyFolder(true), 0) << Str(PendingMessage());
  EXPECT_EQ(Get(In(kData, "clientes.FD")), "backed up");
  EXPECT_EQ(Get(In(kData, "articulos.FD")), "only here");
  EXPECT_EQ(Names(kData), (std::set<std::string>{"articulos.FD", "articulos.lock", "clientes.FD"}));
  EXPECT_EQ(Get(In(kData, "articulos.lock")), "held");
  EXPECT_EQ(Get("clientes.lock"), "held by another program");
}

TEST_F(ReorgTest, CopyFailuresNameWhatFailed) {
  // No backup folder to restore from.
  EXPECT_EQ(CopyFolder(true), err::kFileNotFound);
  EXPECT_EQ(Str(PendingMessage()), "\\Backup\\Velto\\Backups");
  // The backup folder's place is taken by a file: it cannot be made.
  Put(In(kData, "clientes.FD"), "records");
  Put(kBackup, "a file");
  EXPECT_EQ(CopyFolder(false), err::kFileNotFound);
  EXPECT_EQ(Str(PendingMessage()), "\\Backup\\Velto\\Backups");
  fs::remove(root_ + "/" + kBackup);
  // A source file that cannot be read.
  if (geteuid() != 0) {
    Put(In(kData, "secret.FD"), "records");
    fs::permissions(root_ + "/" + kData + "/secret.FD", fs::perms::none);
    EXPECT_EQ(CopyFolder(false), err::kPermissionDenied);
    EXPECT_EQ(Str(PendingMessage()), "secret.FD");
    fs::permissions(root_ + "/" + kData + "/secret.FD", fs::perms::owner_all);
  }
}

// Every open and write of a backup fails in turn: a target file is either the old one or a
// whole copy, nothing is left beside it, and the code names the file.
TEST_F(ReorgTest, AFailedCopyLeavesNoHalfCopiedFile) {
  const std::string big(20000, 'n');  // more than one chunk
  int failures = 0;
  for (int n = 0; n < 60; ++n) {
    SCOPED_TRACE(n);
    fs::remove_all(root_ + "/" + kBackup);
    Put(In(kData, "a.FD"), big);
    Put(In(kData, "b.FD"), "new b");
    Put(In(kBackup, "a.FD"), "old a");
    ClearPendingMessage();
    ClearLastError();
    FilesFailAfter(n, true);
    const ErrCode rc = CopyFolder(false);
    FilesFailAfter(-1);
    const std::string a = Get(In(kBackup, "a.FD"));
    EXPECT_TRUE(a == "old a" || a == big) << a.size();
    if (Exists(In(kBackup, "b.FD"))) {
      EXPECT_EQ(Get(In(kBackup, "b.FD")), "new b");
    }
    for (const std::string& name : Names(kBackup)) {
      EXPECT_TRUE(name == "a.FD" || name == "b.FD") << name;
    }
    if (rc == 0) {
      EXPECT_EQ(a, big);
      break;
    }
    ++failures;
    EXPECT_TRUE(rc == 0xFFFF || rc == err::kPermissionDenied || rc == err::kFileNotFound) << rc;
    const std::string pending = Str(PendingMessage());
    EXPECT_TRUE(pending == "a.FD" || pending == "b.FD") << pending;
  }
  EXPECT_GT(failures, 3);
}

// ---- ReorgCommand ------------------------------------------------------------------------------

constexpr const char* kConfirm = "<Enter><Enter><Enter><Enter>";

TEST_F(ReorgTest, UnlockRebuildAndBackupRepairAFileLeftOpen) {
  PutDataFiles();
  ASSERT_EQ(SetIntegerVar(sysint::kUser01, 77), 0);
  // Without the index the file does not open; the lock file left behind by a program that
  // ended is stale and does not stop the open.
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kLock), err::kIndexCmdError);
  EXPECT_NE(Str(PendingMessage()).find("Reorg"), std::string::npos) << Str(PendingMessage());
  Start(std::string("<Dump>") + kConfirm);
  ASSERT_EQ(ReorgCommand(), 0) << Str(PendingMessage());
  const std::string screens = Screens();
  // No backup folder: UnLock, Reorg. and Backup are offered, as check boxes.
  EXPECT_NE(screens.find("Reorg. Options"), std::string::npos) << screens;
  EXPECT_NE(screens.find("Backup:[X]"), std::string::npos) << screens;
  EXPECT_NE(screens.find("Restore:[ ]"), std::string::npos) << screens;
  EXPECT_NE(screens.find("Process Completed Succesfully"), std::string::npos) << screens;
  EXPECT_EQ(IntegerVar(sysint::kUser01), 77);
  EXPECT_FALSE(TestIntegerBits(sysint::kAuxStat, kReorgCheckBoxes));

  EXPECT_FALSE(Exists("clientes.lock"));
  EXPECT_EQ(Get(In(kData, "clientes.FD")), RebuiltClientes());
  EXPECT_EQ(Walk(kClientes), "C00001|C00002|C00003|");
  EXPECT_EQ(Walk(kArticulos), "A001Cl|A002Tu|");
  for (const char* name : {"clientes.FD", "clientes.DIR", "articulos.FD", "facturas.FD"}) {
    EXPECT_EQ(Get(In(kBackup, name)), Get(In(kData, name))) << name;
  }
  // A backup made today: the next dialog offers none.
  EXPECT_EQ(BackupDue(), 0);
  Start("<Dump><Esc>");
  EXPECT_EQ(ReorgCommand(), 0);
  EXPECT_NE(Screens().find("Backup:[ ]"), std::string::npos) << Screens();
}

TEST_F(ReorgTest, CancelledDialogDoesNothing) {
  PutDataFiles();
  Start("<Esc>");
  EXPECT_EQ(ReorgCommand(), 0);
  EXPECT_TRUE(Exists("clientes.lock"));
  EXPECT_EQ(Get(In(kData, "clientes.FD")), ReorgFixture("clientes.FD"));
  EXPECT_FALSE(Exists(In(kData, "clientes.DIR")));
  EXPECT_EQ(Screens().find("Process Completed"), std::string::npos) << Screens();
  EXPECT_FALSE(TestIntegerBits(sysint::kAuxStat, kReorgCheckBoxes));
}

TEST_F(ReorgTest, AFileOpenInAnotherProgramStopsTheRebuildBeforeAnyCopy) {
  PutDataFiles();
  OtherProgramHold other(root_ + "/" + In(kData, "clientes.FD"), true);
  ASSERT_TRUE(other.held());
  // The options as offered: UnLock leaves the lock of a running program alone.
  Start(kConfirm);
  EXPECT_EQ(ReorgCommand(), err::kPermissionDenied);
  EXPECT_EQ(Str(PendingMessage()), "clientes: in use by another program");
  EXPECT_TRUE(Exists("clientes.lock"));
  EXPECT_EQ(Get(In(kData, "clientes.FD")), ReorgFixture("clientes.FD"));
  EXPECT_EQ(Get(In(kData, "articulos.FD")), kArticulos2);  // later files are not processed
  EXPECT_TRUE(Names(kBackup).empty());
}

TEST_F(ReorgTest, NothingIsDoneWhileADataFileIsOpenInThisProgram) {
  PutDataFiles();
  fs::remove(root_ + "/clientes.lock");
  ASSERT_EQ(RebuildDataFile(kArticulos, nullptr, nullptr), 0);
  ASSERT_LE(OpenDataFile(kArticulos, openflag::kLock | openflag::kMakeCurrent),
            movestatus::kPastEnd);
  Start(kConfirm);
  EXPECT_EQ(ReorgCommand(), err::kPermissionDenied);
  EXPECT_EQ(Str(PendingMessage()), "articulos");
  EXPECT_TRUE(DataFileIsOpen(kArticulos));
  EXPECT_TRUE(Exists("articulos.lock"));
  EXPECT_EQ(Get(In(kData, "clientes.FD")), ReorgFixture("clientes.FD"));
  EXPECT_TRUE(Names(kBackup).empty());
  (void)CloseDataFile(kArticulos);
}

TEST_F(ReorgTest, RestoreAloneCopiesTheBackupBackAndKeepsLockFiles) {
  Put(In(kBackup, "clientes.FD"), ReorgFixture("clientes.FD"));
  Put(In(kBackup, "notes.TXT"), "from the backup");
  SetWriteTime(root_ + "/" + kBackup + "/clientes.FD", std::chrono::hours(0));
  Put(In(kData, "clientes.FD"), "damaged");
  Put("clientes.lock", " ");
  // The dialog offers UnLock and Reorg.: untick both, tick Restore.
  Start("<Space><Tab><Space><Tab><Tab><Space><Enter><Enter>");
  ASSERT_EQ(ReorgCommand(), 0) << Str(PendingMessage()) << Screens();
  EXPECT_EQ(Get(In(kData, "clientes.FD")), ReorgFixture("clientes.FD"));
  EXPECT_EQ(Get(In(kData, "notes.TXT")), "from the backup");
  EXPECT_TRUE(Exists("clientes.lock"));
  EXPECT_FALSE(Exists(In(kData, "clientes.DIR")));  // no rebuild
}

// Every open and write fails in turn (each alone, and all from one on) while UnLock, Reorg.
// and Backup run: each data file is either as it was or wholly rebuilt, a file after a failed
// one is untouched, no work copy is left, and a backup file is a whole copy or absent.
TEST_F(ReorgTest, AFailureAtAnyPointLeavesEveryDataFileWholeOrAsItWas) {
  std::set<std::string> details;
  for (const bool persistent : {true, false}) {
    int failures = 0;
    for (int n = 0; n < 400; ++n) {
      SCOPED_TRACE(std::to_string(n) + (persistent ? " persistent" : " once"));
      fs::remove_all(root_ + "/" + kData);
      fs::remove_all(root_ + "/" + kBackup);
      PutDataFiles();
      ClearPendingMessage();
      ClearLastError();
      Start(kConfirm);
      FilesFailAfter(n, persistent);
      const ErrCode rc = ReorgCommand();
      FilesFailAfter(-1);
      WindowSystemStop();
      backend_ = nullptr;

      const std::string clientes = Get(In(kData, "clientes.FD"));
      const std::string articulos = Get(In(kData, "articulos.FD"));
      const bool clientes_done = clientes == RebuiltClientes();
      EXPECT_TRUE(clientes_done || clientes == ReorgFixture("clientes.FD"));
      EXPECT_TRUE(articulos == kArticulos2 || articulos == Articulo("A002", "Tuerca") +
                                                               Articulo("A001", "Clavo"));
      if (!clientes_done) {
        EXPECT_EQ(articulos, kArticulos2);
      }
      for (const std::string& name : Names(kData)) {
        EXPECT_EQ(name.find("TMP"), std::string::npos) << name;
        EXPECT_EQ(name.find("~"), std::string::npos) << name;
      }
      for (const std::string& name : Names(kBackup)) {
        EXPECT_EQ(Get(In(kBackup, name)), Get(In(kData, name))) << name;
      }
      EXPECT_FALSE(Exists("articulos.lock"));
      if (clientes_done) {
        EXPECT_EQ(Walk(kClientes), "C00001|C00002|C00003|");
      }
      if (rc == 0) {
        EXPECT_TRUE(clientes_done);
        if (persistent) break;
        continue;
      }
      ++failures;
      EXPECT_NE(Str(PendingMessage()), "") << rc;
      details.insert(Str(PendingMessage()));
    }
    EXPECT_GT(failures, 10);
  }
  // Among the failures: records that could not be written (named by the key of the first of
  // the piece written together), the copy of a file, and an index that could not be written
  // (named by its data file).
  EXPECT_TRUE(details.count("C00003") && details.count("A002")) << ::testing::PrintToString(details);
  EXPECT_TRUE(details.count("clientes.FD")) << ::testing::PrintToString(details);
}

}  // namespace
}  // namespace zuda
