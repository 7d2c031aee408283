// Test fixture for the record engine on one plain data file: the run-time core in a fresh device
// root with the data engine (RuntimeTest), and the dictionary of tests/fixtures/data/engine
// loaded from \apps with its data files in \data:
//   1 clientes  CODE A4, NAME A6 (10-byte records); key 1 CODE, key 2 NAME
// Injected file faults are switched off again after every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_record.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "platform/files.h"
#include "support/runtime_fixture.h"

namespace zuda {

class ClientesTest : public RuntimeTest {
 protected:
  static constexpr uint16_t kClientes = 1;

  ClientesTest() : RuntimeTest(kDataEngine) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    Put("apps/ZUDICC.DAT", ReadFile(std::string(ZUDA_FIXTURES) + "/data/engine/ZUDICC.DAT"));
    Put("data/.keep", "");
    ASSERT_EQ(LoadDictionary(Lit("ZU"), Lit("\\apps"), kDefaultDataFolder), 0)
        << Str(PendingMessage());
    ClearPendingMessage();
  }
  void TearDown() override {
    SetFileFaultInjection(FileFault::kNone, 0);
    RuntimeTest::TearDown();
  }

  // Writes the 10 bytes of a record into the current buffer and inserts it.
  static ErrCode Insert(const std::string& record) {
    EXPECT_EQ(WriteRecordBuffer(kClientes, bufview::kCurrent, View(record)), 0);
    return InsertRecord(kClientes);
  }
  // Makes clientes from the records, inserted in this order, and keeps the bytes of its data
  // and index files in data_ and index_.
  void MakeClientes(const std::vector<std::string>& records) {
    ASSERT_EQ(OpenDataFile(kClientes, openflag::kLock), movestatus::kPastEnd);
    for (const std::string& r : records) ASSERT_EQ(Insert(r), 0) << r;
    ASSERT_EQ(CloseDataFile(kClientes), 0);
    data_ = Get("data/clientes.FD");
    index_ = Get("data/clientes.DIR");
  }

  std::string data_;
  std::string index_;
};

}  // namespace zuda
