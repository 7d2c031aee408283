// Text and list utilities; see text.h for the terms (views, pushed results, quote-aware
// searching, ItemList).
//
// Everything is built on two scans: the plain byte search and the quote-aware search, which
// skips each quoted stretch whole and gives up at an unclosed quote. Item access walks the
// separators with the same search (plain when the separator is NUL). Pushed results are sized
// first and then written in one pass into a single pushed string, or pushed at their largest
// size, filled, and handed back shortened through the frame; no result is built from
// intermediate strings.
#include "core/text.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/blocks.h"
#include "core/error_record.h"
#include "core/string_area.h"

namespace zuda {
namespace {

// Text lengths are 16 bits, so the last possible position is 65534 and kNotFound (0xFFFF) cannot
// be mistaken for a hit. Sizes are computed wider and compared with this limit before they are
// narrowed.
constexpr uint32_t kMaxLength = 0xFFFF;

constexpr bool isQuote(uint8_t c) { return c == '\'' || c == '"'; }
// White space as the C library's decimal reading skips it.
constexpr bool isSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Folds a to z and nothing else: Windows-1252 letters from 128 up, such as accented ones, come
// back unchanged, here and in lower.
constexpr uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
constexpr uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool inSet(StrVal set, uint8_t c) {
  return set.length != 0 && std::memchr(set.text, c, set.length) != nullptr;
}

// A view of bytes [from, to) of t (both within t).
StrVal slice(StrVal t, uint32_t from, uint32_t to) {
  return StrVal{t.text + from, static_cast<uint16_t>(to - from)};
}

// The empty view at the end of t.
StrVal endView(StrVal t) { return StrVal{t.text + t.length, 0}; }

// A pushed string lies in the string area's pool, which is writable memory seen through a const
// pointer. Pass a string this routine has just pushed, not a caller's view, which may point at a
// literal.
char* writable(StrVal pushed) { return const_cast<char*>(pushed.text); }

// First position in [start, t.length) whose byte satisfies match, skipping quoted stretches.
// A quote without a closing partner hides the rest of the text. Quote bytes are never matched.
template <typename Match>
uint16_t findQuoteAware(StrVal t, uint32_t start, Match match) {
  const uint32_t n = t.length;
  // The start must lie outside quoted stretches, because the scan knows nothing of earlier quotes
  // and would take a closing quote for an opening one. Searching a'b,c',d for a comma from 0 meets
  // the quote at 1, finds its partner at 5, resumes at 6 and reports the comma there; the comma at
  // 3 is skipped.
  uint32_t s = start;
  while (s < n) {
    uint32_t q = s;
    for (; q < n && !isQuote(t[q]); ++q) {
      if (match(t[q])) return static_cast<uint16_t>(q);
    }
    if (q >= n) return kNotFound;
    // The partner must be the same quote character, so the apostrophe in "it's" does not end the
    // stretch. Resuming one past the partner means every round moves forward.
    const void* close = std::memchr(t.text + q + 1, t.text[q], n - q - 1);
    if (close == nullptr) return kNotFound;
    s = static_cast<uint32_t>(static_cast<const char*>(close) - t.text) + 1;
  }
  return kNotFound;
}

// Number of occurrences of ch in [from, to) of t, searched as FindChar does from `from`.
uint32_t countChar(StrVal t, uint32_t from, uint32_t to, char ch, bool plain) {
  // Cutting the view at `to` bounds the search, since FindChar has no end argument. In the
  // quote-aware case both ends must lie outside quoted stretches, or a quote whose partner was cut
  // off would hide what follows it; Between passes positions of brackets found outside quotes.
  const StrVal part{t.text, static_cast<uint16_t>(to)};
  uint32_t count = 0;
  for (uint32_t p = FindChar(part, static_cast<uint16_t>(from), ch, plain); p != kNotFound;
       p = FindChar(part, static_cast<uint16_t>(p + 1), ch, plain)) {
    ++count;
    if (p + 1 >= to) break;
  }
  return count;
}

// Walks the items of a list one by one, exactly as item n is addressed: after an item without
// a following separator the rest is empty and every further item is the empty view at the end.
class ItemCursor {
 public:
  // Goes through the list in one pass, where asking ItemPosition for each n would rescan from the
  // start every time. The text must not be an error value. There is no end signal, so callers
  // bound the walk with ItemCount.
  ItemCursor(StrVal text, char separator) : text_(text), separator_(separator) {}
  StrVal next() {
    // Reached after a trailing separator ("a," gives "a", then an empty item) as well as past the
    // last item. The view is empty but not null, so it does not read as an error value.
    if (pos_ >= text_.length) return endView(text_);
    const uint16_t s = FindChar(text_, static_cast<uint16_t>(pos_), separator_, separator_ == 0);
    const uint32_t end = s == kNotFound ? text_.length : s;
    const StrVal item = slice(text_, pos_, end);
    pos_ = s == kNotFound ? text_.length : end + 1u;
    return item;
  }

 private:
  StrVal text_;
  char separator_;
  uint32_t pos_ = 0;
};

bool sameBytes(StrVal a, StrVal b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, a.length) == 0);
}

// Appends bytes to a pushed string that was sized for them beforehand.
struct Writer {
  // The next byte to write. Routines that do not know their final size beforehand subtract the
  // start of the string from it to get the length.
  char* at;
  void put(StrVal s) {
    // There is no bounds check here: the sizing done before the push must match the sequence of
    // put calls exactly, or at least be an upper limit for it.
    if (s.length != 0) std::memmove(at, s.text, s.length);
    at += s.length;
  }
  void put(char c) { *at++ = c; }
  void repeat(char c, uint32_t n) {
    std::memset(at, static_cast<unsigned char>(c), n);
    at += n;
  }
};

