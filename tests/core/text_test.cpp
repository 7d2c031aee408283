// Text and list utilities: the edge behaviour that stored menus, parameter blocks and lists
// rely on, table-driven.
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/area_fixture.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Wraps the characters without copying them, so the source has to outlive the result. The length
// is cut to 16 bits: a source over 65535 bytes would come out shorter.
StrVal V(std::string_view s) { return StrVal{s.data(), static_cast<uint16_t>(s.size())}; }

// Builds the text that Str gives for an error value, so that results and errors can be compared as
// strings.
std::string Err(ErrCode e) { return "<error " + std::to_string(e) + ">"; }

constexpr uint16_t NF = kNotFound;

// ---- Search -------------------------------------------------------------------------------

TEST(TextFind, CharPlainAndQuoteAware) {
  // With plain false, characters between quotes are passed over. In 'x,y',z the comma at 2 is
  // inside the quotes, so the search answers 5, while a plain search answers 2.
  struct Case {
    std::string_view text;
    uint16_t start;
    char ch;
    bool plain;
    uint16_t want;
  };
  const Case cases[] = {
      {"'x,y',z", 0, ',', false, 5},
      {"'x,y',z", 0, ',', true, 2},
      {"'x,y,z", 0, ',', false, NF},      // unclosed quote hides the rest
      {"a,'x,y", 0, ',', false, 1},       // found before the unclosed quote
      {"\"a'b\",c", 0, ',', false, 5},    // the other quote inside a stretch is plain text
      {"'a'\"b,\",c", 0, ',', false, 7},  // two stretches in a row
      {"a'b'c", 0, '\'', false, NF},      // a quote is never found quote-aware
      {"a'b'c", 0, '\'', true, 1},
      {"abc", 3, 'c', true, NF},          // start at the end
      {"abc", 200, 'c', false, NF},       // start beyond the end
      {"abcabc", 1, 'a', false, 3},
      {"", 0, 'a', false, NF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindChar(V(c.text), c.start, c.ch, c.plain), c.want)
        << c.text << " from " << c.start << " plain " << c.plain;
  }
  // An error as the text counts as a miss; its code is not passed on.
  EXPECT_EQ(FindChar(ErrStr(147), 0, 'a', true), NF);
}

TEST(TextFind, AnyTextLastAndCount) {
  // The earliest position in the text counts, not the order of the set: ';' at 2 comes before ','
  // at 4.
  EXPECT_EQ(FindAny(V("ab;c,d"), 0, V(",;"), true), 2);
  EXPECT_EQ(FindAny(V("'a;b',c"), 0, V(",;"), false), 5);
  EXPECT_EQ(FindAny(V("abc"), 0, V(""), true), NF);

  EXPECT_EQ(FindText(V("'ab'ab"), V("ab"), false), 4);
  EXPECT_EQ(FindText(V("'ab'ab"), V("ab"), true), 1);
  EXPECT_EQ(FindText(V("aab"), V("ab"), true), 1);    // retry after a first-byte hit
  EXPECT_EQ(FindText(V("xxa"), V("ab"), true), NF);   // would run past the end
  EXPECT_EQ(FindText(V("abc"), V(""), true), NF);
  // The last argument is the offset to start from, so the hit at 0 is passed over.
  EXPECT_EQ(FindText(V("abab"), V("ab"), true, 1), 2);

  // The commas are at 1, 3 and 6, and the last one is inside quotes, so the quote-aware answer is
  // 3 and the plain one 6.
  EXPECT_EQ(FindLastChar(V("a,b,'c,d'"), ',', false), 3);
  EXPECT_EQ(FindLastChar(V("a,b,'c,d'"), ',', true), 6);
  EXPECT_EQ(FindLastAny(V("a;b,c'x;'"), V(",;"), false), 3);
  EXPECT_EQ(FindLastText(V("abcabc'abc'"), V("abc"), false), 3);
  EXPECT_EQ(FindLastText(V("abcabc'abc'"), V("abc"), true), 7);

  EXPECT_EQ(CountOccurrences(V("aaaa"), V("aa"), true), 2);  // non-overlapping
  EXPECT_EQ(CountOccurrences(V("aaa"), V("aa"), true), 1);
  // Of the four commas, the one between the quotes is not counted.
  EXPECT_EQ(CountOccurrences(V("a,b,'c,d',e"), V(","), false), 3);
  EXPECT_EQ(CountOccurrences(V("abc"), V(""), true), 0);
}

