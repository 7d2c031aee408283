// Error texts, reports, message boxes (through the headless back end's key script) and the
// assertion log.
#include "messages/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/root_fixture.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "messages/catalog.h"
#include "platform/device_root.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// Checks the texts built for error codes, the message boxes that show them and the log of failed
// assertions. A test that needs other wording writes VL_LANG_EN.MSJ into the device root, and the
// next lookup picks it up. Boxes are answered by the key script passed to StartHeadlessForTest,
// and the backend it returns gives back the drawn screen as text. The pending message, the last
// error and the string area outlive a call, so tests set or clear them first and compare AreaTop
// around a call to see what stays behind.
class ReportTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    MessageCatalogReset();
    ASSERT_EQ(SetDefaultLanguage(), 0);
  }
  // Some tests leave the backend of their last box running, so the window system is stopped here,
  // before the catalog and the root go.
  void TearDown() override {
    WindowSystemStop();
    MessageCatalogReset();
    DeviceRootTest::TearDown();
  }
  std::string ReadFile(const std::string& relative) {
    std::ifstream in(std::filesystem::path(root_) / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

};

TEST_F(ReportTest, ErrorTexts) {
  struct Case {
    ErrCode code;
    const char* pending;  // null: none
    ErrCode last_code;
    ErrorArea last_area;
    const char* expected;
  };
  // Code 57 drops the pending text, while 126 and 121 show it alone and have a fallback without
  // it. For 186 the area comes from the recorded error, although that one has code 130. 0xFFFF
  // takes its text from the recorded code, here 159, and ends as "Undefined" when nothing is
  // recorded.
  const Case cases[] = {
      {0, nullptr, 0, ErrorArea::kNone, "Process Completed Succesfully"},
      {57, nullptr, 0, ErrorArea::kNone, "Warning "},
      {57, "detail", 0, ErrorArea::kNone, "Warning "},
      {145, nullptr, 0, ErrorArea::kNone, "Error OUTOFMEMORY"},
      {126, "Bad date", 0, ErrorArea::kNone, "Bad date"},
      {126, nullptr, 0, ErrorArea::kNone, "Bad user data"},
      {121, "Saved", 0, ErrorArea::kNone, "Saved"},
      {121, nullptr, 0, ErrorArea::kNone, "Undefined"},
      {122, "ignored", 0, ErrorArea::kNone, "User Canceled"},
      {186, nullptr, 0, ErrorArea::kNone, "Error Undefined"},
      {186, "x", 130, ErrorArea::kStreams, "Error Undefined(Streams): x"},
      {182, nullptr, 0, ErrorArea::kNone, "Error Undefined"},
      {164, "MENU.PPN", 164, ErrorArea::kDataFile, "Error File Not Found(DataFile): MENU.PPN"},
      {0xFFFF, nullptr, 159, ErrorArea::kDynStrings, "Error STROUTBOUND(DynStrings)"},
      {0xFFFF, nullptr, 0, ErrorArea::kNone, "Error Undefined"},
  };
  for (const Case& c : cases) {
    // A record or text left by the row before would add its area or detail to this one.
    ClearLastError();
    ClearPendingMessage();
    if (c.last_code != 0) RecordError(kRecordForce, c.last_area, c.last_code, 0);
    if (c.pending != nullptr) SetPendingMessage(0, StrFromC(c.pending), false);
    // Taken after the pending text is set, so the check below counts only what ErrorText pushes:
    // exactly one string, whatever pieces it was joined from.
    const AreaMark top = AreaTop();
    EXPECT_EQ(Str(ErrorText(c.code)), c.expected) << "code " << c.code;
    EXPECT_EQ(AreaTop(), top + 1) << "code " << c.code;
  }
}

TEST_F(ReportTest, ErrorTextUsesTheLanguageFile) {
  // Message 0005 is the success text and 0009 the word put before an error; its trailing blank
  // separates it from "File Not Found". The temporary stream closes at the end of the statement,
  // so the file is complete before the first lookup.
  std::ofstream(std::filesystem::path(root_) / "VL_LANG_EN.MSJ") << "0005 Hecho\n0009 Fallo \n";
  EXPECT_EQ(Str(ErrorText(0)), "Hecho");
  EXPECT_EQ(Str(ErrorText(164)), "Fallo File Not Found");
}

TEST_F(ReportTest, MessageBoxAnswers) {
  struct Case {
    MessageBoxKind kind;
    const char* keys;
    uint16_t expected;
  };
  // Accepting with O, R or Enter answers 'Y' just as Y does, and C gives the same kAnswerEscape as
  // the Esc key. Kind 9 is not a named kind and behaves like a box that Enter accepts.
  const Case cases[] = {
      {MessageBoxKind::kYesNo, "Y", 'Y'},
      {MessageBoxKind::kYesNo, "N", 'N'},
      {MessageBoxKind::kYesNoCancel, "C", kAnswerEscape},
      {MessageBoxKind::kYesNoCancel, "<Esc>", kAnswerEscape},
      {MessageBoxKind::kYesNoCancel, "N", 'N'},
      {MessageBoxKind::kOkCancel, "O", 'Y'},
      {MessageBoxKind::kOkCancel, "C", kAnswerEscape},
      {MessageBoxKind::kRetryCancel, "R", 'Y'},
      {MessageBoxKind::kRetryCancel, "C", kAnswerEscape},
      {MessageBoxKind::kInformation, "<Enter>", 'Y'},
      {MessageBoxKind::kNotice, "<Enter>", 'Y'},
      {MessageBoxKind::kError, "<Enter>", 'Y'},
      {static_cast<MessageBoxKind>(9), "<Enter>", 'Y'},
  };
  for (const Case& c : cases) {
    StartHeadlessForTest(c.keys);
    EXPECT_EQ(MessageBox(Lit("Question?"), kEmptyText, c.kind), c.expected)
        << "kind " << int(c.kind) << " keys " << c.keys;
    WindowSystemStop();
  }
}

TEST_F(ReportTest, MessageBoxTitlesAndIcons) {
  struct Case {
    MessageBoxKind kind;
    const char* title;
    const char* icon;  // as the window layer draws it
  };
  // Title and icon are chosen separately: kRetryCancel shares its title with kNotice but its icon
  // with kError. The unnamed kind 7 looks like kInformation.
  const Case cases[] = {
      {MessageBoxKind::kInformation, "Information Request", "(i)"},
      {MessageBoxKind::kNotice, "Information Message", "(!)"},
      {MessageBoxKind::kOkCancel, "Information Request", "(i)"},
      {MessageBoxKind::kError, "Fatal Error Ocurred", "(X)"},
      {MessageBoxKind::kRetryCancel, "Information Message", "(X)"},
      {MessageBoxKind::kYesNo, "Information Request", "(i)"},
      {MessageBoxKind::kYesNoCancel, "Information Request", "(i)"},
      {static_cast<MessageBoxKind>(7), "Information Request", "(i)"},
  };
  for (const Case& c : cases) {
    HeadlessBackend* backend = StartHeadlessForTest("<Esc>");
    MessageBox(Lit("Body text"), kEmptyText, c.kind);
    const std::string screen = backend->SnapshotText();
    EXPECT_NE(screen.find(c.title), std::string::npos) << int(c.kind) << "\n" << screen;
    EXPECT_NE(screen.find(std::string(c.icon) + " Body text"), std::string::npos) << screen;
    WindowSystemStop();
  }
  HeadlessBackend* backend = StartHeadlessForTest("<Esc>");
  MessageBox(Lit("Body text"), Lit("Own title"), MessageBoxKind::kError);
  EXPECT_NE(backend->SnapshotText().find("Own title"), std::string::npos);
  EXPECT_EQ(backend->SnapshotText().find("Fatal Error"), std::string::npos);
}

TEST_F(ReportTest, AnswerCharactersComeFromMessage0011) {
  std::ofstream(std::filesystem::path(root_) / "VL_LANG_EN.MSJ") << "0011 Ss,Nn\n";
  // The script still presses Y, but the value returned is the first letter of the pair in message
  // 0011, so "Ss" gives 'S'.
  StartHeadlessForTest("Y");
  EXPECT_EQ(MessageBox(Lit("?"), kEmptyText, MessageBoxKind::kYesNo), 'S');
  WindowSystemStop();
  StartHeadlessForTest("N");
  EXPECT_EQ(MessageBox(Lit("?"), kEmptyText, MessageBoxKind::kYesNo), 'N');
}

// With no window system running the caller gets the cancelling answer, so a question nobody saw
// does not count as a yes.
TEST_F(ReportTest, ABoxThatCannotBeShownAnswersAsCancel) {
  WindowSystemStop();
  EXPECT_EQ(MessageBox(Lit("?"), kEmptyText, MessageBoxKind::kYesNo), kAnswerEscape);
}

TEST_F(ReportTest, ReportErrorShowsTheTextAndClearsTheErrorRecord) {
  RecordError(kRecordIf, ErrorArea::kDataFile, err::kFileNotFound, 0);
  SetPendingMessage(0, Lit("MENU.PPN"), false);
  HeadlessBackend* backend = StartHeadlessForTest("<Enter>");
  const AreaMark top = AreaTop();
  EXPECT_EQ(ReportError(err::kFileNotFound), 0);
  // ErrorText leaves its result on the string area; ReportError has to take it off again.
  EXPECT_EQ(AreaTop(), top);
  std::string screen = backend->SnapshotText();
  EXPECT_NE(screen.find("Error File Not Found(DataFile): MENU.PPN"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Fatal Error Ocurred"), std::string::npos) << screen;
  // The report uses up the pending text and the recorded error; left in place, they would turn up
  // in the next one.
  EXPECT_EQ(Str(PendingMessage()), "");
  EXPECT_EQ(LastError().code, 0);
  WindowSystemStop();

  // The next report names the area of its own error, not the one told before.
  RecordError(kRecordIf, ErrorArea::kExpExec, err::kSyntaxError, 0);
  backend = StartHeadlessForTest("<Enter>");
  EXPECT_EQ(ReportError(err::kSyntaxError), 0);
  screen = backend->SnapshotText();
  EXPECT_NE(screen.find("Error SINTAXERROR(ExpExec)"), std::string::npos) << screen;
  WindowSystemStop();

  SetPendingMessage(0, Lit("Saved"), false);
  backend = StartHeadlessForTest("<Enter>");
  EXPECT_EQ(ReportError(err::kInformation), 0);
  screen = backend->SnapshotText();
  EXPECT_NE(screen.find("Saved"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Information Message"), std::string::npos) << screen;
  EXPECT_EQ(Str(PendingMessage()), "");
}

// Today in the numeric form with a four-digit year, month first (EN) or day first (ES).
std::string Today(bool day_first) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  // tm_mon counts from 0 and tm_year from 1900, so 4 March 2021 (2 and 121) gives 03-04-2021 with
  // the month first and 04-03-2021 with the day first.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", day_first ? local.tm_mday : local.tm_mon + 1,
                day_first ? local.tm_mon + 1 : local.tm_mday, local.tm_year + 1900);
  return text;
}

TEST_F(ReportTest, AssertionsAreLoggedInTheDeviceRoot) {
  EXPECT_EQ(Assertion(5, "Never"), 5);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_) / "assertions.log"));

  HeadlessBackend* backend = StartHeadlessForTest("<Enter>");
  const std::string before = Today(false);
  EXPECT_EQ(Assertion(0, "MantWindow"), 0);
  EXPECT_NE(backend->SnapshotText().find("Assertion Fail"), std::string::npos);
  EXPECT_NE(backend->SnapshotText().find("MantWindow"), std::string::npos);
  // Changing the language between the two failures makes the second entry put the day first, which
  // is why before and after are built in different orders.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, Lit("ES")), 0);
  EXPECT_EQ(Assertion(0, "DataFileCtrl"), 0);
  const std::string after = Today(true);

  const std::string log = ReadFile("assertions.log");
  const std::regex entry(
      "\\*{29}\r\n Date:(\\d\\d-\\d\\d-\\d{4}) - Time:\\d\\d:\\d\\d - User:0\r\n"
      "MantWindow\r\n\\*{22}\r\n\r\n"
      "\\*{29}\r\n Date:(\\d\\d-\\d\\d-\\d{4}) - Time:\\d\\d:\\d\\d - User:0\r\n"
      "DataFileCtrl\r\n\\*{22}\r\n\r\n");
  std::smatch match;
  // regex_match has to cover the whole file, so a third entry, for instance from the passing
  // assertion above, would fail it.
  ASSERT_TRUE(std::regex_match(log, match, entry)) << log;
  EXPECT_EQ(match[1].str(), before);
  EXPECT_EQ(match[2].str(), after);
}

TEST_F(ReportTest, AnAssertionLogThatDoesNotOpenGives164) {
  // A folder under the log's name makes the open fail. AppendAssertionLog then returns the code
  // and leaves the name pending, and Assertion hands that code on instead of the 0 it gives when
  // the log can be written.
  std::filesystem::create_directory(std::filesystem::path(root_) / "assertions.log");
  EXPECT_EQ(AppendAssertionLog(Lit("assertions.log"), Lit("X")), err::kFileNotFound);
  EXPECT_EQ(Str(PendingMessage()), "assertions.log");
  EXPECT_EQ(Assertion(0, "X"), err::kFileNotFound);
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(root_) / "assertions.log"));
}

}  // namespace
}  // namespace zuda