// Pushes a string of `length` bytes (kStringTooLong beyond 65535) to be filled by the caller.
StrVal pushSized(uint32_t length) {
  // The length arrives in 32 bits so that sums of 16-bit lengths can be checked first: 65535 + 2
  // is refused, where a 16-bit value would have wrapped to 1.
  if (length > kMaxLength) return ErrStr(err::kStringTooLong);
  return AreaPush(static_cast<uint16_t>(length), kNoFill);
}

// Position of name + suffix from start, found as FindText finds a pattern.
uint16_t findKeyword(StrVal t, StrVal name, char suffix, bool plain, uint32_t start) {
  // Name and suffix are compared separately, which saves building the joined pattern. The name
  // must not be empty, since its first byte drives the search; keywordSpan checks that.
  const uint32_t need = name.length + 1u;
  for (uint32_t s = start; s < t.length;) {
    const uint16_t p = FindChar(t, static_cast<uint16_t>(s), name.text[0], plain);
    // When the pattern no longer fits at this hit it cannot fit at a later one, which lies further
    // right.
    if (p == kNotFound || p + need > t.length) return kNotFound;
    if (std::memcmp(t.text + p, name.text, name.length) == 0 &&
        t.text[p + name.length] == suffix) {
      return p;
    }
    s = p + 1u;
  }
  return kNotFound;
}

// Keeps a longer name from answering for a shorter one: in "ab=1" the b is preceded by a, so a
// search for "b" rejects it. In plain mode a NUL is the one separator, and a blank or slash in
// front does not count.
bool keywordBoundary(uint8_t before, bool plain) {
  if (plain) return before == 0;
  return before == ':' || before == ' ' || before == '&' || before == '/' || before == 0;
}

// The value of the keyword as a view (nothing pushed); kNotFound position when absent.
TextSpan keywordSpan(StrVal t, StrVal name, bool plain) {
  if (name.length == 0) return {};
  // The whole text is searched for the colon form before the equals form is tried, so the form
  // outranks the position: in "a=1 a:2" the value of a is "2".
  for (char suffix : {':', '='}) {
    for (uint32_t start = 0;;) {
      const uint16_t hit = findKeyword(t, name, suffix, plain, start);
      if (hit == kNotFound) break;
      if (hit == 0 || keywordBoundary(t[hit - 1], plain)) {
        const uint32_t from = hit + name.length + 1u;
        uint32_t to = t.length;
        if (from < t.length) {
          // The quote-aware stop search lets a quoted value hold separators: in name='a b' the
          // value runs to the closing quote, quotes included, and KeywordValue can strip them. An
          // unclosed quote makes the value run to the end of the text. In plain mode the value
          // ends at the next NUL.
          const uint16_t stop =
              plain ? FindChar(t, static_cast<uint16_t>(from), '\0', true)
                    : FindAny(t, static_cast<uint16_t>(from), Lit(": &/"), false);
          if (stop != kNotFound) to = stop;
        }
        return TextSpan{static_cast<uint16_t>(from), static_cast<uint16_t>(to - from)};
      }
      // A rejected hit may sit inside a longer name, so the search goes on from the next byte and
      // not from behind the keyword.
      start = hit + 1u;
    }
  }
  return {};
}

}  // namespace

// ---- Search -------------------------------------------------------------------------------

uint16_t FindChar(StrVal text, uint16_t start, char ch, bool plain) noexcept {
  // A start at or beyond the end is a normal "nothing found". The repeated searches in this file
  // rely on that when they continue at p + 1 after a hit on the last byte.
  if (text.IsError() || start >= text.length) return kNotFound;
  if (plain) {
    const void* hit = std::memchr(text.text + start, ch, text.length - start);
    return hit == nullptr ? kNotFound
                          : static_cast<uint16_t>(static_cast<const char*>(hit) - text.text);
  }
  const uint8_t want = static_cast<uint8_t>(ch);
  return findQuoteAware(text, start, [want](uint8_t c) { return c == want; });
}

uint16_t FindAny(StrVal text, uint16_t start, StrVal set, bool plain) noexcept {
  if (text.IsError() || set.IsError() || start >= text.length || set.length == 0) {
    return kNotFound;
  }
  if (plain) {
    // A set of one byte needs no table; the plain FindChar does it with a single memchr.
    if (set.length == 1) return FindChar(text, start, set.text[0], true);
    // A bit per byte value: one look per byte of the text, whatever the set's length.
    uint8_t member[32] = {};
    for (uint16_t k = 0; k < set.length; ++k) {
      const auto c = static_cast<uint8_t>(set.text[k]);
      // The upper five bits of the byte choose the table entry and the lower three the bit in it:
      // 'A' is 65, so it is bit 1 of entry 8. Duplicates in the set merely set the same bit again.
      member[c >> 3] = static_cast<uint8_t>(member[c >> 3] | (1u << (c & 7)));
    }
    for (uint32_t i = start; i < text.length; ++i) {
      const auto c = static_cast<uint8_t>(text.text[i]);
      if ((member[c >> 3] >> (c & 7)) & 1u) return static_cast<uint16_t>(i);
    }
    return kNotFound;
  }
  return findQuoteAware(text, start, [set](uint8_t c) { return inSet(set, c); });
}

// Finds candidates by the pattern's first byte and compares the rest directly. In the quote-aware
// case only that first byte has to lie outside quotes, and a pattern that begins with a quote is
// not found at all, because quote bytes do not match there.
uint16_t FindText(StrVal text, StrVal pattern, bool plain, uint16_t start) noexcept {
  if (text.IsError() || pattern.IsError() || pattern.length == 0) return kNotFound;
  for (uint32_t s = start; s < text.length;) {
    const uint16_t p = FindChar(text, static_cast<uint16_t>(s), pattern.text[0], plain);
    if (p == kNotFound || p + static_cast<uint32_t>(pattern.length) > text.length) {
      return kNotFound;
    }
    if (std::memcmp(text.text + p, pattern.text, pattern.length) == 0) return p;
    // Going on at p + 1 rather than behind the pattern lets a match overlap a failed candidate:
    // "aab" is found at 1 in "aaab".
    s = p + 1u;
  }
  return kNotFound;
}

