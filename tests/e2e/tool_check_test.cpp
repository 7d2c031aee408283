// zuda-tool check as application authors run it: the demo passes clean; a copy of the demo with
// one planted fault per kind of file (tests/fixtures/tools/check: relations, menu, screen,
// procedure, report list, layout, help file, language file) gets one line per fault naming its
// file and line, and the highest code as exit code; no file of the folder changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[e.path().string()] = ReadAll(e.path());
  }
  return files;
}

TEST(ToolCheck, TheDemoIsClean) {
  DeviceRoot root;
  PutDemoApp(root);
  const auto before = Snapshot(root.path());
  const RunResult r = RunProgram("zuda-tool", {"check"}, root, "");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Snapshot(root.path()), before);
}

TEST(ToolCheck, EachPlantedFaultIsNamedWithItsFileAndLine) {
  DeviceRoot root;
  PutDemoApp(root);
  const std::filesystem::path faults = std::string(ZUDA_FIXTURES) + "/tools/check";
  for (const auto& e : std::filesystem::directory_iterator(faults)) {
    root.Write(kApps + e.path().filename().string(), ReadAll(e.path()));
  }
  const auto before = Snapshot(root.path());
  const RunResult r = RunProgram("zuda-tool", {"check"}, root, "");
  EXPECT_EQ(r.exit_code, 177) << r.err;
  EXPECT_EQ(r.out,
            "ZUREL.DAT:3: 151 Error BADFILENUMBER: ZUREL.DAT: 75 to nowhere:1R1K1=CODIGO{1}\n"
            "CLI.PAN:5: 177 Error ScreenStructErr: 1 3xx 1 2 30A\n"
            "OPEN.PRC:3: 147 Error SINTAXERROR(EXEC_COMPILER): Begin of Conditional or loop "
            "without Final (Loop, Endif...) in line 2 (+ remmarks)\n"
            "VL_LANG_EN.MSJ:2: 163 Error BADINPUTDATA (a message line begins with its four-digit "
            "code: 012 short code)\n"
            "ZUCLI.PDC:6: 163 Error BADINPUTDATA (x2 17broken line number)\n"
            "ZUHELP.HLP:56: 163 Error BADINPUTDATA (a help line begins with its page number: "
            "Customer code again)\n"
            "ZUMENU.PMT:3: 163 Error BADINPUTDATA (unknown verb: MantMian ART,1,66,7,2)\n"
            "ZUreport.ppn:6: 164 Error File Not Found (ZUCLIENTS.PDC)\n");
  EXPECT_EQ(Snapshot(root.path()), before);
}

TEST(ToolCheck, AFolderWithoutDictionaryOrWithoutFolder) {
  DeviceRoot root;
  root.Write(std::string(kApps) + "ZUMENU.PMT", "Top\r\n\tOpen,MantAuto 4\r\n");
  const RunResult r = RunProgram("zuda-tool", {"check"}, root, "");
  EXPECT_EQ(r.exit_code, 164) << r.err;
  EXPECT_EQ(r.out.rfind("ZUDICC.DAT:0: 164 Error File Not Found", 0), 0u) << r.out;
  EXPECT_TRUE(Has(r.out, "ZUMENU.PMT:2: 161")) << r.out;

  const RunResult none = RunProgram("zuda-tool", {"check", "--dpath", "\\nowhere"}, root, "");
  EXPECT_EQ(none.exit_code, 164);
  EXPECT_TRUE(Has(none.err, "does not exist")) << none.err;
  EXPECT_EQ(RunProgram("zuda-tool", {"check", "extra"}, root, "").exit_code, 158);
}

}  // namespace
}  // namespace zuda::e2e
