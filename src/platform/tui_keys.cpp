// Terminal keys to InputEvents: ncurses key codes, escape sequences the terminal description
// does not know, and typed characters. Every key is made from its key-script name (headless.h),
// so a key typed at the terminal and the same key in a script are the same event.
#include <array>
#include <cstring>
#include <string_view>

#include "platform/headless.h"
#include "platform/platform_text.h"
#include "platform/tui.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace zuda {
namespace {

constexpr TuiCursesKey kCursesKeys[] = {
    {KEY_UP, "up", false},          {KEY_DOWN, "down", false},
    {KEY_LEFT, "left", false},      {KEY_RIGHT, "right", false},
    {KEY_HOME, "home", false},      {KEY_END, "end", false},
    {KEY_PPAGE, "pgup", false},     {KEY_NPAGE, "pgdn", false},
    {KEY_DC, "del", false},         {KEY_BACKSPACE, "bs", false},
    {KEY_IC, "ins", false},
    {KEY_ENTER, "enter", false},    {KEY_BTAB, "s-tab", false},
    {KEY_F(1), "f1", false},        {KEY_F(2), "f2", false},
    {KEY_F(3), "f3", false},        {KEY_F(4), "f4", false},
    {KEY_F(5), "f5", false},        {KEY_F(6), "f6", false},
    {KEY_F(7), "f7", false},        {KEY_F(8), "f8", false},
    {KEY_F(9), "f9", false},        {KEY_F(10), "f10", false},
    {KEY_F(11), "f11", false},
    // The device's action key, which a terminal keyboard lacks, is F12.
    {KEY_F(12), "action", false},
    // The keypad's corners, and the VT220 names of Home and End.
    {KEY_A1, "home", false},        {KEY_A3, "pgup", false},
    {KEY_C1, "end", false},         {KEY_C3, "pgdn", false},
    {KEY_FIND, "home", false},      {KEY_SELECT, "end", false},
    // Shifted keys extend a selection in an edit field.
    {KEY_SLEFT, "left", true},      {KEY_SRIGHT, "right", true},
    {KEY_SHOME, "home", true},      {KEY_SEND, "end", true},
    {KEY_SR, "up", true},           {KEY_SF, "down", true},
};

// The event of a key-script name, with modifiers added.
TuiInput named(const char* name, bool shift, bool control, InputEvent* event) noexcept {
  KeyToken token;
  if (!ParseKeyTokenName(name, &token) || token.kind != KeyToken::Kind::kKey) {
    return TuiInput::kIgnored;
  }
  *event = InputEvent{};
  event->kind = InputEvent::Kind::kKey;
  event->virtual_key = token.virtual_key;
  event->character = token.character;
  event->shift = token.shift || shift;
  event->control = token.control || control;
  return TuiInput::kEvent;
}

TuiInput typed(uint8_t byte, InputEvent* event) noexcept {
  const KeyToken token = CharacterToken(byte);
  *event = InputEvent{};
  event->kind = InputEvent::Kind::kKey;
  event->virtual_key = token.virtual_key;
  event->character = token.character;
  return TuiInput::kEvent;
}

bool isParameter(char c) noexcept { return c >= 0x30 && c <= 0x3F; }
bool isFinal(char c) noexcept { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

constexpr size_t kLongestSequence = 32;

// Up to three numeric parameters of "1;5" (missing ones are 0).
struct Parameters {
  std::array<int, 3> value{};
  size_t count = 0;
  bool privateMarker = false;  // '<', '=', '>' or '?' (mouse reports and the like)
};

Parameters parameters(std::string_view p) noexcept {
  Parameters out;
  if (p.empty()) return out;
  out.count = 1;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      if (out.count <= out.value.size()) {
        int& v = out.value[out.count - 1];
        if (v < 10000) v = v * 10 + (c - '0');
      }
    } else if (c == ';' || c == ':') {
      ++out.count;
    } else {
      out.privateMarker = true;
    }
  }
  return out;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Control, 8 Meta).
void modifiers(int parameter, bool* shift, bool* control) noexcept {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  *shift = (bits & 1) != 0;
  *control = (bits & 4) != 0;
}

// The name of a "CSI n ~" key (VT220 and rxvt numbering).
const char* tildeKey(int n) noexcept {
  switch (n) {
    case 1: case 7: return "home";
    case 2: return "ins";
    case 3: return "del";
    case 4: case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdn";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "action";  // F12
    default: return nullptr;
  }
}

// The name of a key that ends in a letter ("CSI A", "SS3 P", "CSI 1;5F").
const char* letterKey(char final) noexcept {
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    case 'M': return "enter";  // the keypad's Enter in application mode
    default: return nullptr;
  }
}

// "CSI code ; modifiers u": keys that some terminals report by their character.
TuiInput characterReport(const Parameters& p, bool shift, bool control, InputEvent* event) noexcept {
  switch (p.value[0]) {
    case 9: return named("tab", shift, control, event);
    case 13: return named("enter", shift, control, event);
    case 27: return named("esc", shift, control, event);
    case 127: return named("bs", shift, control, event);
    default: return TuiInput::kIgnored;
  }
}

