// zuda-tool check: the files of the application folder read as the run-time reads them, every
// problem named with its file and line; see tool_check.h.
//
// What is read, each by the run-time's own reader where it has one:
//   dictionary   prefix DICC.DAT and REL.DAT, loaded again from the start (the loader's result;
//                its pending message holds the broken line, found again in the files for its
//                number)
//   menus        every .PMT: each node's command must begin with a verb of the command list;
//                the menu, screen or report file a command names must exist; MantAuto's file
//                must be declared
//   screens      every .PAN (with its .PPN) loaded as a screen definition and released again
//   procedures   every .PRC and .PRX compiled and unloaded again
//   report lists every "report.ppn": its DOCNAME$ layouts must exist, its OPEN$ files must be
//                declared
//   layouts      every .PDC loaded (includes and dynamic lines expanded) and each line split as
//                the printer splits it
//   help files   every .HLP: each line must begin with its page and line number
//   languages    every VL_LANG_*.MSJ: each line must begin with a four-digit code; a file of 256
//                lines or more is not used
// Nothing opens a window, and no file is written: screens, procedures and layouts are loaded
// into memory and given back.
//
// Output: "FILE:LINE: code text" per problem on standard output (FILE the name in the
// application folder, LINE 1-based, 0 when the problem belongs to the file as a whole; text
// the message the run-time gives for the code, with its detail). Exit code 0 when nothing was
// found, else the highest code.
#include "tools/tool_check.h"

#include "messages/catalog.h"
#include "tools/tool_data.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "messages/report.h"
#include "platform/device_root.h"
#include "platform/platform_text.h"
#include "procs/procedures.h"
#include "reports/layout.h"
#include "screens/screen_def.h"
#include "shell/commands.h"

namespace zuda::tool {
namespace {

struct Problem {
  std::string file;
  long line = 0;
  ErrCode code = 0;
  std::string text;
};

struct Folder {
  std::filesystem::path linux_path;
  std::vector<std::string> names;  // the files in it (Linux names)
};

std::vector<Problem> g_problems;

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

std::string extensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : upper(name.substr(dot + 1));
}

std::string stemOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The Linux name of a file of the folder, found regardless of letter case; "" when none.
std::string findFile(const Folder& folder, const std::string& name) {
  const std::string wanted = upper(name);
  for (const std::string& n : folder.names) {
    if (upper(n) == wanted) return n;
  }
  return std::string();
}

std::vector<std::string> linesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The run-time's message for code: its error text and the pending detail (when the text does
// not hold it already), in the system's bytes written as \xHH above 126.
std::string messageOf(ErrCode code, const std::string& extra = std::string()) {
  AreaFrame frame;
  const StrVal text = ErrorText(code);
  std::string bytes(text.text != nullptr ? text.text : "", text.length);
  const StrVal detail = PendingMessage();
  if (!detail.empty() && FindText(text, detail, true) == kNotFound) {
    bytes += " ";
    bytes.append(detail.text, detail.length);
  }
  if (!extra.empty()) bytes += " " + extra;
  // One line per problem: the line breaks of a message become blanks.
  std::string flat;
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!flat.empty() && flat.back() != ' ') flat.push_back(' ');
      continue;
    }
    flat.push_back(c);
  }
  std::string out;
  AppendEscaped(ViewOf(flat), &out);
  return out;
}

void clearError() {
  ClearLastError();
  ClearPendingMessage();
}

void note(const std::string& file, long line, ErrCode code, const std::string& extra = {}) {
  g_problems.push_back({file, line, code, messageOf(code, extra)});
  clearError();
}

// The 1-based line of the file whose text the detail holds (the loaders name a broken line by
// its text); 0 when none does.
long lineNamedIn(const std::vector<std::string>& lines, StrVal detail) {
  const std::string_view d(detail.text != nullptr ? detail.text : "", detail.length);
  long best = 0;
  size_t best_length = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = lines[i];
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (t.size() < 3 || t.size() <= best_length) continue;
    // The detail holds the line, or (a reader that names what it read of the line) the line
    // holds the detail.
    const bool named = d.find(t) != std::string_view::npos ||
                       (d.size() >= 3 && t.find(d) != std::string_view::npos);
    if (named) {
      best = static_cast<long>(i) + 1;
      best_length = t.size();
    }
  }
  return best;
}

