// The terminal back end on ncurses (see tui.h). ncurses is used here and in tui_keys.cpp only.
//
// Terminal states and what restores each way out:
//   not started --TuiStart--> running --Stop (WindowSystemStop, atexit)--> restored
//                                      --fatal or ending signal--> restored, signal re-raised
// While running: the curses screen is on (raw mode, keypad, mouse), standard error is collected
// in an unlinked file when it is the terminal, and the handlers of the ending signals are ours,
// except for SIGTERM, SIGHUP and SIGINT when the program ends on them at a checkpoint
// (termination.h): their handler only notes the signal, the wait returns, and the checkpoint
// stops this back end (restored) after the data files are closed; a second such signal restores
// the terminal here (the emergency restore) before its default action.
// The signal path uses only async-signal-safe calls: it writes the terminal's reset sequences
// (taken from the terminal description at start), sets the modes the shell had, and writes the
// collected standard error. At most one terminal back end runs at a time.
//
// Input: the wait blocks in ncurses (no time-out), so an idle program uses no CPU; a resize
// (SIGWINCH) wakes it with KEY_RESIZE. Escape is taken as the Escape key when nothing follows
// it within the escape delay (50 ms unless ESCDELAY is set); what follows at once is read as an
// escape sequence and decoded, unless ncurses knew it already.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/termination.h"
#include "platform/tui.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace zuda {

class TuiBackendImpl;

namespace {

// ---- Restoring the terminal (shared with the signal handlers) ----

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                  SIGBUS, SIGFPE,  SIGILL, SIGABRT};
constexpr size_t kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
constexpr size_t kResetCapacity = 512;

struct Restore {
  volatile sig_atomic_t active = 0;  // the terminal is in curses mode
  int terminal = -1;
  termios shellModes{};
  bool haveShellModes = false;
  char reset[kResetCapacity] = {};
  size_t resetLength = 0;
  int stderrSaved = -1;  // the terminal, while standard error is collected
  int stderrLog = -1;    // the collecting file
  struct sigaction previous[kSignalCount] = {};
  bool installed[kSignalCount] = {};
};

Restore g_restore;
// Signals ncurses handles while it runs (resize, suspend); their handlers are given back.
constexpr int kKeptSignals[] = {SIGWINCH, SIGTSTP};
constexpr size_t kKeptSignalCount = 2;
struct sigaction g_kept[kKeptSignalCount] = {};
bool g_atexitRegistered = false;
TuiBackendImpl* g_running = nullptr;

void writeAll(int fd, const char* bytes, size_t n) noexcept {
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

// Standard error goes back to the terminal, and what was collected is written there.
void releaseStderr() noexcept {
  if (g_restore.stderrSaved < 0) return;
  dup2(g_restore.stderrSaved, STDERR_FILENO);
  char buffer[4096];
  off_t at = 0;
  for (int guard = 0; guard < 4096; ++guard) {
    const ssize_t n = pread(g_restore.stderrLog, buffer, sizeof buffer, at);
    if (n <= 0) break;
    writeAll(STDERR_FILENO, buffer, static_cast<size_t>(n));
    at += n;
  }
  close(g_restore.stderrLog);
  close(g_restore.stderrSaved);
  g_restore.stderrLog = g_restore.stderrSaved = -1;
}

// The signal path's restore: async-signal-safe calls only.
void restoreRaw() noexcept {
  if (g_restore.active == 0) return;
  g_restore.active = 0;
  writeAll(g_restore.terminal, g_restore.reset, g_restore.resetLength);
  if (g_restore.haveShellModes) tcsetattr(g_restore.terminal, TCSANOW, &g_restore.shellModes);
  releaseStderr();
}

size_t signalIndex(int signal) noexcept {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kEndingSignals[i] == signal) return i;
  }
  return kSignalCount;
}

