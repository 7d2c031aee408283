// The dictionary loader: reads the prefixed DICC.DAT and REL.DAT line files into record table
// slots 0-3 and environment sections 1-4 (dictionary.h says where what lives).
//
// Grammar of a line (columns from 1; N = the number in columns 1-2, leading blanks allowed):
//   line     -> N rest
//   N 1..30  -> header (the line holds "*") | field (otherwise)
//   N 31..60 -> key for local file N - 30       N 61..90 -> relation for local file N - 60
//   other N  -> skipped
//   header   -> anything "*" folder "*" code(2) name ["*" ...]   (folder holding "$": include)
//   field    -> cols 1-9 ignored, width(cols 10-12), col 13 ignored, type(col 14), name(15..)
//   key      -> anything "<" group{0..5}     group -> column(4) length(3)
//   relation -> anything ":" relation-text
//
// Local file numbers count from a base: the number of files declared when a dictionary (the
// outer one or an include) starts to be read, so that its local file 1 is the first file it
// declares; after an include the outer dictionary's base becomes (files declared) - 1. Includes nest at most
// kMaxDictionaryDepth deep and a dictionary that is already being read cannot be included again,
// so every load ends.
//
// Keys are kept in file order in slots 2 and 3 whatever order the key lines come in: a key is
// inserted after the last key of its file. A file that still has no key at the end of the
// outermost load receives its default key, so every declared file has at least one.
#include "data/dictionary.h"

