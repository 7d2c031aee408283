// The application generator: the default menu and the view screen written for a dictionary,
// byte for byte, their failures, and the start menu chosen or generated for the run.
#include "app/generator.h"
#include "app/program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "expr/store.h"
#include "messages/catalog.h"
#include "platform/device_root.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/root_fixture.h"
#include "screens/screen_def.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// Binary mode keeps the CR LF pairs, which the byte-for-byte comparisons need. A fixture that
// cannot be opened gives an empty string, so the failure shows up later, where the text is used.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ZUDA_FIXTURES) + "/app/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A dictionary field line: width in columns 10-12, type in column 14, name from column 15.
std::string FieldLine(int width, char type, const std::string& name) {
  // The formatted part is 14 characters, "01", seven blanks, three for the width, a blank and the
  // type, and with its terminator takes 15 of the 16 bytes. A width of four digits would push the
  // type out of column 14.
  char columns[16];
  std::snprintf(columns, sizeof columns, "01       %3d %c", width, type);
  return std::string(columns) + name + "\r\n";
}

// Gives each test a device root of its own, a fresh variable store and a 26 x 8 display.
// Dictionaries are written to the apps folder under the root, while the generated tmp files appear
// in the root's top folder, where RootFiles looks for leftovers.
class GeneratorTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    DictionaryForget();
    ASSERT_EQ(StoreInitialise(), 0);
    MessageCatalogReset();
    ClearPendingMessage();
    // The widths and heights expected of the view screens are cut to this grid, so changing it
    // changes their numbers.
    SetDisplayGridDefaults(kHandheldGrid);
    // The first two letters, ZU, are the prefix of the application's files: ZUDICC.DAT for the
    // dictionary and ZUMENU.PMT for the start menu.
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kApName, Lit("ZUDO00")), 0);
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, Lit("\\apps")), 0);
  }
  void TearDown() override {
    // Ends the simulated file failures first, because a test that stopped at a failed assertion
    // may have left them on.
    FilesFailAfter(-1);
    DictionaryReset();
    StoreTeardown();
    DeviceRootTest::TearDown();
  }

  // Hands the load's code back instead of asserting, so that a caller can add its own case name to
  // the message.
  ErrCode Load(const std::string& dicc) {
    Put("apps/ZUDICC.DAT", dicc);
    return LoadDictionary(Lit("ZU"), Lit("\\apps"), kDefaultDataFolder);
  }
  void LoadThreeFiles() { ASSERT_EQ(Load(Fixture("ZUDICC.DAT")), 0) << Str(PendingMessage()); }

  // The names of the files in the device root's top folder that match the pattern.
  std::vector<std::string> RootFiles(const std::string& pattern) const {
    // The pattern has to match the whole name, and subfolders are not entered. The order is the
    // directory's own, so callers only ask whether the list is empty.
    std::vector<std::string> names;
    const std::regex re(pattern);
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      if (std::regex_match(name, re)) names.push_back(name);
    }
    return names;
  }

  static constexpr int16_t kHandheldGrid[kDisplayGridValues] = {26, 8, 0, 0, 0, 0};
};

// ---- the default menu -----------------------------------------------------------------------

TEST_F(GeneratorTest, DefaultMenuOfThreeFiles) {
  LoadThreeFiles();
  const AreaMark mark = AreaTop();
  const StrVal name = GenerateDefaultMenu(kDefaultMenuFlags, kEmptyText);
  // Exactly one string, the returned name, stays on the string area; whatever was pushed while
  // building the menu has been released.
  EXPECT_EQ(AreaTop(), mark + 1);
  // The number in the name differs from run to run, so only its form is checked, and the content
  // is then read through the returned name.
  ASSERT_TRUE(std::regex_match(Str(name), std::regex("tmp[0-9]+\\.PMT"))) << Str(name);
  EXPECT_EQ(Get(Str(name)),
            "File Maintenance\r\n"
            "\tclientes,MantAuto 1,1\r\n"
            "\tarticulos,MantAuto 2,1\r\n"
            "\tnotas,MantAuto 3,1\r\n"
            "Reports\r\n"
            "\tCreate New,Report \r\n"
            "\tReports,Report %APNAME%report.ppn\r\n"
            "Reorganization,Reorg\r\n"
            "Help\r\n"
            "\tHelp,Help\r\n"
            "\tAbout,Help About\r\n");
}

