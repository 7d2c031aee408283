// Serial ports against a real peer: a pseudo-terminal pair stands for the cable. The port under
// test opens the terminal end (through ZUDA_COMn); the test reads and checks at the other end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <deque>
#include <vector>

#include "core/blocks.h"
#include "core/error_record.h"
#include "devices/devices.h"
#include "expr/store.h"
#include "platform/root_fixture.h"
#include "config/command_line.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

struct Pty {
  int master = -1;
  std::string terminal;
};

class SerialTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(StoreInitialise(), 0);
    ASSERT_EQ(StoreCommandLine(Lit("zuda")), 0);
  }
  void TearDown() override {
    for (OutputDevice& d : devices_) (void)DeviceClose(&d);
    for (const Pty& p : ptys_) close(p.master);
    for (int n = 1; n <= 9; ++n) unsetenv(("ZUDA_COM" + std::to_string(n)).c_str());
    StoreTeardown();
    DeviceRootTest::TearDown();
  }

  // A new pseudo-terminal pair whose terminal end becomes port COMn.
  const Pty& cable(int n) {
    Pty p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(p.master, 0);
    EXPECT_EQ(grantpt(p.master), 0);
    EXPECT_EQ(unlockpt(p.master), 0);
    p.terminal = ptsname(p.master);
    setenv(("ZUDA_COM" + std::to_string(n)).c_str(), p.terminal.c_str(), 1);
    ptys_.push_back(p);
    return ptys_.back();
  }

  OutputDevice& device(size_t i) {
    while (devices_.size() <= i) devices_.emplace_back();
    return devices_[i];
  }
  ErrCode open(size_t i, const std::string& text) { return DeviceOpen(View(text), &device(i)); }

  // What arrives at the master within the time, up to `expected` bytes.
  static std::string receive(int master, size_t expected, int ms = 2000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < expected && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  std::deque<Pty> ptys_;
  std::vector<OutputDevice> devices_;
};

TEST_F(SerialTest, PrintedBytesArriveAtThePeer) {
  const Pty& p = cable(1);
  ASSERT_EQ(open(0, "COM1:9600,8,N,1"), 0);
  OutputDevice& d = device(0);
  EXPECT_EQ(d.kind, devkind::kSerialPort);
  EXPECT_EQ(d.slot, 0);
  EXPECT_EQ(Str(DeviceName(d)), "COM1:9600,8,N,1");
  // Printer code page and control characters removed (no printer record for a port); the line
  // end passes unchanged in raw mode.
  EXPECT_EQ(DevicePrint(&d, Lit("Hola \xF1\x0F\r\n")), 0);
  EXPECT_EQ(DeviceWriteRaw(&d, Lit("\xF1\n")), 0);
  EXPECT_EQ(d.line, 2);
  EXPECT_EQ(receive(p.master, 10), "Hola \xA4\r\n\xF1\n");
  EXPECT_EQ(DeviceClose(&d), 0);
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry e;
    ASSERT_EQ(BlockEntryAt(i, &e), 0);
    EXPECT_FALSE(e.data != nullptr && e.owner == owner::kReportBuffers) << "block " << i;
  }
}

TEST_F(SerialTest, APeerThatReadsOnlyAfterTheCloseGetsEveryByte) {
  // A report larger than one write of the line, read by the peer only once the port is closed:
  // the close hands everything to the line and drops nothing.
  const Pty& p = cable(1);
  ASSERT_EQ(open(0, "COM1:9600,8,N,1 /WD:0"), 0);
  OutputDevice& d = device(0);
  std::string sent;
  for (int i = 0; i < 80; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(60, '.') + "\r\n";
    ASSERT_EQ(DevicePrint(&d, View(line)), 0) << i;
    sent += line;
  }
  EXPECT_EQ(DeviceClose(&d), 0);
  EXPECT_EQ(receive(p.master, sent.size() + 1, 300), sent);
}

