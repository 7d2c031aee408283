// The output devices: device texts, opening, printing with wrapping and counting, positioning,
// finishing and closing.
//
// A print runs in three steps: cut the text into pieces that fit the line (each line of the
// text on its own, a line longer than the room left split at the width), then send each piece
// through the output filter (character translation, control characters) into the device, then
// count the piece's line ends and columns. Control characters occupy no column: the counters
// follow what the paper shows.
//
// The output filter writes into a fixed buffer on the machine stack and sends it whenever it
// is nearly full, so a print of any length needs no memory of its own. What it sends to a file
// device collects in the device's own buffer, written to the file when full and at the flush
// points (DeviceFlush, DeviceFinish, DeviceClose): a report makes a few large writes instead
// of several small ones per line. Only a device its owner asked to buffer (DeviceSetBuffered:
// the report run for the device it opens) collects; any other writes each print at once, so a
// failed write is the result of that very print. The counters are published once per device
// operation.
#include <chrono>
#include <cstring>

#include "core/blocks.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "devices/devices.h"
#include "expr/store.h"
#include "messages/catalog.h"
#include "platform/files.h"
#include "platform/termination.h"
#include "config/command_line.h"

namespace zuda {

namespace {

inline constexpr StrVal kLineEnd = Lit("\r\n");
inline constexpr StrVal kModeList = Lit("ADMIN,PRNTOFILE");
inline constexpr uint16_t kModePrintToFile = 2;
inline constexpr uint16_t kOutputChunk = 512;
inline constexpr uint16_t kLongestControl = kPrinterFieldSize;

// Character translation: each byte of the first row becomes the byte of the device's row.
inline constexpr uint8_t kTranslateFrom[] = {0xBA, 0xD1, 0xF1, 0xE1, 0xE9, 0xED,
                                             0xF3, 0xFA, 0x0E, 0x0F, 0x12};
inline constexpr uint8_t kTranslatePrinter[] = {0xA7, 0xA5, 0xA4, 0xA0, 0x82, 0xA1,
                                                0xA2, 0xA3, 0x0E, 0x0F, 0x12};
inline constexpr uint8_t kTranslateOther[] = {0xBA, 0xD1, 0xF1, 0xE1, 0xE9, 0xED,
                                              0xF3, 0xFA, 0x20, 0x20, 0x20};
inline constexpr uint16_t kTranslateCount = sizeof kTranslateFrom;

// The control characters; the printer field that stands for each is its index here.
inline constexpr uint8_t kControlBytes[] = {0x0F, 0x12, 0x0E, 0x14, 0x10,
                                            0x11, 0x1C, 0x1D, 0x1E, 0x1F};
inline constexpr uint16_t kControlCount = sizeof kControlBytes;
// The fields sent when a printer is opened and closed.
inline constexpr uint16_t kSetupFields[] = {1, 3, 5, 7, 9};

// _DEVHIG, _DEVWID, _DEVLIN, _DEVPOS, _DEVPAG: consecutive system integers from _DEVHIG.
inline constexpr uint16_t kPublished = 5;
static_assert(sysint::kDevWid == sysint::kDevHig + 1 && sysint::kDevLin == sysint::kDevHig + 2 &&
              sysint::kDevPos == sysint::kDevHig + 3 && sysint::kDevPag == sysint::kDevHig + 4);

inline constexpr char kBlanks[] = "                                                ";

// The control field of byte b, or kNotFound.
constexpr uint16_t controlFieldOf(uint8_t b) noexcept {
  for (uint16_t i = 0; i < kControlCount; ++i) {
    if (kControlBytes[i] == b) return i;
  }
  return kNotFound;
}

// Per-byte tables, built at compile time: the byte after translation, and its control field.
struct ByteTables {
  uint8_t printer[256] = {};
  uint8_t other[256] = {};
  uint8_t control[256] = {};  // field + 1, or 0 for a byte that is no control character
  // 1 when the byte, after translation, takes a column (is no control character).
  uint8_t printer_column[256] = {};
  uint8_t other_column[256] = {};
  // 1 when a plain file prints the byte as it is in one column: not translated, no control
  // character and no carriage return (which may start a line end).
  uint8_t other_plain[256] = {};
};

constexpr ByteTables makeTables() noexcept {
  ByteTables t;
  for (uint16_t b = 0; b < 256; ++b) {
    t.printer[b] = t.other[b] = static_cast<uint8_t>(b);
    const uint16_t field = controlFieldOf(static_cast<uint8_t>(b));
    t.control[b] = field == kNotFound ? 0 : static_cast<uint8_t>(field + 1);
  }
  for (uint16_t i = 0; i < kTranslateCount; ++i) {
    t.printer[kTranslateFrom[i]] = kTranslatePrinter[i];
    t.other[kTranslateFrom[i]] = kTranslateOther[i];
  }
  for (uint16_t b = 0; b < 256; ++b) {
    t.printer_column[b] = t.control[t.printer[b]] == 0 ? 1 : 0;
    t.other_column[b] = t.control[t.other[b]] == 0 ? 1 : 0;
    t.other_plain[b] = t.other[b] == b && t.control[b] == 0 && b != '\r' ? 1 : 0;
  }
  return t;
}

constexpr ByteTables kTables = makeTables();

// Every byte from the blank on prints on a plain file as it is: printPlain copies eight such
// bytes at a time once it has seen that none of them lies below the blank.
constexpr bool plainFromBlank() noexcept {
  for (uint16_t b = 0x20; b < 256; ++b) {
    if (kTables.other_plain[b] == 0) return false;
  }
  return true;
}
static_assert(plainFromBlank());

// Whether any of the eight bytes of v lies below the blank (0x20).
inline bool anyBelowBlank(uint64_t v) noexcept {
  return ((v - 0x2020202020202020ull) & ~v & 0x8080808080808080ull) != 0;
}

inline uint16_t controlField(uint8_t b) noexcept {
  return kTables.control[b] == 0 ? kNotFound : static_cast<uint16_t>(kTables.control[b] - 1);
}

inline uint8_t translate(uint8_t b, DeviceKind kind) noexcept {
  return (kind & devkind::kPrinterCodes) != 0 ? kTables.printer[b] : kTables.other[b];
}

bool isPdf(const OutputDevice& d) noexcept { return (d.kind & devkind::kPdf) != 0; }
bool usesPrinterCodes(const OutputDevice& d) noexcept {
  return (d.kind & devkind::kPrinterCodes) != 0;
}

// Whether byte b of printed text takes a column on this device.
bool occupiesColumn(uint8_t b, const OutputDevice& d) noexcept {
  if (isPdf(d)) return true;
  const uint8_t shown = translate(b, d.kind);
  return controlField(shown) == kNotFound;
}

uint16_t columnsOf(StrVal text, const OutputDevice& d) noexcept {
  if (isPdf(d)) return text.length;
  const uint8_t* takes = usesPrinterCodes(d) ? kTables.printer_column : kTables.other_column;
  uint16_t n = 0;
  for (uint16_t i = 0; i < text.length; ++i) n = static_cast<uint16_t>(n + takes[text[i]]);
  return n;
}

// The byte count of the longest start of text that takes at most `columns` columns (at least
// one byte, so a split always makes progress).
uint16_t bytesForColumns(StrVal text, uint16_t columns, const OutputDevice& d) noexcept {
  uint16_t used = 0;
  uint16_t i = 0;
  for (; i < text.length; ++i) {
    if (occupiesColumn(text[i], d)) {
      if (used == columns) break;
      ++used;
    }
  }
  return i == 0 ? 1 : i;
}

ErrCode fail(OutputDevice* d, ErrCode code, StrVal detail) noexcept {
  d->status = code;
  SetPendingMessage(code, detail, true);
  RecordError(kRecordIf, ErrorArea::kDevices, code, 0);
  return code;
}

ErrCode featureRemoved(StrVal operation) noexcept {
  SetPendingMessage(err::kFeatureRemoved, operation, true);
  RecordError(kRecordIf, ErrorArea::kDevices, err::kFeatureRemoved, 0);
  return err::kFeatureRemoved;
}

// Writes bytes to the device's file at its end; a failure becomes the status.
ErrCode writeThrough(OutputDevice* d, StrVal bytes) noexcept {
  if (FileWriteAll(d->slot, kFileEnd, bytes) != 0) {
    return fail(d, err::kDiskWriteError, DeviceName(*d));
  }
  return 0;
}

// Writes the buffered output to the file. The bytes were printed while the status was 0, so
// they go out whatever the status is now; a failed write becomes the status when it is 0.
ErrCode flushPending(OutputDevice* d) noexcept {
  if (d->pending == 0) return 0;
  const StrVal bytes{d->buffer, d->pending};
  d->pending = 0;
  if (d->slot == kNotFound || d->slot >= err::kFirstError) return d->status;
  if (FileAppendAll(d->slot, bytes) != 0) {
    if (d->status == 0) return fail(d, err::kDiskWriteError, DeviceName(*d));
  }
  return d->status;
}

// Sends bytes to the device as they are; a failure becomes the status. File output is
// collected in the device's buffer (flushPending writes it).
ErrCode sendBytes(OutputDevice* d, StrVal bytes) noexcept {
  if (d->status != 0) return d->status;
  if (bytes.length == 0) return 0;
  if ((d->kind & devkind::kSerial) != 0) {
    const ErrCode e = SerialWrite(d->slot, bytes);
    if (e != 0) return fail(d, e, DeviceName(*d));
    return 0;
  }
  if ((d->kind & devkind::kFile) != 0 && d->kind != devkind::kSystemPrinter) {
    if (!d->buffered) {
      if (flushPending(d) != 0) return d->status;
      return writeThrough(d, bytes);
    }
    if (bytes.length <= kDeviceBufferSize - d->pending) {
      std::memcpy(d->buffer + d->pending, bytes.text, bytes.length);
      d->pending = static_cast<uint16_t>(d->pending + bytes.length);
      return 0;
    }
    if (flushPending(d) != 0) return d->status;
    if (bytes.length < kDeviceBufferSize) {
      std::memcpy(d->buffer, bytes.text, bytes.length);
      d->pending = bytes.length;
      return 0;
    }
    return writeThrough(d, bytes);
  }
  if ((d->kind & devkind::kConsole) != 0) {
    d->status = featureRemoved(Lit("DevConPrint"));
  } else if (isPdf(*d)) {
    d->status = featureRemoved(Lit("Pdf_DevPrint"));
  } else {
    d->status = featureRemoved(DeviceName(*d));
  }
  return d->status;
}

// The output filter: translation, then control characters replaced by the printer's fields
// (printer code devices) or removed (others); PDF output passes unchanged.
ErrCode sendFiltered(OutputDevice* d, StrVal text) noexcept {
  if (isPdf(*d)) return sendBytes(d, text);
  PrinterRecord record;
  const bool printerCodes = usesPrinterCodes(*d);
  if (printerCodes) record = PrinterRecordOf(d->printer);

  char out[kOutputChunk];
  uint16_t used = 0;
  for (uint16_t i = 0; i < text.length; ++i) {
    if (used > kOutputChunk - kLongestControl) {
      if (sendBytes(d, StrVal{out, used}) != 0) return d->status;
      used = 0;
    }
    const uint8_t b = translate(text[i], d->kind);
    const uint16_t field = controlField(b);
    if (field == kNotFound) {
      out[used++] = static_cast<char>(b);
    } else if (printerCodes) {
      const StrVal sequence = PrinterField(record, field);
      std::memcpy(out + used, sequence.text, sequence.length);
      used = static_cast<uint16_t>(used + sequence.length);
    }
  }
  return sendBytes(d, StrVal{out, used});
}

void nextLine(OutputDevice* d) noexcept {
  d->column = 1;
  ++d->line;
  if ((d->lines_per_page != 0 && d->line > d->lines_per_page) || d->line == 0) {
    d->line = 1;
    ++d->page;
  }
}

// Moves the counters over a printed piece.
void count(OutputDevice* d, StrVal piece) noexcept {
  for (uint16_t i = 0; i < piece.length; ++i) {
    if (piece[i] == '\r' && i + 1 < piece.length && piece[i + 1] == '\n') {
      nextLine(d);
      ++i;
    } else if (occupiesColumn(piece[i], *d) && d->column != 0xFFFF) {
      ++d->column;
    }
  }
}

ErrCode sendPrinterFields(OutputDevice* d, const uint16_t* fields, uint16_t n) noexcept {
  const PrinterRecord record = PrinterRecordOf(d->printer);
  for (uint16_t i = 0; i < n && d->status == 0; ++i) {
    sendBytes(d, PrinterField(record, fields[i]));
  }
  return d->status;
}

// A plain file's piece that fits its buffer: filtered straight into the buffer and counted in
// the same pass (what sendFiltered and count do one after the other).
void printPlain(OutputDevice* d, StrVal piece) noexcept {
  char* out = d->buffer + d->pending;
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece.text);
  for (uint16_t i = 0; i < piece.length; ++i) {
    // A run of bytes printed as they are, each in one column: copied together.
    uint16_t run = i;
    while (run + 8u <= piece.length) {
      uint64_t word;
      std::memcpy(&word, bytes + run, sizeof word);
      if (anyBelowBlank(word)) break;
      run = static_cast<uint16_t>(run + 8);
    }
    while (run < piece.length && kTables.other_plain[bytes[run]] != 0) ++run;
    if (run != i) {
      const uint16_t n = static_cast<uint16_t>(run - i);
      std::memcpy(out, piece.text + i, n);
      out += n;
      const uint32_t column = uint32_t{d->column} + n;
      if (d->column != 0xFFFF) d->column = static_cast<uint16_t>(column < 0xFFFF ? column : 0xFFFF);
      i = run;
      if (i == piece.length) break;
    }
    const auto b = bytes[i];
    const uint8_t shown = kTables.other[b];
    if (kTables.control[shown] != 0) continue;  // removed: no byte, no column
    *out++ = static_cast<char>(shown);
    if (b == '\r' && i + 1 < piece.length && piece.text[i + 1] == '\n') {
      *out++ = '\n';
      ++i;
      nextLine(d);
    } else if (d->column != 0xFFFF) {
      ++d->column;
    }
  }
  d->pending = static_cast<uint16_t>(out - d->buffer);
}

// Prints one piece (no line of it passes the width) and counts it; *moved becomes true when
// the counters moved (the caller publishes them).
ErrCode printPiece(OutputDevice* d, StrVal piece, bool* moved) noexcept {
  if (d->buffered && d->kind == devkind::kPlainFile &&
      piece.length <= kDeviceBufferSize - d->pending) {
    printPlain(d, piece);
    *moved = true;
    if (d->width != 0 && d->column > d->width && kDeviceBufferSize - d->pending >= 2) {
      printPlain(d, kLineEnd);
    } else if (d->width != 0 && d->column > d->width) {
      if (sendFiltered(d, kLineEnd) != 0) return d->status;
      count(d, kLineEnd);
    }
    return d->status;
  }
  const auto started = std::chrono::steady_clock::now();
  if (sendFiltered(d, piece) != 0) return d->status;
  count(d, piece);
  *moved = true;
  if ((d->kind & devkind::kSerial) != 0) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (took.count() > kSerialSlowWriteMs) {
      return fail(d, err::kDeviceTimeout, DeviceName(*d));
    }
  }
  if (d->width != 0 && d->column > d->width) {
    if (sendFiltered(d, kLineEnd) != 0) return d->status;
    count(d, kLineEnd);
  }
  return d->status;
}

