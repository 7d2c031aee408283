// Language parameters and the system integers the formatter reads.
#include "format/language.h"

#include <gtest/gtest.h>

#include "core/env_table.h"
#include "format/format_vars.h"
#include "format/numbers.h"
#include "format_fixture.h"
#include "messages/catalog.h"

namespace zuda {
namespace {

using LanguageTest = FormatTest;

// Item (0, 0) holds the punctuation text, a zero byte, the date texts, a second zero byte and one
// blank.
TEST_F(LanguageTest, WriteLanguageParametersLaysOutItemZero) {
  MessageCatalogReset();
  ASSERT_EQ(WriteLanguageParameters(), 0);
  // The zero bytes are added as single characters, because a string built from a literal would end
  // at a zero inside it.
  const std::string expected = std::string(".,'0123456789.-D',' NY','  ,NO,YES'") + '\0' +
                               "'January,February,March,April,May,June,July,August,September,"
                               "October,November,December','[M] [D],[Y]'" +
                               '\0' + ' ';
  EXPECT_EQ(Str(EnvRead(env::kRuntime, env::kLang)), expected);
  const LanguageParameters p = CurrentLanguageParameters();
  EXPECT_EQ(p.decimal, '.');
  EXPECT_EQ(p.thousands, ',');
  EXPECT_EQ(Str(p.punctuation), Str(kBuiltInPunctuation));
  EXPECT_EQ(Str(p.date_texts), Str(kBuiltInDateTexts));
  MessageCatalogReset();
}

// The quoted lists are counted from 1, and quotes keep the commas inside an item. Item 3 is itself
// a list with the words for blank, no and yes.
TEST_F(LanguageTest, ItemsOfTheTexts) {
  EXPECT_EQ(Str(PunctuationItem(1)), "0123456789.-D");
  EXPECT_EQ(Str(PunctuationItem(2)), " NY");
  EXPECT_EQ(Str(PunctuationItem(3)), "  ,NO,YES");
  EXPECT_EQ(Str(DateTextItem(2)), "[M] [D],[Y]");
}

TEST_F(LanguageTest, NotedItemIsReadAfreshAndEmptyPartsFallBack) {
  UseCommaLanguage();
  EXPECT_EQ(CurrentLanguageParameters().decimal, ',');
  EXPECT_EQ(Str(CleanNumberText(V("3,5"))), "3.5");
  // A later rewrite of the item takes effect at once.
  SetLanguageTexts(std::string(kBuiltInPunctuation.text, kBuiltInPunctuation.length), "");
  EXPECT_EQ(CurrentLanguageParameters().decimal, '.');
  EXPECT_EQ(Str(CurrentLanguageParameters().date_texts), Str(kBuiltInDateTexts));
  // An item that was never noted is not read.
  FormatForgetLanguageParameters();
  // Writing the item is not enough. Until it is noted, the built-in point stays in force, and
  // after the note below the same item gives the comma.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLang, V(kCommaPunctuation)), 0);
  EXPECT_EQ(CurrentLanguageParameters().decimal, '.');
  // Nor without an environment table.
  FormatNoteLanguageParameters();
  EXPECT_EQ(CurrentLanguageParameters().decimal, ',');
  // The note is still set here, but both the texts and the module code live in the table, so each
  // falls back to its default.
  ASSERT_EQ(EnvDestroy(), 0);
  EXPECT_EQ(CurrentLanguageParameters().decimal, '.');
  EXPECT_FALSE(DayFirstOrder());
  // The table must exist again before the test ends, as the fixture's tear-down still has to run.
  ASSERT_EQ(EnvCreate(), 0);
}

// The code is matched in either case, as "it" shows. An empty or unknown code means month first,
// and so does DE.
TEST_F(LanguageTest, DayOrderFollowsTheLanguageModule) {
  const struct {
    const char* module;
    bool day_first;
  } cases[] = {{"ES", true},  {"FR", true},  {"IT", true}, {"it", true},
               {"EN", false}, {"DE", false}, {"", false},  {"XX", false}};
  for (const auto& c : cases) {
    SetLanguageModule(c.module);
    EXPECT_EQ(DayFirstOrder(), c.day_first) << c.module;
  }
}

// This test does not use the fixture, so it has to remove its own reader at the end.
TEST(FormatVarsTest, DefaultsUntilAReaderIsInstalled) {
  SetSystemIntegerReader(nullptr);
  EXPECT_EQ(FormatSystemInteger(kSysPrecis), 2);
  EXPECT_EQ(FormatSystemInteger(kSysBYear), 2000);
  EXPECT_EQ(FormatSystemInteger(kSysBkYear), 80);
  EXPECT_EQ(FormatSystemInteger(kSysAuxStat), 0);
  EXPECT_EQ(FormatSystemInteger(kSysDx), 0);
  // The reader answers 3 for kSysPrecis and 7 for the rest. An installed reader thus replaces
  // every default, not just the ones it knows.
  SetSystemIntegerReader([](uint16_t number) noexcept -> int16_t { return number == 32 ? 3 : 7; });
  EXPECT_EQ(FormatSystemInteger(kSysPrecis), 3);
  EXPECT_EQ(FormatSystemInteger(kSysBYear), 7);
  SetSystemIntegerReader(nullptr);
  EXPECT_EQ(FormatSystemInteger(kSysPrecis), 2);
}

}  // namespace
}  // namespace zuda
