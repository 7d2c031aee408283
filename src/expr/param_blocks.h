// Parameter blocks: the keyword texts that commands, screens and reports run under.
//
// Environment section 31 is a stack of blocks; the topmost (last item) is the one keyword
// lookups read (ParamKeywordValue in expr/store.h). A block is loaded from an application
// definition file whose lines carry an entry code in fixed columns: the lines of the wanted
// entry are queued on section 37, one item each, then taken off in file order and joined with
// ":" into the block. A block lives until the command that loaded it pops it.
//
// Line layouts (code columns as 0-based start and length; the content of a matching line):
//   0  no code (every line has code 0)   the whole line
//   1  0, 2                              from column 3 to the end
//   2  1, 2                              from column 3, without the last character
//   3  0, 4                              from column 5 to the end
//   4  0, 2                              from column 2 to the end
//   6  0, 5                              the whole line
// Layouts 5 and 7 and above read as layout 0. Code columns are a decimal number with blanks
// (and columns missing from a short line) taken as zeros; reading stops at another character.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// The entry code of a line under a layout.
uint32_t ParamLineCode(StrVal line, uint16_t layout) noexcept;
// The content of a line under a layout (a view into the line; empty when it is too short).
StrVal ParamLineContent(StrVal line, uint16_t layout) noexcept;

// Opens a definition file for reading: the name itself, else, for a name without drive or
// folder, under the document path. Never the console ("CON"). kNotFound when it does not open.
uint16_t OpenDefinitionFile(StrVal name) noexcept;

// Queues on section 37, in file order, the content of every line of the definition file
// (opened as OpenDefinitionFile does) whose entry code under `layout` is `code`; with
// skip_empty an empty line never matches. *queued receives how many. 0; kFileNotFound when the file
// does not open; a read failure (the end of the file, kDiskIo, is none) or a queue failure after
// the lines this call queued are taken off again. Leaves the string area as it found it.
[[nodiscard]] ErrCode QueueDefinitionLines(StrVal file_name, uint16_t layout, uint32_t code, bool skip_empty,
                             uint16_t* queued) noexcept;
// Takes the queued lines from item `first` on off section 37.
void DropQueuedLines(uint16_t first) noexcept;

// Loads entry `code` of the definition file and pushes it as a block on section 31 (an entry
// with no lines gives an empty block). A name without drive or folder that does not open is
// tried under the document path (environment item (0, 5)). 0; 0xFFFF when the file does not
// open (nothing pushed: the caller may push an empty block); kStringTooLong when the joined lines
// exceed 65535 bytes; kStrOutBound when the environment table cannot take them. *lines (may be
// null) receives the number of lines of the entry. Leaves the string area as it found it.
[[nodiscard]] ErrCode ParamBlockLoad(StrVal file_name, uint16_t layout, uint32_t code,
                       uint16_t* lines = nullptr) noexcept;
// Pushes a block (an empty one, say, when a file did not open).
[[nodiscard]] ErrCode ParamBlockPush(StrVal block) noexcept;
// Removes the topmost block.
[[nodiscard]] ErrCode ParamBlockPop() noexcept;
// View of the topmost block ("" when there is none); valid until the environment changes.
StrVal ParamBlockTop() noexcept;
uint16_t ParamBlockDepth() noexcept;
// The value of a keyword (NAME: or NAME=) in the topmost block, fitted by ItemTrim; pushed,
// "" when absent.
StrVal ParamBlockValue(StrVal keyword) noexcept;

}  // namespace zuda
