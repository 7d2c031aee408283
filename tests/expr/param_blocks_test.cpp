// Parameter blocks: line layouts, loading an entry from a definition file, the document-path
// retry, and keyword lookup in the topmost block.
#include "expr/param_blocks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/env_table.h"
#include "core/string_area.h"
#include "expr/store.h"
#include "platform/root_fixture.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// Exercises parameter blocks from a single line up to the block stack. Definition files are put
// under the device root, a load joins the contents of the lines whose code matches with ":" and
// pushes the result, and lookups read the topmost block. The stack, the environment table and the
// string area are shared state, so tests compare depth, queue and area mark around a load.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZUDA_FIXTURES) + "/expr/" + name, std::ios::binary);
  std::stringstream content;
  // A file that could not be opened adds nothing here, so the result is an empty string and the
  // failure shows up later in the comparisons.
  content << in.rdbuf();
  return content.str();
}

// Layout 1 reads two code columns and skips a third, 2 skips one character first and drops the
// last, 3 reads four columns, 4 reads two with no gap, and 6 reads five but keeps the whole line.
// The other layouts listed give code 0 and the untouched line.
TEST(ParamLineTest, CodeAndContentByLayout) {
  const struct {
    const char* line;
    uint16_t layout;
    uint32_t code;
    const char* content;
  } cases[] = {
      {"12 MENU$=a", 0, 0, "12 MENU$=a"},
      {"12 MENU$=a", 5, 0, "12 MENU$=a"},
      {"12 MENU$=a", 9, 0, "12 MENU$=a"},
      {"12 MENU$=a", 1, 12, "MENU$=a"},
      {" 2 MENU$=a", 1, 2, "MENU$=a"},
      {"2  MENU$=a", 1, 20, "MENU$=a"},  // a blank is a zero wherever it stands
      {"", 1, 0, ""},
      {"7", 1, 70, ""},                  // missing code columns read as blanks
      {"x12MENU$=a]", 2, 12, "MENU$=a"},
      {"x12]", 2, 12, ""},
      {"0123 OPEN$=x", 3, 123, "OPEN$=x"},
      {"05MENU$=m", 4, 5, "MENU$=m"},
      {"00042 A=1", 6, 42, "00042 A=1"},
      {"1A 3", 1, 1, "3"},               // reading stops at another character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParamLineCode(StrFromC(c.line), c.layout), c.code) << c.line << " " << c.layout;
    EXPECT_EQ(S(ParamLineContent(StrFromC(c.line), c.layout)), c.content)
        << c.line << " " << c.layout;
  }
}

class ParamBlockTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    for (const char* name :
         {"layout1.ppn", "layout2.ppn", "layout3.ppn", "layout4.ppn", "layout6.ppn"}) {
      Put(name, fixture(name));
    }
  }
  void TearDown() override {
    // Runs after every test, though only the keyword test initialises the store, so it has to
    // accept a store that was never set up.
    StoreTeardown();
    DeviceRootTest::TearDown();
  }
};

TEST_F(ParamBlockTest, EntriesAreJoinedInFileOrderForEveryLayout) {
  const struct {
    const char* file;
    uint16_t layout;
    uint32_t code;
    const char* block;
    uint16_t lines;
  } cases[] = {
      {"layout1.ppn", 1, 1, "MENU$=main:TITLE$='First':MENU$=other:WD=3", 3},
      {"layout1.ppn", 1, 2, "SET$=x", 1},
      {"layout1.ppn", 1, 3, "", 0},
      {"layout1.ppn", 0, 0,
       "01 MENU$=main:TITLE$='First':02 SET$=x:01 MENU$=other: 1 WD=3", 4},
      {"layout1.ppn", 0, 1, "", 0},
      {"layout2.ppn", 2, 1, "MENU$=a:FD$=c", 2},
      {"layout3.ppn", 3, 10, "OPEN$=f1:DOC$=d", 2},
      {"layout4.ppn", 4, 5, "MENU$=m:EXEC$=e", 2},
      {"layout6.ppn", 6, 3, "00003 A=1:    3 C=3", 2},
  };
  for (const auto& c : cases) {
    const AreaMark top = AreaTop();
    // Starts at a value no case expects, so the 0 for an entry without lines must really be
    // written by the load. Such an entry still succeeds and pushes an empty block.
    uint16_t lines = 0xFFFF;
    ASSERT_EQ(ParamBlockLoad(StrFromC(c.file), c.layout, c.code, &lines), 0) << c.file;
    EXPECT_EQ(S(ParamBlockTop()), c.block) << c.file << " " << c.code;
    EXPECT_EQ(lines, c.lines) << c.file << " " << c.code;
    EXPECT_EQ(EnvCount(env::kLineQueue), 0);
    EXPECT_EQ(AreaTop(), top);
    ASSERT_EQ(ParamBlockPop(), 0);
  }
  EXPECT_EQ(ParamBlockDepth(), 0);
}

