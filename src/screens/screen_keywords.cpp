// Screen keywords: the keyword lookup of parameter blocks with the two rules screens add.
//
// A keyword is NAME: or NAME= in the block (at its start or after ':', ' ', '&', '/' outside
// quotes); its value runs to the next ':', ' ', '&' or '/' outside quotes and is trimmed and
// unquoted. The earliest occurrence of either form wins, so the FD$= list that the build puts
// at the front of a block is the one every later lookup finds. With _AUX above 0 the name with
// its prefix (item _AUX of environment slot (9, 8) and ".") is tried first, then the bare name;
// when both are absent and the name holds no "(", the variable named by the keyword without
// its "%" characters gives the value.
#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "screens/screen_def_internal.h"

namespace zuda {

namespace {

bool keywordBoundary(uint8_t c) noexcept {
  return c == ':' || c == ' ' || c == '&' || c == '/' || c == 0;
}

// The value of the earliest NAME: or NAME= of the block (a raw view), false when absent.
bool valueOf(StrVal params, StrVal name, StrVal* value) noexcept {
  if (params.IsError() || name.IsError() || name.length == 0) return false;
  uint32_t start = 0;
  while (start < params.length) {
    const uint16_t hit = FindText(params, name, false, static_cast<uint16_t>(start));
    if (hit == kNotFound) return false;
    const uint32_t after = static_cast<uint32_t>(hit) + name.length;
    if (after < params.length && (params.text[after] == ':' || params.text[after] == '=') &&
        (hit == 0 || keywordBoundary(params[static_cast<uint16_t>(hit - 1)]))) {
      const uint32_t from = after + 1;
      uint32_t to = params.length;
      if (from < params.length) {
        const uint16_t stop = FindAny(params, static_cast<uint16_t>(from), Lit(": &/"), false);
        if (stop != kNotFound) to = stop;
      }
      *value = StrVal{params.text + from, static_cast<uint16_t>(to - from)};
      return true;
    }
    start = static_cast<uint32_t>(hit) + 1;
  }
  return false;
}

bool nameCharacter(uint8_t c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$' || c == '#' || c == '.';
}

}  // namespace

namespace screendef {

StrVal Clean(StrVal text) noexcept {
  if (text.IsError()) return text;
  const StrVal t = TrimBlanks(text, kTrimBoth);
  // Only a text that is one quoted stretch loses its quotes: 'Need';A$<>'' keeps them.
  if (t.length < 2 || (t[0] != '\'' && t[0] != '"')) return t;
  const uint16_t close = FindChar(t, 1, static_cast<char>(t[0]), true);
  if (close != t.length - 1) return t;
  return StrVal{t.text + 1, static_cast<uint16_t>(t.length - 2)};
}

StrVal CleanItem(StrVal list, uint16_t n) noexcept { return Clean(Item(list, ',', n)); }

bool LocateKeyword(StrVal params, StrVal keyword, StrVal* value, bool* prefixed) noexcept {
  if (prefixed != nullptr) *prefixed = false;
  if (StrCheck(params) != 0 || StrCheck(keyword) != 0 || keyword.length == 0) return false;
  StrVal raw;
  const StrVal prefix = KeywordPrefix();
  if (prefix.length != 0) {
    AreaFrame frame;
    const StrVal name = PrefixedKeyword(prefix, keyword);
    if (!name.IsError() && valueOf(params, name, &raw)) {
      if (prefixed != nullptr) *prefixed = true;
      *value = Clean(raw);
      return true;
    }
  }
  if (!valueOf(params, keyword, &raw)) return false;
  *value = Clean(raw);
  return true;
}

bool LocateKeywordText(StrVal params, StrVal keyword, StrVal* text) noexcept {
  StrVal value;
  bool prefixed = false;
  if (!LocateKeyword(params, keyword, &value, &prefixed)) return false;
  AreaFrame frame;
  StrVal raw;
  const StrVal name = prefixed ? PrefixedKeyword(KeywordPrefix(), keyword) : keyword;
  if (name.IsError() || !valueOf(params, name, &raw)) return false;
  *text = TrimBlanks(raw, kTrimBoth);
  return true;
}

StrVal LookupName(StrVal keyword) noexcept {
  if (const ErrCode e = StrCheck(keyword)) return ErrStr(e);
  return PrefixedKeyword(KeywordPrefix(), keyword);
}

StrVal KeywordVariable(StrVal keyword) noexcept {
  if (const ErrCode e = StrCheck(keyword)) return ErrStr(e);
  AreaFrame frame;
  char* name = AreaPushBytes(keyword.length, kNoFill);
  if (name == nullptr) return ErrStr(err::kOutOfMemory);
  uint16_t length = 0;
  for (uint16_t i = 0; i < keyword.length; ++i) {
    const uint8_t c = keyword[i];
    if (c == '(') return frame.Return(kEmptyText);
    if (c == '%') continue;
    if (!nameCharacter(c)) return frame.Return(kEmptyText);
    name[length++] = static_cast<char>(c);
  }
  if (length == 0) return frame.Return(kEmptyText);
  const StrVal variable{name, length};
  const VarType kind = VarKind(variable);
  if (kind == VarType::kNone || kind == VarType::kArray || name[0] == '_') {
    return frame.Return(kEmptyText);
  }
  // Read directly (never through a function call): a variable that does not exist reads as
  // 0 or "" and is not created.
  if (VarRead(variable) != 0) return frame.Return(kEmptyText);
  const StrVal read = AreaTopString();
  if (kind == VarType::kText) return frame.Return(read);
  const StrVal text = NumberToText(NumberValue(read), Precision());
  if (text.IsError()) return frame.Return(kEmptyText);
  return frame.Return(text);
}

}  // namespace screendef

StrVal ScreenKeywordIn(StrVal params, StrVal keyword, uint16_t item) noexcept {
  if (const ErrCode e = StrCheck(params)) return ErrStr(e);
  if (const ErrCode e = StrCheck(keyword)) return ErrStr(e);
  AreaFrame frame;
  StrVal value;
  if (!screendef::LocateKeyword(params, keyword, &value, nullptr)) {
    value = screendef::KeywordVariable(keyword);
    if (value.IsError()) value = kEmptyText;
  }
  if (item > 0) value = screendef::CleanItem(value, item);
  return frame.Return(value);
}

StrVal ScreenKeywordValue(StrVal keyword, uint16_t item) noexcept {
  const ScreenDef* def = ScreenDefCurrent();
  return ScreenKeywordIn(def != nullptr ? def->params : kEmptyText, keyword, item);
}

int16_t ScreenKeywordInteger(StrVal keyword, uint16_t item) noexcept {
  AreaFrame frame;
  const StrVal value = ScreenKeywordValue(keyword, item);
  if (value.IsError() || value.length == 0) return 0;
  return EvaluateInteger(value);
}

}  // namespace zuda
