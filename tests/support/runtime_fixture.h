// Test fixture for code that runs on the run-time: the run-time core in a fresh device root
// (DeviceRootTest), the variable store and, as the derived fixture asks, the record table, the
// evaluator, the built-ins and the data engine; with helpers to load a dictionary from the
// application folder \app. Layers above the data engine (bracket expansion, the screen field
// hook, ...) are installed by the derived fixture in InstallLayers(), which runs just before the
// data engine starts; their own tear-down goes in the derived TearDown before it calls
// RuntimeTest::TearDown(), which closes the data files and empties the store and hook tables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "platform/root_fixture.h"
#include "support/strval_text.h"

namespace zuda {

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Little-endian 32-bit numbers, as the index file stores them.
inline std::string Numbers(std::initializer_list<int32_t> values) {
  std::string out;
  for (int32_t v : values) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }
  return out;
}

class RuntimeTest : public DeviceRootTest {
 protected:
  // The parts of the run-time the fixture brings up besides the variable store; they start in
  // the order listed.
  enum Parts : unsigned {
    kRecordTable = 1u << 0,   // the record table
    kEvaluator = 1u << 1,     // the evaluator
    kBuiltins = 1u << 2,      // the core built-ins (the table cleared first)
    kDataBuiltins = 1u << 3,  // the data built-ins
    kDataEngine = 1u << 4,    // the data engine (after the derived fixture's InstallLayers)
    kWholeRuntime = kEvaluator | kBuiltins | kDataBuiltins | kDataEngine,
  };
  explicit RuntimeTest(unsigned parts = kWholeRuntime) : parts_(parts) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DeviceRootTest::SetUp());
    if (parts_ & kRecordTable) RecordTableCreate();
    DictionaryForget();
    IndexResetAll();
    ASSERT_EQ(StoreInitialise(), 0);
    if (parts_ & kEvaluator) EvaluatorInstall();
    if (parts_ & kBuiltins) {
      ClearBuiltins();
      InstallBuiltins();
    }
    if (parts_ & kDataBuiltins) InstallDataBuiltins();
    InstallLayers();
    if (parts_ & kDataEngine) DataEngineStart();
  }
  void TearDown() override {
    (void)CloseAllDataFiles();
    SetFileDeclaredHook(nullptr);
    DictionaryReset();
    IndexResetAll();
    StoreTeardown();
    HookTableClear();
    ClearBuiltins();
    DeviceRootTest::TearDown();
  }

  // Inserts a record into the open file f for each row, the row's texts (in stored notation)
  // written to fields 1, 2, ... in turn.
  static void InsertRows(uint16_t f,
                         std::initializer_list<std::initializer_list<const char*>> rows) {
    for (const auto& row : rows) {
      ASSERT_EQ(ClearRecordBuffer(f), 0);
      uint16_t n = 1;
      for (const char* text : row) ASSERT_EQ(WriteField(f, n++, StrFromC(text)), 0) << text;
      ASSERT_EQ(InsertRecord(f), 0);
    }
  }

  // Installs the layers above the data engine the derived fixture needs.
  virtual void InstallLayers() {}

  // Names the application ZUDO00 with its documents in \app.
  void SetAppFolder() {
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kApName, Lit("ZUDO00")), 0);
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, Lit("\\app")), 0);
  }
  // The demo application's dictionary in \app and an empty \My Documents.
  void PutDemoDictionary() {
    std::filesystem::create_directories(root_ + "/My Documents");
    Put("app/ZUDICC.DAT", ReadFile(std::string(ZUDA_SOURCE_DIR) + "/examples/demo/ZUDICC.DAT"));
  }
  // Loads the dictionary of \app (prefix ZU) and, when asked, gives the file-number variables.
  void LoadAppDictionary(bool assign_file_numbers = true) {
    ASSERT_EQ(DictionaryLoader(Lit("\\app"), Lit("ZU"), kDefaultDataFolder), 0)
        << Str(PendingMessage());
    if (assign_file_numbers) {
      ASSERT_EQ(AssignFileNumberVariables(), 0);
    }
  }

 private:
  unsigned parts_;
};

}  // namespace zuda
