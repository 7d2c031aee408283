// SORT$: sorting a list text, and the in-memory sorted lists (LocalList) that applications keep
// in text variables.
//
// A LocalList is a 24-byte descriptor, little-endian:
//   0 storage reference (4)   4 used bytes (2)     6 capacity (2)     8 allocation result (2)
//  10 reserved (2)           12 key length (2)    14 item length (2) 16 item count (2)
//  18 cursor (2)             20 flags (1)         21 reserved (3)
// Flags: 1 unique keys, 2 descending order, 64 NUL as separator, 128 trim trailing blanks on
// output. The storage holds `count` items of `item length` bytes ordered by their first
// `key length` bytes (unsigned byte order).
//
// The storage is one memory block of owner tag 12: a 4-byte header holding the serial number of
// the allocation, then `capacity` bytes. The storage reference is the block's table index (low
// 16 bits) and that serial (high 16 bits). Descriptors come back from application variables, so
// every one is checked before use: the block must exist, belong to tag 12, carry the serial and
// hold the capacity, and count, used bytes and lengths must agree. A descriptor that fails (a
// text that never was a list, a copy whose storage has since grown or been killed) gives
// kSyntaxError and is never followed into memory.
//
// Copies of a descriptor share the storage but not count and cursor: a changed descriptor must
// be assigned back. Growing the storage moves it to a new block, which makes older copies stale.
#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/store.h"

