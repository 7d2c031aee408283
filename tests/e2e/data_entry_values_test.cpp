// Field values through the real zuda program, one row per type letter and width: a value typed
// into a maintenance window is stored in its stored form; a stored record shows it; showing the
// record, passing through every field and saving a change elsewhere writes the other fields
// back byte for byte; and an Accept dialog gives back what was typed, and what its defaults
// were when it is confirmed unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

struct ValueCase {
  const char* label;    // the field's label on the screen (and its name in the dictionary)
  const char* type;     // type letter of the screen line and the dictionary
  int width;            // width in both
  const char* typed;    // what the user types
  const char* stored;   // the field's bytes in the data file
  const char* shown;    // what the field shows, as a snapshot draws it ("_" for empty cells)
  const char* dialog;   // the value an Accept dialog gives back for the same entry
};

// The first field is the key. English dates are month-day; six-wide dates are typed and shown
// as DDMMYY.
const ValueCase kCases[] = {
    {"KEY", "A", 4, "K1", "K1  ", "", "K1"},
    {"C6", "C", 6, "12", "12    ", "12____", "12"},
    {"B6", "B", 6, "34", "34    ", "34____", "34"},
    {"L1", "L", 1, "y", "1", "_Y", "1"},  // (an edit control is at least two cells wide)
    {"L3", "L", 3, "y", "  1", "YES", "  1"},
    {"D6", "D", 6, "150324", "240315", "150324", "240315"},
    {"D8", "D", 8, "03-15-24", "20240315", "03-15-24", "20240315"},
    {"D10", "D", 10, "03-15-2024", "  20240315", "03-15-2024", "20240315"},
    {"F8", "F", 8, "04-01-25", "20250401", "04-01-25", "20250401"},
    {"N2", "2", 8, "12.5", "   12.50", "   12.50", "   12.50"},
    {"N5", "N", 5, "7", "    7", "    7", "    7"},
    {"A10", "A", 10, "hello", "hello     ", "hello_____", "hello"},
};
constexpr size_t kCount = sizeof kCases / sizeof kCases[0];

std::string Two(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%2d", n);
  return text;
}

// One data file VALS with a field per case; a screen with a label and a field per case; a menu
// with the maintenance window and two Accept dialogs (typed, and with defaults), each followed
// by an entry that writes the dialog's values list to a file.
void PutApplication(const DeviceRoot& root) {
  std::string dictionary = "01*  *01VALS\r\n";
  std::string screen;
  std::string typedForm;
  std::string defaultsForm;
  for (size_t i = 0; i < kCount; ++i) {
    const ValueCase& c = kCases[i];
    char line[64];
    std::snprintf(line, sizeof line, "01%10d %s%s\r\n", c.width, c.type, c.label);
    dictionary += line;
    const int row = static_cast<int>(i) + 1;
    std::snprintf(line, sizeof line, "\" 10%s 2%12s\"\r\n", Two(row).c_str(),
                  (std::string(c.label) + ":").c_str());
    screen += line;
    std::snprintf(line, sizeof line, "\" 11%s15 1%s%s%s\"\r\n", Two(row).c_str(),
                  Two(row).c_str(), Two(c.width).c_str(), c.type);
    screen += line;
    if (i == 0) continue;
    const bool text = std::string("ABCDF").find(c.type[0]) != std::string::npos;
    const std::string item = "'" + std::string(c.label) + ":':'" + c.type +
                             std::to_string(c.width) + "':V" + std::to_string(row) +
                             (text ? "$" : "#");
    typedForm += (typedForm.empty() ? "" : ",") + item;
    defaultsForm += (defaultsForm.empty() ? "" : ",") + item + ":'" + c.stored + "'";
  }
  dictionary += "31 by key        <   1  4\r\n";
  root.Write(std::string(kApps) + "ZUDICC.DAT", dictionary);
  root.Write(std::string(kApps) + "VAL.PAN", screen);
  root.Write(std::string(kApps) + "ZUMENU.PMT",
             "Values,MantMain VAL,1,66,16,1\r\n"
             "Typed,Accept " + typedForm + "\r\n"
             "Values typed,ExpEval WRITE('typed.txt';-3;_$(9;7))\r\n"
             "Defaults,Accept " + defaultsForm + "\r\n"
             "Values kept,ExpEval WRITE('kept.txt';-3;_$(9;7))\r\n");
}

