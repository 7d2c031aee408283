// Write faults under the record engine: a full device, a short write and a file that vanishes
// strike every write of a session in turn (the lock file, each record, the index written when
// its room runs out and at the close). Each gives its code, no operation reports success for a
// record that is not in the data file, and after the rebuild every record whose insert had
// returned 0 is there, with the records from before the session, in key order, and nothing
// else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "core/string_area.h"
#include "data/clientes_fixture.h"
#include "data/index.h"

namespace zuda {
namespace {

constexpr int kBefore = 3;     // records of the file before the session
constexpr int kInserted = 70;  // records the session inserts: the index's room runs out

// Record i: a 4-byte code whose order differs from the insertion order, and a name.
std::string RecordOf(int i) {
  const int code = (i * 37) % 1000 + (i >= 1000 ? 5000 : 0);
  char bytes[16];
  std::snprintf(bytes, sizeof bytes, "%04dN%05d", code, i);
  return std::string(bytes, 10);
}

class IoFaultsTest : public ClientesTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientesTest::SetUp());
    std::vector<std::string> before;
    for (int i = 0; i < kBefore; ++i) before.push_back(RecordOf(1000 + i));
    ASSERT_NO_FATAL_FAILURE(MakeClientes(before));
  }
  // Back to the files as they were before the session.
  void Reset() {
    (void)CloseDataFile(kClientes);
    std::filesystem::remove(root_ + "/clientes.lock");
    Put("data/clientes.FD", data_);
    Put("data/clientes.DIR", index_);
    ClearLastError();
    ClearPendingMessage();
  }
  // The records of key k in order; opens the file, rebuilding it first when it is refused.
  std::vector<std::string> Recovered(uint16_t k, ErrCode* first_open) {
    std::vector<std::string> out;
    *first_open = OpenDataFile(kClientes, openflag::kReadOnly);
    if (*first_open > movestatus::kPastEnd) {
      EXPECT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0) << Str(PendingMessage());
      EXPECT_LE(OpenDataFile(kClientes, openflag::kReadOnly), movestatus::kPastEnd);
    }
    SetCurrentKey(kClientes, k);
    for (uint16_t s = MoveRecord(kClientes, moveflag::kTop); s == 0;
         s = MoveRecord(kClientes, moveflag::kNext)) {
      out.push_back(Str(RecordBufferView(kClientes, bufview::kCurrent)));
    }
    (void)CloseDataFile(kClientes);
    return out;
  }
};

// The session: open with lock, kInserted inserts, close. Returns the records whose insert
// returned 0 and the first failure's code (0 when none).
struct Session {
  std::vector<std::string> confirmed;
  std::set<std::string> attempted;
  ErrCode first_failure = 0;
};

