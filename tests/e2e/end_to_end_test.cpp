// One request, end to end, as a user makes it: a fresh application of three data files and no
// menu. zuda shows the menu it generates from the dictionary; choosing a file opens that file's
// maintenance window on a generated screen, where the user creates, saves, browses, searches,
// changes and deletes records, then closes every window. Afterwards the data and index files
// hold exactly what the user left, the generated menu and screen files are gone, and the
// program ended with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

std::string Fixture(const std::string& name) {
  return ReadAll(std::string(ZUDA_FIXTURES) + "/app/" + name);
}

// The snapshots of a run, "--- screen N ---" blocks, in order.
std::vector<std::string> Screens(const std::string& all) {
  std::vector<std::string> screens;
  const std::string marker = "--- screen ";
  size_t at = all.find(marker);
  while (at != std::string::npos) {
    const size_t body = all.find('\n', at);
    const size_t next = all.find(marker, body);
    screens.push_back(all.substr(body + 1, next == std::string::npos ? std::string::npos
                                                                      : next - body - 1));
    at = next;
  }
  return screens;
}

bool Shows(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

// A record of notas: NUMERO (type N, 4, right-aligned), TEXTO (type A, 24, left-aligned).
std::string Note(int number, const std::string& text) {
  std::string n = std::to_string(number);
  return std::string(4 - n.size(), ' ') + n + text + std::string(24 - text.size(), ' ');
}

std::vector<std::string> GeneratedFiles(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tmp", 0) == 0) names.push_back(entry.path().string());
  }
  return names;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write("Backup/Velto/APPS/ZUDICC.DAT", Fixture("ZUDICC.DAT"));
    // The device's documents folder, where the dictionary puts data files by default.
    std::filesystem::create_directories(root_.path() / "My Documents");
  }
  DeviceRoot root_;
};

TEST_F(EndToEnd, GeneratedMenuAndScreenMaintainTheRecordsOfAFile) {
  const RunResult r = RunProgram("zuda", {}, root_, Fixture("end_to_end.keys"));
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_EQ(r.err, "");

  // One snapshot per <Dump> of the script and one for the question: the last <Dump>, after
  // the last window was closed, finds no program left to take it.
  const std::vector<std::string> screens = Screens(r.screens);
  ASSERT_EQ(screens.size(), 13u) << r.screens;
  // The generated menu: its sections, then the File Maintenance entries, one per data file.
  for (const char* label : {"File Maintenance", "Reports", "Reorganization", "Help"}) {
    EXPECT_TRUE(Shows(screens[0], label)) << label << "\n" << screens[0];
  }
  for (const char* file : {"clientes", "articulos", "notas"}) {
    EXPECT_TRUE(Shows(screens[1], file)) << file << "\n" << screens[1];
  }
  // The maintenance window of notas: one label and one field per field of the file, and the
  // record maintenance buttons with the captions of a narrow window.
  EXPECT_TRUE(Shows(screens[2], "NUMERO: ")) << screens[2];
  EXPECT_TRUE(Shows(screens[2], " TEXTO: ")) << screens[2];
  EXPECT_TRUE(Shows(screens[2], ">>")) << screens[2];
  // Browsing after saving 1, 3, 2: TOP, NXT, BOT, PRV; then the search for number 3, the
  // change of its text, the question before the delete and what follows the deleted record.
  const struct {
    size_t screen;
    const char* text;
  } shown[] = {{3, "first note"},   {4, "second note"},       {5, "third note"},
               {6, "second note"},  {7, "third note"},        {8, "changed note"},
               {9, "Delete Record(s)?"}, {10, "changed note"}, {11, "articulos"},
               {12, "Reorganization"}};
  for (const auto& s : shown) {
    EXPECT_TRUE(Shows(screens[s.screen], s.text)) << s.text << "\n" << screens[s.screen];
  }
  // Each Escape closed the window on top: the maintenance window, then the submenu.
  EXPECT_FALSE(Shows(screens[11], "NUMERO:")) << screens[11];
  EXPECT_FALSE(Shows(screens[12], "clientes")) << screens[12];

  // The data file: records 0, 1, 2 in the order they were created; the deleted one (number 2)
  // is marked with ESC, the changed one (number 3) rewritten in place.
  const std::filesystem::path data = root_.path() / "My Documents";
  const std::string records = ReadAll(data / "notas.FD");
  ASSERT_EQ(records.size(), 3u * 28u) << records;
  EXPECT_EQ(records.substr(0, 28), Note(1, "first note"));
  EXPECT_EQ(records.substr(28, 28), Note(3, "changed note"));
  EXPECT_EQ(records[56], '\x1b') << records.substr(56);
  // The index: one free record (2), two live ones in key order: 1 (record 0), 3 (record 1).
  const std::string index = ReadAll(data / "notas.DIR");
  ASSERT_GE(index.size(), 20u);
  EXPECT_EQ(index.substr(0, 20), IndexNumbers({1, 2, 2, 0, 1}));
  // The other files were never opened.
  EXPECT_FALSE(std::filesystem::exists(data / "clientes.FD"));
  EXPECT_FALSE(std::filesystem::exists(data / "articulos.FD"));
  // Neither the generated menu nor the generated screen is left; no lock file either.
  EXPECT_EQ(GeneratedFiles(root_.path()), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "notas.lock"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "assertions.log"));

  // What the program wrote reads back through the tool, in key order.
  const RunResult dump =
      RunProgram("zuda-tool", {"dump", "--dpath", "\\Backup\\Velto\\APPS", "notas"}, root_, "");
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_EQ(dump.out, "1\tfirst note\n3\tchanged note\n");
}

}  // namespace
}  // namespace zuda::e2e