// Asks for the sections singly and combined. With flags 0 a file is still made and named, but it
// is empty.
TEST_F(GeneratorTest, MenuFlagsChooseTheSections) {
  LoadThreeFiles();
  struct Case {
    uint16_t flags;
    const char* leading;
    const char* content;
  } cases[] = {
      {0, "", ""},
      {menu_section::kHelp, "", "Help\r\n\tHelp,Help\r\n\tAbout,Help About\r\n"},
      {menu_section::kReorganisation, "", "Reorganization,Reorg\r\n"},
      // Checked by its parts below: the transactions message has many entries.
      {menu_section::kTransactions | menu_section::kReorganisation, "Start,Menu X", nullptr},
      {menu_section::kFileMaintenance, "",
       "File Maintenance\r\n\tclientes,MantAuto 1,1\r\n\tarticulos,MantAuto 2,1\r\n"
       "\tnotas,MantAuto 3,1\r\n"},
  };
  for (const Case& c : cases) {
    // Releases the name at the end of each round, so the cases do not pile up strings on the area.
    AreaFrame frame;
    const StrVal name = GenerateDefaultMenu(c.flags, StrFromC(c.leading));
    ASSERT_FALSE(name.IsError()) << c.flags;
    const std::string text = Get(Str(name));
    if (c.content == nullptr) {
      // Searching backwards from position 0 can match only at the start, so this is a "begins
      // with" test: the caller's leading line comes before the first section.
      EXPECT_EQ(text.rfind("Start,Menu X\r\nTransactions\r\n\tExport\r\n", 0), 0u) << text;
      EXPECT_NE(text.find("\t\tRelative,FileTrans 4\r\n"), std::string::npos) << text;
      // The Reorganization line is 22 characters long, its CR LF included, so this compares the
      // very end of the file.
      EXPECT_EQ(text.substr(text.size() - 22), "Reorganization,Reorg\r\n");
    } else {
      EXPECT_EQ(text, c.content) << c.flags;
    }
  }
}

TEST_F(GeneratorTest, MenuWithoutDataFilesHasTheTitleAlone) {
  // The line declares no data file, so the section's title is written without any entry under it.
  ASSERT_EQ(Load("00 empty\r\n"), 0);
  const StrVal name = GenerateDefaultMenu(menu_section::kFileMaintenance, kEmptyText);
  EXPECT_EQ(Get(Str(name)), "File Maintenance\r\n");
}

TEST_F(GeneratorTest, FailedMenuLeavesNoFileBehind) {
  LoadThreeFiles();
  // The open succeeds, the first line is written, the second write fails.
  FilesFailAfter(2, false);
  const AreaMark mark = AreaTop();
  const StrVal failed = GenerateDefaultMenu(kDefaultMenuFlags, kEmptyText);
  EXPECT_EQ(StrCheck(failed), err::kFileIo);
  // An error result leaves nothing on the area, unlike a successful call, which leaves the name.
  EXPECT_EQ(AreaTop(), mark);
  EXPECT_TRUE(RootFiles("tmp.*").empty());
  // A file that cannot be created gives the empty name.
  FilesFailAfter(0, true);
  const StrVal none = GenerateDefaultMenu(kDefaultMenuFlags, kEmptyText);
  FilesFailAfter(-1);
  // The two failures differ for the caller: a failed write gives an error value, a file that
  // cannot be created gives a valid text of length 0.
  EXPECT_FALSE(none.IsError());
  EXPECT_EQ(none.length, 0);
  EXPECT_TRUE(RootFiles("tmp.*").empty());
}

