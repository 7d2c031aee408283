// The mapping of device paths to Linux files under a temporary root.
#include "platform/device_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zuda {
namespace {

namespace fs = std::filesystem;

// Checks how device paths, patterns and names turn into Linux paths below a device root, and how
// Linux names turn back. The fixture makes a new folder under /tmp for each of its tests, sets it
// as the root and deletes it afterwards; touch puts files there and map runs one path through
// MapDevicePath. The root and the environment variables it can come from belong to the whole
// process, so the last test puts the variables back.
class DeviceRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/zuda-root-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Mapped paths are compared with root_ as text, so a link on the way to the folder has to be
    // resolved first.
    root_ = fs::canonical(folder).string();
    ASSERT_EQ(SetDeviceRoot(root_), 0);
  }
  void TearDown() override {
    (void)SetDeviceRoot("");
    fs::remove_all(root_);
  }

  void touch(const std::string& relative) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative) << "x";
  }

  // When an error is expected, only the code is checked and the result is an empty string.
  std::string map(const std::string& device, ErrCode expected = 0) {
    LinuxPath path;
    const StrVal text{device.data(), static_cast<uint16_t>(device.size())};
    EXPECT_EQ(MapDevicePath(text, &path), expected) << device;
    return expected == 0 ? std::string(path.text, path.length) : std::string();
  }

  std::string root_;
};

