// The browser back end end to end: the real zuda serving the demo (ZUDA_UI=web on a free port of
// the loopback). Without a browser: who may connect (the token, the Origin of the WebSocket) and
// one program per connection, ended when the connection goes. With headless Chromium, driven by
// tests/e2e/web/browser.js through its DevTools protocol: a record typed and saved in the page
// (on a desk's screen and on a phone's), two tabs at once, the time from a key to its echo on
// the page, and a tab closed during a long report.
//
// The browser tests need the chromium and node programs (CI installs both); without them they are
// skipped with a message. They are skipped under valgrind too (ZUDA_VALGRIND=1): a page that
// waits on a program slowed down that much tells nothing, and the server's programs would not
// run under memcheck anyway (it starts them itself).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/demo_root.h"
#include "e2e/run_program.h"

namespace zuda::e2e {
namespace {

bool underValgrind() {
  const char* v = std::getenv("ZUDA_VALGRIND");
  return v != nullptr && std::string(v) == "1";
}

std::string findProgram(const char* name) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    const std::string p = std::string(folder) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// The children of a process.
std::vector<int> childrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> out;
  int child = 0;
  while (in >> child) out.push_back(child);
  return out;
}

class WebServer : public DemoTest {
 protected:
  void SetUp() override {
    DemoTest::SetUp();
    server_ = StartProgram("zuda", {}, root_,
                           {{"ZUDA_UI", "web"}, {"ZUDA_WEB_ADDRESS", "127.0.0.1:0"}});
    ASSERT_GT(server_.pid, 0);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, server_.output), nullptr);
    url_ = line;
    while (!url_.empty() && url_.back() == '\n') url_.pop_back();
    // http://127.0.0.1:PORT/?token=HEX
    const size_t colon = url_.find(':', 7);
    const size_t slash = url_.find('/', colon);
    ASSERT_NE(colon, std::string::npos) << url_;
    port_ = std::stoi(url_.substr(colon + 1, slash - colon - 1));
    token_ = url_.substr(url_.find("token=") + 6);
    ASSERT_EQ(token_.size(), 32u) << url_;
  }
  void TearDown() override {
    if (server_.pid > 0) {
      kill(server_.pid, SIGTERM);
      EXPECT_EQ(server_.Wait(), 128 + SIGTERM);
    }
  }

  // Sends a request on a new connection; what came back within a second of the headers' end.
  std::string Request(const std::string& request) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(s);
      return "no connection";
    }
    EXPECT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int afterHeaders = 0;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        if (got.find("\r\n\r\n") != std::string::npos && ++afterHeaders > 3) break;
        continue;
      }
      char buffer[4096];
      const ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    held_ = s;
    return got;
  }
  void CloseHeld() {
    if (held_ >= 0) close(held_);
    held_ = -1;
  }
  std::string Upgrade(const std::string& target, const std::string& origin) {
    return Request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                   "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   "Sec-WebSocket-Protocol: zuda\r\n" +
                   (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n");
  }

  // Runs a scenario of browser.js; its standard output and error. Skips the test when the
  // browser cannot run here.
  std::string Browser(const std::vector<std::string>& args, int* code) {
    std::string command = "node '" + (std::filesystem::path(ZUDA_SOURCE_DIR) /
                                      "tests/e2e/web/browser.js").string() + "' " + chromium_;
    command += " " + args[0] + " '" + url_ + "' '" + Artefacts().string() + "'";
    for (size_t i = 1; i < args.size(); ++i) command += " '" + args[i] + "'";
    command += " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = pclose(p);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return out;
  }
  bool BrowserCanRun() {
    if (underValgrind()) {
      std::printf("skipped: the browser tests do not run under valgrind\n");
      return false;
    }
    chromium_ = findProgram("chromium");
    if (chromium_.empty() || findProgram("node").empty()) {
      std::printf("skipped: the browser tests need chromium and node\n");
      return false;
    }
    return true;
  }
  static std::filesystem::path Artefacts() {
    const auto p = std::filesystem::path(ZUDA_BIN_DIR) / "tests/e2e/web-artefacts";
    std::filesystem::create_directories(p);
    return p;
  }
  std::string Customers() { return DemoRecords(root_, "clientes"); }

  BackgroundProgram server_;
  std::string url_;
  std::string token_;
  int port_ = 0;
  int held_ = -1;
  std::string chromium_;
};

