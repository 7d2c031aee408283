// zuda-tool export FILE|--all [--format csv|sqlite] [--out PATH]: the records of data files as
// CSV or as tables of an SQLite database.
//
// Every data file is opened read-only with its index (beside a program that writes it, the
// engine builds a private index from the records and writes nothing), walked in key 1 order and
// closed again; deleted records are never reached by the walk. A declared file that has no data
// file yet exports no records and is not created.
//
// CSV (RFC 4180): a header row of the field names, then one row per record, cells in
// dictionary order, CR LF line ends, a cell quoted when it holds a comma, a quote, a line break
// or blanks at either end (quotes inside doubled). The text is UTF-8 and the values are in
// their exchange form (tool_data.h). Without --out the CSV goes to standard output; with --all
// --out names a folder (made when missing) that receives one NAME.csv per data file.
//
// SQLite: one table per data file, named after its logical name (a table of that name is
// replaced), one column per field named after it, typed by its type letter: texts TEXT,
// N INTEGER, a number with n decimals NUMERIC(width - 1, n), dates TEXT (ISO 8601), logicals
// INTEGER (1, 0). Blank numbers, dates and logicals are NULL. Key 1 becomes a unique index
// when no two records share its value, else a plain one; every further key a plain index. The
// whole export is one transaction: a failure leaves the database as it was.
//
// Exit code: 0; kBadCommandLine for bad arguments; kFileOutBound for a file the dictionary does not
// declare; kPermissionDenied when another program holds the file in a way that forbids reading;
// kFileIo when the output cannot be written; kSqlError (SQLERROR) when SQLite refuses a statement;
// otherwise the failing open or read.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/index.h"
#include "data/storage.h"
#include "platform/files.h"
#include "platform/platform_text.h"
#include "tools/tool_data.h"

