// Record operations: action words, locate, the write with its checks and relational updates,
// update lists, relations, counts, scans, positioning without moving, the empty-record test,
// the display key text and refresh.
#include "data/record_ops.h"

#include <gtest/gtest.h>

#include "data/recops_fixture.h"

namespace zuda {
namespace {

using namespace recops;

class RecordOpsTest : public RecordFilesTest {
 protected:
  void SetUp() override {
    RecordFilesTest::SetUp();
    ASSERT_LE(OpenDataFile(kTotals, openflag::kLock), 2);
    ASSERT_LE(OpenDataFile(kMoves, openflag::kLock | openflag::kMakeCurrent), 2);
  }

  // TOTAL{1} of the totals record with this code, as the evaluator reads it; "missing" when
  // there is none.
  std::string TotalOf(const char* code) {
    if (FindRecord(kTotals, 1, StrFromC(code), 0) != 0) return "missing";
    return Eval("TOTAL{1}");
  }
  // Prepares a new move in the buffer of file 2.
  void NewMove(const char* id, const char* code, const char* amount) {
    ASSERT_EQ(ClearRecordBuffer(kMoves), 0);
    ASSERT_EQ(WriteField(kMoves, 1, StrFromC(id)), 0);
    ASSERT_EQ(WriteField(kMoves, 2, StrFromC(code)), 0);
    ASSERT_EQ(WriteField(kMoves, 3, StrFromC(amount)), 0);
  }
  void AddTotals() {
    ASSERT_EQ(Insert(kTotals, {"A001", "Ann", "0", "20240101"}), 0);
    ASSERT_EQ(Insert(kTotals, {"B002", "Bob", "0", "20240202"}), 0);
  }
};

// A file that the update lists change but that is not open for writing stops the write before
// anything is written: otherwise the record would be stored with its totals half done.
TEST_F(RecordOpsTest, AnUpdateTargetNotOpenForWritingStopsTheWriteBeforeIt) {
  AddTotals();
  ASSERT_EQ(LoadUpdateLists(kMoves, kEmptyText), 0);
  uint16_t files[4] = {};
  uint16_t count = 0;
  ASSERT_EQ(UpdateListFiles(kMoves, files, 4, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(files[0], kTotals);
  for (const uint8_t flags : {uint8_t{0}, openflag::kReadOnly}) {
    SCOPED_TRACE(static_cast<int>(flags));
    if (flags == 0) {
      ASSERT_EQ(CloseDataFile(kTotals), 0);
    } else {
      ASSERT_LE(OpenDataFile(kTotals, flags), movestatus::kPastEnd);
    }
    NewMove("M001", "A001", "10");
    EXPECT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText),
              err::kFileNotInit);
    EXPECT_EQ(Str(PendingMessage()), "totals: the relational updates need it open for writing");
    ClearPendingMessage();
    EXPECT_EQ(IndexLiveCount(kMoves), 0);
  }
  ASSERT_LE(OpenDataFile(kTotals, openflag::kLock), movestatus::kPastEnd);
  NewMove("M001", "A001", "10");
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(TotalOf("A001"), "N:10");
}

TEST_F(RecordOpsTest, ActionWordsAndTheirCodes) {
  const struct {
    const char* word;
    ActionCode code;
  } cases[] = {
      {"NEW", 0x0F01}, {"TOP", 0x0F24},  {"PRV", 0x0F16}, {"RLD", 0x0000}, {"NXT", 0x0F12},
      {"BOT", 0x0F20}, {"FND", 0x0040},  {"SVE", 0x0F00}, {"INS", 0x0D00}, {"DEL", 0x0642},
      {"LST", 0x0042}, {"BLS", 0x0046},  {"NLS", 0x00FF}, {"TSL", 0x00FF}, {"nxt", 0x0F12},
      {"NEXT", 0x0F12}, {"PREVIOUS", 0x0F16}, {"BOTTOM", 0x0F20},
      // A long form in lower case is not replaced, and NEXT is no word of the list.
      {"next", 0x00FF}, {"", 0x00FF}, {"XYZ", 0x00FF},
  };
  for (const auto& c : cases) EXPECT_EQ(ActionCodeOf(StrFromC(c.word)), c.code) << c.word;
}

TEST_F(RecordOpsTest, LocateMovesClearsAndDeletesOnlyAPositionedRecord) {
  ASSERT_EQ(Insert(kTotals, {"A002"}), 0);
  ASSERT_EQ(Insert(kTotals, {"A001"}), 0);
  ASSERT_EQ(Insert(kTotals, {"A003"}), 0);
  EXPECT_EQ(LocateRecord(kTotals, Lit("TOP")), 0);
  EXPECT_EQ(Field(kTotals, 1), "A001");
  EXPECT_EQ(LocateRecord(kTotals, Lit("nxt")), 0);
  EXPECT_EQ(Field(kTotals, 1), "A002");
  EXPECT_EQ(LocateRecord(kTotals, Lit("BOTTOM")), 0);
  EXPECT_EQ(Field(kTotals, 1), "A003");
  EXPECT_EQ(LocateRecord(kTotals, Lit("TOP")), 0);
  // Back from the first record: status 1, and the first record is read again.
  EXPECT_EQ(LocateRecord(kTotals, Lit("PREVIOUS")), 1);
  EXPECT_EQ(Field(kTotals, 1), "A001");
  EXPECT_EQ(LocateRecord(kTotals, Lit("next")), 3);
  EXPECT_EQ(Field(kTotals, 1), "    ");

  // With a cleared buffer there is no record to delete: nothing goes.
  EXPECT_EQ(LocateRecord(kTotals, Lit("DEL")), 3);
  EXPECT_EQ(IndexLiveCount(kTotals), 3);
  EXPECT_EQ(LocateRecord(kTotals, Lit("BOT")), 0);
  EXPECT_EQ(LocateRecord(kTotals, Lit("DEL")), 0);
  EXPECT_EQ(IndexLiveCount(kTotals), 2);
  EXPECT_EQ(LocateRecord(kTotals, Lit("BOT")), 0);
  EXPECT_EQ(Field(kTotals, 1), "A002");
}

TEST_F(RecordOpsTest, TotalsFollowInsertSaveAndDelete) {
  AddTotals();
  ASSERT_EQ(LoadUpdateLists(kMoves, kEmptyText), 0);
  ASSERT_EQ(HighestUpdateList(kMoves), 1);

  NewMove("M001", "A001", "10");
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 0);
  NewMove("M002", "A001", "5");
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(TotalOf("A001"), "N:15");
  EXPECT_EQ(IntegerVar(sysint::kSgn), 0);

