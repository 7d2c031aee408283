// Menus: menu files, the menu paths that select one level of their tree, the menu command
// stack in environment section 5, and the menu window that shows one level as option buttons.
//
// A menu file NAME.PMT holds one node per line: the tab characters of the line give its depth
// (0 is the top level), the text after the leading tabs up to the first comma (quote-aware) is
// its label, the rest after that comma, trimmed, its command. A node's children are the lines
// that follow it one level deeper, up to the next line of its own depth or less; a node without
// a command opens its children as a submenu. Lines holding nothing but blanks and tabs are no
// nodes.
//
// A menu reference is a screen reference (item 1 the file name, optionally ";" and a definition
// name; item 2 the screen number; items 3 and 4 columns and rows), optionally followed by "(",
// the menu path and ")". The path is a comma list of 0-based sibling numbers walked down from
// the top level; an empty path shows the top-level nodes.
//
// Menu command stack (invariants):
//  1. Each menu window notes the count of section 5 when its entries are read (its base); the
//     command of its entry i (0-based) is item base + i.
//  2. While menu windows are open their ranges [base, base + count) lie in the order the
//     windows were opened. When a menu window is gone, section 5 is cut back to the end of the
//     ranges of the menu windows still open, so it never grows with the menus a user has
//     walked through. (Entries read without a window of their own go with that cut too.)
//  3. A menu shows at most kMaxMenuEntries entries (the option button identifiers 1500..1699).
//
// States of a menu window: created (kind 0, hidden) -> screen loaded -> entries read, buttons
// laid out, handler installed, shown -> closed (action 17 or 28 closes its screen; when the
// window is destroyed its commands leave section 5).
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "platform/window.h"
#include "screens/screen_run.h"

namespace zuda {

inline constexpr StrVal kMenuExtension = Lit("PMT");
inline constexpr uint16_t kMaxMenuDepth = 32;
inline constexpr uint16_t kMaxMenuEntries = 200;
inline constexpr uint16_t kMenuButtonBase = 1500;
// The result of open menu when its window cannot be created.
inline constexpr ErrCode kMenuWindowFailed = 0xFFFF;
// _SCRSTAT bits set while a menu's screen loads: texts go to section 38, a missing PAN is fine.
inline constexpr uint16_t kMenuScreenLoadBits = 1 | 2;

// A menu path: the sibling numbers, one per level.
struct MenuPath {
  uint16_t depth = 0;  // number of steps; 0: the top level
  int32_t steps[kMaxMenuDepth] = {};
  bool valid = true;   // false when the reference holds more than kMaxMenuDepth steps
};

// The parts of a menu reference (views into it).
struct MenuReference {
  StrVal screen;     // the screen reference: everything before "("
  StrVal file;       // item 1 of it up to ";", trimmed: the menu file name without extension
  MenuPath path;
};

// Splits a menu reference into its screen reference, file name and path.
MenuReference ParseMenuReference(StrVal reference) noexcept;

// What reading the entries of a menu gave.
struct MenuEntries {
  ErrCode result = 0;    // 0, or the error of writing section 5 (nothing stays written)
  uint16_t base = 0;     // count of section 5 before the entries were written
  uint16_t count = 0;    // entries written at base .. base + count - 1
  StrVal labels;         // comma list of the labels (pushed)
  StrVal title;          // the label of the node the path chose ("" for the top level; pushed)
};

// Reads the entries of the node the reference selects: their labels as a comma list and their
// commands written to section 5 from its current count on. An empty command becomes the
// default submenu command "Menu " + screen reference + "," + "(" + path and entry number + ")".
// A file that cannot be read gives no entries. Pushes labels, then title.
MenuEntries ReadMenuEntries(StrVal reference) noexcept;

// The "Menu" command: builds a menu window for the reference and shows it. 0; 0xFFFF when the
// window cannot be created; the screen load's or the button grid's error (no window stays).
[[nodiscard]] ErrCode OpenMenu(StrVal reference) noexcept;

// The menu window's action handler on its screen: 16 runs the entry's command with
// DefaultCommand as the default handler, 17 and 28 close the screen (result 4), 19 shows help
// with an empty topic; every other action 0.
[[nodiscard]] ErrCode MenuWindowHandler(ScreenAction action) noexcept;

// The menu windows open now, and the range of section 5 that one of them owns.
uint16_t OpenMenuCount() noexcept;
bool MenuCommandRange(WindowHandle window, uint16_t* base, uint16_t* count) noexcept;
// Forgets every open menu (tests, the end of a run); section 5 is left as it is.
void ForgetOpenMenus() noexcept;

}  // namespace zuda