TuiInput controlSequence(std::string_view body, InputEvent* event) noexcept {
  // body: parameters and the final byte, after "["
  if (body.size() == 2 && body[0] == '[') {  // Linux console F1..F5: "[[A" .. "[[E"
    if (body[1] >= 'A' && body[1] <= 'E') {
      static constexpr const char* kNames[] = {"f1", "f2", "f3", "f4", "f5"};
      return named(kNames[body[1] - 'A'], false, false, event);
    }
    return TuiInput::kIgnored;
  }
  if (body.empty()) return TuiInput::kIgnored;
  const char final = body.back();
  const Parameters p = parameters(body.substr(0, body.size() - 1));
  if (p.privateMarker) return TuiInput::kIgnored;
  bool shift = false;
  bool control = false;
  switch (final) {
    case '~':
    case '^':  // rxvt: with Control
    case '$':  // rxvt: with Shift
    case '@': {  // rxvt: with Control and Shift
      const char* name = tildeKey(p.value[0]);
      if (name == nullptr) return TuiInput::kIgnored;
      if (p.count >= 2) modifiers(p.value[1], &shift, &control);
      shift = shift || final == '$' || final == '@';
      control = control || final == '^' || final == '@';
      return named(name, shift, control, event);
    }
    case 'Z':
      return named("s-tab", false, false, event);
    case 'u':
      if (p.count >= 2) modifiers(p.value[1], &shift, &control);
      return characterReport(p, shift, control, event);
    default: {
      const char* name = letterKey(final);
      if (name == nullptr) return TuiInput::kIgnored;
      if (p.count >= 2) modifiers(p.value[1], &shift, &control);
      return named(name, shift, control, event);
    }
  }
}

TuiInput singleShift(std::string_view body, InputEvent* event) noexcept {
  // body: optional modifier digits and one character, after "O"
  if (body.empty()) return TuiInput::kIgnored;
  const char final = body.back();
  bool shift = false;
  bool control = false;
  if (body.size() > 1) modifiers(parameters(body.substr(0, body.size() - 1)).value[0], &shift, &control);
  // The keypad in application mode: digits, operators and the point type their characters.
  static constexpr std::string_view kKeypad = "pqrstuvwxyjkmno";
  static constexpr std::string_view kKeypadCharacters = "0123456789*+-./";
  const size_t pad = kKeypad.find(final);
  if (pad != std::string_view::npos) return typed(static_cast<uint8_t>(kKeypadCharacters[pad]), event);
  const char* name = letterKey(final);
  if (name == nullptr) return TuiInput::kIgnored;
  return named(name, shift, control, event);
}

}  // namespace

std::span<const TuiCursesKey> TuiCursesKeyTable() noexcept { return kCursesKeys; }

TuiInput TuiCursesKeyEvent(int cursesKey, InputEvent* event) noexcept {
  for (const TuiCursesKey& k : kCursesKeys) {
    if (k.code == cursesKey) return named(k.name, k.shift, false, event);
  }
  return TuiInput::kIgnored;
}

size_t TuiEscapeSequenceLength(std::string_view bytes) noexcept {
  if (bytes.empty()) return 0;
  const char lead = bytes[0];
  if (lead == '[') {
    if (bytes.size() >= 2 && bytes[1] == '[') return bytes.size() >= 3 ? 3 : 0;
    for (size_t i = 1; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (isFinal(c)) return i + 1;
      if (!isParameter(c) && !(c >= 0x20 && c <= 0x2F)) return i + 1;  // not a sequence: ends here
      if (i + 1 >= kLongestSequence) return i + 1;
    }
    return 0;
  }
  if (lead == 'O') {
    for (size_t i = 1; i < bytes.size(); ++i) {
      if (bytes[i] < '0' || bytes[i] > '9' || i + 1 >= kLongestSequence) return i + 1;
    }
    return 0;
  }
  return 1;  // ESC and one character: the character with Alt
}

TuiInput TuiEscapeSequenceEvent(std::string_view sequence, InputEvent* event) noexcept {
  if (sequence.empty()) return named("esc", false, false, event);
  if (sequence[0] == '[') return controlSequence(sequence.substr(1), event);
  if (sequence[0] == 'O') return singleShift(sequence.substr(1), event);
  return TuiInput::kIgnored;  // Alt with a character has no meaning here
}

TuiInput TuiCharacterEvent(char32_t character, InputEvent* event) noexcept {
  switch (character) {
    case 9: return named("tab", false, false, event);
    case 10:
    case 13: return named("enter", false, false, event);
    case 27: return named("esc", false, false, event);
    case 8:
    case 127: return named("bs", false, false, event);
    case 29: return named("c-]", false, false, event);
    case 32: return named("space", false, false, event);
    default: break;
  }
  if (character < 32 || (character >= 0x7F && character <= 0x9F)) return TuiInput::kIgnored;
  const int byte = CodePointToCp1252(character);
  if (byte < 0) return TuiInput::kRefused;
  return typed(static_cast<uint8_t>(byte), event);
}

bool TuiUtf8Decoder::Feed(uint8_t byte, char32_t* character, bool* dropped) noexcept {
  *dropped = false;
  if (count_ != 0 && (byte & 0xC0) != 0x80) {
    count_ = 0;  // the sequence broke off: its bytes are dropped, this byte starts anew
    *dropped = true;
  }
  if (count_ == 0) {
    if (byte < 0x80) {
      *character = byte;
      return true;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
      expected_ = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      expected_ = 3;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      expected_ = 4;
    } else {
      *dropped = true;
      return false;
    }
    bytes_[count_++] = static_cast<char>(byte);
    return false;
  }
  bytes_[count_++] = static_cast<char>(byte);
  if (count_ < expected_) return false;
  const size_t n = DecodeUtf8(std::string_view(bytes_, count_), character);
  count_ = 0;
  if (n != expected_) {
    *dropped = true;  // an overlong form, a surrogate or a code point above U+10FFFF
    return false;
  }
  return true;
}

}  // namespace zuda