  // SVE subtracts the old amount and adds the new one.
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  ASSERT_EQ(WriteField(kMoves, 3, Lit("7")), 0);
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kSave, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(TotalOf("A001"), "N:12");
  // A move that changes its total: the old total loses it, the new one gains it.
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M002"), 0), 0);
  ASSERT_EQ(WriteField(kMoves, 2, Lit("B002")), 0);
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kSave, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(TotalOf("A001"), "N:7");
  EXPECT_EQ(TotalOf("B002"), "N:5");

  // DEL only subtracts.
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kDeleteWord, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(TotalOf("A001"), "N:");
  EXPECT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 1);  // M002 is the next greater key

  // Without _UPSTAT bit value 1 the writes change no totals; nor does code 0x1000.
  ClearIntegerBits(sysint::kUpStat, upstat::kRelationalUpdates);
  NewMove("M003", "B002", "4");
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 0);
  SetIntegerBits(sysint::kUpStat, upstat::kRelationalUpdates);
  NewMove("M004", "B002", "4");
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kInsertWord | action::kNoLists, kEmptyText,
                             kEmptyText),
            0);
  EXPECT_EQ(TotalOf("B002"), "N:5");
  EXPECT_EQ(IndexLiveCount(kMoves), 3);
}

TEST_F(RecordOpsTest, InsertCheckRefusesARepeatedKeyAndEmptyRecordsAreNotWritten) {
  AddTotals();
  ASSERT_EQ(LoadUpdateLists(kMoves, kEmptyText), 0);
  NewMove("M001", "A001", "10");
  ASSERT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 0);

  // Key 1 present: 5, nothing written, no update, and the file stays where it was.
  ASSERT_EQ(FindRecord(kMoves, 2, Lit("A001"), 0), 0);
  NewMove("M001", "A001", "3");
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 5);
  EXPECT_EQ(IndexLiveCount(kMoves), 1);
  EXPECT_EQ(TotalOf("A001"), "N:10");
  EXPECT_EQ(CurrentKey(kMoves), 2);

  // A record whose key 1 is blank is empty: SVE writes nothing and subtracts nothing.
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  ASSERT_EQ(WriteField(kMoves, 1, Lit("")), 0);
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kSave, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(TotalOf("A001"), "N:10");
  EXPECT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  EXPECT_EQ(Field(kMoves, 3), "   10.00");
}

