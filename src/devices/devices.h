// Output devices: the printers, serial ports and text files that reports and the print
// statements of procedures write to.
//
// A device is named by a device text: the device name followed by options, for example
// "LPT1 /LP:66 /WD:132", "COM1:9600,8,N,1" or "clients.txt". DeviceOpen turns the text into an
// OutputDevice; DevicePrint writes text through it with character translation, printer control
// codes, automatic wrapping at the width and page / line / column counting; DevicePosition moves
// the output to a line and column; DeviceFinish ends the document; DeviceClose gives everything
// back.
//
// States of an OutputDevice:
//   closed (slot kNotFound, no name buffer)
//     --DeviceOpen, status 0--> open (slot held, name buffer held)
//     --DeviceOpen, status != 0--> failed (a slot may still be held, no name buffer)
//   open --DevicePrint / DevicePosition / DeviceWriteRaw--> open, or failed when a write fails
//   open | failed --DeviceClose--> closed
// Once the status is not 0 nothing more is written: prints and positions answer the status.
//
// Invariants:
//  1. page, line and column count from 1; with lines per page p != 0, 1 <= line <= p.
//  2. An open device owns exactly one memory block (owner tag 21): its name buffer. Printing
//     allocates nothing: translation runs through a fixed buffer on the machine stack.
//  3. The file slot (file and printer devices) or serial slot (0..3, serial ports) is held from
//     the open until DeviceClose; DeviceClose may be called on any device, any number of times.
//  4. The printer parameters are read once, on first need, into environment item (9, 0).
//  5. Every write to a serial port ends within its time-out: a port that does not take the
//     bytes gives 171 (DEVICETIMEOUT), never a hang.
//  6. A file or printer device whose owner turned buffering on (DeviceSetBuffered) collects its
//     output in its own buffer; it reaches the file when the buffer is full and at
//     DeviceFlush, DeviceFinish (completed or aborted), DeviceClose and when buffering is
//     turned off, in the order it was printed. A failed write to the file becomes the status
//     when it happens, which may be at one of those points rather than at the print. Whoever
//     reads or writes the device's file by other means while the device is open flushes it
//     first. Without buffering (the default) every print is written at once. Serial ports
//     are never buffered: their time-out counts each print.
//  7. _DEVHIG, _DEVWID, _DEVLIN, _DEVPOS and _DEVPAG hold the device's counters whenever a
//     device operation returns; during one operation nothing can read them, so each operation
//     publishes once, at its end, and only the values that differ from the variables.
#pragma once

#include <cstdint>

#include "core/string_area.h"
#include "core/strval.h"
#include "platform/serial.h"

