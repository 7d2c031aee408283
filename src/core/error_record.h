// The error record: the first error since the last report (LastError with its ErrorArea) and
// the detail text that travels beside a code to that report (PendingMessage, environment item
// (9, 9)).
//
// Detail is recorded where an error arises and the code travels up; only the top of a command
// reports it (messages/report.h) and so clears both.
#pragma once

#include "core/strval.h"

namespace zuda {

// The context in which an error was recorded (1-based; 0 none).
enum class ErrorArea : uint16_t {
  kNone = 0,
  kStringInit = 1,
  kStringAssign = 2,
  kStrConcat = 3,
  kVarNameAssign = 4,
  kSqlConnect = 5,
  kSqlExec = 6,
  kExecCompiler = 7,
  kMallocMemAcums = 8,
  kExecRunTime = 9,
  kVarStruct = 10,
  kExpExec = 11,
  kSort = 12,
  kBufferField = 13,
  kDynStrings = 14,
  kStructFuncs = 15,
  kFormatStrings = 16,
  kStreams = 17,
  kDataFile = 18,
  kLocalLists = 19,
  kScreens = 20,
  kDevices = 21,
  kHtmlScan = 22,
};

// Names of the areas, in order from area 1.
StrVal ErrorAreaName(uint16_t area) noexcept;

struct LastErrorValue {
  ErrCode code = 0;
  uint16_t area = 0;
};

inline constexpr int kRecordIf = 1;
inline constexpr int kRecordForce = 2;

// Returns r, or 0 when condition is 0. With a condition, the LastError becomes (e, a) when it is
// clear and e >= 128, or always when condition is 2 (force). RecordError(2, kNone, 0, 0) clears.
uint16_t RecordError(int condition, ErrorArea area, ErrCode code, uint16_t result) noexcept;
// The StrVal form: the error value carrying e when condition is not 0, else `value`.
StrVal RecordErrorStr(int condition, ErrorArea area, ErrCode code, StrVal value) noexcept;
LastErrorValue LastError() noexcept;
void ClearLastError() noexcept;

// Replaces (or, with append, extends) the pending message and returns `code`. Appending to a
// non-empty text first cuts it back at its last carriage return while it is longer than 1024
// bytes (to 1024 bytes when it has none), then adds "\r\n" and the text.
ErrCode SetPendingMessage(ErrCode code, StrVal text, bool append) noexcept;
StrVal PendingMessage() noexcept;  // view of item (9, 9)
void ClearPendingMessage() noexcept;  // deletes item (9, 9)

}  // namespace zuda
