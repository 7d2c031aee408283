// The environment table's storage: one block of 65535 bytes (owner tag 1).
//
//   offset 0      39 item counts, one per section (16 bits each)
//   offset 78     2048 item lengths (16 bits each), all sections in section order
//   offset 4174   the text area, 61361 bytes: the items' texts back to back
//
// Section s's items take the length entries from first(s) = count(0) + ... + count(s - 1) on;
// an item's text starts at the sum of the lengths of all items before it. Every change moves
// the text (and length entries) behind it. Nothing is allocated besides the one block.
//
// Beside the block, each section's first global index and first text position are kept in step
// with every change (a change in section s shifts the starts of the sections after it), so a
// read scans only the items of its own section before the one asked for. Each section also has
// a version that every change of one of its items (and the creation or destruction of the
// table) moves on: caches of derived data compare it to know their data is still current.
//
// The totals (items in use, text in use) are kept beside the block so that the limit checks
// need no scan. The block is known by its block-table entry; when the block table has been torn
// down (the shutdown memory check frees every block) the table counts as not created.
#include "core/env_table.h"

#include <cstring>

#include "core/blocks.h"
#include "core/error_record.h"
#include "core/string_area.h"

namespace zuda {
namespace {

constexpr uint32_t kCountsOffset = 0;
constexpr uint32_t kLengthsOffset = kCountsOffset + 2 * kEnvSections;
constexpr uint32_t kTextOffset = kLengthsOffset + 2 * kEnvMaxItems;
static_assert(kTextOffset + kEnvTextCapacity == kEnvBlockSize);

uint8_t* g_block = nullptr;
uint16_t g_block_index = kNotFound;
uint16_t g_items_in_use = 0;
uint32_t g_text_in_use = 0;
// Start of each section (entry kEnvSections: the end of the table): global item index and
// text position.
uint32_t g_section_first[kEnvSections + 1] = {};
uint32_t g_section_text[kEnvSections + 1] = {};

void resetSections() noexcept {
  for (uint16_t s = 0; s <= kEnvSections; ++s) {
    g_section_first[s] = 0;
    g_section_text[s] = 0;
  }
  for (uint32_t& v : env_internal::g_section_version) ++v;
}

// Section s changed by `items` items and `bytes` bytes of text.
void shiftSections(uint16_t section, int32_t items, int32_t bytes) noexcept {
  for (uint16_t s = section + 1; s <= kEnvSections; ++s) {
    g_section_first[s] = static_cast<uint32_t>(static_cast<int32_t>(g_section_first[s]) + items);
    g_section_text[s] = static_cast<uint32_t>(static_cast<int32_t>(g_section_text[s]) + bytes);
  }
  ++env_internal::g_section_version[section];
}

// BlockReleases when the block was last found in the block table.
uint32_t g_checked_releases = 0;

bool alive() noexcept {
  if (g_block == nullptr) return false;
  if (BlockReleases() == g_checked_releases) return true;  // nothing was freed since
  BlockEntry entry;
  if (BlockEntryAt(g_block_index, &entry) != 0 || entry.data != g_block ||
      entry.owner != owner::kEnvironment || entry.size != kEnvBlockSize) {
    g_block = nullptr;  // the block went with the block table
    g_block_index = kNotFound;
    resetSections();
    return false;
  }
  g_checked_releases = BlockReleases();
  return true;
}

uint16_t get16(uint32_t offset) noexcept {
  uint16_t v;
  std::memcpy(&v, g_block + offset, 2);
  return v;
}
void set16(uint32_t offset, uint16_t v) noexcept { std::memcpy(g_block + offset, &v, 2); }

uint16_t countOf(uint16_t section) noexcept { return get16(kCountsOffset + 2 * section); }
void setCount(uint16_t section, uint16_t n) noexcept { set16(kCountsOffset + 2 * section, n); }
uint16_t lengthAt(uint32_t global) noexcept { return get16(kLengthsOffset + 2 * global); }
void setLength(uint32_t global, uint16_t n) noexcept { set16(kLengthsOffset + 2 * global, n); }
char* textAt(uint32_t position) noexcept {
  return reinterpret_cast<char*>(g_block + kTextOffset + position);
}

// Global index of section s's first item.
uint32_t firstOf(uint16_t section) noexcept { return g_section_first[section]; }

// Text position of the item with the given global index, which belongs to the section (or is
// the next new item at its end).
uint32_t positionOf(uint16_t section, uint32_t global) noexcept {
  uint32_t position = g_section_text[section];
  for (uint32_t g = g_section_first[section]; g < global; ++g) position += lengthAt(g);
  return position;
}

bool isQueue(uint16_t section) noexcept {
  return section == env::kLineQueue || section == env::kSecondQueue;
}

ErrCode badAddress() noexcept {
  return RecordError(kRecordIf, ErrorArea::kDynStrings, err::kStrOutBound, err::kStrOutBound);
}
ErrCode tableFull() noexcept {
  RecordError(kRecordIf, ErrorArea::kStringAssign, err::kLoadStrError, 0);
  return err::kStrOutBound;
}

// Checks the table and the address; on success sets *first to the section's first global index.
ErrCode checkAddress(uint16_t section, uint16_t item, uint32_t* first) noexcept {
  if (!alive() || section >= kEnvSections) return badAddress();
  *first = firstOf(section);
  if (*first + item >= kEnvMaxItems) return badAddress();
  return 0;
}

// Removes `n` items of a section from item `item` on (all of them exist). Their text goes, the
// later texts and length entries move down.
void removeItems(uint16_t section, uint32_t first, uint16_t item, uint16_t n) noexcept {
  const uint32_t global = first + item;
  const uint32_t position = positionOf(section, global);
  uint32_t bytes = 0;
  for (uint32_t g = global; g < global + n; ++g) bytes += lengthAt(g);
  std::memmove(textAt(position), textAt(position + bytes), g_text_in_use - position - bytes);
  g_text_in_use -= bytes;
  std::memmove(g_block + kLengthsOffset + 2 * global, g_block + kLengthsOffset + 2 * (global + n),
               2 * (g_items_in_use - global - n));
  g_items_in_use = static_cast<uint16_t>(g_items_in_use - n);
  std::memset(g_block + kLengthsOffset + 2 * g_items_in_use, 0, 2 * n);
  setCount(section, static_cast<uint16_t>(countOf(section) - n));
  shiftSections(section, -static_cast<int32_t>(n), -static_cast<int32_t>(bytes));
}

// The write itself; `text` does not point into the block.
ErrCode writeChecked(uint16_t section, uint32_t first, uint16_t item, StrVal text) noexcept {
  const uint16_t count = countOf(section);
  const uint32_t added = item >= count ? uint32_t{item} - count + 1 : 0;
  if (g_items_in_use + added >= kEnvMaxItems) return tableFull();
  const uint32_t global = first + item;
  const uint32_t old = added ? 0 : lengthAt(global);
  if (g_text_in_use + text.length - old >= kEnvTextCapacity) return tableFull();

  if (added) {
    const uint32_t end = first + count;  // where the new empty entries go
    std::memmove(g_block + kLengthsOffset + 2 * (end + added), g_block + kLengthsOffset + 2 * end,
                 2 * (g_items_in_use - end));
    std::memset(g_block + kLengthsOffset + 2 * end, 0, 2 * added);
    g_items_in_use = static_cast<uint16_t>(g_items_in_use + added);
    setCount(section, static_cast<uint16_t>(item + 1));
  }
  const uint32_t position = positionOf(section, global);
  if (text.length != old) {
    std::memmove(textAt(position + text.length), textAt(position + old),
                 g_text_in_use - position - old);
    g_text_in_use = g_text_in_use + text.length - old;
  }
  if (text.length) std::memcpy(textAt(position), text.text, text.length);
  setLength(global, text.length);
  shiftSections(section, static_cast<int32_t>(added),
                static_cast<int32_t>(text.length) - static_cast<int32_t>(old));
  return 0;
}

bool pointsIntoBlock(StrVal text) noexcept {
  const auto p = reinterpret_cast<uintptr_t>(text.text);
  const auto block = reinterpret_cast<uintptr_t>(g_block);
  return text.length != 0 && p + text.length > block && p < block + kEnvBlockSize;
}

}  // namespace

ErrCode EnvCreate() noexcept {
  if (alive()) return err::kUndefWarning;
  const uint16_t index = BlockAllocIndex(owner::kEnvironment, kEnvBlockSize, 0);
  BlockEntry entry;
  if (index == kNotFound || BlockEntryAt(index, &entry) != 0 || entry.data == nullptr) {
    return err::kOutOfMemory;
  }
  g_block = static_cast<uint8_t*>(entry.data);
  g_block_index = index;
  g_items_in_use = 0;
  g_text_in_use = 0;
  resetSections();
  return 0;
}

ErrCode EnvDestroy() noexcept {
  if (!alive()) return 0;
  const ErrCode rc = BlockFree(owner::kEnvironment, g_block);
  g_block = nullptr;
  g_block_index = kNotFound;
  g_items_in_use = 0;
  g_text_in_use = 0;
  resetSections();
  return rc;
}

bool EnvExists() noexcept { return alive(); }

StrVal EnvRead(uint16_t section, uint16_t item) noexcept {
  uint32_t first = 0;
  if (checkAddress(section, item, &first) != 0) return kEmptyText;
  if (item >= countOf(section)) return kEmptyText;
  const uint32_t global = first + item;
  return StrVal{textAt(positionOf(section, global)), lengthAt(global)};
}

ErrCode EnvWrite(uint16_t section, uint16_t item, StrVal text) noexcept {
  uint32_t first = 0;
  if (const ErrCode rc = checkAddress(section, item, &first)) return rc;
  if (const ErrCode rc = StrCheck(text)) return rc;
  if (!pointsIntoBlock(text)) return writeChecked(section, first, item, text);
  // A view of another item (or of this one): the moves below would shift it, so the write goes
  // from a copy on the string area.
  AreaFrame frame;
  const StrVal copy = AreaPushCopy(text);
  if (const ErrCode rc = StrCheck(copy)) return rc;
  return writeChecked(section, first, item, copy);
}

ErrCode EnvAppend(uint16_t section, StrVal text) noexcept {
  if (!alive() || section >= kEnvSections) return badAddress();
  return EnvWrite(section, countOf(section), text);
}

StrVal EnvReadLast(uint16_t section) noexcept {
  if (!alive() || section >= kEnvSections) {
    badAddress();
    return kEmptyText;
  }
  const uint16_t count = countOf(section);
  if (count == 0) return kEmptyText;
  return EnvRead(section, isQueue(section) ? 0 : static_cast<uint16_t>(count - 1));
}

ErrCode EnvDelete(uint16_t section, uint16_t item) noexcept {
  uint32_t first = 0;
  if (const ErrCode rc = checkAddress(section, item, &first)) return rc;
  if (countOf(section) == 0) return 0;
  if (item >= countOf(section)) {
    // Beyond the end of a non-empty section: the section is first extended to item + 1 items.
    if (const ErrCode rc = writeChecked(section, first, item, kEmptyText)) return rc;
  }
  removeItems(section, first, item, 1);
  return 0;
}

ErrCode EnvPop(uint16_t section) noexcept {
  if (!alive() || section >= kEnvSections) return badAddress();
  const uint16_t count = countOf(section);
  if (count == 0) return 0;
  removeItems(section, firstOf(section), isQueue(section) ? 0 : static_cast<uint16_t>(count - 1),
              1);
  return 0;
}

StrVal EnvPopCopy(uint16_t section) noexcept {
  if (!alive() || section >= kEnvSections) return ErrStr(badAddress());
  const StrVal copy = AreaPushCopy(EnvReadLast(section));
  // The item stays when there is no room for its copy, so no text is lost.
  if (copy.IsError()) return copy;
  (void)EnvPop(section);
  return copy;
}

ErrCode EnvTruncate(uint16_t section, uint16_t count) noexcept {
  if (!alive() || section >= kEnvSections) return badAddress();
  const uint16_t have = countOf(section);
  if (have <= count) return 0;
  // The same as popping until `count` items are left: stacks lose their last items, queues
  // their first.
  const uint16_t n = static_cast<uint16_t>(have - count);
  removeItems(section, firstOf(section), isQueue(section) ? 0 : count, n);
  return 0;
}

uint16_t EnvCount(uint16_t section) noexcept {
  if (!alive() || section >= kEnvSections) {
    badAddress();
    return 0;
  }
  return countOf(section);
}

uint16_t EnvItemsInUse() noexcept { return alive() ? g_items_in_use : 0; }
uint32_t EnvTextInUse() noexcept { return alive() ? g_text_in_use : 0; }

// The versions, read inline by EnvSectionVersion. The block table's teardown destroys the table
// first (EnvDestroy), which moves every version on, so a reader needs no check of the block.
namespace env_internal {
uint32_t g_section_version[kEnvSections] = {};
}  // namespace env_internal

}  // namespace zuda
