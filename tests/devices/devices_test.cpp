// Output devices: device texts and kinds, opening files and printers, the printer table,
// translation and control characters, wrapping and counting, positioning, finishing, closing,
// the published counters and the unavailable device kinds.
#include "devices/devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/root_fixture.h"
#include "config/command_line.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// Binary mode keeps the escape and line-end bytes as they are on disk. A missing fixture gives an
// empty string, not an error, so it would only show later as a printer table without records.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZUDA_FIXTURES) + "/devices/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Walks the whole block table and counts entries that can be read, still have data and carry this
// owner tag. The tests use it to see how many device buffers are held at a given moment.
uint16_t blocksOfTag(OwnerTag tag) {
  uint16_t n = 0;
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry e;
    if (BlockEntryAt(i, &e) == 0 && e.data != nullptr && e.owner == tag) ++n;
  }
  return n;
}

// Holds one device that the tests open again and again. Devices stay unbuffered here, so a print
// reaches the file, or fails, within the call itself.
class DevicesTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(StoreInitialise(), 0);
    ASSERT_EQ(StoreCommandLine(Lit("zuda")), 0);
  }
  // The close comes before the count because an open device owns one block. Its result is ignored,
  // since some tests leave the device with an error status on purpose.
  void TearDown() override {
    (void)DeviceClose(&device_);
    EXPECT_EQ(blocksOfTag(owner::kReportBuffers), 0) << "a device buffer was not given back";
    StoreTeardown();
    DeviceRootTest::TearDown();
  }

  ErrCode open(const std::string& text) { return DeviceOpen(View(text), &device_); }
  ErrCode print(const std::string& text) { return DevicePrint(&device_, View(text)); }
  // Must run before the test's first use of a printer, because the table is read once and later
  // changes to the file are not seen.
  void usePrinterFile() { Put("VLPRNP00.DAT", fixture("VLPRNP00.DAT")); }

  OutputDevice device_;
};

// ---- device texts and kinds --------------------------------------------------------------------

TEST_F(DevicesTest, NameIsTheTextBeforeTheEarliestOption) {
  // Blanks and tabs around the name are dropped. The cut is made at whichever option stands first:
  // "out.txt /VW:Y /LP:10" ends at /VW although /LP follows. A text of options alone gives an
  // empty name, which is the console.
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"LPT1 /LP:66 /WD:132", "LPT1"},
      {"  clients.txt\t/WD=40", "clients.txt"},
      {"out.txt /VW:Y /LP:10", "out.txt"},
      {"COM1:9600,8,N,1", "COM1:9600,8,N,1"},
      {" /LP:5", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(DeviceNameOf(View(c.text))), c.name) << c.text;
}

TEST_F(DevicesTest, KindsOfNames) {
  // Kind and printer number are separate answers. LPT7, lp0 and usb3 are line printers with number
  // 0, as only LPT1 to LPT6 carry a number here. LPT needs a digit and COM1 needs its colon,
  // otherwise the name is a plain file. The .pdf ending is matched in either case.
  const struct {
    const char* name;
    DeviceKind kind;
    uint16_t printer;
  } cases[] = {
      {"", devkind::kConsoleDevice, 0},
      {"CON", devkind::kConsoleDevice, 0},
      {"CON extra", devkind::kConsoleDevice, 0},
      {"LPT1", devkind::kLinePrinter, 1},
      {"LPT6", devkind::kLinePrinter, 6},
      {"LPT7", devkind::kLinePrinter, 0},
      {"lp0", devkind::kLinePrinter, 0},
      {"usb3", devkind::kLinePrinter, 0},
      {"LPT", devkind::kPlainFile, 0},
      {"LPTX", devkind::kPlainFile, 0},
      {"COM1:9600,8,N,1", devkind::kSerialPort, 0},
      {"COM2:", devkind::kSerialPort, 0},
      {"COM1", devkind::kPlainFile, 0},
      {"report.pdf", devkind::kPdfDocument, 0},
      {"Report.Pdf", devkind::kPdfDocument, 0},
      {"clients.txt", devkind::kPlainFile, 0},
      {"WINPRN", devkind::kPlainFile, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyDevice(View(c.name)), c.kind) << c.name;
    EXPECT_EQ(PrinterNumberOf(View(c.name)), c.printer) << c.name;
  }
}