TEST_F(RecordOpsTest, SavingANewRecordInsertsItInsteadOfOverwritingTheOneUnderTheCursor) {
  AddTotals();
  ASSERT_EQ(LoadUpdateLists(kMoves, kEmptyText), 0);
  NewMove("M001", "A001", "10");
  ASSERT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 0);
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  // NEW clears the buffer; the cursor still stands on M001.
  ASSERT_EQ(LocateRecord(kMoves, Lit("NEW")), 3);
  ASSERT_EQ(WriteField(kMoves, 1, Lit("M002")), 0);
  ASSERT_EQ(WriteField(kMoves, 2, Lit("A001")), 0);
  ASSERT_EQ(WriteField(kMoves, 3, Lit("2")), 0);
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kSave, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(IndexLiveCount(kMoves), 2);
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  EXPECT_EQ(Field(kMoves, 3), "   10.00");
  EXPECT_EQ(TotalOf("A001"), "N:12");
  // Saved again once cleared, with a key 1 that exists: nothing is written.
  ASSERT_EQ(LocateRecord(kMoves, Lit("NEW")), 3);
  ASSERT_EQ(WriteField(kMoves, 1, Lit("M001")), 0);
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kSave, kEmptyText, kEmptyText), 5);
  EXPECT_EQ(TotalOf("A001"), "N:12");
}

TEST_F(RecordOpsTest, RepeatedKeyInsertStillRunsItsUpdates) {
  AddTotals();
  ASSERT_EQ(LoadUpdateLists(kMoves, kEmptyText), 0);
  SetIntegerBits(sysint::kUpStat, upstat::kNoRepeatCheck);
  NewMove("M001", "A001", "10");
  ASSERT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 0);
  NewMove("M001", "A001", "2");
  // The record is inserted after its twin (6): the total counts it.
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 6);
  EXPECT_EQ(IndexLiveCount(kMoves), 2);
  EXPECT_EQ(TotalOf("A001"), "N:12");
}

