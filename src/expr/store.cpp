// The variable store: see store.h for where everything lives and the invariants.
//
// Every read and write finds the name in the comma list of its kind in section 12 (the stored
// form applications see through `_$`). New names are appended by writing the extended list
// back; a write that fails leaves the store as it was (a name that was appended is cut off
// again).
//
// Beside the lists sits a small direct-mapped index of names already looked up (found or not):
// an entry holds the list, the name and its index, and the version of section 12 it was made
// under. Any change of section 12 (a new name, a cut by a restore, a write through `_$`, a new
// table) moves that version on and so makes every entry stale; a stale or missing entry falls
// back to the scan, which refills it. The lists stay the only truth.
#include "expr/store.h"

#include <cstdio>
#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/hooks.h"
#include "format/format_vars.h"

namespace zuda {

namespace {

// Turns a variable name into a kind and an index, and moves values between the string area and
// their storage. The characters of a name choose its kind, the kind chooses a name list, and the
// position in that list is the index of the value. Integers, numbers and array descriptors lie in
// record slots, texts in a section of the environment table, and array elements in blocks of their
// own. Numeric values travel as 4 bytes scaled by PrecisScale, which itself reads an integer
// variable. Assignment settles the name first and the value second, and StoreInitialise sets up
// the lists and system variables the rest reads.
NumberTextParser g_number_parser = nullptr;

// The largest element block of one array. The handheld's arrays were small; this keeps an
// application's A$(30000,1) with a wide initial text from taking gigabytes.
constexpr uint32_t kMaxArrayBytes = 64u << 20;

// ---- values ---------------------------------------------------------------------------------

int32_t readLe32(const char* p) noexcept {
  // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended into the higher
  // bytes. Bytes 10 27 00 00 (hex) give 10000.
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 |
                              static_cast<uint32_t>(b[3]) << 24);
}

void writeLe32(char* p, int32_t value) noexcept {
  const auto v = static_cast<uint32_t>(value);
  // Low byte first, the order readLe32 reads back.
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  p[2] = static_cast<char>((v >> 16) & 0xFF);
  p[3] = static_cast<char>((v >> 24) & 0xFF);
}

// A value taken as a number: its first 4 bytes when its length is a non-zero multiple of 4
// (a number value is exactly 4), else 0.
int32_t valueNumber(StrVal value) noexcept {
  // The bytes are taken raw and never parsed: a 4-character text such as "1234" yields the number
  // its character codes form, not 1234, and "abc" yields 0.
  if (value.IsError() || value.length == 0 || value.length % 4 != 0) return 0;
  return readLe32(value.text);
}

// The 4 bytes are left on the string area as its top string. VarAssignScaled counts on that when
// it calls VarAssign straight after, and VarRead hands its result back the same way.
StrVal pushNumber(int32_t scaled) noexcept {
  char* p = AreaPushBytes(4, kNoFill);
  if (p == nullptr) return ErrStr(err::kOutOfMemory);
  writeLe32(p, scaled);
  return StrVal{p, 4};
}

// Keeps the low 16 bits, so a value out of range wraps instead of saturating: 40000 becomes
// -25536.
constexpr int16_t wrap16(int32_t v) noexcept {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
}

// Takes the low 32 bits through unsigned types, which avoids signed overflow: 3000000000 becomes
// -1294967296.
constexpr int32_t wrap32(int64_t v) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu));
}

// a / p rounded half away from zero (p >= 1).
int32_t roundedDivide(int32_t a, int32_t p) noexcept {
  int32_t q = a / p;
  const int32_t r = a % p;
  // With p = 10, 25 gives q = 2 and r = 5, which reaches p / 2 and rounds to 3; -25 gives -3. The
  // test p >= 2 is needed because for p = 1 both r and p / 2 are 0, and every quotient would be
  // moved by one.
  if (p >= 2 && (r < 0 ? -r : r) >= p / 2) q += a < 0 ? -1 : 1;
  return q;
}

// The leading decimal integer of a text (a truth word is 1) as a scaled number.
int32_t integerTextScaled(StrVal text) noexcept {
  // The product is formed in 64 bits and then wrapped to 32. At scale 100 the text "12" gives
  // 1200.
  return wrap32(static_cast<int64_t>(NumberReading(text)) * PrecisScale());
}

// ---- name lists -----------------------------------------------------------------------------

uint16_t listOf(VarType type) noexcept {
  switch (type) {
    case VarType::kInteger:
      return varlist::kIntegers;
    case VarType::kNumber:
      return varlist::kNumbers;
    case VarType::kText:
      return varlist::kTexts;
    case VarType::kArray:
      return varlist::kArrays;
    // A kind without a list, kNone, ends here. VarFind tests for this result before it searches;
    // the read and assign paths refuse such names earlier.
    default:
      return kNotFound;
  }
}

// A name that the comma lists can hold unchanged.
bool storable(StrVal name) noexcept {
  // A comma inside a name would split it into two entries and shift the index of every name after
  // it, so appendName refuses such names here.
  if (name.IsError() || name.length == 0) return false;
  for (uint16_t i = 0; i < name.length; ++i) {
    const char c = name.text[i];
    if (c == ',' || c == '\'' || c == '"') return false;
  }
  return true;
}

// "A,B" counts 2 and an empty list 0. The count is also the index the next appended name receives.
uint16_t countNames(StrVal list) noexcept {
  if (list.length == 0) return 0;
  uint16_t n = 1;
  for (uint16_t i = 0; i < list.length; ++i) n += list.text[i] == ',' ? 1 : 0;
  return n;
}