TEST_F(DevicesTest, SystemPrinterOnlyWithItsCompatibilityBit) {
  // 128 is a single bit of the variable. Without it the same name is a plain file, as the table in
  // KindsOfNames shows; a serial port's kind is not affected by it.
  ASSERT_EQ(SetIntegerVar(sysint::kSysCompat, 128), 0);
  EXPECT_EQ(ClassifyDevice(Lit("WINPRN")), devkind::kSystemPrinter);
  EXPECT_EQ(ClassifyDevice(Lit("COM1:9600,8,N,1")), devkind::kSerialPort);
  EXPECT_EQ(open("WINPRN"), err::kFeatureRemoved);
  EXPECT_FALSE(DeviceIsOpen(device_));
}

TEST_F(DevicesTest, PrintToFileModeTurnsPortsIntoFiles) {
  // In this mode the printer and the port share one spool file, and each open adds to what it
  // holds. That is why the texts of two separate opens are expected joined at the end.
  ASSERT_EQ(StoreCommandLine(Lit("zuda /MODE:PRNTOFILE")), 0);
  EXPECT_EQ(ClassifyDevice(Lit("COM1:9600,8,N,1")), devkind::kSerialAsFile);
  ASSERT_EQ(open("LPT1"), 0);
  EXPECT_EQ(print("to the spool"), 0);
  (void)DeviceClose(&device_);
  ASSERT_EQ(open("COM1:9600,8,N,1"), 0);
  // The serial port written as a file gets the same letter translation as a printer: 0xF1 goes out
  // as 0xA4.
  EXPECT_EQ(print(" and \xF1"), 0);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("unixprn.txt"), "to the spool and \xA4");
  EXPECT_FALSE(Exists("LPT1"));
}

// ---- the unavailable kinds ---------------------------------------------------------------------

TEST_F(DevicesTest, EmptyTextOpensTheConsoleWhichAnswers148) {
  // The open fails, yet the kind is kept in the device, and the later calls answer with the same
  // error although nothing was opened.
  EXPECT_EQ(open(""), err::kFeatureRemoved);
  EXPECT_EQ(device_.kind, devkind::kConsoleDevice);
  EXPECT_EQ(Str(PendingMessage()), "DevConInit");
  EXPECT_FALSE(DeviceIsOpen(device_));
  EXPECT_EQ(print("x"), err::kFeatureRemoved);
  // Clears the message left by the open, so the next check can only be met by one that the finish
  // sets itself.
  ClearPendingMessage();
  EXPECT_EQ(DeviceFinish(&device_, false), err::kFeatureRemoved);
  EXPECT_EQ(Str(PendingMessage()), "DevConManage");
  EXPECT_EQ(DeviceClose(&device_), err::kFeatureRemoved);
}

TEST_F(DevicesTest, PdfProgressAndChildProgramsAnswer148) {
  EXPECT_EQ(open("report.pdf /LP:50"), err::kFeatureRemoved);
  EXPECT_EQ(Str(PendingMessage()), "Pdf_DevInit");
  // The refusal comes before a file is created, so no empty document is left behind.
  EXPECT_FALSE(Exists("report.pdf"));
  ClearPendingMessage();
  EXPECT_EQ(ProgressPopUp(), err::kFeatureRemoved);
  EXPECT_EQ(Str(PendingMessage()), "ProgressPopUp");
  // Unlike the pop-up, the cancel check answers 0 and is no error, so a caller can go on polling
  // it.
  EXPECT_EQ(CancelCheck(), 0);
  ClearPendingMessage();
  EXPECT_EQ(ProcessChild(Lit("viewer out.txt")), err::kFeatureRemoved);
  EXPECT_EQ(Str(PendingMessage()), "ProcessChild");
}

// ---- opening files and printers ----------------------------------------------------------------

