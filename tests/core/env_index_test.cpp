// The environment table's section starts kept beside the block, and the section versions that
// caches compare: a random mix of writes, deletes, pops and truncations over all sections must
// read back exactly as a plain model of the sections does, and every change of a section (and
// only of that section) moves its version on.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/area_fixture.h"
#include "core/env_table.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

using EnvIndexTest = AreaTest;

TEST_F(EnvIndexTest, RandomChangesReadBackAsTheModel) {
  std::vector<std::vector<std::string>> model(kEnvSections);
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    const auto section = static_cast<uint16_t>(random() % kEnvSections);
    auto& items = model[section];
    const bool queue = section == env::kLineQueue || section == env::kSecondQueue;
    const uint32_t versions_before = EnvSectionVersion(section);
    const auto other = static_cast<uint16_t>((section + 1) % kEnvSections);
    const uint32_t other_before = EnvSectionVersion(other);
    bool changed = false;
    switch (random() % 5) {
      case 0:
      case 1: {  // write (perhaps beyond the count)
        const auto item = static_cast<uint16_t>(random() % (items.size() + 3));
        const std::string text(random() % 12, static_cast<char>('a' + random() % 26));
        ASSERT_EQ(EnvWrite(section, item, View(text)), 0);
        if (items.size() <= item) items.resize(item + 1);
        items[item] = text;
        changed = true;
        break;
      }
      case 2:  // delete an existing item
        if (!items.empty()) {
          const auto item = static_cast<uint16_t>(random() % items.size());
          ASSERT_EQ(EnvDelete(section, item), 0);
          items.erase(items.begin() + item);
          changed = true;
        }
        break;
      case 3:  // pop
        if (!items.empty()) {
          ASSERT_EQ(EnvPop(section), 0);
          items.erase(queue ? items.begin() : items.end() - 1);
          changed = true;
        }
        break;
      default: {  // truncate
        const auto keep = static_cast<uint16_t>(items.empty() ? 0 : random() % items.size());
        if (keep < items.size()) {
          ASSERT_EQ(EnvTruncate(section, keep), 0);
          const size_t drop = items.size() - keep;
          if (queue) {
            items.erase(items.begin(), items.begin() + static_cast<long>(drop));
          } else {
            items.resize(keep);
          }
          changed = true;
        }
        break;
      }
    }
    if (changed) {
      EXPECT_NE(EnvSectionVersion(section), versions_before) << round;
    }
    EXPECT_EQ(EnvSectionVersion(other), other_before) << round;
    // A sample of reads over the whole table.
    const auto probe = static_cast<uint16_t>(random() % kEnvSections);
    ASSERT_EQ(EnvCount(probe), model[probe].size()) << round;
    for (uint16_t i = 0; i < model[probe].size(); ++i) {
      ASSERT_EQ(Str(EnvRead(probe, i)), model[probe][i]) << round << " " << probe << " " << i;
    }
  }
  uint32_t text = 0;
  size_t count = 0;
  for (const auto& items : model) {
    count += items.size();
    for (const std::string& s : items) text += static_cast<uint32_t>(s.size());
  }
  EXPECT_EQ(EnvItemsInUse(), count);
  EXPECT_EQ(EnvTextInUse(), text);
}

TEST_F(EnvIndexTest, ANewTableMovesEveryVersionOn) {
  ASSERT_EQ(EnvWrite(3, 0, Lit("x")), 0);
  const uint32_t before = EnvSectionVersion(3);
  const uint32_t untouched = EnvSectionVersion(20);
  ASSERT_EQ(EnvDestroy(), 0);
  ASSERT_EQ(EnvCreate(), 0);
  EXPECT_NE(EnvSectionVersion(3), before);
  EXPECT_NE(EnvSectionVersion(20), untouched);
  EXPECT_EQ(Str(EnvRead(3, 0)), "");
  ASSERT_EQ(EnvWrite(3, 0, Lit("y")), 0);
  EXPECT_EQ(Str(EnvRead(3, 0)), "y");
  // With the block table gone, the table is gone too, and so are the versions' values.
  const uint32_t last = EnvSectionVersion(3);
  BlockTeardown(true);
  EXPECT_NE(EnvSectionVersion(3), last);
  EXPECT_FALSE(EnvExists());
  ASSERT_EQ(BlockTableCreate(), 0);
  ASSERT_EQ(EnvCreate(), 0);
}

TEST_F(EnvIndexTest, BlockReleasesCountsFreesAndTeardowns) {
  const uint32_t start = BlockReleases();
  void* a = BlockAlloc(owner::kLists, 16, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(BlockReleases(), start) << "an allocation is no release";
  EXPECT_EQ(BlockFree(owner::kArrays, a), err::kInternalError);
  EXPECT_EQ(BlockReleases(), start) << "a refused free is no release";
  ASSERT_EQ(BlockFree(owner::kLists, a), 0);
  EXPECT_NE(BlockReleases(), start);
  // The environment table still reads after another block went.
  ASSERT_EQ(EnvWrite(1, 0, Lit("kept")), 0);
  void* b = BlockAlloc(owner::kLists, 8, 0);
  ASSERT_EQ(BlockFree(owner::kLists, b), 0);
  EXPECT_EQ(Str(EnvRead(1, 0)), "kept");
}

}  // namespace
}  // namespace zuda