namespace zuda {
namespace {

using builtins::CheckCount;
using builtins::PushText;
using builtins::ResultOf;

constexpr uint16_t kDescriptorSize = 24;
constexpr uint32_t kHeaderSize = 4;
constexpr uint32_t kMaxCapacity = 0xFFFF;

namespace listflag {
constexpr uint8_t kUnique = 1;
constexpr uint8_t kDescending = 2;
constexpr uint8_t kNulSeparator = 64;
constexpr uint8_t kTrimOutput = 128;
}  // namespace listflag

// Result code of ADD when a unique list already holds the key.
constexpr ErrCode kDuplicateKey = 5;
// The status of MOVE when the cursor left the items.
constexpr int16_t kOutsideItems = 2;

struct LocalList {
  uint32_t storage = 0;
  uint16_t used = 0;
  uint16_t capacity = 0;
  uint16_t allocation = 0;
  uint16_t key_length = 0;
  uint16_t item_length = 0;
  uint16_t count = 0;
  uint16_t cursor = 0;
  uint8_t flags = 0;
  char* items = nullptr;  // resolved storage (not part of the descriptor)
};

uint16_t get16(const char* p) noexcept {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}
void put16(char* p, uint16_t v) noexcept {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
uint32_t get32(const char* p) noexcept {
  return static_cast<uint32_t>(get16(p)) | (static_cast<uint32_t>(get16(p + 2)) << 16);
}
void put32(char* p, uint32_t v) noexcept {
  put16(p, static_cast<uint16_t>(v & 0xFFFF));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

uint16_t g_serial = 0;

uint16_t nextSerial() noexcept {
  if (++g_serial == 0) g_serial = 1;
  return g_serial;
}

// Pushes the 24-byte descriptor of a list.
ErrCode pushDescriptor(const LocalList& list) noexcept {
  char bytes[kDescriptorSize] = {};
  put32(bytes + 0, list.storage);
  put16(bytes + 4, list.used);
  put16(bytes + 6, list.capacity);
  put16(bytes + 8, list.allocation);
  put16(bytes + 12, list.key_length);
  put16(bytes + 14, list.item_length);
  put16(bytes + 16, list.count);
  put16(bytes + 18, list.cursor);
  bytes[20] = static_cast<char>(list.flags);
  return PushText(StrVal{bytes, kDescriptorSize});
}

// A storage block of `capacity` bytes behind its header; the reference, or 0 when there is none.
uint32_t allocateStorage(uint16_t capacity, char** items) noexcept {
  const uint16_t index = BlockAllocIndex(owner::kLists, kHeaderSize + capacity, 0);
  if (index == kNotFound) return 0;
  BlockEntry entry;
  if (BlockEntryAt(index, &entry) != 0 || entry.data == nullptr) return 0;
  const uint16_t serial = nextSerial();
  char* block = static_cast<char*>(entry.data);
  put16(block, serial);
  put16(block + 2, 0);
  *items = block + kHeaderSize;
  return static_cast<uint32_t>(index) | (static_cast<uint32_t>(serial) << 16);
}

void freeStorage(uint32_t storage) noexcept {
  BlockEntry entry;
  if (BlockEntryAt(static_cast<uint16_t>(storage & 0xFFFF), &entry) == 0 && entry.data) {
    (void)BlockFree(owner::kLists, entry.data);
  }
}

// Reads and checks a descriptor; kSyntaxError when it is no live list.
ErrCode openList(StrVal descriptor, LocalList* list) noexcept {
  if (descriptor.IsError() || descriptor.length != kDescriptorSize) return err::kSyntaxError;
  const char* p = descriptor.text;
  list->storage = get32(p + 0);
  list->used = get16(p + 4);
  list->capacity = get16(p + 6);
  list->allocation = get16(p + 8);
  list->key_length = get16(p + 12);
  list->item_length = get16(p + 14);
  list->count = get16(p + 16);
  list->cursor = get16(p + 18);
  list->flags = static_cast<uint8_t>(p[20]);
  BlockEntry entry;
  if (BlockEntryAt(static_cast<uint16_t>(list->storage & 0xFFFF), &entry) != 0) {
    return err::kSyntaxError;
  }
  const char* block = static_cast<const char*>(entry.data);
  if (block == nullptr || entry.owner != owner::kLists ||
      entry.size != kHeaderSize + list->capacity ||
      get16(block) != static_cast<uint16_t>(list->storage >> 16)) {
    return err::kSyntaxError;
  }
  if (list->item_length == 0 || list->key_length > list->item_length ||
      static_cast<uint32_t>(list->count) * list->item_length != list->used ||
      list->used > list->capacity) {
    return err::kSyntaxError;
  }
  list->items = static_cast<char*>(entry.data) + kHeaderSize;
  return 0;
}

// Where an item with `key` goes: after every item whose key is not greater (descending: not
// smaller). *equal tells whether the item before that place has the same key.
uint32_t insertPosition(const char* items, uint32_t count, uint16_t item_length,
                        uint16_t key_length, const char* key, bool descending,
                        bool* equal) noexcept {
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const int c = key_length == 0 ? 0
                                  : std::memcmp(items + middle * item_length, key, key_length);
    const bool goes_after = descending ? c >= 0 : c <= 0;
    if (goes_after) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  *equal = low > 0 && (key_length == 0 ||
                       std::memcmp(items + (low - 1) * item_length, key, key_length) == 0);
  return low;
}

// Inserts an item of `item_length` bytes (not inside the storage) into storage that has room
// for one more. Returns false (nothing inserted) when a unique list already holds its key.
bool insertItem(char* items, uint32_t* count, uint16_t item_length, uint16_t key_length,
                uint8_t flags, const char* item) noexcept {
  bool equal = false;
  const uint32_t at = insertPosition(items, *count, item_length, key_length, item,
                                     (flags & listflag::kDescending) != 0, &equal);
  if (equal && (flags & listflag::kUnique)) return false;
  char* place = items + static_cast<size_t>(at) * item_length;
  std::memmove(place + item_length, place, static_cast<size_t>(*count - at) * item_length);
  std::memcpy(place, item, item_length);
  ++*count;
  return true;
}

// Pushes the text padded with blanks on the right to `width` (which it must not exceed).
StrVal padded(StrVal text, uint16_t width) noexcept {
  const StrVal out = AreaPush(width, ' ');
  if (!out.IsError() && text.length != 0) {
    std::memcpy(const_cast<char*>(out.text), text.text, text.length);
  }
  return out;
}

// ---- the verbs -----------------------------------------------------------------------------

// SORT$('NEW'; size a [; size b = a [; flags = 0]]).
ErrCode listNew(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 2, 4)) return e;
  int16_t flags = 0;
  int16_t b = 0;
  int16_t a = 0;
  if (const ErrCode e = TakeInteger(call, 4, 0, &flags)) return e;
  const bool b_given = ArgumentGiven(call, 3);
  if (const ErrCode e = TakeInteger(call, 3, 0, &b)) return e;
  if (const ErrCode e = TakeInteger(call, 2, 0, &a)) return e;
  if (!b_given) b = a;
  if (a < 0 || b < 0 || (a == 0 && b == 0)) return err::kSyntaxError;
  LocalList list;
  list.item_length = static_cast<uint16_t>(a > b ? a : b);
  list.key_length = static_cast<uint16_t>(a < b ? a : b);
  list.capacity = static_cast<uint16_t>((a % 256) * 256);
  list.flags = static_cast<uint8_t>(flags & 0xFF);
  list.storage = allocateStorage(list.capacity, &list.items);
  if (list.storage == 0) return RecordError(kRecordIf, ErrorArea::kLocalLists,
                                            err::kOutOfMemory, err::kOutOfMemory);
  const ErrCode e = pushDescriptor(list);
  if (e != 0) freeStorage(list.storage);
  return e;
}

// Gives the list room for one more item: the storage grows to twice the bytes needed.
ErrCode makeRoom(LocalList* list) noexcept {
  const uint32_t needed = static_cast<uint32_t>(list->used) + list->item_length;
  if (needed <= list->capacity) return 0;
  if (needed > kMaxCapacity) {
    list->allocation = err::kOutOfMemory;
    return RecordError(kRecordIf, ErrorArea::kLocalLists, err::kOutOfMemory, err::kOutOfMemory);
  }
  uint32_t capacity = needed * 2;
  if (capacity > kMaxCapacity) capacity = kMaxCapacity;
  char* items = nullptr;
  const uint32_t storage = allocateStorage(static_cast<uint16_t>(capacity), &items);
  if (storage == 0) {
    list->allocation = err::kOutOfMemory;
    return RecordError(kRecordIf, ErrorArea::kLocalLists, err::kOutOfMemory, err::kOutOfMemory);
  }
  std::memcpy(items, list->items, list->used);
  freeStorage(list->storage);
  list->storage = storage;
  list->items = items;
  list->capacity = static_cast<uint16_t>(capacity);
  list->allocation = 0;
  return 0;
}

// SORT$('ADD'; list; text): the text inserted in key order; result 5 for a repeated key of a
// unique list (which stays unchanged).
ErrCode listAdd(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 3, 3)) return e;
  StrVal text;
  StrVal descriptor;
  if (const ErrCode e = TakeText(call, 3, kEmptyText, &text)) return e;
  if (const ErrCode e = TakeText(call, 2, kEmptyText, &descriptor)) return e;
  LocalList list;
  if (const ErrCode e = openList(descriptor, &list)) return e;
  if (text.length > list.item_length) return err::kBadInputData;
  const StrVal item = padded(text, list.item_length);
  if (const ErrCode e = ResultOf(item)) return e;
  if (list.flags & listflag::kUnique) {
    // A repeated key leaves the list as it is (its storage is not even grown).
    bool equal = false;
    insertPosition(list.items, list.count, list.item_length, list.key_length, item.text,
                   (list.flags & listflag::kDescending) != 0, &equal);
    if (equal) {
      if (const ErrCode e = pushDescriptor(list)) return e;
      return kDuplicateKey;
    }
  }
  if (const ErrCode e = makeRoom(&list)) return e;
  uint32_t count = list.count;
  insertItem(list.items, &count, list.item_length, list.key_length, list.flags, item.text);
  list.count = static_cast<uint16_t>(count);
  list.used = static_cast<uint16_t>(count * list.item_length);
  return pushDescriptor(list);
}