// ---- the view screen ----------------------------------------------------------------------------

TEST_F(GeneratorTest, ViewScreenOfAFile) {
  LoadThreeFiles();
  const AreaMark mark = AreaTop();
  const StrVal window = GenerateViewScreen(1);
  EXPECT_EQ(AreaTop(), mark + 1);
  std::smatch m;
  const std::string text = Str(window);
  // L = 8 (NOMBRE and CODIGO: 6 + 1, then + 1), W = 20: 8 + 20 + 7 = 35 columns, cut to the 26
  // of the display; 3 fields + 2 rows fit its 8 rows.
  ASSERT_TRUE(std::regex_match(text, m, std::regex("(tmp[0-9]+),1,26,5,1"))) << text;
  // A line holds the screen number, 0 for a label or 1 for a field, then row and column, two
  // characters each except the 0 or 1. A field goes on with file, field number, width and type: "
  // 11 4 9 1 3102" is screen 1, a field, row 4, column 9, file 1, field 3, width 10, type 2.
  // Labels are padded on the left so that their colons line up.
  EXPECT_EQ(Get(m[1].str() + ".PAN"),
            "\" 10 1 1<?>clientes\"\r\n"
            "\" 10 2 1CODIGO:\"\r\n"
            "\" 11 2 9 1 1 6A\"\r\n"
            "\" 10 3 1NOMBRE:\"\r\n"
            "\" 11 3 9 1 220A\"\r\n"
            "\" 10 4 1 SALDO:\"\r\n"
            "\" 11 4 9 1 3102\"\r\n");
  // Generating the screen also makes its file the current one.
  EXPECT_EQ(IntegerVar(sysint::kCurFil), 1);
}

// Sends the generated file through the screen loader, to show that the written columns are read as
// the fields they were meant to be.
TEST_F(GeneratorTest, ViewScreenReadsBackAsTheFileFields) {
  LoadThreeFiles();
  AreaFrame frame;
  std::smatch m;
  const std::string window = Str(GenerateViewScreen(3));
  ASSERT_TRUE(std::regex_match(window, m, std::regex("(tmp[0-9]+),1,26,4,3"))) << window;
  const std::string file = m[1].str();
  ScreenLoadRequest request;
  // The request refers to the characters of the local string, which therefore has to outlive the
  // load.
  request.file = StrVal{file.data(), static_cast<uint16_t>(file.size())};
  request.name = request.file;
  request.number = 1;
  request.main_file = 3;
  uint16_t index = kNotFound;
  ASSERT_EQ(ScreenDefLoad(request, &index), 0) << Str(PendingMessage());
  const ScreenDef* def = ScreenDefAt(index);
  ASSERT_NE(def, nullptr);
  // The title line, "<?>notas" in the file, comes back as the strip text without its mark and is
  // not counted as a label: three label lines give a label_count of 2.
  EXPECT_EQ(Str(def->strip_text), "notas");
  EXPECT_EQ(def->label_count, 2);
  ASSERT_EQ(def->field_count, 2);
  const struct {
    uint16_t field;
    uint16_t width;
    char type;
  } expected[] = {{1, 4, 'N'}, {2, 24, 'A'}};
  for (uint16_t i = 0; i < 2; ++i) {
    const ScreenField& f = def->fields[i];
    EXPECT_EQ(f.file, 3) << i;
    EXPECT_EQ(f.field, expected[i].field) << i;
    // Row 1 belongs to the title, so the first field stands on row 2.
    EXPECT_EQ(f.row, i + 2) << i;
    EXPECT_EQ(f.column, 9) << i;  // NUMERO: 6 + 1, then + 1, and one column on
    EXPECT_EQ(f.edit_length, expected[i].width) << i;
    EXPECT_EQ(f.type, expected[i].type) << i;
    EXPECT_NE(f.flags & fieldflag::kMainFile, 0) << i;
  }
  ScreenDefReleaseAll();
}

