// Serial ports: "COMn:" opened through termios with the line settings of the device text.
//
// This file is the system's one contact with the host's terminal interface for ports; the output
// devices reach a port only through SerialOpen, SerialWrite and SerialClose.
//
// Port names: "COMn:" is the Linux device named by the environment variable ZUDA_COMn (n = 1..9),
// else /dev/ttyS(n-1). The text after ":" holds the baud rate, the data bits, the parity (one of
// "EMNOS": even, mark, none, odd, space) and the stop bits, separated by ",".
//
// States of a serial slot: free (descriptor -1) --SerialOpen--> open (raw mode, no flow
// control, DTR on, RTS off, non-blocking descriptor) --SerialClose--> free.
//
// Invariants:
//  1. At most kSerialSlotCount ports are open; a slot's descriptor is -1 exactly when it is free.
//  2. A port whose settings are refused is closed again before SerialOpen returns.
//  3. A write never waits longer than its allowance (kSerialMsPerByte per byte, at most
//     kSerialSlowWriteMs). Closing hands every written byte to the line (nothing queued is
//     flushed away while the line keeps taking it) and waits no longer than the same rule
//     for a queue that has stopped shrinking: a peer that stops reading cannot hang the
//     program, and what it did not take is reported as kDeviceTimeout, never lost in silence.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "core/error_record.h"
#include "core/text.h"
#include "platform/serial.h"