class DataEntryValues : public ::testing::Test {
 protected:
  void SetUp() override { PutApplication(root_); }
  RunResult Zuda(const std::string& keys) {
    RunResult r = RunProgram("zuda", {}, root_, keys);
    EXPECT_EQ(r.exit_code, 0) << r.err << r.screens;
    return r;
  }
  std::string Record() { return ReadAll(root_.path() / kDocuments / "vals.FD"); }
  std::string File(const std::string& name) { return ReadAll(root_.path() / name); }

  DeviceRoot root_;
};

// A snapshot with the caret of the focused field drawn as the empty cell it stands on.
std::string WithoutCaret(std::string screen) {
  const std::string caret = "\xE2\x96\x88";  // U+2588, in UTF-8
  for (size_t at = screen.find(caret); at != std::string::npos; at = screen.find(caret, at)) {
    screen.replace(at, caret.size(), "_");
  }
  return screen;
}

std::string AllStored() {
  std::string record;
  for (const ValueCase& c : kCases) record += c.stored;
  return record;
}

TEST_F(DataEntryValues, EveryTypeIsStoredShownAndWrittenBackAsTyped) {
  // Typed: one record with every value, saved with the Save button from inside the last field.
  std::string keys = "<Click 1500>";
  for (size_t i = 0; i < kCount; ++i) keys += std::string(kCases[i].typed) + (i + 1 < kCount ? "<Tab>" : "");
  Zuda(keys + "<Click 3008>");
  const std::string typed = Record();
  ASSERT_EQ(typed.size(), AllStored().size()) << typed;
  size_t at = 0;
  for (const ValueCase& c : kCases) {
    EXPECT_EQ(typed.substr(at, std::strlen(c.stored)), c.stored) << c.label << " typed";
    at += std::strlen(c.stored);
  }

  // Loaded and shown; then every field passed through with Tab and the last one changed and
  // saved: the other fields keep their bytes.
  // (Top starts on the first data field; ten steps reach the last one.)
  std::string pass = "<Click 1500><Click 3002><Dump>";
  for (size_t i = 2; i < kCount; ++i) pass += "<Tab>";
  const RunResult shown = Zuda(pass + "<BS><BS><BS><BS><BS>world<Click 3008>");
  const std::string screen = WithoutCaret(Screen(shown.screens, 1));
  for (const ValueCase& c : kCases) {
    if (*c.shown == '\0') continue;
    EXPECT_TRUE(Has(screen, std::string(c.label) + ": " + c.shown)) << c.label << "\n" << screen;
  }
  std::string expected = AllStored();
  expected.replace(expected.size() - 10, 10, "world     ");
  EXPECT_EQ(Record(), expected);

  // Loaded and saved unchanged: nothing is written.
  Zuda("<Click 1500><Click 3002><C-End><Click 3008>");
  EXPECT_EQ(Record(), expected);
}

TEST_F(DataEntryValues, AcceptDialogsGiveBackWhatWasTypedAndTheirDefaultsUnchanged) {
  std::string keys = "<Click 1501>";
  for (size_t i = 1; i < kCount; ++i) keys += std::string(kCases[i].typed) + "<Tab>";
  // The dialog with every stored value as its default, confirmed through all its fields.
  keys += "<Click 1502><Click 1503><Dump>";
  for (size_t i = 1; i < kCount; ++i) keys += "<Tab>";
  const RunResult r = Zuda(keys + "<Click 1504>");
  std::string values;
  for (size_t i = 1; i < kCount; ++i) {
    values += (values.empty() ? "'" : ",'") + std::string(kCases[i].dialog) + "'";
  }
  EXPECT_EQ(File("typed.txt"), values) << r.screens;
  EXPECT_EQ(File("kept.txt"), values) << r.screens;
  const std::string dialog = WithoutCaret(Screen(r.screens, 1));
  for (size_t i = 1; i < kCount; ++i) {
    const ValueCase& c = kCases[i];
    EXPECT_TRUE(Has(dialog, std::string(c.label) + ":" + c.shown)) << c.label << "\n" << dialog;
  }
}

}  // namespace
}  // namespace zuda::e2e