TEST_F(DevicesTest, PrinterOptionsAndBuiltInDefaults) {
  // The options win over the built-in record, and the page size is published by the open itself,
  // before anything is printed.
  ASSERT_EQ(open("LPT1 /LP:66 /WD:132"), 0);
  EXPECT_EQ(device_.kind, devkind::kLinePrinter);
  EXPECT_EQ(device_.printer, 1);
  EXPECT_EQ(device_.lines_per_page, 66);
  EXPECT_EQ(device_.width, 132);
  EXPECT_EQ(device_.line_step, 1);
  EXPECT_EQ(Str(DeviceName(device_)), "LPT1");
  EXPECT_EQ(IntegerVar(sysint::kDevHig), 66);
  EXPECT_EQ(IntegerVar(sysint::kDevWid), 132);
  EXPECT_EQ(print("Hello\r\n"), 0);
  EXPECT_EQ(DeviceClose(&device_), 0);
  // No table file exists in this test, so the open and the close add no printer sequences around
  // the text.
  EXPECT_EQ(Get("LPT1"), "Hello\r\n");

  ASSERT_EQ(open("LPT2"), 0);  // no VLPRNP00.DAT: only the built-in record
  // These are bytes 88 and 80 of the built-in printer record: 72 lines and 80 columns.
  EXPECT_EQ(device_.lines_per_page, 72);
  EXPECT_EQ(device_.width, 80);
  EXPECT_EQ(IntegerVar(sysint::kDevHig), 72);
  EXPECT_EQ(IntegerVar(sysint::kDevWid), 80);
}

TEST_F(DevicesTest, OtherOptions) {
  // Options take either a colon or an equals sign, and Y in either case. An explicit 0 is kept as
  // a value and not replaced by the default: no pages for /LP, no wrapping for /WD.
  ASSERT_EQ(open("a.txt /ST:2 /VW:y /LP=0 /WD=0"), 0);
  EXPECT_EQ(device_.line_step, 2);
  EXPECT_EQ(device_.view, 1);
  EXPECT_EQ(device_.lines_per_page, 0);
  EXPECT_EQ(device_.width, 0);
  (void)DeviceClose(&device_);
  ASSERT_EQ(open("a.txt /VW:N /LP:Y"), 0);
  EXPECT_EQ(device_.view, 0);
  EXPECT_EQ(device_.lines_per_page, 1);  // "Y" reads as the number 1
}

TEST_F(DevicesTest, PlainFilesAreReplacedLogAndOutFilesAppended) {
  // The extension decides, not the name: out.txt is replaced although its base name is "out",
  // while run.OUT is appended to, with case ignored.
  Put("out.txt", "old content");
  Put("trace.log", "first\r\n");
  Put("run.OUT", "one ");
  ASSERT_EQ(open("out.txt"), 0);
  EXPECT_EQ(print("new"), 0);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("out.txt"), "new");
  ASSERT_EQ(open("trace.log"), 0);
  EXPECT_EQ(print("second\r\n"), 0);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("trace.log"), "first\r\nsecond\r\n");
  ASSERT_EQ(open("run.OUT"), 0);
  EXPECT_EQ(print("two"), 0);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("run.OUT"), "one two");
}

TEST_F(DevicesTest, HostPrinterNamesAndVariablesNameTheFile) {
  // A host printer name is not used as a file name; its output goes to the common spool file.
  ASSERT_EQ(open("lp0"), 0);
  EXPECT_EQ(print("to lp0"), 0);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("unixprn.txt"), "to lp0");
  EXPECT_FALSE(Exists("lp0"));

  // A variable named after the printer with a $ added redirects it to the file it names. The
  // backslash in the value works as a folder separator, so the file lands in spool.
  ASSERT_EQ(VarAssignValue(Lit("LPT2$"), Lit("spool\\lpt2.prn")), 0);
  ASSERT_EQ(MakeFolder(Lit("spool")), 0);
  ASSERT_EQ(open("LPT2"), 0);
  EXPECT_EQ(print("via the variable"), 0);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("spool/lpt2.prn"), "via the variable");
  EXPECT_FALSE(Exists("LPT2"));
}