TEST_F(RecordOpsTest, UpdateListsAreChosenInLineOrderAndStayWithTheirFile) {
  ASSERT_LE(OpenDataFile(kDocs, openflag::kLock), 2);
  ASSERT_EQ(LoadUpdateLists(kTotals, kEmptyText), 0);
  ASSERT_EQ(LoadUpdateLists(kDocs, kEmptyText), 0);
  EXPECT_EQ(HighestUpdateList(kDocs), 2);
  AreaFrame frame;
  EXPECT_EQ(Str(DefaultUpdateSelector(kDocs)), "1+(N_LINE{3}>0)");
  // Lines A then B of list 1 run as A;B, after list 0. A header record (N_LINE 0) takes
  // list 1, a line record list 2.
  ASSERT_EQ(ClearRecordBuffer(kDocs), 0);
  ASSERT_EQ(WriteField(kDocs, 2, Lit("0")), 0);
  EXPECT_EQ(Str(ChooseUpdateLists(kDocs, kEmptyText)),
            "LOG$=LOG$+'0';LOG$=LOG$+'A';LOG$=LOG$+'B'");
  ASSERT_EQ(WriteField(kDocs, 2, Lit("1")), 0);
  EXPECT_EQ(Str(ChooseUpdateLists(kDocs, kEmptyText)), "LOG$=LOG$+'0';LOG$=LOG$+'L'");
  // A list number beyond the file's lists names nothing (not another file's list).
  EXPECT_EQ(Str(ChooseUpdateLists(kDocs, Lit("'2,9'"))), "LOG$=LOG$+'0';LOG$=LOG$+'L'");
  EXPECT_EQ(Str(ChooseUpdateLists(kDocs, kNoListsSelector)), "");
  // totals has list 2 but no N_LINE: its default takes list 0 only (it has none).
  EXPECT_EQ(Str(DefaultUpdateSelector(kTotals)), "");
  EXPECT_EQ(Str(ChooseUpdateLists(kTotals, kEmptyText)), "");
  EXPECT_EQ(Str(ChooseUpdateLists(kTotals, Lit("2"))), "LOG$=LOG$+'other'");

  // Unloading down to the docs' lists unloads them and leaves the totals' lists.
  const int16_t docs_base = DataFileSlot(kDocs)->update_base;
  ASSERT_GT(docs_base, 0);
  EXPECT_EQ(UnloadUpdateLists(kDocs, static_cast<uint16_t>(docs_base)), 0);
  EXPECT_EQ(HighestUpdateList(kDocs), -1);
  EXPECT_EQ(HighestUpdateList(kTotals), 2);
  EXPECT_EQ(UnloadUpdateLists(kDocs, 0), 0);
  EXPECT_EQ(HighestUpdateList(kTotals), -1);
  EXPECT_EQ(EnvCount(kUpdateListSection), 0);
}

TEST_F(RecordOpsTest, ApplyUpdatesShowsTheOldRecordForMinusAndPutsTheCurrentOneBack) {
  ASSERT_EQ(Insert(kMoves, {"M001", "A001", "10"}), 0);
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  ASSERT_EQ(WriteField(kMoves, 3, Lit("3")), 0);
  AreaFrame frame;
  const StrVal lists = Lit("SEEN#=_SGN*AMOUNT{2};BOGUS{9}=1");
  // The second statement fails: the error comes back and the record is put back anyway.
  EXPECT_EQ(ApplyUpdates(kMoves, -1, lists), err::kFileOutBound);
  EXPECT_EQ(Eval("SEEN#"), "N:-10");
  EXPECT_EQ(Field(kMoves, 3), "    3.00");
  EXPECT_EQ(IntegerVar(sysint::kSgn), 0);
  EXPECT_EQ(ApplyUpdates(kMoves, 1, Lit("SEEN#=_SGN*AMOUNT{2}")), 0);
  EXPECT_EQ(Eval("SEEN#"), "N:3");
}