TEST(TextFind, InnermostPair) {
  // The first ')' is at 6 and the nearest '(' before it at 3. The span covers what lies between
  // them: position 4, length 2.
  TextSpan s = InnermostPair(V("a(b(cd)e)"), '(', ')', true);
  EXPECT_EQ(s.position, 4);
  EXPECT_EQ(s.length, 2);
  s = InnermostPair(V("x[]"), '[', ']', true);
  // An empty pair is still a hit. A miss shows in the position, not in a length of 0.
  EXPECT_EQ(s.position, 2);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(InnermostPair(V("a)b(c"), '(', ')', true).position, NF);  // no opening before
  EXPECT_EQ(InnermostPair(V("(abc"), '(', ')', true).position, NF);
  // The ')' at 3 is inside quotes and is skipped, so the pair closes at 6 and the span starts at
  // 1.
  EXPECT_EQ(InnermostPair(V("(a')'b)"), '(', ')', false).position, 1);
}

// ---- Items --------------------------------------------------------------------------------

TEST(TextItems, Count) {
  // A text has one item more than it has separators, but an empty text has none. A trailing
  // separator therefore opens one more, empty item: "a,b," gives 3.
  struct Case {
    std::string_view text;
    char sep;
    uint16_t want;
  };
  const Case cases[] = {
      {"", ',', 0},         {"a", ',', 1},           {"a,b", ',', 2},
      {"a,b,", ',', 3},     {",,", ',', 3},          {",", ',', 2},
      {"'a,b',c", ',', 2},  {"a,'b,c", ',', 2},      // unclosed: the rest is one item
      {"a,'b,", ',', 3},    // the trailing separator counts even inside an unclosed quote
      {"cmd rest of line", ' ', 4},
      {"a\0b\0"sv, '\0', 3}, {"'a\0b'"sv, '\0', 2},  // NUL separator is not quote-aware
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemCount(V(c.text), c.sep), c.want) << c.text;
  }
  EXPECT_EQ(ItemCount(ErrStr(147), ','), 0);
}

TEST(TextItems, ItemAndPosition) {
  // Items are numbered from 1. Number 0 and numbers past the end give an empty text, the same as
  // an item that is empty, so ItemCount is needed to tell them apart.
  struct Case {
    std::string_view text;
    char sep;
    uint16_t n;
    std::string_view want;
  };
  const Case cases[] = {
      {"a,b", ',', 1, "a"},          {"a,b", ',', 2, "b"},
      {"a,b", ',', 3, ""},           {"a,b", ',', 0, ""},
      {"a,b,", ',', 3, ""},          {",x,", ',', 2, "x"},
      {"'a,b',c", ',', 1, "'a,b'"},  {"'a,b',c", ',', 2, "c"},
      {"a,'b,c", ',', 2, "'b,c"},    {"a,'b,c", ',', 3, ""},
      {"'a\0b'"sv, '\0', 2, "b'"},   {"x y", ' ', 2, "y"},
      {"", ',', 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(Item(V(c.text), c.sep, c.n)), c.want) << c.text << " item " << c.n;
  }
  // The position is an offset from 0, although items count from 1: "cde" starts at 3.
  TextSpan s = ItemPosition(V("ab,cde,f"), ',', 2);
  EXPECT_EQ(s.position, 3);
  EXPECT_EQ(s.length, 3);
  // For an item that does not exist the position is the end of the text, 8, and not kNotFound.
  s = ItemPosition(V("ab,cde,f"), ',', 9);
  EXPECT_EQ(s.position, 8);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(Str(Item(ErrStr(150), ',', 1)), Err(150));

  EXPECT_EQ(Str(RestAfterFirstItem(V("cmd rest of line"), ' ')), "rest of line");
  // The blank inside the quotes does not end the first item.
  EXPECT_EQ(Str(RestAfterFirstItem(V("'a b' c"), ' ')), "c");
  EXPECT_EQ(Str(RestAfterFirstItem(V("abc"), ' ')), "");
}

TEST(TextItems, Index) {
  // The answer counts from 1, and 0 means not found. An item has to match whole and in the same
  // case. An empty item is found where the list has one: not in "A,B", but as third in "A,B,".
  struct Case {
    std::string_view list;
    std::string_view item;
    uint16_t want;
  };
  const Case cases[] = {
      {"A,AB,B", "AB", 2}, {"A,AB,B", "ab", 0}, {"AB", "ABC", 0}, {"A,,B", "", 2},
      {"A,B", "", 0},      {"'A,B',C", "C", 2}, {"A,B,", "", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemIndex(V(c.list), V(c.item), ','), c.want) << c.list << " / " << c.item;
  }
}

// Fixture for the operations that need the string area. The tests written with plain TEST do
// without it.
class TextArea : public AreaTest {};