namespace zuda {

namespace {

inline constexpr StrVal kParityLetters = Lit("EMNOS");
inline constexpr uint16_t kPortNameLength = 5;  // "COMn:"
inline constexpr int kDrainPollMs = 5;
// The shortest wait of a close for a queue that does not shrink: one byte at the slowest speed
// with room to spare.
inline constexpr uint32_t kDrainFloorMs = 100;

int g_ports[kSerialSlotCount] = {-1, -1, -1, -1};

using Clock = std::chrono::steady_clock;

struct BaudRate {
  int32_t rate;
  speed_t speed;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool speedOf(int32_t rate, speed_t* speed) noexcept {
  for (const BaudRate& b : kBaudRates) {
    if (b.rate == rate) {
      *speed = b.speed;
      return true;
    }
  }
  return false;
}

struct LineSettings {
  speed_t speed = B9600;
  tcflag_t size = CS8;
  uint16_t parity = 2;  // index in "EMNOS"
  bool two_stop_bits = false;
};

// The settings of the parameters "baud,data,parity,stop"; false when one cannot be set.
bool readSettings(StrVal parameters, LineSettings* s) noexcept {
  if (!speedOf(NumberReading(TrimBlanks(Item(parameters, ',', 1), kTrimBoth)), &s->speed)) {
    return false;
  }
  const StrVal data = TrimBlanks(Item(parameters, ',', 2), kTrimBoth);
  const StrVal parity = TrimBlanks(Item(parameters, ',', 3), kTrimBoth);
  const StrVal stop = TrimBlanks(Item(parameters, ',', 4), kTrimBoth);
  if (data.empty() || parity.empty() || stop.empty()) return false;
  switch (data[0]) {
    case '5': s->size = CS5; break;
    case '6': s->size = CS6; break;
    case '7': s->size = CS7; break;
    case '8': s->size = CS8; break;
    default: return false;
  }
  char letter = parity.text[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  s->parity = FindChar(kParityLetters, 0, letter, true);
  if (s->parity == kNotFound) return false;
  s->two_stop_bits = stop[0] == '2';
  return true;
}

// The Linux device of port "COMn:" into buffer; false for a port that has none.
bool portDevice(char digit, char* buffer, size_t size) noexcept {
  if (digit < '1' || digit > '9') return false;
  char variable[] = "ZUDA_COMn";
  variable[8] = digit;
  const char* configured = std::getenv(variable);
  const int n = configured != nullptr && configured[0] != 0
                    ? std::snprintf(buffer, size, "%s", configured)
                    : std::snprintf(buffer, size, "/dev/ttyS%c", static_cast<char>(digit - 1));
  return n > 0 && static_cast<size_t>(n) < size;
}

// Raw mode, the line settings, no flow control; false when the port refuses.
bool configure(int fd, const LineSettings& s) noexcept {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNPAR | PARMRK | INPCK);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
  t.c_cflag |= static_cast<tcflag_t>(CLOCAL | CREAD | s.size);
  switch (s.parity) {
    case 0: t.c_cflag |= PARENB; break;                            // even
    case 1: t.c_cflag |= PARENB | PARODD | CMSPAR; break;          // mark
    case 3: t.c_cflag |= PARENB | PARODD; break;                   // odd
    case 4: t.c_cflag |= PARENB | CMSPAR; break;                   // space
    default: break;                                                // none
  }
  if (s.parity != 2) t.c_iflag |= INPCK;
  if (s.two_stop_bits) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 0;  // reads return at once
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, s.speed) != 0 || cfsetospeed(&t, s.speed) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // A line without modem control is not a wire (a pseudo-terminal): it has no DTR and RTS and
  // keeps no framing of its own, so only its speed can be checked.
  int modem = 0;
  const bool wire = ioctl(fd, TIOCMGET, &modem) == 0;
  // tcsetattr succeeds when any of the settings took: check the ones that matter.
  termios now{};
  if (tcgetattr(fd, &now) != 0 || cfgetospeed(&now) != s.speed) return false;
  const tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB;
  if (wire && (now.c_cflag & framing) != (t.c_cflag & framing)) return false;
  tcflush(fd, TCIOFLUSH);
  if (!wire) return true;
  int dtr = TIOCM_DTR;  // DTR on
  int rts = TIOCM_RTS;  // RTS off
  return ioctl(fd, TIOCMBIS, &dtr) == 0 && ioctl(fd, TIOCMBIC, &rts) == 0;
}

uint32_t allowanceMs(uint32_t bytes) noexcept {
  const uint64_t ms = static_cast<uint64_t>(bytes) * kSerialMsPerByte;
  return ms > kSerialSlowWriteMs ? kSerialSlowWriteMs : static_cast<uint32_t>(ms);
}

// How long the close waits for the queue to shrink.
std::chrono::milliseconds drainWindow(int queued) noexcept {
  const uint32_t ms = allowanceMs(queued > 0 ? static_cast<uint32_t>(queued) : 0u);
  return std::chrono::milliseconds(ms < kDrainFloorMs ? kDrainFloorMs : ms);
}

int msUntil(Clock::time_point deadline) noexcept {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

uint16_t SerialOpen(StrVal name) noexcept {
  if (name.IsError() || name.length < kPortNameLength) return kNotFound;
  const StrVal port{name.text, kPortNameLength};
  // The parameters without blanks; "/" separates as "," does, so that a device text whose
  // commas were turned into option marks (" /") still reads.
  char written[64];
  uint16_t length = 0;
  for (uint16_t i = kPortNameLength; i < name.length; ++i) {
    const char c = name.text[i];
    if (c == ' ' || c == '\t') continue;
    if (length == sizeof written) return kNotFound;
    written[length++] = c == '/' ? ',' : c;
  }
  const StrVal parameters{written, length};
  if (parameters.empty()) return kNotFound;
  LineSettings settings;
  const bool valid = readSettings(parameters, &settings);

  uint16_t slot = kNotFound;
  for (uint16_t i = 0; i < kSerialSlotCount; ++i) {
    if (g_ports[i] < 0) {
      slot = i;
      break;
    }
  }
  if (slot == kNotFound) return kNotFound;

  char path[256];
  int fd = -1;
  if (portDevice(name.text[3], path, sizeof path)) {
    fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  // Exclusive use: no second open of the line, here or by another program of ours.
  if (fd >= 0 && (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    SetPendingMessage(err::kDeviceTimeout, port, true);
    RecordError(kRecordIf, ErrorArea::kDevices, err::kDeviceTimeout, 0);
    return err::kDeviceTimeout;
  }
  if (!valid || !configure(fd, settings)) {
    close(fd);
    SetPendingMessage(kNotFound, name, true);
    return kNotFound;
  }
  g_ports[slot] = fd;
  return slot;
}

ErrCode SerialWrite(uint16_t slot, StrVal bytes) noexcept {
  if (slot >= kSerialSlotCount || g_ports[slot] < 0) return err::kBadFileNumber;
  if (const ErrCode e = StrCheck(bytes)) return e;
  const int fd = g_ports[slot];
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(allowanceMs(bytes.length));
  uint32_t written = 0;
  while (written < bytes.length) {
    const ssize_t n = write(fd, bytes.text + written, bytes.length - written);
    if (n > 0) {
      written += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return err::kDeviceIoError;
    // The port's buffer is full: wait for room until the allowance is used up.
    const int wait = msUntil(deadline);
    if (wait == 0) return err::kDeviceTimeout;
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) return err::kDeviceIoError;
    if (ready == 0) return err::kDeviceTimeout;
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return err::kDeviceIoError;
    }
  }
  return 0;
}

ErrCode SerialClose(uint16_t slot) noexcept {
  if (slot >= kSerialSlotCount || g_ports[slot] < 0) return 0;
  const int fd = g_ports[slot];
  g_ports[slot] = -1;
  // Everything written is handed to the line before the port closes: the close waits while
  // the output queue shrinks, and gives up only when it has not shrunk for the line's time-out
  // (the write rule applied to the bytes still queued, never below kDrainFloorMs). Only then is
  // the rest dropped, so that close() itself cannot wait on a peer that stopped reading, and
  // the loss is reported.
  ErrCode result = 0;
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) == 0) {
    int before = queued;
    Clock::time_point deadline = Clock::now() + drainWindow(queued);
    while (queued > 0) {
      if (msUntil(deadline) == 0) {
        result = err::kDeviceTimeout;
        break;
      }
      poll(nullptr, 0, kDrainPollMs);
      if (ioctl(fd, TIOCOUTQ, &queued) != 0) break;
      if (queued < before) {
        before = queued;
        deadline = Clock::now() + drainWindow(queued);
      }
    }
  }
  if (result == 0) {
    // The bytes in the transmitter itself; a line without flow control always sends them.
    while (tcdrain(fd) != 0 && errno == EINTR) {
    }
  } else {
    tcflush(fd, TCOFLUSH);
  }
  flock(fd, LOCK_UN);
  close(fd);
  return result;
}

}  // namespace zuda