// Index of the name in a comma list (plain, exact), or kNotFound.
uint16_t scanList(StrVal list, StrVal name) noexcept {
  if (list.length == 0 || name.IsError() || name.length == 0) return kNotFound;
  const char* p = list.text;
  const char* const end = list.text + list.length;
  uint16_t index = 0;
  for (;;) {
    // After a trailing comma the remaining length is 0, for which memchr finds nothing, so the
    // loop still ends.
    const auto* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
    const char* stop = comma != nullptr ? comma : end;
    // Comparing the lengths first makes the match exact: in "A,BC,D" the name "BC" gives index 1,
    // while "B" is not found.
    if (stop - p == name.length && std::memcmp(p, name.text, name.length) == 0) return index;
    if (comma == nullptr) return kNotFound;
    ++index;
    p = comma + 1;
  }
}

// ---- the name index beside the lists ---------------------------------------------------------

constexpr uint16_t kNameIndexSlots = 256;  // a power of two
// Longer names do not fit an entry; findIn scans the list for them at each lookup.
constexpr uint16_t kNameIndexLongest = 30;

// One remembered lookup. index may be kNotFound in a filled entry, so a name known to be absent is
// also answered without a scan. A length of 0 can never match, because findIn sends empty names
// straight to the scan.
struct NameIndexEntry {
  uint32_t version = 0;
  uint16_t index = kNotFound;
  uint8_t list = 0xFF;
  uint8_t length = 0;  // 0: empty entry
  char name[kNameIndexLongest] = {};
};
NameIndexEntry g_name_index[kNameIndexSlots];

// FNV-1a over the name, with the list number mixed into the seed so that one name looked up in two
// lists tends to use two slots. The upper half is folded in before the mask keeps the low 8 bits;
// that mask works only while the slot count is a power of two.
uint16_t nameSlot(uint16_t list, StrVal name) noexcept {
  uint32_t h = 2166136261u ^ list;
  for (uint16_t i = 0; i < name.length; ++i) h = (h ^ static_cast<uint8_t>(name.text[i])) * 16777619u;
  return static_cast<uint16_t>((h ^ (h >> 16)) & (kNameIndexSlots - 1));
}

// findIn -> index entry (fast) | scan of the list (slow, refills the entry)
uint16_t findIn(uint16_t list, StrVal name) noexcept {
  if (name.IsError() || name.length == 0 || name.length > kNameIndexLongest) {
    return scanList(EnvRead(env::kVarNames, list), name);
  }
  const uint32_t version = EnvSectionVersion(env::kVarNames);
  NameIndexEntry& entry = g_name_index[nameSlot(list, name)];
  // Different names can share a slot, so list, length and bytes must all agree as well as the
  // version. On a mismatch the new lookup simply replaces the old entry.
  if (entry.version == version && entry.list == list && entry.length == name.length &&
      std::memcmp(entry.name, name.text, name.length) == 0) {
    return entry.index;
  }
  const uint16_t index = scanList(EnvRead(env::kVarNames, list), name);
  entry.version = version;
  entry.list = static_cast<uint8_t>(list);
  entry.length = static_cast<uint8_t>(name.length);
  std::memcpy(entry.name, name.text, name.length);
  entry.index = index;
  return index;
}

// Cuts list `list` back to `length` bytes.
ErrCode cutList(uint16_t list, uint16_t length) noexcept {
  const StrVal current = EnvRead(env::kVarNames, list);
  // The length must be one at which a name ended: cutting "A,B,C" to 3 leaves "A,B" without a
  // trailing comma. A list already that short is left alone.
  if (current.length <= length) return 0;
  AreaFrame frame;
  // The view points into the table, which the write moves: copy it first.
  const StrVal kept = AreaPushCopy(StrVal{current.text, length});
  if (const ErrCode e = StrCheck(kept)) return e;
  return EnvWrite(env::kVarNames, list, kept);
}

// Appends a name to its list. *index receives its index, *old_length the list's length before.
ErrCode appendName(uint16_t list, StrVal name, uint16_t* index, uint16_t* old_length) noexcept {
  // Does not check whether the name is already listed; callers look it up with findIn first, since
  // a duplicate could never be reached by the scan.
  if (!storable(name)) return err::kVarNameError;
  const StrVal current = EnvRead(env::kVarNames, list);
  // Summed in 32 bits so that a list growing past 65535 bytes is noticed instead of wrapping.
  // Adding "CD" to "A,B" needs 3 + 1 + 2 = 6 bytes.
  const uint32_t length =
      static_cast<uint32_t>(current.length) + (current.length != 0 ? 1u : 0u) + name.length;
  if (length > 0xFFFF) return err::kVarNameError;
  AreaFrame frame;
  // The extended list is built in the string area, so neither the current list nor the name is
  // still read from the table when the write moves it.
  char* p = AreaPushBytes(static_cast<uint16_t>(length), kNoFill);
  if (p == nullptr) return err::kOutOfMemory;
  std::memcpy(p, current.text, current.length);
  uint32_t at = current.length;
  if (current.length != 0) p[at++] = ',';
  std::memcpy(p + at, name.text, name.length);
  *index = countNames(current);
  *old_length = current.length;
  if (EnvWrite(env::kVarNames, list, StrVal{p, static_cast<uint16_t>(length)}) != 0) {
    return err::kVarNameError;
  }
  return 0;
}

// The constant behind ".lf$", ".tab$", ".pchr$" and ".null$".
bool specialText(StrVal name, StrVal* value) noexcept {
  if (name.length < 2 || name.text[0] != '.') return false;
  const StrVal rest{name.text + 1, static_cast<uint16_t>(name.length - 1)};
  // The position of the name in kSpecialTextNames, counted from 1, selects the constant.
  // Reordering that list means reordering these cases with it.
  switch (ItemIndex(kSpecialTextNames, rest, ',')) {
    case 1:
      *value = Lit("\r\n");
      return true;
    case 2:
      *value = Lit("\t");
      return true;
    case 3:
      *value = Lit("\\");
      return true;
    case 4:
      *value = kEmptyText;
      return true;
    default:
      return false;
  }
}