TEST_F(TextArea, SetItem) {
  // The sign of n picks the action: a positive n replaces that item, 0 appends, and a negative n
  // removes item -n. Replacing past the end fills up with empty items, so item 4 of "a,b" gives
  // "a,b,,x". Removing an item that does not exist leaves the text as it is.
  struct Case {
    std::string_view text;
    std::string_view replacement;
    char sep;
    int32_t n;
    std::string_view want;
  };
  const Case cases[] = {
      {"a,b", "x", ',', 4, "a,b,,x"},
      {"a,b", "x", ',', 3, "a,b,x"},
      {"a,b", "x", ',', 0, "a,b,x"},
      {"a,b", "y", ',', 1, "y,b"},
      {"a,,c", "y", ',', 2, "a,y,c"},
      {"a,b,", "x", ',', 3, "a,b,x"},
      {"'a,b',c", "x", ',', 2, "'a,b',x"},
      {"", "x", ',', 0, "x"},
      {"", "x", ',', 1, "x"},
      {"", "x", ',', 2, ",x"},
      {"cmd rest of line", "", ' ', -1, "rest of line"},
      {"a,b,c", "", ',', -2, "a,c"},
      {"a,b,c", "", ',', -3, "a,b"},
      {"a", "", ',', -1, ""},
      {"a,b", "", ',', -5, "a,b"},
      {"a,b,", "", ',', -3, "a,b"},
      {"a\0b"sv, "'"sv, '\0', 0, "a\0b\0'"sv},
  };
  for (const Case& c : cases) {
    const AreaMark mark = AreaTop();
    EXPECT_EQ(Str(SetItem(V(c.text), V(c.replacement), c.sep, c.n)), c.want)
        << c.text << " n " << c.n;
    // The result is one pushed string, even when the text did not change. Releasing it keeps the
    // cases independent of each other.
    EXPECT_EQ(AreaTop(), mark + 1);
    AreaRelease(mark);
  }
  EXPECT_EQ(Str(SetItem(ErrStr(150), V("x"), ',', 1)), Err(150));
  EXPECT_EQ(Str(SetItem(V("a"), ErrStr(151), ',', 1)), Err(151));
  // Item 70000 would need 69999 separators, more than a 16-bit length can describe.
  EXPECT_EQ(Str(SetItem(V("a"), V("x"), ',', 70000)), Err(err::kStringTooLong));
}

TEST_F(TextArea, SplitItems) {
  const std::string_view text = "a,'b,c',,d";
  const AreaMark mark = AreaTop();
  const ItemArray array = SplitItems(V(text), ',');
  ASSERT_EQ(array.error, 0);
  // The one pushed string is the array of items. The item texts are not copied, so both the input
  // and the array must stay in place while the items are used.
  EXPECT_EQ(AreaTop(), mark + 1);
  ASSERT_EQ(array.count, 4);
  EXPECT_EQ(Str(array.items[0]), "a");
  EXPECT_EQ(Str(array.items[1]), "'b,c'");
  EXPECT_EQ(Str(array.items[2]), "");
  EXPECT_EQ(Str(array.items[3]), "d");
  EXPECT_EQ(array.items[3].text, text.data() + 9);  // views into the input
  // ArrayElement counts from 1 while the array counts from 0, so element 2 is items[1].
  EXPECT_EQ(Str(ArrayElement(array.items, array.count, 2)), "'b,c'");
  EXPECT_EQ(Str(ArrayElement(array.items, array.count, 5)), "");
  EXPECT_EQ(Str(ArrayElement(array.items, array.count, 0)), "");

  EXPECT_EQ(SplitItems(V(""), ',').count, 0);
  EXPECT_EQ(SplitItems(ErrStr(150), ',').error, 150);
  // More items than one pushed string can describe.
  const std::string many(9000, ',');
  // 9000 commas make 9001 items. Even at 8 bytes for each StrVal that is 72008 bytes, over the
  // limit of 65535.
  EXPECT_EQ(SplitItems(V(many), ',').error, err::kStringTooLong);
}

TEST_F(TextArea, LongestUnionDifferenceRanges) {
  // The quotes around an item do not count towards its length, so 'cdef' has length 4.
  EXPECT_EQ(LongestItem(V("ab,'cdef',g"), ',', kLongest), 4);
  EXPECT_EQ(LongestItem(V("ab,'cdef',g"), ',', kShortest), 1);
  EXPECT_EQ(LongestItem(V(""), ',', kShortest), 0);
  EXPECT_EQ(LongestItem(V("abc"), ',', kShortest), 3);

  // The lists may use different separators, and the last argument joins the result. The second
  // list adds just the items that the first lacks, so "b" appears once.
  EXPECT_EQ(Str(ListUnion(V("a,b"), ',', V("b;c;d"), ';', V(","))), "a,b,c,d");
  EXPECT_EQ(Str(ListUnion(V(""), ',', V("x,y"), ',', V("|"))), "x|y");
  EXPECT_EQ(Str(ListUnion(V("a"), ',', V(""), ',', V(","))), "a");
  EXPECT_EQ(Str(ListDifference(V("a,b,c,d"), ',', V("b d"), ' ', V("+"))), "a+c");
  EXPECT_EQ(Str(ListDifference(V("a,b"), ',', V("a,b"), ',', V(","))), "");
  // The empty first item is kept, which is why the result starts with a separator.
  EXPECT_EQ(Str(ListDifference(V(",x"), ',', V("y"), ',', V(","))), ",x");
  EXPECT_EQ(Str(ListUnion(ErrStr(150), ',', V("x"), ',', V(","))), Err(150));

  // Both ends belong to the range. Blanks around the numbers are allowed, and a single number is a
  // range of its own.
  EXPECT_TRUE(RangeCheck(V("10-20"), 10));
  EXPECT_TRUE(RangeCheck(V("10-20"), 20));
  EXPECT_FALSE(RangeCheck(V("10-20"), 21));
  EXPECT_TRUE(RangeCheck(V(" 5 - 7 "), 6));
  EXPECT_TRUE(RangeCheck(V("5"), 5));
  // The ranges count from 1 and 7 lies in the second, 5-9. A value in no range gives 0.
  EXPECT_EQ(RangeIndex(V("1-3,5-9,20-30"), 7), 2);
  EXPECT_EQ(RangeIndex(V("1-3,5-9"), 4), 0);
  // The item is trimmed and unquoted before it is read, so " 'yes' " becomes the word yes and
  // counts as 1.
  EXPECT_EQ(ItemAsNumber(V("a, 'yes' ,\"42\""), ',', 2), 1);
  EXPECT_EQ(ItemAsNumber(V("a, 'yes' ,\"42\""), ',', 3), 42);
}