// The movement of a word: 1 top, 2 previous, 3 next, 4 bottom, 0 a word that does not move a
// list, -1 no movement word.
int movement(StrVal word) noexcept {
  if (StrEqual(word, Lit("NEXT"))) return 3;
  if (StrEqual(word, Lit("PREVIOUS"))) return 2;
  if (StrEqual(word, Lit("BOTTOM"))) return 4;
  static constexpr StrVal kWords =
      Lit("NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL");
  AreaFrame frame;
  const uint16_t n = ItemIndex(kWords, CaseConvert(word, kToUpper), ',');
  switch (n) {
    case 0:
      return -1;
    case 2:
      return 1;
    case 3:
      return 2;
    case 5:
      return 3;
    case 6:
      return 4;
    default:
      return 0;
  }
}

// SORT$('MOVE'; list; word): TOP, NXT, PRV, BOT; a cursor that leaves the items is set to the
// last item and _IER becomes 2 (else 0).
ErrCode listMove(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 3, 3)) return e;
  StrVal word;
  StrVal descriptor;
  if (const ErrCode e = TakeText(call, 3, kEmptyText, &word)) return e;
  if (const ErrCode e = TakeText(call, 2, kEmptyText, &descriptor)) return e;
  LocalList list;
  if (const ErrCode e = openList(descriptor, &list)) return e;
  switch (movement(word)) {
    case -1:
      return err::kSyntaxError;
    case 1:
      list.cursor = 0;
      break;
    case 2:
      list.cursor = static_cast<uint16_t>(list.cursor - 1);
      break;
    case 3:
      list.cursor = static_cast<uint16_t>(list.cursor + 1);
      break;
    case 4:
      list.cursor = list.count == 0 ? 0 : static_cast<uint16_t>(list.count - 1);
      break;
    default:
      break;
  }
  int16_t status = 0;
  if (list.cursor >= list.count) {
    list.cursor = list.count == 0 ? 0 : static_cast<uint16_t>(list.count - 1);
    status = kOutsideItems;
  }
  (void)SetIntegerVar(sysint::kIer, status);
  return pushDescriptor(list);
}

StrVal outputItem(const char* item, uint16_t length, uint8_t flags) noexcept {
  StrVal text{item, length};
  if (flags & listflag::kTrimOutput) text = TrimSet(text, kTrimRight, Lit(" "));
  return text;
}