// Names that start with "_" are offered to the screen hook first. The result is null for other
// names and when no hook is set, and callers then use the stored variable.
ScreenFieldHook screenHookFor(StrVal name) noexcept {
  if (name.length == 0 || name.text[0] != '_') return nullptr;
  return GetScreenFieldHook();
}

// ---- assignment -----------------------------------------------------------------------------

// Stores `value` (never a view into the environment table) under `name`.
ErrCode assignValue(StrVal name, StrVal value, bool offer_hook) noexcept {
  if (const ErrCode e = StrCheck(value)) return e;
  const VarType kind = VarKind(name);
  // Array elements do not come this way; they are written through writeElementAt, which needs the
  // indices.
  if (kind == VarType::kNone || kind == VarType::kArray) return err::kSyntaxError;

  if (offer_hook) {
    if (const ScreenFieldHook hook = screenHookFor(name)) {
      AreaFrame frame;
      // The hook takes only the name and the mode, so the value is put on top of the string area
      // for it.
      const StrVal copy = AreaPushCopy(value);
      if (const ErrCode e = StrCheck(copy)) return e;
      const ErrCode e = StrCheck(hook(name, kScreenFieldWrite));
      // kNotHandled alone falls through to the stored variable. Success or another error from the
      // hook ends the assignment, and nothing is stored here.
      if (e != err::kNotHandled) return e;
    }
  }

  const uint16_t list = listOf(kind);
  uint16_t index = findIn(list, name);
  uint16_t old_length = kNotFound;
  if (index == kNotFound) {
    // The name must be listed before the value is stored, because its place in the list is the
    // index the value goes to.
    if (const ErrCode e = appendName(list, name, &index, &old_length)) return e;
  }

  ErrCode result = 0;
  if (kind == VarType::kInteger || kind == VarType::kNumber) {
    result = VarStoreAt(kind, index, valueNumber(value));
  } else {  // text
    result = EnvWrite(env::kTextValues, index, value);
  }
  // old_length differs from kNotFound only if this call appended the name, so a failed store never
  // removes a variable that existed before.
  if (result != 0 && old_length != kNotFound) cutList(list, old_length);
  return result;
}

// ---- arrays ---------------------------------------------------------------------------------

void releaseArray(void* element, uint16_t size) noexcept {
  // Release callback for the array slot: frees the element block a descriptor owns. An element too
  // small to be a descriptor is left alone, and the bytes are copied out so that no alignment of
  // the record is assumed.
  if (size < sizeof(ArrayDescriptor)) return;
  ArrayDescriptor d;
  std::memcpy(&d, element, sizeof d);
  if (d.elements != nullptr) (void)BlockFree(owner::kArrays, d.elements);
}

// False when there is no record, when the slot holds elements of another size, or when the
// descriptor has no element block. In the last case *out has already been overwritten, so callers
// must use it only after a true result.
bool descriptorAt(uint16_t index, ArrayDescriptor* out) noexcept {
  const void* p = RecordAddress(rslot::kArrays, index);
  if (p == nullptr || RecordElementSize(rslot::kArrays) != sizeof(ArrayDescriptor)) return false;
  std::memcpy(out, p, sizeof *out);
  return out->elements != nullptr;
}

// The kind of an array's elements: the kind of the name before its "(".
VarType elementKind(StrVal name) noexcept {
  // The whole name would count as an array because of its "(", so only the part before it is
  // judged: "A$(" has text elements, "A(" integers.
  const uint16_t paren = FindChar(name, 0, '(', true);
  return VarKind(StrVal{name.text, paren == kNotFound ? name.length : paren});
}

// Writes a value into an element by the element's kind.
void writeElement(const ArrayElementRef& element, StrVal value) noexcept {
  switch (element.kind) {
    case VarType::kInteger: {
      // Divides with truncation, unlike VarStoreAt, which rounds: at scale 100 the value 199
      // becomes 1 in an integer element but 2 in an integer variable.
      const int16_t v = wrap16(valueNumber(value) / PrecisScale());
      std::memcpy(element.address, &v, sizeof v);
      break;
    }
    case VarType::kNumber: {
      const int32_t v = valueNumber(value);
      std::memcpy(element.address, &v, sizeof v);
      break;
    }
    default: {
      if (value.IsError()) return;
      // A longer value is cut to the element's width; a shorter one replaces only the leading
      // bytes, so "AB" written over "12345" leaves "AB345". memmove is used because the value may
      // lie in the same array block.
      const uint16_t n = value.length < element.size ? value.length : element.size;
      std::memmove(element.address, value.text, n);
      break;
    }
  }
}

