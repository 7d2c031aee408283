// The headless back end: key scripts in, text snapshots out. See headless.h.
//
// States of a run: reading the script (one token per wait) -> script used up (one end-of-script
// step per wait: answer the box on top or close the topmost window) -> input ended (after the
// step-limit action returned; every wait reports the end).
#include "platform/headless.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/platform_text.h"
#include "platform/termination.h"

namespace zuda {
namespace {

// Turns a text script into input events and the window state into numbered text pictures.
// KeyScript draws one token at a time from its stream, through a one-token look-ahead slot that
// Next empties before it reads further. WaitInput maps each token to an event and, once the script
// is used up, lets endOfScriptStep derive one from the screen model instead. Dump tokens and
// opening message boxes share WriteSnapshot and its counter. The two factory functions at the end
// choose the streams: files and standard input, or memory.
struct NamedKey {
  const char* name;
  uint16_t virtual_key;
  uint8_t character;
  bool shift;
  bool control;
};

// Names must be in lower case here, because ParseKeyTokenName lowers its input before comparing. A
// character of 0 marks a key that types nothing.
constexpr NamedKey kNamedKeys[] = {
    {"enter", kKeyEnter, 13, false, false},
    {"tab", kKeyTab, 9, false, false},
    {"s-tab", kKeyTab, 9, true, false},
    {"esc", kKeyEscape, 27, false, false},
    {"space", kKeySpace, ' ', false, false},
    {"bs", kKeyBackspace, 8, false, false},
    {"del", kKeyDelete, 0, false, false},
    {"ins", kKeyInsert, 0, false, false},
    {"up", kKeyUp, 0, false, false},
    {"down", kKeyDown, 0, false, false},
    {"left", kKeyLeft, 0, false, false},
    {"right", kKeyRight, 0, false, false},
    {"home", kKeyHome, 0, false, false},
    {"end", kKeyEnd, 0, false, false},
    {"pgup", kKeyPageUp, 0, false, false},
    {"pgdn", kKeyPageDown, 0, false, false},
    {"c-end", kKeyEnd, 0, false, true},
    {"c-pgup", kKeyPageUp, 0, false, true},
    {"c-pgdn", kKeyPageDown, 0, false, true},
    {"action", kKeyAction, 0, false, false},
    {"c-]", kKeyCloseBracket, 29, false, true},
};

// Changes ASCII letters alone and leaves other bytes as they are, whatever the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Accepts plain digits up to limit and leaves *value alone on failure. The cap of six characters
// keeps v at 999999 or less, so the multiplication cannot overflow; it also counts leading zeros,
// so "0000080" is refused.
bool parseNumber(std::string_view s, uint32_t limit, uint32_t* value) {
  if (s.empty() || s.size() > 6) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > limit) return false;
  *value = v;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The answer the end-of-script rule gives a box: Yes, else OK, else Cancel, else its first
// button that is not Retry (so a retry question cannot loop).
int endOfScriptButton(const std::vector<int>& answers) {
  // The wanted answer is the outer loop, so preference beats button order. The result is the
  // button's position counted from 1: a box with Retry and Cancel gives 2.
  for (int wanted : {kAnswerYes, kAnswerOk, kAnswerCancel}) {
    for (size_t i = 0; i < answers.size(); ++i) {
      if (answers[i] == wanted) return static_cast<int>(i) + 1;
    }
  }
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers[i] != kAnswerRetry) return static_cast<int>(i) + 1;
  }
  return 1;
}

}  // namespace

