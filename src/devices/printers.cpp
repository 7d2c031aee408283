// The printer table: the control sequences and page defaults of the printers LPT1 ... LPT6.
//
// The table is environment item (9, 0): a built-in record 0 (all bytes 0 except the default width
// 80 in field 10 and the default page length 72 in field 11) followed by the records of
// "VLPRNP00.DAT" from the file's byte 160 on. It is built on the first call and then only read.
// Only records 1..6 can ever be addressed (the printer numbers), so no more of the file is read.
//
// Invariants:
//  1. Once built, the item holds at least the 96 bytes of record 0.
//  2. A record is always read whole: one that reaches past the table's end is filled with zeros,
//     one that starts at or past it reads as record 0.
#include <cstring>

#include "core/env_table.h"
#include "core/string_area.h"
#include "devices/devices.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "config/app_paths.h"

namespace zuda {

namespace {

inline constexpr uint16_t kMaxPrinter = 6;
inline constexpr uint16_t kBuiltInWidth = 80;
inline constexpr uint16_t kBuiltInLines = 72;

constexpr PrinterRecord builtInRecord() noexcept {
  PrinterRecord r;
  r.bytes[kPrinterWidthField * kPrinterFieldSize] = kBuiltInWidth;
  r.bytes[kPrinterLinesField * kPrinterFieldSize] = kBuiltInLines;
  return r;
}

constexpr PrinterRecord kBuiltIn = builtInRecord();

// The text of record 0 alone, for a run whose environment cannot keep the table.
StrVal builtInTable() noexcept {
  return StrVal{reinterpret_cast<const char*>(kBuiltIn.bytes), kPrinterRecordSize};
}

}  // namespace

StrVal PrinterTable() noexcept {
  const StrVal kept = EnvRead(env::kSystemTexts, env::kDeviceState);
  if (kept.text != nullptr && kept.length >= kPrinterRecordSize) return kept;

  AreaFrame frame;
  constexpr uint16_t kFileBytes = kMaxPrinter * kPrinterRecordSize;
  char* table = AreaPushBytes(kPrinterRecordSize + kFileBytes, 0);
  if (table == nullptr) return builtInTable();
  std::memcpy(table, kBuiltIn.bytes, kPrinterRecordSize);
  uint16_t length = kPrinterRecordSize;

  const StrVal folders = ApplicationPath(apppath::kDefault);
  const StrVal path =
      folders.IsError() ? FindInFolders(kEmptyText, kPrinterParameterFile)
                        : FindInFolders(folders, kPrinterParameterFile);
  if (!path.empty()) {
    const uint16_t got = FileReadPart(path, kPrinterFileHeader, kFileBytes,
                                      table + kPrinterRecordSize, kFileBytes);
    if (got != kFileFail) length = static_cast<uint16_t>(length + got);
  }
  if (EnvWrite(env::kSystemTexts, env::kDeviceState, StrVal{table, length}) != 0) {
    return builtInTable();
  }
  return EnvRead(env::kSystemTexts, env::kDeviceState);
}

PrinterRecord PrinterRecordOf(uint16_t printer) noexcept {
  const StrVal table = PrinterTable();
  const uint32_t start = static_cast<uint32_t>(printer) * kPrinterRecordSize;
  if (table.text == nullptr || start >= table.length) return kBuiltIn;
  PrinterRecord r;
  const uint32_t available = table.length - start;
  std::memcpy(r.bytes, table.text + start,
              available < kPrinterRecordSize ? available : kPrinterRecordSize);
  return r;
}

StrVal PrinterField(const PrinterRecord& record, uint16_t field) noexcept {
  if (field >= kPrinterFieldCount) return kEmptyText;
  const char* bytes = reinterpret_cast<const char*>(record.bytes) + field * kPrinterFieldSize;
  uint16_t length = kPrinterFieldSize;
  while (length > 0 && bytes[length - 1] == 0) --length;
  return StrVal{bytes, length};
}

}  // namespace zuda