void onEndingSignal(int signal) {
  const int savedErrno = errno;
  restoreRaw();
  // The signal takes its previous course: the handler that was there, or the default action.
  const size_t i = signalIndex(signal);
  if (i < kSignalCount) sigaction(signal, &g_restore.previous[i], nullptr);
  raise(signal);
  errno = savedErrno;
}

void installHandlers() noexcept {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (g_restore.previous[i].sa_handler == SIG_IGN) continue;  // an ignored signal stays so
    if (TerminationHandles(kEndingSignals[i])) continue;           // ended at a checkpoint
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(kEndingSignals[i], &action, nullptr);
    g_restore.installed[i] = true;
  }
}

void removeHandlers() noexcept {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (!g_restore.installed[i]) continue;
    sigaction(kEndingSignals[i], &g_restore.previous[i], nullptr);
    g_restore.installed[i] = false;
  }
}

sigset_t endingSignalSet() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

// Appends a capability of the terminal description without its padding ("$<5>").
void appendCapability(const char* name, std::string* out) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  for (const char* p = value; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    out->push_back(*p);
  }
}

bool isUtf8Codeset() noexcept {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

uint64_t steadyMilliseconds() noexcept {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// ---- Colours ----

struct StyleLook {
  short foreground;
  short background;
  attr_t colourAttributes;
  attr_t monoAttributes;
};

constexpr short kGrey = -2;  // dark grey where the terminal has it, else black dimmed

// Indexed by TuiStyle.
constexpr StyleLook kLooks[] = {
    {COLOR_BLACK, COLOR_CYAN, A_NORMAL, A_NORMAL},               // kDesktop
    {COLOR_WHITE, COLOR_BLACK, A_NORMAL, A_DIM},                 // kShadow
    {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},              // kBody
    {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},              // kFrame
    {COLOR_BLUE, COLOR_WHITE, A_BOLD, A_BOLD},                   // kActiveFrame
    {COLOR_WHITE, COLOR_BLACK, A_NORMAL, A_REVERSE},             // kCaption
    {COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE | A_BOLD},       // kActiveCaption
    {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},              // kStatic
    {kGrey, COLOR_WHITE, A_NORMAL, A_DIM},                       // kStaticDisabled
    {COLOR_BLACK, COLOR_CYAN, A_NORMAL, A_UNDERLINE},            // kField
    {COLOR_YELLOW, COLOR_BLUE, A_BOLD, A_REVERSE},               // kFieldFocused
    {COLOR_BLUE, COLOR_WHITE, A_NORMAL, A_UNDERLINE | A_BOLD},   // kFieldSelected
    {COLOR_BLUE, COLOR_WHITE, A_UNDERLINE, A_UNDERLINE | A_DIM}, // kFieldReadOnly
    {kGrey, COLOR_CYAN, A_NORMAL, A_DIM | A_UNDERLINE},          // kFieldDisabled
    {COLOR_BLACK, COLOR_GREEN, A_NORMAL, A_NORMAL},              // kButton
    {COLOR_WHITE, COLOR_GREEN, A_BOLD, A_REVERSE | A_BOLD},      // kButtonFocused
    {COLOR_WHITE, COLOR_BLACK, A_BOLD, A_REVERSE},               // kButtonPushed
    {kGrey, COLOR_GREEN, A_NORMAL, A_DIM},                       // kButtonDisabled
    {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_NORMAL},              // kMark
    {COLOR_BLACK, COLOR_CYAN, A_NORMAL, A_REVERSE},              // kMarkFocused
    {kGrey, COLOR_WHITE, A_NORMAL, A_DIM},                       // kMarkDisabled
    {COLOR_BLACK, COLOR_CYAN, A_NORMAL, A_NORMAL},               // kList
    {COLOR_BLACK, COLOR_WHITE, A_NORMAL, A_BOLD},                // kListSelection
    {COLOR_WHITE, COLOR_BLUE, A_BOLD, A_REVERSE},                // kListSelectionFocused
    {kGrey, COLOR_CYAN, A_NORMAL, A_DIM},                        // kListDisabled
    {COLOR_BLUE, COLOR_CYAN, A_NORMAL, A_NORMAL},                // kListBar
};
static_assert(sizeof kLooks / sizeof kLooks[0] == static_cast<size_t>(TuiStyle::kCount));

// A character the terminal can show when its locale is not UTF-8.
wchar_t asciiFallback(char32_t c) noexcept {
  if (c < 0x7F) return static_cast<wchar_t>(c);
  switch (c) {
    case U'\u2500': case U'\u2550': return L'-';
    case U'\u2502': case U'\u2551': return L'|';
    case U'\u250C': case U'\u2510': case U'\u2514': case U'\u2518':
    case U'\u2554': case U'\u2557': case U'\u255A': case U'\u255D': return L'+';
    case U'\u2591': return L':';
    case U'\u2588': return L'#';
    case U'\u25B2': return L'^';
    case U'\u25BC': return L'v';
    default: return L'?';
  }
}

}  // namespace

// ---- The back end ----

class TuiBackendImpl final : public Backend {
 public:
  TuiBackendImpl() = default;
  ~TuiBackendImpl() override { Stop(); }

  bool Start();
  void Stop() noexcept;

  GridSize Size() const override { return size_; }
  bool WaitInput(InputEvent* event) override;
  void ScreenChanged() override { draw(); }
  void Beep() override {
    if (running_) beep();
  }

 private:
  GridSize terminalSize() const noexcept;
  void setupColours();
  void findExtendedKeys();
  void collectStderr() noexcept;
  void draw();
  TuiInput readKey(int result, wint_t ch, InputEvent* event);
  TuiInput readEscape(InputEvent* event);
  bool pointer(InputEvent* event);
  void resized(InputEvent* event);

  SCREEN* screen_ = nullptr;
  bool running_ = false;
  bool colours_ = false;
  bool utf8_ = true;
  bool mouse_ = false;
  bool ended_ = false;
  int escapeDelay_ = 50;
  int errors_ = 0;
  std::string savedLocale_;
  GridSize size_;
  short pairs_[static_cast<size_t>(TuiStyle::kCount)] = {};
  attr_t attributes_[static_cast<size_t>(TuiStyle::kCount)] = {};
  std::unordered_map<int, std::string> extendedKeys_;  // ncurses code -> sequence after ESC
  TuiUtf8Decoder decoder_;
  TuiPointer pointer_;
  TuiWindowFitter fitter_;
  WindowHandle lastFocus_ = kNoWindow;
  ScreenModel model_;
  TuiScreen painted_;
  int cursor_ = -1;
};

namespace {
void restoreAtExit() {
  if (g_running != nullptr) g_running->Stop();
  restoreRaw();
}
}  // namespace

bool TuiBackendImpl::Start() {
  if (g_running != nullptr) {
    std::fprintf(stderr, "zuda: the terminal is in use by another screen already\n");
    return false;
  }
  // Texts reach the terminal as UTF-8: the character type must be a UTF-8 one.
  if (const char* current = std::setlocale(LC_CTYPE, nullptr)) savedLocale_ = current;
  std::setlocale(LC_CTYPE, "");
  utf8_ = isUtf8Codeset();
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (utf8_) break;
    if (std::setlocale(LC_CTYPE, name) != nullptr) utf8_ = isUtf8Codeset();
  }
  if (!utf8_) std::setlocale(LC_CTYPE, savedLocale_.empty() ? "C" : savedLocale_.c_str());

  g_restore.terminal = STDOUT_FILENO;
  g_restore.haveShellModes = tcgetattr(STDOUT_FILENO, &g_restore.shellModes) == 0;
  // The dispositions before ncurses installs its own: the ones a signal goes back to.
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kEndingSignals[i], nullptr, &g_restore.previous[i]);

  for (size_t i = 0; i < kKeptSignalCount; ++i) sigaction(kKeptSignals[i], nullptr, &g_kept[i]);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ != nullptr) set_term(screen_);
  // Windows cannot be drawn where the cursor cannot be placed (a "dumb" terminal).
  const char* cursorAddress = screen_ != nullptr ? tigetstr("cup") : nullptr;
  if (cursorAddress == nullptr || cursorAddress == reinterpret_cast<const char*>(-1)) {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
    }
    for (size_t i = 0; i < kKeptSignalCount; ++i) sigaction(kKeptSignals[i], &g_kept[i], nullptr);
    std::setlocale(LC_CTYPE, savedLocale_.empty() ? "C" : savedLocale_.c_str());
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "zuda: the terminal \"%s\" cannot be used for windows (TERM)\n",
                 term != nullptr ? term : "");
    return false;
  }
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(escapeDelay_);
  escapeDelay_ = get_escdelay();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  wtimeout(stdscr, -1);
  curs_set(0);
  cursor_ = 0;
  setupColours();
  mouseinterval(0);
  mouse_ = mousemask(BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr) != 0;
  findExtendedKeys();
  size_ = terminalSize();

  std::string reset;
  appendCapability("sgr0", &reset);
  appendCapability("cnorm", &reset);
  appendCapability("rmkx", &reset);
  if (mouse_) reset += "\033[?1006l\033[?1002l\033[?1000l";
  appendCapability("rmcup", &reset);
  g_restore.resetLength = std::min(reset.size(), kResetCapacity);
  std::memcpy(g_restore.reset, reset.data(), g_restore.resetLength);

  collectStderr();
  g_running = this;
  running_ = true;
  g_restore.active = 1;
  installHandlers();
  TerminationSetEmergencyRestore(restoreRaw);
  if (!g_atexitRegistered) g_atexitRegistered = std::atexit(restoreAtExit) == 0;
  return true;
}

