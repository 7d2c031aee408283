// Record operations: the action words and their ActionCodes, positioning without moving,
// conditional scans and counts over a key range, the display key text, the empty-record test,
// refresh, the write with its checks and relational updates, the update lists of RELUP.DAT /
// RELUPSQL.DAT, and relations (relate, update related). Built on the record engine
// (data/engine.h) and the evaluator (expr/eval.h); used by the record built-ins, maintenance
// windows, procedures and reports.
//
// ActionCode bits:
//   low byte   movement flags of MoveRecord (1 clear, & 52 the step, 2 read on status 1, 64 none)
//   0x100      apply the + updates (the new record, sign +1)
//   0x200      apply the - updates (the old record, sign -1)
//   0x700      write mode: 0x500 insert, 0x600 delete, 0x700 update; other values write nothing
//   0x800      check before writing (empty record, repeated key 1 value)
//   0x1000     do not apply update lists (the writes still happen)
//
// Update lists live in environment section 7: when a file's lists are loaded, the item count b
// of section 7 becomes the file's update base (DataFileCtrl::update_base) and list n of the
// file is item b + n. A file's lists are items b .. b + its highest list number; nothing here
// ever reads an item beyond them, so one file's statements never run for another file.
//
// Invariants:
//  1. `_SGN` is -1 or +1 only while update statements run, and is put back afterwards; so is
//     `_UPSTAT` bit value 32.
//  2. An operation that sets a record aside (apply updates with sign -1, the empty-record
//     test) puts it back on every path, errors included.
//  3. Operations that look at other records without moving the file (find without positioning,
//     count, update related) restore the file's current key, status and cursor.
//  4. A record is deleted or rewritten only when the file is positioned on it: a delete with a
//     cleared buffer or past the end never removes the record under a stale cursor, and a save
//     of a record that was not read from the file (a new record) inserts it instead of writing
//     it over the record under the cursor.
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

using ActionCode = uint16_t;

namespace action {
inline constexpr ActionCode kClearBuffer = 0x0001;
inline constexpr ActionCode kReadOnBefore = 0x0002;
inline constexpr ActionCode kMovementMask = 0x00FF;
inline constexpr ActionCode kPlusUpdates = 0x0100;
inline constexpr ActionCode kMinusUpdates = 0x0200;
inline constexpr ActionCode kWriteModeMask = 0x0700;
inline constexpr ActionCode kInsert = 0x0500;
inline constexpr ActionCode kDelete = 0x0600;
inline constexpr ActionCode kUpdate = 0x0700;
inline constexpr ActionCode kCheck = 0x0800;
inline constexpr ActionCode kNoLists = 0x1000;

// The codes of the action words, by position in kActionWords.
inline constexpr ActionCode kNew = 0x0F01;
inline constexpr ActionCode kTop = 0x0F24;
inline constexpr ActionCode kPrevious = 0x0F16;
inline constexpr ActionCode kReload = 0x0000;
inline constexpr ActionCode kNext = 0x0F12;
inline constexpr ActionCode kBottom = 0x0F20;
inline constexpr ActionCode kFind = 0x0040;
inline constexpr ActionCode kSave = 0x0F00;
inline constexpr ActionCode kInsertWord = 0x0D00;
inline constexpr ActionCode kDeleteWord = 0x0642;
inline constexpr ActionCode kList = 0x0042;
inline constexpr ActionCode kBlockList = 0x0046;
inline constexpr ActionCode kOther = 0x00FF;  // NLS, IMP, MDE, DDE, PRN, TSL and unknown words
}  // namespace action

inline constexpr StrVal kActionWords =
    Lit("NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL");
// Long forms, replaced case-sensitively before the word is upper-cased.
inline constexpr StrVal kActionLongForms = Lit("NEXT=NXT:PREVIOUS=PRV:BOTTOM=BOT");
// The word FILELOCATE uses when none is given.
inline constexpr StrVal kDefaultActionWord = Lit("NXT");

// Environment section of the update lists.
inline constexpr uint16_t kUpdateListSection = 7;
// The selector text that chooses no lists.
inline constexpr StrVal kNoListsSelector = Lit("NONE");
// The default selector of a file whose highest list number is 2 or more and that has a field
// N_LINE, with the file's number between the braces: list 1 for a header record (N_LINE 0),
// list 2 for a line record.
inline constexpr char kHeaderLineSelectorFormat[] = "1+(N_LINE{%u}>0)";
inline constexpr StrVal kLineNumberField = Lit("N_LINE");