// The token is built in a local and copied out on success, so a false return leaves the caller's
// token as it was.
bool ParseKeyTokenName(std::string_view name, KeyToken* token) {
  const std::string n = lower(trim(name));
  KeyToken t;
  for (const NamedKey& k : kNamedKeys) {
    if (n == k.name) {
      t.virtual_key = k.virtual_key;
      t.character = k.character;
      t.shift = k.shift;
      t.control = k.control;
      *token = t;
      return true;
    }
  }
  uint32_t number = 0;
  // "f5" gives kKeyF1 + 4. "f0" passes parseNumber, whose limit is an upper one, and needs the
  // extra test to be refused.
  if (n.size() >= 2 && n[0] == 'f' && parseNumber(std::string_view(n).substr(1), 11, &number) &&
      number >= 1) {
    t.virtual_key = static_cast<uint16_t>(kKeyF1 + number - 1);
    *token = t;
    return true;
  }
  if (n == "dump") {
    t.kind = KeyToken::Kind::kDump;
    *token = t;
    return true;
  }
  if (n == "wait") {
    t.kind = KeyToken::Kind::kWait;
    *token = t;
    return true;
  }
  // The blank after "click" is required: "click 3100" yields identifier 3100, while "click3100"
  // falls through as unknown.
  if (n.size() > 5 && n.compare(0, 5, "click") == 0 && (n[5] == ' ' || n[5] == '\t') &&
      parseNumber(trim(std::string_view(n).substr(5)), 0xFFFF, &number)) {
    t.kind = KeyToken::Kind::kClick;
    t.identifier = static_cast<uint16_t>(number);
    *token = t;
    return true;
  }
  return false;
}

// The virtual key is folded to upper case but the typed byte is kept: 'a' (97) gives virtual key
// 65 and character 97. Shift stays false even for capitals.
KeyToken CharacterToken(uint8_t byte) {
  KeyToken t;
  t.character = byte;
  if (byte >= 'a' && byte <= 'z') {
    t.virtual_key = static_cast<uint16_t>(byte - 'a' + 'A');
  } else if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == ' ') {
    t.virtual_key = byte;
  }
  return t;
}

// ---- KeyScript ----

KeyScript::KeyScript(std::unique_ptr<std::istream> input) : input_(std::move(input)) {
  // A null stream counts as already ended, which keeps read from dereferencing it.
  ended_ = input_ == nullptr;
}

KeyScript::~KeyScript() = default;

void KeyScript::diagnose(const std::string& what) {
  std::string line = "key script line " + std::to_string(lineNumber_) + ": " + what;
  std::fprintf(stderr, "zuda: %s\n", line.c_str());
  diagnostics_.push_back(std::move(line));
}

bool KeyScript::Next(KeyToken* token) {
  if (hasPending_) {
    hasPending_ = false;
    *token = pending_;
    return true;
  }
  return read(token);
}

// The token read to find the answer stays in pending_ for Next to hand out, so asking loses no
// input. It can still advance the line number and add diagnostics ahead of time.
bool KeyScript::AtEnd() {
  if (hasPending_) return false;
  hasPending_ = read(&pending_);
  return !hasPending_;
}

// script -> { line }; line -> "#" comment | { "<<" | "<" name ">" | character }
bool KeyScript::read(KeyToken* token) {
  while (true) {
    // An empty line, a comment and a finished line all look the same here: position_ has reached
    // the size, so the next line is fetched.
    if (position_ >= line_.size()) {
      if (ended_ || !std::getline(*input_, line_)) {
        ended_ = true;
        // With the line emptied, each later call comes straight back to this branch and returns
        // false again.
        line_.clear();
        position_ = 0;
        return false;
      }
      ++lineNumber_;
      position_ = 0;
      // getline removes the line feed alone, so a script with CR LF line ends would otherwise keep
      // a stray carriage return.
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      // The mark counts in the first column alone; a "#" further along is typed as a character.
      if (!line_.empty() && line_[0] == '#') line_.clear();
      continue;
    }
    const char c = line_[position_];
    if (c == '<') {
      if (position_ + 1 < line_.size() && line_[position_ + 1] == '<') {
        position_ += 2;
        *token = CharacterToken('<');
        return true;
      }
      const size_t close = line_.find('>', position_ + 1);
      if (close == std::string::npos) {
        diagnose("\"<\" without \">\" typed as \"<\"");
        ++position_;
        *token = CharacterToken('<');
        return true;
      }
      const std::string name = line_.substr(position_ + 1, close - position_ - 1);
      // Moving past ">" before the lookup makes an unknown name vanish as a whole rather than be
      // typed letter by letter.
      position_ = close + 1;
      if (ParseKeyTokenName(name, token)) return true;
      diagnose("unknown key <" + name + "> skipped");
      continue;
    }
    if (c == '\t') {
      ++position_;
      ParseKeyTokenName("tab", token);
      return true;
    }
    // The cast matters where char is signed: without it, the bytes of a multi-byte UTF-8 character
    // would be negative and dropped as control characters.
    if (static_cast<uint8_t>(c) < 32 || c == 127) {
      ++position_;
      continue;
    }
    char32_t cp = 0;
    const size_t n = DecodeUtf8(std::string_view(line_).substr(position_), &cp);
    if (n == 0) {
      diagnose("byte that is not UTF-8 skipped");
      // Skipping a single byte lets decoding pick up again at the next valid character.
      ++position_;
      continue;
    }
    // The position moves over the whole sequence before the conversion is tested, so a character
    // without a byte is reported once.
    position_ += n;
    const int byte = CodePointToCp1252(cp);
    if (byte < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
      diagnose(std::string("character ") + hex + " has no Windows-1252 byte; skipped");
      continue;
    }
    *token = CharacterToken(static_cast<uint8_t>(byte));
    return true;
  }
}

