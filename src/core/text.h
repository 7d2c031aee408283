// Text and list utilities: searching, item lists, trimming, quoting, case, comparison, keyword
// lookup in parameter texts, number and truth-word reading, and a few array operations.
//
// Almost all of the run-time's structure is stored as text: menus, field specifications,
// parameter blocks, file lists, environment items and the command line are lists of items
// separated by one character, often with quoted parts that must not be split. These operations
// fix the exact edge behaviour those stored texts rely on.
//
// Terms:
//  - Positions are 0-based 16-bit offsets into a text; kNotFound (0xFFFF) means not found.
//    Item numbers are 1-based.
//  - A *view* result points into its input: nothing is copied, nothing is pushed. A *pushed*
//    result is a new top string on the string area; an error StrVal among the inputs is handed
//    back unchanged, and a failed push gives the area's error value (kOutOfMemory). Pushed
//    operations keep the frame rule: the area holds exactly one more string afterwards, or none on
//    error.
//  - Quote-aware searching (plain == false): "'" and '"' open a quoted stretch that runs to the
//    next occurrence of the same quote character; nothing inside it is found. An unclosed quote
//    hides everything after it. A quote character itself is therefore never found.
//  - ItemList: items separated by one separator character, quote-aware unless the separator is
//    NUL. An empty text has 0 items; otherwise there is one more item than separators outside
//    quotes (a trailing separator adds an empty last item; ",," has 3 empty items).
//  - Bracket partners: [] () {} <>; any other character is its own partner.
//  - Case conversion is single-byte: a-z and A-Z are converted; every other byte, including all
//    bytes above 127, is left unchanged (what the C library's "C" locale does).
//
// Nothing here allocates from the heap; no operation reads outside its input texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/strval.h"

