// Comparing the current key of a data file with a text, without building the key value: the
// comparison KEY$() > text makes in an expression (byte by byte, a shorter text that the other
// begins with sorting first), read straight from the record buffer's key segments.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// The order of the current key value of file f (its current key, half 1 of the record buffer)
// against `text`: *order is -1, 0 or 1 as Compare(KEY$(f), text) gives it. f = 0 (or a number
// beyond the file count) is the current file; with no current file the key value is empty.
// 0, or the error KEY$ would give: kDataOutBound for an undeclared file, kFileNotInit for a file
// without a record buffer, kBadInputData for a key segment beyond the record.
[[nodiscard]] ErrCode CompareCurrentKey(uint16_t f, StrVal text, int* order) noexcept;

}  // namespace zuda
