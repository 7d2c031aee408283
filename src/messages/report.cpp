// Error texts, reports, message boxes and the assertion log.
//
// A message box goes through the window layer's MessageBoxShow: the kind chooses buttons, icon
// and default title; the platform's answer 1 … 7 becomes an answer character. Text and title
// are copied onto the string area first, since the box's modal loop dispatches other windows'
// messages, which may change the environment items the views point into.
//
// The assertion log is "assertions.log" in the device root: the name is used as it is, like
// every name without a folder, so the log is found in one place whatever application runs and
// also for assertions that fail before an application folder is known.
#include "messages/report.h"

#include <cstdio>
#include <ctime>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "messages/catalog.h"
#include "messages/codes.h"
#include "platform/files.h"
#include "platform/window.h"

namespace zuda {
namespace {

struct BoxKindEntry {
  uint32_t style;
  StrVal title;  // code of the default title
};

constexpr BoxKindEntry kBoxKinds[] = {
    {kMbIconInformation | kMbOk, Lit("0014")},
    {kMbIconExclamation | kMbOk, Lit("0012")},
    {kMbIconInformation | kMbOkCancel, Lit("0014")},
    {kMbIconStop | kMbOk, Lit("0013")},
    {kMbIconStop | kMbRetryCancel, Lit("0012")},
    {kMbIconInformation | kMbYesNo, Lit("0014")},
    {kMbIconInformation | kMbYesNoCancel, Lit("0014")},
};
constexpr uint8_t kBoxKindCount = sizeof(kBoxKinds) / sizeof(kBoxKinds[0]);

constexpr ErrCode kLastWarning = 120;
constexpr ErrCode kReportedSoftWithDetail = err::kBadUserData;  // kBadUserData, like kInformation

// The first character of item n of message 0011 ("Yy,Nn"); the English answer when a language
// file leaves the item empty, so that an answer is never 0.
uint16_t answerCharacter(uint16_t item) noexcept {
  const StrVal pair = Item(MessageText("0011"), ',', item);
  if (pair.empty()) return item == 1 ? 'Y' : 'N';
  return pair[0];
}

// The date of today in the date formatter's form 2 (two-digit day and month in the order of the
// language, four-digit year, joined by "-") and the time in its time form 1 (HH:MM).
void formatNow(char (&date)[16], char (&time_of_day)[8]) noexcept {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const uint16_t language = CurrentLanguageNumber();
  const bool day_first = language == 2 || language == 3 || language == 5;  // ES, FR, IT
  const int first = day_first ? local.tm_mday : local.tm_mon + 1;
  const int second = day_first ? local.tm_mon + 1 : local.tm_mday;
  const int year = (local.tm_year + 1900) % 10000;
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", first % 100, second % 100, year);
  std::snprintf(time_of_day, sizeof time_of_day, "%02d:%02d", local.tm_hour % 100,
                local.tm_min % 100);
}

}  // namespace

StrVal ErrorText(ErrCode code) noexcept {
  AreaFrame frame;
  // Loads the catalogue (on the first call of a run) before any view into the environment is
  // taken: the load rewrites environment items.
  const StrVal error_prefix = MessageText("0009");
  const StrVal success = MessageText("0005");
  const StrVal warning = MessageText("0008");

  const LastErrorValue last = LastError();
  if (code == kNotFound) code = last.code != 0 ? last.code : kNotFound;
  const StrVal pending = PendingMessage();

  StrVal base;
  if (code == 0) {
    base = success;
  } else if (code <= kLastWarning) {
    base = warning;
  } else if ((code == err::kInformation || code == kReportedSoftWithDetail) && !pending.empty()) {
    base = pending;
  } else {
    base = ErrorName(code);
  }
  if (code < err::kFirstError) return frame.Return(base);

  StrVal text = AreaConcat(error_prefix, base);
  const StrVal area = ErrorAreaName(last.area);
  if (!area.empty()) {
    text = AreaConcat(text, Lit("("));
    text = AreaConcat(text, area);
    text = AreaConcat(text, Lit(")"));
  }
  if (!pending.empty()) {
    text = AreaConcat(text, Lit(": "));
    text = AreaConcat(text, pending);
  }
  return frame.Return(text);
}

ErrCode ReportError(ErrCode code) noexcept {
  {
    AreaFrame frame;
    StrVal text = ErrorText(code);
    if (text.IsError()) text = ErrorName(code);  // no room on the area: the name alone
    if (code >= err::kFirstError) {
      MessageBox(text, MessageText("0013"), MessageBoxKind::kError);
    } else if (code == 0) {
      // Success is no warning: the information icon, under the same title.
      MessageBox(text, MessageText("0012"), MessageBoxKind::kInformation);
    } else {
      MessageBox(text, MessageText("0012"), MessageBoxKind::kNotice);
    }
  }
  // The error has been told: the next report names the area of its own error, not this one's.
  ClearPendingMessage();
  ClearLastError();
  return 0;
}

uint16_t MessageBox(StrVal text, StrVal title, MessageBoxKind kind, bool secondIsDefault) noexcept {
  uint8_t index = static_cast<uint8_t>(kind);
  if (index >= kBoxKindCount) index = 0;
  const BoxKindEntry& entry = kBoxKinds[index];

  AreaFrame frame;
  const uint16_t yes = answerCharacter(1);
  const uint16_t no = answerCharacter(2);
  if (text.IsError()) text = kEmptyText;
  if (title.IsError() || title.empty()) title = MessageText(entry.title);
  // Own copies: the views may point into environment items.
  const StrVal text_copy = AreaPushCopy(text);
  const StrVal title_copy = AreaPushCopy(title);
  if (!text_copy.IsError()) text = text_copy;
  if (!title_copy.IsError()) title = title_copy;

  if (WindowTopLevelCount() == 0) MessageDiscardQueued();
  const int answer = MessageBoxShow(WindowTopmost(), text, title,
                                    entry.style | (secondIsDefault ? kMbDefaultButton2 : 0));
  switch (answer) {
    case kAnswerOk:
    case kAnswerRetry:
    case kAnswerYes:
      return yes;
    case kAnswerNo:
      return no;
    default:
      return kAnswerEscape;  // Cancel, Abort, Ignore, or a box that could not be shown
  }
}

int Assertion(int condition, StrVal name) noexcept {
  if (condition != 0) return condition;
  MessageBox(name, Lit(kAssertionTitle), MessageBoxKind::kError);
  return AppendAssertionLog(Lit(kAssertionLogName), name);
}

ErrCode AppendAssertionLog(StrVal file, StrVal name) noexcept {
  AreaFrame frame;
  if (name.IsError()) name = kEmptyText;
  const uint16_t slot = FileOpen(file, fileflag::kAppend | fileflag::kQuiet);
  if (FileOpenFailed(slot)) {
    return SetPendingMessage(err::kFileNotFound, file, false);
  }
  char date[16];
  char time_of_day[8];
  formatNow(date, time_of_day);
  const StrVal header =
      AreaFormat(128, "*****************************\r\n Date:%s - Time:%s - User:%s\r\n", date,
                 time_of_day, "0");
  ErrCode rc = StrCheck(header);
  if (rc == 0) rc = FileWriteAll(slot, kFileEnd, header);
  if (rc == 0 && !name.empty()) rc = FileWriteAll(slot, kFileEnd, name);
  if (rc == 0) rc = FileWriteAll(slot, kFileEnd, Lit("\r\n**********************\r\n\r\n"));
  FileClose(slot);
  if (rc != 0) return SetPendingMessage(err::kFileIo, file, false);
  return 0;
}

}  // namespace zuda
