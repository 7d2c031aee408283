// zuda-tool dump: the records of a data file, one line each; see dump.h.
#include "tools/dump.h"

#include <cstdio>
#include <string>

#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/storage.h"
#include "platform/files.h"
#include "tools/tool_data.h"

namespace zuda::tool {
namespace {

// Types whose stored form is left-aligned: their leading blanks belong to the value.
bool leftAligned(char type) noexcept {
  return type == 'A' || type == 'B' || type == 'C' || type == 'P' || type == 'D' ||
         type == 'F' || type == 'V';
}

void appendRecord(uint16_t f, std::string* out) {
  const uint16_t fields = FileFieldCount(f);
  for (uint16_t n = 1; n <= fields; ++n) {
    if (n > 1) out->push_back('\t');
    AreaFrame frame;
    const StrVal bytes = ReadField(f, n, bufview::kCurrent);
    if (bytes.IsError()) continue;
    const int mode = leftAligned(FieldType(f, n)) ? kTrimRight : kTrimBoth;
    AppendEscaped(TrimSet(bytes, mode, Lit(" ")), out);
  }
  out->push_back('\n');
}

}  // namespace

int ToolDump(const Arguments& arguments) {
  if (arguments.size() != 1 || arguments[0].empty()) {
    std::fputs("zuda-tool: dump needs one data file (its number or logical name)\n", stderr);
    return err::kBadCommandLine;
  }
  const uint16_t f = NamedDataFile(arguments[0]);
  if (f == 0) return err::kFileOutBound;
  const bool was_open = DataFileIsOpen(f);
  if (!was_open) {
    // A file that has no data file yet has no records; opening it would create one.
    AreaFrame frame;
    if (DatabaseSetting().length == 0 && FileExists(FilePath(f, FilePathKind::kData)) != 0) return 0;
  }
  if (!was_open) {
    const ErrCode opened = OpenDataFile(f, openflag::kReadOnly);
    if (opened >= err::kFirstError) return ReportError(opened);
  }
  SetCurrentKey(f, 1);
  std::string out;
  uint16_t status = MoveRecord(f, moveflag::kTop);
  while (status == movestatus::kOnRecord) {
    out.clear();
    appendRecord(f, &out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    status = MoveRecord(f, moveflag::kNext);
  }
  std::fflush(stdout);
  const ErrCode closed = was_open ? 0 : CloseDataFile(f);
  if (status >= err::kFirstError) return ReportError(status);
  if (closed >= err::kFirstError) return ReportError(closed);
  return 0;
}

}  // namespace zuda::tool
