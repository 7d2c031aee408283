// Questions about the loaded dictionary: files, paths, fields, field references, keys and
// relations. Everything here only reads the tables that dictionary.cpp fills; a question about a
// file, field or key that does not exist gets an empty answer or its code, never a read outside
// the tables.
//
// The global field index of field n of file f is the sum of the field counts of files 1..f-1
// plus n - 1 (keys likewise); with at most 30 files the sum is a short walk over slot 0.
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "expr/store.h"
#include "platform/paths.h"

namespace zuda {
namespace {

// 255 can't collide with a real file, since at most 30 are declared. Only the count and record
// length questions translate it. Names, folders, paths and the fieldExists test treat it as an
// undeclared file.
constexpr uint16_t kCurrentFileCode = 255;
constexpr StrVal kEntryBoundaries = Lit(": &/");

// A negative _CURFIL reads as 0, which IsDeclaredFile refuses. The value is not compared with the
// file count here, so callers must still test it before using it as a file.
uint16_t currentFile() noexcept {
  const int16_t f = IntegerVar(sysint::kCurFil);
  return f < 0 ? 0 : static_cast<uint16_t>(f);
}

// A file number where 255 stands for the current file.
uint16_t orCurrent(uint16_t f) noexcept { return f == kCurrentFileCode ? currentFile() : f; }

// Lookups compare names byte for byte, so the searched text must be folded under the same _AUXSTAT
// setting the loader used for the stored names.
bool foldNames() noexcept { return !TestIntegerBits(sysint::kAuxStat, 8); }

// Global index of the first field (fields = true) or key of file f.
uint16_t firstIndex(uint16_t f, bool fields) noexcept {
  // With field counts 4 and 3 in files 1 and 2, file 3 starts at index 7 and its field 2 is
  // element 8. The same index names the field's item in the environment section of field names.
  uint32_t sum = 0;
  for (uint16_t i = 1; i < f; ++i) {
    FileDef def;
    if (FileDefOf(i, &def)) sum += fields ? def.field_count : def.key_count;
  }
  return static_cast<uint16_t>(sum);
}

// The FieldDef of field n of f (both already known to exist).
bool fieldAt(uint16_t f, uint16_t n, FieldDef* out) noexcept {
  // n must be at least 1: for n = 0 the index would fall on the last field of the preceding file,
  // or wrap to 65535 for file 1.
  const uint16_t g = static_cast<uint16_t>(firstIndex(f, true) + n - 1);
  const void* p = RecordAddress(dictslot::kFields, g);
  // The element size is compared before the copy because memcpy takes a whole FieldDef from the
  // slot; a slot with elements of another size counts as having no such field.
  if (p == nullptr || RecordElementSize(dictslot::kFields) != sizeof(FieldDef)) return false;
  std::memcpy(out, p, sizeof *out);
  return true;
}

bool fieldExists(uint16_t f, uint16_t n) noexcept {
  // The IsDeclaredFile test is not redundant: FileFieldCount(255) answers for the current file,
  // while firstIndex(255) would add up the fields of all files and point past the last one.
  return n >= 1 && n <= FileFieldCount(f) && IsDeclaredFile(f);
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// digits+ -> the number (clamped to 0xFFFF); false for an empty text or any other byte.
bool digitsOnly(StrVal text, uint32_t* value) noexcept {
  if (text.length == 0) return false;
  uint32_t v = 0;
  for (uint16_t i = 0; i < text.length; ++i) {
    if (!isDigit(text.text[i])) return false;
    v = v * 10 + static_cast<uint32_t>(text.text[i] - '0');
    // Clamping after every digit keeps the product inside 32 bits: the largest step is 65535 * 10
    // + 9. "70000" gives 65535, so an overlong number stays too large instead of wrapping to a
    // small valid one. On a false return *value is untouched.
    if (v > 0xFFFF) v = 0xFFFF;
  }
  *value = v;
  return true;
}

// kDataOutBound with the pending message "(File:f, Field:n)".
ErrCode dataOutBound(uint32_t f, uint32_t n) noexcept {
  // The frame gives back the string area used to build the message, so a refused question leaves
  // the area's top where it was, as ResolveFieldRef promises.
  AreaFrame frame;
  return SetPendingMessage(err::kDataOutBound,
                           AreaFormat(64, "(File:%u, Field:%u)", static_cast<unsigned>(f),
                                      static_cast<unsigned>(n)),
                           false);
}

ErrCode syntaxError(StrVal text) noexcept {
  AreaFrame frame;
  return SetPendingMessage(err::kSyntaxError, AreaConcat(Lit("Field:"), text), false);
}

// The default members supply the zeros of a failed reference. Callers pass 0 for f until the file
// is known, and the file number afterwards.
FieldRef refused(ErrCode code, uint16_t f) noexcept {
  FieldRef ref;
  ref.file_number = static_cast<uint8_t>(f);
  ref.result = code;
  return ref;
}

// Position of the first tag that begins an entry (at the start or after one of ": &/"),
// outside quotes; kNotFound when there is none.
uint16_t findEntryTag(StrVal text, StrVal tag) noexcept {
  char quote = 0;
  for (uint16_t i = 0; i < text.length; ++i) {
    const char c = text.text[i];
    // Inside quotes only the same quote character ends the run, so an apostrophe within double
    // quotes is plain text. In 1R2K3="x:2R1K9":2R1K4 the tag 2R1K is found at the second place,
    // not inside the expression. A quote that is not closed hides the rest of the text.
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    // Without the boundary test the tag 2R1K would match inside 12R1K5 and give the relation of
    // another entry. The remaining length is tested before memcmp so that the comparison stays
    // inside the text.
    const bool boundary =
        i == 0 || FindChar(kEntryBoundaries, 0, text.text[i - 1], true) != kNotFound;
    if (boundary && text.length - i >= tag.length &&
        std::memcmp(text.text + i, tag.text, tag.length) == 0) {
      return i;
    }
  }
  return kNotFound;
}

}  // namespace

// ---- files --------------------------------------------------------------------------------------

uint16_t DictFileCount() noexcept { return DictionaryCounts().file_count; }

bool IsDeclaredFile(uint16_t f) noexcept { return f >= 1 && f <= DictFileCount(); }

uint16_t ResolveFile(uint16_t n) noexcept { return IsDeclaredFile(n) ? n : currentFile(); }

uint16_t SelectCurrentFile(uint16_t n) noexcept {
  // An undeclared number changes nothing, so a caller learns whether the selection took place by
  // comparing the returned number with n.
  if (IsDeclaredFile(n)) (void)SetIntegerVar(sysint::kCurFil, static_cast<int16_t>(n));
  return currentFile();
}

uint16_t FileNumberOf(StrVal text) noexcept {
  if (text.IsError()) return 0;
  if (text.length == 0) return currentFile() & 0xFF;
  // Digits, blanks and signs all sort below "A", so a logical name that begins with a digit cannot
  // be found by name here. The number is not checked against the file count: "258" gives 2, and
  // "99" gives 99 even when only three files exist.
  if (text[0] < static_cast<uint8_t>('A')) {
    return static_cast<uint16_t>(static_cast<uint32_t>(NumberReading(text)) & 0xFF);
  }
  AreaFrame frame;
  const StrVal name = foldNames() ? CaseConvert(text, kToLower) : text;
  if (name.IsError()) return 0;
  const uint16_t count = DictFileCount();
  // When two files share a logical name, the lower file number wins.
  for (uint16_t f = 1; f <= count; ++f) {
    if (StrEqual(EnvRead(dictsec::kFileNames, f - 1), name)) return f;
  }
  return 0;
}

bool FileDefOf(uint16_t f, FileDef* out) noexcept {
  if (!IsDeclaredFile(f)) return false;
  const void* p = RecordAddress(dictslot::kFiles, static_cast<uint16_t>(f - 1));
  if (p == nullptr || RecordElementSize(dictslot::kFiles) != sizeof(FileDef)) return false;
  std::memcpy(out, p, sizeof *out);
  return true;
}

uint16_t FileFieldCount(uint16_t f) noexcept {
  FileDef def;
  return FileDefOf(orCurrent(f), &def) ? def.field_count : 0;
}

uint16_t FileRecordLength(uint16_t f) noexcept {
  FileDef def;
  return FileDefOf(orCurrent(f), &def) ? def.record_length : 0;
}

uint16_t FileKeyCount(uint16_t f) noexcept {
  FileDef def;
  return FileDefOf(orCurrent(f), &def) ? def.key_count : 0;
}

StrVal FileLogicalName(uint16_t f) noexcept {
  return IsDeclaredFile(f) ? EnvRead(dictsec::kFileNames, f - 1) : kEmptyText;
}

StrVal FileFolder(uint16_t f) noexcept {
  return IsDeclaredFile(f) ? EnvRead(dictsec::kFolders, f - 1) : kEmptyText;
}

StrVal FilePath(uint16_t f, FilePathKind kind) noexcept {
  const auto n = static_cast<uint16_t>(kind);
  if (n < 1 || n > 7) return ErrStr(err::kBadInputData);
  // kNotFound as the field number asks about the file alone. The pending message for file 9 then
  // reads "(File:9, Field:65535)". The test comes before the kinds are told apart, so even a
  // temporary name, which does not use f, needs a declared file.
  if (const ErrCode e = CheckFieldNumber(f, kNotFound)) return ErrStr(e);
  AreaFrame frame;
  if (kind == FilePathKind::kName) return frame.Return(FileLogicalName(f));
  if (kind == FilePathKind::kTemp) return frame.Return(TempPath(Lit("TMP")));
  // The list starts with an empty item so that the kind serves directly as item number: kind 2
  // gives FD, kind 5 gives TMP.
  StrVal extension = Item(kDataFileExtensions, ',', n);
  // With this bit set, kIndex and kNdx name the same file.
  if (kind == FilePathKind::kIndex && TestIntegerBits(sysint::kCompat, 2)) {
    extension = Item(kDataFileExtensions, ',', static_cast<uint16_t>(FilePathKind::kNdx));
  }
  const StrVal name = AreaConcat(AreaConcat(FileLogicalName(f), Lit(".")), extension);
  const StrVal path = PathJoin(PathSlashes(FileFolder(f)), PathSlashes(name));
  return path.IsError() ? path : frame.Return(path);
}

StrVal FileList(FilePathKind kind) noexcept {
  AreaFrame frame;
  StrVal list = kEmptyText;
  const uint16_t count = DictFileCount();
  for (uint16_t f = 1; f <= count; ++f) {
    const StrVal path = FilePath(f, kind);
    if (path.IsError()) return path;
    list = f == 1 ? path : AreaConcat(AreaConcat(list, Lit(",")), path);
    if (list.IsError()) return list;
    // Only the list so far stays above the mark.
    list = AreaReturn(frame.mark(), list);
  }
  return frame.Return(list);
}

// ---- fields
// ---------------------------------------------------------------------------------------

ErrCode CheckFieldNumber(uint16_t f, uint16_t n) noexcept {
  // The declared test comes first so that 255 is refused although FileFieldCount would answer for
  // it. Field 0 is refused too.
  if (IsDeclaredFile(f) && (n == kNotFound || (n >= 1 && n <= FileFieldCount(f)))) return 0;
  return dataOutBound(f, n);
}

StrVal FieldName(uint16_t f, uint16_t n) noexcept {
  if (!fieldExists(f, n)) return kEmptyText;
  return EnvRead(dictsec::kFieldNames, static_cast<uint16_t>(firstIndex(f, true) + n - 1));
}

uint16_t FieldWidth(uint16_t f, uint16_t n) noexcept {
  FieldDef def;
  // fieldExists must run first, because fieldAt trusts both numbers; the same order holds for the
  // offset and the type.
  return fieldExists(f, n) && fieldAt(f, n, &def) ? def.width : 0;
}

uint16_t FieldOffset(uint16_t f, uint16_t n) noexcept {
  FieldDef def;
  return fieldExists(f, n) && fieldAt(f, n, &def) ? def.offset : 0;
}

char FieldType(uint16_t f, uint16_t n) noexcept {
  FieldDef def;
  return fieldExists(f, n) && fieldAt(f, n, &def) ? def.type : '\0';
}

StrVal PadToFieldWidth(uint16_t f, uint16_t n, StrVal value) noexcept {
  if (value.IsError()) return value;
  const char type = FieldType(f, n);
  const bool numeric = type == 'N' || type == 'L' || (type >= '1' && type <= '9');
  const uint16_t width = FieldWidth(f, n);
  // A field that does not exist has width 0, so its value comes back unchanged. A wildcard value
  // such as "AB*" stays unpadded, because trailing blanks would become part of the pattern.
  if (numeric || value.length >= width || FindChar(value, 0, '*', true) != kNotFound) {
    return value;
  }
  const StrVal padded = AreaPush(width, ' ');
  if (padded.IsError()) return padded;
  // The new string is already all blanks, so only the front is overwritten: "AB" for width 5
  // becomes "AB" and three blanks. An empty value is skipped because memcpy must not receive a
  // null pointer, even for zero bytes.
  if (value.length != 0) std::memcpy(const_cast<char*>(padded.text), value.text, value.length);
  return padded;
}

ErrCode FieldDefOf(uint16_t f, uint16_t n, FieldDef* out) noexcept {
  if (!fieldExists(f, n)) return dataOutBound(f, n);
  return fieldAt(f, n, out) ? 0 : err::kInternalError;
}

StrVal FieldRefText(uint16_t f, uint16_t n) noexcept {
  const uint16_t file = f == 0 ? currentFile() : f;
  // With n = 0 and f = 0 no test applies, and the answer is "{}" even when there is no current
  // file. Otherwise the field must exist, or for n = 0 the named file must be declared.
  if (n != 0 ? !fieldExists(file, n) : (f != 0 && !IsDeclaredFile(f))) {
    return ErrStr(dataOutBound(file, n));
  }
  AreaFrame frame;
  const StrVal braces =
      f == 0 ? Lit("{}") : AreaFormat(16, "{%u}", static_cast<unsigned>(f));
  const StrVal text = n == 0 ? braces : AreaConcat(FieldName(file, n), braces);
  return text.IsError() ? text : frame.Return(text);
}

// reference -> [field] "{" [file] "}"     field -> name | digits     file -> name | number
//  1. "{" and "}" must both be there, the "}" after the "{" and last: else 147.
//  2. file: empty = the current file, a first byte from "A" up a logical name, else a decimal
//     number; 0 or beyond the file count: 161.
//  3. no field part: the file alone (field 0, type "N").
//  4. field part: a field name of the file, else digits: 1..field count the field, a larger
//     number 168; anything else 147.
FieldRef ResolveFieldRef(StrVal text) noexcept {
  if (const ErrCode e = StrCheck(text)) return refused(e, 0);
  const uint16_t open = FindChar(text, 0, '{', true);
  const uint16_t close = FindChar(text, 0, '}', true);
  // Both searches find the first brace of their kind, so "A{1}{2}" is refused: its first "}" is
  // not the last byte.
  if (open == kNotFound || close == kNotFound || close < open ||
      close != text.length - 1) {
    return refused(syntaxError(text), 0);
  }

  // The file and field parts are views into the caller's text, not copies.
  const StrVal file_part{text.text + open + 1, static_cast<uint16_t>(close - open - 1)};
  uint32_t f = 0;
  if (file_part.length == 0) {
    f = currentFile();
  } else if (file_part[0] >= static_cast<uint8_t>('A')) {
    f = FileNumberOf(file_part);
  } else {
    AreaFrame frame;
    if (!digitsOnly(TrimBlanks(file_part, kTrimBoth), &f)) f = 0;
  }
  // An unknown name, "{0}", "{-1}" and an empty part without a current file all arrive here as 0
  // or as a number beyond the count, and share one result.
  if (f == 0 || f > DictFileCount()) return refused(err::kFileOutBound, 0);
  const auto file = static_cast<uint16_t>(f);

  if (open == 0) {
    FieldRef ref;
    ref.file_number = static_cast<uint8_t>(file);
    ref.type = 'N';
    return ref;
  }
  const StrVal field_part{text.text, open};
  // The name is tried before the number, so a field actually named "12" wins over field number 12.
  // In a file of four fields, "3{2}" gives field 3, "9{2}" is out of bounds and "0{2}" is a syntax
  // error.
  uint32_t n = FieldNumberByName(file, field_part);
  if (n == kNotFound && !digitsOnly(field_part, &n)) n = 0;
  if (n == 0) return refused(syntaxError(text), file);
  if (n > FileFieldCount(file)) return refused(dataOutBound(file, n), file);
  FieldRef ref;
  if (!fieldAt(file, static_cast<uint16_t>(n), &ref)) return refused(err::kInternalError, file);
  ref.result = 0;
  return ref;
}

// ---- keys
// -----------------------------------------------------------------------------------------

KeyDef KeySegments(uint16_t f, uint16_t k) noexcept {
  KeyDef key;
  if (!IsDeclaredFile(f) || k < 1 || k > FileKeyCount(f)) return key;
  const uint16_t g = static_cast<uint16_t>(firstIndex(f, false) + k - 1);
  const void* count = RecordAddress(dictslot::kKeyCounts, g);
  const void* segments = RecordAddress(dictslot::kKeySegments, g);
  if (count == nullptr || segments == nullptr ||
      RecordElementSize(dictslot::kKeyCounts) != sizeof key.segment_count ||
      RecordElementSize(dictslot::kKeySegments) != sizeof key.segments) {
    return key;
  }
  std::memcpy(&key.segment_count, count, sizeof key.segment_count);
  std::memcpy(key.segments, segments, sizeof key.segments);
  // Callers loop up to this count over the five-element array, so the limit here keeps them inside
  // it.
  if (key.segment_count > kMaxKeySegments) key.segment_count = kMaxKeySegments;
  return key;
}

ErrCode KeyFields(uint16_t f, uint16_t k, uint16_t fields[kMaxKeySegments],
                  uint16_t* count) noexcept {
  *count = 0;
  const KeyDef key = KeySegments(f, k);
  if (key.segment_count == 0) return err::kDataOutBound;
  const uint16_t field_count = FileFieldCount(f);
  // The file's first index is taken once, since firstIndex walks over all earlier files and would
  // otherwise do so for every field tried.
  const uint16_t first = firstIndex(f, true);
  // Results are collected here first, so the caller's array stays unwritten when a later segment
  // fails.
  uint16_t found[kMaxKeySegments] = {};
  for (uint16_t s = 0; s < key.segment_count; ++s) {
    uint16_t j = 1;
    for (; j <= field_count; ++j) {
      const void* p = RecordAddress(dictslot::kFields, static_cast<uint16_t>(first + j - 1));
      if (p == nullptr) return err::kInternalError;
      FieldDef def;
      std::memcpy(&def, p, sizeof def);
      // A segment may start in the middle of a field. With widths 10 and 5, starts 10 and 12 both
      // give field 2, because field 1 ends at 10, which is not greater. A field of width 0 at the
      // segment's start is passed over.
      if (static_cast<uint32_t>(def.offset) + def.width > key.segments[s].start) break;
    }
    // The default key of a file without fields ends here, since there is no field to find.
    if (j > field_count) return err::kInternalError;
    found[s] = j;
  }
  std::memcpy(fields, found, key.segment_count * sizeof found[0]);
  *count = key.segment_count;
  return 0;
}

uint16_t KeyLength(uint16_t f, uint16_t k, uint16_t n) noexcept {
  const KeyDef key = KeySegments(f, k);
  // A count beyond the last segment means the whole key, which also covers 0xFFFF. For lengths 4,
  // 6 and 2, n = 2 gives 10 and n = 0 gives 12.
  const uint16_t upto = (n == 0 || n > key.segment_count) ? key.segment_count : n;
  uint32_t length = 0;
  for (uint16_t s = 0; s < upto; ++s) length += key.segments[s].length;
  return static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
}

uint16_t KeyLedByField(uint16_t f, uint16_t field) noexcept {
  if (field == 0) return 0;
  const uint16_t keys = FileKeyCount(f);
  for (uint16_t k = 1; k <= keys; ++k) {
    uint16_t fields[kMaxKeySegments];
    uint16_t count = 0;
    // A key whose fields cannot be worked out is passed over, and the search goes on with the next
    // key.
    if (KeyFields(f, k, fields, &count) == 0 && count > 0 && fields[0] == field) return k;
  }
  return 0;
}

// ---- relations
// ------------------------------------------------------------------------------------

StrVal RelationText(uint16_t f) noexcept {
  return IsDeclaredFile(f) ? EnvRead(dictsec::kRelations, f - 1) : kEmptyText;
}

uint16_t RelationKeyNumber(uint16_t f, uint16_t t, uint16_t r) noexcept {
  const StrVal text = RelationText(f);
  if (text.length == 0) return 0;
  AreaFrame frame;
  const StrVal ordered =
      AreaFormat(32, "%uR%uK", static_cast<unsigned>(t), static_cast<unsigned>(r));
  if (ordered.IsError()) return 0;
  // For t = 1 and r = 2 the tag is 1R2K; in 1R2K3=CODE the digits after it give 3. Only the first
  // matching entry is looked at, and a tag without digits gives 0, the same answer as no entry.
  const uint16_t at = findEntryTag(text, ordered);
  if (at == kNotFound) return 0;
  uint32_t n = 0;
  for (uint16_t i = static_cast<uint16_t>(at + ordered.length);
       i < text.length && isDigit(text.text[i]); ++i) {
    n = n * 10 + static_cast<uint32_t>(text.text[i] - '0');
    if (n > 0xFFFF) n = 0xFFFF;
  }
  return static_cast<uint16_t>(n);
}

StrVal RelationExpression(uint16_t f, uint16_t t, uint16_t r) noexcept {
  AreaFrame frame;
  const uint16_t key = RelationKeyNumber(f, t, r);
  if (key == 0) return frame.Return(kEmptyText);
  // The key number completes the keyword, such as 1R2K3, under which KeywordValue finds the
  // expression in the same relation text. Key number 0 has already been answered as no entry.
  const StrVal name = AreaFormat(48, "%uR%uK%u", static_cast<unsigned>(t),
                                 static_cast<unsigned>(r), static_cast<unsigned>(key));
  if (name.IsError()) return name;
  return frame.Return(KeywordValue(RelationText(f), name, kKeywordUnquote));
}

}  // namespace zuda
