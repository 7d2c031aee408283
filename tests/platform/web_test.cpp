// The browser back end's pieces that need no browser: addresses, the token and the requests it
// lets through, the frames between server and session, the page's messages, the screen as
// JSON, the --web option, and the session back end over a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/backend.h"
#include "platform/web.h"
#include "platform/window.h"

namespace zuda {
namespace {

// An accepted row gives the host and port the parser has to fill in. A row with no port falls back
// to 8080, and an empty host or localhost becomes 127.0.0.1. Port 0 is accepted, while 65536 is
// one more than a uint16_t can hold. Names other than localhost and IPv6 addresses are refused.
TEST(WebAddress, ParsesHostAndPortAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"0.0.0.0:80", true, "0.0.0.0", 80},
      {"192.168.1.20", true, "192.168.1.20", 8080},
      {"localhost:9000", true, "127.0.0.1", 9000},
      {":9001", true, "127.0.0.1", 9001},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:80x", false, "", 0},
      {"256.0.0.1:80", false, "", 0},
      {"1.2.3:80", false, "", 0},
      {"example.org:80", false, "", 0},
      {"", false, "", 0},
      {"[::1]:80", false, "", 0},
  };
  for (const Case& c : cases) {
    WebAddress a;
    ASSERT_EQ(ParseWebAddress(c.text, &a), c.ok) << c.text;
    // The host and port of a refused row are only fillers, so nothing is compared after a failed
    // parse.
    if (!c.ok) continue;
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
  }
  WebAddress a;
  ASSERT_TRUE(ParseWebAddress(kWebDefaultAddress, &a));
  EXPECT_TRUE(WebAddressIsLoopback(a));
  ASSERT_TRUE(ParseWebAddress("0.0.0.0:8080", &a));
  EXPECT_FALSE(WebAddressIsLoopback(a));
}

TEST(WebToken, IsRandomHexOf128Bits) {
  // A set drops duplicates, so 20 tokens leave 20 entries only if no two were equal.
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string t = WebNewToken();
    // Each random byte is written as two hex digits, lower case only, as the next check shows.
    ASSERT_EQ(t.size(), 2 * kWebTokenBytes);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(WebToken, OnlyTheExactTokenLetsARequestThrough) {
  // The near misses below are one digit short, one digit long, and wrong in the first digit only.
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(WebTokenMatches(token, token));
  EXPECT_FALSE(WebTokenMatches(token, token.substr(0, 31)));
  EXPECT_FALSE(WebTokenMatches(token, token + "0"));
  EXPECT_FALSE(WebTokenMatches(token, "1" + token.substr(1)));
  EXPECT_FALSE(WebTokenMatches(token, ""));
  EXPECT_FALSE(WebTokenMatches("", ""));  // no token, no access

  // The token has to be one whole query parameter, with its name in lower case, but it may stand
  // among others. Two tokens are refused even when both are right. The 31-digit prefix plus "0"
  // differs only in the last digit, where the real token has "f". A right token does not help a
  // path other than "/" and "/socket".
  struct Case {
    const char* path;
    std::string query;
    WebRequest expected;
  } cases[] = {
      {"/", "token=" + token, WebRequest::kPage},
      {"/", "a=1&token=" + token + "&b=2", WebRequest::kPage},
      {"/socket", "token=" + token, WebRequest::kSocket},
      {"/", "", WebRequest::kForbidden},
      {"/", "token=", WebRequest::kForbidden},
      {"/", "token=" + token.substr(0, 31) + "0", WebRequest::kForbidden},
      {"/", "Token=" + token, WebRequest::kForbidden},
      {"/", "token=" + token + "&token=" + token, WebRequest::kForbidden},
      {"/favicon.ico", "token=" + token, WebRequest::kForbidden},
      {"/../", "token=" + token, WebRequest::kForbidden},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WebClassifyRequest(token, c.path, c.query), c.expected) << c.path << "?" << c.query;
  }
}

