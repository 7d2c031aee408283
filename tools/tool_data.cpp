// What export and import share; see tool_data.h.
#include "tools/tool_data.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/index.h"
#include "format/dates.h"
#include "messages/report.h"
#include "platform/platform_text.h"

namespace zuda::tool {
namespace {

// Turns stored field bytes into exchange text and exchange text back into a value for a field,
// with the option parsing, error lines and progress display that go with that work.
// AppendExchangeValue and ImportValue are the two directions: both choose their rules through
// KindOfType and take the decimals from DecimalsOfType, so a change to either affects both ways.
// Stored bytes are Windows-1252 and exchange text is UTF-8. ParseDataOptions fills the options
// before a data file is looked up by NamedDataFile. Failures in the options or the file name are
// printed to standard error here, while ImportValue hands its reason back as a phrase.
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view t) noexcept {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// True for an empty view as well, so callers that need at least one digit check the size
// themselves, as appendNumber, SplitPlainDecimal and the date branches do.
bool allDigits(std::string_view t) noexcept {
  for (const char c : t) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Appends system bytes as UTF-8; plain ASCII is copied as it is.
void appendUtf8(std::string_view bytes, std::string* out) {
  // The first byte above ASCII sends the whole text through the converter, from its start. Nothing
  // has been appended by then, so no part appears twice.
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      Cp1252ToUtf8(bytes, out);
      return;
    }
  }
  out->append(bytes);
}

// A stored number in exchange form; false when the bytes are no number.
bool appendNumber(std::string_view t, int decimals, std::string* out) {
  // Example: "-1,234.5" with two decimals gives digits "1234" and part "5", and is written as
  // "-1234.50". Both failing returns come before the first write, so out is unchanged when the
  // result is false.
  bool negative = false;
  if (!t.empty() && t.front() == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  const size_t point = t.find('.');
  std::string_view whole = t.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? std::string_view()
                                                                : t.substr(point + 1);
  // Stored numbers may carry thousands separators; they are no part of the value.
  std::string digits;
  for (const char c : whole) {
    if (c == ',') continue;
    if (!isDigit(c)) return false;
    digits.push_back(c);
  }
  // A lone "-" or "." has no digit and fails, while ".5" passes and gets its leading zero below.
  if (!allDigits(part) || (digits.empty() && part.empty())) return false;
  // Leading zeros go, but the last digit stays, so "000" becomes "0" and not an empty number.
  size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  whole = std::string_view(digits).substr(lead);
  // A zero loses its minus sign: "-0.00" is written as "0.00".
  const bool zero = whole.find_first_not_of('0') == std::string_view::npos &&
                    part.find_first_not_of('0') == std::string_view::npos;
  if (negative && !zero) out->push_back('-');
  if (whole.empty()) out->push_back('0');
  out->append(whole);
  // The type's decimals, padded with zeros; a number type without decimals (N) keeps those it
  // was stored with.
  const size_t shown = decimals > 0 ? static_cast<size_t>(decimals) : part.size();
  if (shown == 0) return true;
  out->push_back('.');
  // Decimals beyond the type's count are cut, not rounded: "1.239" with two decimals gives "1.23".
  out->append(part.substr(0, shown));
  for (size_t i = part.size(); i < shown; ++i) out->push_back('0');
  return true;
}

}  // namespace

// Returns false after printing the reason. Fields that no argument names keep what the caller put
// in them, so an export without --format uses the format already in options. The checks on
// combinations wait until after the loop, because the arguments may come in any order.
bool ParseDataOptions(const Arguments& arguments, bool import, DataOptions* options) {
  const char* verb = import ? "import" : "export";
  const char* path_option = import ? "--in" : "--out";
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Gives 0 when the argument is not this option, 1 when the value was taken and -1 when it is
    // missing. Both "--format=csv" and "--format csv" are accepted; the second form also advances
    // i, so the loop skips the value. "--formats" gives 0 and ends up as an unknown option.
    const auto value = [&](const char* option, std::string* target) {
      const size_t n = std::strlen(option);
      if (a.compare(0, n, option) != 0) return 0;
      if (a.size() > n && a[n] == '=') {
        *target = a.substr(n + 1);
        return 1;
      }
      if (a.size() != n) return 0;
      if (i + 1 >= arguments.size()) {
        std::fprintf(stderr, "zuda-tool: %s needs a value\n", option);
        return -1;
      }
      *target = arguments[++i];
      return 1;
    };
    std::string format;
    int got = value("--format", &format);
    if (got < 0) return false;
    if (got > 0) {
      if (format == "csv") {
        options->format = DataFormat::kCsv;
      } else if (format == "sqlite") {
        options->format = DataFormat::kSqlite;
      } else {
        std::fprintf(stderr, "zuda-tool: unknown format %s (csv or sqlite)\n", format.c_str());
        return false;
      }
      options->format_given = true;
      continue;
    }
    got = value(path_option, &options->path);
    if (got < 0) return false;
    if (got > 0) {
      if (options->path.empty()) {
        std::fprintf(stderr, "zuda-tool: %s needs a path\n", path_option);
        return false;
      }
      // The argument was taken as Windows-1252 text; a Linux path is UTF-8 again.
      std::string check;
      if (!Utf8ToCp1252(options->path, &check)) {
        std::string utf8;
        Cp1252ToUtf8(options->path, &utf8);
        options->path = utf8;
      }
      continue;
    }
    if (!import && a == "--all") {
      options->all = true;
      continue;
    }
    if (import && a == "--replace") {
      options->replace = true;
      continue;
    }
    // Must follow the known options. It also refuses --all on import and --replace on export,
    // since those tests depend on the direction. An argument with a single dash passes on as a
    // file name.
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "zuda-tool: %s does not know %s\n", verb, a.c_str());
      return false;
    }
    if (!options->file.empty()) {
      std::fprintf(stderr, "zuda-tool: %s takes one data file\n", verb);
      return false;
    }
    options->file = a;
  }
  if (options->all && !options->file.empty()) {
    std::fputs("zuda-tool: export takes one data file or --all, not both\n", stderr);
    return false;
  }
  if (options->file.empty() && !options->all) {
    std::fprintf(stderr, "zuda-tool: %s needs a data file (its number or logical name)%s\n", verb,
                 import ? "" : " or --all");
    return false;
  }
  if (import && !options->format_given) {
    std::fputs("zuda-tool: import needs --format csv or --format sqlite\n", stderr);
    return false;
  }
  if (options->format == DataFormat::kSqlite && options->path.empty()) {
    std::fprintf(stderr, "zuda-tool: %s --format sqlite needs %s PATH (the database file)\n",
                 verb, path_option);
    return false;
  }
  if (options->all && options->format == DataFormat::kCsv && options->path.empty()) {
    std::fputs("zuda-tool: export --all --format csv needs --out FOLDER (one NAME.csv per data "
               "file)\n",
               stderr);
    return false;
  }
  return true;
}

