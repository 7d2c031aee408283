// The server of the browser back end, on libwebsockets (see web.h).
//
// One event loop (libwebsockets', single-threaded) holds: the listening socket, the HTTP
// requests (the page, or 403), the WebSockets of the open tabs and, for each, the socket of the
// session program started for it (adopted into the loop as a raw descriptor).
//
// A session's states: started (program running, tab open) -> tab closed (the program was sent
// SIGHUP once; its output is read and dropped until it ends) or program ended (the tab's socket
// is closed once what the program sent is written) -> both gone (freed). The program gets at
// most one ending signal from the server: a second would end it at once, without closing its
// files.
//
// Page -> program: each WebSocket text message up to kWebLargestInput bytes becomes one frame
// (longer ones and binary messages are dropped). Program -> page: each frame one message; of
// screens waiting to be written only the newest is kept, since each is the whole screen.
//
// The token is never written anywhere but the first line of standard output; log lines of the
// library are limited to its errors, which do not carry request lines.
#include <fcntl.h>
#include <libwebsockets.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <list>
#include <sstream>
#include <vector>

#include "platform/termination.h"
#include "platform/web.h"

namespace zuda {
namespace {

constexpr int kSessionDescriptor = 3;
constexpr const char* kSessionVariable = "ZUDA_WEB_SESSION";
constexpr int kFirstSizeWait = 10000;  // milliseconds the session program waits for the page
// Tabs served at once: each is a process, so a page that kept reconnecting cannot fill the
// machine with them.
constexpr size_t kMostSessions = 64;

struct Session {
  lws* socket = nullptr;  // the tab's WebSocket
  lws* pipe = nullptr;    // the program's socket in the loop
  int descriptor = -1;
  pid_t pid = -1;
  bool signalled = false;
  bool programGone = false;
  std::string fromProgram;
  std::deque<std::string> toPage;  // each with LWS_PRE bytes of room before the message
  bool lastIsScreen = false;
  std::string toProgram;
  std::string message;  // the fragments of a message from the page
};

struct Server {
  std::string token;
  std::string executable;
  std::vector<std::string> arguments;
  std::list<Session> sessions;
  std::string page;  // LWS_PRE bytes of room, then the page
  lws_context* context = nullptr;
  lws_sorted_usec_list_t tick{};
  bool stopping = false;
};

Server* g_server = nullptr;

// The per-connection data of the WebSocket protocol.
struct SocketData {
  Session* session;
};

void logLine(int, const char* line) {
  std::fprintf(stderr, "zuda: web: %s", line);
}

std::string header(lws* wsi, lws_token_indexes which) {
  const int n = lws_hdr_total_length(wsi, which);
  if (n <= 0 || n > 4096) return {};
  std::string value(static_cast<size_t>(n) + 1, '\0');
  if (lws_hdr_copy(wsi, value.data(), n + 1, which) < 0) return {};
  value.resize(static_cast<size_t>(n));
  return value;
}

// The query of the request as "a=1&b=2" (the library hands it over in pieces, decoded).
std::string query(lws* wsi) {
  std::string q;
  char piece[512];
  for (int i = 0; i < 32; ++i) {
    const int n = lws_hdr_copy_fragment(wsi, piece, sizeof piece, WSI_TOKEN_HTTP_URI_ARGS, i);
    if (n < 0) break;
    if (!q.empty()) q.push_back('&');
    q.append(piece, static_cast<size_t>(n));
  }
  return q;
}

WebRequest classify(lws* wsi) {
  const std::string path = header(wsi, WSI_TOKEN_GET_URI);
  if (path.empty()) return WebRequest::kForbidden;  // not a GET
  return WebClassifyRequest(g_server->token, path, query(wsi));
}

// A status with no body; the result the callback returns.
int respond(lws* wsi, unsigned status) {
  unsigned char buffer[LWS_PRE + 256];
  unsigned char* start = buffer + LWS_PRE;
  unsigned char* p = start;
  unsigned char* end = buffer + sizeof buffer;
  if (lws_add_http_common_headers(wsi, status, nullptr, 0, &p, end) ||
      lws_finalize_write_http_header(wsi, start, &p, end)) {
    return -1;
  }
  return lws_http_transaction_completed(wsi) ? -1 : 0;
}

// 403 with no body; the result the callback returns.
int forbid(lws* wsi) { return respond(wsi, HTTP_STATUS_FORBIDDEN); }

int servePageHeaders(lws* wsi) {
  unsigned char buffer[LWS_PRE + 1024];
  unsigned char* start = buffer + LWS_PRE;
  unsigned char* p = start;
  unsigned char* end = buffer + sizeof buffer;
  const size_t length = g_server->page.size() - LWS_PRE;
  static constexpr struct {
    const char* name;
    const char* value;
  } kHeaders[] = {
      {"cache-control:", "no-store"},
      {"referrer-policy:", "no-referrer"},
      {"x-frame-options:", "DENY"},
      {"x-content-type-options:", "nosniff"},
      {"content-security-policy:",
       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
       "connect-src 'self'; img-src data:"},
  };
  if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, "text/html; charset=utf-8", length, &p,
                                  end)) {
    return -1;
  }
  for (const auto& h : kHeaders) {
    if (lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(h.name),
                                    reinterpret_cast<const unsigned char*>(h.value),
                                    static_cast<int>(std::strlen(h.value)), &p, end)) {
      return -1;
    }
  }
  if (lws_finalize_write_http_header(wsi, start, &p, end)) return -1;
  lws_callback_on_writable(wsi);
  return 0;
}