// Splits at the first x, so "80x24x1" fails because "24x1" is not a number. *size is written after
// both numbers have passed, so a caller's default survives a bad text.
bool ParseGridSize(std::string_view text, GridSize* size) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  uint32_t columns = 0;
  uint32_t rows = 0;
  if (!parseNumber(trim(text.substr(0, x)), 1000, &columns) ||
      !parseNumber(trim(text.substr(x + 1)), 1000, &rows) || columns < 10 || rows < 3) {
    return false;
  }
  size->columns = static_cast<int32_t>(columns);
  size->rows = static_cast<int32_t>(rows);
  return true;
}

// ---- HeadlessBackend ----

HeadlessBackend::HeadlessBackend(std::unique_ptr<std::istream> script,
                                 std::unique_ptr<std::ostream> snapshots, GridSize size)
    : script_(std::move(script)), snapshots_(std::move(snapshots)), size_(size) {}

HeadlessBackend::~HeadlessBackend() {
  if (snapshots_ != nullptr) snapshots_->flush();
}

void HeadlessBackend::WriteSnapshot() {
  // Counted even when there is no stream, so SnapshotCount still tells how many were asked for.
  ++snapshots_written_;
  if (snapshots_ == nullptr) return;
  ScreenModel model;
  ScreenModelBuild(&model);
  CellGrid grid;
  ScreenRender(model, &grid);
  std::string text = "--- screen " + std::to_string(snapshots_written_) + " ---\n";
  CellGridText(grid, &text);
  *snapshots_ << text;
  // Flushing each time leaves the finished snapshots in the file even if the process ends abruptly
  // later.
  snapshots_->flush();
}

std::string HeadlessBackend::SnapshotText() const {
  // Only a string stream can give its text back; a file stream or a null pointer makes the cast
  // yield null and the result empty.
  if (const auto* memory = dynamic_cast<const std::ostringstream*>(snapshots_.get())) {
    return memory->str();
  }
  return {};
}

void HeadlessBackend::MessageBoxOpened() { WriteSnapshot(); }

// True means the run goes on, not that a key arrived: Dump, Wait and a pending termination return
// true with the event still in its default state. False is kept for the end of input.
bool HeadlessBackend::WaitInput(InputEvent* event) {
  *event = InputEvent{};
  if (input_ended_) return false;
  // A request to end is acted on by the caller's checkpoint: no more keys are taken.
  if (TerminationPending()) return true;
  if (!script_used_up_) {
    KeyToken t;
    if (script_.Next(&t)) {
      switch (t.kind) {
        case KeyToken::Kind::kKey:
          event->kind = InputEvent::Kind::kKey;
          event->virtual_key = t.virtual_key;
          event->character = t.character;
          event->shift = t.shift;
          event->control = t.control;
          break;
        case KeyToken::Kind::kClick:
          event->kind = InputEvent::Kind::kTap;
          event->identifier = t.identifier;
          break;
        case KeyToken::Kind::kDump: WriteSnapshot(); break;
        case KeyToken::Kind::kWait: break;
      }
      return true;
    }
    // A read of the script that an ending signal interrupted is no end of the script.
    if (TerminationPending()) return true;
    // From here on the script is not read again, and each wait goes to endOfScriptStep.
    script_used_up_ = true;
  }
  return endOfScriptStep(event);
}

