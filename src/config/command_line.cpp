// The command line: normalising, storing, and reading options from environment item (0, 1).
//
// Option lookup is KeywordValue in quote-aware mode with ItemTrim, so "/NAME:value" and
// "NAME=value" both count when NAME stands at the start or after ':', ' ', '&', '/' or NUL.
#include "config/command_line.h"

#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"

namespace zuda {
namespace {

constexpr char kAlternativeSeparator = ';';

// The second spelling tried for a name: lower case when it starts with an upper-case letter or
// a digit (any byte up to '`'), else upper case. Pushed.
StrVal otherCase(StrVal name) noexcept {
  return CaseConvert(name, name[0] <= '`' ? kToLower : kToUpper);
}

bool givenAtAll(StrVal command_line, StrVal name) noexcept {
  if (KeywordPresent(command_line, name) == 0) return true;
  AreaFrame frame;
  const StrVal other = otherCase(name);
  return !other.IsError() && KeywordPresent(command_line, other) == 0;
}

}  // namespace

// Quoted stretches ('...' or "...") are option values as the user wrote them: the blanks and
// dashes inside them are kept (an unclosed quote keeps the rest of the line).
StrVal NormaliseCommandLine(StrVal text) noexcept {
  AreaFrame frame;
  constexpr bool kOutsideQuotes = false;
  StrVal line = Collapse(TrimBlanks(text, kTrimBoth), ' ', kOutsideQuotes);
  line = ReplaceAll(line, Lit(" --"), Lit(" /"), kOutsideQuotes);
  line = ReplaceAll(line, Lit(" -"), Lit(" /"), kOutsideQuotes);
  return frame.Return(line);
}

ErrCode StoreCommandLine(StrVal text) noexcept {
  AreaFrame frame;
  const StrVal line = NormaliseCommandLine(text);
  if (const ErrCode rc = StrCheck(line)) return rc;
  return EnvWrite(env::kRuntime, env::kCmdLine, line);
}

StrVal CommandLine() noexcept { return EnvRead(env::kRuntime, env::kCmdLine); }

StrVal OptionValueByName(StrVal name) noexcept {
  if (name.IsError()) return name;
  AreaFrame frame;
  const StrVal line = CommandLine();
  StrVal value = KeywordValue(line, name, kKeywordItemTrim);
  if (!value.IsError() && value.length == 0 && name.length != 0) {
    const StrVal other = otherCase(name);
    value = other.IsError() ? other : KeywordValue(line, other, kKeywordItemTrim);
  }
  return frame.Return(value);
}

StrVal OptionValue(uint16_t n) noexcept {
  AreaFrame frame;
  const StrVal names = OptionName(n);
  const uint16_t count = ItemCount(names, kAlternativeSeparator);
  for (uint16_t k = 1; k <= count; ++k) {
    const StrVal value = OptionValueByName(Item(names, kAlternativeSeparator, k));
    if (value.IsError() || value.length != 0) return frame.Return(value);
    frame.Reset();
  }
  if (n == option::kHelp) {
    const StrVal line = CommandLine();
    for (uint16_t k = 1; k <= count; ++k) {
      if (givenAtAll(line, Item(names, kAlternativeSeparator, k))) {
        return frame.Return(Item(kTruthWords, ',', 1));
      }
    }
  }
  return frame.Return(kEmptyText);
}

StrVal OptionName(uint16_t n) noexcept {
  if (n == 0 || n > kOptionCount) return kEmptyText;
  return Item(kOptionTable, ',', n);
}

uint16_t OptionInList(uint16_t n, StrVal list) noexcept {
  AreaFrame frame;
  const StrVal value = OptionValue(n);
  if (value.IsError() || value.length == 0) return 0;
  return ItemIndex(list, value, ',');
}

}  // namespace zuda