// ---- Trimming, quoting, case --------------------------------------------------------------

TEST_F(TextArea, TrimUnquoteItemTrim) {
  EXPECT_EQ(Str(TrimBlanks(V(" \tab \t"), kTrimLeft)), "ab \t");
  EXPECT_EQ(Str(TrimBlanks(V(" \tab \t"), kTrimRight)), " \tab");
  EXPECT_EQ(Str(TrimBlanks(V(" \tab \t"), kTrimBoth)), "ab");
  EXPECT_EQ(Str(TrimBlanks(V("   "), kTrimBoth)), "");
  EXPECT_EQ(Str(TrimSet(V("--ab-+"), kTrimBoth, V("+-"))), "ab");

  // ItemTrim changes to upper case when there was nothing to remove: abc becomes ABC, but " abc"
  // and 'abc' keep their case. The literal "\xE1" "b" is split because a hex escape would
  // otherwise take in the b as another digit.
  struct Case {
    std::string_view text;
    std::string_view unquoted;
    std::string_view item_trim;
  };
  const Case cases[] = {
      {"abc", "abc", "ABC"},
      {" abc", " abc", "abc"},           // something removed: exact copy
      {"\"abc\"", "abc", "abc"},
      {"'abc'", "abc", "abc"},
      {"'abc\"", "'abc\"", "'ABC\""},    // mismatched quotes stay
      {"'", "'", "'"},
      {"''", "", ""},
      {"", "", ""},
      {"  ", "  ", ""},
      {" 'a b' ", " 'a b' ", "a b"},
      {"\xE1" "b", "\xE1" "b", "\xE1" "B"},  // bytes above 127 are left as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(Unquote(V(c.text))), c.unquoted) << c.text;
    // Taken after Unquote has run, so the check below counts the push of ItemTrim alone.
    const AreaMark mark = AreaTop();
    EXPECT_EQ(Str(ItemTrim(V(c.text))), c.item_trim) << c.text;
    EXPECT_EQ(AreaTop(), mark + 1);
  }
  EXPECT_EQ(Str(ItemTrim(ErrStr(140))), Err(140));
}

TEST_F(TextArea, EncloseQuoteBetween) {
  // The closing character follows from the opening one; a character without a partner, such as
  // '%', closes itself.
  EXPECT_EQ(Str(Enclose(V("x"), '(')), "(x)");
  EXPECT_EQ(Str(Enclose(V("NAME"), '%')), "%NAME%");
  EXPECT_EQ(Str(Enclose(V(""), '<')), "<>");
  // If the text contains the requested quote, the other kind is used. With both kinds inside, or
  // with a character that is no quote, the call fails.
  EXPECT_EQ(Str(Quote(V("it's"), '\'')), "\"it's\"");
  EXPECT_EQ(Str(Quote(V("plain"), '\'')), "'plain'");
  EXPECT_EQ(Str(Quote(V("say \"x\""), '"')), "'say \"x\"'");
  EXPECT_EQ(Str(Quote(V("it's \"x\""), '\'')), Err(err::kBadInputData));
  EXPECT_EQ(Str(Quote(V("x"), '%')), Err(err::kBadInputData));

  // Nested pairs are counted, so in f(a(b)c)d the first ')' closes the inner pair and the result
  // is a(b)c. With '%' the next '%' ends the text. An absent or unbalanced pair gives an empty
  // text, the same as "()".
  struct Case {
    std::string_view text;
    char open;
    bool plain;
    std::string_view want;
  };
  const Case cases[] = {
      {"f(a(b)c)d", '(', true, "a(b)c"},
      {"%APNAME%X", '%', true, "APNAME"},
      {"[a[b]c[d]]e", '[', true, "a[b]c[d]"},
      {"f(a(b)c", '(', true, ""},       // unbalanced
      {"abc", '(', true, ""},           // absent
      {"(abc", '(', true, ""},
      {"f(a')'b)", '(', false, "a')'b"},  // a partner inside quotes does not count
      {"f(a')'b)", '(', true, "a'"},
      {"()", '(', true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(Between(V(c.text), c.open, c.plain)), c.want) << c.text;
  }
  EXPECT_TRUE(IsEnclosed(V("(x)"), '('));
  EXPECT_TRUE(IsEnclosed(V("%%"), '%'));
  // One character cannot serve as both ends; at least two are needed.
  EXPECT_FALSE(IsEnclosed(V("("), '('));
  EXPECT_FALSE(IsEnclosed(V("(x]"), '('));
}

