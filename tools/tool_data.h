// What export and import of zuda-tool share: the data file named on the command line, the
// options of both subcommands, the exchange form of a field's value, and the progress line;
// dump reports its errors through ReportError too.
//
// The exchange form of a value (CSV cells and SQLite values) is UTF-8 text:
//   numbers (type 1-9, N)  "-1234.50": a "-" when negative, no thousands separators, "." and
//                          as many decimals as the type has (N: none); a blank field is empty
//   dates (D, F)           "2024-01-31" (ISO 8601); a 6-wide field's two-digit year is read
//                          with the run's century rule; a blank field is empty
//   logical (L)            "true" for a stored 1, "false" for a stored 0, empty for a blank
//   texts (A, B, C, P)     the text without its padding blanks at the right
//   others (T)             the text without the blanks around it; V is always empty
// A stored value that does not read as its type (a number field holding letters, a date that
// is no date) is exchanged as its trimmed bytes, so nothing is lost on the way out; the import
// then names it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/strval.h"
#include "tools/zuda_tool.h"

namespace zuda::tool {

enum class DataFormat { kCsv, kSqlite };

struct DataOptions {
  std::string file;       // the data file's number or logical name; empty with --all
  bool all = false;
  DataFormat format = DataFormat::kCsv;
  bool format_given = false;
  std::string path;       // --out / --in: a Linux path; empty for standard output or input
  bool replace = false;   // import --replace
};

// Reads the arguments of export (import = false: FILE|--all [--format F] [--out PATH]) or import
// (FILE --format F [--in PATH] [--replace]). False with a message on standard error.
bool ParseDataOptions(const Arguments& arguments, bool import, DataOptions* options);

// The declared file named by a number or logical name, or 0 with a message on standard error.
uint16_t NamedDataFile(const std::string& name);

// "E code text" (with the pending detail when the text lacks it) and, when given, the place, on
// standard error; returns code.
int ReportError(ErrCode code, const std::string& place = std::string());

// The advice for a data file that does not open (in use, damaged index), on standard error.
void AdviseOnOpenFailure(ErrCode code);

// The kind of value a field type letter holds.
enum class ValueKind { kNumber, kDate, kLogical, kText, kRightText, kBlank };
ValueKind KindOfType(char type) noexcept;
// Decimals of a number type (1-9 for the digits, 0 for N and every other letter).
int DecimalsOfType(char type) noexcept;

// Whether text is a plain decimal number: an optional "-", digits, and optionally "." and more
// digits (at least one digit in all). When it is, its digits before and after the point are in
// *whole and *part.
bool SplitPlainDecimal(std::string_view text, std::string_view* whole,
                       std::string_view* part) noexcept;

// Appends the exchange form of a stored field value (its `width` bytes) to out (UTF-8). Returns
// false when the value is blank in a field whose exchange form has no blank (number, date,
// logical): SQLite stores NULL for it, CSV an empty cell.
bool AppendExchangeValue(char type, const char* stored, uint16_t width, std::string* out);

// Converts a value in exchange form (UTF-8) to the text a field write takes (system bytes),
// into out (cleared first). Returns null, or what is wrong with the value ("is not a number",
// ...) for a message, with *code (when given) kDataOutBound for a number the field cannot hold as
// it is (too wide, too many decimals), else 163.
const char* ImportValue(char type, uint16_t width, std::string_view value, std::string* out,
                        ErrCode* code = nullptr);

// The progress line on standard error ("export clientes: 12000 of 100000 records", or without
// "of N" when the total is not known), shown once more than kProgressThreshold records are done
// and only when standard error is a terminal; Finish ends it with a line end.
class ProgressLine {
 public:
  static constexpr uint64_t kProgressThreshold = 5000;
  ProgressLine(const char* verb, const std::string& name, uint64_t total);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  void Step(uint64_t done) {
    if (on_ && done > kProgressThreshold && done - shown_ >= kEvery) show(done);
  }
  void Finish(uint64_t done);

 private:
  static constexpr uint64_t kEvery = 1000;
  void show(uint64_t done);
  bool on_ = false;
  bool finished_ = false;
  std::string label_;
  uint64_t total_ = 0;
  uint64_t shown_ = 0;
};

// The text of a std::string as a StrVal (at most 0xFFFE bytes).
inline StrVal ViewOf(std::string_view text) noexcept {
  return StrVal{text.data(), static_cast<uint16_t>(text.size() > 0xFFFE ? 0xFFFE : text.size())};
}

// export FILE|--all [--format csv|sqlite] [--out PATH]; the exit code.
int ToolExport(const Arguments& arguments);
// import FILE --format csv|sqlite [--in PATH] [--replace]; the exit code.
int ToolImport(const Arguments& arguments);

}  // namespace zuda::tool
