// Language parameters: item (0, 0) read afresh on every use, or the built-in texts.
#include "format/language.h"

#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "messages/catalog.h"

namespace zuda {
namespace {

// While this is false the item is not read at all, even when the environment table exists.
bool g_noted = false;

// Part k (0 or 1) of the NUL-separated item, or the empty text.
StrVal itemPart(StrVal item, uint16_t k) noexcept {
  uint16_t start = 0;
  for (uint16_t part = 0; part < k; ++part) {
    const uint16_t nul = FindChar(item, start, '\0', true);
    // Too few NULs means the item has no part k; the empty text makes the caller keep its built-in
    // one.
    if (nul == kNotFound) return kEmptyText;
    start = static_cast<uint16_t>(nul + 1);
  }
  if (start >= item.length) return kEmptyText;
  const StrVal rest{item.text + start, static_cast<uint16_t>(item.length - start)};
  // The last part may lack a closing NUL and then runs to the end. In "ab", NUL, "cd", NUL, blank,
  // part 1 starts at 3 and ends after 2 characters.
  const uint16_t end = FindChar(rest, 0, '\0', true);
  return StrVal{rest.text, end == kNotFound ? rest.length : end};
}

// The list part of the punctuation text (from character 2 on).
StrVal punctuationList(StrVal punctuation) noexcept {
  // The first two characters are cut by position, because a comma as thousands character would
  // otherwise split the list.
  if (punctuation.length <= 2) return kEmptyText;
  return StrVal{punctuation.text + 2, static_cast<uint16_t>(punctuation.length - 2)};
}

}  // namespace

void FormatNoteLanguageParameters() noexcept { g_noted = true; }

void FormatForgetLanguageParameters() noexcept { g_noted = false; }

ErrCode WriteLanguageParameters() noexcept {
  AreaFrame frame;
  const StrVal punctuation = AreaPushCopy(MessageText("0019"));
  const StrVal dates = AreaPushCopy(MessageText("0117"));
  const StrVal nul{kEmptyBytes, 1};
  const StrVal text =
      AreaConcat(AreaConcat(AreaConcat(AreaConcat(punctuation, nul), dates), nul), Lit(" "));
  // Checked before the write so that an error is returned instead of being stored as the item.
  if (const ErrCode rc = StrCheck(text)) return rc;
  if (const ErrCode rc = EnvWrite(env::kRuntime, env::kLang, text)) return rc;
  // Reached only after a successful write; a failure leaves the flag as it was.
  FormatNoteLanguageParameters();
  return 0;
}

LanguageParameters CurrentLanguageParameters() noexcept {
  LanguageParameters p;
  if (g_noted && EnvExists()) {
    const StrVal item = EnvRead(env::kRuntime, env::kLang);
    const StrVal punctuation = itemPart(item, 0);
    const StrVal dates = itemPart(item, 1);
    // Each part falls back on its own, so an item with only date texts keeps the built-in
    // punctuation.
    if (!punctuation.empty()) p.punctuation = punctuation;
    if (!dates.empty()) p.date_texts = dates;
  }
  // Taken from whichever text was chosen above: ",." gives a decimal comma and a thousands point.
  if (p.punctuation.length >= 1) p.decimal = static_cast<char>(p.punctuation[0]);
  if (p.punctuation.length >= 2) p.thousands = static_cast<char>(p.punctuation[1]);
  return p;
}

bool DayFirstOrder() noexcept {
  if (!EnvExists()) return false;
  const uint16_t language = CurrentLanguageNumber();
  // The positions of ES, FR and IT in the language list "EN,ES,FR,DE,IT".
  return language == 2 || language == 3 || language == 5;
}

StrVal PunctuationItem(uint16_t n) noexcept {
  const LanguageParameters p = CurrentLanguageParameters();
  return ItemTrim(Item(punctuationList(p.punctuation), ',', n));
}

StrVal DateTextItem(uint16_t n) noexcept {
  const LanguageParameters p = CurrentLanguageParameters();
  // The list starts at character 0 here, so nothing is cut off first as for the punctuation.
  return ItemTrim(Item(p.date_texts, ',', n));
}

}  // namespace zuda