namespace zuda {

// "YES,SI,Y,S,ON": the words that read as true.
inline constexpr StrVal kTruthWords = Lit("YES,SI,Y,S,ON");

// Offset and length of a piece of a text; position kNotFound when there is none.
struct TextSpan {
  uint16_t position = kNotFound;
  uint16_t length = 0;
};

// ---- Search -------------------------------------------------------------------------------
// `plain` true: every character counts; false: quote-aware. A start beyond the text finds
// nothing. An error StrVal finds nothing.

uint16_t FindChar(StrVal text, uint16_t start, char ch, bool plain) noexcept;
// The smallest position of any character of `set`.
uint16_t FindAny(StrVal text, uint16_t start, StrVal set, bool plain) noexcept;
// First position >= start where the whole pattern stands. The pattern's first character is
// searched (plain or quote-aware), then the pattern compared byte by byte; positions where it
// would run past the end are not tried. An empty pattern is never found.
uint16_t FindText(StrVal text, StrVal pattern, bool plain, uint16_t start = 0) noexcept;
uint16_t FindLastChar(StrVal text, char ch, bool plain) noexcept;
uint16_t FindLastAny(StrVal text, StrVal set, bool plain) noexcept;
uint16_t FindLastText(StrVal text, StrVal pattern, bool plain) noexcept;
// Number of non-overlapping occurrences (the search resumes after each hit).
uint16_t CountOccurrences(StrVal text, StrVal pattern, bool plain) noexcept;
// The text between the first `close` and the last `open` before it (start and length).
TextSpan InnermostPair(StrVal text, char open, char close, bool plain) noexcept;

// ---- Items (ItemList; quote-aware unless the separator is NUL) -----------------------------

// View of item n; an n beyond the last item, or 0, gives an empty view.
[[nodiscard]] StrVal Item(StrVal text, char separator, uint16_t n) noexcept;
// Offset and length of item n. For the empty item of an n beyond the count (or 0) the offset
// is the text's length; for an error StrVal it is kNotFound.
TextSpan ItemPosition(StrVal text, char separator, uint16_t n) noexcept;
uint16_t ItemCount(StrVal text, char separator) noexcept;
// View of everything after the first separator; empty when there is none.
[[nodiscard]] StrVal RestAfterFirstItem(StrVal text, char separator) noexcept;
// 1-based number of the first item equal to `item` (same length, same bytes, case-sensitive);
// 0 when absent.
uint16_t ItemIndex(StrVal list, StrVal item, char separator) noexcept;
// Item n fitted by ItemTrim and read by NumberReading.
int32_t ItemAsNumber(StrVal text, char separator, uint16_t n) noexcept;
// Pushed: the list with item n replaced. n beyond the count first extends the list with empty
// items; n = 0 appends a new last item; n = -k deletes item k with one adjacent separator
// (deleting an item beyond the count gives an unchanged copy). kStringTooLong when the result would
// exceed 65535 bytes.
[[nodiscard]] StrVal SetItem(StrVal text, StrVal replacement, char separator, int32_t n) noexcept;

// The items of a list as views, in an array pushed on the string area (one top string).
struct ItemArray {
  ErrCode error = 0;              // 0, an input's code, kOutOfMemory (area full) or kStringTooLong (too many items)
  uint16_t count = 0;
  const StrVal* items = nullptr;  // `count` views into the input text
};
ItemArray SplitItems(StrVal text, char separator) noexcept;

inline constexpr int kLongest = 0;
inline constexpr int kShortest = 1;
// Largest (mode 0) or smallest (mode 1) item length, each item measured after Unquote; mode 1
// starts from the text's length.
uint16_t LongestItem(StrVal text, char separator, int mode) noexcept;
// Pushed: A followed by every item of B that is not an item of A, each added with the joiner.
[[nodiscard]] StrVal ListUnion(StrVal list_a, char separator_a, StrVal list_b, char separator_b,
                 StrVal joiner) noexcept;
// Pushed: the items of A that are not items of B, joined with the joiner.
[[nodiscard]] StrVal ListDifference(StrVal list_a, char separator_a, StrVal list_b, char separator_b,
                      StrVal joiner) noexcept;
// True when low <= value <= high for a text "low-high" (first and last "-" items as numbers).
bool RangeCheck(StrVal range, int32_t value) noexcept;
// 1-based number of the first range of a comma list of "low-high" ranges that holds the value;
// 0 when none does.
uint16_t RangeIndex(StrVal ranges, int32_t value) noexcept;

// ---- Trimming, quoting, case --------------------------------------------------------------

inline constexpr int kTrimLeft = 1;
inline constexpr int kTrimRight = 2;
inline constexpr int kTrimBoth = 3;
// View without leading (mode bit 1) and/or trailing (mode bit 2) blanks and tabs.
[[nodiscard]] StrVal TrimBlanks(StrVal text, int mode) noexcept;
// View without leading and/or trailing characters of `set`.
[[nodiscard]] StrVal TrimSet(StrVal text, int mode, StrVal set) noexcept;
// View without the first and last character when the text is longer than 1 and starts and
// ends with the same quote character; otherwise the text itself.
[[nodiscard]] StrVal Unquote(StrVal text) noexcept;
// Pushed: trimmed of blanks and tabs, then unquoted; when that removed nothing the copy is
// upper-cased. So " ab " gives "ab", "'ab'" gives "ab" and "ab" gives "AB".
[[nodiscard]] StrVal ItemTrim(StrVal text) noexcept;
// The partner of a bracket character ("[](){}<>"); any other character is its own partner.
char BracketPartner(char open) noexcept;
// Pushed: open + text + its partner.
[[nodiscard]] StrVal Enclose(StrVal text, char open) noexcept;
// Pushed: the text in the preferred quote ("'" or '"'), or in the other one when the text holds
// the preferred one; kBadInputData when it holds both, or when `preferred` is not a quote
// character.
[[nodiscard]] StrVal Quote(StrVal text, char preferred) noexcept;
// View of the text between the first `open` and its matching partner, counting nested pairs;
// empty when unbalanced or absent.
[[nodiscard]] StrVal Between(StrVal text, char open, bool plain) noexcept;
// True when the text is longer than 1, starts with `open` and ends with its partner.
bool IsEnclosed(StrVal text, char open) noexcept;

inline constexpr int kToUpper = 1;
inline constexpr int kToLower = 0;
// Pushed copy in upper case (mode 1) or lower case (any other mode).
[[nodiscard]] StrVal CaseConvert(StrVal text, int mode) noexcept;
// Whether the texts are equal when a-z and A-Z are taken as the same letters (nothing pushed).
bool EqualIgnoringCase(StrVal a, StrVal b) noexcept;
// Pushed copy where each byte found in `from` is replaced by the byte at the same index of `to`
// (bytes whose index lies beyond `to` are left as they are).
[[nodiscard]] StrVal TranslateBytes(StrVal text, StrVal from, StrVal to) noexcept;
// Pushed copy holding only the bytes that occur in `set`.
[[nodiscard]] StrVal KeepOnly(StrVal text, StrVal set) noexcept;
// Pushed copy in which every run of `ch` is reduced to one.
[[nodiscard]] StrVal Collapse(StrVal text, char ch, bool plain) noexcept;
// Pushed copy with every non-overlapping occurrence of pattern replaced; a one-character
// quote pattern is always searched plain. A failed push is recorded as last error kMemTestError in
// area 3 (STRCONCAT).
[[nodiscard]] StrVal ReplaceAll(StrVal text, StrVal pattern, StrVal replacement, bool plain) noexcept;
// Pushed: for each index i of `to`, every chunk i of `from` (chunk length = from length / to
// length) is replaced plainly by to[i], one chunk after the other.
[[nodiscard]] StrVal TranslateChunks(StrVal text, StrVal from, StrVal to) noexcept;
// Pushed copy with `source` written over it from `position` (negative counts from the end),
// never beyond its end.
[[nodiscard]] StrVal Overwrite(StrVal text, int32_t position, StrVal source) noexcept;
// Pushed "name=value" when both are non-empty, else the error value 163.
[[nodiscard]] StrVal KeywordPair(StrVal name, StrVal value) noexcept;

// ---- Comparison and numbers ---------------------------------------------------------------

// -1, 0 or 1 by unsigned bytes over the shorter length, the shorter text being smaller when
// that is equal; kStrOutBound (STROUTBOUND) when either text is null.
int Compare(StrVal a, StrVal b) noexcept;
// -1, 0 or 1 over n bytes; kStrOutBound when either pointer is null.
int CompareN(const char* a, const char* b, uint16_t n) noexcept;
// True when the text, upper-cased, is an item of kTruthWords.
bool TruthWord(StrVal text) noexcept;
// 1 for a truth word; otherwise the decimal reading: leading white space, an optional sign,
// digits up to the first other byte (0 when there are none). Values beyond the 32-bit range
// are clamped to it. An error StrVal reads as 0.
int32_t NumberReading(StrVal text) noexcept;

// Mode bits of KeywordValue.
inline constexpr uint16_t kKeywordUnquote = 1;   // bit 1 alone: unquote the value
inline constexpr uint16_t kKeywordItemTrim = 3;  // bits 1 and 2: the value through ItemTrim
inline constexpr uint16_t kKeywordPlain = 16;    // plain search, values end at NUL
// The value of NAME: or NAME= in a parameter text (":" is looked for first). A hit counts at
// the text's start or after one of ':', ' ', '&', '/', NUL (quote-aware) or after NUL (plain).
// The value runs to the first ':', ' ', '&' or '/' outside quotes (quote-aware), or to the next
// NUL (plain). A view into the parameter text, except with kKeywordItemTrim, which pushes.
// An absent keyword (or an empty name) gives the empty text.
[[nodiscard]] StrVal KeywordValue(StrVal params, StrVal name, uint16_t mode) noexcept;
// 0 when NAME: or NAME= occurs as KeywordValue finds it, else kNotFound.
uint16_t KeywordPresent(StrVal params, StrVal name, bool plain = false) noexcept;

// ---- Small numeric and array operations ---------------------------------------------------

constexpr uint16_t FirstNonZero(uint16_t a, uint16_t b) noexcept { return a != 0 ? a : b; }
constexpr int16_t Max16(int16_t a, int16_t b) noexcept { return a > b ? a : b; }
constexpr int16_t Min16(int16_t a, int16_t b) noexcept { return a < b ? a : b; }
// The first value >= a in an ascending array, or a itself when there is none.
uint16_t FirstAtLeast(const uint16_t* values, uint16_t count, uint16_t a) noexcept;
// 0-based index of the first record of `record_size` bytes equal to `record`, or kNotFound.
uint16_t FindRecord(const void* records, uint16_t count, uint16_t record_size,
                    const void* record) noexcept;
// Index of the first zero, or kNotFound.
uint16_t FindEmpty(const uint32_t* values, uint16_t count) noexcept;
// Element i of an array given by its size in bytes; 0 when i lies beyond it.
uint16_t ElementRead16(const void* array, uint32_t byte_size, uint32_t i) noexcept;
uint32_t ElementRead32(const void* array, uint32_t byte_size, uint32_t i) noexcept;
// Element index flag: count from the end (0 is the last element).
inline constexpr uint32_t kFromEnd = 1u << 30;
// Writes value at element i (with kFromEnd, counted from the end); returns the value, or 0 when
// i lies beyond the array (nothing written).
uint16_t ElementWrite16(void* array, uint32_t byte_size, uint32_t i, uint16_t value) noexcept;
// The n-th (1-based) element, or the empty text when n is out of range.
[[nodiscard]] StrVal ArrayElement(const StrVal* array, uint16_t count, int32_t n) noexcept;
// Pushed copy of count records of record_size bytes sorted ascending by byte comparison (equal
// records keep their order). kStringTooLong when the records exceed 65535 bytes.
[[nodiscard]] StrVal SortRecords(const void* records, uint16_t count, uint16_t record_size) noexcept;

}  // namespace zuda