namespace zuda::tool {
namespace {

struct FieldLayout {
  uint16_t offset = 0;
  uint16_t width = 0;
  char type = 0;
};

std::vector<FieldLayout> layoutOf(uint16_t f) {
  std::vector<FieldLayout> fields;
  const uint16_t n = FileFieldCount(f);
  fields.reserve(n);
  for (uint16_t i = 1; i <= n; ++i) {
    fields.push_back({FieldOffset(f, i), FieldWidth(f, i), FieldType(f, i)});
  }
  return fields;
}

std::string utf8Name(StrVal name) {
  std::string out;
  Cp1252ToUtf8(std::string_view(name.text, name.length), &out);
  return out;
}

// Walks the records of f in key 1 order and hands each record's bytes to visit (which returns
// false to stop). 0, or the failing open or read; a file without a data file has no records.
template <typename Visit>
ErrCode walkRecords(uint16_t f, const char* verb, Visit visit) {
  const bool was_open = DataFileIsOpen(f);
  if (!was_open) {
    AreaFrame frame;
    if (DatabaseSetting().length == 0 && FileExists(FilePath(f, FilePathKind::kData)) != 0) return 0;
    const ErrCode opened = OpenDataFile(f, openflag::kReadOnly);
    if (opened >= err::kFirstError) {
      ReportError(opened, utf8Name(FileLogicalName(f)));
      AdviseOnOpenFailure(opened);
      return opened;
    }
  }
  SetCurrentKey(f, 1);
  ProgressLine progress(verb, utf8Name(FileLogicalName(f)),
                        static_cast<uint64_t>(StorageLiveCount(f)));
  uint64_t done = 0;
  uint16_t status = MoveRecord(f, moveflag::kTop);
  bool stopped = false;
  while (status == movestatus::kOnRecord) {
    const StrVal record = RecordBufferView(f, bufview::kCurrent);
    if (record.IsError()) {
      status = StrCheck(record);
      break;
    }
    if (!visit(record.text)) {
      stopped = true;
      break;
    }
    progress.Step(++done);
    status = MoveRecord(f, moveflag::kNext);
  }
  progress.Finish(done);
  const ErrCode closed = was_open ? 0 : CloseDataFile(f);
  if (stopped) return err::kFileIo;
  if (status >= err::kFirstError) return ReportError(status, utf8Name(FileLogicalName(f)));
  if (closed >= err::kFirstError) return ReportError(closed, utf8Name(FileLogicalName(f)));
  return 0;
}

// ---- CSV -------------------------------------------------------------------------------------

void appendCsvCell(std::string_view value, std::string* out) {
  bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  if (!quote) quote = value.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) {
    out->append(value);
    return;
  }
  out->push_back('"');
  for (const char c : value) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

ErrCode exportCsv(uint16_t f, std::FILE* to, const std::string& where) {
  const std::vector<FieldLayout> fields = layoutOf(f);
  std::string out;
  out.reserve(1 << 16);
  for (uint16_t n = 1; n <= fields.size(); ++n) {
    if (n > 1) out.push_back(',');
    appendCsvCell(utf8Name(FieldName(f, n)), &out);
  }
  out.append("\r\n");
  std::string cell;
  bool failed = false;
  const auto flush = [&]() {
    if (std::fwrite(out.data(), 1, out.size(), to) != out.size()) failed = true;
    out.clear();
    return !failed;
  };
  const ErrCode walked = walkRecords(f, "export", [&](const char* record) {
    for (size_t n = 0; n < fields.size(); ++n) {
      if (n > 0) out.push_back(',');
      cell.clear();
      const FieldLayout& field = fields[n];
      AppendExchangeValue(field.type, record + field.offset, field.width, &cell);
      appendCsvCell(cell, &out);
    }
    out.append("\r\n");
    return out.size() < (1 << 16) || flush();
  });
  if (walked == 0) flush();
  if (failed || std::fflush(to) != 0) {
    std::fprintf(stderr, "zuda-tool: cannot write %s\n", where.c_str());
    return err::kFileIo;
  }
  return walked;
}

// ---- SQLite ----------------------------------------------------------------------------------

std::string quotedName(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

ErrCode sqlFailure(sqlite3* db, const std::string& what) {
  std::fprintf(stderr, "zuda-tool: SQLite: %s: %s\n", what.c_str(), sqlite3_errmsg(db));
  return err::kSqlError;
}

ErrCode execute(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return 0;
  std::fprintf(stderr, "zuda-tool: SQLite: %s: %s\n", sql.c_str(),
               message != nullptr ? message : "");
  sqlite3_free(message);
  return err::kSqlError;
}

std::string columnType(const FieldLayout& field) {
  switch (KindOfType(field.type)) {
    case ValueKind::kNumber: {
      const int decimals = DecimalsOfType(field.type);
      if (decimals == 0) return "INTEGER";
      const int precision = field.width > 1 ? field.width - 1 : 1;
      return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(decimals) + ")";
    }
    case ValueKind::kLogical:
      return "INTEGER";
    default:
      return "TEXT";
  }
}

// The fields (0-based) that hold the bytes of key k, in segment order, each once.
std::vector<uint16_t> keyColumns(uint16_t f, uint16_t k, const std::vector<FieldLayout>& fields) {
  std::vector<uint16_t> columns;
  const KeyDef key = KeySegments(f, k);
  for (uint16_t s = 0; s < key.segment_count; ++s) {
    const uint32_t start = key.segments[s].start;
    const uint32_t end = start + key.segments[s].length;
    for (uint16_t n = 0; n < fields.size(); ++n) {
      const uint32_t from = fields[n].offset;
      const uint32_t to = from + fields[n].width;
      if (from >= end || to <= start || fields[n].width == 0) continue;
      bool seen = false;
      for (const uint16_t c : columns) seen = seen || c == n;
      if (!seen) columns.push_back(n);
    }
  }
  return columns;
}

ErrCode exportTable(sqlite3* db, uint16_t f) {
  const std::vector<FieldLayout> fields = layoutOf(f);
  const std::string table = utf8Name(FileLogicalName(f));
  const std::string quoted = quotedName(table);
  std::vector<std::string> names;
  std::string create = "CREATE TABLE " + quoted + " (";
  std::string insert = "INSERT INTO " + quoted + " VALUES (";
  for (uint16_t n = 1; n <= fields.size(); ++n) {
    names.push_back(utf8Name(FieldName(f, n)));
    if (n > 1) {
      create += ", ";
      insert += ",";
    }
    create += quotedName(names.back()) + " " + columnType(fields[n - 1]);
    insert += "?";
  }
  create += ")";
  insert += ")";
  if (fields.empty()) create = "CREATE TABLE " + quoted + " (\"_\" TEXT)";
  if (const ErrCode e = execute(db, "DROP TABLE IF EXISTS " + quoted)) return e;
  if (const ErrCode e = execute(db, create)) return e;

  sqlite3_stmt* statement = nullptr;
  if (!fields.empty() &&
      sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    return sqlFailure(db, insert);
  }
  // Key 1's bytes of the previous record: equal neighbours in key order mean a repeated value.
  const KeyDef key1 = KeySegments(f, 1);
  std::string previous_key;
  std::string key;
  bool first = true;
  bool unique = true;
  std::vector<std::string> values(fields.size());
  ErrCode failed = 0;
  const ErrCode walked = walkRecords(f, "export", [&](const char* record) {
    if (statement == nullptr) return true;
    key.clear();
    for (uint16_t s = 0; s < key1.segment_count; ++s) {
      key.append(record + key1.segments[s].start, key1.segments[s].length);
    }
    if (!first && key == previous_key) unique = false;
    previous_key.swap(key);
    first = false;
    for (size_t n = 0; n < fields.size(); ++n) {
      const FieldLayout& field = fields[n];
      std::string& value = values[n];
      value.clear();
      const int column = static_cast<int>(n) + 1;
      if (!AppendExchangeValue(field.type, record + field.offset, field.width, &value)) {
        sqlite3_bind_null(statement, column);
        continue;
      }
      const ValueKind kind = KindOfType(field.type);
      if (kind == ValueKind::kLogical && (value == "true" || value == "false")) {
        sqlite3_bind_int(statement, column, value == "true" ? 1 : 0);
      } else {
        // Numbers go in as text: the column's affinity makes them numbers without a detour
        // through binary floating point.
        sqlite3_bind_text(statement, column, value.data(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
      }
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
      failed = sqlFailure(db, "insert into " + table);
      return false;
    }
    sqlite3_reset(statement);
    return true;
  });
  sqlite3_finalize(statement);
  if (failed != 0) return failed;
  if (walked != 0) return walked;

  const uint16_t keys = FileKeyCount(f);
  for (uint16_t k = 1; k <= keys; ++k) {
    const std::vector<uint16_t> columns = keyColumns(f, k, fields);
    if (columns.empty()) continue;
    std::string sql = std::string(k == 1 && unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                      quotedName(table + "_key" + std::to_string(k)) + " ON " + quoted + " (";
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) sql += ", ";
      sql += quotedName(names[columns[c]]);
    }
    sql += ")";
    if (const ErrCode e = execute(db, "DROP INDEX IF EXISTS " +
                                          quotedName(table + "_key" + std::to_string(k)))) {
      return e;
    }
    if (const ErrCode e = execute(db, sql)) return e;
  }
  return 0;
}

ErrCode exportSqlite(const std::vector<uint16_t>& files, const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "zuda-tool: cannot open the database %s: %s\n", path.c_str(),
                 db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return err::kFileIo;
  }
  ErrCode result = execute(db, "BEGIN");
  for (size_t i = 0; result == 0 && i < files.size(); ++i) result = exportTable(db, files[i]);
  if (result == 0) {
    result = execute(db, "COMMIT");
  } else {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  if (sqlite3_close(db) != SQLITE_OK && result == 0) result = err::kSqlError;
  return result;
}

}  // namespace

int ToolExport(const Arguments& arguments) {
  DataOptions options;
  if (!ParseDataOptions(arguments, false, &options)) return err::kBadCommandLine;
  std::vector<uint16_t> files;
  if (options.all) {
    for (uint16_t f = 1; f <= DictFileCount(); ++f) files.push_back(f);
  } else {
    const uint16_t f = NamedDataFile(options.file);
    if (f == 0) return err::kFileOutBound;
    files.push_back(f);
  }

  if (options.format == DataFormat::kSqlite) return exportSqlite(files, options.path);

  if (!options.all) {
    if (options.path.empty()) return exportCsv(files[0], stdout, "the standard output");
    std::FILE* to = std::fopen(options.path.c_str(), "wb");
    if (to == nullptr) {
      std::fprintf(stderr, "zuda-tool: cannot write %s: %s\n", options.path.c_str(),
                   std::strerror(errno));
      return err::kFileIo;
    }
    ErrCode result = exportCsv(files[0], to, options.path);
    if (std::fclose(to) != 0 && result == 0) result = err::kFileIo;
    return result;
  }

  std::error_code ec;
  std::filesystem::create_directories(options.path, ec);
  for (const uint16_t f : files) {
    // The file name is the logical name; a "/" in it (or a name of dots) must not lead out of
    // the folder.
    std::string name = utf8Name(FileLogicalName(f));
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    if (name.find_first_not_of('.') == std::string::npos) name = "file" + std::to_string(f);
    const std::string path = (std::filesystem::path(options.path) / (name + ".csv")).string();
    std::FILE* to = std::fopen(path.c_str(), "wb");
    if (to == nullptr) {
      std::fprintf(stderr, "zuda-tool: cannot write %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return err::kFileIo;
    }
    ErrCode result = exportCsv(f, to, path);
    if (std::fclose(to) != 0 && result == 0) result = err::kFileIo;
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace zuda::tool