// The statement number a procedure's message names ("line n (+ remmarks)", or "Line: n"):
// statements are counted without blank and remark lines; 0 when the message names none.
long statementInMessage(StrVal detail) {
  const std::string_view d(detail.text != nullptr ? detail.text : "", detail.length);
  for (const char* word : {"in line ", "Line: "}) {
    const size_t at = d.find(word);
    if (at == std::string_view::npos) continue;
    long n = 0;
    for (size_t i = at + std::strlen(word); i < d.size() && d[i] >= '0' && d[i] <= '9'; ++i) {
      n = n * 10 + (d[i] - '0');
    }
    if (n > 0) return n;
  }
  return 0;
}

// The file line of statement n: the n-th line that is neither blank nor a remark.
long lineOfStatement(const std::vector<std::string>& lines, long n) {
  long seen = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t start = lines[i].find_first_not_of(" \t");
    if (start == std::string::npos || lines[i][start] == ';' || lines[i][start] == '#') continue;
    if (++seen == n) return static_cast<long>(i) + 1;
  }
  return 0;
}

// ---- the readers ---------------------------------------------------------------------------

void checkDictionary(const Folder& folder) {
  AreaFrame frame;
  const StrVal name = AreaPushCopy(Item(EnvRead(env::kRuntime, env::kApName), ',', 1));
  const std::string prefix(name.text, name.length < 2 ? name.length : 2);
  const ErrCode loaded = LoadDictionary(ViewOf(prefix), EnvRead(env::kRuntime, env::kDocPath),
                                        kDefaultDataFolder);
  if (loaded == 0) return;
  const std::string dicc = findFile(folder, prefix + "DICC.DAT");
  const std::string rel = findFile(folder, prefix + "REL.DAT");
  if (dicc.empty()) {
    note(prefix + "DICC.DAT", 0, loaded);
    return;
  }
  const StrVal detail = PendingMessage();
  long line = lineNamedIn(linesOf(folder.linux_path / dicc), detail);
  std::string file = dicc;
  if (line == 0 && !rel.empty()) {
    const long in_rel = lineNamedIn(linesOf(folder.linux_path / rel), detail);
    if (in_rel > 0) {
      line = in_rel;
      file = rel;
    }
  }
  note(file, line, loaded);
}

bool isScreenVerb(uint16_t v) {
  return v == verb::kMantAux || v == verb::kMantMain || v == verb::kMantMovs ||
         v == verb::kLnManMain || v == verb::kLnNavMain || v == verb::kAccept ||
         v == verb::kAcceptRun;
}

void checkMenu(const Folder& folder, const std::string& file) {
  const std::vector<std::string> lines = linesOf(folder.linux_path / file);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = lines[i];
    while (!t.empty() && (t.front() == '\t' || t.front() == ' ')) t.remove_prefix(1);
    if (t.empty()) continue;
    // Label up to the first comma outside quotes; the rest is the command.
    bool quoted = false;
    size_t comma = std::string_view::npos;
    for (size_t p = 0; p < t.size(); ++p) {
      if (t[p] == '"' || t[p] == '\'') quoted = !quoted;
      if (t[p] == ',' && !quoted) {
        comma = p;
        break;
      }
    }
    if (comma == std::string_view::npos) continue;
    std::string_view command = t.substr(comma + 1);
    while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t')) {
      command.remove_suffix(1);
    }
    if (command.empty() || command.find('[') != std::string_view::npos) continue;
    AreaFrame frame;
    const StrVal text = ViewOf(command);
    const char separator = FindChar(text, 0, ' ', false) != kNotFound ? ' ' : ',';
    const uint16_t v = ItemIndex(kVerbList, Item(text, separator, 1), ',');
    const long line = static_cast<long>(i) + 1;
    if (v == 0) {
      note(file, line, err::kBadInputData, "(unknown verb: " + std::string(command) + ")");
      continue;
    }
    const StrVal argument = TrimBlanks(SetItem(text, kEmptyText, separator, -1), kTrimBoth);
    std::string first(argument.text, argument.length);
    first = first.substr(0, first.find_first_of(",;( "));
    if (first.empty()) continue;
    std::string wanted;
    if (v == verb::kMenu) wanted = first + ".PMT";
    if (isScreenVerb(v)) wanted = first + ".PAN";
    if (v == verb::kReport) wanted = first;
    if (v == verb::kMantAuto) {
      const uint16_t f = FileNumberOf(ViewOf(first));
      if (!IsDeclaredFile(f)) note(file, line, err::kFileOutBound, "(" + first + ")");
      continue;
    }
    if (!wanted.empty() && findFile(folder, wanted).empty()) {
      note(file, line, err::kFileNotFound, "(" + wanted + ")");
    }
  }
}