// Where the first CR LF of text starts, or kNotFound.
uint16_t lineEndIn(StrVal text) noexcept {
  const char* from = text.text;
  const char* const end = text.text + text.length;
  while (from < end) {
    const auto* cr = static_cast<const char*>(std::memchr(from, '\r', end - from));
    if (cr == nullptr || cr + 1 >= end) return kNotFound;
    if (cr[1] == '\n') return static_cast<uint16_t>(cr - text.text);
    from = cr + 1;
  }
  return kNotFound;
}

// The print without publishing: *moved becomes true when the counters moved.
ErrCode printText(OutputDevice* d, StrVal text, bool* moved) noexcept {
  if (d->status != 0) return d->status;
  if (const ErrCode e = StrCheck(text)) return e;
  // A text that fits the rest of the line even if each of its bytes took a column is printed
  // in one piece: no line of it can pass the width, so it need not be cut at its line ends.
  // A serial port times each piece, so its texts are always cut.
  if (text.length > 0 && (d->kind & devkind::kSerial) == 0 &&
      (d->width == 0 ||
       (d->column <= d->width && static_cast<uint32_t>(text.length) + d->column - 1 <= d->width))) {
    return printPiece(d, text, moved);
  }
  StrVal rest = text;
  while (rest.length > 0 && d->status == 0) {
    const uint16_t lineEnd = lineEndIn(rest);
    const uint16_t lineBytes = lineEnd == kNotFound ? rest.length : lineEnd;
    const uint16_t w = d->width;
    const uint16_t c = d->column;
    uint16_t take;
    // A byte takes at most one column: a line whose bytes fit is not counted.
    if (w != 0 && c <= w && static_cast<uint32_t>(lineBytes) + c - 1 > w &&
        static_cast<uint32_t>(columnsOf(StrVal{rest.text, lineBytes}, *d)) + c - 1 > w) {
      take = bytesForColumns(rest, static_cast<uint16_t>(w - c + 1), *d);
    } else {
      take = lineEnd == kNotFound ? rest.length : static_cast<uint16_t>(lineEnd + 2);
    }
    printPiece(d, StrVal{rest.text, take}, moved);
    rest = StrVal{rest.text + take, static_cast<uint16_t>(rest.length - take)};
  }
  return d->status;
}

