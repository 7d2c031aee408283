// Report layouts: loading a layout file into environment section 8 and printing its lines
// through the run's output device.
//
// A layout line is "LLCCCbody": columns 1-2 the line number L, 3-5 the column C (decimal,
// blanks read as nothing), then the body: a template divided into fields at "|", an optional
// marker (byte 23, 24 or 25; doubled it also makes the line a page-overflow line), the comma
// list of expressions (up to " /"), and the options from " /" on. A line with L = 0 is
// conditional: its body up to the first tab is a condition, the text after it the body proper.
//
// Line kinds and placement:
//   no marker  text line   at line L, column C
//   23         field line  at line L, column C
//   24         field line  the previous line's device line + (L - previous L), column C
//   25         group line  opens a record group, first record at line L, column C
//   L = 0      conditional at the device's current line, column C (the next line when the
//              output already stands beyond column C)
//
// States of a run: not loaded -> loaded (items [first, end) of section 8) -> printing ->
// unloaded. The report run owns the range: it loads, prints once per copy and unloads on every
// path. Printing never changes section 8.
//
// Invariants:
//  1. LayoutLoad appends only: items below the section's count on entry are never touched, and
//     a failed load removes what it appended, so [first, end) is empty after a failure.
//  2. A print leaves the string area and the argument stack as it found them.
//  3. Include nesting is bounded (kMaxIncludeDepth); deeper nesting gives 0xFFFF like a missing
//     include, so a layout that includes itself ends.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "devices/devices.h"

namespace zuda {

inline constexpr uint16_t kLayoutSection = 8;
inline constexpr uint16_t kMaxIncludeDepth = 8;

// Marker bytes of a layout line.
namespace layout {
inline constexpr char kFieldMarker = 23;
inline constexpr char kRelativeMarker = 24;
inline constexpr char kGroupMarker = 25;
}  // namespace layout

enum class LayoutKind : uint8_t { kText, kField, kRelative, kGroup };

// The parts of one layout line, as views into the line (valid while the line's text is).
struct LayoutLineView {
  uint16_t line = 0;    // L (0 = conditional)
  uint16_t column = 0;  // C
  LayoutKind kind = LayoutKind::kText;
  bool overflow = false;  // the marker is doubled
  StrVal condition;       // conditional lines only: the trimmed text before the first tab
  StrVal templ;           // the template (all of the body when there is no marker)
  StrVal expressions;     // trimmed text after the marker, up to " /"
  StrVal options;         // from " /" to the end ("" when none)
};

// Splits a layout line. 0, or 163 (BADINPUTDATA) when columns 1-5 hold a character other than
// a digit or a blank (a broken line number or column).
[[nodiscard]] ErrCode LayoutParseLine(StrVal line, LayoutLineView* view) noexcept;

// Callbacks of the report run into its progress display; any may be null. renew is called
// with the output so far written to the device's file; canceled is asked before every record
// while output may still be collected in the device, so it must not read the device's file.
struct LayoutProgress {
  void* user = nullptr;
  void (*renew)(void* user) = nullptr;       // after the trigger field of a group line
  bool (*canceled)(void* user) = nullptr;    // true ends the layout with 122
};

// One print of a loaded layout.
struct LayoutRun {
  OutputDevice* device = nullptr;
  uint16_t first = 0;   // first item of section 8
  uint16_t end = 0;     // one past the last item
  StrVal key_text;      // the report's key text ("[$]" in BRKEND$, key range of groups)
  LayoutProgress progress;
  // Filled by the print: the layout printed to its last line (no error, no cancellation).
  bool completed = false;
  // Set by the print when a value or a total did not fit the 32-bit scaled form of numbers
  // (it printed as a row of "*"); the name of the first such expression or total, cut to the
  // room here. Left set by later prints of the same run.
  bool overflowed = false;
  char overflow_name[48] = {};
  uint16_t overflow_name_length = 0;
};

// Loads the layout file `name` (a name without folder is also looked for in the application
// folder) and appends its lines to section 8, expanding ":INCLUDE expr" in place and appending
// the lines of ":DYNAMIC_LINE expr" as conditional lines ("    1" + line). *first and *end
// receive the range. 164 with the name as pending message when the file is missing; 0xFFFF
// when an include or dynamic-line file is missing; 159 when section 8 is full; an expression's
// error for an include name that does not evaluate.
[[nodiscard]] ErrCode LayoutLoad(StrVal name, uint16_t* first, uint16_t* end) noexcept;

// Removes the items [first, end) from section 8 (the end of the section when they are its
// last items, as after a load). Safe with an empty range.
[[nodiscard]] ErrCode LayoutUnload(uint16_t first, uint16_t end) noexcept;

// Prints the loaded lines once from the first and positions the device at line 1, column 1
// (the start of the next page on a paged device). A number that does not fit the 32-bit scaled
// form (a field's text, or a total of TOTALBASE% that passes it) prints as a row of "*" as
// wide as its mask and sets run->overflowed; the print goes on. The output is in the device's file when it
// returns (as after LayoutPrintLine and LayoutPageOverflow). 0; 122 when the progress display was
// cancelled; 163 for a broken line (the line as pending message); an expression's error; a
// device error; 132 when CONTINUE% steps back before the first line.
[[nodiscard]] ErrCode LayoutPrint(LayoutRun* run) noexcept;

// Prints item `item` of section 8 at its line and column at device line `line` (0: the line's
// own placement), renewing the progress display after field `trigger_field` (0: never).
[[nodiscard]] ErrCode LayoutPrintLine(LayoutRun* run, uint16_t item, uint16_t trigger_field,
                        int32_t line = 0) noexcept;

// Prints the page-overflow lines of the layout that follow the group at item `group`, then
// those from the first line up to the group (the next page's header). Used when a group's page
// room is used up or BREAK$ asks for a new page.
[[nodiscard]] ErrCode LayoutPageOverflow(LayoutRun* run, uint16_t group) noexcept;

// Stores the path of the picture a PDF device puts on its pages as environment item (9, 3):
// the application folder + "pdf_" + the second item of the database parameters (unquoted) +
// "_" + the layout's base name + ".png" (just the base name when the item is empty).
[[nodiscard]] ErrCode LayoutPagePicture(StrVal layout_name) noexcept;

}  // namespace zuda