// Creates the array; `initial` null: text elements take the topmost ArgumentStack item.
ErrCode createArray(StrVal name, uint16_t dimension_count, const int16_t* bounds,
                    const StrVal* initial, uint16_t* index_out) noexcept {
  if (VarKind(name) != VarType::kArray) return err::kSyntaxError;
  if (dimension_count > kMaxDimensions) return err::kDimStructError;
  if (dimension_count > 0 && bounds == nullptr) return err::kDimStructError;

  ArrayDescriptor d;
  d.element_kind = elementKind(name);
  d.dimension_count = dimension_count;
  uint32_t count = 1;
  for (uint16_t k = 0; k < dimension_count; ++k) {
    // A dimension size must fit its signed 16-bit field.
    if (bounds[k] < 0 || bounds[k] == INT16_MAX) return err::kDimStructError;
    // Bounds are inclusive and start at 0, so bounds 9 and 4 give sizes 10 and 5 and 50 elements.
    // INT16_MAX is refused above because adding 1 would leave the field's range.
    d.dimensions[k] = static_cast<int16_t>(bounds[k] + 1);
    // Checking the limit in each round keeps the next product in range: at most 65535 * 32767,
    // which fits 32 bits.
    count *= static_cast<uint32_t>(d.dimensions[k]);
    if (count > 0xFFFF) return err::kDimStructError;
  }
  // Refuses an array of a single element, which is what no dimensions at all, or only bounds of 0,
  // amount to.
  if (count == 1) return err::kSyntaxError;
  d.element_count = static_cast<uint16_t>(count);

  AreaFrame frame;
  StrVal fill = kEmptyText;
  switch (d.element_kind) {
    case VarType::kInteger:
      d.element_size = 2;
      break;
    case VarType::kNumber:
      d.element_size = 4;
      break;
    case VarType::kText:
      // An initial text passed in takes precedence; otherwise the argument stack supplies one.
      // With neither, fill stays empty and the width check below refuses the array.
      if (initial != nullptr) {
        fill = *initial;
      } else if (EnvCount(env::kArgumentStack) > 0) {
        fill = EnvPopCopy(env::kArgumentStack);
        if (const ErrCode e = StrCheck(fill)) return e;
      }
      if (fill.length == 1 && fill.text[0] == 27) fill = kEmptyText;  // an omitted argument
      // The initial text sets the fixed width of each element as well as its first content: a
      // 20-character text makes 20-byte elements.
      d.element_size = fill.length;
      if (d.element_size == 0) return err::kSyntaxError;
      break;
    default:
      return err::kSyntaxError;
  }

  // Both factors are at most 65535, so the product fits 32 bits before it is compared with the
  // limit.
  const uint32_t bytes = static_cast<uint32_t>(d.element_count) * d.element_size;
  if (bytes > kMaxArrayBytes) return err::kOutOfMemory;
  d.elements = static_cast<char*>(BlockAlloc(owner::kArrays, bytes, 0));
  if (d.elements == nullptr) return err::kOutOfMemory;
  if (d.element_kind == VarType::kText) {
    for (uint32_t i = 0; i < d.element_count; ++i) {
      std::memcpy(d.elements + i * d.element_size, fill.text, d.element_size);
    }
  }

  uint16_t index = findIn(varlist::kArrays, name);
  uint16_t old_length = kNotFound;
  ArrayDescriptor old;
  // The old descriptor has to be copied before RecordSet overwrites it, otherwise the old element
  // block could no longer be freed.
  const bool replacing = index != kNotFound && descriptorAt(index, &old);
  if (index == kNotFound) {
    if (const ErrCode e = appendName(varlist::kArrays, name, &index, &old_length)) {
      (void)BlockFree(owner::kArrays, d.elements);
      return e;
    }
  }
  // If the descriptor cannot be stored, the new block and a newly added name are both taken back,
  // and the block of an array being replaced is not freed.
  if (RecordSet(rslot::kArrays, index, &d, sizeof d) == nullptr) {
    (void)BlockFree(owner::kArrays, d.elements);
    if (old_length != kNotFound) cutList(varlist::kArrays, old_length);
    return err::kOutOfMemory;
  }
  // Freed only once the new descriptor is in place, so a failed redimensioning does not cost the
  // old elements.
  if (replacing) (void)BlockFree(owner::kArrays, old.elements);
  if (index_out != nullptr) *index_out = index;
  return 0;
}

// Writing needs an existing array, with one exception: the accumulator array is created on first
// use, with one dimension and kAccumulatorBound + 1 elements. ArrayRead, by contrast, creates
// whichever array it is asked for.
ErrCode findArrayForWrite(StrVal name, uint16_t* index) noexcept {
  *index = ArrayFind(name);
  if (*index != kNotFound) return 0;
  if (StrEqual(name, kAccumulatorArray)) {
    const int16_t bound = kAccumulatorBound;
    return createArray(name, 1, &bound, nullptr, index);
  }
  return err::kDimStructError;
}

ErrCode writeElementAt(StrVal name, const int16_t* indices, uint16_t count,
                       StrVal value) noexcept {
  // Checked before the lookup so that a bad value does not cause the accumulator array to be
  // created.
  if (const ErrCode e = StrCheck(value)) return e;
  uint16_t index = kNotFound;
  if (const ErrCode e = findArrayForWrite(name, &index)) return e;
  ArrayElementRef element;
  if (const ErrCode e = ArrayElementAddress(index, indices, count, &element)) return e;
  writeElement(element, value);
  return 0;
}

}  // namespace

// ---- lifecycle ------------------------------------------------------------------------------

