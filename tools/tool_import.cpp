// zuda-tool import FILE --format csv|sqlite [--in PATH] [--replace]: rows of a CSV or of an
// SQLite table become records of a data file.
//
// The rows come in the form export writes them (tool_data.h): CSV with a header row of field
// names (RFC 4180: quoted cells may hold commas, quotes and line breaks; CR LF or LF line ends;
// a UTF-8 byte order mark is skipped; empty lines are skipped), or the SQLite table named after
// the file's logical name, read in its own order. Columns are matched to fields by name (the
// exact name, else the name in any letter case); a field without a column stays blank, a column
// without a field is an error.
//
// The data file is opened for writing with its lock file (kPermissionDenied when another program
// has it open). When the file has relational update lists, they are loaded and the files its
// relations reach are opened too, so each record goes in through the same write a save in a
// maintenance window makes: the empty-record and repeated-key checks, the keys kept in step, the
// update statements with _SGN +1. Rows are written in their order.
//
// Every value of a row is checked before anything of the row is written (a number field takes
// a plain decimal number that its stored form holds without rounding, a date field YYYY-MM-DD
// or YYYYMMDD, a logical true/false/1/0/yes/no,
// a text no more than its field's width; the text must be UTF-8 and have Windows-1252 bytes).
// The first row that cannot become a record (a bad value, a blank key, a key 1 value already
// present, a broken CSV line) stops the import with a message that names its line (CSV) or row
// (SQLite); it is not written, and the records written before it stay: the files are closed as
// after any save. With --replace a row whose key 1 value is present rewrites that record (its
// columns over the record's fields, with the - and + updates of a save) instead of stopping.
//
// Exit code: 0; kBadCommandLine for bad arguments; kFileOutBound for a file the dictionary does not
// declare; kPermissionDenied when another program has a file open; kBadInputData for a bad value (a
// text longer than its field too) or a broken line, kDataOutBound for a number wider than its
// field, kDataAlreadyExist for a key 1 value present already; kFileIo when the input cannot be
// read; kSqlError for an SQLite failure; otherwise the failing open, write or close.
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/record_ops.h"
#include "messages/report.h"
#include "platform/platform_text.h"
#include "tools/tool_data.h"

namespace zuda::tool {
namespace {

constexpr ErrCode kKeyPresent = 5;  // WriteWithUpdates: key 1 value present, nothing written
constexpr ErrCode kRepeatedInserted = 6;

std::string utf8Name(StrVal name) {
  std::string out;
  Cp1252ToUtf8(std::string_view(name.text, name.length), &out);
  return out;
}

// A value as a message shows it: quoted, at most 40 bytes.
std::string shown(std::string_view value) {
  std::string out = "\"";
  out.append(value.substr(0, 40));
  if (value.size() > 40) out += "...";
  out += "\"";
  return out;
}

// ---- CSV reading -----------------------------------------------------------------------------

class CsvReader {
 public:
  explicit CsvReader(std::FILE* in) : in_(in) {}

  // The next record: true with its cells (the first *count of cells) and the line it begins
  // on; false at the end of the input, or with *error set for a broken record.
  bool Next(std::vector<std::string>* cells, size_t* count, long* line, std::string* error) {
    for (;;) {
      *line = line_;
      *count = 0;
      int c = get();
      if (c == kEnd) return false;
      if (line_ == 1 && !bom_checked_) {
        bom_checked_ = true;
        if (c == 0xEF) {
          if (get() != 0xBB || get() != 0xBF) {
            *error = "the input begins with a broken byte order mark";
            return false;
          }
          c = get();
          if (c == kEnd) return false;
        }
      }
      if (c == '\n' || c == '\r') {  // an empty line
        if (c == '\r' && peek() == '\n') get();
        ++line_;
        continue;
      }
      for (;;) {
        if (*count == cells->size()) cells->emplace_back();
        std::string& cell = (*cells)[(*count)++];
        cell.clear();
        if (c == '"') {
          for (;;) {
            c = get();
            if (c == kEnd) {
              *error = "a quoted value is not closed";
              return false;
            }
            if (c == '"') {
              if (peek() != '"') break;
              get();
            } else if (c == '\n') {
              ++line_;
            }
            cell.push_back(static_cast<char>(c));
          }
          c = get();
          if (c != ',' && c != '\r' && c != '\n' && c != kEnd) {
            *error = "text follows the closing quote of a value";
            return false;
          }
        } else {
          while (c != ',' && c != '\r' && c != '\n' && c != kEnd) {
            cell.push_back(static_cast<char>(c));
            c = get();
          }
        }
        if (c == ',') {
          c = get();
          continue;
        }
        if (c == '\r' && peek() == '\n') get();
        if (c != kEnd) ++line_;
        return true;
      }
    }
  }

