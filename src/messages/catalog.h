// The message catalogue: numbered texts addressed by a four-digit MsgCode ("0012").
//
// The program carries three built-in texts of entries "NNNN text", separated by tabs outside
// quotes (codes 0001-0039, 0040-0089, 0090 and above). A language file "VL_LANG_<lang>.MSJ" in
// the document folder replaces them: its lines "NNNN text" are read into a text store
// (environment item (9, 2)) and a table of end offsets.
//
// When the catalogue is loaded: the run-time start holds it (built-in texts, no file looked for)
// until the language and the application's document folder are known, then loads it once; a
// change of the language (item (0, 4)) loads it again. Without that (tests, tools that do not
// start the run-time) the first lookup loads it.
//
// States of the catalogue:
//   0 not tried --first lookup / MessageCatalogLoad--> 1 tried, built-in texts in use
//                                  --> 2 a language file is loaded (after its first coded line)
//   MessageCatalogHold: any state --> 1 (held: no file is looked for until the next load)
// The state changes only by the load, the hold, and back to 0 by MessageCatalogReset.
//
// Invariants:
//  1. In state 2, end_offsets[0 .. offset_count) ascend and the last one is the length of the
//     text store; code c has an offset when first_code <= c <= last_code, and
//     last_code - first_code < offset_count <= 256.
//  2. A code outside first_code .. last_code of a loaded file takes its inline default or its
//     built-in text; lookups never read outside the offset table or the text store.
//  3. Lookups never push on the string area: results are views into the code text, the
//     constant built-in texts, or the text store (valid until the environment table changes).
#pragma once

#include <cstddef>

#include "core/strval.h"

namespace zuda {

// The three built-in catalogue texts, byte for byte.
extern const StrVal kBuiltInCatalog[3];

inline constexpr char kLanguageList[] = "EN,ES,FR,DE,IT";
inline constexpr char kLanguageSuffixes[] = "_en,_es,_fr,_de,_it";
inline constexpr uint16_t kLanguageCount = 5;
inline constexpr char kLanguageFileFormat[] = "VL_LANG_%s.MSJ";
inline constexpr uint16_t kLanguageFileNameMax = 15;
// The language in effect, as the argument of LanguageFileName.
inline constexpr uint16_t kLanguageInEffect = 0xFFFF;

inline constexpr uint16_t kMaxCatalogOffsets = 256;
// A language file of this many lines or more is not used.
inline constexpr uint16_t kMaxLanguageLines = 256;

enum class CatalogState : uint8_t { kNotTried = 0, kBuiltIn = 1, kLoaded = 2 };

struct MessageCatalog {
  CatalogState state = CatalogState::kNotTried;
  uint16_t first_code = 0;
  uint16_t last_code = 0;
  uint16_t offset_count = 0;
  uint16_t end_offsets[kMaxCatalogOffsets] = {};
};

// The text of a message: code text "NNNN" or "NNNN default text". See catalog.cpp for the
// order in which the loaded file, the inline default and the built-in text are tried.
StrVal MessageText(StrVal code) noexcept;
template <size_t N>
StrVal MessageText(const char (&code)[N]) noexcept {
  return MessageText(Lit(code));
}

// The entry of a code in the built-in texts only ("" when it has none).
StrVal BuiltInMessageText(StrVal code) noexcept;

// The catalogue of the run (loading it first when it was not tried yet).
const MessageCatalog& CurrentMessageCatalog() noexcept;
// Forgets the loaded catalogue (state 0): the next lookup looks for the language file again.
// The text store in the environment is left alone; it is rewritten by the next load.
void MessageCatalogReset() noexcept;
// Built-in texts from now on, and no language file is looked for until MessageCatalogLoad: the
// run-time start holds the catalogue while the language and the document folder are unknown.
void MessageCatalogHold() noexcept;
// Loads the language file of the language in effect (slot (0, 4)) from the document folder (slot
// (0, 5)) now, in place of whatever was loaded before; the built-in texts when there is none.
// Every view of a message text taken before is invalid afterwards. Without the environment
// table or the string area nothing happens.
void MessageCatalogLoad() noexcept;

// The document folder joined with "VL_LANG_" + slot (0, 4) ("*" when empty) + ".MSJ", the
// file name part cut to 15 characters. Pushed.
StrVal LanguageCatalogFileName() noexcept;

// 1-based number of a language code in kLanguageList (case-blind); 0 when it is not there.
uint16_t LanguageNumber(StrVal code) noexcept;
// The number of the language in effect (slot (0, 4)).
uint16_t CurrentLanguageNumber() noexcept;

// The name with the language's suffix inserted before the first extension of its last path
// part ("HELP.HLP", 2 -> "HELP_es.HLP"; "A.B.HLP" -> "A_es.B.HLP"; no extension: appended).
// Language 0 or a number beyond the list leaves the name unchanged; kLanguageInEffect takes
// slot (0, 4). Pushed.
StrVal LanguageFileName(StrVal name, uint16_t language) noexcept;

// Writes the first language of the list ("EN") to slot (0, 4).
[[nodiscard]] ErrCode SetDefaultLanguage() noexcept;

}  // namespace zuda