ErrCode StoreInitialise() noexcept {
  // An existing environment table is kept, and only the sections of the store are emptied below.
  if (!EnvExists()) {
    if (const ErrCode e = EnvCreate()) return e;
  }
  // Detached while the integer slot is being reset; IntegerVar is attached again at the end, when
  // all system variables have their values.
  SetSystemIntegerReader(nullptr);
  // The store's own slots start empty; the other owners' slots are theirs.
  for (const uint16_t slot : {rslot::kArrays, rslot::kIntegers, rslot::kNumbers}) {
    RecordSlotForget(slot);
  }
  (void)RecordSetRelease(rslot::kArrays, releaseArray);
  (void)EnvTruncate(env::kVarNames, 0);
  (void)EnvTruncate(env::kTextValues, 0);
  // The four name lists exist from the start, empty.
  if (const ErrCode e = EnvWrite(env::kVarNames, varlist::kArrays, kEmptyText)) return e;

  AreaFrame frame;
  for (const StrVal list : {kSystemIntegerList, kSystemTextList}) {
    const uint16_t n = ItemCount(list, ',');
    // The order of the items matters: each name is appended as it is assigned, so its place
    // decides its index, and fixed indices such as sysint::kPrecis depend on it.
    for (uint16_t i = 1; i <= n; ++i) {
      const StrVal item = Item(list, ',', i);
      // An item is "name=value" or just "name"; without "=" the value is the empty text, which is
      // also what follows a bare "name=".
      const uint16_t equals = FindChar(item, 0, '=', true);
      const StrVal name{item.text, equals == kNotFound ? item.length : equals};
      const StrVal text = equals == kNotFound
                              ? kEmptyText
                              : StrVal{item.text + equals + 1,
                                       static_cast<uint16_t>(item.length - equals - 1)};
      StrVal value;
      switch (VarKind(name)) {
        case VarType::kInteger:
          // Scaled up here and divided again by VarStoreAt. The two cancel because the precision
          // does not change in between, even when the precision variable itself is being set.
          value = pushNumber(integerTextScaled(text));
          break;
        case VarType::kNumber:
          value = pushNumber(ParseNumberText(text));
          break;
        default:
          value = AreaPushCopy(text);
          break;
      }
      // The screen hook is not offered these names, so the defaults always go into the store
      // itself.
      const ErrCode e = assignValue(name, value, false);
      // Drops the temporary value of this item, so the area does not fill up over the whole list.
      frame.Reset();
      if (e != 0) return RecordError(kRecordIf, ErrorArea::kVarNameAssign, e, e);
    }
  }
  SetSystemIntegerReader(IntegerVar);
  return 0;
}

// The system integer reader is detached first, because the records IntegerVar reads are freed
// next.
void StoreTeardown() noexcept {
  SetSystemIntegerReader(nullptr);
  RecordTableFree();
  if (EnvExists()) {
    (void)EnvTruncate(env::kVarNames, 0);
    (void)EnvTruncate(env::kTextValues, 0);
  }
}

// ---- numbers --------------------------------------------------------------------------------

int32_t PrecisScale() noexcept {
  static constexpr int32_t kScales[5] = {1, 10, 100, 1000, 10000};
  // The precision is the number of decimal places, limited to 0 to 4: 2 gives 100, -1 gives 1 and
  // 7 gives 10000. Before the variable exists IntegerVar returns 0, so the scale is 1. Numbers
  // already stored are not converted when it changes: 150 means 1.5 at scale 100 but 0.15 at scale
  // 1000.
  const int16_t precis = IntegerVar(sysint::kPrecis);
  return kScales[precis < 0 ? 0 : (precis > 4 ? 4 : precis)];
}

// Passing null goes back to the built-in reading, which takes whole numbers only.
void SetNumberTextParser(NumberTextParser parser) noexcept { g_number_parser = parser; }

// Without a parser the fraction is ignored: at scale 100 "2.75" gives 200.
int32_t ParseNumberText(StrVal text) noexcept {
  if (g_number_parser != nullptr) return g_number_parser(text);
  return integerTextScaled(text);
}

// ---- names ----------------------------------------------------------------------------------

VarType VarKind(StrVal name) noexcept {
  // The marks may stand anywhere in the name, and the strongest wins: "@" makes it no variable at
  // all, then "(" means array, "$" text and "#" number. So "A$(" is an array and a name with no
  // mark an integer. An empty name also counts as an integer; the lookup then finds nothing and
  // appendName refuses it.
  bool paren = false, dollar = false, hash = false;
  for (uint16_t i = 0; i < name.length && name.text != nullptr; ++i) {
    switch (name.text[i]) {
      case '@':
        return VarType::kNone;
      case '(':
        paren = true;
        break;
      case '$':
        dollar = true;
        break;
      case '#':
        hash = true;
        break;
      default:
        break;
    }
  }
  if (name.IsError()) return VarType::kNone;
  if (paren) return VarType::kArray;
  if (dollar) return VarType::kText;
  if (hash) return VarType::kNumber;
  return VarType::kInteger;
}

// Looks the name up without creating it.
VarRef VarFind(StrVal name) noexcept {
  VarRef ref;
  ref.type = VarKind(name);
  const uint16_t list = listOf(ref.type);
  if (list != kNotFound) ref.index = findIn(list, name);
  return ref;
}

// kArrays is the highest list number; a larger one counts as having no names.
uint16_t VarNameCount(uint16_t list) noexcept {
  if (list > varlist::kArrays) return 0;
  return countNames(EnvRead(env::kVarNames, list));
}

// ---- read and assign by name ----------------------------------------------------------------