#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zuda {
namespace {

DictionaryCounters g_counts;
FileDeclaredHook g_declared_hook = nullptr;

// A hash of each field name (by global field index), so that a lookup by name compares
// numbers and reads the environment table only for the field that matches: a reference such as
// NAME{FILE} is resolved on every evaluation of its expression. Fields are at most as many as
// environment items, since each has its name there.
uint32_t g_name_hash[kEnvMaxItems];

uint32_t nameHash(StrVal name) noexcept {
  uint32_t h = 2166136261u ^ name.length;
  for (uint16_t i = 0; i < name.length; ++i) h = (h ^ name[i]) * 16777619u;
  return h;
}

// The prefixes of the dictionaries being read, outermost first.
struct ActivePrefix {
  char text[2] = {};
  uint16_t length = 0;
};
ActivePrefix g_active[kMaxDictionaryDepth];
uint16_t g_depth = 0;

// What a line handler needs of the dictionary being read.
struct ReadContext {
  StrVal folder;          // application folder (a copy on the string area)
  StrVal default_folder;  // default data folder (a copy)
  StrVal file_name;       // prefix + "DICC.DAT" or "REL.DAT", for messages
  int32_t base = 0;       // base of the local file numbers
};

// ---- small readers ----------------------------------------------------------------------------

StrVal slice(StrVal text, uint16_t from, uint16_t to) noexcept {
  if (from > text.length) from = text.length;
  if (to > text.length) to = text.length;
  if (to < from) to = from;
  return StrVal{text.text + from, static_cast<uint16_t>(to - from)};
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// column -> blanks digits blanks (all blank reads as 0). False for any other byte.
bool columnNumber(StrVal column, uint32_t* value) noexcept {
  uint16_t i = 0;
  while (i < column.length && isBlank(column.text[i])) ++i;
  uint32_t v = 0;
  while (i < column.length && isDigit(column.text[i])) {
    v = v * 10 + static_cast<uint32_t>(column.text[i] - '0');
    ++i;
  }
  while (i < column.length && isBlank(column.text[i])) ++i;
  *value = v;
  return i == column.length;
}

// The line number of columns 1-2: leading blanks, then digits up to the first other byte.
uint16_t lineNumber(StrVal line) noexcept {
  const uint16_t n = line.length < 2 ? line.length : 2;
  uint16_t i = 0;
  while (i < n && line.text[i] == ' ') ++i;
  uint16_t v = 0;
  while (i < n && isDigit(line.text[i])) v = static_cast<uint16_t>(v * 10 + (line.text[i++] - '0'));
  return v;
}

bool foldNames() noexcept { return !TestIntegerBits(sysint::kAuxStat, 8); }

char upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// ---- table access -------------------------------------------------------------------------------

bool readFileDef(uint16_t f, FileDef* out) noexcept { return FileDefOf(f, out); }

bool storeFileDef(const FileDef& def) noexcept {
  return RecordSet(dictslot::kFiles, static_cast<uint16_t>(def.file_number - 1), &def,
                   sizeof def) != nullptr;
}

// Global index of the first key after the keys of files 1..f.
uint16_t keyIndexAfter(uint16_t f) noexcept {
  uint32_t k = 0;
  for (uint16_t i = 1; i <= f; ++i) {
    FileDef def;
    if (readFileDef(i, &def)) k += def.key_count;
  }
  return static_cast<uint16_t>(k);
}

// Inserts one element at `index` of a slot that holds `count` elements (index <= count): the
// slot grows by one and the elements from index on move up.
bool insertElement(uint16_t slot, uint16_t index, const void* bytes, uint16_t size) noexcept {
  const uint16_t count = RecordCount(slot);
  if (index >= count) return RecordSet(slot, count, bytes, size) != nullptr;
  unsigned char last[32];
  if (size > sizeof last) return false;
  std::memcpy(last, RecordAddress(slot, static_cast<uint16_t>(count - 1)), size);
  if (RecordSet(slot, count, last, size) == nullptr) return false;
  for (uint16_t i = static_cast<uint16_t>(count - 1); i > index; --i) {
    std::memcpy(RecordAddress(slot, i), RecordAddress(slot, static_cast<uint16_t>(i - 1)), size);
  }
  std::memcpy(RecordAddress(slot, index), bytes, size);
  return true;
}

// Stores the key as the file's next key, at its file's place in slots 2 and 3.
ErrCode storeKey(uint16_t f, const KeyDef& key) noexcept {
  FileDef def;
  if (!readFileDef(f, &def)) return err::kBadInputData;
  if (g_counts.key_total >= 0xFFFE || def.key_count >= 0xFFFE) return err::kBadInputData;
  const uint16_t index = keyIndexAfter(f);
  if (!insertElement(dictslot::kKeyCounts, index, &key.segment_count,
                     sizeof key.segment_count)) {
    return err::kOutOfMemory;
  }
  if (!insertElement(dictslot::kKeySegments, index, key.segments, sizeof key.segments)) {
    // Undo the first insert so that both slots keep the same keys.
    (void)RecordDelete(dictslot::kKeyCounts, index);
    return err::kOutOfMemory;
  }
  ++def.key_count;
  storeFileDef(def);  // the element exists, so this cannot fail
  ++g_counts.key_total;
  return 0;
}

// One segment {0, offset + width} of the file's field "N_LINE", or of field 1 when there is
// none (exact, case-sensitive name match): the leading part of the record up to the line number.
ErrCode giveDefaultKey(uint16_t f) noexcept {
  KeyDef key;
  key.segment_count = 1;
  uint16_t n = FieldNumberByName(f, Lit("N_LINE"));
  if (n == kNotFound) n = 1;
  FieldDef field;
  if (n <= FileFieldCount(f) && FieldDefOf(f, n, &field) == 0) {
    key.segments[0].length = static_cast<uint16_t>(field.offset + field.width);
  }
  return storeKey(f, key);
}

ErrCode giveMissingDefaultKeys() noexcept {
  for (uint16_t f = 1; f <= g_counts.file_count; ++f) {
    if (FileKeyCount(f) == 0) {
      if (const ErrCode e = giveDefaultKey(f)) return e;
    }
  }
  return 0;
}

// The file name and the line as pending message, and the code.
ErrCode brokenLine(ErrCode code, const ReadContext& context, StrVal line) noexcept {
  AreaFrame frame;
  SetPendingMessage(code, AreaConcat(AreaConcat(context.file_name, Lit(": ")), line), false);
  return code;
}

// ---- line handlers --------------------------------------------------------------------------

ErrCode includeDictionary(StrVal line, StrVal name_part, ReadContext* context) noexcept {
  if (name_part.length == 0) return brokenLine(err::kBadInputData, *context, line);
  char prefix[2];
  const uint16_t length = name_part.length < 2 ? name_part.length : 2;
  std::memcpy(prefix, name_part.text, length);
  const ErrCode e =
      DictionaryLoader(context->folder, StrVal{prefix, length}, context->default_folder);
  if (e != 0) return e;
  context->base = static_cast<int32_t>(g_counts.file_count) - 1;
  return 0;
}

// header -> anything "*" folder "*" code(2) name
ErrCode headerLine(StrVal line, ReadContext* context) noexcept {
  AreaFrame frame;
  const StrVal folder_item = TrimBlanks(Item(line, '*', 2), kTrimRight);
  const StrVal third = Item(line, '*', 3);
  const StrVal code_part = slice(third, 0, 2);
  const StrVal name_part = TrimBlanks(slice(third, 2, third.length), kTrimBoth);
  if (FindChar(folder_item, 0, '$', true) != kNotFound) {
    return includeDictionary(line, name_part, context);
  }
  if (g_counts.file_count >= kMaxDataFiles) {
    return brokenLine(err::kFileOutBound, *context, line);
  }
  if (name_part.length == 0) return brokenLine(err::kBadInputData, *context, line);

  const StrVal name = foldNames() ? CaseConvert(name_part, kToLower) : name_part;
  if (name.IsError()) return StrCheck(name);
  const StrVal folder = folder_item.length == 0 ? context->default_folder : folder_item;
  const uint16_t f = static_cast<uint16_t>(g_counts.file_count + 1);
  if (const ErrCode e = EnvWrite(dictsec::kFileNames, f - 1, name)) return e;
  if (const ErrCode e = EnvWrite(dictsec::kFolders, f - 1, folder)) return e;
  if (const ErrCode e = EnvWrite(dictsec::kRelations, f - 1, kEmptyText)) return e;
  FileDef def;
  def.file_number = static_cast<uint8_t>(f);
  const int32_t code = NumberReading(code_part);
  def.file_code = static_cast<uint8_t>(code < 0 ? 0 : code);
  if (!storeFileDef(def)) return err::kOutOfMemory;
  g_counts.file_count = static_cast<uint8_t>(f);
  if (f == 1) g_counts.last_keyed_file = 0;
  if (g_declared_hook != nullptr) g_declared_hook(f);
  return 0;
}

// field -> cols 1-9 ignored, width(cols 10-12), col 13 ignored, type(col 14), name(col 15..)
ErrCode fieldLine(StrVal line, const ReadContext& context) noexcept {
  if (line.length < 14) return 0;  // declares nothing
  if (g_counts.file_count == 0) return brokenLine(err::kFileOutBound, context, line);
  uint32_t width = 0;
  if (!columnNumber(slice(line, 9, 12), &width)) {
    return brokenLine(err::kBadInputData, context, line);
  }
  const uint16_t f = g_counts.file_count;
  FileDef def;
  if (!readFileDef(f, &def)) return err::kInternalError;
  if (static_cast<uint32_t>(def.record_length) + width > 0xFFFF ||
      g_counts.field_total >= 0xFFFE) {
    return brokenLine(err::kBadInputData, context, line);
  }
  const StrVal name = TrimBlanks(slice(line, 14, line.length), kTrimRight);
  const uint16_t g = g_counts.field_total;
  // The name first: when the environment table refuses it the field is not added.
  if (const ErrCode e = EnvWrite(dictsec::kFieldNames, g, name)) return e;
  FieldDef field;
  field.file_number = static_cast<uint8_t>(f);
  field.field_number = static_cast<uint16_t>(def.field_count + 1);
  field.offset = def.record_length;
  field.width = static_cast<uint16_t>(width);
  field.type = line.text[13];
  if (RecordSet(dictslot::kFields, g, &field, sizeof field) == nullptr) {
    return err::kOutOfMemory;
  }
  g_name_hash[g] = nameHash(name);  // g < kEnvMaxItems: its name is an environment item
  ++def.field_count;
  def.record_length = static_cast<uint16_t>(def.record_length + width);
  storeFileDef(def);
  ++g_counts.field_total;
  return 0;
}

// key -> anything "<" group{0..5}     group -> column(4) length(3)
ErrCode keyLine(StrVal raw, uint16_t local, const ReadContext& context) noexcept {
  const StrVal line = TrimBlanks(raw, kTrimRight);
  const uint16_t open = FindChar(line, 0, '<', true);
  if (open == kNotFound) return 0;  // declares nothing
  const int32_t f = context.base + local;
  if (f < 1 || f > g_counts.file_count) return brokenLine(err::kBadInputData, context, raw);

  KeyDef key;
  for (uint32_t at = open + 1u; at + 1 < line.length && key.segment_count < kMaxKeySegments;
       at += 7) {
    const uint16_t p = static_cast<uint16_t>(at);
    uint32_t column = 0;
    uint32_t length = 0;
    if (!columnNumber(slice(line, p, static_cast<uint16_t>(p + 4)), &column) ||
        !columnNumber(slice(line, static_cast<uint16_t>(p + 4), static_cast<uint16_t>(p + 7)),
                      &length) ||
        column < 1 || length < 1) {
      return brokenLine(err::kBadInputData, context, raw);
    }
    KeySegment& segment = key.segments[key.segment_count++];
    segment.start = static_cast<uint16_t>(column - 1);
    segment.length = static_cast<uint16_t>(length);
  }
  if (key.segment_count == 0) return 0;  // "<" without groups declares nothing

  // Files between the last keyed one and this one receive their default key first.
  while (g_counts.last_keyed_file + 1 < f) {
    ++g_counts.last_keyed_file;
    if (FileKeyCount(g_counts.last_keyed_file) == 0) {
      if (const ErrCode e = giveDefaultKey(g_counts.last_keyed_file)) return e;
    }
  }
  g_counts.last_keyed_file = static_cast<uint8_t>(f);
  return storeKey(static_cast<uint16_t>(f), key);
}

// relation -> anything ":" relation-text
ErrCode relationLine(StrVal line, uint16_t local, const ReadContext& context) noexcept {
  const int32_t f = context.base + local;
  if (f < 1 || f > g_counts.file_count) return brokenLine(err::kBadFileNumber, context, line);
  const uint16_t colon = FindChar(line, 0, ':', true);
  if (colon == kNotFound) return 0;
  const StrVal text = slice(line, static_cast<uint16_t>(colon + 1), line.length);
  if (text.length == 0) return 0;
  AreaFrame frame;
  const uint16_t item = static_cast<uint16_t>(f - 1);
  const StrVal joined = AreaJoin(EnvRead(dictsec::kRelations, item), Lit(":"), text);
  if (joined.IsError()) return StrCheck(joined);
  return EnvWrite(dictsec::kRelations, item, joined);
}

ErrCode handleLine(StrVal line, ReadContext* context) noexcept {
  const uint16_t n = lineNumber(line);
  if (n < 1 || n > 90) return 0;
  const uint16_t kind = static_cast<uint16_t>((n - 1) / 30);
  const uint16_t local = static_cast<uint16_t>((n - 1) % 30 + 1);
  switch (kind) {
    case 0:
      return FindChar(line, 0, '*', true) != kNotFound ? headerLine(line, context)
                                                       : fieldLine(line, *context);
    case 1:
      return keyLine(line, local, *context);
    default:
      return relationLine(line, local, *context);
  }
}

// Reads every line of an open dictionary file until the end or the first non-zero result.
ErrCode readLines(uint16_t slot, ReadContext* context) noexcept {
  char line[kDictionaryLineMax + 1];
  char spill[kDictionaryLineMax + 1];
  for (;;) {
    const uint16_t got = FileRead(slot, kFileCurrent, kReadLine, line, sizeof line);
    if (got == kFileFail) return 0;
    uint16_t length = got;
    if (got > kDictionaryLineMax) {
      // A longer line is cut: its remaining pieces are read and dropped.
      length = kDictionaryLineMax;
      while (FileRead(slot, kFileCurrent, kReadLine, spill, sizeof spill) == sizeof spill) {
      }
    }
    AreaFrame frame;
    if (const ErrCode e = handleLine(StrVal{line, length}, context)) return e;
  }
}

// True when the prefix is that of a dictionary being read (names compare case-blind, as the
// files they name do).
bool prefixActive(StrVal prefix) noexcept {
  const uint16_t length = prefix.length < 2 ? prefix.length : 2;
  for (uint16_t d = 0; d < g_depth; ++d) {
    const ActivePrefix& a = g_active[d];
    if (a.length != length) continue;
    bool same = true;
    for (uint16_t i = 0; i < a.length; ++i) same = same && upper(a.text[i]) == upper(prefix.text[i]);
    if (same) return true;
  }
  return false;
}

// Every key segment lies inside its file's record.
ErrCode checkKeySegments() noexcept {
  for (uint16_t f = 1; f <= g_counts.file_count; ++f) {
    const uint16_t length = FileRecordLength(f);
    const uint16_t keys = FileKeyCount(f);
    for (uint16_t k = 1; k <= keys; ++k) {
      const KeyDef key = KeySegments(f, k);
      for (uint16_t s = 0; s < key.segment_count; ++s) {
        const KeySegment& segment = key.segments[s];
        if (static_cast<uint32_t>(segment.start) + segment.length > length) {
          AreaFrame frame;
          return SetPendingMessage(err::kBadInputData,
                                   AreaFormat(80, "(File:%u, Key:%u)", f, k), false);
        }
      }
    }
  }
  return 0;
}

ErrCode readDictionary(StrVal folder, StrVal prefix, StrVal default_folder) noexcept {
  ReadContext context;
  context.folder = folder;
  context.default_folder = default_folder;
  // Local number 1 is the first file this dictionary declares (files declared before it, by an
  // outer dictionary, are not renumbered into it).
  context.base = g_counts.file_count;
  for (uint16_t i = dictfile::kDicc; i <= dictfile::kRel; ++i) {
    AreaFrame frame;
    context.file_name = AreaConcat(prefix, Item(kDictionaryFiles, ',', i));
    const StrVal path = PathJoin(folder, context.file_name);
    if (context.file_name.IsError() || path.IsError()) {
      return StrCheck(path.IsError() ? path : context.file_name);
    }
    const uint16_t slot = FileOpen(path, fileflag::kReadQuiet);
    if (FileOpenFailed(slot) || FileIsConsole(slot)) {
      if (i == dictfile::kRel) continue;
      const StrVal message =
          AreaConcat(AreaConcat(AreaConcat(context.file_name, Lit("[")), folder), Lit("]"));
      SetPendingMessage(err::kFileNotFound, message, false);
      RecordError(kRecordIf, ErrorArea::kDataFile, err::kFileNotFound, err::kFileNotFound);
      return err::kFileNotFound;
    }
    const ErrCode e = readLines(slot, &context);
    FileClose(slot);
    if (e != 0) return e;
    if (i == dictfile::kDicc) {
      if (const ErrCode d = giveMissingDefaultKeys()) return d;
    }
  }
  return 0;
}

}  // namespace

ErrCode DictionaryLoader(StrVal application_folder, StrVal prefix,
                         StrVal default_data_folder) noexcept {
  for (const StrVal s : {application_folder, prefix, default_data_folder}) {
    if (const ErrCode e = StrCheck(s)) return e;
  }
  if (g_depth >= kMaxDictionaryDepth || prefixActive(prefix)) {
    AreaFrame frame;
    return SetPendingMessage(err::kBadInputData,
                             AreaConcat(prefix, Item(kDictionaryFiles, ',', dictfile::kDicc)),
                             false);
  }
  AreaFrame frame;
  // Copies: the texts may be views into the environment table, which the load changes.
  const StrVal folder = AreaPushCopy(application_folder);
  const StrVal own_prefix = AreaPushCopy(prefix);
  const StrVal default_folder = AreaPushCopy(default_data_folder);
  if (folder.IsError() || own_prefix.IsError() || default_folder.IsError()) {
    return err::kOutOfMemory;
  }

  ActivePrefix& active = g_active[g_depth++];
  active.length = prefix.length < 2 ? prefix.length : 2;
  std::memcpy(active.text, prefix.text, active.length);
  ErrCode result = readDictionary(folder, own_prefix, default_folder);
  --g_depth;

  if (g_depth == 0) {
    // Every declared file keeps at least one key, also after a load that ended early or that
    // declared files in REL.DAT.
    const ErrCode d = giveMissingDefaultKeys();
    if (result == 0) result = d;
    if (result == 0) result = checkKeySegments();
  }
  return result;
}

ErrCode LoadDictionary(StrVal prefix, StrVal document_path, StrVal data_folder) noexcept {
  for (const StrVal s : {prefix, document_path, data_folder}) {
    if (const ErrCode e = StrCheck(s)) return e;
  }
  AreaFrame frame;
  const StrVal own_prefix = AreaPushCopy(prefix);
  const StrVal folder = AreaPushCopy(document_path);
  const StrVal default_folder = AreaPushCopy(data_folder);
  if (own_prefix.IsError() || folder.IsError() || default_folder.IsError()) {
    return err::kOutOfMemory;
  }
  DictionaryReset();
  return DictionaryLoader(folder, own_prefix, default_folder);
}

void DictionaryReset() noexcept {
  for (uint16_t slot = dictslot::kFiles; slot <= dictslot::kKeySegments; ++slot) {
    (void)RecordTruncate(slot, 0);
  }
  if (EnvExists()) {
    for (uint16_t s = dictsec::kFileNames; s <= dictsec::kRelations; ++s) (void)EnvTruncate(s, 0);
  }
  g_counts = DictionaryCounters{};
  g_depth = 0;
}

void DictionaryForget() noexcept {
  for (uint16_t slot = dictslot::kFiles; slot <= dictslot::kKeySegments; ++slot) {
    RecordSlotForget(slot);
  }
  if (EnvExists()) {
    for (uint16_t s = dictsec::kFileNames; s <= dictsec::kRelations; ++s) (void)EnvTruncate(s, 0);
  }
  g_counts = DictionaryCounters{};
  g_depth = 0;
}

uint16_t FieldNumberByName(uint16_t f, StrVal name) noexcept {
  if (name.IsError() || !IsDeclaredFile(f)) return kNotFound;
  uint32_t first = 0;
  for (uint16_t i = 1; i < f; ++i) first += FileFieldCount(i);
  const uint16_t count = FileFieldCount(f);
  const uint32_t hash = nameHash(name);
  for (uint16_t n = 1; n <= count; ++n) {
    const uint32_t g = first + n - 1;
    if (g >= kEnvMaxItems || g >= g_counts.field_total) break;
    if (g_name_hash[g] == hash &&
        StrEqual(EnvRead(dictsec::kFieldNames, static_cast<uint16_t>(g)), name)) {
      return n;
    }
  }
  return kNotFound;
}

void SetFileDeclaredHook(FileDeclaredHook hook) noexcept { g_declared_hook = hook; }

DictionaryCounters DictionaryCounts() noexcept { return g_counts; }

}  // namespace zuda