// A field named NUL does not count in the measures when it is the last or only one. Alone it
// leaves L = 1 and W = 0: 1 + 0 + 7 = 8 columns. After AB of width 3, L = 2 + 1 + 1 = 4 and the
// window has 4 + 3 + 7 = 14, whatever the 40 of NUL. Standing first it counts: L = 5, W = 3, 15
// columns. A width of 150 is written as 99, the most its two columns can hold.
TEST_F(GeneratorTest, ViewScreenMeasures) {
  struct Case {
    const char* what;
    std::string dicc;
    const char* argument;  // the window argument after the file name
    std::vector<std::string> lines;
  } cases[] = {
      {"a filler alone", "01*  *01ONLY\r\n" + FieldLine(5, 'A', "NUL"), ",1,8,3,1",
       {"\" 10 1 1<?>only\"", "\" 10 2 1NUL:\"", "\" 11 2 2 1 1 5A\""}},
      {"a filler last", "01*  *01TWO\r\n" + FieldLine(3, 'N', "AB") + FieldLine(40, 'A', "NUL"),
       ",1,14,4,1",
       {"\" 10 1 1<?>two\"", "\" 10 2 1AB:\"", "\" 11 2 5 1 1 3N\"", "\" 10 3 1NUL:\"",
        "\" 11 3 5 1 240A\""}},
      {"a filler elsewhere counts",
       "01*  *01TWO\r\n" + FieldLine(3, 'N', "NUL") + FieldLine(2, 'A', "B"), ",1,15,4,1",
       {"\" 10 1 1<?>two\"", "\" 10 2 1NUL:\"", "\" 11 2 6 1 1 3N\"", "\" 10 3 1  B:\"",
        "\" 11 3 6 1 2 2A\""}},
      {"a field wider than 99", "01*  *01WIDE\r\n" + FieldLine(150, 'A', "MEMO"), ",1,26,3,1",
       {"\" 10 1 1<?>wide\"", "\" 10 2 1MEMO:\"", "\" 11 2 7 1 199A\""}},
  };
  for (const Case& c : cases) {
    // Drops the previous case's dictionary, since every case declares its own file 1.
    DictionaryReset();
    ASSERT_EQ(Load(c.dicc), 0) << c.what << ": " << Str(PendingMessage());
    AreaFrame frame;
    const std::string window = Str(GenerateViewScreen(1));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(window, m, std::regex("(tmp[0-9]+)(.*)"))) << c.what;
    // The part after the generated name is screen, columns, rows and file number.
    EXPECT_EQ(m[2].str(), c.argument) << c.what;
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\r\n";
    EXPECT_EQ(Get(m[1].str() + ".PAN"), expected) << c.what;
  }
}

TEST_F(GeneratorTest, ViewScreenTallerThanTheDisplayLeavesRoomForTheScrollBar) {
  std::string dicc = "01*  *01TALL\r\n";
  for (int i = 1; i <= 7; ++i) dicc += FieldLine(2, 'A', "F" + std::to_string(i));
  ASSERT_EQ(Load(dicc), 0);
  // L = 4, W = 2: 13 columns; 9 rows on a display of 8 take 2 columns for the scroll bar.
  const std::string window = Str(GenerateViewScreen(1));
  EXPECT_TRUE(std::regex_match(window, std::regex("tmp[0-9]+,1,11,9,1"))) << window;
}