TEST_F(DevicesTest, FileThatCannotBeOpened) {
  // A plain file stands where the path needs a folder, which makes the open fail for certain.
  Put("blocker", "a file where a folder would have to be");
  EXPECT_EQ(open("blocker\\x.txt"), 0xFFFF);
  EXPECT_NE(Str(PendingMessage()).find("x.txt"), std::string::npos);
  EXPECT_FALSE(DeviceIsOpen(device_));
  // The open's error stays in the device as its status, so a print returns that same code and not
  // a new one.
  EXPECT_EQ(print("lost"), 0xFFFF);
}

TEST_F(DevicesTest, FailedWriteStopsTheDevice) {
  ASSERT_EQ(open("full.txt"), 0);
  // 0 makes the very next write fail, and -1 turns the failing off again. The second print runs
  // with writes working and still returns the error: the first failure sticks until the close,
  // which reports it too. The column stays at 1 because text that was not written is not counted.
  FilesFailAfter(0);
  EXPECT_EQ(print("abc"), err::kDiskWriteError);
  FilesFailAfter(-1);
  EXPECT_EQ(print("more"), err::kDiskWriteError);
  EXPECT_EQ(device_.column, 1);
  EXPECT_EQ(DeviceClose(&device_), err::kDiskWriteError);
  EXPECT_EQ(Get("full.txt"), "");
}

// ---- the printer table, translation and control characters -------------------------------------

TEST_F(DevicesTest, PrinterTableRecordsFromTheParameterFile) {
  usePrinterFile();
  // Three whole records of 96 bytes and a last one of 40. Record n starts at 96 * n, so record 3
  // starts at 288, and its byte 80 would lie at 368, past the end at 328.
  EXPECT_EQ(PrinterTable().length, 96 + 96 + 96 + 40);
  PrinterRecord r1 = PrinterRecordOf(1);
  EXPECT_EQ(Str(PrinterField(r1, 0)), "\x1B\x0F");
  EXPECT_EQ(Str(PrinterField(r1, 1)), "\x1B@");
  EXPECT_EQ(Str(PrinterField(r1, 2)), "");
  // Byte 80 holds the width and byte 88 the lines per page; opening LPT1 with this table gives 100
  // and 60.
  EXPECT_EQ(r1.bytes[80], 100);
  EXPECT_EQ(r1.bytes[88], 60);
  PrinterRecord r3 = PrinterRecordOf(3);  // cut short by the file's end: the rest reads as 0
  EXPECT_EQ(Str(PrinterField(r3, 0)), "\x1B!");
  EXPECT_EQ(r3.bytes[80], 0);
  PrinterRecord r5 = PrinterRecordOf(5);  // beyond the table: the built-in record
  EXPECT_EQ(r5.bytes[80], 80);
  EXPECT_EQ(r5.bytes[88], 72);
  EXPECT_EQ(Str(PrinterField(r5, 0)), "");
  // Read once: a file changed later is not read again.
  Put("VLPRNP00.DAT", "");
  // Record 2 is asked for here for the first time, after the file was emptied, so the whole table
  // must have been kept and not just the records already used.
  EXPECT_EQ(PrinterRecordOf(2).bytes[80], 132);
}

TEST_F(DevicesTest, PrinterTableInTheDefaultFolder) {
  // The table lies only in App, not in the root, so these sizes can only come from a search of the
  // default folder. Without the table LPT2 would have 80 columns and 72 lines.
  Put("App/VLPRNP00.DAT", fixture("VLPRNP00.DAT"));
  ASSERT_EQ(SetDefaultFolder(Lit("\\App")), 0);
  ASSERT_EQ(open("LPT2"), 0);
  EXPECT_EQ(device_.width, 132);
  EXPECT_EQ(device_.lines_per_page, 66);
}

TEST_F(DevicesTest, PrinterSequencesAtOpenPrintFinishAndClose) {
  usePrinterFile();
  ASSERT_EQ(open("LPT1"), 0);
  EXPECT_EQ(device_.width, 100);
  EXPECT_EQ(device_.lines_per_page, 60);
  // The literal is split because a hex escape takes as many hex digits as follow, and B is one of
  // them.
  EXPECT_EQ(print("A\x0F" "B"), 0);
  EXPECT_EQ(device_.column, 3);  // the control sequence takes no column
  EXPECT_EQ(DeviceFinish(&device_, false), 0);
  EXPECT_EQ(DeviceClose(&device_), 0);
  // open: fields 1 and 3; print; finish: field 1; close: fields 1 and 3.
  EXPECT_EQ(Get("LPT1"), std::string("\x1B@\x1BP") + "A\x1B\x0F" "B" + "\x1B@" + "\x1B@\x1BP");
}

