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
#include "tools/tool_data.h"
#include "tools/zuda_tool.h"

namespace zuda::tool {

namespace {

int copyOne(uint16_t f, bool to_database) {
  const std::string name(FileLogicalName(f).text, FileLogicalName(f).length);
  AreaFrame frame;
  uint32_t records = 0;
  const StrVal data = FilePath(f, FilePathKind::kData);
  const StrVal index = FilePath(f, FilePathKind::kIndex);
  const ErrCode rc = to_database ? CopyFilesToTable(f, data, index, &records)
                                 : CopyTableToFiles(f, data, index, &records);
  if (rc >= err::kFirstError) return ReportError(rc, name);
  std::printf("%s %u records\n", name.c_str(), static_cast<unsigned>(records));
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
