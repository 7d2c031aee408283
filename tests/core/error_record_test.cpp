/*
 * Checks the two places where a failure is kept: the last-error record, made of a code and an
 * area, and the pending message, a text for the user-facing side. RecordError and RecordErrorStr
 * fill the record under the control of a flag and hand a result through to the caller. The pending
 * message is an item of the environment table, so a message that the table refuses shows up in the
 * last-error record. Tests therefore clear that record between checks, since an earlier error
 * would hide a later one.
 */
#include "core/error_record.h"

#include <gtest/gtest.h>

#include <string>

#include "core/area_fixture.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// Converts an area to the integer type of LastError().area, so that both sides of a comparison
// match.
uint16_t A(ErrorArea a) { return static_cast<uint16_t>(a); }

using ErrorRecordTest = AreaTest;

TEST_F(ErrorRecordTest, FirstErrorWinsUntilClearedOrForced) {
  EXPECT_EQ(RecordError(kRecordIf, ErrorArea::kDynStrings, 159, 159), 159);
  // The last argument is what the call returns; it is not recorded. Here 7 comes back while the
  // record keeps 159 from the first call.
  EXPECT_EQ(RecordError(kRecordIf, ErrorArea::kStringAssign, 156, 7), 7);
  EXPECT_EQ(LastError().code, 159);
  EXPECT_EQ(LastError().area, A(ErrorArea::kDynStrings));

  EXPECT_EQ(RecordError(kRecordForce, ErrorArea::kNone, 0, 0), 0);  // clears
  EXPECT_EQ(LastError().code, 0);
  EXPECT_EQ(LastError().area, 0);

  RecordError(kRecordIf, ErrorArea::kExpExec, 57, 57);  // warnings are never recorded
  RecordError(kRecordIf, ErrorArea::kExpExec, 127, 127);
  EXPECT_EQ(LastError().code, 0);

  // Without a flag the call returns 0, not the result argument 164.
  EXPECT_EQ(RecordError(0, ErrorArea::kDataFile, 164, 164), 0);  // no condition: nothing
  EXPECT_EQ(LastError().code, 0);

  RecordError(kRecordIf, ErrorArea::kDataFile, 164, 0);
  // Code 57 was ignored under kRecordIf above, but a forced call stores it over 164.
  RecordError(kRecordForce, ErrorArea::kScreens, 57, 0);  // forcing replaces any code
  EXPECT_EQ(LastError().code, 57);
  EXPECT_EQ(LastError().area, A(ErrorArea::kScreens));
}

TEST_F(ErrorRecordTest, StrValForm) {
  const StrVal value = Lit("kept");
  // Unlike RecordError, this form passes the value through when no flag is set. With kRecordIf the
  // value is replaced by an error carrying the code.
  EXPECT_EQ(S(RecordErrorStr(0, ErrorArea::kStrConcat, 160, value)), "kept");
  EXPECT_EQ(LastError().code, 0);
  const StrVal e = RecordErrorStr(kRecordIf, ErrorArea::kStrConcat, 160, value);
  EXPECT_TRUE(e.IsError());
  EXPECT_EQ(StrCheck(e), 160);
  EXPECT_EQ(LastError().code, 160);
  EXPECT_EQ(LastError().area, A(ErrorArea::kStrConcat));
}

TEST_F(ErrorRecordTest, AreaNames) {
  const char* names[] = {"STRINGINIT", "STRINGASSIGN", "STRCONCAT", "VARNMASSIGN", "SQLCONNECT",
                         "SQLEXEC", "EXEC_COMPILER", "Malloc-MemAcums", "ExecRunTime",
                         "VarStruct", "ExpExec", "Sort", "BufferFld", "DynStrings",
                         "StructFuncs", "FormatStrings", "Streams", "DataFile", "LocalLists",
                         "Screens", "Devices", "HtmlScan"};
  // Area numbers start at 1, so names[0] belongs to area 1. A longer list needs the bound 22 and
  // the 23 below raised with it.
  for (uint16_t i = 0; i < 22; ++i) EXPECT_EQ(S(ErrorAreaName(i + 1)), names[i]) << i + 1;
  EXPECT_EQ(S(ErrorAreaName(0)), "");
  EXPECT_EQ(S(ErrorAreaName(23)), "");
}

TEST_F(ErrorRecordTest, PendingMessageReplaceAppendAndClear) {
  EXPECT_EQ(S(PendingMessage()), "");
  // The code passed in is returned unchanged and does not become part of the text. The last
  // argument chooses between replacing (false) and appending on a new line (true).
  EXPECT_EQ(SetPendingMessage(164, Lit("MENU.PPN"), false), 164);
  EXPECT_EQ(S(EnvRead(env::kSystemTexts, env::kPendingMessage)), "MENU.PPN");
  EXPECT_EQ(SetPendingMessage(0, Lit("second"), true), 0);
  EXPECT_EQ(S(PendingMessage()), "MENU.PPN\r\nsecond");
  EXPECT_EQ(SetPendingMessage(0, Lit("new"), false), 0);
  EXPECT_EQ(S(PendingMessage()), "new");

  ClearPendingMessage();
  EXPECT_EQ(S(PendingMessage()), "");
  // The message was the last item of its section, number 9, and clearing removed it. Items 0 to 8
  // remain.
  EXPECT_EQ(EnvCount(env::kSystemTexts), 9);
  EXPECT_EQ(SetPendingMessage(0, Lit("only"), true), 0);  // appending to nothing
  EXPECT_EQ(S(PendingMessage()), "only");
}