TEST_F(SerialTest, LineSettingsOfTheDeviceText) {
  const struct {
    const char* text;
    speed_t speed;
    bool parity;
    tcflag_t kind;  // PARODD and CMSPAR: odd, mark, space
    bool two_stop_bits;
  } cases[] = {
      {"COM1:9600,8,N,1", B9600, false, 0, false},
      {"COM1:19200,7,E,2", B19200, true, 0, true},
      {"COM1:4800,8,o,1", B4800, true, PARODD, false},
      {"COM1:115200,8,M,1", B115200, true, PARODD | CMSPAR, false},
      {"COM1:1200,5,S,1", B1200, true, CMSPAR, false},
      // A device text whose commas became option marks.
      {"COM1:2400 /8 /N /2", B2400, false, 0, true},
  };
  const Pty& p = cable(1);
  for (const auto& c : cases) {
    ASSERT_EQ(open(0, c.text), 0) << c.text;
    termios t{};
    ASSERT_EQ(tcgetattr(p.master, &t), 0);  // a pseudo-terminal's master shows the line's settings
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.text;
    // A pseudo-terminal always keeps 8 data bits and clears PARENB; the rest of the framing
    // and the parity check stay as set.
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.kind) << c.text;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits) << c.text;
    EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity) << c.text;
    // Raw, no flow control.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.text;
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.text;
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u) << c.text;
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << c.text;
    EXPECT_NE(t.c_cflag & CLOCAL, 0u) << c.text;
    (void)DeviceClose(&device(0));
  }
}

TEST_F(SerialTest, RefusedTextsAndMissingPorts) {
  cable(1);
  for (const char* text : {"COM1:", "COM1:9600,9,N,1", "COM1:1234,8,N,1", "COM1:9600,8,X,1",
                           "COM1:9600,8", "COM1:  "}) {
    EXPECT_EQ(open(0, text), 0xFFFF) << text;
    EXPECT_FALSE(DeviceIsOpen(device(0))) << text;
    (void)DeviceClose(&device(0));
  }
  // Every refused open gave its port back: all four slots are still free.
  for (int n = 1; n <= 4; ++n) cable(n + 1);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(open(i, "COM" + std::to_string(i + 2) + ":9600,8,N,1"), 0) << i;
  }
  ClearPendingMessage();
  ClearLastError();
  setenv("ZUDA_COM7", "/nonexistent/tty", 1);
  for (size_t i = 0; i < 4; ++i) (void)DeviceClose(&device(i));
  EXPECT_EQ(open(4, "COM7:9600,8,N,1"), err::kDeviceTimeout);
  EXPECT_EQ(Str(PendingMessage()), "COM7:");
  EXPECT_EQ(LastError().code, err::kDeviceTimeout);
}

TEST_F(SerialTest, FourSlotsAndExclusiveUse) {
  for (int n = 1; n <= 5; ++n) cable(n);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(open(i, "COM" + std::to_string(i + 1) + ":9600,8,N,1"), 0) << i;
  }
  EXPECT_EQ(open(4, "COM5:9600,8,N,1"), 0xFFFF);  // every slot in use
  (void)DeviceClose(&device(1));
  EXPECT_EQ(open(4, "COM5:9600,8,N,1"), 0);
  EXPECT_EQ(device(4).slot, 1);
  // A port already open is not opened a second time.
  (void)DeviceClose(&device(2));
  EXPECT_EQ(open(5, "COM1:9600,8,N,1"), err::kDeviceTimeout);
}

TEST_F(SerialTest, StalledPeerGivesATimeOutNotAHang) {
  cable(1);  // nobody reads the master: the line's buffer fills up
  ASSERT_EQ(open(0, "COM1:9600,8,N,1 /WD:0"), 0);
  OutputDevice& d = device(0);
  const std::string line = std::string(998, 'x') + "\r\n";
  const auto start = std::chrono::steady_clock::now();
  ErrCode e = 0;
  int printed = 0;
  while (e == 0 && printed < 4096) {
    e = DevicePrint(&d, View(line));
    ++printed;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(e, err::kDeviceTimeout);
  EXPECT_GT(printed, 1);
  EXPECT_LT(took.count(), 5000);
  EXPECT_NE(Str(PendingMessage()).find("COM1:9600,8,N,1"), std::string::npos);
  // Nothing more is written once the port timed out, and closing does not wait for the peer.
  EXPECT_EQ(DevicePrint(&d, Lit("more")), err::kDeviceTimeout);
  const auto closing = std::chrono::steady_clock::now();
  EXPECT_EQ(DeviceClose(&d), err::kDeviceTimeout);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - closing)
                .count(),
            3000);
}

TEST_F(SerialTest, PeerThatHangsUpGivesAnIoError) {
  Pty p = cable(1);
  ASSERT_EQ(open(0, "COM1:9600,8,N,1"), 0);
  close(p.master);
  ptys_.clear();
  EXPECT_EQ(DevicePrint(&device(0), Lit("anyone?")), err::kDeviceIoError);
}

}  // namespace
}  // namespace zuda