  bool failed() const { return std::ferror(in_) != 0; }

 private:
  static constexpr int kEnd = -1;
  int get() {
    if (pos_ == end_ && !fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int peek() {
    if (pos_ == end_ && !fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool fill() {
    pos_ = 0;
    end_ = std::fread(buffer_, 1, sizeof buffer_, in_);
    return end_ > 0;
  }

  std::FILE* in_;
  char buffer_[1 << 16];
  size_t pos_ = 0;
  size_t end_ = 0;
  long line_ = 1;
  bool bom_checked_ = false;
};

// ---- writing records -------------------------------------------------------------------------

struct Column {
  uint16_t field = 0;  // 1-based
  char type = 0;
  uint16_t width = 0;
};

// The files the relations of f reach, directly or through other files' relations.
std::vector<uint16_t> relatedFiles(uint16_t f) {
  std::vector<uint16_t> files{f};
  for (size_t i = 0; i < files.size(); ++i) {
    const StrVal text = RelationText(files[i]);
    const std::string_view t(text.text != nullptr ? text.text : "", text.length);
    for (size_t p = 0; p < t.size(); ++p) {
      if (t[p] < '0' || t[p] > '9') continue;
      if (p > 0 && std::strchr(": &/", t[p - 1]) == nullptr) continue;
      size_t q = p;
      unsigned target = 0;
      while (q < t.size() && t[q] >= '0' && t[q] <= '9' && target < 1000) {
        target = target * 10 + static_cast<unsigned>(t[q++] - '0');
      }
      if (q >= t.size() || t[q] != 'R') continue;
      const auto g = static_cast<uint16_t>(target);
      if (!IsDeclaredFile(g)) continue;
      bool seen = false;
      for (const uint16_t h : files) seen = seen || h == g;
      if (!seen) files.push_back(g);
    }
  }
  return files;
}

class Importer {
 public:
  Importer(uint16_t f, bool replace) : f_(f), replace_(replace) {}
  ~Importer() { close(); }
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // Opens the file (and, when it has update lists, the files its relations reach). 0 or the
  // first failing open's code, reported.
  ErrCode Open() {
    if (const ErrCode e = openOne(f_)) return e;
    {
      AreaFrame frame;
      if (const ErrCode e = LoadUpdateLists(f_, kEmptyText)) return ReportError(e);
    }
    if (HighestUpdateList(f_) >= 0) {
      const std::vector<uint16_t> files = relatedFiles(f_);
      for (size_t i = 1; i < files.size(); ++i) {
        if (const ErrCode e = openOne(files[i])) return e;
      }
    }
    SelectCurrentFile(f_);
    return 0;
  }

  // The header: each name to its field. 0, or kBadInputData with a message.
  ErrCode Header(const std::vector<std::string>& names, size_t count, const std::string& place) {
    columns_.clear();
    for (size_t i = 0; i < count; ++i) {
      std::string system;
      uint16_t n = kNotFound;
      if (Utf8ToCp1252(names[i], &system)) {
        n = FieldNumberByName(f_, ViewOf(system));
        if (n == kNotFound) n = fieldInAnyCase(system);
      }
      if (n == kNotFound) {
        std::fprintf(stderr, "zuda-tool: %s: the column %s is no field of %s\n", place.c_str(),
                     shown(names[i]).c_str(), utf8Name(FileLogicalName(f_)).c_str());
        return err::kBadInputData;
      }
      for (const Column& c : columns_) {
        if (c.field == n) {
          std::fprintf(stderr, "zuda-tool: %s: the column %s stands twice\n", place.c_str(),
                       shown(names[i]).c_str());
          return err::kBadInputData;
        }
      }
      columns_.push_back({n, FieldType(f_, n), FieldWidth(f_, n)});
    }
    if (columns_.empty()) {
      std::fprintf(stderr, "zuda-tool: %s: no columns\n", place.c_str());
      return err::kBadInputData;
    }
    values_.resize(columns_.size());
    return 0;
  }

  // One row: checked, then written. 0, or the row's code with a message (nothing of the row
  // written).
  ErrCode Row(const std::vector<std::string>& cells, size_t count, const std::string& place) {
    if (count != columns_.size()) {
      return refuse(place, "has " + std::to_string(count) + " values, the header " +
                               std::to_string(columns_.size()),
                    err::kBadInputData);
    }
    for (size_t i = 0; i < count; ++i) {
      const Column& c = columns_[i];
      ErrCode code = 0;
      if (const char* problem = ImportValue(c.type, c.width, cells[i], &values_[i], &code)) {
        return refuse(place,
                      "field " + utf8Name(FieldName(f_, c.field)) + ": " + shown(cells[i]) + " " +
                          problem,
                      code);
      }
    }
    AreaFrame frame;
    if (const ErrCode e = ClearRecordBuffer(f_)) return fatal(e, place);
    if (const ErrCode e = putValues(place)) return e;
    if (const ErrCode e = IsEmptyRecord(f_, kEmptyText); e != 0) {
      if (e >= err::kFirstError) return fatal(e, place);
      return refuse(place, "its key 1 value is blank", err::kBadInputData);
    }
    {
      uint16_t length = 0;
      ErrCode error = 0;
      const char* bytes = RecordBufferBytes(f_, bufview::kCurrent, &length, &error);
      if (bytes == nullptr) return fatal(error, place);
      if (length > 0 && bytes[0] == kDeletedRecordMark) {
        return refuse(place, "its record would begin with the byte ESC (the mark of a deleted "
                             "record)",
                      err::kBadInputData);
      }
    }
    if (replace_) {
      const StrVal key = CurrentKeyValue(f_, 1);
      if (key.IsError()) return fatal(StrCheck(key), place);
      const uint16_t status = FindRecord(f_, 1, key, 0);
      if (status >= err::kFirstError) return fatal(status, place);
      if (status == movestatus::kOnRecord) {
        // The record with this key: the row's columns over its fields, saved as an edit is.
        if (const ErrCode e = putValues(place)) return e;
        const ErrCode written = WriteWithUpdates(f_, action::kSave, kEmptyText, kEmptyText);
        if (written != 0) return fatal(written, place);
        ++replaced_;
        return 0;
      }
      if (const ErrCode e = ClearRecordBuffer(f_)) return fatal(e, place);
      if (const ErrCode e = putValues(place)) return e;
    }
    const ErrCode written = WriteWithUpdates(f_, action::kInsertWord, kEmptyText, kEmptyText);
    if (written == kKeyPresent) {
      return refuse(place, "a record with its key 1 value is in the file already (--replace "
                           "rewrites it)",
                    err::kDataAlreadyExist);
    }
    if (written != 0 && written != kRepeatedInserted) return fatal(written, place);
    ++inserted_;
    return 0;
  }

  // Closes every file this import opened; the first failure's code (reported), else 0.
  ErrCode Finish() { return close(); }

  // Decimals of the field of column i: a REAL value is written with them.
  int DecimalsOf(int i) const {
    const auto n = static_cast<size_t>(i);
    return n < columns_.size() ? DecimalsOfType(columns_[n].type) : 0;
  }
  uint64_t written() const { return inserted_ + replaced_; }
  uint64_t inserted() const { return inserted_; }
  uint64_t replaced() const { return replaced_; }
  bool stopped() const { return stopped_; }

 private:
  ErrCode openOne(uint16_t g) {
    const ErrCode opened = OpenDataFile(g, openflag::kLock);
    if (opened >= err::kFirstError) {
      ReportError(opened, utf8Name(FileLogicalName(g)));
      AdviseOnOpenFailure(opened);
      return opened;
    }
    opened_.push_back(g);
    return 0;
  }

  uint16_t fieldInAnyCase(const std::string& name) const {
    const uint16_t fields = FileFieldCount(f_);
    for (uint16_t n = 1; n <= fields; ++n) {
      const StrVal field = FieldName(f_, n);
      if (field.length != name.size()) continue;
      bool same = true;
      for (uint16_t i = 0; same && i < field.length; ++i) {
        const auto a = static_cast<unsigned char>(field.text[i]);
        const auto b = static_cast<unsigned char>(name[i]);
        same = a == b || ((a | 32) == (b | 32) && (a | 32) >= 'a' && (a | 32) <= 'z');
      }
      if (same) return n;
    }
    return kNotFound;
  }

  ErrCode putValues(const std::string& place) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = columns_[i];
      if (const ErrCode e = WriteField(f_, c.field, ViewOf(values_[i]))) {
        ClearLastError();
        ClearPendingMessage();
        return refuse(place,
                      "field " + utf8Name(FieldName(f_, c.field)) + ": " + shown(values_[i]) +
                          " does not fit its field",
                      e);
      }
    }
    return 0;
  }

  ErrCode refuse(const std::string& place, const std::string& why, ErrCode code) {
    std::fprintf(stderr, "zuda-tool: %s: %s; the import stops before it (%llu records written)\n",
                 place.c_str(), why.c_str(), static_cast<unsigned long long>(written()));
    stopped_ = true;
    return code;
  }

  ErrCode fatal(ErrCode code, const std::string& place) {
    ReportError(code, place);
    std::fprintf(stderr, "zuda-tool: the import stops (%llu records written)\n",
                 static_cast<unsigned long long>(written()));
    stopped_ = true;
    return code;
  }

  ErrCode close() {
    ErrCode first = 0;
    while (!opened_.empty()) {
      const uint16_t g = opened_.back();
      opened_.pop_back();
      const ErrCode closed = CloseDataFile(g);
      if (closed >= err::kFirstError && first == 0) {
        first = ReportError(closed, utf8Name(FileLogicalName(g)));
      }
    }
    return first;
  }

  uint16_t f_;
  bool replace_;
  bool stopped_ = false;
  std::vector<uint16_t> opened_;
  std::vector<Column> columns_;
  std::vector<std::string> values_;
  uint64_t inserted_ = 0;
  uint64_t replaced_ = 0;
};

// ---- sources ---------------------------------------------------------------------------------

ErrCode importCsv(Importer* importer, std::FILE* in, const std::string& name) {
  CsvReader reader(in);
  std::vector<std::string> cells;
  size_t count = 0;
  long line = 0;
  std::string error;
  if (!reader.Next(&cells, &count, &line, &error)) {
    if (!error.empty()) {
      std::fprintf(stderr, "zuda-tool: line %ld: %s\n", line, error.c_str());
      return err::kBadInputData;
    }
    std::fputs("zuda-tool: the input is empty (a CSV begins with a header row of field "
               "names)\n",
               stderr);
    return err::kBadInputData;
  }
  if (const ErrCode e = importer->Header(cells, count, "line " + std::to_string(line))) return e;
  ProgressLine progress("import", name, 0);
  for (;;) {
    if (!reader.Next(&cells, &count, &line, &error)) {
      if (reader.failed()) {
        std::fputs("zuda-tool: the input cannot be read\n", stderr);
        return err::kFileIo;
      }
      if (!error.empty()) {
        std::fprintf(stderr,
                     "zuda-tool: line %ld: %s; the import stops before it (%llu records "
                     "written)\n",
                     line, error.c_str(), static_cast<unsigned long long>(importer->written()));
        return err::kBadInputData;
      }
      break;
    }
    if (const ErrCode e = importer->Row(cells, count, "line " + std::to_string(line))) return e;
    progress.Step(importer->written());
  }
  progress.Finish(importer->written());
  return 0;
}

ErrCode importSqlite(Importer* importer, const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "zuda-tool: cannot open the database %s: %s\n", path.c_str(),
                 db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return err::kFileIo;
  }
  std::string quoted = "\"";
  for (const char c : table) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted += "\"";
  ErrCode result = 0;
  uint64_t total = 0;
  sqlite3_stmt* statement = nullptr;
  const std::string count_sql = "SELECT COUNT(*) FROM " + quoted;
  if (sqlite3_prepare_v2(db, count_sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    total = static_cast<uint64_t>(sqlite3_column_int64(statement, 0));
  }
  sqlite3_finalize(statement);
  statement = nullptr;
  const std::string sql = "SELECT * FROM " + quoted;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "zuda-tool: SQLite: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    sqlite3_close(db);
    return err::kSqlError;
  }
  const int columns = sqlite3_column_count(statement);
  std::vector<std::string> cells(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) cells[static_cast<size_t>(i)] = sqlite3_column_name(statement, i);
  result = importer->Header(cells, cells.size(), "table " + table);
  ProgressLine progress("import", table, total);
  uint64_t row = 0;
  char number[64];
  while (result == 0) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) {
      std::fprintf(stderr, "zuda-tool: SQLite: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
      result = err::kSqlError;
      break;
    }
    ++row;
    for (int i = 0; i < columns; ++i) {
      std::string& cell = cells[static_cast<size_t>(i)];
      cell.clear();
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL:
          break;
        case SQLITE_INTEGER:
          cell = std::to_string(sqlite3_column_int64(statement, i));
          break;
        case SQLITE_FLOAT: {
          // A REAL is written with the field's decimals; a fraction in a field without
          // decimals is kept, so that the value check refuses it instead of rounding it.
          const double value = sqlite3_column_double(statement, i);
          const int decimals = importer->DecimalsOf(i);
          if (decimals == 0 && value != static_cast<double>(static_cast<long long>(value))) {
            std::snprintf(number, sizeof number, "%.15g", value);
          } else {
            std::snprintf(number, sizeof number, "%.*f", decimals, value);
          }
          cell = number;
          break;
        }
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
          if (text != nullptr) cell.assign(text, static_cast<size_t>(sqlite3_column_bytes(statement, i)));
          break;
        }
      }
    }
    result = importer->Row(cells, cells.size(), "row " + std::to_string(row));
    progress.Step(row);
  }
  if (result == 0) progress.Finish(row);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return result;
}

}  // namespace