namespace zuda {

// The device names; item 1, "CON", is the device when a device text names none.
inline constexpr StrVal kDeviceNames =
    Lit("CON,LPT1,LPT2,LPT3,LPT4,LPT5,LPT6,PDF,TXT,COM1:,COM2:,DEV,WINPRN");
// The options of a device text, each written as the option, ":" or "=" and a value: lines per
// page, width in columns, line step, view after printing.
inline constexpr StrVal kDeviceOptions = Lit("/LP,/WD,/ST,/VW");
// The printer numbers: the position of the name in this list.
inline constexpr StrVal kPrinterNames = Lit("LPT1,LPT2,LPT3,LPT4,LPT5,LPT6");
// Names that stand for a local printer of the host; they are written to kPrinterFile.
inline constexpr StrVal kHostPrinterNames = Lit("lp0,lp1,lp2,usb0,usb1,usb2,usb3,usb4");
inline constexpr StrVal kPrinterFile = Lit("unixprn.txt");
// The printer parameters file, looked for in the application's default folder.
inline constexpr StrVal kPrinterParameterFile = Lit("VLPRNP00.DAT");
// Bytes of output a file device holds before it writes them to its file.
inline constexpr uint16_t kDeviceBufferSize = 8192;

// The kind of a device: a set of bits; 0x80 is set in every classified kind.
using DeviceKind = uint8_t;
namespace devkind {
inline constexpr DeviceKind kFile = 0x01;        // written as a file (files, printers)
inline constexpr DeviceKind kConsole = 0x02;
inline constexpr DeviceKind kPrinter = 0x04;
inline constexpr DeviceKind kSerial = 0x08;
inline constexpr DeviceKind kDriver = 0x10;      // external driver: never chosen here
inline constexpr DeviceKind kPdf = 0x20;
inline constexpr DeviceKind kPrinterCodes = 0x40;  // printer code page and control sequences
inline constexpr DeviceKind kClassified = 0x80;
inline constexpr DeviceKind kSystemPrinter = 0x80;  // exactly 0x80: the system printer

inline constexpr DeviceKind kPlainFile = kClassified | kFile;                          // 0x81
inline constexpr DeviceKind kConsoleDevice = kClassified | kConsole;                   // 0x82
inline constexpr DeviceKind kLinePrinter = kClassified | kPrinterCodes | kPrinter | kFile;  // 0xC5
inline constexpr DeviceKind kSerialPort = kClassified | kPrinterCodes | kSerial;       // 0xC8
inline constexpr DeviceKind kSerialAsFile = kClassified | kPrinterCodes | kFile;       // 0xC1
inline constexpr DeviceKind kPdfDocument = kClassified | kPdf;                         // 0xA0
}  // namespace devkind


struct OutputDevice {
  DeviceKind kind = 0;
  uint16_t slot = kNotFound;     // file slot or serial slot; 128 and above: an error code
  uint16_t printer = 0;          // n for LPTn (1..6), else 0
  ErrCode status = 0;            // last ErrCode of the device
  uint16_t lines_per_page = 0;   // 0: no pages
  uint16_t width = 0;            // 0: no wrapping
  uint16_t line_step = 1;        // read by the report engine
  uint8_t view = 0;              // 1: show the file after printing (not available here)
  uint16_t page = 1;
  uint16_t line = 1;
  uint16_t column = 1;
  TextBuffer name;               // the device name (owner tag 21) while open
  bool buffered = false;         // file output collects in buffer (DeviceSetBuffered)
  uint16_t pending = 0;          // bytes of buffer not yet written to the file
  char buffer[kDeviceBufferSize];  // output of a file device on its way to the file
};

// ---- device texts ------------------------------------------------------------------------------

// View of the name part of a device text: the text before the earliest option, trimmed of
// blanks and tabs ("" when the text names no device).
StrVal DeviceNameOf(StrVal text) noexcept;
// The kind of a device name ("" counts as "CON").
DeviceKind ClassifyDevice(StrVal name) noexcept;
// n for "LPT1" ... "LPT6", else 0.
uint16_t PrinterNumberOf(StrVal name) noexcept;

// ---- the device operations ---------------------------------------------------------------------

// Opens the device of a device text into *device (a device still open there is closed first)
// and returns its status: 0, or the code (148 console / PDF / system printer, 171 serial port that does not
// open, 0xFFFF serial text without parameters or with refused settings, the file layer's code
// for a file that cannot be opened). The counters are published in every case. A device that
// failed is still given to DeviceClose.
[[nodiscard]] ErrCode DeviceOpen(StrVal text, OutputDevice* device) noexcept;
// Prints text: wraps at the width, translates characters and control characters, writes, counts
// lines, pages and columns and publishes the counters. Returns the status.
[[nodiscard]] ErrCode DevicePrint(OutputDevice* device, StrVal text) noexcept;
// Prints first, then second, as one operation (the counters are published once, at the end):
// the same output, counters and result as two DevicePrint calls, the second made only when
// the first answered 0.
[[nodiscard]] ErrCode DevicePrintPair(OutputDevice* device, StrVal first, StrVal second) noexcept;
// Prints "\r\n".
[[nodiscard]] ErrCode DeviceNewLine(OutputDevice* device) noexcept;
// Moves the output to (line, column) by printing line ends and blanks: a line above the current
// one is reached on the next page; a column beyond the width continues on the next line. Line 0
// stands for the current line.
[[nodiscard]] ErrCode DevicePosition(OutputDevice* device, uint16_t line, uint16_t column) noexcept;
// Ends the document. Completed (abort false): printers are sent field 1 of their record; the
// console answers 148 ("DevConManage"); a file with the view option answers 148 ("ProcessChild")
// after its output is complete. Aborted: nothing more is sent. The result is the finish's own
// code; only a failed write changes the device's status.
[[nodiscard]] ErrCode DeviceFinish(OutputDevice* device, bool abort) noexcept;
// Sends the odd printer fields 1, 3, 5, 7, 9 to a printer whose status is 0, closes the file or
// serial slot and gives the name buffer back. Returns the status; a serial port whose output
// did not all leave before the close's time-out makes it 171 with the device name as pending
// message.
[[nodiscard]] ErrCode DeviceClose(OutputDevice* device) noexcept;
// Writes the bytes as they are: no translation, no counting. Returns the status.
[[nodiscard]] ErrCode DeviceWriteRaw(OutputDevice* device, StrVal bytes) noexcept;
// Writes the output the device still holds to its file, so that the file shows everything
// printed so far. Returns the status (137 when the write fails). Nothing to do for devices
// without a file and for a device whose buffer is empty.
[[nodiscard]] ErrCode DeviceFlush(OutputDevice* device) noexcept;
// Turns the collecting of file output on or off (off writes what was collected). Serial ports
// are never buffered. Returns the status.
[[nodiscard]] ErrCode DeviceSetBuffered(OutputDevice* device, bool buffered) noexcept;
// Whether the device holds output that has not reached its file yet.
inline bool DeviceHasPending(const OutputDevice& device) noexcept { return device.pending != 0; }
// With take_page_size, lines per page and width are first taken from _DEVHIG and _DEVWID; then
// _DEVHIG, _DEVWID, _DEVLIN, _DEVPOS and _DEVPAG receive the device's counters.
void DevicePublish(OutputDevice* device, bool take_page_size) noexcept;
// View of the device name (the empty text when the device is not open).
StrVal DeviceName(const OutputDevice& device) noexcept;

inline bool DeviceIsOpen(const OutputDevice& device) noexcept {
  return device.name.text != nullptr;
}
inline bool DeviceIsPrinter(const OutputDevice& device) noexcept {
  return (device.kind & devkind::kPrinter) != 0;
}
inline bool DeviceIsPdf(const OutputDevice& device) noexcept {
  return (device.kind & devkind::kPdf) != 0;
}

// ---- printer parameters ------------------------------------------------------------------------

inline constexpr uint16_t kPrinterRecordSize = 96;
inline constexpr uint16_t kPrinterFieldSize = 8;
inline constexpr uint16_t kPrinterFieldCount = 12;
inline constexpr uint16_t kPrinterFileHeader = 160;
inline constexpr uint16_t kPrinterWidthField = 10;
inline constexpr uint16_t kPrinterLinesField = 11;

// A copy of one printer's record.
struct PrinterRecord {
  uint8_t bytes[kPrinterRecordSize] = {};
};

// View of the printer table (environment item (9, 0)), built on first use: the built-in record 0
// followed by "VLPRNP00.DAT" from its byte 160 on (records 1..6).
StrVal PrinterTable() noexcept;
// Record r of the table; a record beyond the table's end reads as record 0.
PrinterRecord PrinterRecordOf(uint16_t printer) noexcept;
// View of field f (0..11) of the record: its 8 bytes without trailing NUL bytes.
StrVal PrinterField(const PrinterRecord& record, uint16_t field) noexcept;

// ---- serial ports ------------------------------------------------------------------------------

// Serial ports are the platform layer's: platform/serial.h.

// ---- features not available in this system -----------------------------------------------------

// 148 with "ProgressPopUp" as PendingMessage.
[[nodiscard]] ErrCode ProgressPopUp() noexcept;
// 0: no progress pop-up exists, so nothing can have been cancelled. A pending request to end the
// program (an ending signal, platform/termination.h) is acted on here.
uint16_t CancelCheck() noexcept;
// Starting a child program (the viewer of a printed file): 148 with "ProcessChild" as
// PendingMessage.
[[nodiscard]] ErrCode ProcessChild(StrVal command) noexcept;

}  // namespace zuda