TEST_F(GeneratorTest, ViewScreenShowsAtMostTheFieldsAScreenHolds) {
  std::string dicc = "01*  *01MANY\r\n";
  for (int i = 1; i <= 80; ++i) dicc += FieldLine(1, 'A', "F" + std::to_string(i));
  ASSERT_EQ(Load(dicc), 0);
  AreaFrame frame;
  std::smatch m;
  // L = 5 (F10 .. F78: 3 + 1, then + 1), W = 1: 13 columns, 2 of them for the scroll bar.
  const std::string window = Str(GenerateViewScreen(1));
  ASSERT_TRUE(std::regex_match(window, m, std::regex("(tmp[0-9]+),1,11,80,1"))) << window;
  const std::string text = Get(m[1].str() + ".PAN");
  // One title line, then a label line and a field line for each of the 78 fields: 157 lines. The
  // last two of the 80 fields are left out.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 * 78);
  // Field 78 stands on row 79, in column L + 1 = 6. Row and field number fill their two characters
  // here, so no blank separates them from what comes before.
  const std::string last = "\" 1079 1F78:\"\r\n\" 1179 6 178 1A\"\r\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  ScreenLoadRequest request;
  const std::string file = m[1].str();
  request.file = StrVal{file.data(), static_cast<uint16_t>(file.size())};
  request.name = request.file;
  request.number = 1;
  uint16_t index = kNotFound;
  ASSERT_EQ(ScreenDefLoad(request, &index), 0) << Str(PendingMessage());
  // The loader takes all 78 fields, so the generator's limit agrees with what a screen definition
  // can hold.
  EXPECT_EQ(ScreenDefAt(index)->field_count, 78);
  ScreenDefReleaseAll();
}

TEST_F(GeneratorTest, ViewScreenOfAnUndeclaredFile) {
  LoadThreeFiles();
  // Another number takes the current file.
  SelectCurrentFile(2);
  // File 9 is not declared, so file 2 is shown, as the last number of the window argument tells.
  const std::string window = Str(GenerateViewScreen(9));
  EXPECT_TRUE(std::regex_match(window, std::regex("tmp[0-9]+,1,26,4,2"))) << window;
  // Without any data file there is nothing to show.
  DictionaryReset();
  (void)SetIntegerVar(sysint::kCurFil, 0);
  ASSERT_EQ(Load("00 empty\r\n"), 0);
  const AreaMark mark = AreaTop();
  // The current file was set to 0 above, so there is no file to fall back on and the call fails.
  EXPECT_EQ(StrCheck(GenerateViewScreen(1)), err::kFileOutBound);
  EXPECT_EQ(AreaTop(), mark);
}

TEST_F(GeneratorTest, FailedViewScreenLeavesNoFileBehind) {
  LoadThreeFiles();
  // One operation more than in the menu test succeeds before the failure, so the file already
  // exists with some content when it has to be removed.
  FilesFailAfter(3, false);
  EXPECT_EQ(StrCheck(GenerateViewScreen(1)), err::kFileIo);
  EXPECT_TRUE(RootFiles("tmp.*").empty());
  FilesFailAfter(0, true);
  const StrVal none = GenerateViewScreen(1);
  FilesFailAfter(-1);
  EXPECT_FALSE(none.IsError());
  EXPECT_EQ(none.length, 0);
  EXPECT_TRUE(RootFiles("tmp.*").empty());
}

// ---- the start menu -----------------------------------------------------------------------------

TEST_F(GeneratorTest, StartMenuIsGeneratedOnlyWhenTheApplicationHasNone) {
  LoadThreeFiles();
  {
    // The frame covers both texts, which are used only inside this block.
    AreaFrame frame;
    StrVal menu, generated;
    ASSERT_EQ(ChooseOrGenerateStartMenu(&menu, &generated), 0);
    std::smatch m;
    // The menu reference has no extension and adds the menu number, while the second result is the
    // full file name, the one needed to delete the file.
    const std::string reference = Str(menu);
    ASSERT_TRUE(std::regex_match(reference, m, std::regex("(tmp[0-9]+),1"))) << reference;
    EXPECT_EQ(Str(generated), m[1].str() + ".PMT");
    EXPECT_TRUE(Exists(Str(generated)));
    EXPECT_NE(Get(Str(generated)).find("\tnotas,MantAuto 3,1\r\n"), std::string::npos);
    // Deleting the generated menu is left to the caller. It is gone before the second half, so a
    // tmp file found there could only come from the second call.
    ASSERT_EQ(FileDelete(generated), 0);
  }
  Put("apps/ZUMENU.PMT", "Files,MantAuto 1\r\n");
  AreaFrame frame;
  StrVal menu, generated;
  ASSERT_EQ(ChooseOrGenerateStartMenu(&menu, &generated), 0);
  EXPECT_EQ(Str(menu), "ZUMENU");
  // An empty name tells the caller that there is no generated file to delete.
  EXPECT_EQ(Str(generated), "");
  EXPECT_TRUE(RootFiles("tmp.*").empty());
}

