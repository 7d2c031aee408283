// Device paths: join, resolve, parts, kinds, temporary names and the folder search.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "platform/root_fixture.h"
#include "platform/files.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

namespace fs = std::filesystem;

// Checks path functions that accept either slash and answer with backslashes, mostly through
// tables of inputs and expected results. Paths travel as StrVal, a pointer with a 16-bit length,
// so the value made here borrows the characters of its std::string, which must outlive it. Results
// stay on a shared string area whose top some tests measure or release. Errors come back in the
// same type and are read with StrCheck. Tests that need real files create them under the fixture's
// root.
StrVal text(const std::string& s) { return StrVal{s.data(), static_cast<uint16_t>(s.size())}; }

class PathsTest : public DeviceRootTest {
 protected:
  void touch(const std::string& relative) { Put(relative, "x"); }
};

TEST_F(PathsTest, JoinPutsOneBackslashBetween) {
  // One separator results whether the folder, the name, both or neither bring one. If either side
  // is empty, none is added.
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"\\A", "B", "\\A\\B"},     {"\\A\\", "B", "\\A\\B"},     {"\\A", "\\B", "\\A\\B"},
      {"", "B", "B"},             {"/A/B", "x", "\\A\\B\\x"},   {"\\A", "", "\\A"},
      {"", "", ""},               {"\\A\\", "\\B", "\\A\\B"},   {"C:", "x", "C:\\x"},
      {"A/", "/b/c", "A\\b\\c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(PathJoin(StrFromC(c.folder), StrFromC(c.name))), c.joined)
        << c.folder << " + " << c.name;
  }
}

TEST_F(PathsTest, ResolveClimbsForLeadingParentsAndDropsDotParts) {
  // Climbing past the top is not an error: \A\B with two or three parents before X gives plain X,
  // without a leading backslash. A drive survives the climb, so C:\A with ..\X gives C:\X. A name
  // such as ..X is no parent part.
  const struct {
    const char* folder;
    const char* relative;
    const char* resolved;
  } cases[] = {
      {"\\A\\B", "..\\X", "\\A\\X"},
      {"\\A\\B\\", "..\\X", "\\A\\X"},
      {"\\A\\B\\C", "..\\..\\X", "\\A\\X"},
      {"\\A\\B", "..\\..\\X", "X"},
      {"\\A\\B", "..\\..\\..\\X", "X"},
      {"C:\\A", "..\\X", "C:\\X"},
      {"\\A\\B", "..", "\\A"},
      {"\\A", ".\\X", "\\A\\X"},
      {"\\A", "X\\.\\.\\Y", "\\A\\X\\Y"},
      {"\\A", "X\\..\\Y", "\\A\\X\\..\\Y"},  // only leading ".." parts climb
      {"/A/B", "../X", "\\A\\X"},
      {"\\A", "..X", "\\A\\..X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(PathResolve(StrFromC(c.folder), StrFromC(c.relative))), c.resolved)
        << c.folder << " + " << c.relative;
  }
}

TEST_F(PathsTest, PartsPutTogetherTheSelectedPieces) {
  // The selection adds up bits: 1 drive, 2 folder, 4 name, 8 extension. So 5 on C:\A\n.e joins
  // drive and name into C:n, and 12 gives name.ext with its dot, while 8 alone gives ext without
  // it. Only a dot after the last backslash starts an extension, and the last such dot counts.
  const struct {
    const char* path;
    uint16_t selection;
    const char* result;
  } cases[] = {
      {"\\A\\B\\name.ext", 3, "\\A\\B"},   {"\\A\\B\\name.ext", 6, "\\A\\B\\name"},
      {"\\A\\B\\name.ext", 8, "ext"},      {"\\A\\B\\name.ext", 14, "\\A\\B\\name.ext"},
      {"\\A\\B\\name.ext", 4, "name"},     {"\\A\\B\\name.ext", 12, "name.ext"},
      {"\\A\\B\\name.ext", 1, ""},         {"\\A\\B\\name.ext", 0, ""},
      {"C:\\A\\n.e", 1, "C:"},             {"C:\\A\\n.e", 5, "C:n"},
      {"C:\\A\\n.e", 15, "C:\\A\\n.e"},     {"C:\\A\\n.e", 3, "C:\\A"},
      {"\\A.B\\name", 8, ""},              {"\\A.B\\name", 14, "\\A.B\\name"},
      {"name", 2, ""},                     {"name", 15, "name"},
      {"\\name.ext", 6, "name"},           {"/A/b.c", 14, "\\A\\b.c"},
      {"\\A\\B\\", 6, "\\A\\B"},           {"\\A\\.cfg", 14, "\\A\\.cfg"},
      {"a.b.c", 4, "a.b"},                 {"a.b.c", 8, "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(PathParts(StrFromC(c.path), c.selection)), c.result)
        << c.path << " / " << c.selection;
  }
}

TEST_F(PathsTest, ExtensionsAndKinds) {
  EXPECT_EQ(Str(PathAddExtension(Lit("a"), Lit("b"))), "a.b");
  EXPECT_EQ(Str(PathAddExtension(Lit("a"), Lit(""))), "a");
  EXPECT_EQ(Str(PathAddExtension(Lit(""), Lit("b"))), "b");
  const char* kinds[] = {"PPN", "PAN", "STP", "DAT", "DAT", "PDC", "PRX",
                         "VLA", "PMT", "PDF", "TXT", "PDI", "HLP", "CFG"};
  // Kinds count from 1, hence the k - 1, and the table above needs an entry for each. Kinds 4 and
  // 5 share DAT.
  for (uint16_t k = 1; k <= kFileKindCount; ++k) {
    EXPECT_EQ(Str(NameOfKind(Lit("\\x"), k)), std::string("\\x.") + kinds[k - 1]);
  }
  EXPECT_EQ(StrCheck(NameOfKind(Lit("x"), 0)), 163);
  EXPECT_EQ(StrCheck(NameOfKind(Lit("x"), 15)), 163);
  // An error passed in as an argument comes out with its own code.
  EXPECT_EQ(StrCheck(PathJoin(ErrStr(131), Lit("x"))), 131);
}

TEST_F(PathsTest, ResultsLeaveOneStringAboveTheCallersTop) {
  // Strings made on the way to a result must be gone from the area when the function returns, or
  // the top would rise by more than one per call.
  const AreaMark top = AreaTop();
  const StrVal resolved = PathResolve(Lit("\\A\\B\\C"), Lit("..\\..\\X\\.\\Y"));
  EXPECT_EQ(Str(resolved), "\\A\\X\\Y");
  EXPECT_EQ(AreaTop(), top + 1);
  touch("B/x.txt");
  const StrVal found = FindInFolders(Lit("\\A,\\B"), Lit("x.txt"));
  EXPECT_EQ(Str(found), "\\B\\x.txt");
  EXPECT_EQ(AreaTop(), top + 2);
}

TEST_F(PathsTest, TemporaryNamesAreFreshEveryTime) {
  const std::regex form("tmp([0-9]+)\\.PAN");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    // Each round gives back its strings, so 200 rounds do not pile up in the area. The name is
    // copied into a std::string first and stays usable.
    const AreaMark top = AreaTop();
    const std::string name = Str(TempName(Lit("PAN")));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, form)) << name;
    EXPECT_LE(std::stoi(match[1]), 32767);
    EXPECT_TRUE(seen.insert(name).second) << name;
    // A nonzero result means the name is not taken yet.
    EXPECT_NE(FileExists(text(name)), 0);
    EXPECT_EQ(FileWriteByName(text(name), kFileEnd, Lit("x")), 1);  // now it exists
    AreaRelease(top);
  }
  EXPECT_TRUE(std::regex_match(Str(TempFileOfKind(kind::kMenu)), std::regex("tmp[0-9]+\\.PMT")));
  EXPECT_TRUE(std::regex_match(Str(TempPath(Lit("txt"))), std::regex("tmp[0-9]+\\.txt")));
  EXPECT_EQ(StrCheck(TempFileOfKind(99)), 163);
}

