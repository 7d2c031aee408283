// Runs a real program of the build (zuda, zuda-tool) headless in a fresh device root and
// collects what it left: exit code, standard output and error, and the screen snapshots.
//
// With ZUDA_VALGRIND=1 in the environment of the tests, RunProgram starts every program under
// valgrind's memcheck (all of them: cd BUILD/tests/e2e && ZUDA_VALGRIND=1 ctest). An error it
// finds (an invalid access, a use of an undefined value, a definite leak) makes the program's
// exit code 99 and fails the test, with memcheck's report from the program's standard error. A
// test passes ZUDA_VALGRIND=0 in the extra environment to run a program without it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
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

// Numbers as an index file stores them: 32-bit little-endian, one after the other.
inline std::string IndexNumbers(std::initializer_list<int32_t> values) {
  std::string out;
  for (const int32_t v : values) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }
  return out;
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

// The words that start a program under memcheck when ZUDA_VALGRIND is 1, else none.
inline std::vector<char*> UnderValgrind() {
  static char* const kWords[] = {const_cast<char*>("valgrind"),
                                 const_cast<char*>("--error-exitcode=99"),
                                 const_cast<char*>("--leak-check=full"),
                                 const_cast<char*>("--errors-for-leak-kinds=definite"),
                                 const_cast<char*>("-q")};
  const char* on = std::getenv("ZUDA_VALGRIND");
  if (on == nullptr || std::strcmp(on, "1") != 0) return {};
  return std::vector<char*>(std::begin(kWords), std::end(kWords));
}

// Runs `program` (a file name in the build's bin folder) with args, the key script `keys` and
// extra environment variables, headless, with a ZUDA_SCREEN file in the device root's parent
// temporary folder. The entry kRunAsUser of env is no variable: the program runs as that user
// number (a test run as root shows what a user without write rights meets); the entry
// kStandardInput names a file that becomes the program's standard input (else /dev/null).
inline constexpr const char* kRunAsUser = "=uid";
inline constexpr const char* kStandardInput = "=stdin";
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
  if (env.count(kRunAsUser) != 0) {
    std::filesystem::permissions(work, std::filesystem::perms::all);
  }

  RunResult r;
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ZUDA_ROOT", root.path().c_str(), 1);
    setenv("ZUDA_UI", "headless", 1);
    setenv("ZUDA_KEYS", keys_file.c_str(), 1);
    setenv("ZUDA_SCREEN", screen_file.c_str(), 1);
    for (const auto& [k, v] : env) {
      if (k != kRunAsUser && k != kStandardInput) setenv(k.c_str(), v.c_str(), 1);
    }
    const auto input = env.find(kStandardInput);
    if (const auto user = env.find(kRunAsUser); user != env.end()) {
      const auto id = static_cast<uid_t>(std::stoul(user->second));
      if (setgid(id) != 0 || setuid(id) != 0) _exit(125);
    }
    if (!freopen(input != env.end() ? input->second.c_str() : "/dev/null", "r", stdin) ||
        !freopen(out_file.c_str(), "w", stdout) ||
        !freopen(err_file.c_str(), "w", stderr)) {
      _exit(126);
    }
    std::vector<char*> argv = UnderValgrind();
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadAll(out_file);
  r.err = ReadAll(err_file);
  // memcheck's verdict stands whatever exit code the test expects.
  if (r.exit_code == 99 && !UnderValgrind().empty()) {
    ADD_FAILURE() << "memcheck found errors in " << program << ":\n" << r.err;
  }
  if (std::filesystem::exists(screen_file)) r.screens = ReadAll(screen_file);
  std::filesystem::remove_all(work);
  return r;
}

// A program of the build running in the background on a device root, headless, its standard
// input and output pipes of the test (standard error goes to /dev/null). It never runs under
// memcheck: such programs are the ones a test kills.
struct BackgroundProgram {
  pid_t pid = -1;
  int input = -1;          // the program's standard input; -1 once closed
  FILE* output = nullptr;  // the program's standard output
  void CloseInput() {
    if (input >= 0) close(input);
    input = -1;
  }
  // Closes the pipes and waits for the program; its exit code, or 128 + the signal.
  int Wait() {
    CloseInput();
    if (output != nullptr) fclose(output);
    output = nullptr;
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// env: extra environment variables; an empty value removes the variable (ZUDA_KEYS "" makes the
// program read its key script from the test's pipe).
inline BackgroundProgram StartProgram(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const DeviceRoot& root,
                                      const std::map<std::string, std::string>& env = {}) {
  BackgroundProgram p;
  int in[2];
  int out[2];
  if (pipe(in) != 0) return p;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return p;
  }
  const std::filesystem::path bin = std::filesystem::path(ZUDA_BIN_DIR) / "bin" / program;
  p.pid = fork();
  if (p.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (!freopen("/dev/null", "w", stderr)) _exit(126);
    for (const int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    setenv("ZUDA_ROOT", root.path().c_str(), 1);
    setenv("ZUDA_UI", "headless", 1);
    setenv("ZUDA_KEYS", "/dev/null", 1);
    unsetenv("ZUDA_SCREEN");
    for (const auto& [k, v] : env) {
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  p.input = in[1];
  p.output = fdopen(out[0], "r");
  return p;
}

}  // namespace zuda::e2e
