// The current key of a data file against a text. See key_compare.h.
//
// The key value is the concatenation of the key's segments of the record in half 1; the
// comparison walks the segments and the text together, so nothing is pushed or copied.
#include "data/key_compare.h"

#include <cstring>

#include "core/error_record.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"

namespace zuda {

ErrCode CompareCurrentKey(uint16_t f, StrVal text, int* order) noexcept {
  if (const ErrCode e = StrCheck(text)) return e;
  *order = 0;
  f = ResolveFile(f);
  if (f == 0) {
    *order = text.length == 0 ? 0 : -1;
    return 0;
  }
  if (const ErrCode e = CheckDataFile(f)) return e;
  const KeyDef key = KeySegments(f, CurrentKey(f));
  if (key.segment_count == 0) return err::kDataOutBound;
  const StrVal record = RecordBufferView(f, bufview::kCurrent);
  if (const ErrCode e = StrCheck(record)) return e;
  uint32_t key_length = 0;
  for (uint16_t s = 0; s < key.segment_count; ++s) {
    const KeySegment& segment = key.segments[s];
    if (static_cast<uint32_t>(segment.start) + segment.length > record.length) {
      return err::kBadInputData;
    }
    key_length += segment.length;
  }
  uint32_t at = 0;  // bytes of the text compared so far
  for (uint16_t s = 0; s < key.segment_count && at < text.length; ++s) {
    const KeySegment& segment = key.segments[s];
    const uint32_t left = text.length - at;
    const uint16_t n = static_cast<uint16_t>(segment.length < left ? segment.length : left);
    const int c = n == 0 ? 0 : std::memcmp(record.text + segment.start, text.text + at, n);
    if (c != 0) {
      *order = c < 0 ? -1 : 1;
      return 0;
    }
    at += n;
  }
  if (key_length != text.length) *order = key_length < text.length ? -1 : 1;
  return 0;
}

}  // namespace zuda
