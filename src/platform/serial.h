// Serial ports: "COMn:" opened through the host's terminal interface with the line settings of
// a device text. The output devices reach a port only through these three calls.
#pragma once

#include "core/strval.h"

namespace zuda {

// Number of serial slots (ports open at the same time).
inline constexpr uint16_t kSerialSlotCount = 4;
// A print whose serial write takes longer than this gives 171.
inline constexpr uint32_t kSerialSlowWriteMs = 1000;
// Time allowed per byte of a serial write.
inline constexpr uint32_t kSerialMsPerByte = 2;

// Opens a serial port from a name "COMn:baud,data bits,parity,stop bits" (parity one of
// "EMNOS"; "/" separates as "," does, blanks are ignored). The slot (0..3); 0xFFFF without
// parameters, when every slot is in use or when the port refuses a setting (the name as
// PendingMessage); kDeviceTimeout with the port name ("COMn:") as PendingMessage when the port does
// not open or is in use. "COMn:" is the Linux device named by ZUDA_COMn, else /dev/ttyS(n-1).
uint16_t SerialOpen(StrVal name) noexcept;
// Writes every byte within the time-out (2 ms per byte, at most 1000 ms): 0, kDeviceTimeout when
// the port did not take them all in time, kDeviceIoError when the port fails, kBadFileNumber for a
// slot that is not open.
[[nodiscard]] ErrCode SerialWrite(uint16_t slot, StrVal bytes) noexcept;
// Closes the port of the slot and frees it, after every byte written has left: the close waits
// as long as the output queue keeps shrinking. 0; kDeviceTimeout when the queue did not shrink for
// the line's time-out (2 ms per byte still queued, at most 1000 ms, at least 100 ms), after which
// the bytes left are dropped. A slot that is not open gives 0.
[[nodiscard]] ErrCode SerialClose(uint16_t slot) noexcept;

}  // namespace zuda
