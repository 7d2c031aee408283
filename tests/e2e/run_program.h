// Runs a real program of the build (zuda, zuda-tool) headless in a fresh device root and
// collects what it left: exit code, standard output and error, and the screen snapshots.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zuda::e2e {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::string screens;  // what ZUDA_SCREEN received
};

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DeviceRoot {
 public:
  DeviceRoot() {
    char tmpl[] = "/tmp/zuda-e2e-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~DeviceRoot() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& relative, const std::string& bytes) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

// Runs `program` (a file name in the build's bin folder) with args, the key script `keys` and
// extra environment variables, headless, with a ZUDA_SCREEN file in the device root's parent
// temporary folder.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const DeviceRoot& root, const std::string& keys,
                            const std::map<std::string, std::string>& env = {}) {
  const std::filesystem::path bin = std::filesystem::path(ZUDA_BIN_DIR) / "bin" / program;
  const std::filesystem::path work = root.path().string() + ".run";
  std::filesystem::create_directories(work);
  const auto keys_file = work / "keys.txt";
  const auto screen_file = work / "screens.txt";
  const auto out_file = work / "out.txt";
  const auto err_file = work / "err.txt";
  std::ofstream(keys_file, std::ios::binary) << keys;
  std::filesystem::remove(screen_file);

  RunResult r;
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ZUDA_ROOT", root.path().c_str(), 1);
    setenv("ZUDA_UI", "headless", 1);
    setenv("ZUDA_KEYS", keys_file.c_str(), 1);
    setenv("ZUDA_SCREEN", screen_file.c_str(), 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (!freopen("/dev/null", "r", stdin) || !freopen(out_file.c_str(), "w", stdout) ||
        !freopen(err_file.c_str(), "w", stderr)) {
      _exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadAll(out_file);
  r.err = ReadAll(err_file);
  if (std::filesystem::exists(screen_file)) r.screens = ReadAll(screen_file);
  std::filesystem::remove_all(work);
  return r;
}

}  // namespace zuda::e2e