TEST_F(RecordOpsTest, MissingUpdateListFileLoadsNothing) {
  std::filesystem::remove(root_ + "/app/ZURELUP.DAT");
  AddTotals();
  ASSERT_EQ(LoadUpdateLists(kMoves, kEmptyText), 0);
  EXPECT_EQ(HighestUpdateList(kMoves), -1);
  NewMove("M001", "A001", "10");
  EXPECT_EQ(WriteWithUpdates(kMoves, action::kInsertWord, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(TotalOf("A001"), "N:");
}

TEST_F(RecordOpsTest, RelationsPositionCreateDeleteAndBrowse) {
  AddTotals();
  ASSERT_EQ(Insert(kMoves, {"M001", "A001", "1"}), 0);
  ASSERT_EQ(Insert(kMoves, {"M002", "C003", "1"}), 0);

  // Found: the related record is read.
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  ASSERT_EQ(LocateRecord(kTotals, Lit("BOT")), 0);
  EXPECT_EQ(Relate(kMoves, kTotals, 1, 0, kEmptyText), 0);
  EXPECT_EQ(Field(kTotals, 2), "Ann     ");
  EXPECT_EQ(IntegerVar(sysint::kRelRes), 0);

  // Missing with flags 4: created with its key, the expression runs before the insert.
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M002"), 0), 0);
  EXPECT_EQ(Relate(kMoves, kTotals, 1, relflag::kCreate, Lit("NAME{1}='new'+CODE{1}")), 0);
  EXPECT_EQ(IntegerVar(sysint::kRelRes), relres::kCreated);
  ASSERT_EQ(FindRecord(kTotals, 1, Lit("C003"), 0), 0);
  EXPECT_EQ(Field(kTotals, 2), "newC003 ");

  // Flags 12 delete the related record.
  EXPECT_EQ(Relate(kMoves, kTotals, 1, relflag::kDeleteRelated, kEmptyText), 0);
  EXPECT_EQ(IntegerVar(sysint::kRelRes), relres::kDeleted);
  EXPECT_EQ(FindRecord(kTotals, 1, Lit("C003"), 0), 2);

  // Undefined relation.
  EXPECT_EQ(Relate(kMoves, kTotals, 7, 0, kEmptyText), err::kBadInputData);

  // An empty key value (relation 9 of totals: the trimmed name) moves nothing.
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M002"), 0), 0);
  ASSERT_EQ(ClearRecordBuffer(kTotals), 0);
  EXPECT_EQ(Relate(kTotals, kMoves, 9, 0, kEmptyText), 0);
  EXPECT_EQ(Field(kMoves, 1), "M002");

  // Browsing: with _SCRSTAT bit value 64 and flags 2 the related file moves on.
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  SetIntegerBits(sysint::kScrStat, scrstat::kBrowseRelated);
  EXPECT_EQ(Relate(kMoves, kTotals, 1, relflag::kBrowse, kEmptyText), 0);
  EXPECT_EQ(Field(kTotals, 1), "B002");
  EXPECT_EQ(IntegerVar(sysint::kRelRes), relres::kMoved);
  EXPECT_FALSE(TestIntegerBits(sysint::kScrStat, scrstat::kBrowseRelated));
}

TEST_F(RecordOpsTest, UpdateRelatedRewritesEveryMatchingRecordAndRestoresThePosition) {
  ASSERT_LE(OpenDataFile(kDocs, openflag::kLock), 2);
  ASSERT_EQ(Insert(kMoves, {"M001", "A001", "1"}), 0);
  ASSERT_EQ(Insert(kMoves, {"M002", "B002", "1"}), 0);
  ASSERT_EQ(Insert(kMoves, {"M003", "A001", "2"}), 0);
  ASSERT_EQ(Insert(kMoves, {"M004", "A00X", "1"}), 0);
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M002"), 0), 0);

  EXPECT_EQ(UpdateRelated(kMoves, 2, Lit("A001"), 0, Lit("AMOUNT{2}=AMOUNT{2}+10")), 0);
  EXPECT_EQ(Field(kMoves, 1), "M002");
  EXPECT_EQ(CurrentKey(kMoves), 1);
  EXPECT_EQ(LocateRecord(kMoves, Lit("NXT")), 0);
  EXPECT_EQ(Field(kMoves, 1), "M003");
  EXPECT_EQ(Field(kMoves, 3), "   12.00");
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M002"), 0), 0);
  EXPECT_EQ(Field(kMoves, 3), "    1.00");

  // With flags 4 a missing record is created first, and the statements run for it too.
  EXPECT_EQ(UpdateRelated(kMoves, 2, Lit("Z009"), relflag::kCreate, Lit("AMOUNT{2}=5")), 0);
  EXPECT_EQ(IntegerVar(sysint::kRelRes), relres::kCreated);
  ASSERT_EQ(FindRecord(kMoves, 2, Lit("Z009"), 0), 0);
  EXPECT_EQ(Field(kMoves, 3), "    5.00");

  // In SQL mode (_UPSTAT bit value 32) a relation updates all related records.
  ASSERT_EQ(Insert(kDocs, {"A001", "0", "1"}), 0);
  ASSERT_EQ(FindRecord(kDocs, 1, Lit("A001"), 0), 0);
  SetIntegerBits(sysint::kUpStat, upstat::kUpdateAll);
  EXPECT_EQ(Relate(kDocs, kMoves, 2, 0, Lit("AMOUNT{2}=0")), 0);
  ClearIntegerBits(sysint::kUpStat, upstat::kUpdateAll);
  EXPECT_EQ(Eval("FILEFIND('M001';2;1)+AMOUNT{2}"), "N:");
  EXPECT_EQ(Eval("FILEFIND('M003';2;1)+AMOUNT{2}"), "N:");
  EXPECT_EQ(Eval("FILEFIND('M004';2;1)+AMOUNT{2}"), "N:1");
}

TEST_F(RecordOpsTest, CountAndFindWithoutPositioningLeaveTheFileWhereItWas) {
  ASSERT_EQ(Insert(kMoves, {"M001", "A001", "1"}), 0);
  ASSERT_EQ(Insert(kMoves, {"M002", "B002", "1"}), 0);
  ASSERT_EQ(Insert(kMoves, {"M003", "A001", "2"}), 0);
  ASSERT_EQ(Insert(kMoves, {"M004", "A001", "3"}), 0);
  ASSERT_EQ(FindRecord(kMoves, 2, Lit("B002"), 0), 0);

  uint32_t n = 0;
  EXPECT_EQ(CountRecords(kMoves, 2, Lit("A001"), Lit("A001"), kEmptyText, &n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(CountRecords(kMoves, 2, Lit("A001"), Lit("A001"), Lit("AMOUNT{2}>1"), &n), 0);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(CountRecords(kMoves, 1, kEmptyText, kEmptyText, kEmptyText, &n), 0);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(CurrentKey(kMoves), 2);
  EXPECT_EQ(Field(kMoves, 1), "M002");

  // Key 1 is searched; the file keeps its key, status and cursor.
  EXPECT_EQ(FindWithoutPositioning(kMoves, 1, Lit("M003"), 3), 0);
  EXPECT_EQ(Field(kMoves, 1), "M003");
  EXPECT_EQ(FindWithoutPositioning(kMoves, 1, Lit("M009"), 1), 2);
  EXPECT_EQ(CurrentKey(kMoves), 2);
  ASSERT_EQ(FindRecord(kMoves, 2, Lit("A001"), 0), 0);  // M001, first of the A001s
  EXPECT_EQ(FindWithoutPositioning(kMoves, 1, Lit("M004"), 0), 0);
  EXPECT_EQ(LocateRecord(kMoves, Lit("NXT")), 0);
  EXPECT_EQ(Field(kMoves, 1), "M003");

  // A file open without index counts the records of its data file.
  ASSERT_EQ(CloseDataFile(kMoves), 0);
  ASSERT_LE(OpenDataFile(kMoves, openflag::kNoIndex | openflag::kReadOnly), 2);
  EXPECT_EQ(CountRecords(kMoves, 1, Lit("M"), kEmptyText, Lit("0"), &n), 0);
  EXPECT_EQ(n, 4u);
}

TEST_F(RecordOpsTest, ScanStepsTestMoveAndStop) {
  ASSERT_EQ(Insert(kMoves, {"M001", "A001", "1"}), 0);
  ASSERT_EQ(Insert(kMoves, {"M002", "A002", "5"}), 0);
  ASSERT_EQ(Insert(kMoves, {"M003", "B001", "7"}), 0);
  ASSERT_EQ(FindRecord(kMoves, 1, Lit("M001"), 0), 0);
  // Empty limit and condition: the first record reached.
  EXPECT_EQ(ScanRecords(kMoves, moveflag::kNext, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(Field(kMoves, 1), "M001");
  EXPECT_EQ(ScanRecords(kMoves, kScanMoveFirst | moveflag::kNext, kEmptyText, kEmptyText), 0);
  EXPECT_EQ(Field(kMoves, 1), "M002");
  // The condition is looked for; the end of the file ends the scan.
  EXPECT_EQ(ScanRecords(kMoves, moveflag::kNext, Lit("AMOUNT{2}>6"), kEmptyText), 0);
  EXPECT_EQ(Field(kMoves, 1), "M003");
  EXPECT_EQ(ScanRecords(kMoves, moveflag::kNext, Lit("AMOUNT{2}>9"), kEmptyText), 2);
  // Key-prefix limit, forward by key 2 and backward from the bottom.
  ASSERT_EQ(FindRecord(kMoves, 2, Lit("A"), 0), 0);
  EXPECT_EQ(ScanRecords(kMoves, moveflag::kNext, Lit("AMOUNT{2}>6"), Lit("A")), 2);
  EXPECT_EQ(ScanRecords(kMoves, kScanMoveFirst | moveflag::kBottom, Lit("AMOUNT{2}<6"),
                        Lit("A")),
            0);
  EXPECT_EQ(Field(kMoves, 1), "M002");
  // From the top the scan goes on forward; a scan that does not move stops.
  EXPECT_EQ(ScanRecords(kMoves, kScanMoveFirst | moveflag::kTop, Lit("AMOUNT{2}==7"),
                        kEmptyText),
            0);
  EXPECT_EQ(Field(kMoves, 1), "M003");
  EXPECT_EQ(ScanRecords(kMoves, kScanMoveFirst, Lit("0"), kEmptyText), 2);

  // Progress sees the key text of every record reached; 122 cancels.
  struct Seen {
    std::string keys;
  } seen;
  const ScanProgress progress = [](StrVal key, void* context) noexcept -> ErrCode {
    auto* s = static_cast<Seen*>(context);
    s->keys += Str(key) + ";";
    return s->keys.size() > 10 ? err::kUserCanceled : 0;
  };
  EXPECT_EQ(ScanRecords(kMoves, kScanMoveFirst | moveflag::kTop, Lit("0"), kEmptyText, progress,
                        &seen),
            err::kUserCanceled);
  EXPECT_EQ(seen.keys, "A001;A002;B001;");
}

TEST_F(RecordOpsTest, EmptyRecordTestDisplayKeyTextAndRefresh) {
  ASSERT_EQ(Insert(kTotals, {"A001", "Ann", "0", "20240315"}), 0);
  ASSERT_EQ(FindRecord(kTotals, 1, Lit("A001"), 0), 0);
  EXPECT_EQ(IsEmptyRecord(kTotals, kEmptyText), 0);
  // The same text for a blank record and for this one: empty.
  EXPECT_EQ(IsEmptyRecord(kTotals, Lit("FN$MIDS(NAME{1};1;0)")), 1);
  EXPECT_EQ(IsEmptyRecord(kTotals, Lit("NAME{1}")), 0);
  EXPECT_EQ(IsEmptyRecord(kTotals, Lit("NAME{9}")), err::kFileOutBound);
  EXPECT_EQ(Field(kTotals, 2), "Ann     ");
  ASSERT_EQ(WriteField(kTotals, 1, Lit("")), 0);
  EXPECT_EQ(IsEmptyRecord(kTotals, Lit("NAME{1}")), 1);

  ASSERT_EQ(FindRecord(kTotals, 1, Lit("A001"), 0), 0);
  AreaFrame frame;
  EXPECT_EQ(Str(DisplayKeyText(kTotals)), "A001");
  ASSERT_EQ(SetCurrentKey(kTotals, 2), 2);
  const std::string date = Str(DisplayKeyText(kTotals));
  EXPECT_NE(date, "20240315");
  EXPECT_NE(date.find("15"), std::string::npos) << date;

  EXPECT_EQ(RefreshDataFile(kTotals, 0), 0);
  EXPECT_EQ(RefreshDataFile(kTotals, 7), 7);
  EXPECT_EQ(LocateRecord(kTotals, Lit("TOP")), 0);
  EXPECT_EQ(Field(kTotals, 1), "A001");
  EXPECT_EQ(RefreshDataFile(kDocs, 0), err::kFileNotInit);
}

}  // namespace
}  // namespace zuda
