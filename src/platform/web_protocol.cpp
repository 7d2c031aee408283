// The pieces of the browser back end that need no network: addresses, the token, the frames
// between server and session, the page's messages and the screen as JSON. See web.h.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/headless.h"
#include "platform/platform_text.h"
#include "platform/web.h"

namespace zuda {
namespace {

// number -> DIGIT { DIGIT }, at most `limit`.
bool parseUnsigned(std::string_view s, uint32_t limit, uint32_t* value) noexcept {
  // Ten digits are enough for the largest uint32_t, 4294967295, and the largest ten-digit number
  // fits the 64-bit sum, so the loop cannot overflow. Leading zeros count towards the ten. On
  // failure *value keeps its old content.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // The range check waits for the whole number: "65536" with limit 65535 is read as 65536 and
  // refused here, not cut down to 16 bits.
  if (v > limit) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// An optional "-" before the digits of parseUnsigned; a leading "+" or a lone "-" is refused. The
// limit bounds the magnitude on both sides, so with limit 100000 the range is -100000 to 100000,
// and the negation cannot overflow. The limit itself must not be negative, since it is cast to
// unsigned.
bool parseSigned(std::string_view s, int32_t limit, int32_t* value) noexcept {
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  uint32_t magnitude = 0;
  if (!parseUnsigned(s, static_cast<uint32_t>(limit), &magnitude)) return false;
  *value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
  return true;
}

// ipv4 -> OCTET "." OCTET "." OCTET "." OCTET
bool isIpv4(std::string_view s) noexcept {
  int parts = 0;
  while (true) {
    const size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    uint32_t octet = 0;
    // An empty part fails in parseUnsigned, which rejects "1..2.3" and a trailing dot. The size
    // test keeps a part to three characters, so "0001" is refused although its value is in range.
    if (part.size() > 3 || !parseUnsigned(part, 255, &octet)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// Splits "a b c" at single blanks into at most n fields; false when there are more or fewer.
bool fields(std::string_view s, std::string_view* out, size_t n) noexcept {
  // Two neighbouring blanks give an empty field, which still counts; the callers' number parsers
  // then refuse it. The views in out point into the text of s, so they last no longer than that
  // text.
  size_t count = 0;
  while (count < n) {
    const size_t blank = s.find(' ');
    out[count++] = s.substr(0, blank);
    if (blank == std::string_view::npos) {
      s = {};
      break;
    }
    s.remove_prefix(blank + 1);
    // A blank after the last wanted field means that more follows, even if it is just a trailing
    // blank: "80 25 " with n = 2 fails here.
    if (count == n) return false;  // more fields than wanted
  }
  return count == n && s.empty();
}

void appendNumber(long long v, std::string* out) {
  // The longest value, -9223372036854775808, takes 20 characters and the terminator, so snprintf
  // does not truncate and n is the length of the text.
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%lld", v);
  out->append(text, static_cast<size_t>(n));
}

// A Windows-1252 text as a JSON string of UTF-8.
void appendText(std::string_view cp1252, std::string* out) {
  out->push_back('"');
  for (const char c : cp1252) {
    // Without the unsigned conversion, a byte from 0x80 up could be negative where char is signed
    // and would land in the control character branch below.
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '"' || byte == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out->append(escape);
    } else if (byte < 0x80) {
      out->push_back(c);
    } else {
      AppendUtf8(Cp1252ToCodePoint(byte), out);
    }
  }
  out->push_back('"');
}

// Position first, then size: column 2, row 3, 40 columns and 5 rows give [2,3,40,5].
void appendRect(const CellRect& r, std::string* out) {
  out->push_back('[');
  appendNumber(r.column, out);
  out->push_back(',');
  appendNumber(r.row, out);
  out->push_back(',');
  appendNumber(r.columns, out);
  out->push_back(',');
  appendNumber(r.rows, out);
  out->push_back(']');
}

// Writes its own leading comma, so it must follow another member of the same object. The name goes
// out unescaped and has to be plain text; the value is the number 1 or 0, not true or false.
void appendFlag(const char* name, bool value, std::string* out) {
  out->append(",\"");
  out->append(name);
  out->append(value ? "\":1" : "\":0");
}

void appendBar(const char* name, const ScrollInfo& bar, std::string* out) {
  out->append(",\"");
  out->append(name);
  out->append("\":[");
  appendNumber(bar.minimum, out);
  out->push_back(',');
  appendNumber(bar.maximum, out);
  out->push_back(',');
  appendNumber(bar.page, out);
  out->push_back(',');
  appendNumber(bar.position, out);
  out->push_back(']');
}

// These names are part of the format sent to the page. kOther, like a value outside the
// enumeration, leaves the switch and gives "other".
const char* kindName(ControlKind kind) noexcept {
  switch (kind) {
    case ControlKind::kStatic: return "static";
    case ControlKind::kEdit: return "edit";
    case ControlKind::kPushButton: return "button";
    case ControlKind::kCheckBox: return "check";
    case ControlKind::kRadio: return "radio";
    case ControlKind::kGroupBox: return "group";
    case ControlKind::kList: return "list";
    case ControlKind::kOther: break;
  }
  return "other";
}

void appendControl(const ControlView& c, std::string* out) {
  out->append("{\"id\":");
  appendNumber(c.identifier, out);
  out->append(",\"kind\":\"");
  out->append(kindName(c.kind));
  out->append("\",\"style\":");
  appendNumber(c.style, out);
  out->append(",\"r\":");
  appendRect(c.rect, out);
  out->append(",\"clip\":");
  appendRect(c.clip, out);
  out->append(",\"text\":");
  appendText(c.text, out);
  appendFlag("focused", c.focused, out);
  appendFlag("enabled", c.enabled, out);
  appendFlag("checked", c.checked, out);
  appendFlag("pushed", c.pushed, out);
  appendFlag("readOnly", c.read_only, out);
  // Caret and selection are sent for edit controls alone, and the items for lists alone, so a
  // reader of the JSON must look at "kind" before it expects them.
  if (c.kind == ControlKind::kEdit) {
    out->append(",\"caret\":");
    appendNumber(c.caret, out);
    out->append(",\"selection\":[");
    appendNumber(c.selection_start, out);
    out->push_back(',');
    appendNumber(c.selection_end, out);
    out->push_back(']');
  }
  if (c.kind == ControlKind::kList) {
    out->append(",\"items\":[");
    for (size_t i = 0; i < c.items.size(); ++i) {
      if (i > 0) out->push_back(',');
      appendText(c.items[i], out);
    }
    out->append("],\"selected\":");
    appendNumber(c.selection, out);
    out->append(",\"top\":");
    appendNumber(c.top_index, out);
  }
  out->push_back('}');
}

}  // namespace

// ---- Addresses ----

bool ParseWebAddress(std::string_view text, WebAddress* address) {
  // The result is built in a local and moved out at the end, so a refused text leaves *address as
  // it was. Without a colon the port stays at the default of WebAddress.
  WebAddress a;
  std::string_view host = text;
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    host = text.substr(0, colon);
    uint32_t port = 0;
    if (!parseUnsigned(text.substr(colon + 1), 65535, &port)) return false;
    a.port = static_cast<uint16_t>(port);
  }
  // ":8080" means this computer on port 8080. An entirely empty text has no colon, keeps its empty
  // host and is refused by isIpv4.
  if (host.empty() && colon != std::string_view::npos) host = "127.0.0.1";
  if (host == "localhost") host = "127.0.0.1";
  if (!isIpv4(host)) return false;
  a.host = std::string(host);
  *address = std::move(a);
  return true;
}

bool WebAddressIsLoopback(const WebAddress& address) noexcept {
  return address.host.compare(0, 4, "127.") == 0;
}

// ---- The token ----

std::string WebNewToken() {
  uint8_t bytes[kWebTokenBytes];
  size_t have = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on until the array is full. Another failure gives an empty token, on which the server refuses
  // to start.
  while (have < sizeof bytes) {
    const ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    have += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (const uint8_t b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

bool WebTokenMatches(std::string_view token, std::string_view given) noexcept {
  // An empty token would otherwise equal an empty given text, and a request without a token would
  // be let in.
  if (token.empty()) return false;
  // Every byte of the token is compared, whatever the given text holds.
  unsigned difference = token.size() == given.size() ? 0u : 1u;
  for (size_t i = 0; i < token.size(); ++i) {
    // Past the end of a shorter given text a zero stands in, so the read stays in bounds; the size
    // difference noted above already makes the result false.
    const auto g = i < given.size() ? static_cast<uint8_t>(given[i]) : 0u;
    difference |= static_cast<unsigned>(static_cast<uint8_t>(token[i]) ^ g);
  }
  volatile unsigned result = difference;
  return result == 0;
}

// Exactly one "token=" pair must be present: "token=a&token=b" counts two and gives an empty view,
// as does a query without one. WebTokenMatches then refuses it. The view points into the query,
// which must outlive it.
std::string_view WebQueryToken(std::string_view query) noexcept {
  std::string_view found;
  int count = 0;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.compare(0, 6, "token=") == 0) {
      found = pair.substr(6);
      ++count;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return count == 1 ? found : std::string_view{};
}

WebRequest WebClassifyRequest(std::string_view token, std::string_view path,
                              std::string_view query) noexcept {
  // The token is checked before the path, so a request without it gets the same answer for known
  // and unknown paths.
  if (!WebTokenMatches(token, WebQueryToken(query))) return WebRequest::kForbidden;
  if (path == "/") return WebRequest::kPage;
  if (path == "/socket") return WebRequest::kSocket;
  return WebRequest::kForbidden;
}

bool WebOriginMatches(std::string_view origin, std::string_view host) noexcept {
  constexpr std::string_view kScheme = "http://";
  return !host.empty() && origin.size() == kScheme.size() + host.size() &&
         origin.compare(0, kScheme.size(), kScheme) == 0 &&
         origin.substr(kScheme.size()) == host;
}

// ---- Frames ----

void WebAppendFrame(std::string_view payload, std::string* out) {
  // The length goes out as four bytes, lowest first, whatever the machine's byte order: 300
  // becomes 2C 01 00 00. WebTakeFrame reads it back in the same order.
  const auto n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out->append(payload);
}

// *offset moves just on a complete frame, so after kIncomplete the caller can append more bytes
// and try again from the same place. The payload is a view into buffer and is lost once buffer
// changes: use or copy it before erasing what was read.
WebFrame WebTakeFrame(const std::string& buffer, size_t* offset, std::string_view* payload,
                      size_t largest) noexcept {
  const size_t at = *offset;
  if (buffer.size() < at + 4) return WebFrame::kIncomplete;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(buffer[at + i])) << (8 * i);
  // Tested before waiting for the payload, so an oversized length ends the stream at once and the
  // buffer does not grow towards it.
  if (n > largest) return WebFrame::kBroken;
  // The subtraction cannot wrap, since the buffer holds at least at + 4 bytes here. With 10 bytes,
  // offset 0 and n = 6, exactly 6 remain, the frame is complete and the offset becomes 10.
  if (buffer.size() - at - 4 < n) return WebFrame::kIncomplete;
  *payload = std::string_view(buffer).substr(at + 4, n);
  *offset = at + 4 + n;
  return WebFrame::kComplete;
}

// ---- Messages from the page ----

// message -> "k" NAME MODS | "c" CODEPOINT | "t" COLUMN ROW | "w" COLUMN ROW DELTA
//          | "r" COLUMNS ROWS
bool WebDecodeInput(std::string_view message, WebInput* input) {
  // Three bytes are the least a message can have: the verb, a blank and one character. *input is
  // written once, after every check, so a refused message leaves it unchanged.
  if (message.size() < 3 || message.size() > kWebLargestInput || message[1] != ' ') return false;
  const char verb = message[0];
  const std::string_view rest = message.substr(2);
  WebInput in;
  std::string_view f[3];
  switch (verb) {
    case 'k': {
      uint32_t modifiers = 0;
      KeyToken token;
      // The modifiers are a bit set from 0 to 3: 1 is shift, 2 is control. They are added to those
      // the key name itself carries, so neither source can clear the other's. A name that parses
      // to something other than a key is refused.
      if (!fields(rest, f, 2) || !parseUnsigned(f[1], 3, &modifiers) ||
          !ParseKeyTokenName(f[0], &token) || token.kind != KeyToken::Kind::kKey) {
        return false;
      }
      in.kind = WebInput::Kind::kKey;
      in.key.kind = InputEvent::Kind::kKey;
      in.key.virtual_key = token.virtual_key;
      in.key.character = token.character;
      in.key.shift = token.shift || (modifiers & 1) != 0;
      in.key.control = token.control || (modifiers & 2) != 0;
      break;
    }
    case 'c': {
      uint32_t cp = 0;
      if (!fields(rest, f, 1) || !parseUnsigned(f[0], 0x10FFFF, &cp)) return false;
      in.kind = WebInput::Kind::kCharacter;
      // A refused or ignored character is still a well-formed message: the function returns true
      // and the flags tell the caller what became of it.
      const TuiInput r = TuiCharacterEvent(static_cast<char32_t>(cp), &in.key);
      in.refused = r == TuiInput::kRefused;
      in.ignored = r == TuiInput::kIgnored;
      break;
    }
    case 't':
    case 'w': {
      const size_t n = verb == 't' ? 2 : 3;
      if (!fields(rest, f, n) || !parseSigned(f[0], 100000, &in.column) ||
          !parseSigned(f[1], 100000, &in.row)) {
        return false;
      }
      in.kind = verb == 't' ? WebInput::Kind::kPress : WebInput::Kind::kWheel;
      if (verb == 'w') {
        // With the limit 1 and zero excluded, a wheel message carries a delta of -1 or 1.
        if (!parseSigned(f[2], 1, &in.delta) || in.delta == 0) return false;
      }
      break;
    }
    case 'r': {
      uint32_t columns = 0;
      uint32_t rows = 0;
      // The size must be 10 to 1000 columns by 3 to 1000 rows. It travels in the column and row
      // fields: "r 80 25" gives column 80 and row 25.
      if (!fields(rest, f, 2) || !parseUnsigned(f[0], 1000, &columns) ||
          !parseUnsigned(f[1], 1000, &rows) || columns < 10 || rows < 3) {
        return false;
      }
      in.kind = WebInput::Kind::kResize;
      in.column = static_cast<int32_t>(columns);
      in.row = static_cast<int32_t>(rows);
      break;
    }
    default:
      return false;
  }
  *input = in;
  return true;
}

// ---- The screen as JSON ----

void WebEncodeScreen(const ScreenModel& model, PixelSize cell, std::string* json) {
  json->clear();
  // The server recognises a screen by these first ten characters, {"screen": without blanks, and
  // replaces an older waiting screen with it. Another member in front, or a space, would stop
  // that.
  json->append("{\"screen\":{\"size\":[");
  appendNumber(model.size.columns, json);
  json->push_back(',');
  appendNumber(model.size.rows, json);
  json->append("],\"cell\":[");
  appendNumber(cell.width, json);
  json->push_back(',');
  appendNumber(cell.height, json);
  json->append("],\"windows\":[");
  for (size_t i = 0; i < model.windows.size(); ++i) {
    const WindowView& w = model.windows[i];
    if (i > 0) json->push_back(',');
    json->append("{\"r\":");
    appendRect(w.rect, json);
    json->append(",\"caption\":");
    appendText(w.caption, json);
    appendFlag("framed", w.framed, json);
    appendFlag("captioned", w.captioned, json);
    appendFlag("active", w.active, json);
    appendFlag("enabled", w.enabled, json);
    appendFlag("box", w.message_box, json);
    // A window without a bar has no such member at all, so absence, not a zero range, tells the
    // page that there is none.
    if (w.vertical_bar) appendBar("vbar", w.vertical, json);
    if (w.horizontal_bar) appendBar("hbar", w.horizontal, json);
    json->append(",\"controls\":[");
    for (size_t c = 0; c < w.controls.size(); ++c) {
      if (c > 0) json->push_back(',');
      appendControl(w.controls[c], json);
    }
    json->append("]}");
  }
  json->append("]}}");
}

// ---- The option ----

bool ApplyWebOption(int argc, const char* const* argv) {
  // The results go into the environment, where WebStart looks for the address, so this must run
  // before it. Later options override earlier ones, and arguments that are not this option are
  // passed over.
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.compare(0, 2, "--") == 0) {
      a.remove_prefix(2);
    } else if (!a.empty() && (a[0] == '-' || a[0] == '/')) {
      a.remove_prefix(1);
    } else {
      continue;
    }
    if (a.size() < 3 || strncasecmp(a.data(), "web", 3) != 0) continue;
    // The name must end here or be followed by "=" or ":", so "--website" is not taken for this
    // option.
    if (a.size() > 3 && a[3] != '=' && a[3] != ':') continue;
    // "--web" and "--web=" carry no address and leave ZUDA_WEB_ADDRESS as it is; WebStart uses its
    // default if that is unset or empty.
    if (a.size() > 4) {
      const std::string value(a.substr(4));
      WebAddress address;
      if (!ParseWebAddress(value, &address)) {
        std::fprintf(stderr, "zuda: --web needs ADDRESS:PORT, such as 127.0.0.1:8080 (not \"%s\")\n",
                     value.c_str());
        return false;
      }
      setenv("ZUDA_WEB_ADDRESS", value.c_str(), 1);
    }
    setenv("ZUDA_UI", "web", 1);
  }
  return true;
}

}  // namespace zuda
