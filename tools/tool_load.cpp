// zuda-tool load [--no-updates] FILE: inserts the records read from standard input into a data
// file.
//
// FILE is the file's number or its logical name. The file is opened read/write with its index
// and its lock file (so that no other program opens it meanwhile), each input line becomes one
// record, and the file is closed again (its index written, its lock file removed).
//
// A line holds the record's fields in dictionary order separated by tabs; missing fields stay
// blank. A line ends with LF or CR LF; an empty line is skipped; a line that is valid UTF-8 is
// taken as Windows-1252 text, any other line byte for byte. Each record is inserted through the
// record operations as a new record is (keys kept in step, the check for a blank or repeated
// key 1 value).
//
// Relational updates: each record inserted applies the file's update lists (RELUP.DAT of the
// application, the default selector) as a save in a maintenance window does, so the totals that
// other files keep of it follow (_UPSTAT bit value 1 switches them off as everywhere). The files
// the lists relate to are the files that the relations of FILE reach, and theirs in turn; they
// are opened with their lock files for the load. With --no-updates no list is loaded and no
// related file opened: the records are only inserted.
//
// "ok N" is written once the write of the N-th record has returned: the data file holds that
// record then, whatever happens to this program afterwards (the index is written at the close;
// after a crash a rebuild recovers it from the records). On a terminal each line is shown at
// once; otherwise the lines go out together, at the latest before the load waits for more
// input (so a program that feeds the load line by line sees each confirmation before it
// sends the next line) and at the end.
//
// A line that cannot become a record (more fields than the file has, a text longer than its
// field, a number field that holds no plain number, a date field no YYYYMMDD date, a value the
// field's conversion refuses, a blank or repeated key 1 value) is not loaded: a message names
// the line, the load goes on, and the exit code is that of the first such line. A failure of
// the file itself (it does not open, a write fails) ends the load at once with "E code text" on
// standard error; the records loaded before it stay.
//
// SIGTERM, SIGHUP and SIGINT stop the load between two records: the file is closed as at the
// end (every confirmed record stays, the index written) and the exit code is 128 + the signal.
//
// Exit code: 0; 158 without exactly one argument; 161 for a file the dictionary does not
// declare; 175 when another program holds the file or a related file (nothing is loaded then);
// 163 (or the field's code) for lines not loaded; otherwise the code of the failing open, write,
// update or close.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/index.h"
#include "data/record_ops.h"
#include "messages/report.h"
#include "platform/platform_text.h"
#include "platform/termination.h"
#include "tools/tool_data.h"
#include "tools/zuda_tool.h"

namespace zuda::tool {
namespace {

constexpr ErrCode kKeyPresent = 5;  // WriteWithUpdates: key 1 value present, nothing written
constexpr char kNoUpdatesOption[] = "--no-updates";

// "E code text [(line L)]" on standard error (the text ends with the pending detail); returns
// code.
ErrCode failure(ErrCode code, long line = 0) {
  std::string out = "E " + std::to_string(code) + " ";
  AreaFrame frame;
  AppendEscaped(ErrorText(code), &out);
  if (line > 0) out += " (line " + std::to_string(line) + ")";
  out.push_back('\n');
  std::fputs(out.c_str(), stderr);
  return code;
}

// Whether a value can be stored in a field of this type without being changed into another:
// a number field takes a plain decimal number with "." as its point (or nothing), a date field
// a date written YYYYMMDD (YYMMDD in a 6-wide field) or nothing. Other types take any text.
// Returns what is wrong, or null.
const char* valueProblem(char type, uint16_t width, std::string_view value) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.empty()) return nullptr;
  const auto digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if ((type >= '1' && type <= '9') || type == 'N') {
    std::string_view whole;
    std::string_view part;
    return SplitPlainDecimal(value, &whole, &part) ? nullptr : "is not a number";
  }
  if (type == 'D' || type == 'F') {
    if (value.size() != (width == 6 ? 6u : 8u) || !digits(value)) return "is not a date (YYYYMMDD)";
  }
  return nullptr;
}

void refuse(long line, const char* reason) {
  std::fprintf(stderr, "zuda-tool: line %ld not loaded: %s\n", line, reason);
}

// The outcome of one line.
struct LineResult {
  ErrCode code = 0;      // 0 loaded; otherwise the line's code
  bool fatal = false;    // the file failed: the load ends
};

