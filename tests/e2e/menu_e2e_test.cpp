// Menus through the real zuda program, headless with key scripts: a start menu with submenus and
// menu paths, a maintenance window opened from it, the RUN option, APSTART, no start menu at
// all, and a one-character application name. Every run must end with exit code 0, which also
// says that every memory block was given back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

std::string ShellFixture(const std::string& name) {
  return ReadAll(std::filesystem::path(ZUDA_FIXTURES) / "shell/e2e" / name);
}

class MenuRun : public ::testing::Test {
 protected:
  void SetUp() override {
    PutDemoDictionary(root_);
  }
  // The menus, and the folder the demo's data files are made in.
  void WithMenus() {
    root_.Write("My Documents/README.txt", "data files of the demo\r\n");
    for (const char* name : {"ZUMENU.PMT", "OTHER.PMT", "CLI.PAN"}) {
      root_.Write(std::string(kApps) + name, ShellFixture(name));
    }
  }
  DeviceRoot root_;
};

TEST_F(MenuRun, StartMenuWalksIntoSubmenusAndRunsTheirCommands) {
  WithMenus();
  const RunResult r = RunProgram("zuda", {}, root_,
                                 "<Dump><Click 1501><Dump><Click 1500><Dump><Click 1500>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  const std::string top = Screen(r.screens, 1);
  EXPECT_TRUE(Has(top, "Customers") && Has(top, "Tools") && Has(top, "About")) << top;
  const std::string tools = Screen(r.screens, 2);
  EXPECT_TRUE(Has(tools, "Deeper") && Has(tools, "Other")) << tools;
  const std::string deeper = Screen(r.screens, 3);
  EXPECT_TRUE(Has(deeper, "Not defined")) << deeper;
  // The entry's verb is not one the run-time handles: its report is a message box.
  EXPECT_TRUE(Has(Screen(r.screens, 4), "Process not defined")) << r.screens;
}

TEST_F(MenuRun, KeysChooseEntriesAndEscapeClosesTheMenu) {
  WithMenus();
  const RunResult r = RunProgram("zuda", {}, root_, "<Down><Enter><Dump><Esc><Dump>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_TRUE(Has(Screen(r.screens, 1), "Deeper")) << r.screens;
  const std::string back = Screen(r.screens, 2);
  EXPECT_FALSE(Has(back, "Deeper")) << back;
  EXPECT_TRUE(Has(back, "Customers")) << back;
}

TEST_F(MenuRun, MenuEntryOpensAMaintenanceWindow) {
  WithMenus();
  const RunResult r = RunProgram("zuda", {}, root_, "<Click 1500><Click 1501><Dump>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  const std::string shot = Screen(r.screens, 1);
  // The title is the status strip of the screen file's "<?>clientes" line.
  EXPECT_TRUE(Has(shot, " clientes  |  ")) << shot;
  EXPECT_TRUE(Has(shot, "Code:") && Has(shot, "Name:")) << shot;
  EXPECT_TRUE(Has(shot, "Search") && Has(shot, "Save")) << shot;
  EXPECT_TRUE(std::filesystem::exists(root_.path() / kApps / "CLI.PAN"));
}

TEST_F(MenuRun, RunOptionOpensTheMenuLevelItNames) {
  WithMenus();
  const RunResult r = RunProgram("zuda", {"/RUN:'Menu ZUMENU,,(1,0)'"}, root_, "<Dump>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  const std::string shot = Screen(r.screens, 1);
  EXPECT_TRUE(Has(shot, "Not defined")) << shot;
  EXPECT_FALSE(Has(shot, "Customers")) << shot;  // the start menu was not opened
}

TEST_F(MenuRun, ApStartChoosesAnotherStartMenu) {
  WithMenus();
  const RunResult r = RunProgram("zuda", {"/APSTART:OTHER"}, root_, "<Dump><Click 1501><Dump>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  const std::string shot = Screen(r.screens, 1);
  EXPECT_TRUE(Has(shot, "First of other") && Has(shot, "Second of other")) << shot;
  EXPECT_FALSE(Has(shot, "Customers")) << shot;
  EXPECT_TRUE(Has(Screen(r.screens, 2), "Inside")) << r.screens;
}

TEST_F(MenuRun, WithoutAStartMenuTheGeneratedMenuIsShownAndDeleted) {
  const RunResult r = RunProgram("zuda", {"/APSTART:NOSUCH"}, root_, "<Dump><Click 1500><Dump>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  EXPECT_TRUE(Has(Screen(r.screens, 1), "File Maintenance")) << r.screens;
  const std::string files = Screen(r.screens, 2);
  EXPECT_TRUE(Has(files, "clientes") && Has(files, "articulos")) << files;
  EXPECT_FALSE(TemporaryFilesLeft(root_));
}

TEST_F(MenuRun, OneCharacterApplicationNameStartsAndEndsCleanly) {
  WithMenus();
  const RunResult r = RunProgram("zuda", {"/APNAME:X"}, root_, "<Dump>");
  EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
  // The dictionary is not loaded, and that is no error: nothing is reported.
  EXPECT_FALSE(Has(r.screens, "Error")) << r.screens;
  EXPECT_FALSE(Has(r.screens, "LOADSTRERROR")) << r.screens;
  EXPECT_FALSE(TemporaryFilesLeft(root_));
}

}  // namespace
}  // namespace zuda::e2e
