// The layers hold: no library calls into a library of a higher layer, and no source file under
// src/ (or tests/<layer>/) includes a header from the folder of a higher layer. The layers, lowest
// first, are the order of kLayers; a library or folder may use only those before it (and itself).
//
// The symbol check reads the built static libraries with nm: every symbol a library leaves
// undefined must be defined in itself or below it, or in none of them (the C++ library, libc,
// ncurses). The include check reads every #include "folder/..." of those files.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 14> kLayers = {
    "core",  "platform", "messages", "config",  "format",  "expr",  "data",
    "procs", "screens",  "maint",    "devices", "reports", "shell", "app"};
// The built libraries, in the order of kLayers (separated by ';').
constexpr const char* kLibraries = ZUDA_LAYER_LIBRARIES;

int layerOf(const std::string& folder) {
  for (size_t i = 0; i < kLayers.size(); ++i) {
    if (folder == kLayers[i]) return static_cast<int>(i);
  }
  return -1;
}

struct Symbols {
  std::unordered_set<std::string> defined;
  std::unordered_set<std::string> undefined;
};

// nm -P -g: "name type value size" per symbol, "archive[member]:" before each member.
bool readSymbols(const std::string& library, Symbols* out) {
  const std::string command = std::string(ZUDA_NM) + " -P -g \"" + library + "\" 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    std::string name, type;
    if (!(in >> name >> type) || name.back() == ':') continue;
    if (type == "U") {
      out->undefined.insert(name);
    } else if (type != "w" && type != "v") {
      out->defined.insert(name);
    }
  }
  return pclose(pipe) == 0;
}

std::vector<std::string> libraries() {
  std::vector<std::string> out;
  std::string all = kLibraries;
  size_t start = 0;
  while (start <= all.size()) {
    const size_t end = all.find(';', start);
    out.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(Layers, NoLibraryCallsALibraryAboveIt) {
  const std::vector<std::string> paths = libraries();
  ASSERT_EQ(paths.size(), kLayers.size());
  std::vector<Symbols> symbols(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(readSymbols(paths[i], &symbols[i])) << "nm failed on " << paths[i];
    ASSERT_FALSE(symbols[i].defined.empty()) << paths[i];
  }
  // The lowest library that defines each symbol.
  std::unordered_map<std::string, size_t> lowest;
  for (size_t i = paths.size(); i-- > 0;) {
    for (const std::string& name : symbols[i].defined) lowest[name] = i;
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    std::set<std::string> upward;
    for (const std::string& name : symbols[i].undefined) {
      const auto found = lowest.find(name);
      if (found != lowest.end() && found->second > i) {
        upward.insert(std::string(kLayers[found->second]) + ": " + name);
      }
    }
    std::string list;
    for (const std::string& u : upward) list += "\n  " + u;
    EXPECT_TRUE(upward.empty()) << "zuda_" << kLayers[i] << " calls up into" << list;
  }
}

// Each file of src/<layer>/ and tests/<layer>/ against its folder's layer (the other test
// folders, support and e2e among them, are in no layer and are not checked).
TEST(Layers, NoSourceIncludesAHeaderOfAHigherLayer) {
  size_t files = 0;
  std::vector<std::string> upward;
  for (const char* top : {"src", "tests"}) {
    const fs::path root = fs::path(ZUDA_SOURCE_DIR) / top;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      const fs::path relative = fs::relative(entry.path(), root);
      const std::string folder = relative.begin()->string();
      const int own = layerOf(folder);
      if (std::string(top) == "src") {
        ASSERT_GE(own, 0) << "src/" << folder << " is in no layer";
      } else if (own < 0) {
        continue;
      }
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        static const std::string kInclude = "#include \"";
        if (line.compare(0, kInclude.size(), kInclude) != 0) continue;
        const size_t slash = line.find('/', kInclude.size());
        if (slash == std::string::npos) continue;
        const int used = layerOf(line.substr(kInclude.size(), slash - kInclude.size()));
        if (used > own) {
          upward.push_back(std::string(top) + "/" + relative.string() + ":" +
                           std::to_string(number) + ": " + line);
        }
      }
    }
  }
  EXPECT_GT(files, 100u);
  std::string list;
  for (const std::string& u : upward) list += "\n  " + u;
  EXPECT_TRUE(upward.empty()) << "includes from a higher layer:" << list;
}

}  // namespace
