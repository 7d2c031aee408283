// The application generator: the text files that make a fresh data dictionary usable without
// any menu or screen written by hand.
//
//  - The default menu: a temporary menu file (kind PMT) whose sections are chosen by flags: the
//    file maintenance section (one "MantAuto" entry per data file), the reports, transactions,
//    reorganisation and help sections taken from the message catalogue.
//  - The view screen: a temporary screen file (kind PAN) with one label and one field line per
//    field of a data file, and the window argument that opens a maintenance window on it.
//
// Both files are ordinary input of the menus and the screens; they are named by the temporary
// name rule ("tmp" + number + "." + extension) and their users delete them: the program entry
// deletes the menu after the run, the maintenance-window start deletes the screen once its
// window is open.
//
// Invariants:
//  1. Every routine keeps the string area's frame rule: it leaves exactly its result above the
//     caller's top.
//  2. A generation that fails leaves no file behind: a file that could not be written
//     completely is deleted before the error is returned.
//  3. Every line of a generated file ends with "\r\n"; every screen line is one double-quoted
//     record of fixed two-character decimal columns, so no value can shift a column: widths are
//     cut to 99 and a screen gets at most 78 fields (the most a screen holds).
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// Sections of the default menu.
namespace menu_section {
inline constexpr uint16_t kHelp = 0x001;            // message 0120, verb Help
inline constexpr uint16_t kReorganisation = 0x002;  // message 0119, verb Reorg
inline constexpr uint16_t kTransactions = 0x004;    // message 0111, verb FileTrans
inline constexpr uint16_t kFileMaintenance = 0x100; // message 0022 item 1 and the data files
inline constexpr uint16_t kReports = 0x200;         // message 0110, verb Report
}  // namespace menu_section

// The flags the program entry generates its start menu with.
inline constexpr uint16_t kDefaultMenuFlags = 0x303;

// The largest width and the most fields a generated screen line can carry.
inline constexpr uint16_t kViewWidthLimit = 99;
inline constexpr uint16_t kViewFieldLimit = 78;

// Writes a temporary menu file: the leading text (when not empty) as its first line, then the
// sections selected by `flags`, in the order file maintenance, reports, transactions,
// reorganisation, help. Returns the file's name with its extension (pushed), the empty text
// when the file cannot be created, or an error value: kFileIo (File I/O) when a line could not be
// written (the file is then deleted), the string area's own code when a line does not fit.
StrVal GenerateDefaultMenu(uint16_t flags, StrVal leading_text) noexcept;

// Writes a temporary screen file for data file `file` (the current file when `file` is not a
// declared file): the status strip "<?>" + logical name, then per field a right-aligned label
// and the field. Returns the window argument "name,1,columns,rows,file" (pushed; the screen
// file's name without extension), the empty text when the file cannot be created, kFileOutBound
// (FILEOUTBOUND) when no data file is declared or current, kFileIo when a line could not be written
// (the file is then deleted).
// When the file's relational updates read or write other files, a parameter file of the same
// name (PPN) is written beside it, whose OPEN$ opens them (each with ";2"), so that a save in
// the view applies its updates; the caller deletes both files.
StrVal GenerateViewScreen(uint16_t file) noexcept;
// The parameter file (PPN) beside a screen file, pushed.
StrVal ParametersOfScreen(StrVal screen_file) noexcept;

// The start menu of the run: the application's own (the prefix + "MENU" or option APSTART,
// as a PMT or PPN file), or, when there is none, a default menu generated with
// kDefaultMenuFlags and an empty leading text. *start_menu receives the menu reference to run
// ("" when there is none); *generated_file the temporary menu file to delete after the run
// ("" when none was generated). Both are pushed above the caller's top (start_menu first).
// Returns 0, or the generation's error (the start menu is then "").
[[nodiscard]] ErrCode ChooseOrGenerateStartMenu(StrVal* start_menu, StrVal* generated_file) noexcept;

}  // namespace zuda