// Returns 0 for an undeclared file, with the message already printed, so the caller just has to
// choose its exit code.
uint16_t NamedDataFile(const std::string& name) {
  const uint16_t f = FileNumberOf(ViewOf(name));
  if (!IsDeclaredFile(f)) {
    std::fprintf(stderr, "zuda-tool: no data file %s in the dictionary\n", name.c_str());
    return 0;
  }
  return f;
}

// Hands the code back so that a caller can print and return in one statement, as copyOne does. The
// pending message is read but not cleared.
int ReportError(ErrCode code, const std::string& place) {
  std::string line = "E " + std::to_string(code) + " ";
  AreaFrame frame;
  const StrVal text = ErrorText(code);
  AppendEscaped(text, &line);
  // The error text of most codes already ends with the pending message; add it only when not.
  const StrVal detail = PendingMessage();
  if (!detail.empty() && FindText(text, detail, true) == kNotFound) {
    line += " ";
    AppendEscaped(detail, &line);
  }
  if (!place.empty()) line += " (" + place + ")";
  line.push_back('\n');
  std::fputs(line.c_str(), stderr);
  return code;
}

void AdviseOnOpenFailure(ErrCode code) {
  if (code == err::kPermissionDenied) {
    std::fputs("zuda-tool: the file is in use by another program (or its lock file was left by "
               "one that ended without closing it: Reorg's UnLock removes it)\n",
               stderr);
  } else if (code == kIndexDamaged || code == err::kDiskReadError) {
    std::fputs("zuda-tool: the data file and its index do not agree: rebuild it (Reorg)\n",
               stderr);
  }
}