void TuiBackendImpl::Stop() noexcept {
  if (!running_) return;
  const sigset_t endings = endingSignalSet();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &endings, &before);
  running_ = false;
  g_restore.active = 0;
  TerminationSetEmergencyRestore(nullptr);
  if (mouse_) mousemask(0, nullptr);
  curs_set(1);
  endwin();
  releaseStderr();
  removeHandlers();
  delscreen(screen_);
  screen_ = nullptr;
  for (size_t i = 0; i < kKeptSignalCount; ++i) sigaction(kKeptSignals[i], &g_kept[i], nullptr);
  g_running = nullptr;
  std::setlocale(LC_CTYPE, savedLocale_.empty() ? "C" : savedLocale_.c_str());
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

GridSize TuiBackendImpl::terminalSize() const noexcept {
  GridSize s;
  s.columns = std::max(1, getmaxx(stdscr));
  s.rows = std::max(1, getmaxy(stdscr));
  return s;
}

void TuiBackendImpl::setupColours() {
  colours_ = has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS > static_cast<int>(TuiStyle::kCount);
  for (size_t i = 0; i < static_cast<size_t>(TuiStyle::kCount); ++i) {
    const StyleLook& look = kLooks[i];
    if (!colours_) {
      attributes_[i] = look.monoAttributes;
      continue;
    }
    short foreground = look.foreground;
    attr_t extra = look.colourAttributes;
    if (foreground == kGrey) {
      if (COLORS >= 16) {
        foreground = 8;
      } else {
        foreground = COLOR_BLACK;
        extra |= A_DIM;
      }
    }
    const auto pair = static_cast<short>(i + 1);
    init_pair(pair, foreground, look.background);
    pairs_[i] = pair;
    attributes_[i] = extra;
  }
}