// Puts the fields of one line into half 1 of the buffer of f and inserts the record (with the
// file's update lists unless `no_lists`).
LineResult loadLine(uint16_t f, std::string_view bytes, long line, bool no_lists) {
  LineResult result;
  AreaFrame frame;
  if (const ErrCode e = ClearRecordBuffer(f)) return {failure(e, line), true};
  const uint16_t fields = FileFieldCount(f);
  uint16_t field = 1;
  size_t start = 0;
  for (;;) {
    const size_t tab = bytes.find('\t', start);
    const std::string_view value =
        bytes.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (field > fields) {
      refuse(line, "more fields than the file has");
      return {err::kBadInputData, false};
    }
    // A text longer than its field would be cut short when stored: refused, not shortened.
    if (value.size() > 0xFFFE ||
        (FieldType(f, field) == 'A' && value.size() > FieldWidth(f, field))) {
      const std::string reason = "field " + std::to_string(field) + " is longer than its width";
      refuse(line, reason.c_str());
      return {err::kDataOutBound, false};
    }
    if (const char* problem = valueProblem(FieldType(f, field), FieldWidth(f, field), value)) {
      const std::string reason = "field " + std::to_string(field) + " " + problem;
      refuse(line, reason.c_str());
      return {err::kBadInputData, false};
    }
    if (const ErrCode e = WriteField(f, field, ViewOf(value))) {
      const std::string reason = "field " + std::to_string(field) + " does not fit";
      refuse(line, reason.c_str());
      ClearLastError();
      ClearPendingMessage();
      return {e, false};
    }
    if (tab == std::string_view::npos) break;
    start = tab + 1;
    ++field;
  }
  const ErrCode empty = IsEmptyRecord(f, kEmptyText);
  if (empty >= err::kFirstError) return {failure(empty, line), true};
  if (empty == 1) {
    refuse(line, "its key is blank");
    return {err::kBadInputData, false};
  }
  const ActionCode code = no_lists ? action::kInsertWord | action::kNoLists : action::kInsertWord;
  const ErrCode written = WriteWithUpdates(f, code, kEmptyText, kEmptyText);
  if (written == kKeyPresent) {
    refuse(line, "a record with its key is present already");
    return {err::kBadInputData, false};
  }
  if (written != 0 && written != 6) return {failure(written, line), true};
  return result;
}

// The target files of f's relations: the numbers t of its entries "tRrKk=expression", each
// checked against the dictionary's own reading of the entry.
std::vector<uint16_t> relationTargets(uint16_t f) {
  std::vector<uint16_t> targets;
  AreaFrame frame;
  const StrVal text = AreaPushCopy(RelationText(f));
  if (text.IsError()) return targets;
  for (uint16_t at = 0; at < text.length;) {
    uint32_t t = 0;
    uint32_t r = 0;
    uint16_t i = at;
    while (i < text.length && text[i] >= '0' && text[i] <= '9' && t < 0x10000) {
      t = t * 10 + static_cast<uint32_t>(text[i++] - '0');
    }
    if (i < text.length && text[i] == 'R') {
      ++i;
      while (i < text.length && text[i] >= '0' && text[i] <= '9' && r < 0x10000) {
        r = r * 10 + static_cast<uint32_t>(text[i++] - '0');
      }
    }
    if (t != 0 && t < 0x10000 && r != 0 && r < 0x10000 &&
        RelationKeyNumber(f, static_cast<uint16_t>(t), static_cast<uint16_t>(r)) != 0) {
      targets.push_back(static_cast<uint16_t>(t));
    }
    const uint16_t next = FindChar(text, at, ':', false);
    if (next == kNotFound) break;
    at = static_cast<uint16_t>(next + 1);
  }
  return targets;
}

// The relational updates of the loaded file as a maintenance window on it applies them when it
// saves: the file's update lists (the default selector), and open the files they relate to. A
// window opens those through its screen's OPEN$; here they are the files that the relations of
// the file reach, and theirs in turn, opened with their lock files like the loaded file.
struct Updates {
  uint16_t list_mark = 0;
  bool lists = false;
  std::vector<uint16_t> opened;  // the related files this load opened
  ErrCode error = 0;
  uint16_t failed_file = 0;      // the related file that did not open
};

Updates startUpdates(uint16_t f) {
  Updates u;
  u.list_mark = EnvCount(kUpdateListSection);
  u.error = LoadUpdateLists(f, kEmptyText);
  if (u.error != 0) return u;
  u.lists = true;
  if (HighestUpdateList(f) < 0) return u;  // no lists: no related file is needed
  std::vector<bool> reached(DictFileCount() + 1u, false);
  reached[f] = true;
  std::vector<uint16_t> pending{f};
  while (!pending.empty() && u.error == 0) {
    const uint16_t from = pending.back();
    pending.pop_back();
    for (const uint16_t t : relationTargets(from)) {
      if (!IsDeclaredFile(t) || t >= reached.size() || reached[t]) continue;
      reached[t] = true;
      pending.push_back(t);
      if (DataFileIsOpen(t)) continue;
      const ErrCode e = OpenDataFile(t, openflag::kLock);
      if (e >= err::kFirstError) {
        u.error = e;
        u.failed_file = t;
        break;
      }
      u.opened.push_back(t);
    }
  }
  return u;
}