uint16_t FindLastChar(StrVal text, char ch, bool plain) noexcept {
  if (text.IsError()) return kNotFound;
  if (plain) {
    for (uint32_t i = text.length; i > 0; --i) {
      if (text.text[i - 1] == ch) return static_cast<uint16_t>(i - 1);
    }
    return kNotFound;
  }
  // The quote-aware case has to run forward and remember the last hit, since which quotes pair up
  // is decided from the left.
  uint16_t last = kNotFound;
  for (uint16_t p = FindChar(text, 0, ch, false); p != kNotFound;
       p = FindChar(text, static_cast<uint16_t>(p + 1), ch, false)) {
    last = p;
  }
  return last;
}

uint16_t FindLastAny(StrVal text, StrVal set, bool plain) noexcept {
  uint16_t last = kNotFound;
  for (uint16_t p = FindAny(text, 0, set, plain); p != kNotFound;
       p = FindAny(text, static_cast<uint16_t>(p + 1), set, plain)) {
    last = p;
  }
  return last;
}

// Successive searches start one byte further on, so overlapping matches count: the last "aa" in
// "aaa" is at 1. CountOccurrences steps over whole matches instead.
uint16_t FindLastText(StrVal text, StrVal pattern, bool plain) noexcept {
  uint16_t last = kNotFound;
  for (uint16_t p = FindText(text, pattern, plain, 0); p != kNotFound;
       p = FindText(text, pattern, plain, static_cast<uint16_t>(p + 1))) {
    last = p;
  }
  return last;
}

uint16_t CountOccurrences(StrVal text, StrVal pattern, bool plain) noexcept {
  uint16_t count = 0;
  for (uint32_t p = FindText(text, pattern, plain, 0); p != kNotFound;) {
    ++count;
    // Matches do not overlap: "aaaa" holds "aa" twice. ReplaceAll sizes its result with this count
    // and steps the same way; change one and the other must follow.
    const uint32_t next = p + pattern.length;
    if (next >= text.length) break;
    p = FindText(text, pattern, plain, static_cast<uint16_t>(next));
  }
  return count;
}

// Takes the first closing character and then the last opening one before it, which gives a pair
// with no other pair inside. In "(a(b)c)" the close is at 4 and the open at 2, so the span is
// position 3, length 1: "b". A missing partner gives a default span.
TextSpan InnermostPair(StrVal text, char open, char close, bool plain) noexcept {
  const uint16_t c = FindChar(text, 0, close, plain);
  if (c == kNotFound) return {};
  const uint16_t o = FindLastChar(StrVal{text.text, c}, open, plain);
  if (o == kNotFound) return {};
  return TextSpan{static_cast<uint16_t>(o + 1), static_cast<uint16_t>(c - o - 1)};
}

// ---- Items --------------------------------------------------------------------------------

TextSpan ItemPosition(StrVal text, char separator, uint16_t n) noexcept {
  if (text.IsError()) return {};
  // An absent item is an empty span at the end of the text, which differs from the default span
  // given for an error value. SetItem depends on this position to write an item behind a trailing
  // separator.
  const TextSpan none{text.length, 0};
  if (n == 0) return none;
  const bool plain = separator == '\0';
  uint32_t pos = 0;
  // Steps over n - 1 separators. For item 2 of "a,bc,d" the position becomes 2, and the next
  // separator at 4 gives length 2.
  for (uint32_t i = 1; i < n; ++i) {
    if (pos >= text.length) return none;
    const uint16_t s = FindChar(text, static_cast<uint16_t>(pos), separator, plain);
    if (s == kNotFound) return none;
    pos = s + 1u;
  }
  if (pos >= text.length) return none;
  const uint16_t s = FindChar(text, static_cast<uint16_t>(pos), separator, plain);
  const uint32_t end = s == kNotFound ? text.length : s;
  return TextSpan{static_cast<uint16_t>(pos), static_cast<uint16_t>(end - pos)};
}

// The result is a view into the text and nothing is pushed, so it lives no longer than the text
// does. An absent item is an empty text, not an error.
StrVal Item(StrVal text, char separator, uint16_t n) noexcept {
  if (text.IsError()) return text;
  const TextSpan span = ItemPosition(text, separator, n);
  return StrVal{text.text + span.position, span.length};
}

uint16_t ItemCount(StrVal text, char separator) noexcept {
  if (text.IsError() || text.length == 0) return 0;
  const bool plain = separator == '\0';
  // The loop below stops once a separator ends the text, so the empty item behind it is counted
  // here: "a,b," starts at 1 and adds 2, giving 3, while "a,b" starts at 0 and gives 2. An empty
  // text has no items.
  uint32_t count = text.text[text.length - 1] == separator ? 1 : 0;
  for (uint32_t pos = 0; pos < text.length;) {
    const uint16_t s = FindChar(text, static_cast<uint16_t>(pos), separator, plain);
    ++count;
    if (s == kNotFound) break;
    pos = s + 1u;
  }
  // A text of 65535 separators has 65536 items, one more than the return type can hold.
  return static_cast<uint16_t>(count > kMaxLength ? kMaxLength : count);
}

StrVal RestAfterFirstItem(StrVal text, char separator) noexcept {
  if (text.IsError()) return text;
  const uint16_t s = FindChar(text, 0, separator, separator == '\0');
  if (s == kNotFound) return endView(text);
  return slice(text, s + 1u, text.length);
}