// Keys with modifiers (Control+End, Shift+arrows, ...) that the terminal description names
// among its extended capabilities: ncurses gives them codes of their own at run time.
void TuiBackendImpl::findExtendedKeys() {
  static constexpr const char* kBases[] = {"kDN", "kUP", "kLFT", "kRIT", "kHOM",
                                           "kEND", "kNXT", "kPRV", "kDC"};
  for (const char* base : kBases) {
    for (char modifier = '2'; modifier <= '7'; ++modifier) {
      const std::string name = std::string(base) + modifier;
      const char* value = tigetstr(name.c_str());
      if (value == nullptr || value == reinterpret_cast<const char*>(-1) || value[0] != '\033') continue;
      const int code = key_defined(value);
      if (code > 0) extendedKeys_[code] = std::string(value + 1);
    }
  }
}

void TuiBackendImpl::collectStderr() noexcept {
  if (!isatty(STDERR_FILENO)) return;
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/zuda-stderr-XXXXXX";
  const int log = mkstemp(path.data());
  if (log < 0) return;
  unlink(path.c_str());
  const int saved = dup(STDERR_FILENO);
  if (saved < 0) {
    close(log);
    return;
  }
  std::fflush(stderr);
  g_restore.stderrSaved = saved;
  g_restore.stderrLog = log;
  dup2(log, STDERR_FILENO);
}