TEST_F(IoFaultsTest, EveryWriteFaultGivesItsCodeAndLosesNoConfirmedRecord) {
  int sessions = 0;
  int data_file_vanished = 0;
  for (const FileFault fault : {FileFault::kFullDevice, FileFault::kShortWrite,
                                FileFault::kVanish}) {
    for (int after = 0;; ++after) {
      SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)) + " after " +
                   std::to_string(after) + " writes");
      Reset();
      Session s;
      SetFileFaultInjection(fault, after);
      const ErrCode opened = OpenDataFile(kClientes, openflag::kLock);
      if (opened > movestatus::kPastEnd) {
        s.first_failure = opened;
      } else {
        for (int i = 0; i < kInserted; ++i) {
          const std::string record = RecordOf(i);
          s.attempted.insert(record);
          const ErrCode rc = Insert(record);
          if (rc == 0) {
            s.confirmed.push_back(record);
          } else if (s.first_failure == 0) {
            s.first_failure = rc;
          }
        }
        const ErrCode closed = CloseDataFile(kClientes);
        if (closed != 0 && s.first_failure == 0) s.first_failure = closed;
      }
      const bool struck = FileFaultStruck();
      SetFileFaultInjection(FileFault::kNone, 0);
      if (!struck) {
        // The whole session ran without reaching the fault: every write has been tried.
        EXPECT_EQ(s.first_failure, 0);
        EXPECT_EQ(s.confirmed.size(), static_cast<size_t>(kInserted));
        EXPECT_GT(after, kInserted);
        break;
      }
      ++sessions;
      // A fault that struck is reported: by the open (the lock file, 131), an insert (137 for
      // the record, 130 for the index written when its room ran out) or the close (130).
      EXPECT_GE(s.first_failure, err::kFirstError);
      EXPECT_TRUE(s.first_failure == err::kFileIo || s.first_failure == err::kDiskWriteError ||
                  s.first_failure == err::kDiskIo)
          << s.first_failure;
      EXPECT_FALSE(std::filesystem::exists(root_ + "/clientes.lock"));

      ErrCode first_open = 0;
      const std::vector<std::string> by_code = Recovered(1, &first_open);
      const bool data_vanished =
          fault == FileFault::kVanish && s.first_failure == err::kDiskWriteError &&
          by_code.size() < static_cast<size_t>(kBefore);
      if (data_vanished) {
        // The data file itself vanished: its records are gone with it, and the index that
        // still counts them was refused rather than used over the new, empty data file.
        EXPECT_EQ(first_open, kIndexDamaged);
        EXPECT_TRUE(by_code.empty());
        ++data_file_vanished;
        continue;
      }
      std::set<std::string> expected(s.confirmed.begin(), s.confirmed.end());
      for (int i = 0; i < kBefore; ++i) expected.insert(RecordOf(1000 + i));
      const std::set<std::string> present(by_code.begin(), by_code.end());
      EXPECT_EQ(present.size(), by_code.size()) << "a record is present twice";
      for (const std::string& r : expected) EXPECT_TRUE(present.count(r)) << "lost " << r;
      for (const std::string& r : present) {
        EXPECT_TRUE(expected.count(r) || s.attempted.count(r)) << "garbage " << r;
      }
      EXPECT_TRUE(std::is_sorted(by_code.begin(), by_code.end(),
                                 [](const std::string& a, const std::string& b) {
                                   return a.substr(0, 4) < b.substr(0, 4);
                                 }));
      const std::vector<std::string> by_name = Recovered(2, &first_open);
      EXPECT_EQ(by_name.size(), by_code.size());
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(sessions, 3 * kInserted);
  std::printf("write faults: %d sessions struck (every write of a session in turn, for a full "
              "device, a short write and a vanishing file), each reported; %d lost their data "
              "file by the vanish itself; no other confirmed record lost\n",
              sessions, data_file_vanished);
}

// A short write of a new record is taken back: the data file is cut to its whole records again,
// the next insert of the session is stored, and nothing of the failed one is left. A data file
// cut short by other means is refused with a message that names Reorg, and the rebuild keeps the
// cut record, padded with blanks.
TEST_F(IoFaultsTest, AShortRecordWriteIsTakenBackAndACutFileIsPaddedByTheRebuild) {
  Reset();
  ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kOnRecord);
  SetFileFaultInjection(FileFault::kShortWrite, 0);
  EXPECT_EQ(Insert(RecordOf(1)), err::kDiskWriteError);
  SetFileFaultInjection(FileFault::kNone, 0);
  EXPECT_EQ(Get("data/clientes.FD"), data_);
  EXPECT_EQ(Insert(RecordOf(2)), 0);
  EXPECT_EQ(Get("data/clientes.FD"), data_ + RecordOf(2));
  EXPECT_EQ(CloseDataFile(kClientes), 0);

  Put("data/clientes.FD", data_ + "C9");
  EXPECT_EQ(OpenDataFile(kClientes, openflag::kReadOnly), err::kDiskReadError);
  EXPECT_NE(Str(PendingMessage()).find("Reorg"), std::string::npos) << Str(PendingMessage());
  const uint32_t padded = PaddedRecordCount();
  EXPECT_EQ(RebuildDataFile(kClientes, nullptr, nullptr), 0);
  EXPECT_EQ(PaddedRecordCount(), padded + 1);
  EXPECT_EQ(Get("data/clientes.FD"), data_ + "C9        ");
}

}  // namespace
}  // namespace zuda