uint16_t ItemIndex(StrVal list, StrVal item, char separator) noexcept {
  // No item can be longer than its list. The returned index counts from 1, which leaves 0 free for
  // "not in the list"; an empty item is not found in an empty list, as that has no items.
  if (list.IsError() || item.IsError() || list.length < item.length) return 0;
  const uint16_t count = ItemCount(list, separator);
  ItemCursor cursor(list, separator);
  for (uint32_t i = 1; i <= count; ++i) {
    if (sameBytes(cursor.next(), item)) return static_cast<uint16_t>(i);
  }
  return 0;
}

int32_t ItemAsNumber(StrVal text, char separator, uint16_t n) noexcept {
  // ItemTrim's upper-casing changes nothing a number reading looks at (the truth-word test
  // upper-cases for itself), so the fitted item is read as a view.
  if (text.IsError()) return 0;
  return NumberReading(Unquote(TrimBlanks(Item(text, separator, n), kTrimBoth)));
}

// The sign of n picks the operation: negative removes item -n, 0 appends, positive replaces that
// item or extends the list to reach it. Each successful path pushes one new string and leaves the
// input alone.
StrVal SetItem(StrVal text, StrVal replacement, char separator, int32_t n) noexcept {
  if (ErrCode e = StrCheck(text)) return ErrStr(e);
  if (ErrCode e = StrCheck(replacement)) return ErrStr(e);
  const uint32_t count = ItemCount(text, separator);

  if (n < 0) {
    // Negated in 64 bits, because the magnitude of the lowest 32-bit value does not fit in an
    // int32_t. Removing an item that does not exist yields an unchanged copy.
    const int64_t wanted = -static_cast<int64_t>(n);
    if (wanted > count) return AreaPushCopy(text);
    const auto k = static_cast<uint32_t>(wanted);
    if (count == 1) return AreaPush(0, kNoFill);
    const TextSpan span = ItemPosition(text, separator, static_cast<uint16_t>(k));
    // The item goes with the separator after it; the last item with the one before it.
    uint32_t from = span.position;
    uint32_t to = span.position + span.length;
    // Removing item 1 of "a,b" also takes the comma at 1 and leaves "b"; removing item 2 takes the
    // comma before it and leaves "a". The length test covers an item that already reaches the end
    // of the text, so that no byte beyond it is taken.
    if (k < count && to < text.length) {
      ++to;
    } else if (from > 0) {
      --from;
    }
    StrVal out = pushSized(text.length - (to - from));
    if (out.IsError()) return out;
    Writer w{writable(out)};
    w.put(slice(text, 0, from));
    w.put(slice(text, to, text.length));
    return out;
  }

  // An append is a replacement of the item one past the last, so it goes through the extension
  // path below.
  const uint32_t target = n == 0 ? count + 1 : static_cast<uint32_t>(n);
  if (target > kMaxLength) return ErrStr(err::kStringTooLong);
  if (target <= count) {
    const TextSpan span = ItemPosition(text, separator, static_cast<uint16_t>(target));
    StrVal out = pushSized(static_cast<uint32_t>(text.length) - span.length + replacement.length);
    if (out.IsError()) return out;
    Writer w{writable(out)};
    w.put(slice(text, 0, span.position));
    w.put(replacement);
    w.put(slice(text, span.position + span.length, text.length));
    return out;
  }
  // Extend: separators so that the replacement becomes item `target`.
  const uint32_t separators = count == 0 ? target - 1 : target - count;
  StrVal out = pushSized(text.length + separators + replacement.length);
  if (out.IsError()) return out;
  Writer w{writable(out)};
  w.put(text);
  w.repeat(separator, separators);
  w.put(replacement);
  return out;
}

ItemArray SplitItems(StrVal text, char separator) noexcept {
  ItemArray result;
  if (ErrCode e = StrCheck(text)) {
    result.error = e;
    return result;
  }
  const uint32_t count = ItemCount(text, separator);
  // Pushed texts are aligned to 4 bytes only; the array is placed on the next boundary that
  // a StrVal needs inside a string padded for it.
  const uint32_t bytes = count * sizeof(StrVal) + alignof(StrVal);
  if (bytes > kMaxLength) {
    result.error = err::kStringTooLong;
    return result;
  }
  const StrVal block = AreaPush(static_cast<uint16_t>(bytes), 0);
  if (block.IsError()) {
    result.error = block.length;
    return result;
  }
  void* raw = writable(block);
  size_t space = bytes;
  void* aligned = std::align(alignof(StrVal), count * sizeof(StrVal), raw, space);
  auto* items = static_cast<StrVal*>(aligned);
  ItemCursor cursor(text, separator);
  // The elements are views into the original text, so both that text and the pushed array must
  // stay alive while the result is used. Releasing the area to a mark taken before the call ends
  // the array.
  for (uint32_t i = 0; i < count; ++i) new (items + i) StrVal(cursor.next());
  result.count = static_cast<uint16_t>(count);
  result.items = items;
  return result;
}

uint16_t LongestItem(StrVal text, char separator, int mode) noexcept {
  if (text.IsError()) return 0;
  const bool shortest = mode == kShortest;
  // The search for the shortest starts at the text's own length, which no item exceeds. Items are
  // measured without their enclosing quotes but with their blanks. An empty text gives 0 in either
  // mode.
  uint16_t best = shortest ? text.length : 0;
  const uint16_t count = ItemCount(text, separator);
  ItemCursor cursor(text, separator);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t len = Unquote(cursor.next()).length;
    if (shortest ? len < best : len > best) best = len;
  }
  return best;
}

