// Files the user may read but not write, as a user who is not the files' owner meets them (the
// test runs the programs as user "nobody" when it runs as root, and makes the files read-only
// otherwise): a dump reads a file whose index or data file is read-only, and a load is refused
// with 175 and the name of the file it may not write, instead of "File Not Found".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNobody = "65534";
const std::string kRecords = "A001\tAnn\t10.50\t20240101\nB002\tBob\t5.00\t20240202\n";

class ReadOnlyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZUDICC.DAT", "ZUREL.DAT"}) {
      root_.Write(std::string("app/") + name,
                  ReadAll(std::string(ZUDA_FIXTURES) + "/data/recops/" + name));
    }
    const RunResult loaded = Run("load", "", kRecords);
    ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
    as_root_ = geteuid() == 0;
    // Everyone may make files in the folders (lock files, marks), and read and write the files
    // until a case makes one of them read-only.
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0777) : fs::perms(0666));
    }
    fs::permissions(root_.path(), fs::perms(0777));
  }
  // `zuda-tool COMMAND totals` with standard input `input`, as `user` when one is given.
  RunResult Run(const std::string& command, const std::string& user,
                const std::string& input = "") {
    std::map<std::string, std::string> env = {{"ZUDA_VALGRIND", "0"}};
    if (!user.empty()) env[kRunAsUser] = user;
    const std::string lines = root_.path().string() + ".lines";
    std::ofstream(lines, std::ios::binary) << input;
    fs::permissions(lines, fs::perms(0644));
    env[kStandardInput] = lines;
    const RunResult r =
        RunProgram("zuda-tool", {command, "--dpath", "\\app", "totals"}, root_, "", env);
    fs::remove(lines);
    return r;
  }
  // Makes the file read-only for the user of the next runs (root may write any file: the
  // programs then run as "nobody", for whom a file of root's with mode 0644 is read-only).
  std::string ReadOnly(const std::string& relative) {
    fs::permissions(root_.path() / relative, fs::perms(as_root_ ? 0644 : 0444));
    return as_root_ ? kNobody : "";
  }

  DeviceRoot root_;
  bool as_root_ = false;
};

TEST_F(ReadOnlyFiles, ADumpReadsThemAndALoadNamesTheFileItMayNotWrite) {
  for (const char* file : {"app/data/totals.DIR", "app/data/totals.FD"}) {
    SCOPED_TRACE(file);
    const std::string user = ReadOnly(file);
    const RunResult dump = Run("dump", user);
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(dump.out, kRecords);
    const RunResult load = Run("load", user, "C003\tCy\n");
    EXPECT_EQ(load.exit_code, 175) << load.out << load.err;
    EXPECT_NE((load.out + load.err).find("Permission Denied"), std::string::npos)
        << load.out << load.err;
    EXPECT_NE((load.out + load.err).find(fs::path(file).filename().string()), std::string::npos)
        << load.out << load.err;
    EXPECT_EQ(Run("dump", "").out, kRecords);  // nothing was changed
    fs::permissions(root_.path() / file, fs::perms(0666));
  }
}

}  // namespace
}  // namespace zuda::e2e
