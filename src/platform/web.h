// The browser back end of the window layer (ZUDA_UI=web, zuda --web[=ADDRESS:PORT]).
//
// Two kinds of process take part:
//  - the server (web_server.cpp): it serves one page and a WebSocket on ZUDA_WEB_ADDRESS
//    (127.0.0.1:8080 unless the user names another address) and prints, as the first line of
//    its standard output, the URL with a random token. A request without the token gets 403 and
//    nothing else; the WebSocket is also refused when its Origin is not the page's own. The
//    server runs no application: for each WebSocket it starts a program of its own (the same
//    executable, arguments and ZUDA_ROOT) and relays between the socket and that program. A
//    closed tab sends the program SIGHUP, which ends it at its next checkpoint (files closed,
//    indexes written); SIGTERM, SIGHUP or SIGINT to the server ends every session so, then the
//    server.
//  - the session program (web_session.cpp): a back end whose input comes from the page and which
//    sends the page the screen model after each event is handled.
//
// Between server and session program (a socket pair handed over as a file descriptor): frames
// of a 4-byte little-endian length and that many bytes, each frame one WebSocket text message
// unchanged. From the page (ASCII, fields separated by one blank):
//   k NAME MODS         a key by its key-script name (headless.h: enter, s-tab, f3, action, ...)
//                       with modifiers MODS (1 Shift, 2 Control, 3 both) added
//   c CODEPOINT         a typed character (Unicode, decimal)
//   t COLUMN ROW        a press at a screen cell
//   w COLUMN ROW DELTA  the wheel at a cell (DELTA -1 up, 1 down)
//   r COLUMNS ROWS      the page has room for this many cells
// To the page: JSON objects, {"screen": ...} (the whole screen model, see WebEncodeScreen) or
// {"beep": 1}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/tui.h"

namespace zuda {

// ---- Addresses ----

struct WebAddress {
  std::string host;  // an IPv4 address in dotted form
  uint16_t port = 8080;
};
inline constexpr const char* kWebDefaultAddress = "127.0.0.1:8080";

// address -> HOST [":" PORT] | ":" PORT; HOST is an IPv4 address or "localhost" (read as
// 127.0.0.1); PORT 0 .. 65535 (0: any free port). False for anything else.
bool ParseWebAddress(std::string_view text, WebAddress* address);
bool WebAddressIsLoopback(const WebAddress& address) noexcept;

// ---- The token ----

inline constexpr size_t kWebTokenBytes = 16;  // 128 bits, written as 32 hexadecimal digits
// A new token from the kernel's random source; "" when it cannot be read.
std::string WebNewToken();
// Whether given is the token, in time that does not depend on where they differ.
bool WebTokenMatches(std::string_view token, std::string_view given) noexcept;
// The value of the parameter "token" in a query ("a=1&token=XYZ"), or "" (also for a query that
// names it twice).
std::string_view WebQueryToken(std::string_view query) noexcept;

// What the server answers to a request for path with query: the page, the WebSocket, or 403.
enum class WebRequest : uint8_t { kForbidden, kPage, kSocket };
WebRequest WebClassifyRequest(std::string_view token, std::string_view path,
                              std::string_view query) noexcept;
// Whether the Origin of a WebSocket request is the page the server serves at host (the Host
// header): "http://" + host.
bool WebOriginMatches(std::string_view origin, std::string_view host) noexcept;

// ---- Frames between server and session ----

inline constexpr size_t kWebLargestFrame = 16u << 20;
inline constexpr size_t kWebLargestInput = 256;  // a message from the page
void WebAppendFrame(std::string_view payload, std::string* out);
enum class WebFrame : uint8_t { kIncomplete, kComplete, kBroken };
// Takes the first frame out of buffer (starting at *offset, advanced past it) into *payload.
WebFrame WebTakeFrame(const std::string& buffer, size_t* offset, std::string_view* payload,
                      size_t largest = kWebLargestFrame) noexcept;

// ---- Messages from the page ----

struct WebInput {
  enum class Kind : uint8_t { kKey, kCharacter, kPress, kWheel, kResize };
  Kind kind = Kind::kKey;
  InputEvent key;          // kKey and kCharacter (filled)
  bool refused = false;    // kCharacter: it has no byte in Windows-1252 (beep)
  bool ignored = false;    // kCharacter: a control character that means nothing
  int32_t column = 0;      // kPress, kWheel; kResize: columns
  int32_t row = 0;         // kPress, kWheel; kResize: rows
  int32_t delta = 0;       // kWheel
};
// False for a message that is none of the forms above (it is then dropped).
bool WebDecodeInput(std::string_view message, WebInput* input);

// The screen as the page draws it:
// {"screen":{"size":[COLUMNS,ROWS],"cell":[WIDTH,HEIGHT],"windows":[WINDOW...]}}
// WINDOW: {"r":[COLUMN,ROW,COLUMNS,ROWS] (the client area; the frame is the ring around it),
//   "caption":TEXT, "framed":0|1, "captioned":0|1, "active":0|1, "box":0|1,
//   "vbar":[MIN,MAX,PAGE,POS] and "hbar":[...] when shown, "controls":[CONTROL...]}
// CONTROL: {"id":N, "kind":"static"|"edit"|"button"|"check"|"radio"|"group"|"list"|"other",
//   "style":N, "r":[...], "clip":[...], "text":TEXT, "focused", "enabled", "checked", "pushed",
//   "read_only" (0|1), edits: "caret", "selection":[START,END]; lists: "items":[TEXT...],
//   "selected":N, "top":N}
// Texts are UTF-8; cells are multiplied by the cell size for pixels.
void WebEncodeScreen(const ScreenModel& model, PixelSize cell, std::string* json);

// ---- The page ----

// The page (HTML with its style and script), UTF-8.
std::string_view WebPage() noexcept;

// ---- Starting ----

// The --web option of the program's arguments ("--web", "--web=ADDRESS:PORT", also "-web" and
// "/web"): sets ZUDA_UI=web and, with an address, ZUDA_WEB_ADDRESS. False, with a line on stderr,
// for a bad address.
bool ApplyWebOption(int argc, const char* const* argv);

// Where ZUDA_UI=web starts. In the session program (started by the server) the back end of the
// page. Otherwise the server runs: it returns only when it cannot start (an error, with a line
// on stderr) and otherwise ends the process when it is asked to end.
ErrCode WebStart(std::unique_ptr<Backend>* backend);

// The session back end over a connected descriptor (taken over). It waits (at most
// waitMilliseconds) for the page's first size message before it returns.
std::unique_ptr<Backend> WebSessionBackend(int descriptor, int waitMilliseconds);

}  // namespace zuda