TEST_F(ErrorRecordTest, ClearingKeepsTheLaterItemsOfTheSection) {
  ASSERT_EQ(EnvWrite(env::kSystemTexts, 11, Lit("report condition")), 0);
  SetPendingMessage(0, Lit("detail"), false);
  ClearPendingMessage();
  EXPECT_EQ(S(PendingMessage()), "");
  // With item 11 present, clearing must not delete item 9: the deletion would move the report
  // condition down to item 10.
  EXPECT_EQ(S(EnvRead(env::kSystemTexts, 11)), "report condition");

  (void)EnvTruncate(env::kSystemTexts, 0);
  ClearPendingMessage();  // no item 9: the section stays empty
  // Writing an empty text to item 9 would have created ten empty items here.
  EXPECT_EQ(EnvCount(env::kSystemTexts), 0);
}

TEST_F(ErrorRecordTest, AppendCutsALongTextBackAtItsLastCarriageReturn) {
  std::string old(1500, 'a');
  old[400] = '\r';
  old[1000] = '\r';
  SetPendingMessage(0, T(old), false);
  // The old text has 1500 bytes, over the limit of 1024, so it is cut before its last carriage
  // return, at 1000. That is short enough, and the one at 400 stays in the text.
  SetPendingMessage(0, Lit("tail"), true);
  EXPECT_EQ(S(PendingMessage()), old.substr(0, 1000) + "\r\ntail");

  // Cut repeatedly until no longer than 1024 bytes.
  std::string two(3000, 'b');
  two[500] = '\r';
  two[2000] = '\r';
  // The cut at 2000 still leaves more than 1024 bytes, so a second cut follows at 500.
  SetPendingMessage(0, T(two), false);
  SetPendingMessage(0, Lit("t"), true);
  EXPECT_EQ(S(PendingMessage()), two.substr(0, 500) + "\r\nt");

  // Exactly 1024 bytes stay whole.
  const std::string limit(1024, 'c');
  SetPendingMessage(0, T(limit), false);
  SetPendingMessage(0, Lit("t"), true);
  // The limit applies to the old text before the append, so the result may be longer: 1024 + 2 + 1
  // = 1027 bytes.
  EXPECT_EQ(S(PendingMessage()), limit + "\r\nt");
}

TEST_F(ErrorRecordTest, AppendCutsALongTextWithoutCarriageReturnTo1024Bytes) {
  const std::string old(1500, 'x');
  SetPendingMessage(0, T(old), false);
  SetPendingMessage(0, Lit("next"), true);
  EXPECT_EQ(S(PendingMessage()), std::string(1024, 'x') + "\r\nnext");

  // Cut at the carriage return at 1200, the rest is still too long and has none.
  std::string late(1500, 'y');
  late[1200] = '\r';
  SetPendingMessage(0, T(late), false);
  SetPendingMessage(0, Lit("n"), true);
  // The cut at 1200 leaves 1200 bytes without a carriage return, so the text is then shortened to
  // its first 1024 bytes.
  EXPECT_EQ(S(PendingMessage()), std::string(1024, 'y') + "\r\nn");
}

TEST_F(ErrorRecordTest, RefusedPendingMessageStillReturnsTheCode) {
  const std::string huge(62000, 'h');
  SetPendingMessage(0, Lit("old"), false);
  // A replacement is not shortened to fit. The table refuses it, the old message stays, and the
  // caller still gets its own code back.
  EXPECT_EQ(SetPendingMessage(164, T(huge), false), 164);
  EXPECT_EQ(S(PendingMessage()), "old");
  EXPECT_EQ(LastError().code, err::kLoadStrError);
  ClearLastError();

  const std::string longest(65535, 'l');
  // Old text, line break and new text come to 3 + 2 + 65535 = 65540 bytes, more than a 16-bit
  // length can hold.
  EXPECT_EQ(SetPendingMessage(131, T(longest), true), 131);
  EXPECT_EQ(S(PendingMessage()), "old");
  EXPECT_EQ(LastError().code, err::kLoadStrError);
}

// A missing table is not an error for these calls: the code is passed through, the message reads
// as empty and nothing is recorded.
TEST_F(ErrorRecordTest, WithoutTheTablePendingMessageIsEmpty) {
  (void)EnvDestroy();
  EXPECT_EQ(SetPendingMessage(164, Lit("x"), false), 164);
  EXPECT_EQ(S(PendingMessage()), "");
  ClearPendingMessage();
  EXPECT_EQ(LastError().code, 0);
}

}  // namespace
}  // namespace zuda