// Steps up stop at the root: in \A\..\..\..\etc\passwd the first ".." leaves A and the other two
// change nothing, which gives /etc/passwd below the root. A drive letter is dropped with or
// without a separator after it.
TEST_F(DeviceRootTest, SeparatorsDrivesAndDotsStayUnderTheRoot) {
  const struct {
    const char* device;
    const char* linux_path;  // below the root
  } cases[] = {
      {"x.txt", "/x.txt"},
      {"\\x.txt", "/x.txt"},
      {"/x.txt", "/x.txt"},
      {"C:\\x.txt", "/x.txt"},
      {"C:x.txt", "/x.txt"},
      {"\\A\\\\B\\.\\c", "/A/B/c"},
      {"\\A\\..\\B", "/B"},
      {"..\\..\\..\\x", "/x"},
      {"\\A\\..\\..\\..\\etc\\passwd", "/etc/passwd"},
      {"/etc/passwd", "/etc/passwd"},
      {"", ""},
      {"\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(map(c.device), root_ + c.linux_path) << c.device;
}

TEST_F(DeviceRootTest, PartsAreFoundCaseBlindAndNewNamesKeepTheirCase) {
  touch("Apps/dicc.dat");
  LinuxPath path;
  ASSERT_EQ(MapDevicePath(Lit("\\APPS\\DICC.DAT"), &path), 0);
  EXPECT_EQ(std::string(path.text), root_ + "/Apps/dicc.dat");
  EXPECT_TRUE(path.last_found);
  EXPECT_EQ(std::string(path.text + path.last_start), "dicc.dat");

  // The folder takes its case from the disk, while the missing last part keeps the case it was
  // given.
  ASSERT_EQ(MapDevicePath(Lit("apps\\New.TXT"), &path), 0);
  EXPECT_EQ(std::string(path.text), root_ + "/Apps/New.TXT");
  EXPECT_FALSE(path.last_found);

  // Without the lookup of the last part the given case stays.
  ASSERT_EQ(MapDevicePath(Lit("APPS\\DICC.dat"), &path, false), 0);
  EXPECT_EQ(std::string(path.text), root_ + "/Apps/DICC.dat");
  EXPECT_FALSE(path.last_found);

  // ".." after a missing folder goes back to a folder that exists.
  ASSERT_EQ(MapDevicePath(Lit("\\nothing\\..\\apps\\dicc.DAT"), &path), 0);
  EXPECT_EQ(std::string(path.text), root_ + "/Apps/dicc.dat");
  EXPECT_TRUE(path.last_found);
}

TEST_F(DeviceRootTest, AnExactMatchWinsOverOtherCases) {
  touch("a.txt");
  touch("A.TXT");
  EXPECT_EQ(map("a.txt"), root_ + "/a.txt");
  EXPECT_EQ(map("A.TXT"), root_ + "/A.TXT");
  // Neither name is an exact match, so both are candidates; 'A' (0x41) sorts before 'a' (0x61),
  // and the result does not depend on the order of the folder's entries.
  EXPECT_EQ(map("a.TXT"), root_ + "/A.TXT");  // the smallest of the matches
}

TEST_F(DeviceRootTest, NamesCrossAsWindows1252AfterThePlatformRule) {
  EXPECT_EQ(map("\xE1rbol\xD1.txt"), root_ + "/arbolN.txt");
  // 0xFC and 0x80 cross as the UTF-8 for u-umlaut and the euro sign, whereas the accented letters
  // of the line above lose their marks. The literal is split because "be" would be read as more
  // hex digits of the escape.
  EXPECT_EQ(map("\xFC" "ber\x80.txt"), root_ + "/\xC3\xBC" "ber\xE2\x82\xAC.txt");
  touch("\xC3\xBC" "ber.txt");
  EXPECT_EQ(map("\xDC" "BER.TXT"), root_ + "/\xC3\xBC" "ber.txt");
}

TEST_F(DeviceRootTest, RefusesBytesThatNoDeviceNameHolds) {
  // A colon is accepted only behind a leading drive letter, so the one in \x\a:b is refused.
  for (const char* bad : {"a*b", "a?b", "\\x\\a:b", "a|b", "a\x01z", "a<b", "a\"b"}) {
    map(bad, 163);
  }
  map(std::string(300, 'x'), 163);
}

TEST_F(DeviceRootTest, PatternKeepsWildcardsInItsLastPartOnly) {
  touch("Data/x.fd");
  LinuxPath folder;
  char pattern[64];
  size_t length = 0;
  ASSERT_EQ(MapDevicePattern(Lit("\\DATA\\*.F?"), &folder, pattern, sizeof pattern, &length), 0);
  EXPECT_EQ(std::string(folder.text), root_ + "/Data");
  EXPECT_EQ(std::string(pattern, length), "*.F?");
  // A pattern without a folder searches the root itself, and its letters are converted like those
  // of names: 0xE1 becomes a.
  ASSERT_EQ(MapDevicePattern(Lit("\xE1*"), &folder, pattern, sizeof pattern, &length), 0);
  EXPECT_EQ(std::string(folder.text), root_);
  EXPECT_EQ(std::string(pattern, length), "a*");
  EXPECT_EQ(MapDevicePattern(Lit("\\D*\\x"), &folder, pattern, sizeof pattern, &length), 163);
}

// "*.*" also matches names without a dot, such as README, while "?" stands for exactly one
// character, so "?.txt" takes a.TXT but not ab.txt. Case is ignored for accented letters too: 0xE9
// matches 0xC9.
TEST(DevicePatternMatch, MatchesCaseBlindWithStarAndQuestionMark) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README", true},    {"*.*", "a.b.c", true},     {"*.*", ".", true},
      {"*.*", "..", true},        {"*", "..", true},          {"*.FD", "clie.fd", true},
      {"*.FD", "clie.fdx", false}, {"*.FD", "..", false},     {"?.txt", "a.TXT", true},
      {"?.txt", "ab.txt", false}, {"a*b*c", "aXXbYc", true},  {"a*c", "ab", false},
      {"tmp*.PAN", "TMP12.pan", true}, {"\xE9*", "\xC9t\xE9", true}, {"", "", true},
      {"x", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DevicePatternMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(LinuxNameToDevice, ConvertsUtf8BackAndRefusesWhatTheDeviceCannotName) {
  char out[16];
  size_t length = 0;
  ASSERT_TRUE(LinuxNameToDevice("\xC3\xBC\xE2\x82\xAC", out, sizeof out, &length));
  EXPECT_EQ(std::string(out, length), "\xFC\x80");
  EXPECT_FALSE(LinuxNameToDevice("\xE4\xB8\xAD", out, sizeof out, &length));  // no such byte
  EXPECT_FALSE(LinuxNameToDevice("\xE2\x82", out, sizeof out, &length));      // cut sequence
  EXPECT_FALSE(LinuxNameToDevice("abc", out, 2, &length));                    // too long
}

TEST(DeviceRootChoice, FollowsTheEnvironmentAndCreatesTheFolder) {
  char folder[] = "/tmp/zuda-env-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = fs::canonical(folder).string();
  const char* old_root = getenv("ZUDA_ROOT");
  const char* old_data = getenv("XDG_DATA_HOME");
  // The values are copied because setenv may change what getenv returned; the old pointers serve
  // later only to tell unset from set.
  const std::string saved_root = old_root ? old_root : "";
  const std::string saved_data = old_data ? old_data : "";

  unsetenv("ZUDA_ROOT");
  setenv("XDG_DATA_HOME", base.c_str(), 1);
  (void)SetDeviceRoot("");
  EXPECT_EQ(std::string(DeviceRoot()), base + "/zuda");
  EXPECT_TRUE(fs::is_directory(base + "/zuda"));

  // XDG_DATA_HOME is still set here, so this shows that ZUDA_ROOT wins and that both missing
  // folder levels are made.
  setenv("ZUDA_ROOT", (base + "/r/s").c_str(), 1);
  (void)SetDeviceRoot("");
  EXPECT_EQ(std::string(DeviceRoot()), base + "/r/s");
  EXPECT_TRUE(fs::is_directory(base + "/r/s"));

  // A root that cannot be made leaves no root at all (never a fallback elsewhere).
  std::ofstream(base + "/file") << "x";
  EXPECT_EQ(SetDeviceRoot(base + "/file/sub"), 164);
  EXPECT_STREQ(DeviceRoot(), "");
  LinuxPath path;
  EXPECT_EQ(MapDevicePath(Lit("x"), &path), 164);

  // A variable that was unset goes back to unset, not to an empty value.
  if (old_root) setenv("ZUDA_ROOT", saved_root.c_str(), 1); else unsetenv("ZUDA_ROOT");
  if (old_data) setenv("XDG_DATA_HOME", saved_data.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  (void)SetDeviceRoot("");
  fs::remove_all(base);
}

}  // namespace
}  // namespace zuda