TEST_F(DevicesTest, AbortedFinishSendsNothing) {
  usePrinterFile();
  ASSERT_EQ(open("LPT1"), 0);
  EXPECT_EQ(DeviceFinish(&device_, true), 0);
  // Read before the close, which sends its own sequences even after an aborted finish. Only the
  // two from the open may be there.
  EXPECT_EQ(Get("LPT1"), "\x1B@\x1BP");
}

TEST_F(DevicesTest, TranslationAndControlCharacters) {
  usePrinterFile();
  // Three groups parted by bars: eight letters to translate, three control bytes that a plain file
  // turns into blanks, and seven that it drops. On the printer a control byte becomes its record
  // field, or nothing where that field is empty.
  const std::string text =
      "\xBA\xD1\xF1\xE1\xE9\xED\xF3\xFA|\x0E\x0F\x12|\x14\x10\x11\x1C\x1D\x1E\x1F|";
  ASSERT_EQ(open("LPT2"), 0);
  EXPECT_EQ(print(text), 0);
  (void)DeviceClose(&device_);
  // Field 7 of LPT2 is also one of the fields sent at open and close.
  EXPECT_EQ(Get("LPT2"),
            "\x1B" "F" "\xA7\xA5\xA4\xA0\x82\xA1\xA2\xA3||\x1B" "E\x1B" "F|" "\x1B" "F");
  ASSERT_EQ(open("plain.txt"), 0);
  EXPECT_EQ(print(text), 0);
  // Start column 1, eight letters, a bar, three blanks, a bar, nothing for the dropped bytes and a
  // last bar: column 15.
  EXPECT_EQ(device_.column, 1 + 8 + 1 + 3 + 1 + 1);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("plain.txt"), "\xBA\xD1\xF1\xE1\xE9\xED\xF3\xFA|   ||");
}

TEST_F(DevicesTest, WriteRawNeitherTranslatesNorCounts) {
  ASSERT_EQ(open("raw.txt"), 0);
  EXPECT_EQ(DeviceWriteRaw(&device_, Lit("\xF1\x0F\r\n")), 0);
  EXPECT_EQ(device_.line, 1);
  EXPECT_EQ(device_.column, 1);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("raw.txt"), "\xF1\x0F\r\n");
}

// ---- wrapping, counting, positioning -----------------------------------------------------------

TEST_F(DevicesTest, LongTextWrapsAtTheWidth) {
  ASSERT_EQ(open("w.txt /WD:10 /LP:0"), 0);
  EXPECT_EQ(print("abcdefghijABCDEFGHIJ12345"), 0);
  EXPECT_EQ(device_.line, 3);
  EXPECT_EQ(device_.column, 6);
  // Every line of a text is wrapped, not only its first one.
  EXPECT_EQ(print("\r\nxy\r\n0123456789abc"), 0);
  // A text that ends exactly at the width moves to the next line.
  EXPECT_EQ(print("\r\n0123456789"), 0);
  EXPECT_EQ(device_.column, 1);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("w.txt"),
            "abcdefghij\r\nABCDEFGHIJ\r\n12345\r\nxy\r\n0123456789\r\nabc\r\n0123456789\r\n");
}

// A text that fits the rest of the line, line ends and all, goes out in one piece: it is
// counted as the pieces of a cut text are, and one that ends at the width still breaks there.
TEST_F(DevicesTest, TextWithinTheRestOfTheLineIsCountedAsCut) {
  ASSERT_EQ(open("r.txt /WD:10 /LP:0"), 0);
  // Ten bytes, line end included, so the text fits the ten columns without a cut. The CR LF still
  // has to restart the column: six digits after it give column 7.
  EXPECT_EQ(print("ab\r\n123456"), 0);
  EXPECT_EQ(device_.line, 2);
  EXPECT_EQ(device_.column, 7);
  // Four digits fill columns 7 to 10, so the width is reached and a break follows at once, not at
  // the next print.
  EXPECT_EQ(print("7890"), 0);
  EXPECT_EQ(device_.line, 3);
  EXPECT_EQ(device_.column, 1);
  EXPECT_EQ(IntegerVar(sysint::kDevLin), 3);
  EXPECT_EQ(IntegerVar(sysint::kDevPos), 1);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("r.txt"), "ab\r\n1234567890\r\n");
}