// Bits of the system integers these operations read and write.
namespace upstat {
inline constexpr uint16_t kRelationalUpdates = 1;  // relational updates are applied
inline constexpr uint16_t kRelationHook = 4;       // FILEREL with flag 4 uses the RelationHook
inline constexpr uint16_t kUpdateAll = 32;         // set while SQL-mode update statements run
inline constexpr uint16_t kNoRepeatCheck = 64;     // the repeated-key check is off
}  // namespace upstat
namespace auxstat {
inline constexpr uint16_t kSqlUpdates = 2048;  // RELUPSQL.DAT; relations update all records
}  // namespace auxstat
namespace scrstat {
inline constexpr uint16_t kBrowseRelated = 64;  // a relation browses the related file
}  // namespace scrstat
// _LASTKEY values that choose the browsing direction of a relation (and keep FILEREL's flag 2).
inline constexpr int16_t kLastKeyPrevious = 23;
inline constexpr int16_t kLastKeyBrowse = 29;

// _RELRES values.
namespace relres {
inline constexpr int16_t kPlain = 0;
inline constexpr int16_t kMoved = 2;     // moved through the related file
inline constexpr int16_t kCreated = 4;   // the related record was missing and was created
inline constexpr int16_t kDeleted = 12;  // the related record was deleted
}  // namespace relres

// Relation flags.
namespace relflag {
inline constexpr uint16_t kPrepareNew = 1;  // find: prepare a new record when nothing is found
inline constexpr uint16_t kBrowse = 2;      // read on status 1; browse when _SCRSTAT asks
inline constexpr uint16_t kCreate = 4;      // create the related record when it is missing
inline constexpr uint16_t kNoWrite = 8;     // position only; browse while the condition fails
inline constexpr uint16_t kDeleteRelated = 12;
}  // namespace relflag

// Scan flags beyond the movement flags: move before testing.
inline constexpr uint16_t kScanMoveFirst = 128;

// ---- action words and positioning ------------------------------------------------------------

// The ActionCode of a word: long forms first (case-sensitive), then the upper-cased word's
// position in kActionWords; 0x00FF for any other word.
ActionCode ActionCodeOf(StrVal word) noexcept;

// Applies an action word to file f (0 or a number beyond the file count: the current file):
// DEL deletes the current record (when the file is positioned on one); every other word moves
// the file by its code's low byte. The MoveStatus, the delete's result, or an error.
[[nodiscard]] ErrCode LocateRecord(uint16_t f, StrVal word) noexcept;

// True when the buffer holds the record under the cursor: status 0, or status 1 when the saved
// image is the record under the cursor. Only then can that record be rewritten or deleted.
bool PositionedOnRecord(uint16_t f) noexcept;
// Deletes the record the file is positioned on (DeleteRecord with flags 0). When it is not
// positioned on one, nothing is deleted and the last status (2 or 3) is returned.
[[nodiscard]] ErrCode DeletePositionedRecord(uint16_t f) noexcept;

// Searches key k of f for value (first of equal keys) without changing the current key, the
// stored status or the cursor. On status 0, or 1 when view has bit value 2, the record found is
// read with view & 255 (1 half 1, 2 half 2, 3 both; 0 reads nothing). The status or an error.
[[nodiscard]] ErrCode FindWithoutPositioning(uint16_t f, uint16_t k, StrVal value, uint16_t view) noexcept;

// Called after each move of a scan with the display key text; kUserCanceled (cancelled) or any code
// of 128 and above ends the scan with that code.
using ScanProgress = ErrCode (*)(StrVal key_text, void* context) noexcept;

// One conditional scan: tests the current record first (flags without 128) or moves first
// (flags with 128), then moves by flags & 52 until a record within the key-prefix limit makes
// the condition true (0), the move ends (1 or 2) or the limit is passed (2). An empty condition
// is true; an empty limit is never passed. A scan that starts at the top or the bottom goes on
// forward or backward; one whose flags do not move stops after its first test.
[[nodiscard]] ErrCode ScanRecords(uint16_t f, uint16_t flags, StrVal condition, StrVal limit,
                    ScanProgress progress = nullptr, void* context = nullptr) noexcept;

// Counts the records of f from the first whose key k begins with value (or the next greater)
// on, within the limit, for which the condition is true; a file open without index counts the
// records of its data file. The file's position is restored. 0 with *count set, or an error.
[[nodiscard]] ErrCode CountRecords(uint16_t f, uint16_t k, StrVal value, StrVal limit, StrVal condition,
                     uint32_t* count) noexcept;

