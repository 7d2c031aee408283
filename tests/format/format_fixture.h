// Test fixture for the formatter: the run-time core (area_fixture.h) plus a fixed clock, the
// built-in language texts and the built-in system integers, restored after every test.
#pragma once

#include <cstdint>
#include <string>

#include "core/area_fixture.h"
#include "core/env_table.h"
#include "core/strval.h"
#include "format/dates.h"
#include "format/format_vars.h"
#include "format/language.h"
#include "support/strval_text.h"

namespace zuda {

// System integers a test sets; the others answer the built-in defaults.
struct TestIntegers {
  int16_t aux_stat = 0;
  int16_t base_year = kDefaultBYear;
  int16_t break_year = kDefaultBkYear;
};
inline TestIntegers g_test_integers;

inline int16_t testIntegerReader(uint16_t number) noexcept {
  switch (number) {
    case kSysAuxStat:
      return g_test_integers.aux_stat;
    case kSysBYear:
      return g_test_integers.base_year;
    case kSysBkYear:
      return g_test_integers.break_year;
    default:
      return FormatDefaultSystemInteger(number);
  }
}

// Punctuation of a language that writes "3,5" and "1.234,5".
inline constexpr char kCommaPunctuation[] = ",.'0123456789,.-D',' NS','  ,NO,SI'";

class FormatTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    g_test_integers = TestIntegers{};
    SetSystemIntegerReader(testIntegerReader);
    SetClockForTest(20170612, 45296789);  // 12 June 2017, 12:34:56.789
    FormatForgetLanguageParameters();
  }
  void TearDown() override {
    FormatForgetLanguageParameters();
    ClearClockForTest();
    SetSystemIntegerReader(nullptr);
    AreaTest::TearDown();
  }

  static void SetLanguageModule(const char* code) {
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, StrFromC(code)), 0);
  }
  // Writes item (0, 0) from the two texts as start-up does and notes it.
  static void SetLanguageTexts(const std::string& punctuation, const std::string& dates) {
    std::string item = punctuation;
    item.push_back('\0');
    item += dates;
    item.push_back('\0');
    item.push_back(' ');
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kLang,
                       StrVal{item.data(), static_cast<uint16_t>(item.size())}),
              0);
    FormatNoteLanguageParameters();
  }
  static void UseCommaLanguage() {
    SetLanguageTexts(kCommaPunctuation,
                     std::string(kBuiltInDateTexts.text, kBuiltInDateTexts.length));
  }
};

inline StrVal V(const char* s) { return StrFromC(s); }

}  // namespace zuda
