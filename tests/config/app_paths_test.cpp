/*
 * Checks how folders are derived from the stored command line and from section zero of the
 * environment table, and how %NAME% parts of a text are replaced. State goes in through
 * StoreCommandLine and Set, and comes out through ApplicationPath, AppPathJoin or
 * PercentExpansion. The fixture builds a fresh table for each test, but within a test the settings
 * add up, so later expectations rest on earlier Set calls.
 */
#include "config/app_paths.h"

#include <gtest/gtest.h>
#include <string>

#include "config/command_line.h"
#include "core/area_fixture.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "platform/paths.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

class AppPathsTest : public AreaTest {
 protected:
  // The assertion returns from this helper alone, so after a failed write the calling test is
  // marked failed but still runs on.
  void Set(uint16_t item, const char* text) {
    ASSERT_EQ(EnvWrite(env::kRuntime, item, StrFromC(text)), 0);
  }
  std::string Expand(const char* text) { return S(PercentExpansion(StrFromC(text))); }
};

// The folder is that of the program word only: paths inside options are ignored, quotes around the
// program are dropped, and a blank inside an unquoted program path does not cut it short. A
// program without a folder gives an empty text.
TEST_F(AppPathsTest, RunPathIsTheProgramsFolder) {
  struct Case {
    const char* line;
    const char* folder;
  };
  const Case cases[] = {
      {"\\Program Files\\App\\prog.exe", "\\Program Files\\App"},
      {"\\Program Files\\App\\prog.exe /APNAME:x /DPATH:'\\a\\b'", "\\Program Files\\App"},
      {"\"\\Program Files\\App\\prog.exe\" /RUN:'\\x\\y'", "\\Program Files\\App"},
      {"C:\\bin\\prog.exe data.txt", "C:\\bin"},
      {"prog.exe /X:1", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(StoreCommandLine(StrFromC(c.line)), 0);
    EXPECT_EQ(S(ApplicationPath(apppath::kRunPath)), c.folder) << c.line;
  }
}

// With only the document path set, the documents folder falls back to it and help goes to its Help
// subfolder. Setting the data path moves documents and backups under it, while kHelp takes the
// help path as it stands. The last part of kBackRel comes from the database item: the host in
// upper case, then the name trimmed with its case kept.
TEST_F(AppPathsTest, PathsFromSectionZero) {
  Set(env::kDocPath, "\\Docs");
  Set(env::kDatabase, "srv, sales ,joe,x");
  EXPECT_EQ(S(ApplicationPath(apppath::kDefault)), "\\Docs");
  EXPECT_EQ(S(ApplicationPath(apppath::kData)), "\\My Documents");
  EXPECT_EQ(S(ApplicationPath(apppath::kDocs)), "\\Docs");
  EXPECT_EQ(S(ApplicationPath(apppath::kHelp)), "\\Docs\\Help");
  EXPECT_EQ(S(ApplicationPath(apppath::kBackup)), "\\Backup\\Velto\\Backups");
  EXPECT_EQ(S(ApplicationPath(apppath::kBackRel)), "\\Docs\\Backup\\Velto\\Backups\\SRV\\sales");

  Set(env::kDataPath, "\\Data");
  Set(env::kHelpPath, "\\Manuals");
  EXPECT_EQ(S(ApplicationPath(apppath::kDocs)), "\\Data");
  EXPECT_EQ(S(ApplicationPath(apppath::kHelp)), "\\Manuals");
  EXPECT_EQ(S(ApplicationPath(apppath::kBackup)), "\\Data\\Backup\\Velto\\Backups");

  // Path numbers 0 and 8 are refused, and a refusal must leave no entry in the string area.
  const AreaMark mark = AreaTop();
  EXPECT_EQ(StrCheck(ApplicationPath(0)), err::kBadInputData);
  EXPECT_EQ(StrCheck(ApplicationPath(8)), err::kBadInputData);
  EXPECT_EQ(AreaTop(), mark);
}

TEST_F(AppPathsTest, TheFileLayerReadsThePathsOnceInstalled) {
  InstallAppPaths();
  EXPECT_EQ(S(AppPathJoin(Lit("x.txt"), apppath::kData)), "\\My Documents\\x.txt");
}

TEST_F(AppPathsTest, PercentExpansion) {
  ASSERT_EQ(StoreCommandLine(Lit("\\bin\\prog.exe /A:1")), 0);
  Set(env::kApName, "ZUDO00");
  Set(env::kApDesc, "Demo");
  Set(env::kLangModule, "EN");
  Set(env::kDocPath, "\\Docs");
  Set(env::kDataPath, "\\Data");
  Set(env::kHelpPath, "\\Help");
  Set(env::kDatabase, "srv, sales ,joe,x");
  struct Case {
    const char* given;
    const char* expanded;
  };
  // The program name gives just its first two characters, so ZUDO00 becomes ZU. Unknown names and
  // the empty name in %% vanish, but a single percent sign without a partner stays. A path brings
  // its own leading backslash, hence the doubled one after ZU.
  const Case cases[] = {
      {"%APNAME%CLCFIX.DAT", "ZUCLCFIX.DAT"},
      {"%APPPATH_DATA%\\x.txt", "\\My Documents\\x.txt"},
      {"%APPPATH_RUNPATH%\\%APNAME%.log", "\\bin\\ZU.log"},
      {"%FOO%x", "x"},
      {"%DATABASE_DBNAME%", "sales"},
      {"%DATABASE_USER%", "JOE"},
      {"%DATABASE_HOST%:%DATABASE_PASSW%", "SRV:X"},
      {"%COMMANDLINE%", "\\bin\\prog.exe /A:1"},
      {"%APDESCRIP%-%LANGMODULE%", "Demo-EN"},
      {"%DOCPATH%;%DATAPATH%;%HELPPATH%", "\\Docs;\\Data;\\Help"},
      {"%TEMP%x", "x"},
      {"%temp%%UserProfile%x", "x"},
      {"%apname%x", "x"},  // section 0 names are exact
      // A path name after another name is still a path.
      {"%APNAME%\\%APPPATH_DATA%", "ZU\\\\My Documents"},
      {"%APNAME%a%APNAME%b", "ZUaZUb"},
      {"plain.txt", "plain.txt"},
      {"50%", "50%"},
      {"%%x", "x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Whatever the number of replacements, even none, exactly one entry may remain: the result.
    const AreaMark mark = AreaTop();
    EXPECT_EQ(Expand(c.given), c.expanded) << c.given;
    EXPECT_EQ(AreaTop(), mark + 1) << c.given;
  }
  Set(env::kApName, "Z");
  EXPECT_EQ(Expand("%APNAME%x"), "Zx");
}

// The document path holds a placeholder itself, so its value has to be expanded again after it is
// inserted, also when it is reached through the default path.
TEST_F(AppPathsTest, ValuesAreExpandedInTheirTurn) {
  Set(env::kApName, "ZUDO00");
  Set(env::kDocPath, "\\Apps\\%APNAME%");
  EXPECT_EQ(Expand("%DOCPATH%\\a.dat"), "\\Apps\\ZU\\a.dat");
  EXPECT_EQ(Expand("%APPPATH_DEFAULT%\\a.dat"), "\\Apps\\ZU\\a.dat");
}

TEST_F(AppPathsTest, APathThatNamesItselfIsRefused) {
  // The three loops are direct, doubled in one value, and indirect, as the default path reads the
  // document path again.
  for (const char* loop : {"%DOCPATH%", "x%DOCPATH%%DOCPATH%", "%APPPATH_DEFAULT%\\a"}) {
    Set(env::kDocPath, loop);
    ClearPendingMessage();
    const AreaMark mark = AreaTop();
    const StrVal result = PercentExpansion(Lit("%DOCPATH%\\f.txt"));
    EXPECT_TRUE(result.IsError()) << loop;
    EXPECT_EQ(AreaTop(), mark) << loop;
  }
  // The pending message holds the text the caller passed in, not the item that closes the loop.
  Set(env::kDocPath, "%DOCPATH%");
  EXPECT_EQ(StrCheck(PercentExpansion(Lit("%DOCPATH%\\f.txt"))), err::kBadInputData);
  EXPECT_EQ(S(PendingMessage()), "%DOCPATH%\\f.txt");
  EXPECT_EQ(StrCheck(PercentExpansion(ErrStr(err::kOutOfMemory))), err::kOutOfMemory);
}

}  // namespace
}  // namespace zuda
