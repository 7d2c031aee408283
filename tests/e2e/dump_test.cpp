// zuda-tool dump as users run it: the records of a data file written by hand (data file and
// index bytes that zuda did not write) in key 1 order, by logical name and by number; deleted
// records are left out; nothing on disk changes; unknown files and damaged indexes give their
// codes.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

std::string Fixture(const std::string& name) {
  return ReadAll(std::string(ZUDA_FIXTURES) + "/data/recops/" + name);
}

// totals: CODE A4, NAME A8, TOTAL 2-decimal 10, SINCE D8 (30 bytes); key 1 CODE, key 2 SINCE.
std::string Record(const std::string& code, const std::string& name, const std::string& total,
                   const std::string& since) {
  return code + name + std::string(8 - name.size(), ' ') + std::string(10 - total.size(), ' ') +
         total + since;
}
const std::string kTotalsData = Record("B002", "Bob", "5.00", "20240202") +
                                Record("\x1b" "001", "Old", "1.00", "20230101") +  // deleted
                                Record("A001", "Ann", "10.50", "20240101") +
                                Record("C003", "Caf\xE9", "", "20240303");
// F = 1 (record 1 is free), N = 3; key 1: A001, B002, C003; key 2: by date.
const std::string kTotalsIndex = IndexNumbers({1, 3, 1, 2, 0, 3, 2, 0, 3});

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZUDICC.DAT", "ZUREL.DAT"}) root_.Write(std::string("app/") + name, Fixture(name));
    root_.Write("app/data/totals.FD", kTotalsData);
    root_.Write("app/data/totals.DIR", kTotalsIndex);
  }
  RunResult Dump(const std::vector<std::string>& args) {
    std::vector<std::string> all{"dump", "--dpath", "\\app"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("zuda-tool", all, root_, "");
  }
  DeviceRoot root_;
};

TEST_F(DumpTest, PrintsLiveRecordsInKeyOrderAndChangesNothing) {
  const std::string expected =
      "A001\tAnn\t10.50\t20240101\n"
      "B002\tBob\t5.00\t20240202\n"
      "C003\tCaf\\xE9\t\t20240303\n";
  for (const char* file : {"totals", "TOTALS", "1"}) {
    const RunResult r = Dump({file});
    EXPECT_EQ(r.exit_code, 0) << file << r.err;
    EXPECT_EQ(r.out, expected) << file;
  }
  EXPECT_EQ(ReadAll(root_.path() / "app/data/totals.FD"), kTotalsData);
  EXPECT_EQ(ReadAll(root_.path() / "app/data/totals.DIR"), kTotalsIndex);
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "totals.lock"));
}

TEST_F(DumpTest, UnknownFilesAndDamagedIndexesGiveTheirCodes) {
  RunResult r = Dump({"nosuch"});
  EXPECT_EQ(r.exit_code, 161);
  EXPECT_EQ(r.out, "");
  r = Dump({});
  EXPECT_EQ(r.exit_code, 158);

  // An index whose numbers point past the data file is refused; the files stay as they were.
  const std::string damaged = IndexNumbers({0, 1, 7, 7});
  root_.Write("app/data/totals.DIR", damaged);
  r = Dump({"totals"});
  EXPECT_EQ(r.exit_code, 144) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("E 144"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(root_.path() / "app/data/totals.FD"), kTotalsData);
  EXPECT_EQ(ReadAll(root_.path() / "app/data/totals.DIR"), damaged);
}

}  // namespace
}  // namespace zuda::e2e