// SORT$('GET'; list): the item at the cursor (empty when the cursor is outside the items).
ErrCode listGet(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 2, 2)) return e;
  StrVal descriptor;
  if (const ErrCode e = TakeText(call, 2, kEmptyText, &descriptor)) return e;
  LocalList list;
  if (const ErrCode e = openList(descriptor, &list)) return e;
  if (list.cursor >= list.count) return PushText(kEmptyText);
  return PushText(outputItem(list.items + static_cast<size_t>(list.cursor) * list.item_length,
                             list.item_length, list.flags));
}

// SORT$('KILL'; list): frees the storage. A statement: its value is the empty text.
ErrCode listKill(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 2, 2)) return e;
  StrVal descriptor;
  if (const ErrCode e = TakeText(call, 2, kEmptyText, &descriptor)) return e;
  LocalList list;
  if (const ErrCode e = openList(descriptor, &list)) return e;
  freeStorage(list.storage);
  return PushText(kEmptyText);
}

// SORT$(list [; flags = 0]): the items sorted. Every item is padded with blanks to the longest
// one; with flag 128 the output items lose their trailing blanks again. An item that cannot be
// inserted gives the empty text.
ErrCode sortList(BuiltinCall& call) noexcept {
  if (const ErrCode e = CheckCount(call, 1, 2)) return e;
  int16_t signed_flags = 0;
  StrVal text;
  if (const ErrCode e = TakeInteger(call, 2, 0, &signed_flags)) return e;
  if (const ErrCode e = TakeText(call, 1, kEmptyText, &text)) return e;
  const auto flags = static_cast<uint8_t>(signed_flags & 0xFF);
  const char separator = (flags & listflag::kNulSeparator) ? '\0' : ',';
  if (text.empty()) return PushText(kEmptyText);
  const ItemArray items = SplitItems(text, separator);
  if (items.error != 0) return PushText(kEmptyText);
  // The width is that of the longest item as written, so that an item in quotes still fits.
  uint16_t width = 0;
  for (uint16_t i = 0; i < items.count; ++i) {
    if (items.items[i].length > width) width = items.items[i].length;
  }
  const uint32_t bytes = static_cast<uint32_t>(items.count) * width;
  if (bytes > kMaxCapacity) return PushText(kEmptyText);
  const StrVal storage = AreaPush(static_cast<uint16_t>(bytes), ' ');
  if (storage.IsError()) return PushText(kEmptyText);
  char* sorted = const_cast<char*>(storage.text);
  uint32_t count = 0;
  for (uint16_t i = 0; i < items.count; ++i) {
    if (width == 0) {
      if (!(flags & listflag::kUnique) || count == 0) ++count;
      continue;
    }
    const AreaMark mark = AreaTop();
    const StrVal item = padded(items.items[i], width);
    if (item.IsError()) return PushText(kEmptyText);
    insertItem(sorted, &count, width, width, flags, item.text);
    AreaRelease(mark);
  }
  uint32_t total = count == 0 ? 0 : count - 1;
  for (uint32_t i = 0; i < count; ++i) {
    total += outputItem(sorted + i * width, width, flags).length;
  }
  if (total > kMaxCapacity) return PushText(kEmptyText);
  const StrVal out = AreaPush(static_cast<uint16_t>(total), kNoFill);
  if (out.IsError()) return PushText(kEmptyText);
  char* w = const_cast<char*>(out.text);
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) *w++ = separator;
    const StrVal item = outputItem(sorted + i * width, width, flags);
    if (item.length != 0) std::memcpy(w, item.text, item.length);
    w += item.length;
  }
  return 0;
}

// SORT$(verb or list; ...).
ErrCode fnSort(BuiltinCall& call) noexcept {
  if (call.count < 1) return err::kSyntaxError;
  if (ArgumentKind(call, 1) != kKindText) return err::kTypeMismatch;
  // The verb is read in place: argument 1 stays on the ArgumentStack until the verb takes it.
  const StrVal verb = EnvRead(env::kArgumentStack, call.stack_base);
  if (StrEqual(verb, Lit("NEW"))) return listNew(call);
  if (StrEqual(verb, Lit("ADD"))) return listAdd(call);
  if (StrEqual(verb, Lit("MOVE"))) return listMove(call);
  if (StrEqual(verb, Lit("GET"))) return listGet(call);
  if (StrEqual(verb, Lit("KILL"))) return listKill(call);
  return sortList(call);
}

}  // namespace

namespace builtins {

void RegisterListBuiltins() noexcept { (void)RegisterBuiltin(fn::kSort, fnSort); }

}  // namespace builtins
}  // namespace zuda
