// The error record: LastError (code and area of the first error since the last clear) and the
// pending message, which lives in environment item (9, 9) so that applications can read it like
// any other item.
//
// States of the LastError: clear (code 0) -> set by the first recorded code of 128 or above ->
// replaced only by a forced record (which also clears it, with code 0).
#include "core/error_record.h"

#include <cstring>

#include "core/env_table.h"
#include "core/string_area.h"

namespace zuda {
namespace {

constexpr StrVal kAreaNames[] = {
    Lit("STRINGINIT"),   Lit("STRINGASSIGN"),  Lit("STRCONCAT"),     Lit("VARNMASSIGN"),
    Lit("SQLCONNECT"),   Lit("SQLEXEC"),       Lit("EXEC_COMPILER"), Lit("Malloc-MemAcums"),
    Lit("ExecRunTime"),  Lit("VarStruct"),     Lit("ExpExec"),       Lit("Sort"),
    Lit("BufferFld"),    Lit("DynStrings"),    Lit("StructFuncs"),   Lit("FormatStrings"),
    Lit("Streams"),      Lit("DataFile"),      Lit("LocalLists"),    Lit("Screens"),
    Lit("Devices"),      Lit("HtmlScan"),
};
constexpr uint16_t kAreaCount = sizeof(kAreaNames) / sizeof(kAreaNames[0]);
static_assert(kAreaCount == static_cast<uint16_t>(ErrorArea::kHtmlScan));

// Longest old text kept in front of an appended one.
constexpr uint16_t kAppendKeep = 1024;
constexpr char kCarriageReturn = '\r';

LastErrorValue g_last_error;

// Length of the old text that stays in front of an appended text: cut back at the last carriage
// return while longer than 1024 bytes; a long text without one is cut to its first 1024 bytes.
uint16_t keptLength(StrVal old) noexcept {
  uint16_t length = old.length;
  while (length > kAppendKeep) {
    uint16_t cr = length;
    while (cr > 0 && old.text[cr - 1] != kCarriageReturn) --cr;
    length = cr > 0 ? static_cast<uint16_t>(cr - 1) : kAppendKeep;
  }
  return length;
}

}  // namespace

StrVal ErrorAreaName(uint16_t area) noexcept {
  if (area == 0 || area > kAreaCount) return kEmptyText;
  return kAreaNames[area - 1];
}

uint16_t RecordError(int condition, ErrorArea area, ErrCode code, uint16_t result) noexcept {
  if (condition == 0) return 0;
  if ((g_last_error.code == 0 && code >= err::kFirstError) || condition == kRecordForce) {
    g_last_error.code = code;
    g_last_error.area = static_cast<uint16_t>(area);
  }
  return result;
}

StrVal RecordErrorStr(int condition, ErrorArea area, ErrCode code, StrVal value) noexcept {
  if (condition == 0) return value;
  RecordError(condition, area, code, 0);
  return ErrStr(code);
}

LastErrorValue LastError() noexcept { return g_last_error; }

void ClearLastError() noexcept { g_last_error = LastErrorValue{}; }

ErrCode SetPendingMessage(ErrCode code, StrVal text, bool append) noexcept {
  if (!EnvExists() || text.IsError()) return code;
  const StrVal old = EnvRead(env::kSystemTexts, env::kPendingMessage);
  if (!append || old.length == 0) {
    // The detail is best effort: a table too full for it leaves the code to tell.
    (void)EnvWrite(env::kSystemTexts, env::kPendingMessage, text);
    return code;
  }
  const uint16_t kept = keptLength(old);
  const uint32_t total = uint32_t{kept} + 2 + text.length;
  if (total > 0xFFFF) {
    // Longer than any item can be: refused like a write that does not fit the table.
    RecordError(kRecordIf, ErrorArea::kStringAssign, err::kLoadStrError, 0);
    return code;
  }
  AreaFrame frame;
  char* joined = AreaPushBytes(static_cast<uint16_t>(total), 255);
  if (joined == nullptr) return code;
  std::memcpy(joined, old.text, kept);
  joined[kept] = '\r';
  joined[kept + 1] = '\n';
  if (text.length) std::memcpy(joined + kept + 2, text.text, text.length);
  (void)EnvWrite(env::kSystemTexts, env::kPendingMessage, StrVal{joined, static_cast<uint16_t>(total)});
  return code;
}

StrVal PendingMessage() noexcept {
  if (!EnvExists()) return kEmptyText;
  return EnvRead(env::kSystemTexts, env::kPendingMessage);
}

void ClearPendingMessage() noexcept {
  if (!EnvExists()) return;
  // Item (9, 9) goes. When later items of section 9 exist they keep their numbers (they belong
  // to other modules), so the item is emptied instead of removed; a section that does not reach
  // item 9 is left as it is.
  const uint16_t count = EnvCount(env::kSystemTexts);
  if (count == env::kPendingMessage + 1) {
    (void)EnvDelete(env::kSystemTexts, env::kPendingMessage);
  } else if (count > env::kPendingMessage + 1) {
    (void)EnvWrite(env::kSystemTexts, env::kPendingMessage, kEmptyText);
  }
}

}  // namespace zuda