bool forbiddenAndNothingElse(const std::string& response) {
  return (response.rfind("HTTP/1.1 403 ", 0) == 0 || response.rfind("HTTP/1.0 403 ", 0) == 0) &&
         response.find("content-length: 0\r\n") != std::string::npos &&
         response.size() == response.find("\r\n\r\n") + 4;
}

TEST_F(WebServer, OnlyTheTokenOpensThePageAndTheSocket) {
  const std::string host = "\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  const std::string page = Request("GET /?token=" + token_ + " HTTP/1.1" + host);
  CloseHeld();
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page.substr(0, 200);
  EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);
  EXPECT_EQ(page.find(token_), std::string::npos);  // the page does not carry the token

  const std::string wrong = token_.substr(0, 31) + (token_[31] == '0' ? "1" : "0");
  for (const std::string& target : std::vector<std::string>{
           "/", "/?token=", "/?token=" + wrong, "/?token=" + token_ + "0", "/favicon.ico",
           "/socket?token=" + wrong, "/x?token=" + token_}) {
    const std::string r = Request("GET " + target + " HTTP/1.1" + host);
    CloseHeld();
    EXPECT_TRUE(forbiddenAndNothingElse(r)) << target << "\n" << r;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
  for (const auto& [target, from] : std::vector<std::pair<std::string, std::string>>{
           {"/socket", origin},
           {"/socket?token=" + wrong, origin},
           {"/socket?token=" + token_, "http://evil.example"},
           {"/socket?token=" + token_, ""},
           {"/?token=" + token_, "http://evil.example"}}) {
    const std::string r = Upgrade(target, from);
    CloseHeld();
    EXPECT_TRUE(forbiddenAndNothingElse(r)) << target << " from " << from << "\n" << r;
  }
  // Nothing was started for any of them.
  EXPECT_TRUE(childrenOf(server_.pid).empty());
}

TEST_F(WebServer, EachConnectionHasItsOwnProgramThatEndsWithIt) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
  const std::string r = Upgrade("/socket?token=" + token_, origin);
  ASSERT_EQ(r.rfind("HTTP/1.1 101", 0), 0u) << r;
  const int first = held_;
  held_ = -1;
  const std::string r2 = Upgrade("/socket?token=" + token_, origin);
  ASSERT_EQ(r2.rfind("HTTP/1.1 101", 0), 0u) << r2;
  EXPECT_EQ(childrenOf(server_.pid).size(), 2u);
  close(first);
  CloseHeld();
  // Each program ends once its connection is closed.
  for (int i = 0; i < 200 && !childrenOf(server_.pid).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(childrenOf(server_.pid).empty());
}