// A digit from 1 to 9 is a number type whose digit is its count of decimals. '0' is outside that
// range and, like any letter not listed, is handled as right-aligned text.
ValueKind KindOfType(char type) noexcept {
  if ((type >= '1' && type <= '9') || type == 'N') return ValueKind::kNumber;
  switch (type) {
    case 'D':
    case 'F':
      return ValueKind::kDate;
    case 'L':
      return ValueKind::kLogical;
    case 'A':
    case 'B':
    case 'C':
    case 'P':
      return ValueKind::kText;
    case 'V':
      return ValueKind::kBlank;
    default:
      return ValueKind::kRightText;
  }
}

int DecimalsOfType(char type) noexcept { return type >= '1' && type <= '9' ? type - '0' : 0; }

// False means a blank number, date or logical value, with nothing appended; blank text returns
// true with an empty value. This lets a caller tell "no value" from "empty text". Bytes that do
// not fit their type are written as they stand instead of being dropped.
bool AppendExchangeValue(char type, const char* stored, uint16_t width, std::string* out) {
  std::string_view bytes(stored, width);
  switch (KindOfType(type)) {
    case ValueKind::kText:
      while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
      appendUtf8(bytes, out);
      return true;
    case ValueKind::kBlank:
      return true;
    case ValueKind::kRightText:
      appendUtf8(trimmed(bytes), out);
      return true;
    case ValueKind::kNumber: {
      const std::string_view t = trimmed(bytes);
      if (t.empty()) return false;
      const size_t before = out->size();
      if (!appendNumber(t, DecimalsOfType(type), out)) {
        out->resize(before);
        appendUtf8(t, out);
      }
      return true;
    }
    case ValueKind::kDate: {
      const std::string_view t = trimmed(bytes);
      if (t.empty()) return false;
      // The last four digits are month and day, and what precedes them is the year. "20240315"
      // gives year 2024 and the date 20240315, written as "2024-03-15"; a six-digit value has its
      // two-digit year expanded first.
      if (allDigits(t) && (t.size() == 8 || t.size() == 6)) {
        int32_t year = 0;
        for (size_t i = 0; i + 4 < t.size(); ++i) year = year * 10 + (t[i] - '0');
        if (t.size() == 6) year = ExpandTwoDigitYear(year);
        const DateValue date = year * 10000 + (t[t.size() - 4] - '0') * 1000 +
                               (t[t.size() - 3] - '0') * 100 + (t[t.size() - 2] - '0') * 10 +
                               (t[t.size() - 1] - '0');
        if (DateIsValid(date)) {
          char text[16];
          std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, date / 100 % 100, date % 100);
          out->append(text);
          return true;
        }
      }
      appendUtf8(t, out);
      return true;
    }
    case ValueKind::kLogical: {
      const std::string_view t = trimmed(bytes);
      if (t.empty()) return false;
      if (t == "1") {
        out->append("true");
      } else if (t == "0") {
        out->append("false");
      } else {
        appendUtf8(t, out);
      }
      return true;
    }
  }
  return true;
}

// The sign is dropped and not reported, so callers look for it in the text. The results are views
// into text and last only as long as it does. "5." and ".5" pass; "-", "1.2.3", "+5" and "1,000"
// fail.
bool SplitPlainDecimal(std::string_view text, std::string_view* whole,
                       std::string_view* part) noexcept {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const size_t point = text.find('.');
  *whole = text.substr(0, point);
  *part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  return whole->size() + part->size() != 0 && allDigits(*whole) && allDigits(*part);
}

