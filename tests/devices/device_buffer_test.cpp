// Buffered file devices and the published counters: collected output reaches the file
// complete and in order at every flush point (flush, finish, close, turning buffering off, a
// full buffer), it is byte for byte what an unbuffered device writes, a failed write becomes
// the status, and the _DEV* integers hold the device's counters after every operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/string_area.h"
#include "devices/devices.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/root_fixture.h"
#include "config/command_line.h"

namespace zuda {
namespace {

StrVal sv(const std::string& s) { return StrVal{s.data(), static_cast<uint16_t>(s.size())}; }

// Equal files, or where they part (the files are too long to show whole).
testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at " << at
         << ": got \"" << got.substr(at > 20 ? at - 20 : 0, 60) << "\", want \""
         << want.substr(at > 20 ? at - 20 : 0, 60) << "\"";
}

class DeviceBufferTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(StoreInitialise(), 0);
    ASSERT_EQ(StoreCommandLine(Lit("zuda")), 0);
  }
  void TearDown() override {
    FilesFailAfter(-1);
    (void)DeviceClose(&buffered_);
    (void)DeviceClose(&plain_);
    StoreTeardown();
    DeviceRootTest::TearDown();
  }

  ErrCode openBuffered(const std::string& text) {
    const ErrCode e = DeviceOpen(sv(text), &buffered_);
    if (e == 0) (void)DeviceSetBuffered(&buffered_, true);
    return e;
  }

  OutputDevice buffered_;
  OutputDevice plain_;
};

// A script of device operations, run the same way on two devices.
void runScript(OutputDevice* d) {
  (void)DevicePrint(d, Lit("Title \x0F" "condensed\x12 normal"));
  (void)DevicePosition(d, 4, 12);
  (void)DevicePrint(d, Lit("a line that is longer than the width of the device and wraps"));
  (void)DevicePrintPair(d, Lit(" "), Lit("\xF1" "and\xE9"));
  (void)DeviceNewLine(d);
  // Control characters, a lone CR and line ends on both sides of eight-byte boundaries.
  (void)DevicePrint(d, Lit("1234567\r\n" "abcdefgh\x0F" "ijklmno\x14" "pqrstuv\rwxyz\r\n" "0123456789abcdef"));
  (void)DevicePosition(d, 9, 3);
  (void)DevicePosition(d, 2, 5);  // above the current line: the next page
  for (int i = 0; i < 700; ++i) {
    (void)DevicePrint(d, Lit("record line with some text "));
    (void)DeviceNewLine(d);
  }
  (void)DeviceWriteRaw(d, Lit("raw\r\n"));
}

TEST_F(DeviceBufferTest, BufferedOutputIsByteForByteTheUnbufferedOutput) {
  for (const char* name : {"out.txt /LP:20 /WD:30", "LPT2 /LP:20 /WD:30"}) {
    SCOPED_TRACE(name);
    const std::string text = name;
    ASSERT_EQ(DeviceOpen(sv(text), &plain_), 0);
    runScript(&plain_);
    const OutputDevice counted = plain_;
    (void)DeviceFinish(&plain_, false);
    (void)DeviceClose(&plain_);
    const std::string expected = Get(text.substr(0, text.find(' ')));
    ASSERT_GT(expected.size(), size_t{kDeviceBufferSize}) << "the script fills the buffer";
    Put(text.substr(0, text.find(' ')), "");  // a printer's file is appended to

    ASSERT_EQ(openBuffered(text), 0);
    runScript(&buffered_);
    EXPECT_EQ(buffered_.page, counted.page);
    EXPECT_EQ(buffered_.line, counted.line);
    EXPECT_EQ(buffered_.column, counted.column);
    EXPECT_EQ(DeviceFinish(&buffered_, false), 0);
    EXPECT_EQ(DeviceClose(&buffered_), 0);
    EXPECT_TRUE(sameBytes(Get(text.substr(0, text.find(' '))), expected));
  }
}