// ---- Session programs ----

// Starts the program for a new tab: the server's own executable and arguments, its end of a
// socket pair as descriptor 3, standard input from /dev/null, standard output to standard error
// (the server's standard output carries the URL alone).
bool startProgram(Session* s) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  std::vector<char*> argv;
  for (std::string& a : g_server->arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (pair[1] == kSessionDescriptor) {
      fcntl(kSessionDescriptor, F_SETFD, 0);
    } else if (dup2(pair[1], kSessionDescriptor) < 0) {
      _exit(127);
    }
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDIN_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    for (int fd = kSessionDescriptor + 1; fd < 1024; ++fd) close(fd);
    setenv(kSessionVariable, "3", 1);
    setenv("ZUDA_UI", "web", 1);
    execv(g_server->executable.c_str(), argv.data());
    _exit(127);
  }
  close(pair[1]);
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  s->descriptor = pair[0];
  s->pid = pid;
  lws_sock_file_fd_type fd;
  fd.filefd = pair[0];
  s->pipe = lws_adopt_descriptor_vhost(lws_get_vhost(s->socket), LWS_ADOPT_RAW_FILE_DESC, fd,
                                       "zuda-session", nullptr);
  if (s->pipe == nullptr) {
    close(pair[0]);
    s->descriptor = -1;
    s->programGone = true;
    return false;
  }
  lws_set_opaque_user_data(s->pipe, s);
  return true;
}

void endProgram(Session* s, int signal) {
  if (s->pid > 0 && !s->signalled && !s->programGone) {
    s->signalled = true;
    kill(s->pid, signal);
  }
}

void freeIfDone(Session* s) {
  if (s->socket != nullptr || s->pipe != nullptr) return;
  for (auto it = g_server->sessions.begin(); it != g_server->sessions.end(); ++it) {
    if (&*it == s) {
      g_server->sessions.erase(it);
      return;
    }
  }
}

void writeToProgram(Session* s) {
  while (!s->toProgram.empty() && s->descriptor >= 0) {
    const ssize_t n = write(s->descriptor, s->toProgram.data(), s->toProgram.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (s->pipe != nullptr) lws_callback_on_writable(s->pipe);
      return;
    }
    if (n <= 0) {
      s->toProgram.clear();
      return;
    }
    s->toProgram.erase(0, static_cast<size_t>(n));
  }
}

void queueForPage(Session* s, std::string_view message) {
  const bool screen = message.compare(0, 10, "{\"screen\":") == 0;
  std::string item(LWS_PRE, '\0');
  item.append(message);
  if (screen && s->lastIsScreen && !s->toPage.empty()) {
    s->toPage.back().swap(item);
  } else {
    s->toPage.push_back(std::move(item));
  }
  s->lastIsScreen = screen;
}

// Reads what the program sent; false when its socket ended.
bool readFromProgram(Session* s) {
  char buffer[65536];
  while (true) {
    const ssize_t n = read(s->descriptor, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) return false;
    s->fromProgram.append(buffer, static_cast<size_t>(n));
  }
  size_t at = 0;
  std::string_view payload;
  WebFrame f;
  while ((f = WebTakeFrame(s->fromProgram, &at, &payload)) == WebFrame::kComplete) {
    if (s->socket != nullptr) queueForPage(s, payload);
  }
  s->fromProgram.erase(0, at);
  if (f == WebFrame::kBroken) return false;
  if (s->socket != nullptr && !s->toPage.empty()) lws_callback_on_writable(s->socket);
  return true;
}

void reapPrograms() {
  while (true) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (Session& s : g_server->sessions) {
      if (s.pid == pid) s.pid = -1;
    }
  }
}

void onTick(lws_sorted_usec_list_t* sul) {
  reapPrograms();
  if (TerminationPending()) {
    g_server->stopping = true;
    lws_cancel_service(g_server->context);
    return;
  }
  lws_sul_schedule(g_server->context, 0, sul, onTick, 250 * LWS_US_PER_MS);
}