TEST_F(TextArea, CaseTranslateKeepCollapse) {
  // Only ASCII letters change. Bytes above 127 pass through in both directions.
  EXPECT_EQ(Str(CaseConvert(V("aZ9\xE1\xC1"), kToUpper)), "AZ9\xE1\xC1");
  EXPECT_EQ(Str(CaseConvert(V("aZ9\xE1\xC1"), kToLower)), "az9\xE1\xC1");
  EXPECT_EQ(Str(CaseConvert(V("AB"), 7)), "ab");
  EXPECT_EQ(Str(CaseConvert(ErrStr(140), kToUpper)), Err(140));

  // Each byte is translated once, so '.' and ',' can be exchanged in a single call without the
  // first change being undone by the second.
  EXPECT_EQ(Str(TranslateBytes(V("a.b,c"), V(".,"), V(",."))), "a,b.c");
  EXPECT_EQ(Str(TranslateBytes(V("a.b,c"), V(".,"), V(";"))), "a;b,c");  // no partner for ','

  const AreaMark mark = AreaTop();
  EXPECT_EQ(Str(KeepOnly(V("12-34/5"), V("0123456789"))), "12345");
  EXPECT_EQ(AreaTop(), mark + 1);
  // Runs of the character shrink to one. Quote-aware, the two blanks between the quotes stay; the
  // plain call below shrinks them as well.
  EXPECT_EQ(Str(Collapse(V("a  'b  c'  d"), ' ', false)), "a 'b  c' d");
  EXPECT_EQ(AreaTop(), mark + 2);
  EXPECT_EQ(Str(Collapse(V("a  'b  c'  d"), ' ', true)), "a 'b c' d");
  EXPECT_EQ(Str(Collapse(V("//x//"), '/', true)), "/x/");
  EXPECT_EQ(Str(Collapse(V(""), '/', true)), "");
}

TEST_F(TextArea, ReplaceAll) {
  // The search goes on behind each hit, so "aaaa" holds "aa" twice, and a replacement that
  // contains the pattern is not searched again: "," becomes ", " just once. A quote as pattern is
  // searched plain because a quote-aware search does not find quotes.
  struct Case {
    std::string_view text, pattern, replacement;
    bool plain;
    std::string_view want;
  };
  const Case cases[] = {
      {"a,b,c", ",", ", ", true, "a, b, c"},
      {"aaaa", "aa", "b", true, "bb"},
      {"a'b'c", "'", "\"", false, "a\"b\"c"},  // a quote pattern is searched plain
      {"x 'x' x", "x", "yy", false, "yy 'x' yy"},
      {"x 'x' x", "x", "", true, " '' "},
      {"abc", "", "z", true, "abc"},
      {"abc", "abcd", "z", true, "abc"},
      {"", "a", "b", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(ReplaceAll(V(c.text), V(c.pattern), V(c.replacement), c.plain)), c.want)
        << c.text;
  }
  EXPECT_EQ(Str(ReplaceAll(V("a"), ErrStr(150), V("b"), true)), Err(150));
  // An error that came in as an argument is passed back but not recorded here. A failed push, in
  // the next test, is recorded.
  EXPECT_EQ(LastError().code, 0);
}

TEST_F(TextArea, ReplaceAllRecordsFailedPush) {
  // Uses up the string slots with empty texts until a push is refused, so that the push inside
  // ReplaceAll has to fail.
  while (!AreaPush(0, kNoFill).IsError()) {
  }
  EXPECT_EQ(Str(ReplaceAll(V("a,b"), V(","), V(";"), true)), Err(err::kOutOfMemory));
  // The recorded code is 160, while the returned value carries kOutOfMemory from the failed push.
  EXPECT_EQ(LastError().code, 160);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kStrConcat));
}

