// Writing a buffered device's output: a flush sends the whole buffer with one platform write at
// the end of the file (after whatever else reached the file meanwhile), a failing write becomes
// the status, and line ends are found wherever a CR LF stands in a printed text.
#include <gtest/gtest.h>

#include <string>

#include "core/string_area.h"
#include "devices/devices.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/root_fixture.h"
#include "config/command_line.h"

namespace zuda {
namespace {

StrVal sv(const std::string& s) { return StrVal{s.data(), static_cast<uint16_t>(s.size())}; }

class DeviceFlushTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(StoreInitialise(), 0);
    ASSERT_EQ(StoreCommandLine(Lit("zuda")), 0);
  }
  void TearDown() override {
    SetFileFaultInjection(FileFault::kNone, 0);
    (void)DeviceClose(&device_);
    StoreTeardown();
    DeviceRootTest::TearDown();
  }

  ErrCode open(const std::string& text, bool buffered) {
    const ErrCode e = DeviceOpen(sv(text), &device_);
    if (e == 0) (void)DeviceSetBuffered(&device_, buffered);
    return e;
  }

  OutputDevice device_;
};

TEST_F(DeviceFlushTest, AFullBufferGoesOutInOneWrite) {
  ASSERT_EQ(open("one.txt /WD:0", true), 0);
  const std::string text(kDeviceBufferSize - 10, 'x');
  ASSERT_EQ(DevicePrint(&device_, sv(text)), 0);
  // One write succeeds, the next one finds the device full.
  SetFileFaultInjection(FileFault::kFullDevice, 1);
  EXPECT_EQ(DeviceFlush(&device_), 0);
  EXPECT_FALSE(FileFaultStruck());
  EXPECT_EQ(Get("one.txt"), text);

  EXPECT_EQ(DevicePrint(&device_, Lit("more")), 0);
  EXPECT_EQ(DeviceFlush(&device_), err::kDiskWriteError);
  EXPECT_TRUE(FileFaultStruck());
  EXPECT_EQ(device_.status, err::kDiskWriteError);
  EXPECT_EQ(DevicePrint(&device_, Lit("later")), err::kDiskWriteError);
  SetFileFaultInjection(FileFault::kNone, 0);
  EXPECT_EQ(DeviceClose(&device_), err::kDiskWriteError);
  EXPECT_EQ(Get("one.txt"), text);
}

TEST_F(DeviceFlushTest, AShortWriteIsAFailedFlush) {
  ASSERT_EQ(open("short.txt /WD:0", true), 0);
  ASSERT_EQ(DevicePrint(&device_, Lit("0123456789")), 0);
  SetFileFaultInjection(FileFault::kShortWrite, 0);
  EXPECT_EQ(DeviceFlush(&device_), err::kDiskWriteError);
  SetFileFaultInjection(FileFault::kNone, 0);
  EXPECT_EQ(Get("short.txt"), "01234");
  EXPECT_EQ(DeviceClose(&device_), err::kDiskWriteError);
}

TEST_F(DeviceFlushTest, EachFlushAppendsAfterWhatTheFileHolds) {
  ASSERT_EQ(open("shared.txt /WD:0", true), 0);
  (void)DevicePrint(&device_, Lit("one"));
  ASSERT_EQ(DeviceFlush(&device_), 0);
  // Another writer adds to the file between two flushes.
  Put("shared.txt", Get("shared.txt") + "|other|");
  (void)DevicePrint(&device_, Lit("two"));
  ASSERT_EQ(DeviceFlush(&device_), 0);
  (void)DevicePrint(&device_, Lit("three"));
  EXPECT_EQ(DeviceClose(&device_), 0);
  EXPECT_EQ(Get("shared.txt"), "one|other|twothree");
}

TEST_F(DeviceFlushTest, LineEndsAreFoundAnywhereInAText) {
  // The text printed in one call, and how many lines it moves the device down.
  const struct {
    const char* text;
    uint16_t lines;
  } cases[] = {
      {"ab\r\ncd", 1},   {"a\rb", 0},        {"a\r\r\nb", 1},  {"\r\n\r\n", 2},
      {"a\r", 0},        {"\r\n", 1},        {"x\ry\r\nz", 1}, {"\n\r", 0},
  };
  for (const bool buffered : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(buffered ? "buffered " : "unbuffered ") + "case " +
                   std::to_string(&c - cases));
      ASSERT_EQ(open("lines.txt /WD:0 /LP:0", buffered), 0);
      const uint16_t line = device_.line;
      const std::string text = c.text;
      EXPECT_EQ(DevicePrint(&device_, sv(text)), 0);
      EXPECT_EQ(device_.line, line + c.lines);
      EXPECT_EQ(DeviceClose(&device_), 0);
      const std::string written = Get("lines.txt");
      size_t ends = 0;
      for (size_t at = written.find("\r\n"); at != std::string::npos;
           at = written.find("\r\n", at + 2)) {
        ++ends;
      }
      EXPECT_EQ(ends, c.lines);
    }
  }
}

TEST_F(DeviceFlushTest, ATextWrapsOnlyWhenItsColumnsPassTheWidth) {
  // Printed at column 1 of a device 10 columns wide: the file's bytes and the column after.
  const struct {
    const char* text;
    const char* written;
    uint16_t column;
  } cases[] = {
      {"012345678", "012345678", 10},
      {"0123456789", "0123456789\r\n", 1},
      {"0123456789A", "0123456789\r\nA", 2},
      // A control byte takes no column: eleven bytes, ten columns.
      {"01234\x14" "56789", "0123456789\r\n", 1},
      {"01234\x14" "56789AB", "0123456789\r\nAB", 3},
  };
  for (const bool buffered : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(buffered ? "buffered " : "unbuffered ") + c.text);
      ASSERT_EQ(open("wrap.txt /WD:10 /LP:0", buffered), 0);
      const std::string text = c.text;
      EXPECT_EQ(DevicePrint(&device_, sv(text)), 0);
      EXPECT_EQ(device_.column, c.column);
      EXPECT_EQ(DeviceClose(&device_), 0);
      EXPECT_EQ(Get("wrap.txt"), c.written);
    }
  }
}

}  // namespace
}  // namespace zuda