TEST_F(DeviceBufferTest, OutputReachesTheFileAtEveryFlushPoint) {
  // Each way of ending the collecting, with what it must leave in the file.
  const struct {
    const char* what;
    void (*end)(OutputDevice*);
  } cases[] = {
      {"flush", [](OutputDevice* d) { EXPECT_EQ(DeviceFlush(d), 0); }},
      {"finish", [](OutputDevice* d) { EXPECT_EQ(DeviceFinish(d, false), 0); }},
      {"abort", [](OutputDevice* d) { EXPECT_EQ(DeviceFinish(d, true), 0); }},
      {"unbuffer", [](OutputDevice* d) { EXPECT_EQ(DeviceSetBuffered(d, false), 0); }},
      {"close", [](OutputDevice* d) { EXPECT_EQ(DeviceClose(d), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(openBuffered("points.txt"), 0);
    (void)DevicePrint(&buffered_, Lit("first"));
    (void)DeviceNewLine(&buffered_);
    EXPECT_EQ(Get("points.txt"), "") << "collected, not written yet";
    EXPECT_TRUE(DeviceHasPending(buffered_));
    c.end(&buffered_);
    EXPECT_EQ(Get("points.txt"), "first\r\n");
    EXPECT_FALSE(DeviceHasPending(buffered_));
    (void)DeviceClose(&buffered_);
  }
}

TEST_F(DeviceBufferTest, OutputLargerThanTheBufferKeepsItsOrder) {
  ASSERT_EQ(openBuffered("big.txt /WD:0"), 0);
  std::string expected;
  std::string chunk(kDeviceBufferSize - 100, 'x');
  for (int i = 0; i < 3; ++i) {
    chunk[0] = static_cast<char>('a' + i);
    (void)DevicePrint(&buffered_, sv(chunk));
    (void)DevicePrint(&buffered_, Lit("\r\n"));
    expected += chunk + "\r\n";
  }
  // One text longer than the whole buffer goes past it, after what was collected.
  const std::string huge(kDeviceBufferSize + 5000, 'y');
  (void)DeviceWriteRaw(&buffered_, sv(huge));
  expected += huge;
  (void)DeviceWriteRaw(&buffered_, Lit("end"));
  expected += "end";
  EXPECT_EQ(DeviceClose(&buffered_), 0);
  EXPECT_TRUE(sameBytes(Get("big.txt"), expected));
}

TEST_F(DeviceBufferTest, AFailedFlushBecomesTheStatus) {
  ASSERT_EQ(openBuffered("full.txt"), 0);
  EXPECT_EQ(DevicePrint(&buffered_, Lit("abc")), 0);
  FilesFailAfter(0);
  EXPECT_EQ(DeviceFlush(&buffered_), err::kDiskWriteError);
  FilesFailAfter(-1);
  EXPECT_EQ(DevicePrint(&buffered_, Lit("more")), err::kDiskWriteError);
  EXPECT_EQ(DeviceClose(&buffered_), err::kDiskWriteError);
  EXPECT_EQ(Get("full.txt"), "");

  // A failure when the collected output is written at the close is the close's result.
  ASSERT_EQ(openBuffered("late.txt"), 0);
  EXPECT_EQ(DevicePrint(&buffered_, Lit("abc")), 0);
  FilesFailAfter(0);
  EXPECT_EQ(DeviceClose(&buffered_), err::kDiskWriteError);
}

TEST_F(DeviceBufferTest, SerialPortsAreNeverBuffered) {
  OutputDevice port;
  port.kind = devkind::kSerialPort;
  (void)DeviceSetBuffered(&port, true);
  EXPECT_FALSE(port.buffered);
}

TEST_F(DeviceBufferTest, CountersArePublishedAfterEveryOperation) {
  ASSERT_EQ(openBuffered("count.txt /LP:5 /WD:10"), 0);
  const auto expectPublished = [this](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(IntegerVar(sysint::kDevHig), buffered_.lines_per_page);
    EXPECT_EQ(IntegerVar(sysint::kDevWid), buffered_.width);
    EXPECT_EQ(IntegerVar(sysint::kDevLin), buffered_.line);
    EXPECT_EQ(IntegerVar(sysint::kDevPos), buffered_.column);
    EXPECT_EQ(IntegerVar(sysint::kDevPag), buffered_.page);
  };
  expectPublished("open");
  (void)DevicePrint(&buffered_, Lit("abcdefghijklmnopqrstuvwxy"));  // wraps twice
  expectPublished("print");
  EXPECT_EQ(buffered_.line, 3);
  (void)DevicePrintPair(&buffered_, Lit(" "), Lit("zz"));
  expectPublished("pair");
  (void)DevicePosition(&buffered_, 2, 4);  // the next page
  expectPublished("position");
  EXPECT_EQ(buffered_.page, 2);
  // A value assigned between operations is put right by the next one, even when the device's
  // own value did not change.
  (void)SetIntegerVar(sysint::kDevLin, 99);
  (void)SetIntegerVar(sysint::kDevPag, 77);
  (void)DevicePrint(&buffered_, Lit("q"));
  expectPublished("print after assignment");
  // A print that cannot be made publishes nothing.
  buffered_.status = err::kDiskWriteError;
  (void)SetIntegerVar(sysint::kDevPos, 55);
  (void)DevicePrint(&buffered_, Lit("r"));
  EXPECT_EQ(IntegerVar(sysint::kDevPos), 55);
  buffered_.status = 0;
}

TEST_F(DeviceBufferTest, APairIsTwoPrints) {
  // Wrapping, removed control characters and an empty second part, against two prints.
  const struct {
    const char* first;
    const char* second;
    uint16_t column;
  } cases[] = {
      {" ", "abcdef", 8},
      {" ", "", 10},
      {" ", "\x0F" "ab", 9},
      {"ab\r\n", "cd", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    ASSERT_EQ(DeviceOpen(Lit("a.txt /LP:4 /WD:10"), &plain_), 0);
    ASSERT_EQ(DeviceOpen(Lit("b.txt /LP:4 /WD:10"), &buffered_), 0);
    (void)DevicePosition(&plain_, 1, c.column);
    (void)DevicePosition(&buffered_, 1, c.column);
    (void)DevicePrint(&plain_, sv(c.first));
    (void)DevicePrint(&plain_, sv(c.second));
    (void)DevicePrintPair(&buffered_, sv(c.first), sv(c.second));
    EXPECT_EQ(buffered_.line, plain_.line);
    EXPECT_EQ(buffered_.column, plain_.column);
    EXPECT_EQ(buffered_.page, plain_.page);
    (void)DeviceClose(&plain_);
    (void)DeviceClose(&buffered_);
    EXPECT_EQ(Get("b.txt"), Get("a.txt"));
  }
}

}  // namespace
}  // namespace zuda
