// Help pages, the help index and the About box: the handler of the "Help" verb (verb 15), the
// help pages that screens show for F1, and the About box of the default menu's "About" line.
//
// A help file is an ordinary parameter file whose lines carry an entry number in fixed columns;
// entry n is help page n. Pages up to 100 are read with line layout 1 (number in columns 0-1,
// text from column 3), pages above 100 with layout 3 (number in columns 0-3, text from column
// 5). A page's first line is the title of its message box, its other lines the text.
//
// Where a help file is looked for (FindHelpFile): the name itself with its %NAME% references
// expanded, then under each folder of "document path,help path" (environment items (0, 5) and
// (0, 7)); when none of those exists, the language variant of the name (HELP.HLP ->
// HELP_en.HLP) in the same places. The default help file is "<prefix>HELP.HLP", the prefix being
// the first two characters of the application name.
//
// Invariants:
//  1. The lines of a page travel through environment section 37 (a queue) and are taken off it
//     as they are used; the section holds no more lines after a call than before it.
//  2. Texts of a language file never act as format strings: placeholders are filled by
//     FillPlaceholders, which only replaces "%s" and copies every other byte.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

// The About message and the texts it is filled with.
inline constexpr char kAboutYear[] = "2017";
inline constexpr char kAboutVersion[] = "2.20";
inline constexpr char kAboutBuild[] = "1500";
inline constexpr uint16_t kAboutMaximum = 1024;
// The default help file name format and the help index pages.
inline constexpr char kHelpFileFormat[] = "%sHELP.HLP";
inline constexpr char kHelpIndexPage[] = "index.html";
// Pages above this number have four-column entry numbers (line layout 3), the others two.
inline constexpr int32_t kHelpShortPageLimit = 100;

// Pushed: the message with its "%s" placeholders replaced, in order, by values[0 .. count);
// placeholders beyond count are left out, every other byte is copied as it is.
StrVal FillPlaceholders(StrVal message, const StrVal* values, uint16_t count) noexcept;

// Pushed: the help file found for a name (see the note above), or "" when none exists. An
// empty name stands for the default help file.
StrVal FindHelpFile(StrVal name) noexcept;

// Pushed: the page reference of field `field` for a screen's HELP$ value: HELP$, "," and the
// field number when HELP$ is a single item (a file name); otherwise HELP$ directly followed by
// the field number in two digits ("HELP.HLP,1" and field 7 give "HELP.HLP,107").
StrVal HelpPageReference(StrVal help, uint16_t field) noexcept;

// Shows one help page in an information box. The text is the help file name (empty: the
// default help file), a comma and the page number. 0; kFileNotFound (File Not Found, with the text
// as pending message) when the file, or the page in it, does not exist or the page number is not
// above 0; the error of a text that is one.
[[nodiscard]] ErrCode ShowHelpPage(StrVal text) noexcept;

// ShowHelpPage; when that fails with an error, an information box titled by message 0071
// ("Help Pages") says message 0072 ("Help Page not defined"), "\r\n" and the text instead.
// Always 0.
[[nodiscard]] ErrCode ShowHelpPageOrNotice(StrVal text) noexcept;

// Pushed: the About text: message 0076 filled with "2017", the application title (0, 3),
// "2.20", "0", the language module (0, 4), the given text, "1500", the program's own path (the
// first blank-separated item of the command line (0, 1), unquoted), APPPATH_DEFAULT and
// APPPATH_DATA; cut to 1024 characters.
StrVal AboutText(StrVal text) noexcept;
// Shows the About text in an information box titled by message 0075 ("About Box"). 0.
[[nodiscard]] ErrCode ShowAbout(StrVal text) noexcept;

// The handler of verb 15. A help page reference ("FILE.HLP,n": a comma and a page number) shows
// that page (ShowHelpPageOrNotice). Another non-empty argument shows the About box with the
// value of _PRECIS as its text (0). An empty argument looks for the help index
// "<prefix>index.html", then "index.html": absent, a box titled 0071 says 0072, "\r\n" and the
// (empty) name found (0); present, it would need an external viewer, which this platform does not
// run: kFeatureRemoved (FEATUREREMOVED) with "ProcessChild" as pending message.
[[nodiscard]] ErrCode HelpCommand(StrVal argument) noexcept;

// Installs HelpCommand as the handler of verb 15, the help page of plain screens as the screens'
// F1 hook, the field help menu of maintenance windows (app/field_help.h) as their F1 hook, and
// the applets into the maintenance lookups.
void InstallHelpVerb() noexcept;

}  // namespace zuda