TEST_F(TextArea, ChunksOverwritePair) {
  // Chunks of two bytes translate to one byte each, one chunk after the other.
  EXPECT_EQ(Str(TranslateChunks(V("a<<b>>c<<"), V("<<>>"), V("[]"))), "a[b]c[");
  // Chunk length 3 / 2 = 1: "a" becomes "x" in the first pass, so the second finds none.
  EXPECT_EQ(Str(TranslateChunks(V("aab"), V("aab"), V("xy"))), "xxb");
  // Chunk length 2 / 1 = 2, so "ab" is replaced as a unit, and both places become "z".
  EXPECT_EQ(Str(TranslateChunks(V("abab"), V("ab"), V("z"))), "zz");
  // Chunk length 1 / 2 = 0 leaves nothing to search for, and the text comes back unchanged.
  EXPECT_EQ(Str(TranslateChunks(V("abc"), V("a"), V("xy"))), "abc");   // chunk length 0
  EXPECT_EQ(Str(TranslateChunks(V("xyz"), V("xyz"), V("ABC"))), "ABC");

  EXPECT_EQ(Str(Overwrite(V("abcdef"), 2, V("XY"))), "abXYef");
  // The text keeps its length: from offset 4 there is room for two of the three bytes.
  EXPECT_EQ(Str(Overwrite(V("abcdef"), 4, V("XYZ"))), "abcdXY");
  // A negative offset counts from the end, 6 - 2 = 4. One that reaches past the start is set to 0,
  // as with -10 below.
  EXPECT_EQ(Str(Overwrite(V("abcdef"), -2, V("XYZ"))), "abcdXY");
  EXPECT_EQ(Str(Overwrite(V("abc"), -10, V("X"))), "Xbc");
  EXPECT_EQ(Str(Overwrite(V("abc"), 3, V("X"))), "abc");

  EXPECT_EQ(Str(KeywordPair(V("A"), V("1"))), "A=1");
  EXPECT_EQ(Str(KeywordPair(V(""), V("1"))), Err(err::kBadInputData));
  EXPECT_EQ(Str(KeywordPair(V("A"), V(""))), Err(err::kBadInputData));
}

// ---- Comparison and numbers ---------------------------------------------------------------

TEST(TextCompare, CompareAndTruth) {
  // The result is -1, 0 or 1. Bytes compare as unsigned, so \xE1 is greater than 'a', and a text
  // is less than a longer one that begins with it. A NUL is an ordinary byte: "a" with a NUL
  // behind it is greater than "a".
  struct Case {
    std::string_view a, b;
    int want;
  };
  const Case cases[] = {
      {"ab", "abc", -1}, {"b", "abc", 1}, {"", "", 0},    {"abc", "abc", 0},
      {"\xE1", "a", 1},  {"a\0"sv, "a", 1}, {"", "a", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(V(c.a), V(c.b)), c.want) << c.a << " / " << c.b;
  }
  // An error value has no place in the order. The call returns a code instead, which a caller has
  // to rule out before reading the result as less or greater.
  EXPECT_EQ(Compare(ErrStr(150), V("a")), err::kStrOutBound);
  EXPECT_EQ(Compare(V("a"), StrVal{}), err::kStrOutBound);
  EXPECT_EQ(CompareN("abX", "abY", 2), 0);
  EXPECT_EQ(CompareN("abX", "abY", 3), -1);
  EXPECT_EQ(CompareN(nullptr, "a", 1), err::kStrOutBound);

  // Case does not matter, but the whole text has to be the word: a leading blank or an extra
  // letter makes it false, and so does "1".
  for (std::string_view w : {"yes", "Si", "on", "Y", "s", "YES"}) EXPECT_TRUE(TruthWord(V(w))) << w;
  for (std::string_view w : {"no", "1", "", " yes", "yess", "SI,"}) {
    EXPECT_FALSE(TruthWord(V(w))) << w;
  }
}

TEST(TextNumbers, NumberReading) {
  // Leading white space and a sign are accepted, and reading stops at the first character that is
  // no digit. Values outside 32 bits are held at the nearest limit. Truth words give 1, but not
  // with a blank in front. "4\0" "2" is split because "\02" would be read as a single octal
  // escape.
  struct Case {
    std::string_view text;
    int32_t want;
  };
  const Case cases[] = {
      {"12", 12},   {"  -7x", -7}, {"+5", 5},    {"abc", 0},   {"", 0},
      {"yes", 1},   {"1", 1},      {" yes", 0},  {"1.5", 1},   {"\t\n42", 42},
      {"- 3", 0},   {"on", 1},     {"2147483647", 2147483647},
      {"99999999999", 2147483647}, {"-2147483648", INT32_MIN}, {"-99999999999", INT32_MIN},
      {"4\0" "2"sv, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberReading(V(c.text)), c.want) << c.text;
  }
  EXPECT_EQ(NumberReading(ErrStr(150)), 0);
}