TEST_F(DevicesTest, WrapStartsFromTheCurrentColumn) {
  ASSERT_EQ(open("w.txt /WD:10"), 0);
  EXPECT_EQ(print("1234567"), 0);
  // Column 8 leaves room for three characters: "abc" completes the line and "def" starts the next,
  // ending at column 4.
  EXPECT_EQ(print("abcdef"), 0);
  EXPECT_EQ(device_.column, 4);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("w.txt"), "1234567abc\r\ndef");
}

TEST_F(DevicesTest, LinesOverflowIntoPages) {
  ASSERT_EQ(open("p.txt /LP:3"), 0);
  EXPECT_EQ(print("\r\n\r\n\r\n\r\n"), 0);
  EXPECT_EQ(device_.page, 2);
  EXPECT_EQ(device_.line, 2);
  EXPECT_EQ(IntegerVar(sysint::kDevPag), 2);
  EXPECT_EQ(IntegerVar(sysint::kDevLin), 2);
  EXPECT_EQ(IntegerVar(sysint::kDevPos), 1);
}

TEST_F(DevicesTest, PositionPrintsLineEndsAndBlanks) {
  ASSERT_EQ(open("pos.txt"), 0);
  ASSERT_EQ(print("\r\n"), 0);  // line 2, column 1
  EXPECT_EQ(DevicePosition(&device_, 5, 10), 0);
  EXPECT_EQ(device_.line, 5);
  EXPECT_EQ(device_.column, 10);
  EXPECT_EQ(print("X"), 0);
  (void)DeviceClose(&device_);
  EXPECT_EQ(Get("pos.txt"), "\r\n\r\n\r\n\r\n         X");
}

TEST_F(DevicesTest, PositionCases) {
  const struct {
    const char* options;
    uint16_t from_line, from_column, line, column;
    uint16_t page, at_line, at_column;
  } cases[] = {
      // A line above the current one is reached on the next page.
      {"/LP:10 /WD:80", 6, 1, 3, 1, 2, 3, 1},
      // The same line but a column to the left: the next page too.
      {"/LP:10 /WD:80", 4, 20, 4, 5, 2, 4, 5},
      // Without pages the line stays; a column to the left moves to the next line.
      {"/LP:0 /WD:80", 6, 1, 3, 7, 1, 6, 7},
      {"/LP:0 /WD:80", 6, 20, 3, 7, 1, 7, 7},
      // A column beyond the width continues on the next line.
      {"/LP:0 /WD:10", 2, 1, 2, 15, 1, 3, 5},
      // Line 0: the current line.
      {"/LP:10 /WD:80", 4, 3, 0, 8, 1, 4, 8},
      // A line beyond the page with no width: no column to reach, no endless loop.
      {"/LP:5 /WD:0", 2, 1, 7, 4, 1, 2, 1},
  };
  for (const auto& c : cases) {
    const std::string text = "pc.txt " + std::string(c.options);
    ASSERT_EQ(open(text), 0);
    // The start is reached by printing: one line end less than the line number, then one dot less
    // than the column number. The starts lie within page and width, so this causes no wrap or page
    // change of its own.
    for (uint16_t l = 1; l < c.from_line; ++l) ASSERT_EQ(print("\r\n"), 0);
    ASSERT_EQ(print(std::string(c.from_column - 1, '.')), 0);
    EXPECT_EQ(DevicePosition(&device_, c.line, c.column), 0);
    EXPECT_EQ(device_.page, c.page) << c.options << " " << c.line << "," << c.column;
    EXPECT_EQ(device_.line, c.at_line) << c.options << " " << c.line << "," << c.column;
    EXPECT_EQ(device_.column, c.at_column) << c.options << " " << c.line << "," << c.column;
    (void)DeviceClose(&device_);
  }
}