bool HeadlessBackend::endOfScriptStep(InputEvent* event) {
  // The count is raised before the test, so steps 1 to 1000 act on a window and step 1001 takes
  // the limit branch.
  if (++end_steps_ > kStepLimit) {
    if (step_limit_action_) {
      step_limit_action_();
      input_ended_ = true;
      return false;
    }
    WindowSystemCallExitHook(kStepLimitExitCode);
    // _Exit runs no destructors and flushes nothing, so the snapshot stream and the C streams are
    // flushed by hand, after the hook has had its chance to write.
    if (snapshots_ != nullptr) snapshots_->flush();
    std::fflush(nullptr);
    std::_Exit(kStepLimitExitCode);
  }
  const WindowHandle top = WindowTopmost();
  if (top == kNoWindow) return true;  // nothing to close: the step only counts
  ScreenModel model;
  ScreenModelBuild(&model);
  // The answers are used only if the model's last window is the topmost one and is a box with
  // buttons; otherwise the window gets a close request.
  if (!model.windows.empty() && model.windows.back().handle == top &&
      model.windows.back().message_box && !model.windows.back().box_answers.empty()) {
    event->kind = InputEvent::Kind::kTap;
    event->identifier = static_cast<uint16_t>(endOfScriptButton(model.windows.back().box_answers));
    return true;
  }
  event->kind = InputEvent::Kind::kCloseTopmost;
  return true;
}

// A variable that is set but empty counts as unset. The screen file is opened last because opening
// truncates it: a bad size or a missing key script leaves earlier snapshots intact. *backend is
// assigned on success alone.
ErrCode HeadlessFromEnvironment(std::unique_ptr<HeadlessBackend>* backend) {
  GridSize size;
  const char* sizeText = std::getenv("ZUDA_SIZE");
  if (sizeText != nullptr && *sizeText != 0 && !ParseGridSize(sizeText, &size)) {
    std::fprintf(stderr, "zuda: ZUDA_SIZE must be COLUMNSxROWS, such as 80x24 (not \"%s\")\n",
                 sizeText);
    return err::kBadInputData;
  }
  std::unique_ptr<std::istream> script;
  const char* keys = std::getenv("ZUDA_KEYS");
  if (keys != nullptr && *keys != 0) {
    auto file = std::make_unique<std::ifstream>(keys, std::ios::binary);
    if (!*file) {
      std::fprintf(stderr, "zuda: cannot open the key script %s (ZUDA_KEYS)\n", keys);
      return err::kFileNotFound;
    }
    script = std::move(file);
  } else {
    // A separate stream over the buffer of std::cin gives KeyScript an object it can own and
    // destroy without touching std::cin itself.
    script = std::make_unique<std::istream>(std::cin.rdbuf());
  }
  std::unique_ptr<std::ostream> snapshots;
  const char* screen = std::getenv("ZUDA_SCREEN");
  if (screen != nullptr && *screen != 0) {
    auto file = std::make_unique<std::ofstream>(screen, std::ios::binary | std::ios::trunc);
    if (!*file) {
      std::fprintf(stderr, "zuda: cannot write the screen file %s (ZUDA_SCREEN)\n", screen);
      return err::kFileOpening;
    }
    snapshots = std::move(file);
  }
  *backend = std::make_unique<HeadlessBackend>(std::move(script), std::move(snapshots), size);
  return err::kOk;
}

HeadlessBackend* StartHeadlessForTest(std::string_view script, GridSize size) {
  auto backend = std::make_unique<HeadlessBackend>(
      std::make_unique<std::istringstream>(std::string(script)),
      std::make_unique<std::ostringstream>(), size);
  // Taken before the move, which leaves backend null.
  HeadlessBackend* raw = backend.get();
  (void)WindowSystemStartWith(std::move(backend));  // it cannot refuse a back end it is given
  return raw;
}

}  // namespace zuda
