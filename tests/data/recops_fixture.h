// Test fixture for the record operations and the record side of the expression language: the
// run-time core in a fresh device root, the variable store, the evaluator with every built-in,
// and the dictionary of tests/fixtures/data/recops loaded from the application folder \app:
//   1 totals  CODE A4, NAME A8, TOTAL 2-decimal 10, SINCE D8; key 1 CODE, key 2 SINCE
//   2 moves   N_MOV A4, CODE A4, AMOUNT 2-decimal 8; key 1 N_MOV, key 2 CODE;
//             relation 1 to totals by CODE{2}
//   3 docs    DOC A4, N_LINE N3, QTY N4; key 1 DOC + N_LINE
// and the update lists of ZURELUP.DAT (file 2 list 1 keeps TOTAL{1} the sum of AMOUNT{2}).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/runtime_fixture.h"

namespace zuda {

namespace recops {
inline constexpr uint16_t kTotals = 1;
inline constexpr uint16_t kMoves = 2;
inline constexpr uint16_t kDocs = 3;
}  // namespace recops

class RecordFilesTest : public RuntimeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    std::filesystem::create_directories(root_ + "/app/data");
    for (const char* name : {"ZUDICC.DAT", "ZUREL.DAT", "ZURELUP.DAT"}) {
      Put(std::string("app/") + name, Fixture(name));
    }
    ASSERT_NO_FATAL_FAILURE(LoadAppDictionary());
  }

  static std::string Fixture(const std::string& name) {
    return ReadFile(std::string(ZUDA_FIXTURES) + "/data/recops/" + name);
  }

  // "N:text" for a number (the evaluator's number text), "T:text" for a text, "E:code".
  static std::string Eval(const std::string& expression) {
    AreaFrame frame;
    uint16_t kind = kKindNumber;
    const ErrCode e = Evaluate(View(expression), &kind);
    if (e >= err::kFirstError) return "E:" + std::to_string(e);
    if (kind == kKindText) return "T:" + Str(AreaTopString());
    return "N:" + Str(NumberToText(NumberValue(AreaTopString()), Precision()));
  }

  // Fills the current record of f field by field (texts in stored notation) and inserts it.
  static ErrCode Insert(uint16_t f, std::initializer_list<const char*> fields) {
    if (const ErrCode e = ClearRecordBuffer(f)) return e;
    uint16_t n = 1;
    for (const char* text : fields) {
      if (const ErrCode e = WriteField(f, n++, StrFromC(text))) return e;
    }
    return InsertRecord(f);
  }

  // The field's bytes in half 1.
  static std::string Field(uint16_t f, uint16_t n, uint16_t view = 1) {
    AreaFrame frame;
    return Str(ReadField(f, n, view));
  }

  static uint16_t Status(uint16_t f) { return static_cast<uint16_t>(DataFileSlot(f)->last_status); }
};

}  // namespace zuda