ErrCode VarRead(StrVal name) noexcept {
  // Leaves the value on the string area for the caller. A name that is not listed reads as 0 or as
  // the empty text and is not added by reading.
  const VarType kind = VarKind(name);
  if (kind == VarType::kNone || kind == VarType::kArray) return err::kSyntaxError;

  if (const ScreenFieldHook hook = screenHookFor(name)) {
    AreaFrame frame;
    const StrVal text = hook(name, kScreenFieldRead);
    const ErrCode e = StrCheck(text);
    if (e == 0) {
      StrVal value = text;
      // The hook answers in text, so for numeric kinds it is parsed and pushed again as a 4-byte
      // value.
      if (kind == VarType::kInteger) value = pushNumber(integerTextScaled(text));
      if (kind == VarType::kNumber) value = pushNumber(ParseNumberText(text));
      if (const ErrCode pushed = StrCheck(value)) return pushed;
      // The value was pushed inside the frame, so it is handed on through frame.Return instead of
      // being dropped with it.
      return StrCheck(frame.Return(value));
    }
    if (e != err::kNotHandled) return e;
  }

  const uint16_t index = findIn(listOf(kind), name);
  StrVal pushed;
  switch (kind) {
    case VarType::kInteger:
      // Integers are stored unscaled and scaled on the way out: 7 at scale 100 is pushed as 700.
      // Even 32767 * 10000 fits 32 bits.
      pushed = pushNumber(index == kNotFound ? 0 : IntegerVar(index) * PrecisScale());
      break;
    case VarType::kNumber:
      pushed = pushNumber(index == kNotFound ? 0 : NumberVar(index));
      break;
    default: {
      StrVal value;
      // The special constants come before the stored variable, so assigning to such a name does
      // not change what it reads as.
      if (!specialText(name, &value)) value = index == kNotFound ? kEmptyText : TextVar(index);
      // TextVar gives a view into the table, which a later write may move; the caller gets a copy.
      pushed = AreaPushCopy(value);
      break;
    }
  }
  return StrCheck(pushed);
}

// Takes its value from the top of the string area and does not remove it; the variants below push
// a value inside a frame and then call this.
ErrCode VarAssign(StrVal name) noexcept {
  const ErrCode e = assignValue(name, AreaTopString(), true);
  if (e != 0) RecordError(kRecordIf, ErrorArea::kVarNameAssign, e, e);
  return e;
}

ErrCode VarAssignValue(StrVal name, StrVal value) noexcept {
  AreaFrame frame;
  // The copy serves two ends: it becomes the top string VarAssign reads, and it detaches a value
  // that is a view into the table, which assignValue must not be given.
  const StrVal copy = AreaPushCopy(value);
  if (const ErrCode e = StrCheck(copy)) {
    return RecordError(kRecordIf, ErrorArea::kVarNameAssign, e, e);
  }
  return VarAssign(name);
}

ErrCode VarAssignScaled(StrVal name, int32_t scaled) noexcept {
  AreaFrame frame;
  if (const ErrCode e = StrCheck(pushNumber(scaled))) {
    return RecordError(kRecordIf, ErrorArea::kVarNameAssign, e, e);
  }
  return VarAssign(name);
}

// A text variable receives the decimal digits, other kinds the scaled value: 12 is stored as "12"
// or, at scale 100, passed on as 1200.
ErrCode VarAssignNumber(StrVal name, int32_t n) noexcept {
  if (VarKind(name) == VarType::kText) {
    AreaFrame frame;
    const StrVal text = AreaFormat(16, "%d", static_cast<int>(n));
    if (const ErrCode e = StrCheck(text)) return e;
    return VarAssign(name);
  }
  return VarAssignScaled(name, wrap32(static_cast<int64_t>(n) * PrecisScale()));
}

// Gives the same scaled form for both kinds, so callers need not know that integers are stored
// without a scale.
int32_t VarScaledAt(VarType kind, uint16_t index) noexcept {
  if (index == kNotFound) return 0;
  return kind == VarType::kInteger ? IntegerVar(index) * PrecisScale() : NumberVar(index);
}

ErrCode VarStoreAt(VarType kind, uint16_t index, int32_t scaled) noexcept {
  if (kind == VarType::kInteger) {
    // At scale 1000 the value 1250 is stored as 1 and 1500 as 2. Results beyond 16 bits wrap.
    const int16_t v = wrap16(roundedDivide(scaled, PrecisScale()));
    return RecordSet(rslot::kIntegers, index, &v, sizeof v) != nullptr ? 0 : err::kOutOfMemory;
  }
  return RecordSet(rslot::kNumbers, index, &scaled, sizeof scaled) != nullptr
             ? ErrCode{0}
             : err::kOutOfMemory;
}

// Tells a stored 0 from a missing record, which IntegerVar and NumberVar cannot, as they return 0
// for both. The element width must match too, as it does in those readers.
bool VarStoredAt(VarType kind, uint16_t index) noexcept {
  const uint16_t slot = kind == VarType::kInteger ? rslot::kIntegers : rslot::kNumbers;
  const uint16_t size = kind == VarType::kInteger ? 2 : 4;
  return index < RecordCount(slot) && RecordElementSize(slot) == size;
}

ErrCode AssignFileNumberVariables() noexcept {
  ErrCode first = 0;
  const uint16_t files = EnvCount(1);
  for (uint16_t i = 0; i < files; ++i) {
    AreaFrame frame;
    const StrVal name = CaseConvert(EnvRead(1, i), kToLower);
    // A skipped entry still uses up its number: if the second name is empty, the third file still
    // gets 3.
    if (name.IsError() || name.length == 0) continue;
    const ErrCode e = VarAssignNumber(name, i + 1);
    // Later names are still assigned after a failure; the first error is the one returned.
    if (first == 0) first = e;
  }
  return first;
}

// ---- by number ------------------------------------------------------------------------------