TEST_F(PathsTest, FindInFoldersTriesTheNameThenEachFolder) {
  touch("Apps/menu.pmt");
  touch("Docs/menu.pmt");
  touch("menu.pmt");
  // The bare name is tried before the folders. It matches the file in any letter case and comes
  // back as the caller spelled it.
  EXPECT_EQ(Str(FindInFolders(Lit("\\Apps,\\Docs"), Lit("MENU.PMT"))), "MENU.PMT");
  fs::remove(root_ + "/menu.pmt");
  // Blanks and quotes around a folder are dropped, and a folder without the file is passed over.
  EXPECT_EQ(Str(FindInFolders(Lit("\\Nothing, \"\\docs\" ,\\Apps"), Lit("menu.pmt"))),
            "\\docs\\menu.pmt");
  // Finding nothing gives an empty string, not an error.
  EXPECT_EQ(Str(FindInFolders(Lit("\\Nothing,,\\Other"), Lit("menu.pmt"))), "");
  EXPECT_EQ(Str(FindInFolders(Lit("\\Apps"), Lit(""))), "");
}

StrVal testAppPath(uint16_t number) noexcept {
  return number == 1 ? Lit("\\Apps\\ZU") : ErrStr(163);
}

TEST_F(PathsTest, AppPathJoinUsesTheInstalledProvider) {
  SetAppPathProvider(nullptr);
  EXPECT_EQ(StrCheck(AppPathJoin(Lit("x.PMT"), 1)), 148);
  SetAppPathProvider(testAppPath);
  EXPECT_EQ(Str(AppPathJoin(Lit("x.PMT"), 1)), "\\Apps\\ZU\\x.PMT");
  EXPECT_EQ(StrCheck(AppPathJoin(Lit("x.PMT"), 2)), 163);
  // The provider stays installed beyond this test, so it is taken out again.
  SetAppPathProvider(nullptr);
}

TEST_F(PathsTest, DefaultFolderIsEnvironmentItemZeroFive) {
  EXPECT_EQ(SetDefaultFolder(Lit("/My Documents")), 0);
  // The folder is stored with its slash already turned, and both ways of reading it must agree.
  EXPECT_EQ(Str(EnvRead(env::kRuntime, env::kDocPath)), "\\My Documents");
  EXPECT_EQ(Str(DefaultFolder()), "\\My Documents");
}

}  // namespace
}  // namespace zuda