// ---- The callback of every protocol ----

int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
  switch (reason) {
    case LWS_CALLBACK_HTTP:
      if (classify(wsi) != WebRequest::kPage) return forbid(wsi);
      return servePageHeaders(wsi);

    case LWS_CALLBACK_HTTP_WRITEABLE: {
      std::string& page = g_server->page;
      const int n = lws_write(wsi, reinterpret_cast<unsigned char*>(page.data()) + LWS_PRE,
                              page.size() - LWS_PRE, LWS_WRITE_HTTP_FINAL);
      if (n < 0) return -1;
      return lws_http_transaction_completed(wsi) ? -1 : 0;
    }

    case LWS_CALLBACK_HTTP_CONFIRM_UPGRADE: {
      const bool websocket = in != nullptr && std::strcmp(static_cast<const char*>(in), "websocket") == 0;
      if (!websocket || classify(wsi) != WebRequest::kSocket ||
          !WebOriginMatches(header(wsi, WSI_TOKEN_ORIGIN), header(wsi, WSI_TOKEN_HOST))) {
        forbid(wsi);
        return 1;
      }
      if (g_server->sessions.size() >= kMostSessions || g_server->stopping) {
        respond(wsi, HTTP_STATUS_SERVICE_UNAVAILABLE);
        return 1;
      }
      return 0;
    }

    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      if (classify(wsi) != WebRequest::kSocket ||
          !WebOriginMatches(header(wsi, WSI_TOKEN_ORIGIN), header(wsi, WSI_TOKEN_HOST))) {
        return 1;
      }
      return 0;

    case LWS_CALLBACK_ESTABLISHED: {
      auto* data = static_cast<SocketData*>(user);
      g_server->sessions.emplace_back();
      Session* s = &g_server->sessions.back();
      s->socket = wsi;
      data->session = s;
      if (g_server->stopping || !startProgram(s)) {
        data->session = nullptr;
        s->socket = nullptr;
        freeIfDone(s);
        return -1;
      }
      return 0;
    }

    case LWS_CALLBACK_RECEIVE: {
      auto* data = static_cast<SocketData*>(user);
      Session* s = data != nullptr ? data->session : nullptr;
      if (s == nullptr) return -1;
      if (lws_is_first_fragment(wsi)) s->message.clear();
      if (s->message.size() + length <= kWebLargestInput + 1) {
        s->message.append(static_cast<const char*>(in), length);
      }
      if (!lws_is_final_fragment(wsi)) return 0;
      if (!lws_frame_is_binary(wsi) && s->message.size() <= kWebLargestInput &&
          !s->programGone) {
        WebAppendFrame(s->message, &s->toProgram);
        writeToProgram(s);
      }
      s->message.clear();
      return 0;
    }

    case LWS_CALLBACK_SERVER_WRITEABLE: {
      auto* data = static_cast<SocketData*>(user);
      Session* s = data != nullptr ? data->session : nullptr;
      if (s == nullptr) return -1;
      if (!s->toPage.empty()) {
        std::string& item = s->toPage.front();
        const size_t n = item.size() - LWS_PRE;
        if (lws_write(wsi, reinterpret_cast<unsigned char*>(item.data()) + LWS_PRE, n,
                      LWS_WRITE_TEXT) < static_cast<int>(n)) {
          return -1;
        }
        s->toPage.pop_front();
        if (s->toPage.empty()) s->lastIsScreen = false;
        if (!s->toPage.empty() || s->programGone) lws_callback_on_writable(wsi);
        return 0;
      }
      if (s->programGone) {
        static const char kEnded[] = "session ended";
        lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL,
                         reinterpret_cast<unsigned char*>(const_cast<char*>(kEnded)),
                         sizeof kEnded - 1);
        return -1;
      }
      return 0;
    }

    case LWS_CALLBACK_CLOSED: {
      auto* data = static_cast<SocketData*>(user);
      Session* s = data != nullptr ? data->session : nullptr;
      if (s == nullptr) return 0;
      data->session = nullptr;
      s->socket = nullptr;
      s->toPage.clear();
      // A closed tab ends its program by the clean path of an ending signal.
      endProgram(s, SIGHUP);
      freeIfDone(s);
      return 0;
    }

    case LWS_CALLBACK_RAW_ADOPT_FILE:
      return 0;

    case LWS_CALLBACK_RAW_RX_FILE: {
      auto* s = static_cast<Session*>(lws_get_opaque_user_data(wsi));
      if (s == nullptr) return -1;
      return readFromProgram(s) ? 0 : -1;
    }

    case LWS_CALLBACK_RAW_WRITEABLE_FILE: {
      auto* s = static_cast<Session*>(lws_get_opaque_user_data(wsi));
      if (s != nullptr) writeToProgram(s);
      return 0;
    }

    case LWS_CALLBACK_RAW_CLOSE_FILE: {
      auto* s = static_cast<Session*>(lws_get_opaque_user_data(wsi));
      if (s == nullptr) return 0;
      lws_set_opaque_user_data(wsi, nullptr);
      s->pipe = nullptr;
      s->descriptor = -1;
      s->programGone = true;
      s->toProgram.clear();
      if (s->socket != nullptr) lws_callback_on_writable(s->socket);
      freeIfDone(s);
      return 0;
    }

    default:
      break;
  }
  return lws_callback_http_dummy(wsi, reason, user, in, length);
}

