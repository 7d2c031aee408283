// String values and result codes: the two types every routine of the run-time passes around.
//
// A StrVal is a pointer and a 16-bit length; the bytes are not NUL-terminated and may hold NUL.
// A null pointer makes it an error value whose length field carries the ErrCode, so a chain of
// string operations can run without a test after every step: each operation first applies
// StrCheck to its inputs and hands an error on unchanged.
//
// Bytes are single-byte Windows-1252 text. They are held as `char`, but every comparison and
// every table lookup treats them as unsigned.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuda {

// 0 success, 1..120 warnings, 121..127 soft outcomes, 128 and above errors.
using ErrCode = uint16_t;
// The number of the top slot of the string area.
using AreaMark = uint16_t;
// Subsystem that owns a memory block.
using OwnerTag = uint16_t;

// Returned where a routine yields a position, an index, a slot or a handle and finds nothing.
inline constexpr uint16_t kNotFound = 0xFFFF;
inline constexpr AreaMark kNoMark = 0xFFFF;

// Result codes that have names (the names themselves live with the messages).
namespace err {
inline constexpr ErrCode kOk = 0;
inline constexpr ErrCode kInformation = 121;
inline constexpr ErrCode kUserCanceled = 122;
inline constexpr ErrCode kNullExpression = 123;
inline constexpr ErrCode kUndefWarning = 124;
inline constexpr ErrCode kTypeWarning = 125;
inline constexpr ErrCode kBadUserData = 126;
inline constexpr ErrCode kOutOfData = 127;
inline constexpr ErrCode kFirstError = 128;
inline constexpr ErrCode kTypeMismatch = 128;
inline constexpr ErrCode kLoopFailure = 129;
inline constexpr ErrCode kDiskIo = 130;
inline constexpr ErrCode kFileIo = 131;
inline constexpr ErrCode kProcedureExecution = 132;
inline constexpr ErrCode kPrcStackError = 133;
inline constexpr ErrCode kTransUpError = 134;
inline constexpr ErrCode kVarHandleError = 135;
inline constexpr ErrCode kDiskReadError = 136;
inline constexpr ErrCode kDiskWriteError = 137;
inline constexpr ErrCode kDiskOpenError = 138;
inline constexpr ErrCode kNetAccessError = 139;
inline constexpr ErrCode kBadExpression = 140;
inline constexpr ErrCode kInternalError = 141;
inline constexpr ErrCode kFarHeapInitError = 142;
inline constexpr ErrCode kScreenEnviron = 143;
inline constexpr ErrCode kIndexCmdError = 144;
inline constexpr ErrCode kOutOfMemory = 145;
inline constexpr ErrCode kStringTooLong = 146;
inline constexpr ErrCode kSyntaxError = 147;
inline constexpr ErrCode kFeatureRemoved = 148;
inline constexpr ErrCode kDimStructError = 149;
inline constexpr ErrCode kBadStringType = 150;
inline constexpr ErrCode kBadFileNumber = 151;
inline constexpr ErrCode kFormatFailure = 152;
inline constexpr ErrCode kStrConcatError = 153;
inline constexpr ErrCode kMemoryAllocError = 154;
inline constexpr ErrCode kExpCalcError = 155;
inline constexpr ErrCode kLoadStrError = 156;
inline constexpr ErrCode kVarNameError = 157;
inline constexpr ErrCode kBadCommandLine = 158;
inline constexpr ErrCode kStrOutBound = 159;
inline constexpr ErrCode kMemTestError = 160;
inline constexpr ErrCode kFileOutBound = 161;
inline constexpr ErrCode kSqlError = 162;
inline constexpr ErrCode kBadInputData = 163;
// kBadInputData also answers "not handled": a handler (a window action, the screen field hook)
// leaves the action or name to the next one.
inline constexpr ErrCode kNotHandled = kBadInputData;
inline constexpr ErrCode kFileNotFound = 164;
inline constexpr ErrCode kFileExist = 165;
inline constexpr ErrCode kFileOpening = 166;
inline constexpr ErrCode kChildExecError = 167;
inline constexpr ErrCode kDataOutBound = 168;
inline constexpr ErrCode kFileNotInit = 169;
inline constexpr ErrCode kCommonCtlError = 170;
inline constexpr ErrCode kDeviceTimeout = 171;
inline constexpr ErrCode kDeviceIoError = 172;
inline constexpr ErrCode kSystemCmdError = 173;
inline constexpr ErrCode kUserCheckFail = 174;
inline constexpr ErrCode kPermissionDenied = 175;
inline constexpr ErrCode kStructMemError = 176;
inline constexpr ErrCode kScreenStructError = 177;
inline constexpr ErrCode kMemoryLeaks = 178;
inline constexpr ErrCode kWindowsControlError = 179;
inline constexpr ErrCode kMemoryOverflow = 180;
inline constexpr ErrCode kVariableScreenField = 181;
inline constexpr ErrCode kDataAlreadyExist = 183;
inline constexpr ErrCode kOnlyLocalAccess = 184;
inline constexpr ErrCode kGraphicSupportLow = 185;
}  // namespace err

struct StrVal {
  const char* text = nullptr;
  uint16_t length = 0;  // the byte count, or the ErrCode when text is null

  constexpr StrVal() noexcept = default;
  constexpr StrVal(const char* t, uint16_t n) noexcept : text(t), length(n) {}

  constexpr bool IsError() const noexcept { return text == nullptr; }
  constexpr bool empty() const noexcept { return text == nullptr || length == 0; }
  constexpr const char* begin() const noexcept { return text; }
  constexpr const char* end() const noexcept { return text ? text + length : text; }
  constexpr uint8_t operator[](uint16_t i) const noexcept {
    return static_cast<uint8_t>(text[i]);
  }
};

// The constant empty text.
inline constexpr char kEmptyBytes[1] = {0};
inline constexpr StrVal kEmptyText{kEmptyBytes, 0};

// 0 for a text; the carried code for an error value; 0xFFFF for (null, 0).
[[nodiscard]] constexpr ErrCode StrCheck(StrVal s) noexcept {
  if (s.text != nullptr) return 0;
  return s.length != 0 ? s.length : 0xFFFF;
}

// The error value that carries code e.
constexpr StrVal ErrStr(ErrCode e) noexcept { return StrVal{nullptr, e}; }

// A text from a NUL-terminated C string; a null pointer gives the error value 163.
// Texts of more than 65535 bytes are cut to 65535.
StrVal StrFromC(const char* p) noexcept;

// A text over a string literal (compile-time length).
template <size_t N>
constexpr StrVal Lit(const char (&s)[N]) noexcept {
  static_assert(N - 1 <= 0xFFFF);
  return StrVal{s, static_cast<uint16_t>(N - 1)};
}

// Byte equality of two texts (error values are never equal).
bool StrEqual(StrVal a, StrVal b) noexcept;

}  // namespace zuda
