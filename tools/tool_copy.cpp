// zuda-tool copy-to-database FILE|--all and copy-from-database FILE|--all: an application's
// data files moved between their FD/DIR form in the data folder and the tables of the database
// of ZUDA_DATABASE, byte for byte: the records with their numbers, the deleted records and the
// order of the free numbers, and every key ordering (equal key values in their order). A copy
// replaces what the other side held; the file is opened with the lock flag for it, so that no
// program uses it meanwhile.
#include <cstdio>
#include <string>

#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/storage.h"
#include "platform/files.h"
#include "tools/tool_data.h"
#include "tools/zuda_tool.h"

namespace zuda::tool {

namespace {

// The whole file of a device path; false when it cannot be read (a missing file is empty).
bool readWhole(StrVal path, std::string* out) {
  out->clear();
  if (FileExists(path) != 0) return true;
  const uint16_t handle = FileOpen(path, fileflag::kReadOnly | fileflag::kQuiet);
  if (handle < kFirstFileSlot || handle >= kFileSlotCount) return false;
  const uint32_t size = FileSize(handle);
  out->resize(size);
  uint32_t at = 0;
  bool ok = true;
  while (at < size && ok) {
    const uint16_t part = static_cast<uint16_t>(size - at > 0x8000 ? 0x8000 : size - at);
    ok = FileReadAt(handle, at, part, out->data() + at) == part;
    at += part;
  }
  FileClose(handle);
  return ok;
}

// Writes the bytes as the whole file of a device path.
bool writeWhole(StrVal path, const std::string& bytes) {
  const uint16_t handle = FileOpen(path, fileflag::kReadWrite | fileflag::kQuiet);
  if (handle < kFirstFileSlot || handle >= kFileSlotCount) return false;
  bool ok = FileSetSize(handle, 0) == 0;
  uint32_t at = 0;
  while (ok && at < bytes.size()) {
    const uint16_t part =
        static_cast<uint16_t>(bytes.size() - at > 0x8000 ? 0x8000 : bytes.size() - at);
    ok = FileWriteAt(handle, at, StrVal{bytes.data() + at, part}) == part;
    at += part;
  }
  FileClose(handle);
  return ok;
}

int copyOne(uint16_t f, bool to_database) {
  const std::string name(FileLogicalName(f).text, FileLogicalName(f).length);
  AreaFrame frame;
  const StrVal data_path = FilePath(f, FilePathKind::kData);
  const StrVal index_path = FilePath(f, FilePathKind::kIndex);
  if (data_path.IsError() || index_path.IsError()) return ReportError(err::kFileNotFound, name);
  std::string data;
  std::string index;
  if (to_database && (!readWhole(data_path, &data) || !readWhole(index_path, &index))) {
    std::fprintf(stderr, "zuda-tool: %s: its data or index file cannot be read\n", name.c_str());
    return err::kFileIo;
  }
  const ErrCode opened = OpenDataFile(f, openflag::kLock);
  if (opened >= err::kFirstError) return ReportError(opened, name);
  ErrCode rc = to_database ? StorageCopyIn(f, data, index) : StorageCopyOut(f, &data, &index);
  const ErrCode closed = CloseDataFile(f);
  if (rc == 0) rc = closed;
  if (rc >= err::kFirstError) return ReportError(rc, name);
  if (!to_database && (!writeWhole(data_path, data) || !writeWhole(index_path, index))) {
    std::fprintf(stderr, "zuda-tool: %s: its data or index file cannot be written\n",
                 name.c_str());
    return err::kFileIo;
  }
  std::printf("%s %zu records\n", name.c_str(), FileRecordLength(f) ? data.size() / FileRecordLength(f) : 0);
  return 0;
}

int copy(const Arguments& arguments, bool to_database) {
  const char* verb = to_database ? "copy-to-database" : "copy-from-database";
  if (arguments.size() != 1 || arguments[0].empty()) {
    std::fprintf(stderr, "zuda-tool: %s needs one data file (its number or logical name) or --all\n",
                 verb);
    return err::kBadCommandLine;
  }
  if (DatabaseSetting().length == 0) {
    std::fprintf(stderr, "zuda-tool: %s needs ZUDA_DATABASE (the database's connection string)\n",
                 verb);
    return err::kBadCommandLine;
  }
  if (arguments[0] != "--all") {
    const uint16_t f = NamedDataFile(arguments[0]);
    if (f == 0) return err::kFileOutBound;
    return copyOne(f, to_database);
  }
  for (uint16_t f = 1; f <= DictFileCount(); ++f) {
    if (const int rc = copyOne(f, to_database)) return rc;
  }
  return 0;
}

}  // namespace

int ToolCopyToDatabase(const Arguments& arguments) { return copy(arguments, true); }
int ToolCopyFromDatabase(const Arguments& arguments) { return copy(arguments, false); }

}  // namespace zuda::tool