void TuiBackendImpl::draw() {
  if (!running_) return;
  ScreenModelBuild(&model_);
  TuiPaint(model_, colours_, &painted_);
  const int rows = std::min(painted_.size.rows, getmaxy(stdscr));
  const int columns = std::min(painted_.size.columns, getmaxx(stdscr));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const TuiCell& cell = *painted_.at(x, y);
      const auto style = static_cast<size_t>(cell.style);
      wchar_t text[2] = {utf8_ ? static_cast<wchar_t>(cell.character) : asciiFallback(cell.character), 0};
      cchar_t c;
      setcchar(&c, text, attributes_[style], pairs_[style], nullptr);
      mvwadd_wch(stdscr, y, x, &c);
    }
  }
  const bool caret = painted_.caret_column >= 0 && painted_.caret_column < columns &&
                     painted_.caret_row >= 0 && painted_.caret_row < rows;
  const int wanted = caret ? 1 : 0;
  if (wanted != cursor_) {
    curs_set(wanted);
    cursor_ = wanted;
  }
  leaveok(stdscr, caret ? FALSE : TRUE);
  if (caret) wmove(stdscr, painted_.caret_row, painted_.caret_column);
  wnoutrefresh(stdscr);
  doupdate();
}

void TuiBackendImpl::resized(InputEvent* event) {
  const GridSize before = size_;
  size_ = terminalSize();
  fitter_.ScreenResized(before, size_);
  lastFocus_ = kNoWindow;  // the focused control is brought into the view of the new size
  clearok(curscr, TRUE);
  event->kind = InputEvent::Kind::kResize;
  event->column = size_.columns;
  event->row = size_.rows;
}

bool TuiBackendImpl::pointer(InputEvent* event) {
  MEVENT m;
  if (getmouse(&m) != OK) return false;
  TuiMouse mouse;
  if ((m.bstate & BUTTON1_PRESSED) != 0) {
    mouse.kind = TuiMouse::Kind::kPress;
  } else if ((m.bstate & BUTTON4_PRESSED) != 0) {
    mouse.kind = TuiMouse::Kind::kWheelUp;
  } else if ((m.bstate & BUTTON5_PRESSED) != 0) {
    mouse.kind = TuiMouse::Kind::kWheelDown;
  } else {
    return false;
  }
  mouse.column = m.x;
  mouse.row = m.y;
  mouse.milliseconds = steadyMilliseconds();
  ScreenModelBuild(&model_);
  bool scrolled = false;
  return TuiApplyPointerAction(pointer_.Handle(model_, mouse), event, &scrolled);
}