const lws_protocols kProtocols[] = {
    {"http", callback, 0, 0, 0, nullptr, 0},
    {"zuda", callback, sizeof(SocketData), 4096, 0, nullptr, 0},
    {"zuda-session", callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// The program's own path and arguments, for the session programs.
bool readOwnCommand(Server* server) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  server->executable.assign(path, static_cast<size_t>(n));
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find('\0', at);
    server->arguments.push_back(all.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return !server->arguments.empty();
}

// Runs the server until an ending signal; then every session program is ended and waited for.
ErrCode serve(const WebAddress& address) {
  Server server;
  server.token = WebNewToken();
  if (server.token.empty()) {
    std::fprintf(stderr, "zuda: no random numbers for the access token (getrandom)\n");
    return err::kBadInputData;
  }
  if (!readOwnCommand(&server)) {
    std::fprintf(stderr, "zuda: cannot read the program's own path (/proc/self/exe)\n");
    return err::kBadInputData;
  }
  server.page.assign(LWS_PRE, '\0');
  server.page.append(WebPage());
  g_server = &server;

  lws_set_log_level(LLL_ERR, logLine);
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = address.port;
  info.iface = address.host.c_str();
  info.protocols = kProtocols;
  info.options = LWS_SERVER_OPTION_DISABLE_IPV6 | LWS_SERVER_OPTION_VALIDATE_UTF8;
  info.gid = static_cast<gid_t>(-1);
  info.uid = static_cast<uid_t>(-1);
  server.context = lws_create_context(&info);
  if (server.context == nullptr) {
    g_server = nullptr;
    std::fprintf(stderr, "zuda: cannot serve on %s:%u (ZUDA_WEB_ADDRESS)\n",
                 address.host.c_str(), static_cast<unsigned>(address.port));
    return err::kFileOpening;
  }
  lws_vhost* vhost = lws_get_vhost_by_name(server.context, "default");
  const int port = vhost != nullptr ? lws_get_vhost_listen_port(vhost) : address.port;
  if (!WebAddressIsLoopback(address)) {
    std::fprintf(stderr, "zuda: serving on %s, outside this computer; anyone with the URL can "
                 "use the application\n", address.host.c_str());
  }
  std::printf("http://%s:%d/?token=%s\n", address.host.c_str(), port, server.token.c_str());
  std::fflush(stdout);

  lws_sul_schedule(server.context, 0, &server.tick, onTick, 250 * LWS_US_PER_MS);
  while (!server.stopping && !TerminationPending()) {
    if (lws_service(server.context, 0) < 0) break;
  }
  // Every program ends by its clean path before the server goes.
  for (Session& s : server.sessions) endProgram(&s, SIGTERM);
  lws_context_destroy(server.context);
  server.context = nullptr;
  for (Session& s : server.sessions) {
    if (s.pid > 0) {
      int status = 0;
      while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  reapPrograms();
  g_server = nullptr;
  server.sessions.clear();
  TerminationCheckpoint();
  return err::kOk;
}

}  // namespace

ErrCode WebStart(std::unique_ptr<Backend>* backend) {
  if (const char* session = std::getenv(kSessionVariable)) {
    const int descriptor = std::atoi(session);
    unsetenv(kSessionVariable);
    if (descriptor < 3) return err::kBadInputData;
    *backend = WebSessionBackend(descriptor, kFirstSizeWait);
    return err::kOk;
  }
  WebAddress address;
  const char* text = std::getenv("ZUDA_WEB_ADDRESS");
  if (text == nullptr || *text == 0) text = kWebDefaultAddress;
  if (!ParseWebAddress(text, &address)) {
    std::fprintf(stderr, "zuda: ZUDA_WEB_ADDRESS must be ADDRESS:PORT, such as %s (not \"%s\")\n",
                 kWebDefaultAddress, text);
    return err::kBadInputData;
  }
  const ErrCode e = serve(address);
  if (e != err::kOk) return e;
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace zuda