TEST_F(TextArea, KeywordValue) {
  // A name counts where it does not continue a longer word, so the search for APNAME passes over
  // XAPNAME. The form with ':' is looked for before the one with '=', even if it stands later:
  // "A=1 A:2" gives 2.
  struct Case {
    std::string_view params, name;
    uint16_t mode;
    std::string_view want;
  };
  // Without kKeywordPlain a value ends at a blank or '&' outside quotes. With it, entries are
  // separated by NUL alone, so "1 2" is one value, a B after a blank is not a hit, and quotes hide
  // nothing.
  const Case cases[] = {
      {"/APNAME:XY /RUN:Menu", "APNAME", 0, "XY"},
      {"/APNAME:XY /RUN:Menu", "RUN", 0, "Menu"},
      {"A=1&B=2", "B", 0, "2"},
      {"A=1&B=2", "A", 0, "1"},
      {"XAPNAME:1 APNAME:2", "APNAME", 0, "2"},  // preceded by X: not a hit
      {"AB=1", "B", 0, ""},
      {"APNAME:X", "APNAME", 0, "X"},
      {"A=1 A:2", "A", 0, "2"},                   // ':' is looked for first
      {"/T:'a b' /X:1", "T", 0, "'a b'"},
      {"/T:'a b' /X:1", "T", kKeywordUnquote, "a b"},
      {"/T:' a b ' /X:1", "T", kKeywordItemTrim, " a b "},
      {"/T:abc", "T", kKeywordItemTrim, "ABC"},
      {"/T:'abc", "T", 0, "'abc"},                // unclosed quote: to the end
      {"/X:'/T:1' /T:2", "T", 0, "2"},            // hit inside quotes is skipped
      {"/T:", "T", 0, ""},
      {"/T:a", "", 0, ""},
      {"/RUN:x", "T", kKeywordItemTrim, ""},
      {"A=1 2\0B=3"sv, "A", kKeywordPlain, "1 2"},
      {"A=1 2\0B=3"sv, "B", kKeywordPlain, "3"},
      {"X B=1\0B:'2'"sv, "B", kKeywordPlain | kKeywordUnquote, "2"},  // plain: only NUL before
      {"T:'\0B=1'"sv, "B", kKeywordPlain, "1'"},  // plain search sees inside quotes
      {"T:'\0B=1'"sv, "B", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(KeywordValue(V(c.params), V(c.name), c.mode)), c.want)
        << c.params << " / " << c.name << " mode " << c.mode;
  }
  EXPECT_EQ(Str(KeywordValue(ErrStr(150), V("A"), 0)), Err(150));
  // Presence is reported as 0, not as the offset of the name, and absence as kNotFound. The result
  // must not be used directly as a truth value.
  EXPECT_EQ(KeywordPresent(V("/A:1 /B=2"), V("B")), 0);
  EXPECT_EQ(KeywordPresent(V("/A:1 /XB=2"), V("B")), NF);
  EXPECT_EQ(KeywordPresent(V("X\0B=2"sv), V("B"), true), 0);
}

// Positions near the 16-bit limit must not wrap.
TEST(TextFind, LongestTexts) {
  std::string text(0xFFFF, 'a');
  text[0xFFFE] = ',';
  // The comma is the last of 65535 bytes, at index 0xFFFE. An index or end position that wrapped
  // at 16 bits would miss it.
  EXPECT_EQ(FindChar(V(text), 0, ',', false), 0xFFFE);
  EXPECT_EQ(FindLastChar(V(text), ',', false), 0xFFFE);
  EXPECT_EQ(FindLastText(V(text), V("a,"), true), 0xFFFD);
  EXPECT_EQ(ItemCount(V(text), ','), 2);
  // The separator is the last byte, so the second item is empty and the first has the remaining
  // 0xFFFE bytes.
  EXPECT_EQ(Item(V(text), ',', 2).length, 0);
  EXPECT_EQ(Item(V(text), ',', 1).length, 0xFFFE);
  const std::string commas(0xFFFF, ',');
  EXPECT_EQ(ItemCount(V(commas), ','), 0xFFFF);  // 65536 items: clamped
  // The 65535 commas themselves still fit the 16-bit result; it is the item count, one higher,
  // that is held at the limit.
  EXPECT_EQ(CountOccurrences(V(commas), V(","), true), 0xFFFF);
  EXPECT_EQ(FindLastChar(V(commas), ',', false), 0xFFFE);
}

// ---- Arrays -------------------------------------------------------------------------------