namespace {

// Writes (or, with a null writer, only measures) the items of `from` that are (keep_in
// true) or are not (false) items of `other`, each after the joiner when the result already
// holds an item. `items` is the number of items already written.
uint32_t joinItems(StrVal from, char separator, StrVal other, char other_separator,
                   StrVal joiner, uint32_t items, Writer* w) {
  uint32_t length = 0;
  const uint16_t count = ItemCount(from, separator);
  ItemCursor cursor(from, separator);
  for (uint32_t i = 0; i < count; ++i) {
    const StrVal item = cursor.next();
    // Items that occur in `other` are skipped. Items are not compared with those already written,
    // so a duplicate within `from` is kept.
    if (ItemIndex(other, item, other_separator) != 0) continue;
    if (items++ > 0) {
      length += joiner.length;
      if (w) w->put(joiner);
    }
    length += item.length;
    if (w) w->put(item);
  }
  return length;
}

}  // namespace

StrVal ListUnion(StrVal list_a, char separator_a, StrVal list_b, char separator_b,
                 StrVal joiner) noexcept {
  for (StrVal s : {list_a, list_b, joiner}) {
    if (ErrCode e = StrCheck(s)) return ErrStr(e);
  }
  const uint32_t items_a = ItemCount(list_a, separator_a);
  // This first pass only measures. The second must get the same arguments, items_a included,
  // because that count decides whether a joiner comes before the first added item and so the
  // number of bytes written.
  const uint32_t added = joinItems(list_b, separator_b, list_a, separator_a, joiner, items_a,
                                   nullptr);
  StrVal out = pushSized(list_a.length + added);
  if (out.IsError()) return out;
  Writer w{writable(out)};
  // The first list is copied as it stands with its own separators; the joiner goes in front of
  // added items only. "a,b" and "b,c" with the joiner ";" give "a,b;c".
  w.put(list_a);
  joinItems(list_b, separator_b, list_a, separator_a, joiner, items_a, &w);
  return out;
}

StrVal ListDifference(StrVal list_a, char separator_a, StrVal list_b, char separator_b,
                      StrVal joiner) noexcept {
  for (StrVal s : {list_a, list_b, joiner}) {
    if (ErrCode e = StrCheck(s)) return ErrStr(e);
  }
  const uint32_t length = joinItems(list_a, separator_a, list_b, separator_b, joiner, 0, nullptr);
  StrVal out = pushSized(length);
  if (out.IsError()) return out;
  Writer w{writable(out)};
  joinItems(list_a, separator_a, list_b, separator_b, joiner, 0, &w);
  return out;
}

bool RangeCheck(StrVal range, int32_t value) noexcept {
  if (range.IsError()) return false;
  // The upper bound is the last item, so a single number such as "5" serves as both bounds. The
  // hyphen separates, so a negative bound has to be quoted: '-5'-3 runs from -5 to 3.
  const int32_t low = ItemAsNumber(range, '-', 1);
  const int32_t high = ItemAsNumber(range, '-', ItemCount(range, '-'));
  return low <= value && value <= high;
}

uint16_t RangeIndex(StrVal ranges, int32_t value) noexcept {
  if (ranges.IsError()) return 0;
  const uint16_t count = ItemCount(ranges, ',');
  ItemCursor cursor(ranges, ',');
  for (uint32_t i = 1; i <= count; ++i) {
    if (RangeCheck(cursor.next(), value)) return static_cast<uint16_t>(i);
  }
  return 0;
}

// ---- Trimming, quoting, case --------------------------------------------------------------

StrVal TrimBlanks(StrVal text, int mode) noexcept { return TrimSet(text, mode, Lit(" \t")); }

// Moves the two ends inward and returns a view; nothing is pushed. When all bytes belong to the
// set the ends meet and the result is an empty text.
StrVal TrimSet(StrVal text, int mode, StrVal set) noexcept {
  if (text.IsError()) return text;
  if (set.IsError()) return set;
  uint32_t from = 0;
  uint32_t to = text.length;
  if (mode & kTrimLeft) {
    while (from < to && inSet(set, text[from])) ++from;
  }
  if (mode & kTrimRight) {
    while (to > from && inSet(set, text[to - 1])) --to;
  }
  return slice(text, from, to);
}

StrVal Unquote(StrVal text) noexcept {
  // At least two bytes are needed, or a lone quote would be taken as its own partner. One layer is
  // removed, and only when both ends are the same quote character.
  if (text.IsError() || text.length < 2) return text;
  const uint8_t first = text[0];
  if (isQuote(first) && text[text.length - 1] == first) return slice(text, 1, text.length - 1u);
  return text;
}

StrVal ItemTrim(StrVal text) noexcept {
  if (ErrCode e = StrCheck(text)) return ErrStr(e);
  const StrVal fitted = Unquote(TrimBlanks(text, kTrimBoth));
  StrVal out = AreaPushCopy(fitted);
  // Upper-casing applies only when nothing was stripped: "ab" becomes "AB", while " ab " and 'ab'
  // keep their case. Quotes are thus a way to protect the case of an item.
  if (out.IsError() || fitted.length != text.length) return out;
  char* p = writable(out);
  for (uint32_t i = 0; i < out.length; ++i) p[i] = static_cast<char>(upper(out[i]));
  return out;
}

// A character that opens no bracket pair is its own partner. This is what lets Enclose, Between
// and IsEnclosed handle quotes and other symmetric delimiters.
char BracketPartner(char open) noexcept {
  static constexpr char kPairs[] = "[](){}<>";
  for (int i = 0; i < 8; i += 2) {
    if (kPairs[i] == open) return kPairs[i + 1];
  }
  return open;
}

StrVal Enclose(StrVal text, char open) noexcept {
  if (ErrCode e = StrCheck(text)) return ErrStr(e);
  StrVal out = pushSized(text.length + 2u);
  if (out.IsError()) return out;
  Writer w{writable(out)};
  w.put(open);
  w.put(text);
  w.put(BracketPartner(open));
  return out;
}