uint16_t optionNumber(StrVal options, StrVal keyword, bool* present) noexcept {
  const StrVal value = TrimBlanks(KeywordValue(options, keyword, 0), kTrimBoth);
  *present = !value.empty();
  if (!*present) return 0;
  const int32_t n = NumberReading(value);
  if (n < 0) return 0;
  return n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n);
}

bool viewOption(StrVal options) noexcept {
  const StrVal value = TrimBlanks(KeywordValue(options, Lit("VW"), 0), kTrimBoth);
  if (value.empty()) return false;
  const StrVal yes = Item(MessageText("0011"), ',', 1);
  return FindChar(yes, 0, value.text[0], true) != kNotFound;
}

bool printToFileMode() noexcept {
  return OptionInList(option::kMode, kModeList) == kModePrintToFile;
}

bool equalsCaseBlind(StrVal a, StrVal b) noexcept {
  if (a.length != b.length) return false;
  for (uint16_t i = 0; i < a.length; ++i) {
    uint8_t x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<uint8_t>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<uint8_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The extension of a name: the text after the last "." of its last path part.
StrVal extensionOf(StrVal name) noexcept {
  for (uint16_t i = name.length; i > 0; --i) {
    const char c = name.text[i - 1];
    if (c == '.') return StrVal{name.text + i, static_cast<uint16_t>(name.length - i)};
    if (c == '\\' || c == '/') break;
  }
  return kEmptyText;
}

// "LPT", "lp" or "usb" followed by digits (trailing bytes below ':' are dropped first).
bool isPrinterName(StrVal name) noexcept {
  uint16_t n = name.length;
  bool digit = false;
  while (n > 0 && name[n - 1] < ':') {
    if (name[n - 1] >= '0') digit = true;
    --n;
  }
  if (!digit) return false;
  const StrVal stem{name.text, n};
  return StrEqual(stem, Lit("LPT")) || StrEqual(stem, Lit("lp")) || StrEqual(stem, Lit("usb"));
}

bool isSerialName(StrVal name) noexcept {
  return name.length >= 5 && std::memcmp(name.text, "COM", 3) == 0 && name.text[4] == ':';
}

// The text of the variable NAME$ when it holds one, else the empty text (a view).
StrVal deviceVariable(StrVal base) noexcept {
  char buffer[64];
  if (static_cast<size_t>(base.length) + 1 > sizeof buffer) return kEmptyText;
  std::memcpy(buffer, base.text, base.length);
  buffer[base.length] = '$';
  const VarRef ref = VarFind(StrVal{buffer, static_cast<uint16_t>(base.length + 1)});
  if (ref.type != VarType::kText || ref.index == kNotFound) return kEmptyText;
  return TextVar(ref.index);
}

// Opens the file of a device whose kind has the file bit.
void openFile(OutputDevice* d, StrVal name) noexcept {
  StrVal file = name;
  // Only plain files are replaced; printers and ports written to files keep what they hold.
  const bool plain = d->kind == devkind::kPlainFile;
  const bool printer = (d->kind & devkind::kPrinter) != 0;
  const bool serial = isSerialName(name);
  if (ItemIndex(kHostPrinterNames, name, ',') != 0 || ((printer || serial) && printToFileMode())) {
    file = kPrinterFile;
  }
  if (printer || serial) {
    const StrVal base = serial ? StrVal{name.text, 4} : name;
    const StrVal real = deviceVariable(base);
    if (!real.empty()) file = AreaPushCopy(real);
  }
  bool replace = false;
  if (plain) {
    const StrVal extension = extensionOf(file);
    replace = !equalsCaseBlind(extension, Lit("log")) && !equalsCaseBlind(extension, Lit("out"));
  }
  if (replace) (void)FileDelete(file);
  d->slot = FileOpen(file, fileflag::kReadWrite);
  if (replace && d->slot < err::kFirstError && FileSize(d->slot) != 0) {
    // The old file could not be deleted: empty it instead, so the output still replaces it.
    FileClose(d->slot);
    d->slot = FileOpen(file, fileflag::kWrite);
  }
  if (d->slot >= err::kFirstError) {
    d->status = d->slot;
    d->slot = kNotFound;
    return;
  }
  if (printer) sendPrinterFields(d, kSetupFields, sizeof kSetupFields / sizeof kSetupFields[0]);
}

// Where the options of a device text begin: the earliest of the options found (plain search),
// or the text's end.
uint16_t optionsStart(StrVal text) noexcept {
  uint16_t cut = text.length;
  const uint16_t options = ItemCount(kDeviceOptions, ',');
  for (uint16_t n = 1; n <= options; ++n) {
    const uint16_t at = FindText(text, Item(kDeviceOptions, ',', n), true);
    if (at < cut) cut = at;
  }
  return cut;
}

}  // namespace

// ---- device texts ------------------------------------------------------------------------------

StrVal DeviceNameOf(StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  return TrimBlanks(StrVal{text.text, optionsStart(text)}, kTrimBoth);
}

DeviceKind ClassifyDevice(StrVal name) noexcept {
  if (name.IsError()) return devkind::kPlainFile;
  if (name.length == 0) return devkind::kConsoleDevice;
  const uint16_t blank = FindChar(name, 0, ' ', true);
  const StrVal word{name.text, blank == kNotFound ? name.length : blank};
  if (StrEqual(word, Lit("CON"))) return devkind::kConsoleDevice;
  DeviceKind kind = devkind::kPlainFile;
  if (isPrinterName(name)) {
    kind = devkind::kLinePrinter;
  } else if (isSerialName(name)) {
    kind = printToFileMode() ? devkind::kSerialAsFile : devkind::kSerialPort;
  } else if (equalsCaseBlind(extensionOf(name), Lit("PDF"))) {
    kind = devkind::kPdfDocument;
  }
  if (StrEqual(name, Lit("WINPRN")) && TestIntegerBits(sysint::kSysCompat, 128) &&
      (kind & (devkind::kFile | devkind::kSerial)) == devkind::kFile) {
    kind = devkind::kSystemPrinter;
  }
  return kind;
}

uint16_t PrinterNumberOf(StrVal name) noexcept { return ItemIndex(kPrinterNames, name, ','); }

StrVal DeviceName(const OutputDevice& device) noexcept {
  if (device.name.text == nullptr) return kEmptyText;
  return StrVal{device.name.text, device.name.used};
}

// ---- open --------------------------------------------------------------------------------------

ErrCode DeviceOpen(StrVal text, OutputDevice* device) noexcept {
  if (device == nullptr) return err::kBadInputData;
  AreaFrame frame;
  // A device still open is closed first, so its slot and name buffer are not lost.
  if (device->name.text != nullptr || device->slot != kNotFound) (void)DeviceClose(device);
  *device = OutputDevice{};
  OutputDevice* d = device;
  if (const ErrCode e = StrCheck(text)) {
    d->status = e;
    return e;
  }
  const uint16_t optionsAt = optionsStart(text);
  StrVal name = TrimBlanks(StrVal{text.text, optionsAt}, kTrimBoth);
  const StrVal options{text.text + optionsAt, static_cast<uint16_t>(text.length - optionsAt)};
  if (name.length == 0) name = Lit("CON");
  d->kind = ClassifyDevice(name);
  d->printer = PrinterNumberOf(name);

  bool hasLines = false, hasWidth = false, hasStep = false;
  d->lines_per_page = optionNumber(options, Lit("LP"), &hasLines);
  d->width = optionNumber(options, Lit("WD"), &hasWidth);
  const uint16_t step = optionNumber(options, Lit("ST"), &hasStep);
  d->line_step = hasStep ? step : 1;
  d->view = viewOption(options) ? 1 : 0;
  if (!hasLines || !hasWidth) {
    const PrinterRecord record = PrinterRecordOf(d->printer);
    if (!hasLines) d->lines_per_page = record.bytes[kPrinterLinesField * kPrinterFieldSize];
    if (!hasWidth) d->width = record.bytes[kPrinterWidthField * kPrinterFieldSize];
  }

  if (d->kind == devkind::kSystemPrinter || (d->kind & devkind::kDriver) != 0) {
    d->status = featureRemoved(name);
  } else if ((d->kind & devkind::kFile) != 0) {
    openFile(d, name);
  } else if ((d->kind & devkind::kConsole) != 0) {
    d->status = featureRemoved(Lit("DevConInit"));
  } else if ((d->kind & devkind::kSerial) != 0) {
    const uint16_t r = SerialOpen(name);
    if (r > err::kInformation) {
      d->status = r;
    } else {
      d->slot = r;
    }
  } else if (isPdf(*d)) {
    d->status = featureRemoved(Lit("Pdf_DevInit"));
  }
  DevicePublish(d, false);
  if (d->status == 0) {
    d->name = TextBufferCreate(owner::kReportBuffers, name.length);
    if (d->name.text == nullptr) {
      fail(d, err::kOutOfMemory, name);
    } else {
      TextBufferWrite(&d->name, name, kAtEnd);
    }
  }
  if (d->status >= err::kFirstError && d->status != kNotFound) {
    RecordError(kRecordIf, ErrorArea::kDevices, d->status, 0);
  }
  return d->status;
}

// ---- print and position ------------------------------------------------------------------------

ErrCode DevicePrint(OutputDevice* device, StrVal text) noexcept {
  if (device == nullptr) return err::kBadInputData;
  bool moved = false;
  const ErrCode e = printText(device, text, &moved);
  if (moved) DevicePublish(device, false);
  return e;
}
ErrCode DevicePrintPair(OutputDevice* device, StrVal first, StrVal second) noexcept {
  if (device == nullptr) return err::kBadInputData;
  bool moved = false;
  ErrCode e = printText(device, first, &moved);
  if (e == 0) e = printText(device, second, &moved);
  if (moved) DevicePublish(device, false);
  return e;
}

ErrCode DeviceNewLine(OutputDevice* device) noexcept { return DevicePrint(device, kLineEnd); }

ErrCode DevicePosition(OutputDevice* device, uint16_t line, uint16_t column) noexcept {
  if (device == nullptr) return err::kBadInputData;
  OutputDevice* d = device;
  if (d->status != 0) return d->status;
  uint16_t l = line == 0 ? d->line : line;
  uint16_t k = column;
  // A line beyond the page is reached on a following page; a column beyond the width on the
  // next line. Each turn lowers l or k, so the loop ends.
  for (;;) {
    const uint16_t p = d->lines_per_page;
    const uint16_t w = d->width;
    if (p != 0 && l > p) {
      l = static_cast<uint16_t>(l - p);
      k = w;
    } else if (w != 0 && k > w) {
      l = static_cast<uint16_t>(d->line + 1);
      k = static_cast<uint16_t>(k - w);
      if (l == 0) l = 1;
    } else {
      break;
    }
  }
  if (k == 0) k = 1;  // column 0 would never be reached
  bool moved = false;
  while (d->status == 0) {
    if (k >= d->column && d->line == l) break;
    if (d->lines_per_page == 0 && d->line >= l && k >= d->column) break;
    if (d->buffered && d->kind == devkind::kPlainFile && kDeviceBufferSize - d->pending >= 2) {
      // What printing the line end does on a plain file with room in its buffer: its two
      // bytes collected and the next line started (it never passes the width).
      d->buffer[d->pending] = '\r';
      d->buffer[d->pending + 1] = '\n';
      d->pending = static_cast<uint16_t>(d->pending + 2);
      nextLine(d);
      moved = true;
      continue;
    }
    printText(d, kLineEnd, &moved);
  }
  while (d->status == 0 && d->column < k) {
    const uint16_t missing = static_cast<uint16_t>(k - d->column);
    const uint16_t n = missing < sizeof kBlanks - 1 ? missing : sizeof kBlanks - 1;
    printText(d, StrVal{kBlanks, n}, &moved);
  }
  if (moved) DevicePublish(d, false);
  return d->status;
}

// ---- finish, close, raw writes -----------------------------------------------------------------

ErrCode DeviceFinish(OutputDevice* device, bool abort) noexcept {
  if (device == nullptr) return err::kBadInputData;
  OutputDevice* d = device;
  // What was printed reaches the file whether the document is completed or aborted.
  if (abort) {
    flushPending(d);
    return 0;
  }
  if ((d->kind & devkind::kConsole) != 0) return featureRemoved(Lit("DevConManage"));
  if (d->status != 0) {
    flushPending(d);
    return 0;
  }
  if ((d->kind & devkind::kPrinter) != 0) {
    const uint16_t finishField[] = {1};
    if (sendPrinterFields(d, finishField, 1) != 0) return d->status;
  }
  if (flushPending(d) != 0) return d->status;
  if (d->view != 0 && (d->kind & devkind::kFile) != 0) return ProcessChild(DeviceName(*d));
  return 0;
}

ErrCode DeviceClose(OutputDevice* device) noexcept {
  if (device == nullptr) return err::kBadInputData;
  OutputDevice* d = device;
  if ((d->kind & devkind::kPrinter) != 0 && d->status == 0 && d->slot != kNotFound) {
    sendPrinterFields(d, kSetupFields, sizeof kSetupFields / sizeof kSetupFields[0]);
  }
  flushPending(d);
  if (d->slot != kNotFound) {
    if ((d->kind & devkind::kSerial) != 0) {
      // What the port could not hand to the line before its time-out is lost: say so.
      const ErrCode closed = SerialClose(d->slot);
      if (closed != 0 && d->status == 0) fail(d, closed, DeviceName(*d));
    } else if ((d->kind & devkind::kFile) != 0) {
      FileClose(d->slot);
    }
    d->slot = kNotFound;
  }
  (void)TextBufferFree(owner::kReportBuffers, &d->name);
  return d->status;
}

ErrCode DeviceWriteRaw(OutputDevice* device, StrVal bytes) noexcept {
  if (device == nullptr) return err::kBadInputData;
  if (device->status != 0) return device->status;
  if (const ErrCode e = StrCheck(bytes)) return e;
  return sendBytes(device, bytes);
}

ErrCode DeviceFlush(OutputDevice* device) noexcept {
  if (device == nullptr) return err::kBadInputData;
  return flushPending(device);
}

ErrCode DeviceSetBuffered(OutputDevice* device, bool buffered) noexcept {
  if (device == nullptr) return err::kBadInputData;
  if (!buffered) flushPending(device);
  device->buffered = buffered && (device->kind & devkind::kSerial) == 0;
  return device->status;
}

void DevicePublish(OutputDevice* device, bool take_page_size) noexcept {
  if (device == nullptr) return;
  OutputDevice* d = device;
  if (take_page_size) {
    const int16_t lines = IntegerVar(sysint::kDevHig);
    const int16_t width = IntegerVar(sysint::kDevWid);
    d->lines_per_page = lines < 0 ? 0 : static_cast<uint16_t>(lines);
    d->width = width < 0 ? 0 : static_cast<uint16_t>(width);
  }
  // Only the values that differ are stored: a print usually moves the column alone. The five
  // system integers are neighbours in the store, read in one look.
  const auto clip = [](uint16_t v) { return static_cast<int16_t>(v > 0x7FFF ? 0x7FFF : v); };
  const int16_t values[kPublished] = {clip(d->lines_per_page), clip(d->width), clip(d->line),
                                      clip(d->column), clip(d->page)};
  int16_t now[kPublished] = {};
  void* stored = RecordCount(rslot::kIntegers) > sysint::kDevHig + kPublished - 1 &&
                         RecordElementSize(rslot::kIntegers) == sizeof(int16_t)
                     ? RecordAddress(rslot::kIntegers, sysint::kDevHig)
                     : nullptr;
  if (stored != nullptr) {
    // The five elements exist and have the integers' size: storing them in place is what
    // SetIntegerVar does for each (the store neither grows nor moves).
    std::memcpy(now, stored, sizeof now);
    if (std::memcmp(now, values, sizeof now) != 0) std::memcpy(stored, values, sizeof values);
    return;
  }
  for (uint16_t i = 0; i < kPublished; ++i) {
    now[i] = IntegerVar(static_cast<uint16_t>(sysint::kDevHig + i));
  }
  for (uint16_t i = 0; i < kPublished; ++i) {
    if (now[i] != values[i]) (void)SetIntegerVar(static_cast<uint16_t>(sysint::kDevHig + i), values[i]);
  }
}

// ---- features not available --------------------------------------------------------------------

ErrCode ProgressPopUp() noexcept {
  return SetPendingMessage(err::kFeatureRemoved, Lit("ProgressPopUp"), true);
}

uint16_t CancelCheck() noexcept {
  // Procedures check between statements and reports between records: a place where an ending
  // signal can end the program with its files closed.
  TerminationCheckpoint();
  return 0;
}

ErrCode ProcessChild(StrVal command) noexcept {
  (void)command;
  return featureRemoved(Lit("ProcessChild"));
}

}  // namespace zuda
