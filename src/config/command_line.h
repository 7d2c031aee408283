// The command line and its options.
//
// The command line is stored once, normalised, as environment item (0, 1) and not changed
// afterwards. Its first blank-separated word is the program's own path; the rest are options
// written as "/NAME:value" or "/NAME=value" (after normalising, "-NAME" and "--NAME" read the
// same). A value that holds blanks, colons or slashes must be quoted; an unquoted value is read
// in upper case, a quoted one as written.
//
// The option table numbers the options the run-time knows (1-based); any other NAME can still
// be read by name.
#pragma once

#include "core/strval.h"

namespace zuda {

// The options by number: the item numbers of kOptionTable.
inline constexpr StrVal kOptionTable =
    Lit("?;HELP,APNAME,APSTART,DPATH,SCRWID,SCRHIG,INPUT,OUTPUT,FILE,INDEX,DEVICE,RUN,MODE,TRACE,"
        "CONFIG,HOST,DATABASE,USER,PASSW");
inline constexpr uint16_t kOptionCount = 19;

namespace option {
inline constexpr uint16_t kHelp = 1;  // a presence flag: "YES" when given at all
inline constexpr uint16_t kApName = 2;
inline constexpr uint16_t kApStart = 3;
inline constexpr uint16_t kDPath = 4;
inline constexpr uint16_t kScrWid = 5;
inline constexpr uint16_t kScrHig = 6;
inline constexpr uint16_t kInput = 7;
inline constexpr uint16_t kOutput = 8;
inline constexpr uint16_t kFile = 9;
inline constexpr uint16_t kIndex = 10;
inline constexpr uint16_t kDevice = 11;
inline constexpr uint16_t kRun = 12;
inline constexpr uint16_t kMode = 13;
inline constexpr uint16_t kTrace = 14;
inline constexpr uint16_t kConfig = 15;
inline constexpr uint16_t kHost = 16;
inline constexpr uint16_t kDatabase = 17;
inline constexpr uint16_t kUser = 18;
inline constexpr uint16_t kPassword = 19;
}  // namespace option

// Pushed: the text trimmed of blanks and tabs at both ends, every run of blanks reduced to one,
// and every blank followed by "--" or "-" turned into a blank followed by "/"; text inside
// quotes ('...' or "...") is left as it is.
StrVal NormaliseCommandLine(StrVal text) noexcept;
// Normalises the text and writes it to item (0, 1).
[[nodiscard]] ErrCode StoreCommandLine(StrVal text) noexcept;
// View of item (0, 1).
StrVal CommandLine() noexcept;

// Pushed: the value of NAME: or NAME= in the command line, through ItemTrim (an unquoted value
// in upper case). When absent, the name is tried once more in lower case (when its first byte
// is at most '`', so upper-case letters and digits) or else in upper case. "" when absent.
StrVal OptionValueByName(StrVal name) noexcept;
// Pushed: the value of option n (""; also for an n outside 1..19). The names of an option
// separated by ";" are alternatives ("?;HELP" answers to /? and /HELP). Option 1 reads "YES"
// when one of its names is given with ":" or "=" but without a value.
StrVal OptionValue(uint16_t n) noexcept;
// View of item n of the option table ("" outside 1..19).
StrVal OptionName(uint16_t n) noexcept;
// 1-based position of option n's value in a comma list (exact, case-sensitive); 0 when the
// option is absent or its value is not in the list.
uint16_t OptionInList(uint16_t n, StrVal list) noexcept;

}  // namespace zuda