StrVal Quote(StrVal text, char preferred) noexcept {
  if (ErrCode e = StrCheck(text)) return ErrStr(e);
  if (!isQuote(static_cast<uint8_t>(preferred))) return ErrStr(err::kBadInputData);
  const char other = preferred == '"' ? '\'' : '"';
  // There is no escaping: a text holding the preferred quote gets the other one, and a text
  // holding both cannot be quoted and gives kBadInputData.
  const bool has_preferred = inSet(text, static_cast<uint8_t>(preferred));
  if (has_preferred && inSet(text, static_cast<uint8_t>(other))) {
    return ErrStr(err::kBadInputData);
  }
  return Enclose(text, has_preferred ? other : preferred);
}

StrVal Between(StrVal text, char open, bool plain) noexcept {
  if (text.IsError()) return text;
  const char close = BracketPartner(open);
  const uint16_t o = FindChar(text, 0, open, plain);
  if (o == kNotFound) return endView(text);
  uint16_t c = FindChar(text, static_cast<uint16_t>(o + 1), close, plain);
  if (c == kNotFound) return endView(text);
  if (open != close) {
    // Extend to the next closing character until the candidate holds as many of each.
    uint32_t opens = countChar(text, o + 1u, c, open, plain);
    uint32_t closes = countChar(text, o + 1u, c, close, plain);
    // For "(a(b)c)" the first close is at 4, with one open and no close before it. Moving on to
    // the close at 6 adds the one at 4, the counts agree, and the result is "a(b)c". Counting
    // restarts at the old c so that this bracket itself is included.
    while (opens != closes) {
      const uint16_t next = FindChar(text, static_cast<uint16_t>(c + 1), close, plain);
      if (next == kNotFound) return endView(text);
      opens += countChar(text, c, next, open, plain);
      closes += countChar(text, c, next, close, plain);
      c = next;
    }
  }
  return slice(text, o + 1u, c);
}

bool IsEnclosed(StrVal text, char open) noexcept {
  return !text.IsError() && text.length > 1 && text.text[0] == open &&
         text.text[text.length - 1] == BracketPartner(open);
}