TuiInput TuiBackendImpl::readEscape(InputEvent* event) {
  std::string sequence;
  wtimeout(stdscr, 0);
  while (true) {
    if (!sequence.empty() && TuiEscapeSequenceLength(sequence) != 0) break;
    if (sequence.size() >= 32) break;
    wint_t ch = 0;
    const int r = wget_wch(stdscr, &ch);
    if (r == ERR) break;
    if (r == KEY_CODE_YES) {
      wtimeout(stdscr, -1);
      if (ch == KEY_RESIZE || ch == KEY_MOUSE) {  // not part of the sequence: taken next
        ungetch(static_cast<int>(ch));
        break;
      }
      // Escape before a key ncurses knows: Alt with that key; the key counts alone.
      if (sequence.empty()) return readKey(r, ch, event);
      return TuiInput::kIgnored;
    }
    if (ch >= 0x80) break;
    sequence.push_back(static_cast<char>(ch));
    wtimeout(stdscr, escapeDelay_);
  }
  wtimeout(stdscr, -1);
  if (sequence.empty()) return TuiEscapeSequenceEvent({}, event);  // the Escape key
  const size_t length = TuiEscapeSequenceLength(sequence);
  if (length == 0) return TuiInput::kIgnored;  // broke off
  return TuiEscapeSequenceEvent(std::string_view(sequence).substr(0, length), event);
}

TuiInput TuiBackendImpl::readKey(int result, wint_t ch, InputEvent* event) {
  if (result == KEY_CODE_YES) {
    const int code = static_cast<int>(ch);
    const TuiInput known = TuiCursesKeyEvent(code, event);
    if (known != TuiInput::kIgnored) return known;
    auto extended = extendedKeys_.find(code);
    if (extended != extendedKeys_.end()) return TuiEscapeSequenceEvent(extended->second, event);
    return TuiInput::kIgnored;
  }
  if (ch == 27) return readEscape(event);
  char32_t character = static_cast<char32_t>(ch);
  if (!utf8_ && ch >= 0x80 && ch <= 0xFF) {
    bool dropped = false;
    const bool complete = decoder_.Feed(static_cast<uint8_t>(ch), &character, &dropped);
    if (dropped) beep();  // bytes that formed no character
    if (!complete) return TuiInput::kIgnored;
  }
  return TuiCharacterEvent(character, event);
}

bool TuiBackendImpl::WaitInput(InputEvent* event) {
  *event = InputEvent{};
  if (!running_ || ended_) return false;
  // A control that took the focus outside its window's view is scrolled into it once.
  if (WindowFocus() != lastFocus_) {
    lastFocus_ = WindowFocus();
    ScreenModelBuild(&model_);
    if (TuiKeepFocusInView(model_)) return true;
  }
  while (true) {
    wint_t ch = 0;
    const int r = wget_wch(stdscr, &ch);
    if (r == ERR) {
      // A signal interrupts the wait: a request to end is acted on by the caller's checkpoint.
      if (TerminationPending()) return true;
      // A terminal that is gone ends input for good.
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const bool gone = poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      if (gone || ++errors_ > 1000) {
        ended_ = true;
        return false;
      }
      continue;
    }
    errors_ = 0;
    if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
      resized(event);
      return true;
    }
    if (r == KEY_CODE_YES && ch == KEY_MOUSE) {
      if (pointer(event)) return true;
      continue;
    }
    switch (readKey(r, ch, event)) {
      case TuiInput::kEvent: return true;
      case TuiInput::kRefused: beep(); break;
      case TuiInput::kIgnored: break;
    }
  }
}

ErrCode TuiStart(std::unique_ptr<Backend>* backend) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "zuda: ZUDA_UI=tui needs a terminal on standard input and output\n");
    return err::kBadInputData;
  }
  auto tui = std::make_unique<TuiBackendImpl>();
  if (!tui->Start()) return err::kBadInputData;
  *backend = std::move(tui);
  return err::kOk;
}

}  // namespace zuda