TEST_F(DevicesTest, PublishTakesThePageSizeFromTheVariables) {
  ASSERT_EQ(open("v.txt"), 0);
  ASSERT_EQ(SetIntegerVar(sysint::kDevHig, 20), 0);
  ASSERT_EQ(SetIntegerVar(sysint::kDevWid, 30), 0);
  // With true the device takes height and width from the variables instead of overwriting them.
  // The print that follows publishes again, and the 20 must survive it.
  DevicePublish(&device_, true);
  EXPECT_EQ(device_.lines_per_page, 20);
  EXPECT_EQ(device_.width, 30);
  EXPECT_EQ(print("abc"), 0);
  EXPECT_EQ(IntegerVar(sysint::kDevPos), 4);
  EXPECT_EQ(IntegerVar(sysint::kDevHig), 20);
}

TEST_F(DevicesTest, ViewAfterPrintingIsNotAvailable) {
  ASSERT_EQ(open("seen.txt /VW:Y"), 0);
  EXPECT_EQ(print("done"), 0);
  // The viewer cannot be started, so the finish returns an error, but the output itself is sound.
  // The device's status stays 0, and the close succeeds with the text complete.
  EXPECT_EQ(DeviceFinish(&device_, false), err::kFeatureRemoved);
  EXPECT_EQ(Str(PendingMessage()), "ProcessChild");
  EXPECT_EQ(device_.status, 0);
  EXPECT_EQ(DeviceClose(&device_), 0);
  EXPECT_EQ(Get("seen.txt"), "done");
}

// ---- memory ------------------------------------------------------------------------------------

TEST_F(DevicesTest, OneBlockPerOpenDeviceAndNoneForPrinting) {
  usePrinterFile();
  // The fixture's teardown closes only device_, so this one has to be closed in the test, or its
  // block would be counted as not given back.
  OutputDevice second;
  ASSERT_EQ(open("one.txt /WD:20 /LP:5"), 0);
  ASSERT_EQ(DeviceOpen(Lit("LPT1"), &second), 0);
  EXPECT_EQ(blocksOfTag(owner::kReportBuffers), 2);
  const AreaMark top = AreaTop();
  uint16_t used = 0;
  // Counts used blocks of any owner, unlike blocksOfTag, so a block that printing takes under
  // another tag is noticed too.
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry e;
    if (BlockEntryAt(i, &e) == 0 && e.data != nullptr) ++used;
  }
  const std::string line(700, 'x');
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(print(line + "\x0F\r\n"), 0);
    // At width 100 the 700 characters need seven breaks. With the two-byte sequence for 0x0F, one
    // translated letter and the line end, each pass adds 700 + 14 + 2 + 1 + 2 = 719 bytes. The
    // open and the close add 4 bytes each, 143808 in all.
    ASSERT_EQ(DevicePrint(&second, View(line + "\x0F\xF1\r\n")), 0);
    ASSERT_EQ(DevicePosition(&device_, 3, 7), 0);
  }
  uint16_t after = 0;
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry e;
    if (BlockEntryAt(i, &e) == 0 && e.data != nullptr) ++after;
  }
  EXPECT_EQ(after, used);
  EXPECT_EQ(AreaTop(), top);
  EXPECT_EQ(DeviceClose(&second), 0);
  EXPECT_EQ(blocksOfTag(owner::kReportBuffers), 1);
  // The whole output arrived, each long line cut at the width.
  EXPECT_EQ(FileSizeByName(Lit("LPT1")), 4u + 200u * (700u + 7u * 2u + 2u + 1u + 2u) + 4u);
}

TEST_F(DevicesTest, ReopeningAnOpenDeviceClosesItFirst) {
  ASSERT_EQ(open("first.txt"), 0);
  // Opened without a close in between. A count of 2 afterwards would mean that the first file's
  // buffer was lost when the device was filled anew.
  ASSERT_EQ(open("second.txt"), 0);
  EXPECT_EQ(blocksOfTag(owner::kReportBuffers), 1);
  EXPECT_EQ(Str(DeviceName(device_)), "second.txt");
}

}  // namespace
}  // namespace zuda