// Closes the related files (their indexes written) and unloads the lists; the first error.
ErrCode endUpdates(uint16_t f, const Updates& u) {
  ErrCode result = 0;
  for (auto t = u.opened.rbegin(); t != u.opened.rend(); ++t) {
    const ErrCode e = CloseDataFile(*t);
    if (result == 0 && e >= err::kFirstError) result = e;
  }
  if (u.lists) (void)UnloadUpdateLists(f, u.list_mark);
  return result;
}

// The lines of standard input, read in large pieces. Before a read that may wait for input,
// what was written to standard output so far goes out.
class InputLines {
 public:
  // The next line without its LF, or false at the end of the input (or when a read is
  // interrupted by an ending signal).
  bool Next(std::string_view* line) {
    for (;;) {
      const size_t lf = buffer_.find('\n', start_);
      if (lf != std::string::npos) {
        *line = std::string_view(buffer_).substr(start_, lf - start_);
        start_ = lf + 1;
        return true;
      }
      if (ended_) {
        if (start_ >= buffer_.size()) return false;
        *line = std::string_view(buffer_).substr(start_);
        start_ = buffer_.size();
        return true;
      }
      buffer_.erase(0, start_);
      start_ = 0;
      std::fflush(stdout);
      char piece[65536];
      const ssize_t got = read(STDIN_FILENO, piece, sizeof piece);
      if (got < 0 && errno == EINTR) {
        if (TerminationPending()) return false;
        continue;
      }
      if (got <= 0) {
        ended_ = true;
        continue;
      }
      buffer_.append(piece, static_cast<size_t>(got));
    }
  }

 private:
  std::string buffer_;
  size_t start_ = 0;
  bool ended_ = false;
};

}  // namespace

int ToolLoad(const Arguments& given) {
  Arguments arguments;
  bool no_updates = false;
  for (const std::string& a : given) {
    if (a == kNoUpdatesOption) {
      no_updates = true;
    } else {
      arguments.push_back(a);
    }
  }
  if (arguments.size() != 1 || arguments[0].empty()) {
    std::fputs("zuda-tool: load needs one data file (its number or logical name)\n", stderr);
    return err::kBadCommandLine;
  }
  const uint16_t f = NamedDataFile(arguments[0]);
  if (f == 0) return err::kFileOutBound;
  const ErrCode opened = OpenDataFile(f, openflag::kLock);
  if (opened >= err::kFirstError) {
    // The error's own text says what is wrong: the file in use by another program (a lock
    // left by a program that ended is removed by the open itself), a file that may not be
    // written, or an index that does not match its data file (naming Reorg).
    return failure(opened);
  }
  const Updates updates = no_updates ? Updates{} : startUpdates(f);
  if (updates.error != 0) {
    const int code = failure(updates.error);
    if (updates.failed_file != 0) {
      AreaFrame frame;
      const StrVal related = FileLogicalName(updates.failed_file);
      std::fprintf(stderr,
                   "zuda-tool: the related file %.*s, which the relational updates change, "
                   "does not open; nothing was loaded (--no-updates loads without them)\n",
                   related.length, related.text);
    }
    endUpdates(f, updates);
    (void)CloseDataFile(f);
    return code;
  }

  int exit_code = 0;
  unsigned long loaded = 0;
  long line_number = 0;
  InputLines input;
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  std::string converted;
  for (;;) {
    // An ending signal stops the load between records: the file is closed as at the end of the
    // input, and the tool ends with the signal's code. A line read while the signal was pending
    // (perhaps cut short by it) is not loaded; it was never confirmed.
    if (TerminationPending()) break;
    std::string_view bytes;
    if (!input.Next(&bytes) || TerminationPending()) break;
    ++line_number;
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    if (bytes.empty()) continue;
    converted.clear();
    if (Utf8ToCp1252(bytes, &converted)) bytes = converted;
    const LineResult r = loadLine(f, bytes, line_number, no_updates);
    if (r.code == 0) {
      ++loaded;
      std::printf("ok %lu\n", loaded);
      if (terminal) std::fflush(stdout);
      continue;
    }
    if (exit_code == 0) exit_code = r.code;
    if (r.fatal) break;
  }
  std::fflush(stdout);
  const ErrCode related = endUpdates(f, updates);
  if (related != 0 && exit_code == 0) exit_code = failure(related);
  const ErrCode closed = CloseDataFile(f);
  if (closed >= err::kFirstError) {
    const int code = failure(closed);
    if (exit_code == 0) exit_code = code;
  }
  return exit_code;
}

}  // namespace zuda::tool
