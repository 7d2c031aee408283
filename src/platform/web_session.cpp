// The session back end: the program one browser tab talks to (see web.h).
//
// States: waiting for the page's size (at start, bounded) -> running -> ended (the server's end
// of the socket closed). Input: frames from the server, one page message each, taken one at a
// time only when the window queue is empty, as the other back ends do. The wait blocks in poll()
// on the socket, so an idle session uses no CPU; an ending signal interrupts it and the caller's
// checkpoint acts on it. When the socket closes without a signal (the server is gone), the
// session asks itself to end with SIGHUP, so it ends by the same clean path.
//
// Output: the whole screen model as JSON, sent when it differs from what the page has. Before
// each wait it is sent at once (so a key's echo leaves as soon as the key is handled); the
// updates a long computation makes between waits are sent at most every kUpdateInterval.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/termination.h"
#include "platform/web.h"

namespace zuda {
namespace {

constexpr auto kUpdateInterval = std::chrono::milliseconds(40);

uint64_t nowMilliseconds() noexcept {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

class WebSession final : public Backend {
 public:
  explicit WebSession(int descriptor) : descriptor_(descriptor) {}
  ~WebSession() override {
    if (descriptor_ >= 0) close(descriptor_);
  }

  // Waits for the page's first size message (other messages before it are kept).
  void awaitSize(int waitMilliseconds);

  GridSize Size() const override { return size_; }
  bool WaitInput(InputEvent* event) override;
  void ScreenChanged() override;
  void Beep() override { send("{\"beep\":1}"); }

 private:
  bool takeMessage(std::string_view* message);
  bool readMore(int timeoutMilliseconds);
  void flushScreen();
  void send(std::string_view payload);
  bool handle(std::string_view message, InputEvent* event);

  int descriptor_ = -1;
  bool ended_ = false;
  GridSize size_;
  std::string in_;
  size_t inOffset_ = 0;
  std::string json_;
  std::string sent_;
  std::string frame_;
  bool dirty_ = true;
  uint64_t lastSend_ = 0;
  ScreenModel model_;
  TuiPointer pointer_;
  TuiWindowFitter fitter_;
  WindowHandle lastFocus_ = kNoWindow;
};

bool WebSession::takeMessage(std::string_view* message) {
  const WebFrame f = WebTakeFrame(in_, &inOffset_, message);
  if (f == WebFrame::kBroken) {
    ended_ = true;
    return false;
  }
  if (f == WebFrame::kComplete) return true;
  if (inOffset_ > 0) {
    in_.erase(0, inOffset_);
    inOffset_ = 0;
  }
  return false;
}

// Reads what the socket has; false on its end or a time-out.
bool WebSession::readMore(int timeoutMilliseconds) {
  pollfd p{descriptor_, POLLIN, 0};
  const int r = poll(&p, 1, timeoutMilliseconds);
  if (r < 0) return false;  // a signal: the caller looks at it
  if (r == 0) return false;
  char buffer[4096];
  const ssize_t n = read(descriptor_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  if (inOffset_ > 0 && inOffset_ == in_.size()) {
    in_.clear();
    inOffset_ = 0;
  }
  in_.append(buffer, static_cast<size_t>(n));
  return true;
}

void WebSession::awaitSize(int waitMilliseconds) {
  const uint64_t until = nowMilliseconds() + static_cast<uint64_t>(waitMilliseconds);
  while (!ended_) {
    size_t at = inOffset_;
    std::string_view message;
    while (WebTakeFrame(in_, &at, &message) == WebFrame::kComplete) {
      WebInput input;
      if (WebDecodeInput(message, &input) && input.kind == WebInput::Kind::kResize) {
        size_.columns = input.column;
        size_.rows = input.row;
        return;
      }
    }
    const uint64_t now = nowMilliseconds();
    if (now >= until || TerminationPending()) return;
    readMore(static_cast<int>(until - now));
  }
}

void WebSession::send(std::string_view payload) {
  if (descriptor_ < 0 || ended_) return;
  frame_.clear();
  WebAppendFrame(payload, &frame_);
  size_t at = 0;
  while (at < frame_.size()) {
    const ssize_t n = ::send(descriptor_, frame_.data() + at, frame_.size() - at, MSG_NOSIGNAL);
    // An ending signal must not wait for a server that has stopped reading.
    if (n < 0 && errno == EINTR && !TerminationPending()) continue;
    if (n <= 0) {
      ended_ = true;
      return;
    }
    at += static_cast<size_t>(n);
  }
  lastSend_ = nowMilliseconds();
}

void WebSession::flushScreen() {
  dirty_ = false;
  ScreenModelBuild(&model_);
  WebEncodeScreen(model_, CellSize(), &json_);
  if (json_ == sent_) return;
  send(json_);
  sent_.swap(json_);
}

void WebSession::ScreenChanged() {
  dirty_ = true;
  if (nowMilliseconds() - lastSend_ >= static_cast<uint64_t>(kUpdateInterval.count())) {
    flushScreen();
  }
}

bool WebSession::handle(std::string_view message, InputEvent* event) {
  WebInput input;
  if (!WebDecodeInput(message, &input)) return false;
  switch (input.kind) {
    case WebInput::Kind::kKey:
      *event = input.key;
      return true;
    case WebInput::Kind::kCharacter:
      if (input.refused) Beep();
      if (input.refused || input.ignored) return false;
      *event = input.key;
      return true;
    case WebInput::Kind::kResize: {
      const GridSize before = size_;
      if (before.columns == input.column && before.rows == input.row) return false;
      size_.columns = input.column;
      size_.rows = input.row;
      fitter_.ScreenResized(before, size_);
      lastFocus_ = kNoWindow;
      event->kind = InputEvent::Kind::kResize;
      event->column = size_.columns;
      event->row = size_.rows;
      dirty_ = true;
      return true;
    }
    case WebInput::Kind::kPress:
    case WebInput::Kind::kWheel: {
      TuiMouse mouse;
      mouse.kind = input.kind == WebInput::Kind::kPress ? TuiMouse::Kind::kPress
                   : input.delta < 0                    ? TuiMouse::Kind::kWheelUp
                                                        : TuiMouse::Kind::kWheelDown;
      mouse.column = input.column;
      mouse.row = input.row;
      mouse.milliseconds = nowMilliseconds();
      ScreenModelBuild(&model_);
      bool scrolled = false;
      const bool acted = TuiApplyPointerAction(pointer_.Handle(model_, mouse), event, &scrolled);
      if (scrolled) dirty_ = true;
      return acted;
    }
  }
  return false;
}

bool WebSession::WaitInput(InputEvent* event) {
  *event = InputEvent{};
  if (TerminationPending()) return true;
  // A control that took the focus outside its window's view is scrolled into it once.
  if (WindowFocus() != lastFocus_) {
    lastFocus_ = WindowFocus();
    ScreenModelBuild(&model_);
    if (TuiKeepFocusInView(model_)) return true;
  }
  if (dirty_) flushScreen();
  while (true) {
    std::string_view message;
    while (takeMessage(&message)) {
      if (handle(message, event)) return true;
    }
    if (ended_) break;
    if (dirty_) flushScreen();
    readMore(-1);
    if (TerminationPending()) return true;
  }
  // The page is gone: the program ends by the path of an ending signal when it has one (unless
  // one is on its way already: a second would end it at once).
  if (TerminationPending()) return true;
  if (TerminationHandles(SIGHUP)) {
    raise(SIGHUP);
    return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Backend> WebSessionBackend(int descriptor, int waitMilliseconds) {
  auto session = std::make_unique<WebSession>(descriptor);
  session->awaitSize(waitMilliseconds);
  return session;
}

}  // namespace zuda