TEST(TextArrays, SmallOperations) {
  EXPECT_EQ(FirstNonZero(0, 7), 7);
  EXPECT_EQ(FirstNonZero(3, 7), 3);
  EXPECT_EQ(Max16(-5, 3), 3);
  EXPECT_EQ(Min16(-5, 3), -5);

  const uint16_t stops[] = {4, 8, 12};
  EXPECT_EQ(FirstAtLeast(stops, 3, 5), 8);
  EXPECT_EQ(FirstAtLeast(stops, 3, 8), 8);
  // If no stop reaches the value, the value itself comes back, so 13 stays 13.
  EXPECT_EQ(FirstAtLeast(stops, 3, 13), 13);

  const char records[] = "abcdefcd";
  // The records are ab, cd, ef and cd. The answer is the index of the first match, 1, and not its
  // byte offset 2.
  EXPECT_EQ(FindRecord(records, 4, 2, "cd"), 1);
  EXPECT_EQ(FindRecord(records, 4, 2, "zz"), NF);
  EXPECT_EQ(FindRecord(records, 4, 0, "cd"), NF);

  const uint32_t slots[] = {5, 0, 0};
  EXPECT_EQ(FindEmpty(slots, 3), 1);
  // The count limits the search: slot 0 is in use and slot 1 is no longer looked at.
  EXPECT_EQ(FindEmpty(slots, 1), NF);

  uint16_t words[3] = {10, 20, 30};
  // The size is given in bytes and the index in elements: 6 bytes hold three 16-bit words, so
  // index 3 is past the end and reads as 0.
  EXPECT_EQ(ElementRead16(words, sizeof words, 2), 30);
  EXPECT_EQ(ElementRead16(words, sizeof words, 3), 0);
  EXPECT_EQ(ElementRead32(slots, sizeof slots, 0), 5u);
  EXPECT_EQ(ElementRead32(slots, sizeof slots, 3), 0u);
  EXPECT_EQ(ElementWrite16(words, sizeof words, 1, 99), 99);
  EXPECT_EQ(words[1], 99);
  EXPECT_EQ(ElementWrite16(words, sizeof words, kFromEnd | 0, 7), 7);
  EXPECT_EQ(words[2], 7);
  // kFromEnd counts back from the last element: 0 is index 2, and 2 is index 3 - 1 - 2 = 0.
  EXPECT_EQ(ElementWrite16(words, sizeof words, kFromEnd | 2, 8), 8);
  EXPECT_EQ(words[0], 8);
  // A refused write changes nothing and returns 0, where a successful one returns the value
  // written.
  EXPECT_EQ(ElementWrite16(words, sizeof words, 3, 1), 0);
  EXPECT_EQ(ElementWrite16(words, sizeof words, kFromEnd | 3, 1), 0);
  EXPECT_EQ(words[0], 8);
}

TEST_F(TextArea, SortRecords) {
  const char records[] = "dbXcaXabX" "aaY";
  const StrVal sorted = SortRecords(records, 4, 3);
  // The records are compared as whole 3-byte units, and the result is a new string.
  EXPECT_EQ(Str(sorted), "aaYabXcaXdbX");
  EXPECT_EQ(Str(SortRecords(records, 1, 3)), "dbX");
  EXPECT_EQ(Str(SortRecords(records, 0, 3)), "");
  // Equal records keep their order.
  const char keyed[] = "b1a1b1a2";
  EXPECT_EQ(Str(SortRecords(keyed, 4, 2)), "a1a2b1b1");
  // 30000 * 3 = 90000 bytes is over the limit. The array holds just 12 bytes of records, so the
  // size must be refused before any record is read.
  EXPECT_EQ(Str(SortRecords(records, 30000, 3)), Err(err::kStringTooLong));
}

// Pushed operations hand an input error back unchanged and push nothing.
TEST_F(TextArea, ErrorInputsPushNothing) {
  const StrVal bad = ErrStr(err::kSyntaxError);
  const AreaMark mark = AreaTop();
  const std::string want = Err(err::kSyntaxError);
  EXPECT_EQ(Str(ItemTrim(bad)), want);
  EXPECT_EQ(Str(Enclose(bad, '(')), want);
  EXPECT_EQ(Str(Quote(bad, '\'')), want);
  EXPECT_EQ(Str(CaseConvert(bad, kToUpper)), want);
  EXPECT_EQ(Str(TranslateBytes(bad, V("a"), V("b"))), want);
  EXPECT_EQ(Str(KeepOnly(bad, V("a"))), want);
  EXPECT_EQ(Str(Collapse(bad, ' ', true)), want);
  EXPECT_EQ(Str(ReplaceAll(bad, V("a"), V("b"), true)), want);
  EXPECT_EQ(Str(TranslateChunks(bad, V("a"), V("b"))), want);
  EXPECT_EQ(Str(Overwrite(bad, 0, V("a"))), want);
  // An error in a later argument is handed back in the same way, here and for the second list of
  // ListDifference.
  EXPECT_EQ(Str(Overwrite(V("a"), 0, bad)), want);
  EXPECT_EQ(Str(KeywordPair(bad, V("a"))), want);
  EXPECT_EQ(Str(ListDifference(V("a"), ',', bad, ',', V(","))), want);
  EXPECT_EQ(Str(Between(bad, '(', true)), want);
  EXPECT_EQ(Str(TrimBlanks(bad, kTrimBoth)), want);
  EXPECT_EQ(Str(Unquote(bad)), want);
  // One check at the end covers the calls above: a push left over from one of them would show as a
  // higher top.
  EXPECT_EQ(AreaTop(), mark);
}

}  // namespace
}  // namespace zuda