int16_t IntegerVar(uint16_t k) noexcept {
  const void* p = RecordAddress(rslot::kIntegers, k);
  // A missing record, or a slot with elements of another width, reads as 0. PrecisScale depends on
  // this before the variables are set up.
  if (p == nullptr || RecordElementSize(rslot::kIntegers) != sizeof(int16_t)) return 0;
  int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Changes existing integers only; an index at or past the count is refused, where VarStoreAt would
// go on to RecordSet.
ErrCode SetIntegerVar(uint16_t k, int16_t value) noexcept {
  if (k >= RecordCount(rslot::kIntegers)) return err::kDataOutBound;
  return RecordSet(rslot::kIntegers, k, &value, sizeof value) != nullptr ? 0
                                                                        : err::kDataOutBound;
}

// True when at least one bit of the mask is set: 6 with mask 3 is true.
bool TestIntegerBits(uint16_t k, uint16_t mask) noexcept {
  return (static_cast<uint16_t>(IntegerVar(k)) & mask) != 0;
}

// A failed store and a mask of 0 both give false.
bool SetIntegerBits(uint16_t k, uint16_t mask) noexcept {
  const auto v = static_cast<uint16_t>(static_cast<uint16_t>(IntegerVar(k)) | mask);
  if (SetIntegerVar(k, static_cast<int16_t>(v)) != 0) return false;
  return (v & mask) != 0;
}

bool ClearIntegerBits(uint16_t k, uint16_t mask) noexcept {
  const auto v = static_cast<uint16_t>(static_cast<uint16_t>(IntegerVar(k)) & ~mask);
  if (SetIntegerVar(k, static_cast<int16_t>(v)) != 0) return false;
  return (v & mask) != 0;
}

// Returns the scaled value as stored, with the same 0 for missing or mismatched records as
// IntegerVar.
int32_t NumberVar(uint16_t k) noexcept {
  const void* p = RecordAddress(rslot::kNumbers, k);
  if (p == nullptr || RecordElementSize(rslot::kNumbers) != sizeof(int32_t)) return 0;
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

ErrCode SetNumberVar(uint16_t k, int32_t scaled) noexcept {
  if (k >= RecordCount(rslot::kNumbers)) return err::kDataOutBound;
  return RecordSet(rslot::kNumbers, k, &scaled, sizeof scaled) != nullptr ? 0
                                                                         : err::kDataOutBound;
}

// The result is a view into the table; copy it before the next write there.
StrVal TextVar(uint16_t k) noexcept { return EnvRead(env::kTextValues, k); }

ErrCode SetTextVar(uint16_t k, StrVal text) noexcept {
  // An index equal to the count is accepted, so a text can be placed directly after the last one,
  // but no gap can be left.
  if (k > EnvCount(env::kTextValues)) return err::kDataOutBound;
  AreaFrame frame;
  // The text may be a view into the table itself, which the write moves.
  const StrVal copy = AreaPushCopy(text);
  if (const ErrCode e = StrCheck(copy)) return e;
  return EnvWrite(env::kTextValues, k, copy);
}

ErrCode VarFieldDescriptor(uint16_t n, uint16_t* number, char* letter) noexcept {
  char name[16];
  // The longest possible name, "_V65535$", has 8 characters and fits the buffer.
  const int length = std::snprintf(name, sizeof name, "_V%u$", static_cast<unsigned>(n));
  const uint16_t index =
      findIn(varlist::kTexts, StrVal{name, static_cast<uint16_t>(length)});
  if (index == kNotFound) return err::kVariableScreenField;
  // The value is one letter followed by a number: "N12" gives letter 'N' and number 12. An empty
  // value gives '\0' as the letter.
  const StrVal value = TextVar(index);
  if (letter != nullptr) *letter = value.length != 0 ? value.text[0] : '\0';
  if (number != nullptr) {
    const StrVal rest = value.length > 1
                            ? StrVal{value.text + 1, static_cast<uint16_t>(value.length - 1)}
                            : kEmptyText;
    *number = static_cast<uint16_t>(NumberReading(rest));
  }
  return 0;
}

// ---- arrays ---------------------------------------------------------------------------------

uint16_t ArrayFind(StrVal name) noexcept { return findIn(varlist::kArrays, name); }

// Reads into a local first, so *out is untouched when the result is false. A null out makes this a
// plain test for existence.
bool ArrayDescriptorOf(uint16_t index, ArrayDescriptor* out) noexcept {
  ArrayDescriptor d;
  if (!descriptorAt(index, &d)) return false;
  if (out != nullptr) *out = d;
  return true;
}

ErrCode ArrayCreate(StrVal name, uint16_t dimension_count, const int16_t* bounds,
                    uint16_t* index) noexcept {
  // No initial text is passed, so a text array takes it from the argument stack.
  return createArray(name, dimension_count, bounds, nullptr, index);
}

ErrCode ArrayCreateText(StrVal name, uint16_t dimension_count, const int16_t* bounds,
                        StrVal initial, uint16_t* index) noexcept {
  if (const ErrCode e = StrCheck(initial)) return e;
  return createArray(name, dimension_count, bounds, &initial, index);
}

ErrCode ArrayElementAddress(uint16_t index, const int16_t* indices, uint16_t count,
                            ArrayElementRef* out) noexcept {
  ArrayDescriptor d;
  if (!descriptorAt(index, &d) || count > kMaxDimensions) return err::kDimStructError;
  if (count > 0 && indices == nullptr) return err::kDimStructError;
  // offset = i_n + d_n * (i_n-1 + d_n-1 * (... + d_2 * i_1)); indices past the array's own
  // dimensions count with size 1. Four factors below 2^15 keep this well inside 64 bits.
  int64_t offset = count > 0 ? indices[0] : 0;
  for (uint16_t k = 1; k < count; ++k) {
    const int64_t size = k < d.dimension_count ? d.dimensions[k] : 1;
    offset = offset * size + indices[k];
  }
  // The range is checked on the combined offset, not on each index: with sizes 3 and 4, (0, 5)
  // addresses the same element as (1, 1).
  if (offset < 0 || offset >= d.element_count) {
    return RecordError(kRecordIf, ErrorArea::kVarStruct, err::kDataOutBound,
                       err::kDataOutBound);
  }
  // With a null out the call only checks the range.
  if (out != nullptr) {
    out->address = d.elements + offset * d.element_size;
    out->size = d.element_size;
    out->kind = d.element_kind;
  }
  return 0;
}

ErrCode ArrayRead(StrVal name, const int16_t* indices, uint16_t count) noexcept {
  uint16_t index = ArrayFind(name);
  if (index == kNotFound) {
    // An unknown array is created with the requested indices as its bounds, so reading element 5
    // makes an array of 6 elements and returns the last. An index of 0 alone would make a single
    // element, which createArray refuses.
    if (const ErrCode e = createArray(name, count, indices, nullptr, &index)) return e;
  }
  ArrayElementRef element;
  if (const ErrCode e = ArrayElementAddress(index, indices, count, &element)) return e;
  StrVal pushed;
  switch (element.kind) {
    case VarType::kInteger: {
      int16_t v;
      std::memcpy(&v, element.address, sizeof v);
      pushed = pushNumber(v * PrecisScale());
      break;
    }
    default:  // the 4 bytes of a number, the full width of a text
      // Texts come back at full element width, including whatever a shorter write left behind.
      pushed = AreaPushCopy(StrVal{element.address, element.size});
      break;
  }
  return StrCheck(pushed);
}

// Like VarAssign, takes its value from the top of the string area.
ErrCode ArrayWrite(StrVal name, const int16_t* indices, uint16_t count) noexcept {
  const ErrCode e = writeElementAt(name, indices, count, AreaTopString());
  if (e != 0) RecordError(kRecordIf, ErrorArea::kVarNameAssign, e, e);
  return e;
}

ErrCode ArrayWriteValue(StrVal name, const int16_t* indices, uint16_t count,
                        StrVal value) noexcept {
  // Writing needs no copy: the value goes into an element block, never into the table.
  const ErrCode e = writeElementAt(name, indices, count, value);
  if (e != 0) RecordError(kRecordIf, ErrorArea::kVarNameAssign, e, e);
  return e;
}

// Fills from first up to but not including last, counted in flat element order whatever the
// dimensions. last is limited to the element count, so a large value means "to the end", and first
// >= last changes nothing.
ErrCode ArrayFill(StrVal name, uint16_t first, uint16_t last, StrVal value) noexcept {
  if (const ErrCode e = StrCheck(value)) return e;
  ArrayDescriptor d;
  if (!descriptorAt(ArrayFind(name), &d)) return err::kDimStructError;
  if (last > d.element_count) last = d.element_count;
  for (uint32_t i = first; i < last; ++i) {
    ArrayElementRef element;
    element.address = d.elements + i * d.element_size;
    element.size = d.element_size;
    element.kind = d.element_kind;
    writeElement(element, value);
  }
  return 0;
}

// Works only on an existing one-dimensional number array and creates none. n is stored or added as
// it is, so it must already be scaled.
ErrCode ArrayAccumulate(StrVal name, uint16_t index, int32_t n, bool add) noexcept {
  ArrayDescriptor d;
  if (!descriptorAt(ArrayFind(name), &d) || d.element_kind != VarType::kNumber ||
      d.dimension_count != 1) {
    return err::kDimStructError;
  }
  if (index >= d.element_count) return err::kDataOutBound;
  char* p = d.elements + static_cast<uint32_t>(index) * d.element_size;
  int32_t v = n;
  if (add) {
    int32_t old;
    std::memcpy(&old, p, sizeof old);
    // Added in 64 bits and wrapped: 2147483647 + 1 becomes -2147483648.
    v = wrap32(static_cast<int64_t>(old) + n);
  }
  std::memcpy(p, &v, sizeof v);
  return 0;
}

// ---- marks ----------------------------------------------------------------------------------

StoreMark StoreTakeMark() noexcept {
  // The mark holds lengths and counts, not values. A restore therefore removes variables added
  // since, but does not bring back the earlier values of those that already existed.
  StoreMark mark;
  for (uint16_t list = 0; list < 4; ++list) {
    const StrVal text = EnvRead(env::kVarNames, list);
    mark.list_length[list] = text.length;
    mark.name_count[list] = countNames(text);
  }
  mark.integer_count = RecordCount(rslot::kIntegers);
  mark.number_count = RecordCount(rslot::kNumbers);
  mark.array_count = RecordCount(rslot::kArrays);
  mark.text_item_count = EnvCount(env::kTextValues);
  return mark;
}

ErrCode StoreRestore(const StoreMark& mark) noexcept {
  for (uint16_t list = 0; list < 4; ++list) {
    const StrVal text = EnvRead(env::kVarNames, list);
    const uint16_t length = mark.list_length[list];
    // A list shorter than at the mark has lost names the mark counted on, so cutting cannot bring
    // that state back.
    if (text.length < length) return err::kInternalError;
    // A list that was rewritten behind the store's back may no longer end a name there.
    if (length != 0 && text.length > length && text.text[length] != ',') {
      return err::kInternalError;
    }
    if (const ErrCode e = cutList(list, length)) return e;
  }
  (void)RecordTruncate(rslot::kIntegers, mark.integer_count);
  (void)RecordTruncate(rslot::kNumbers, mark.number_count);
  (void)RecordTruncate(rslot::kArrays, mark.array_count);
  // Empty the values of every text variable that is gone: from the marked number of text
  // names on (items between that and the marked item count are no variable's value).
  const uint16_t items = EnvCount(env::kTextValues);
  for (uint16_t i = mark.name_count[varlist::kTexts]; i < items; ++i) {
    (void)EnvWrite(env::kTextValues, i, kEmptyText);
  }
  return 0;
}

}  // namespace zuda