TEST_F(WebServer, ARecordTypedInTheBrowserIsSaved) {
  if (!BrowserCanRun()) GTEST_SKIP() << "no browser here";
  int code = 0;
  const std::string out = Browser({"save", "C7", "Zoe"}, &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_TRUE(std::filesystem::file_size(Artefacts() / "maintenance.png") > 1000);
  // The tab closed: its program ended and closed its files.
  for (int i = 0; i < 200 && !childrenOf(server_.pid).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(childrenOf(server_.pid).empty());
  EXPECT_TRUE(Has(Customers(), "C7\tZoe\t")) << Customers();
}

// On a phone: the page scales the screen to the phone's width, taps are touches, and turning
// the phone gives the program the new size.
TEST_F(WebServer, OnAPhoneTheScreenIsScaledToItsWidthAndFollowsItsTurn) {
  if (!BrowserCanRun()) GTEST_SKIP() << "no browser here";
  int code = 0;
  const std::string out = Browser({"phone", "P1", "Pat"}, &code);
  ASSERT_EQ(code, 0) << out;
  // 60 columns of 9 pixels (540) drawn in the phone's 390.
  EXPECT_TRUE(Has(out, "screen 390 540px")) << out;
  EXPECT_TRUE(Has(out, "turned")) << out;
  for (int i = 0; i < 200 && !childrenOf(server_.pid).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Has(Customers(), "P1\tPat\t")) << Customers();
}

TEST_F(WebServer, TwoTabsAtOnceAreTwoProgramsAndBothRecordsAreSaved) {
  if (!BrowserCanRun()) GTEST_SKIP() << "no browser here";
  int code = 0;
  const std::string out =
      Browser({"two", std::to_string(server_.pid), "A1", "Ann", "B2", "Bob"}, &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_TRUE(Has(out, "sessions 2")) << out;
  for (int i = 0; i < 200 && !childrenOf(server_.pid).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string records = Customers();
  EXPECT_TRUE(Has(records, "A1\tAnn\t")) << records;
  EXPECT_TRUE(Has(records, "B2\tBob\t")) << records;
}

TEST_F(WebServer, AKeyIsEchoedOnThePageWithin30Milliseconds) {
  if (!BrowserCanRun()) GTEST_SKIP() << "no browser here";
  int code = 0;
  const std::string out = Browser({"latency"}, &code);
  ASSERT_EQ(code, 0) << out;
  const size_t at = out.find("median ");
  ASSERT_NE(at, std::string::npos) << out;
  const double median = std::stod(out.substr(at + 7));
  std::printf("key to echo, median of 100 keys: %.2f ms\n", median);
  EXPECT_LT(median, 30.0) << out;
}

// A tab closed while its program prints a long report: the program ends at the report's next
// record (its cancel check is a checkpoint of the ending signal) and closes its files.
TEST_F(WebServer, ATabClosedDuringALongReportLeavesEveryFileConsistent) {
  if (!BrowserCanRun()) GTEST_SKIP() << "no browser here";
  constexpr int kRecords = 200000;
  {
    const std::string input = root_.path().string() + ".lines";
    std::ofstream lines(input, std::ios::binary);
    char line[64];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(line, sizeof line, "%06d\tName %d\t%d\t20240102\n", i, i, i);
      lines << line;
    }
    lines.close();
    const RunResult loaded =
        RunProgram("zuda-tool", {"load", "--dpath", "\\Backup\\Velto\\APPS", "clientes"}, root_,
                   "", {{kStandardInput, input}, {"ZUDA_VALGRIND", "0"}});
    std::filesystem::remove(input);
    ASSERT_EQ(loaded.exit_code, 0) << loaded.err.substr(0, 500);
  }
  int code = 0;
  const std::string out = Browser({"report"}, &code);
  ASSERT_EQ(code, 0) << out;
  for (int i = 0; i < 400 && !childrenOf(server_.pid).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(childrenOf(server_.pid).empty());
  const auto documents = root_.path() / kDocuments;
  // The program closed the file: no crash mark is left, and the next program finds every
  // record through the index.
  EXPECT_FALSE(std::filesystem::exists(documents / "clientes.FD-open"));
  const RunResult check = RunProgram("zuda-tool", {"check"}, root_, "");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  const std::string records = Customers();
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), kRecords);
  EXPECT_TRUE(Has(records, "199999\tName 199999\t"));
  const auto printed = std::filesystem::exists(documents / "reports.txt")
                           ? std::filesystem::file_size(documents / "reports.txt")
                           : 0;
  // The whole report is 16 464 725 bytes: less shows the tab closed while it printed.
  std::printf("report printed %ju bytes before the tab closed\n", static_cast<uintmax_t>(printed));
  EXPECT_LT(printed, 16464725u) << "the report ended before the tab closed";
}

}  // namespace
}  // namespace zuda::e2e