// Returns nullptr when the value is accepted, else a phrase to follow the field's name or value.
// The code is preset to kBadInputData even for a success, so it means something only with a
// phrase; out may be partly filled after a refusal.
const char* ImportValue(char type, uint16_t width, std::string_view value, std::string* out,
                        ErrCode* code) {
  // The value must not be a view into *out, which is emptied before the value is read.
  out->clear();
  if (code != nullptr) *code = err::kBadInputData;
  // UTF-8 to the system's bytes; a character Windows-1252 has no byte for is refused rather
  // than stored as something else.
  for (size_t i = 0; i < value.size();) {
    const auto b = static_cast<unsigned char>(value[i]);
    if (b < 0x80) {
      out->push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = DecodeUtf8(value.substr(i), &cp);
    if (n == 0) return "is not UTF-8 text";
    const int byte = CodePointToCp1252(cp);
    if (byte < 0) return "holds a character that Windows-1252 has no byte for";
    out->push_back(static_cast<char>(byte));
    i += n;
  }
  const ValueKind kind = KindOfType(type);
  if (kind == ValueKind::kText || kind == ValueKind::kRightText) {
    // A text longer than its field would be cut short when stored: refused, not shortened.
    const std::string_view t = kind == ValueKind::kText ? std::string_view(*out) : trimmed(*out);
    // Trailing blanks do not count against the width, so "abc  " is accepted for a field of three.
    // They remain in *out.
    std::string_view kept = t;
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    if (kept.size() > width) return "is longer than its field";
    return nullptr;
  }
  if (kind == ValueKind::kBlank) {
    out->clear();
    return nullptr;
  }
  // A copy, because trimmed returns a view into *out, which is then overwritten; whole and part
  // below point into this copy.
  const std::string t(trimmed(*out));
  *out = t;
  // A blank number, date or logical value is accepted as empty, the counterpart of the false
  // result of AppendExchangeValue.
  if (t.empty()) return nullptr;
  if (kind == ValueKind::kNumber) {
    std::string_view whole;
    std::string_view part;
    if (!SplitPlainDecimal(t, &whole, &part)) return "is not a number";
    // The field's stored form must hold the value as it is: the run-time's conversion would
    // round a number that is too wide, or has more decimals than the type, to what fits.
    const size_t decimals = static_cast<size_t>(DecimalsOfType(type));
    // Trailing zeros beyond the type's decimals lose nothing: with one decimal "12.50" is accepted
    // and "12.55" refused.
    std::string_view kept = part;
    while (kept.size() > decimals && kept.back() == '0') kept.remove_suffix(1);
    if (kept.size() > decimals) {
      if (code != nullptr) *code = err::kDataOutBound;
      return "has more decimals than its field";
    }
    size_t lead = 0;
    while (lead + 1 < whole.size() && whole[lead] == '0') ++lead;
    const size_t digits = whole.empty() ? 1 : whole.size() - lead;
    // Counts the full stored form, with all decimals of the type: "-7.5" with two decimals needs
    // sign, one digit, point and two decimals, so 5 places. Leading zeros are not counted, and an
    // empty whole part counts as one digit.
    const size_t needed = (t.front() == '-' ? 1 : 0) + digits + (decimals > 0 ? decimals + 1 : 0);
    if (needed > width) {
      if (code != nullptr) *code = err::kDataOutBound;
      return "does not fit its field";
    }
    return nullptr;
  }
  if (kind == ValueKind::kDate) {
    std::string digits;
    // Both "2024-03-15" and "20240315" end as the eight digits without hyphens. Checking for eight
    // digits first keeps the conversion to an integer within range.
    if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
      digits = t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
    } else if (t.size() == 8) {
      digits = t;
    }
    if (digits.size() != 8 || !allDigits(digits)) return "is not a date (YYYY-MM-DD)";
    const DateValue date = std::stoi(digits);
    if (!DateIsValid(date)) return "is not a valid date";
    *out = digits;
    return nullptr;
  }
  // Logical.
  std::string lower;
  for (const char c : t) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  if (lower == "true" || lower == "1" || lower == "yes") {
    *out = "1";
  } else if (lower == "false" || lower == "0" || lower == "no") {
    *out = "0";
  } else {
    return "is not a logical value (true or false)";
  }
  return nullptr;
}

ProgressLine::ProgressLine(const char* verb, const std::string& name, uint64_t total)
    : on_(isatty(2) == 1), label_(verb), total_(total) {
  label_ += " ";
  label_ += name;
}

// Ends a line left open when the work stops before Finish, so that the next message starts on a
// line of its own.
ProgressLine::~ProgressLine() {
  if (shown_ > 0 && !finished_) std::fputc('\n', stderr);
}

// The carriage return redraws the same line. A total of 0 leaves out the "of" part.
void ProgressLine::show(uint64_t done) {
  shown_ = done;
  if (total_ > 0) {
    std::fprintf(stderr, "\r%s: %llu of %llu records", label_.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
  } else {
    std::fprintf(stderr, "\r%s: %llu records", label_.c_str(),
                 static_cast<unsigned long long>(done));
  }
  std::fflush(stderr);
}

// Prints nothing if no progress was drawn or if it was called before; finished_ also keeps the
// destructor from adding a second line break.
void ProgressLine::Finish(uint64_t done) {
  if (shown_ == 0 || finished_) return;
  show(done);
  std::fputc('\n', stderr);
  finished_ = true;
}

}  // namespace zuda::tool