// ---- a whole run ----------------------------------------------------------------------------------

// The program entry runs in a child process (its state is process-wide) on the key script of the
// end-to-end test: the generated menu, a maintenance window on a generated screen, records
// created, browsed, searched, changed and deleted, every window closed. The child answers with
// its exit code and the owner tags of the memory blocks still held after the shutdown.
TEST(GeneratedRun, GivesEveryBlockBack) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/zuda-run-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path root = folder;
  // The folder ApplicationStart turns to when the first dictionary load fails and no DPATH option
  // is given.
  std::filesystem::create_directories(root / "Backup/Velto/APPS");
  std::filesystem::create_directories(root / "My Documents");
  std::ofstream(root / "Backup/Velto/APPS/ZUDICC.DAT", std::ios::binary) << Fixture("ZUDICC.DAT");
  const std::string keys = std::string(ZUDA_FIXTURES) + "/app/end_to_end.keys";

  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(answer[0]);
    // Set after the fork, so the parent's environment, and with it the other tests, stays as it
    // was.
    setenv("ZUDA_ROOT", folder, 1);
    setenv("ZUDA_UI", "headless", 1);
    setenv("ZUDA_KEYS", keys.c_str(), 1);
    setenv("ZUDA_SCREEN", "/dev/null", 1);
    if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
        !freopen("/dev/null", "w", stderr)) {
      // _exit leaves without running exit handlers or flushing the stream buffers copied from the
      // parent, so the test framework's output is not written twice. Code 126 marks a failed
      // redirection, 125 below a failed answer.
      _exit(126);
    }
    // A fresh process's state: nothing of the tests that ran before in this one.
    (void)SetDeviceRoot(folder);
    DictionaryForget();
    FontStackReset();
    const char* argv[] = {"zuda"};
    const int code = ProgramMain(1, argv);
    std::string held;
    // Without a block table there is nothing to list and the answer stays empty. Otherwise each
    // entry that still has data adds its owner tag.
    for (uint16_t i = 0; BlockTableExists() && i < kBlockTableCapacity; ++i) {
      BlockEntry entry;
      if (BlockEntryAt(i, &entry) == 0 && entry.data != nullptr) {
        held += std::to_string(entry.owner) + " ";
      }
    }
    const ssize_t written = write(answer[1], held.data(), held.size());
    _exit(written == static_cast<ssize_t>(held.size()) ? code : 125);
  }
  // The parent's copy of the write end has to be closed, or the read loop below would never see
  // the end of the data.
  close(answer[1]);
  std::string held;
  char buffer[256];
  // Reads to the end before waiting for the child, so the child cannot be stuck on a full pipe
  // while the parent waits for its exit.
  for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;) held.append(buffer, n);
  close(answer[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The run went through the maintenance window: its three records are in the data file.
  const std::filesystem::path data = root / "My Documents/notas.FD";
  // A missing data file counts as size 0 and fails the comparison below, where file_size would
  // throw.
  const uintmax_t size = std::filesystem::exists(data) ? std::filesystem::file_size(data) : 0;
  // Removed before the checks, so that a failed assertion leaves no folder behind.
  std::filesystem::remove_all(root);
  // 28 is the record length of notas, its fields of 4 and 24 characters, so three records make 84
  // bytes.
  EXPECT_EQ(size, 3u * 28u);
  // The exit code has a meaning only when the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(held, "") << "owner tags of the blocks still held";
}

}  // namespace
}  // namespace zuda