bool EqualIgnoringCase(StrVal a, StrVal b) noexcept {
  if (a.length != b.length) return false;
  for (uint16_t i = 0; i < a.length; ++i) {
    uint8_t x = static_cast<uint8_t>(a.text[i]);
    uint8_t y = static_cast<uint8_t>(b.text[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<uint8_t>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

StrVal CaseConvert(StrVal text, int mode) noexcept {
  StrVal out = AreaPushCopy(text);
  if (out.IsError()) return out;
  char* p = writable(out);
  for (uint32_t i = 0; i < out.length; ++i) {
    p[i] = static_cast<char>(mode == kToUpper ? upper(out[i]) : lower(out[i]));
  }
  return out;
}

StrVal TranslateBytes(StrVal text, StrVal from, StrVal to) noexcept {
  for (StrVal s : {from, to}) {
    if (ErrCode e = StrCheck(s)) return ErrStr(e);
  }
  StrVal out = AreaPushCopy(text);
  if (out.IsError()) return out;
  char* p = writable(out);
  for (uint32_t i = 0; i < out.length; ++i) {
    const void* hit = from.length ? std::memchr(from.text, p[i], from.length) : nullptr;
    if (hit == nullptr) continue;
    const auto index = static_cast<uint32_t>(static_cast<const char*>(hit) - from.text);
    // A byte whose index lies beyond the end of `to` stays as it is: with from "abc" and to "xy",
    // "cab" becomes "cxy". For a byte listed twice in `from`, the first place counts.
    if (index < to.length) p[i] = to.text[index];
  }
  return out;
}

StrVal KeepOnly(StrVal text, StrVal set) noexcept {
  if (ErrCode e = StrCheck(text)) return ErrStr(e);
  if (ErrCode e = StrCheck(set)) return ErrStr(e);
  // The frame must take its mark before the push. Return then releases the full-size string and
  // pushes the filled part at the same place, so the caller is left with one string of the exact
  // length; the early error exit releases to the mark through the destructor.
  AreaFrame frame;
  StrVal out = AreaPush(text.length, kNoFill);
  if (out.IsError()) return out;
  Writer w{writable(out)};
  for (uint32_t i = 0; i < text.length; ++i) {
    if (inSet(set, text[i])) w.put(text.text[i]);
  }
  return frame.Return(StrVal{out.text, static_cast<uint16_t>(w.at - out.text)});
}

StrVal Collapse(StrVal text, char ch, bool plain) noexcept {
  if (ErrCode e = StrCheck(text)) return ErrStr(e);
  AreaFrame frame;
  StrVal out = AreaPush(text.length, kNoFill);
  if (out.IsError()) return out;
  Writer w{writable(out)};
  uint32_t pos = 0;
  while (pos < text.length) {
    const uint16_t hit = FindChar(text, static_cast<uint16_t>(pos), ch, plain);
    if (hit == kNotFound) break;
    // Copies up to and including the first character of a run, then skips the rest of it: "a,,b"
    // becomes "a,b". The output cannot outgrow the input, which is why text.length bytes suffice.
    w.put(slice(text, pos, hit + 1u));
    pos = hit + 1u;
    while (pos < text.length && text.text[pos] == ch) ++pos;
  }
  w.put(slice(text, pos < text.length ? pos : text.length, text.length));
  return frame.Return(StrVal{out.text, static_cast<uint16_t>(w.at - out.text)});
}

StrVal ReplaceAll(StrVal text, StrVal pattern, StrVal replacement, bool plain) noexcept {
  for (StrVal s : {text, pattern, replacement}) {
    if (ErrCode e = StrCheck(s)) return ErrStr(e);
  }
  if (pattern.length == 0) return AreaPushCopy(text);
  // The quote-aware search does not match quote bytes, so replacing a single quote character works
  // only with the plain search.
  const bool search_plain = plain || (pattern.length == 1 && isQuote(pattern[0]));
  const uint32_t count = CountOccurrences(text, pattern, search_plain);
  // The difference can be negative, hence the signed 64-bit arithmetic. Replacing both "ab" in
  // "abab" by "c" gives 4 + 2 * (1 - 2) = 2.
  const int64_t length = static_cast<int64_t>(text.length) +
                         static_cast<int64_t>(count) * (replacement.length - pattern.length);
  StrVal out = pushSized(static_cast<uint32_t>(length));
  if (out.IsError()) {
    RecordError(kRecordIf, ErrorArea::kStrConcat, err::kMemTestError, 0);
    return out;
  }
  Writer w{writable(out)};
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The search repeats the steps of CountOccurrences, so every one of the `count` rounds finds
    // its hit. It reads the original text, so replacements are not searched again.
    const uint16_t hit = FindText(text, pattern, search_plain, static_cast<uint16_t>(pos));
    w.put(slice(text, pos, hit));
    w.put(replacement);
    pos = hit + static_cast<uint32_t>(pattern.length);
  }
  w.put(slice(text, pos, text.length));
  return out;
}

StrVal TranslateChunks(StrVal text, StrVal from, StrVal to) noexcept {
  for (StrVal s : {text, from, to}) {
    if (ErrCode e = StrCheck(s)) return ErrStr(e);
  }
  // `from` is cut into as many equal chunks as `to` has bytes; left-over bytes of `from` are
  // ignored. With "aabb" and "xy" the chunks are "aa" and "bb". If `from` is shorter than `to`
  // there is nothing to replace.
  const uint32_t chunk = to.length == 0 ? 0 : from.length / to.length;
  if (chunk == 0) return AreaPushCopy(text);
  AreaFrame frame;
  StrVal out = AreaPushCopy(text);
  if (out.IsError()) return out;
  char* buffer = writable(out);
  uint32_t length = out.length;
  // Each pass replaces chunk i by one byte in place: the write position never passes the
  // read position, since every chunk is at least one byte long.
  for (uint32_t i = 0; i < to.length; ++i) {
    // Passes run in the order of the chunks, each over the result of the one before, so a byte
    // written earlier can become part of a later match. With the chunks "aa" and "bb", "aabbc"
    // turns into "xbbc" and then "xyc".
    const StrVal pattern{from.text + i * chunk, static_cast<uint16_t>(chunk)};
    const StrVal current{buffer, static_cast<uint16_t>(length)};
    uint32_t read = 0;
    Writer w{buffer};
    for (uint16_t hit = FindText(current, pattern, true, 0); hit != kNotFound;) {
      w.put(slice(current, read, hit));
      w.put(to.text[i]);
      read = hit + chunk;
      hit = read < length ? FindText(current, pattern, true, static_cast<uint16_t>(read))
                          : kNotFound;
    }
    w.put(slice(current, read, length));
    length = static_cast<uint32_t>(w.at - buffer);
  }
  return frame.Return(StrVal{buffer, static_cast<uint16_t>(length)});
}

StrVal Overwrite(StrVal text, int32_t position, StrVal source) noexcept {
  if (ErrCode e = StrCheck(source)) return ErrStr(e);
  StrVal out = AreaPushCopy(text);
  if (out.IsError()) return out;
  int64_t start = position;
  // A negative position counts back from the end and is held at 0 if it goes beyond the start: for
  // 5 bytes, -2 means 3. The result keeps the length of the text, and whatever does not fit of the
  // source is dropped.
  if (start < 0) start = start + out.length < 0 ? 0 : start + out.length;
  if (start >= out.length) return out;
  const uint32_t room = out.length - static_cast<uint32_t>(start);
  const uint32_t n = source.length < room ? source.length : room;
  std::memmove(writable(out) + start, source.text, n);
  return out;
}

StrVal KeywordPair(StrVal name, StrVal value) noexcept {
  if (ErrCode e = StrCheck(name)) return ErrStr(e);
  if (ErrCode e = StrCheck(value)) return ErrStr(e);
  if (name.length == 0 || value.length == 0) return ErrStr(err::kBadInputData);
  StrVal out = pushSized(name.length + 1u + value.length);
  if (out.IsError()) return out;
  Writer w{writable(out)};
  w.put(name);
  w.put('=');
  w.put(value);
  return out;
}

// ---- Comparison and numbers ---------------------------------------------------------------

int Compare(StrVal a, StrVal b) noexcept {
  if (a.IsError() || b.IsError()) return err::kStrOutBound;
  const uint16_t n = a.length < b.length ? a.length : b.length;
  // memcmp compares bytes as unsigned, so bytes from 128 up sort after ASCII. If the common part
  // is equal, the shorter text comes first.
  const int c = n == 0 ? 0 : std::memcmp(a.text, b.text, n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.length == b.length) return 0;
  return a.length < b.length ? -1 : 1;
}

int CompareN(const char* a, const char* b, uint16_t n) noexcept {
  if (a == nullptr || b == nullptr) return err::kStrOutBound;
  const int c = n == 0 ? 0 : std::memcmp(a, b, n);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool TruthWord(StrVal text) noexcept {
  if (text.IsError() || text.length == 0) return false;
  const uint16_t count = ItemCount(kTruthWords, ',');
  ItemCursor cursor(kTruthWords, ',');
  for (uint32_t i = 0; i < count; ++i) {
    const StrVal word = cursor.next();
    if (word.length != text.length) continue;
    uint32_t j = 0;
    while (j < word.length && upper(text[j]) == word[j]) ++j;
    if (j == word.length) return true;
  }
  return false;
}

int32_t NumberReading(StrVal text) noexcept {
  if (text.IsError()) return 0;
  if (TruthWord(text)) return 1;
  uint32_t i = 0;
  while (i < text.length && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kLimit = 2147483648LL;  // the magnitude of the lowest 32-bit value
  int64_t value = 0;
  for (; i < text.length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping after each digit keeps any number of digits from overflowing the 64-bit value. The
    // limit is the magnitude of the lowest 32-bit value, so "-9999999999" reads as -2147483648,
    // and the positive case is brought down to 2147483647 at the end.
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(value >= kLimit ? kLimit - 1 : value);
}

StrVal KeywordValue(StrVal params, StrVal name, uint16_t mode) noexcept {
  if (ErrCode e = StrCheck(params)) return ErrStr(e);
  if (ErrCode e = StrCheck(name)) return ErrStr(e);
  const TextSpan span = keywordSpan(params, name, (mode & kKeywordPlain) != 0);
  const StrVal value = span.position == kNotFound
                           ? kEmptyText
                           : StrVal{params.text + span.position, span.length};
  // kKeywordItemTrim is compared as a whole mask, so every one of its bits must be set. This path
  // pushes a new string; the others return a view into params, or the constant empty text when the
  // keyword is absent.
  if ((mode & kKeywordItemTrim) == kKeywordItemTrim) return ItemTrim(value);
  if (mode & kKeywordUnquote) return Unquote(value);
  return value;
}

uint16_t KeywordPresent(StrVal params, StrVal name, bool plain) noexcept {
  if (params.IsError() || name.IsError()) return kNotFound;
  // Returns 0 for present, not the position, so the result must be compared with kNotFound and not
  // used as a truth value.
  return keywordSpan(params, name, plain).position == kNotFound ? kNotFound : 0;
}

// ---- Small numeric and array operations ---------------------------------------------------

uint16_t FirstAtLeast(const uint16_t* values, uint16_t count, uint16_t a) noexcept {
  if (values == nullptr) return a;
  for (uint32_t i = 0; i < count; ++i) {
    // The first fitting value in array order wins, not the smallest, so the array must be
    // ascending if the closest value is wanted. With no fit, the requested value itself comes
    // back.
    if (values[i] >= a) return values[i];
  }
  return a;
}

uint16_t FindRecord(const void* records, uint16_t count, uint16_t record_size,
                    const void* record) noexcept {
  if (records == nullptr || record == nullptr || record_size == 0) return kNotFound;
  const auto* p = static_cast<const char*>(records);
  for (uint32_t i = 0; i < count && i < kNotFound; ++i) {
    if (std::memcmp(p + i * record_size, record, record_size) == 0) {
      return static_cast<uint16_t>(i);
    }
  }
  return kNotFound;
}

uint16_t FindEmpty(const uint32_t* values, uint16_t count) noexcept {
  if (values == nullptr) return kNotFound;
  for (uint32_t i = 0; i < count && i < kNotFound; ++i) {
    if (values[i] == 0) return static_cast<uint16_t>(i);
  }
  return kNotFound;
}

uint16_t ElementRead16(const void* array, uint32_t byte_size, uint32_t i) noexcept {
  // Indexes count elements while byte_size counts bytes, so an odd byte at the end is unreachable.
  // memcpy allows the array to start at any address.
  if (array == nullptr || i >= byte_size / 2) return 0;
  uint16_t v;
  std::memcpy(&v, static_cast<const char*>(array) + i * 2u, sizeof v);
  return v;
}

uint32_t ElementRead32(const void* array, uint32_t byte_size, uint32_t i) noexcept {
  if (array == nullptr || i >= byte_size / 4) return 0;
  uint32_t v;
  std::memcpy(&v, static_cast<const char*>(array) + i * 4u, sizeof v);
  return v;
}

uint16_t ElementWrite16(void* array, uint32_t byte_size, uint32_t i, uint16_t value) noexcept {
  const uint32_t count = byte_size / 2;
  uint32_t index = i & ~kFromEnd;
  if (array == nullptr || index >= count) return 0;
  // With the flag set, index 0 is the last element: 8 bytes hold 4 elements, so it becomes 3. The
  // range test comes first, which keeps the subtraction from wrapping.
  if (i & kFromEnd) index = count - 1 - index;
  std::memcpy(static_cast<char*>(array) + index * 2u, &value, sizeof value);
  return value;
}

StrVal ArrayElement(const StrVal* array, uint16_t count, int32_t n) noexcept {
  if (array == nullptr || n < 1 || n > count) return kEmptyText;
  return array[n - 1];
}

StrVal SortRecords(const void* records, uint16_t count, uint16_t record_size) noexcept {
  const uint32_t bytes = static_cast<uint32_t>(count) * record_size;
  if (bytes != 0 && records == nullptr) return ErrStr(err::kBadInputData);
  StrVal out = pushSized(bytes);
  if (out.IsError()) return out;
  char* p = writable(out);
  if (bytes != 0) std::memcpy(p, records, bytes);
  if (record_size == 0) return out;
  // Adjacent exchange, stepping back after each exchange.
  for (uint32_t i = 1; i < count;) {
    char* left = p + (i - 1) * record_size;
    char* right = left + record_size;
    // Records are ordered by their raw bytes from the first on, so integers stored little-endian
    // do not come out in numeric order.
    if (std::memcmp(left, right, record_size) > 0) {
      for (uint32_t b = 0; b < record_size; ++b) {
        const char t = left[b];
        left[b] = right[b];
        right[b] = t;
      }
      // After an exchange the moved record is compared with its new left neighbour, so everything
      // left of i is in order whenever i advances. At i = 1 there is no neighbour further left;
      // the same pair is compared again and then passed.
      if (i > 1) --i;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace zuda