int ToolImport(const Arguments& arguments) {
  DataOptions options;
  if (!ParseDataOptions(arguments, true, &options)) return err::kBadCommandLine;
  const uint16_t f = NamedDataFile(options.file);
  if (f == 0) return err::kFileOutBound;
  const std::string name = utf8Name(FileLogicalName(f));

  std::FILE* in = nullptr;
  if (options.format == DataFormat::kCsv) {
    in = options.path.empty() ? stdin : std::fopen(options.path.c_str(), "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "zuda-tool: cannot read %s: %s\n", options.path.c_str(),
                   std::strerror(errno));
      return err::kFileIo;
    }
  }
  Importer importer(f, options.replace);
  ErrCode result = importer.Open();
  if (result == 0) {
    result = options.format == DataFormat::kCsv ? importCsv(&importer, in, name)
                                                : importSqlite(&importer, options.path, name);
  }
  const ErrCode closed = importer.Finish();
  if (result == 0) result = closed;
  if (in != nullptr && in != stdin) std::fclose(in);
  if (result == 0) {
    std::printf("%llu records imported into %s", static_cast<unsigned long long>(importer.inserted()),
                name.c_str());
    if (options.replace) {
      std::printf(", %llu replaced", static_cast<unsigned long long>(importer.replaced()));
    }
    std::printf("\n");
  }
  return result;
}

}  // namespace zuda::tool