TEST_F(ParamBlockTest, TheLineQueueKeepsWhatWasQueuedBefore) {
  // The load must take away only its own lines from the queue; clearing it would lose this one.
  ASSERT_EQ(EnvAppend(env::kLineQueue, Lit("someone else's")), 0);
  ASSERT_EQ(ParamBlockLoad(Lit("layout4.ppn"), 4, 5), 0);
  EXPECT_EQ(S(ParamBlockTop()), "MENU$=m:EXEC$=e");
  ASSERT_EQ(EnvCount(env::kLineQueue), 1);
  EXPECT_EQ(S(EnvRead(env::kLineQueue, 0)), "someone else's");
}

TEST_F(ParamBlockTest, MissingFilesAndTheDocumentPath) {
  EXPECT_EQ(ParamBlockLoad(Lit("absent.ppn"), 1, 1), kNotFound);
  EXPECT_EQ(ParamBlockDepth(), 0);
  EXPECT_EQ(ParamBlockLoad(Lit("CON"), 0, 0), kNotFound);  // the console is no file

  // The file exists only under docs, so the load below can succeed only through the document path.
  Put("docs/inner.ppn", "07 MENU$=doc\n");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, Lit("\\docs")), 0);
  ASSERT_EQ(ParamBlockLoad(Lit("inner.ppn"), 1, 7), 0);
  EXPECT_EQ(S(ParamBlockTop()), "MENU$=doc");
  // A name with a folder part is not looked for under the document path.
  EXPECT_EQ(ParamBlockLoad(Lit("other\\inner.ppn"), 1, 7), kNotFound);
  EXPECT_EQ(ParamBlockDepth(), 1);
}

TEST_F(ParamBlockTest, KeywordLookupTakesTheEarlierLineOfAnEntry) {
  ASSERT_EQ(StoreInitialise(), 0);
  ASSERT_EQ(ParamBlockPush(Lit("MENU$=outer")), 0);
  ASSERT_EQ(ParamBlockLoad(Lit("layout1.ppn"), 1, 1), 0);
  // Releases the string area used by the looked-up values when the test ends.
  AreaFrame frame;
  // MENU$ occurs twice in the entry and the first, "main", wins. Unquoted text comes back in
  // capitals, while the quoted 'First' keeps its case.
  EXPECT_EQ(S(ParamKeywordValue(2)), "MAIN");
  EXPECT_EQ(S(ParamBlockValue(Lit("TITLE$"))), "First");
  EXPECT_EQ(S(ParamBlockValue(Lit("WD"))), "3");
  EXPECT_EQ(S(ParamKeywordValue(81)), "3");
  ASSERT_EQ(ParamBlockPop(), 0);
  EXPECT_EQ(S(ParamKeywordValue(2)), "OUTER");
  // Pushing a copy of the topmost block itself.
  ASSERT_EQ(ParamBlockPush(ParamBlockTop()), 0);
  // The source was the stack's own top, so the push must not disturb the text while copying it.
  EXPECT_EQ(S(ParamBlockTop()), "MENU$=outer");
  EXPECT_EQ(ParamBlockDepth(), 2);
}

TEST_F(ParamBlockTest, AFullEnvironmentLeavesNothingHalfLoaded) {
  std::string big(60000, 'x');
  ASSERT_EQ(EnvWrite(20, 0, T(big)), 0);
  // Measured after the first write, so it counts those 60000 bytes and leaves at most ten free,
  // too few for the 42-character entry.
  std::string rest(kEnvTextCapacity - EnvTextInUse() - 10, 'y');
  ASSERT_EQ(EnvWrite(21, 0, T(rest)), 0);
  EXPECT_EQ(ParamBlockLoad(Lit("layout1.ppn"), 1, 1), err::kStrOutBound);
  EXPECT_EQ(EnvCount(env::kLineQueue), 0);
  EXPECT_EQ(ParamBlockDepth(), 0);
}

}  // namespace
}  // namespace zuda