void checkScreen(const Folder& folder, const std::string& file) {
  const std::string stem = stemOf(file);
  ScreenLoadRequest request;
  request.file = ViewOf(stem);
  const std::string name = "zuda-tool check " + stem;
  request.name = ViewOf(name);
  request.number = 1;
  uint16_t index = kNotFound;
  const ErrCode loaded = ScreenDefLoad(request, &index);
  if (loaded == 0) {
    ScreenDefReleaseAll();
    return;
  }
  const StrVal detail = PendingMessage();
  long line = lineNamedIn(linesOf(folder.linux_path / file), detail);
  std::string where = file;
  if (line == 0) {
    const std::string ppn = findFile(folder, stem + ".PPN");
    if (!ppn.empty()) {
      const long in_ppn = lineNamedIn(linesOf(folder.linux_path / ppn), detail);
      if (in_ppn > 0) {
        line = in_ppn;
        where = ppn;
      }
    }
  }
  note(where, line, loaded);
  ScreenDefReleaseAll();
}

void checkProcedure(const Folder& folder, const std::string& file) {
  const ErrCode compiled = CompileProcedureFile(ViewOf(file));
  if (compiled < err::kInformation) {
    (void)UnloadProcedure(compiled);
    clearError();
    return;
  }
  const StrVal detail = PendingMessage();
  const std::vector<std::string> lines = linesOf(folder.linux_path / file);
  long line = lineOfStatement(lines, statementInMessage(detail));
  if (line == 0) line = lineNamedIn(lines, detail);
  note(file, line, compiled);
}

void checkLayout(const Folder& folder, const std::string& file) {
  uint16_t first = 0;
  uint16_t end = 0;
  const ErrCode loaded = LayoutLoad(ViewOf(file), &first, &end);
  if (loaded != 0) {
    const StrVal detail = PendingMessage();
    note(file, lineNamedIn(linesOf(folder.linux_path / file), detail),
         loaded == 0xFFFF ? err::kFileNotFound : loaded);
  } else {
    (void)LayoutUnload(first, end);
  }
  const std::vector<std::string> lines = linesOf(folder.linux_path / file);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] == ':') continue;
    LayoutLineView view;
    AreaFrame frame;
    if (const ErrCode e = LayoutParseLine(ViewOf(lines[i]), &view)) {
      note(file, static_cast<long>(i) + 1, e, "(" + lines[i].substr(0, 40) + ")");
    }
  }
}