// Pushed: the value of the first field of the current key of f (a "D" field shown as a date);
// the empty text for file 0 (no current file).
StrVal DisplayKeyText(uint16_t f) noexcept;

// 1 when key 1 of the current record is all blanks; otherwise, with an expression, 1 when the
// expression gives the same text for a blank record as for the current record; else 0. An
// evaluation error (128 and above) is returned as it is; the record is put back in any case.
[[nodiscard]] ErrCode IsEmptyRecord(uint16_t f, StrVal expression) noexcept;

// Reopens the data file of f with the open flags of its slot (ReopenDataHandle: the kernel lock
// of the open stays held), writes and reloads its index. kFileIo (File I/O) when the reopen
// fails, kPermissionDenied when another program holds a file put in its place; otherwise `code`
// (0 when code is 0).
[[nodiscard]] ErrCode RefreshDataFile(uint16_t f, ErrCode code) noexcept;

// ---- writing with relational updates ----------------------------------------------------------

// Writes the current record of f as `code` says (see the opening note), with the update lists
// chosen by the selector (empty: the file's default selector) and the empty-record expression
// of the check. An update (0x700) of a record the file is not positioned on is an insert: with
// the checks of an insert and without - updates. 0, 5 (key value present, nothing written), 6
// (inserted after a record with an equal key value; its updates ran), or the first error.
[[nodiscard]] ErrCode WriteWithUpdates(uint16_t f, ActionCode code, StrVal selector,
                         StrVal empty_expression) noexcept;

// Runs the update statements `lists` for f with _SGN = sign (+1 or -1); for -1 the statements
// see the saved image (the old record) in half 1. Nothing unless _UPSTAT bit value 1 is set.
// 0, or the evaluation's error (128 and above).
[[nodiscard]] ErrCode ApplyUpdates(uint16_t f, int16_t sign, StrVal lists) noexcept;

// Loads the update lists of f from the prefixed RELUP.DAT (RELUPSQL.DAT when _AUXSTAT bit value
// 2048 is set) of the application folder, unless they are loaded or the selector is "NONE". A
// file that cannot be read loads nothing (0). 0 or the environment table's error.
[[nodiscard]] ErrCode LoadUpdateLists(uint16_t f, StrVal selector) noexcept;
// Removes the items of section 7 from the last down to `mark`; every file whose update base
// lies at or above the mark has no lists loaded any more.
[[nodiscard]] ErrCode UnloadUpdateLists(uint16_t f, uint16_t mark) noexcept;
// The highest list number loaded for f, or -1 when it has no lists loaded.
int16_t HighestUpdateList(uint16_t f) noexcept;
// Pushed: the selector a caller without its own gets: empty (list 0 only) when f has no list
// above 0, "1" when its highest list is 1, and for 2 or more "1+(N_LINE{f}>0)" when f has a
// field N_LINE (list 1 for a header record, list 2 for a line record), else empty.
StrVal DefaultUpdateSelector(uint16_t f) noexcept;
// Pushed: list 0 of f and the lists named by the selector's value (a comma list of list
// numbers), joined with ";" in that order; the empty text when f has no lists or the selector
// is "NONE". A list number outside the file's lists names nothing. An evaluation error of the
// selector is handed back as the error value.
StrVal ChooseUpdateLists(uint16_t f, StrVal selector) noexcept;

// The files that the relational updates of f read and write (the first two arguments of every
// FILEREL call of its update lists, which are loaded when they are not), each once and f left
// out, in the order they first appear: at most `capacity` numbers into files, their count into
// *count. 0, or LoadUpdateLists's error.
[[nodiscard]] ErrCode UpdateListFiles(uint16_t f, uint16_t* files, uint16_t capacity, uint16_t* count) noexcept;

// ---- relations -------------------------------------------------------------------------------

// Applies relation r from file f to file t with relflag:: flags and an optional expression
// (assignments into the related record, or the browsing condition with flag 8). Sets _RELRES.
// The MoveStatus of the related file, the result of its write, or an error (kBadInputData when the
// relation is not defined).
[[nodiscard]] ErrCode Relate(uint16_t f, uint16_t t, uint16_t r, uint16_t flags, StrVal expression) noexcept;

// For every record of t whose key k begins with value: evaluates the expression (for its
// effect) and rewrites the record when it changed. With flags 4 a missing record is created
// first (_RELRES 4). The position of t is restored. 0 or the first error.
[[nodiscard]] ErrCode UpdateRelated(uint16_t t, uint16_t k, StrVal value, uint16_t flags,
                      StrVal expression) noexcept;

}  // namespace zuda