TEST(WebToken, TheSocketsOriginMustBeThePage) {
  EXPECT_TRUE(WebOriginMatches("http://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_FALSE(WebOriginMatches("http://evil.example", "127.0.0.1:8080"));
  EXPECT_FALSE(WebOriginMatches("https://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_FALSE(WebOriginMatches("http://127.0.0.1:8080.evil", "127.0.0.1:8080"));
  EXPECT_FALSE(WebOriginMatches("", "127.0.0.1:8080"));
  EXPECT_FALSE(WebOriginMatches("http://", ""));
  EXPECT_FALSE(WebOriginMatches("null", "127.0.0.1:8080"));
}

TEST(WebFrame, RoundTripsAndRefusesBrokenLengths) {
  // Three payloads share one stream: a usual one, an empty one, and one of 70000 bytes, which is
  // more than a 16-bit length could express.
  std::string stream;
  WebAppendFrame("k enter 0", &stream);
  WebAppendFrame("", &stream);
  WebAppendFrame(std::string(70000, 'x'), &stream);
  size_t at = 0;
  std::string_view payload;
  ASSERT_EQ(WebTakeFrame(stream, &at, &payload), WebFrame::kComplete);
  EXPECT_EQ(payload, "k enter 0");
  ASSERT_EQ(WebTakeFrame(stream, &at, &payload), WebFrame::kComplete);
  // An empty payload is still a complete frame; the result code, not the payload's size, tells it
  // from a missing one.
  EXPECT_EQ(payload, "");
  // A frame cut anywhere is incomplete, and the offset stays.
  const std::string cut = stream.substr(0, stream.size() - 1);
  // The cut stream is tried with a copy of the offset, so that at still points to the third frame
  // for the full read below.
  size_t at2 = at;
  EXPECT_EQ(WebTakeFrame(cut, &at2, &payload), WebFrame::kIncomplete);
  EXPECT_EQ(at2, at);
  ASSERT_EQ(WebTakeFrame(stream, &at, &payload), WebFrame::kComplete);
  EXPECT_EQ(payload.size(), 70000u);
  // Running out of bytes exactly between two frames is incomplete, not broken, since more may
  // still arrive.
  EXPECT_EQ(WebTakeFrame(stream, &at, &payload), WebFrame::kIncomplete);
  // A length beyond the largest frame is a broken stream, not a huge allocation.
  const std::string huge("\xFF\xFF\xFF\x7F" "abc", 7);
  size_t at3 = 0;
  EXPECT_EQ(WebTakeFrame(huge, &at3, &payload), WebFrame::kBroken);
  // "k enter 0" is exactly 9 bytes, so it just fits a limit of 9. The empty frame fits too, and
  // the 70000-byte one is refused although all its bytes are there.
  size_t at4 = 0;
  EXPECT_EQ(WebTakeFrame(stream, &at4, &payload, 9), WebFrame::kComplete);
  EXPECT_EQ(WebTakeFrame(stream, &at4, &payload, 9), WebFrame::kComplete);
  EXPECT_EQ(WebTakeFrame(stream, &at4, &payload, 9), WebFrame::kBroken);
}

TEST(WebInput, DecodesThePagesMessagesAsTheTerminalsEvents) {
  WebInput in;
  ASSERT_TRUE(WebDecodeInput("k enter 0", &in));
  EXPECT_EQ(in.kind, WebInput::Kind::kKey);
  EXPECT_EQ(in.key.virtual_key, kKeyEnter);
  EXPECT_EQ(in.key.character, 13);
  // The prefix "s-" sets shift by itself, even though the number after the name is 0.
  ASSERT_TRUE(WebDecodeInput("k s-tab 0", &in));
  EXPECT_EQ(in.key.virtual_key, kKeyTab);
  EXPECT_TRUE(in.key.shift);
  // The number is a set of bits: 1 is shift and 2 is control, as the f11 message below shows. A
  // value of 4 is refused.
  ASSERT_TRUE(WebDecodeInput("k left 1", &in));
  EXPECT_EQ(in.key.virtual_key, kKeyLeft);
  EXPECT_TRUE(in.key.shift);
  EXPECT_FALSE(in.key.control);
  ASSERT_TRUE(WebDecodeInput("k action 0", &in));
  EXPECT_EQ(in.key.virtual_key, kKeyAction);
  ASSERT_TRUE(WebDecodeInput("k f11 2", &in));
  EXPECT_EQ(in.key.virtual_key, kKeyF11);
  EXPECT_TRUE(in.key.control);

  // The number is a Unicode code point in decimal. A letter also gets a virtual key, which is its
  // upper-case form: 97 gives 'a' with key 'A'.
  ASSERT_TRUE(WebDecodeInput("c 97", &in));
  EXPECT_EQ(in.kind, WebInput::Kind::kCharacter);
  EXPECT_EQ(in.key.character, 'a');
  EXPECT_EQ(in.key.virtual_key, 'A');
  ASSERT_TRUE(WebDecodeInput("c 247", &in));  // ÷
  EXPECT_EQ(in.key.character, 0xF7);
  // U+20AC maps to 0x80, as in Windows-1252. Cutting the code point to its low byte would give
  // 0xAC instead.
  ASSERT_TRUE(WebDecodeInput("c 8364", &in));  // € has a byte of its own
  EXPECT_EQ(in.key.character, 0x80);
  // The message is well formed, so decoding succeeds and the flag tells the caller. A false result
  // is kept for malformed messages.
  ASSERT_TRUE(WebDecodeInput("c 20320", &in));  // a character without a byte: refused
  EXPECT_TRUE(in.refused);
  ASSERT_TRUE(WebDecodeInput("c 1", &in));
  EXPECT_TRUE(in.ignored);

  ASSERT_TRUE(WebDecodeInput("t 12 3", &in));
  EXPECT_EQ(in.kind, WebInput::Kind::kPress);
  EXPECT_EQ(in.column, 12);
  EXPECT_EQ(in.row, 3);
  // The third number is the wheel's direction; 0 and 2 are refused below.
  ASSERT_TRUE(WebDecodeInput("w 1 2 -1", &in));
  EXPECT_EQ(in.kind, WebInput::Kind::kWheel);
  EXPECT_EQ(in.delta, -1);
  ASSERT_TRUE(WebDecodeInput("r 113 29", &in));
  EXPECT_EQ(in.kind, WebInput::Kind::kResize);
  EXPECT_EQ(in.column, 113);
  EXPECT_EQ(in.row, 29);

  // Each entry breaks one rule: missing or extra fields, unknown key names, numbers out of range,
  // a doubled or trailing space. 1114112 is 0x110000, one past the last Unicode code point. Sizes
  // fail when too narrow, too low or too wide.
  for (const char* bad : {"", "k", "k enter", "k entr 0", "k enter 4", "k dump 0",
                          "k click 3 0", "c", "c x", "c 1114112", "t 1", "t 1 2 3", "t a b",
                          "w 1 2 0", "w 1 2 2", "r 9 20", "r 80 2", "r 1001 20", "r 80  24",
                          "x 1 2", "k enter 0 "}) {
    EXPECT_FALSE(WebDecodeInput(bad, &in)) << '"' << bad << '"';
  }
  // A number of 300 digits has to be refused, not wrapped round to some valid code point.
  EXPECT_FALSE(WebDecodeInput("c " + std::string(300, '1'), &in));
}

TEST(WebScreen, EncodesTheModelAsJsonOfUtf8) {
  ScreenModel model;
  model.size = GridSize{40, 12};
  WindowView w;
  w.rect = CellRect{2, 1, 30, 8};
  // The caption holds a quote, a backslash and the byte F7, which has to come out as the two UTF-8
  // bytes C3 B7.
  w.caption = "Caja \"A\" \xF7 \\";
  w.framed = w.captioned = w.active = true;
  w.vertical_bar = true;
  // The JSON carries the first four values, in this order, and leaves out the last.
  w.vertical = ScrollInfo{0, 99, 10, 5, 0};
  ControlView edit;
  edit.identifier = 7;
  edit.kind = ControlKind::kEdit;
  edit.rect = edit.clip = CellRect{3, 2, 10, 1};
  edit.text = "a\tb";
  edit.focused = true;
  edit.caret = 2;
  ControlView list;
  list.identifier = 8;
  list.kind = ControlKind::kList;
  list.items = {"uno", "dos"};
  list.selection = 1;
  w.controls = {edit, list};
  model.windows.push_back(w);
  std::string json;
  WebEncodeScreen(model, PixelSize{9, 26}, &json);
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test. It fixes the member order and the absence of blanks.
  EXPECT_EQ(json.rfind("{\"screen\":{\"size\":[40,12],\"cell\":[9,26],\"windows\":[{\"r\":[2,1,30,8]", 0), 0u)
      << json;
  EXPECT_NE(json.find("\"caption\":\"Caja \\\"A\\\" \xC3\xB7 \\\\\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"vbar\":[0,99,10,5]"), std::string::npos) << json;
  // A bar the window does not have is left out altogether.
  EXPECT_EQ(json.find("\"hbar\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"kind\":\"edit\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"text\":\"a\\u0009b\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"caret\":2,\"selection\":[0,0]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"items\":[\"uno\",\"dos\"],\"selected\":1,\"top\":0"), std::string::npos)
      << json;
  // From the inside out, these close the controls, the window, the windows, the screen and the
  // outer object.
  EXPECT_EQ(json.substr(json.size() - 5), "]}]}}");
}

TEST(WebOption, ChoosesTheBrowserAndItsAddress) {
  // The option is handed on through the process environment, so values inherited from the shell or
  // set by an earlier test have to go first.
  unsetenv("ZUDA_UI");
  unsetenv("ZUDA_WEB_ADDRESS");
  const char* none[] = {"zuda", "/RUN:X"};
  EXPECT_TRUE(ApplyWebOption(2, none));
  EXPECT_EQ(std::getenv("ZUDA_UI"), nullptr);
  const char* plain[] = {"zuda", "--web"};
  EXPECT_TRUE(ApplyWebOption(2, plain));
  EXPECT_STREQ(std::getenv("ZUDA_UI"), "web");
  EXPECT_EQ(std::getenv("ZUDA_WEB_ADDRESS"), nullptr);
  const char* named[] = {"zuda", "--web=0.0.0.0:9000"};
  EXPECT_TRUE(ApplyWebOption(2, named));
  EXPECT_STREQ(std::getenv("ZUDA_WEB_ADDRESS"), "0.0.0.0:9000");
  const char* bad[] = {"zuda", "--web=somewhere"};
  EXPECT_FALSE(ApplyWebOption(2, bad));
  // This one merely begins with "--web". It counts as some other argument: accepted, with nothing
  // set. ZUDA_UI is cleared first because the cases above left it set.
  const char* other[] = {"zuda", "--website=1"};
  unsetenv("ZUDA_UI");
  EXPECT_TRUE(ApplyWebOption(2, other));
  EXPECT_EQ(std::getenv("ZUDA_UI"), nullptr);
  unsetenv("ZUDA_WEB_ADDRESS");
}

// The session back end over a socket pair: it takes the page's size, hands over its keys as
// events and sends the screen after each.
TEST(WebSession, TakesThePagesInputAndSendsTheScreen) {
  // pair[0] goes to the session, while the test plays the server on pair[1].
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::string out;
  WebAppendFrame("k enter 0", &out);  // before the size: kept for later
  WebAppendFrame("r 50 20", &out);
  WebAppendFrame("bogus", &out);
  WebAppendFrame("c 65", &out);
  // Everything is written before the session exists, so this single thread never has to wait for
  // itself.
  ASSERT_EQ(write(pair[1], out.data(), out.size()), static_cast<ssize_t>(out.size()));
  std::unique_ptr<Backend> backend = WebSessionBackend(pair[0], 2000);
  // Ownership moves to the window system below. The plain pointer is good until WindowSystemStop,
  // which is why that call comes last.
  Backend* b = backend.get();
  EXPECT_EQ(b->Size().columns, 50);
  EXPECT_EQ(b->Size().rows, 20);
  ASSERT_EQ(WindowSystemStartWith(std::move(backend)), 0);
  InputEvent e;
  ASSERT_TRUE(b->WaitInput(&e));
  EXPECT_EQ(e.kind, InputEvent::Kind::kKey);
  EXPECT_EQ(e.virtual_key, kKeyEnter);
  ASSERT_TRUE(b->WaitInput(&e));  // the size it has already is no event; bogus is dropped
  EXPECT_EQ(e.kind, InputEvent::Kind::kKey);
  EXPECT_EQ(e.character, 'A');
  // The screen went out before the first wait.
  char buffer[65536];
  const ssize_t n = read(pair[1], buffer, sizeof buffer);
  ASSERT_GT(n, 4);
  const std::string got(buffer, static_cast<size_t>(n));
  size_t at = 0;
  std::string_view payload;
  ASSERT_EQ(WebTakeFrame(got, &at, &payload), WebFrame::kComplete);
  EXPECT_EQ(payload.rfind("{\"screen\":{\"size\":[50,20]", 0), 0u) << payload;
  // The server's end closing is the end of input (no ending-signal handling in this test).
  close(pair[1]);
  EXPECT_FALSE(b->WaitInput(&e));
  WindowSystemStop();
}

}  // namespace
}  // namespace zuda