// The value of KEY="value" on a parameter line ("" when the line has none).
std::string parameterValue(const std::string& line, const std::string& key) {
  const size_t at = line.find(key + "=");
  if (at == std::string::npos) return std::string();
  std::string value = line.substr(at + key.size() + 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

void checkReportList(const Folder& folder, const std::string& file) {
  const std::vector<std::string> lines = linesOf(folder.linux_path / file);
  for (size_t i = 0; i < lines.size(); ++i) {
    const long line = static_cast<long>(i) + 1;
    const std::string layout = parameterValue(lines[i], "DOCNAME$");
    if (!layout.empty() && layout.find('[') == std::string::npos &&
        findFile(folder, layout).empty()) {
      note(file, line, err::kFileNotFound, "(" + layout + ")");
    }
    const std::string open = parameterValue(lines[i], "OPEN$");
    if (!open.empty() && open.find('[') == std::string::npos) {
      std::stringstream items(open);
      std::string item;
      while (std::getline(items, item, ',')) {
        item = item.substr(0, item.find(';'));
        if (item.empty()) continue;
        std::string system;
        if (!Utf8ToCp1252(item, &system)) system = item;
        if (!IsDeclaredFile(FileNumberOf(ViewOf(system)))) {
          note(file, line, err::kFileOpening, "(" + item + ")");
        }
      }
    }
  }
}

bool digitsAt(const std::string& s, size_t n) {
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      if (s[i] != ' ' || i == n - 1) return false;
    }
  }
  return true;
}

void checkHelp(const Folder& folder, const std::string& file) {
  const std::vector<std::string> lines = linesOf(folder.linux_path / file);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find_first_not_of(" \t") == std::string::npos) continue;
    if (!digitsAt(lines[i], 2)) {
      note(file, static_cast<long>(i) + 1, err::kBadInputData,
           "(a help line begins with its page number: " + lines[i].substr(0, 40) + ")");
    }
  }
}

void checkLanguage(const Folder& folder, const std::string& file) {
  const std::vector<std::string> lines = linesOf(folder.linux_path / file);
  if (lines.size() >= kMaxLanguageLines) {
    note(file, 0, err::kBadInputData,
         "(a language file of " + std::to_string(kMaxLanguageLines) +
             " lines or more is not used)");
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find_first_not_of(" \t") == std::string::npos) continue;
    if (!digitsAt(lines[i], 4) || lines[i].find(' ') == 0) {
      note(file, static_cast<long>(i) + 1, err::kBadInputData,
           "(a message line begins with its four-digit code: " + lines[i].substr(0, 40) + ")");
    }
  }
}

}  // namespace

int ToolCheck(const Arguments& arguments) {
  if (!arguments.empty()) {
    std::fputs("zuda-tool: check takes no arguments (the folder is --dpath)\n", stderr);
    return err::kBadCommandLine;
  }
  Folder folder;
  {
    AreaFrame frame;
    const StrVal docpath = Item(EnvRead(env::kRuntime, env::kDocPath), ',', 1);
    LinuxPath mapped;
    if (MapDevicePath(docpath, &mapped) != 0 || !std::filesystem::is_directory(mapped.text)) {
      std::string shown;
      AppendEscaped(docpath, &shown);
      std::fprintf(stderr, "zuda-tool: the application folder %s does not exist\n",
                   shown.c_str());
      return err::kFileNotFound;
    }
    folder.linux_path = mapped.text;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.linux_path, ec)) {
    if (entry.is_regular_file()) folder.names.push_back(entry.path().filename().string());
  }
  std::sort(folder.names.begin(), folder.names.end());
  g_problems.clear();
  clearError();

  checkDictionary(folder);
  for (const std::string& name : folder.names) {
    const std::string ext = extensionOf(name);
    const std::string up = upper(name);
    if (ext == "PMT") checkMenu(folder, name);
    if (ext == "PAN") checkScreen(folder, name);
    if (ext == "PRC" || ext == "PRX") checkProcedure(folder, name);
    if (ext == "PDC") checkLayout(folder, name);
    if (ext == "HLP") checkHelp(folder, name);
    if (ext == "MSJ" && up.rfind("VL_LANG_", 0) == 0) checkLanguage(folder, name);
    if (ext == "PPN" && up.size() >= 10 && up.compare(up.size() - 10, 10, "REPORT.PPN") == 0) {
      checkReportList(folder, name);
    }
  }

  int highest = 0;
  for (const Problem& p : g_problems) {
    std::string out;
    std::printf("%s:%ld: %u %s\n", p.file.c_str(), p.line, static_cast<unsigned>(p.code),
                p.text.c_str());
    highest = std::max(highest, static_cast<int>(p.code));
  }
  g_problems.clear();
  return highest;
}

}  // namespace zuda::tool
