// The file layer: slots, line reads, whole files, folder searches and injected failures.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/root_fixture.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

namespace fs = std::filesystem;

// Checks the file layer on real files below the device root: opening, reading, writing, listing,
// renaming and deleting. FileOpen gives a slot number that the slot calls take, or a failure value
// in the same integer; other calls take a file name directly. A failed open leaves a code in
// LastError and a name in PendingMessage unless it was asked to be quiet, and both stay until
// cleared, so tests clear them between checks. FilesFailAfter injects failures beyond a single
// test, so the fixture turns it off at both ends. The last tests put symbolic links into the root
// to see which ones are followed.
StrVal text(const std::string& s) { return StrVal{s.data(), static_cast<uint16_t>(s.size())}; }

class FilesTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    FilesFailAfter(-1);
  }
  // Failures are switched off before the slots are closed, and the slots are closed before the
  // base class cleans up; slots that a test left open would otherwise be missing for the next one.
  void TearDown() override {
    FilesFailAfter(-1);
    for (uint16_t slot = kFirstFileSlot; slot < kFileSlotCount; ++slot) FileClose(slot);
    DeviceRootTest::TearDown();
  }
  void put(const std::string& relative, const std::string& content) { Put(relative, content); }
  std::string get(const std::string& relative) { return Get(relative); }
  bool exists(const std::string& relative) { return Exists(relative); }
  uint16_t open(const std::string& name, uint16_t flags) {
    const uint16_t slot = FileOpen(text(name), flags);
    EXPECT_GE(slot, kFirstFileSlot) << name;
    EXPECT_LT(slot, kFileSlotCount) << name;
    return slot;
  }
  // Every line until end of file.
  std::vector<std::string> lines(uint16_t slot, uint16_t buffer_size) {
    std::vector<std::string> out;
    std::vector<char> buffer(buffer_size);
    // An empty line comes back as length 0 and is kept; only kFileFail marks the end. The guard
    // caps the list at 100 lines, so a reader that does not report the end cannot hang the test.
    for (int guard = 0; guard < 100; ++guard) {
      const uint16_t n = FileRead(slot, kFileCurrent, kReadLine, buffer.data(), buffer_size);
      if (n == kFileFail) break;
      out.emplace_back(buffer.data(), n);
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(FilesTest, ConIsTheConsoleOnlyWhenWrittenExactly) {
  // The flags pick the direction: 2 and 0x22 give the output slot, 8 and 1 the input slot. None of
  // these opens makes a file named CON, while the lower-case name makes an ordinary one.
  EXPECT_EQ(FileOpen(Lit("CON"), 2), kConsoleOut);
  EXPECT_EQ(FileOpen(Lit("CON"), 0x22), kConsoleOut);
  EXPECT_EQ(FileOpen(Lit("CON"), 8), kConsoleIn);
  EXPECT_EQ(FileOpen(Lit("CON"), 1), kConsoleIn);
  EXPECT_FALSE(exists("CON"));
  const uint16_t slot = open("con", 1);
  EXPECT_TRUE(exists("con"));
  FileClose(slot);
  FileClose(kConsoleOut);  // ignored: the console stays
  EXPECT_EQ(FileWrite(kConsoleOut, kFileEnd, Lit("")), 0);
}

TEST_F(FilesTest, MissingFileIsCreatedUnlessOpenedWithoutUpdate) {
  const uint16_t slot = open("new.dat", fileflag::kReadWrite);
  EXPECT_TRUE(exists("new.dat"));
  EXPECT_EQ(FileSize(slot), 0u);

  // Without a quiet flag the return value is only kFileFail; the reason, 164, has to be read from
  // LastError and the name from PendingMessage.
  EXPECT_EQ(FileOpen(Lit("gone.dat"), fileflag::kNoUpdate), kFileFail);
  EXPECT_EQ(Str(PendingMessage()), "gone.dat");
  EXPECT_EQ(LastError().code, 164);
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kStreams));
  EXPECT_FALSE(exists("gone.dat"));

  // A second failure appends its name; the first LastError stays.
  EXPECT_EQ(FileOpen(Lit("\\nofolder\\x"), fileflag::kReadOnly), kFileFail);
  EXPECT_EQ(Str(PendingMessage()), "gone.dat\r\n\\nofolder\\x");

  ClearPendingMessage();
  ClearLastError();
  // The quiet open returns the code itself and leaves both records empty, which is why they were
  // cleared just before.
  EXPECT_EQ(FileOpen(Lit("gone.dat"), fileflag::kReadQuiet), 164);
  EXPECT_EQ(Str(PendingMessage()), "");
  EXPECT_EQ(LastError().code, 0);
}

TEST_F(FilesTest, OpenRefusesBadNamesAndRunsOutOfSlots) {
  EXPECT_EQ(FileOpen(Lit(""), fileflag::kQuiet | 1), 163);
  EXPECT_EQ(FileOpen(text(std::string(384, 'x')), fileflag::kQuiet | 1), 163);
  // 64 folders of two characters and a name of 255 make 383, the longest path accepted. It then
  // fails only because the folders are missing, with 164, while 384 characters are refused as a
  // bad name with 163.
  std::string longest;
  for (int i = 0; i < 64; ++i) longest += "d\\";
  longest += std::string(255, 'x');
  ASSERT_EQ(longest.size(), 383u);
  EXPECT_EQ(FileOpen(text(longest), fileflag::kQuiet | 1), 164);  // long enough, no folders
  EXPECT_EQ(FileOpen(Lit("a*b"), fileflag::kQuiet | 1), 163);
  EXPECT_EQ(FileOpen(Lit("\\"), fileflag::kQuiet | 1), 164);  // the root folder is no file
  put("Folder/x", "x");
  EXPECT_EQ(FileOpen(Lit("folder"), fileflag::kQuiet | 1), 164);

  std::vector<uint16_t> slots;
  // 37 opens fill the slots from kFirstFileSlot to kFileSlotCount - 1, so the next one gives 168.
  for (int i = 0; i < 37; ++i) slots.push_back(open("f" + std::to_string(i), 1));
  EXPECT_EQ(slots.front(), kFirstFileSlot);
  EXPECT_EQ(slots.back(), kFileSlotCount - 1);
  EXPECT_EQ(FileOpen(Lit("one.more"), fileflag::kQuiet | 1), 168);
  EXPECT_EQ(FileOpen(Lit("one.more"), 1), kFileFail);
  EXPECT_EQ(LastError().code, 168);
  FileClose(slots[5]);
  EXPECT_EQ(open("one.more", 1), slots[5]);
}

TEST_F(FilesTest, NamesAreFoundCaseBlind) {
  put("Apps/dicc.dat", "hello");
  const uint16_t slot = open("\\APPS\\DICC.DAT", fileflag::kReadOnly);
  char buffer[16];
  EXPECT_EQ(FileRead(slot, 0, 16, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  FileClose(slot);
  // The existing Apps folder is used although apps was asked for; the new name keeps its own case.
  EXPECT_EQ(FileWriteByName(Lit("apps\\New.Txt"), kFileEnd, Lit("n")), 1);
  EXPECT_TRUE(exists("Apps/New.Txt"));
}

// CR LF counts as one end and either byte alone as another, so "\r\n\n\ra" holds three empty lines
// and then a. A line holding just 0x1A is skipped and reading goes on behind it. With a buffer of
// 3, "abcdefgh" comes as abc, def and gh: what does not fit waits for the next read.
TEST_F(FilesTest, LineReadsEndAtCrLfOrEitherByteAlone) {
  const struct {
    const char* content;
    uint16_t buffer;
    Lines expected;
  } cases[] = {
      {"a\r\nb\rx\nd", 64, {"a", "b", "x", "d"}},
      {"a\r\n\x1A\r\nb\r\n", 64, {"a", "b"}},
      {"a\r\n\x1A", 64, {"a"}},
      {"\r\n\n\ra", 64, {"", "", "", "a"}},
      {"\n\r", 64, {"", ""}},
      {"abcdefgh\r\nij", 3, {"abc", "def", "gh", "ij"}},
      {"", 64, {}},
  };
  for (const auto& c : cases) {
    put("lines.txt", c.content);
    const uint16_t slot = open("lines.txt", fileflag::kReadOnly);
    EXPECT_EQ(lines(slot, c.buffer), c.expected) << c.content;
    EXPECT_EQ(FileAtEnd(slot), 1);
    FileClose(slot);
  }
}

TEST_F(FilesTest, LineReadsAcrossChunkBoundaries) {
  // A carriage return as the last byte of a 512-byte chunk, a line longer than a chunk.
  const std::string first(511, 'x');
  // The CR behind first is byte 512 and the LF opens the next chunk. The reader has to remember
  // the CR across the two, or an empty line would appear between first and second.
  const std::string second(1300, 'y');
  put("long.txt", first + "\r\n" + second + "\r\nz");
  const uint16_t slot = open("long.txt", fileflag::kReadOnly);
  EXPECT_EQ(lines(slot, 4000), (Lines{first, second, "z"}));
  FileClose(slot);
}

TEST_F(FilesTest, ConsoleInputIsReadLineByLineWithoutSeeking) {
  // A pipe cannot be moved back, so the reader may not seek after looking for the LF behind a CR.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int saved = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
  const std::string input = "a\r\nb\rc\n\x1A\nd\r";
  ASSERT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // Closing the write end is what lets the reader see the end of input; otherwise reading on after
  // the last CR would wait for ever.
  close(ends[1]);
  const Lines read = lines(kConsoleIn, 64);
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(ends[0]);
  EXPECT_EQ(read, (Lines{"a", "b", "c", "d"}));
}

TEST_F(FilesTest, ReadsByPositionAndLength) {
  put("ten.dat", "0123456789");
  const uint16_t slot = open("ten.dat", fileflag::kReadOnly);
  char buffer[8];
  EXPECT_EQ(FileSize(slot), 10u);
  EXPECT_EQ(FileRead(slot, 2, 3, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "234");
  // The position is 5 after the read of bytes 2 to 4, so 100 bytes asked for give the 5 that are
  // left.
  EXPECT_EQ(FileRead(slot, kFileCurrent, 100, buffer, sizeof buffer), 5);  // to the end
  EXPECT_EQ(std::string(buffer, 5), "56789");
  EXPECT_EQ(FileAtEnd(slot), 1);
  // At the end a read fails instead of returning 0, and so does one that starts at position 10,
  // just past the last byte.
  EXPECT_EQ(FileRead(slot, kFileCurrent, 1, buffer, sizeof buffer), kFileFail);
  EXPECT_EQ(FileRead(slot, 10, 1, buffer, sizeof buffer), kFileFail);
  EXPECT_EQ(FileRead(slot, 9, 100, buffer, sizeof buffer), 1);
  EXPECT_EQ(FileSeek(slot, 4), 0);
  EXPECT_EQ(FileAtEnd(slot), 0);
  EXPECT_EQ(FileSize(slot), 10u);
  EXPECT_EQ(FileRead(slot, kFileCurrent, 2, buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");  // FileSize left the position alone
  EXPECT_EQ(FileSize(kConsoleIn), 0xFFFFu);
  EXPECT_EQ(FileRead(20, 0, 1, buffer, sizeof buffer), kFileFail);  // not open
  EXPECT_EQ(FileSeek(20, 0), 151);
  // Writing to a file opened without update fails.
  EXPECT_EQ(FileWrite(slot, 0, Lit("x")), kFileFail);
  FileClose(slot);
}

TEST_F(FilesTest, ReadIntoAreaPushesWhatWasRead) {
  put("two.txt", "first\r\nsecond");
  const uint16_t slot = open("two.txt", fileflag::kReadOnly);
  const AreaMark top = AreaTop();
  EXPECT_EQ(Str(FileReadToArea(slot, 0, kReadLine)), "first");
  EXPECT_EQ(Str(FileReadToArea(slot, kFileCurrent, kReadLine)), "second");
  EXPECT_EQ(AreaTop(), top + 2);
  // The end of the file comes back as an error string with code 130. A read with a position of its
  // own works again afterwards: position 1 and length 3 give "irs".
  EXPECT_EQ(StrCheck(FileReadToArea(slot, kFileCurrent, kReadLine)), 130);
  EXPECT_EQ(Str(FileReadToArea(slot, 1, 3)), "irs");
  FileClose(slot);
}

TEST_F(FilesTest, WritesAtAPositionOrAtTheEnd) {
  put("ten.dat", "0123456789");
  const uint16_t slot = open("ten.dat", fileflag::kReadWrite);
  EXPECT_EQ(FileWrite(slot, kFileEnd, Lit("ab")), 2);
  EXPECT_EQ(get("ten.dat"), "0123456789ab");
  // A write at a position overwrites and moves nothing: bytes 1 and 2 become X and Y and the
  // length stays 12. The 1500 bytes written at position 12 then make 1512.
  EXPECT_EQ(FileWrite(slot, 1, Lit("XY")), 2);
  EXPECT_EQ(get("ten.dat"), "0XY3456789ab");
  const std::string big(1500, 'q');  // three chunks
  EXPECT_EQ(FileWriteAll(slot, 12, text(big)), 0);
  EXPECT_EQ(FileSize(slot), 1512u);
  EXPECT_EQ(FileWrite(slot, 0, ErrStr(146)), kFileFail);
  EXPECT_EQ(FileWriteAll(slot, 0, ErrStr(146)), 146);
  FileClose(slot);
  EXPECT_EQ(FileWrite(slot, 0, Lit("x")), kFileFail);  // closed
}

TEST_F(FilesTest, WriteFlagEmptiesAndAppendFlagAppends) {
  put("w.txt", "old content");
  uint16_t slot = open("w.txt", fileflag::kWrite);
  EXPECT_EQ(FileSize(slot), 0u);
  FileClose(slot);
  put("a.txt", "old");
  slot = open("a.txt", fileflag::kAppend);
  EXPECT_EQ(FileWrite(slot, 0, Lit("+new")), 4);  // an appending file writes at its end
  FileClose(slot);
  EXPECT_EQ(get("a.txt"), "old+new");
}

TEST_F(FilesTest, WholeFilesByName) {
  put("whole.txt", "line 1\r\nline 2\nline 3");
  // 8 + 7 + 6 bytes: the first line ends in CR LF, the second in LF alone, the third in nothing.
  EXPECT_EQ(FileSizeByName(Lit("WHOLE.TXT")), 21u);
  EXPECT_EQ(FileSizeByName(Lit("none.txt")), 0u);
  EXPECT_EQ(Str(FileReadWhole(Lit("whole.txt"), 0, kToFileEnd)), "line 1\r\nline 2\nline 3");
  EXPECT_EQ(Str(FileReadWhole(Lit("whole.txt"), 8, 6)), "line 2");
  // A start beyond the end gives an empty string when the length is kToFileEnd, but an explicit
  // length has to fit: 20 + 5 is more than 21 and fails.
  EXPECT_EQ(Str(FileReadWhole(Lit("whole.txt"), 30, kToFileEnd)), "");
  EXPECT_EQ(StrCheck(FileReadWhole(Lit("whole.txt"), 20, 5)), 0xFFFF);  // beyond the end
  EXPECT_EQ(StrCheck(FileReadWhole(Lit("none.txt"), 0, kToFileEnd)), 0xFFFF);
  EXPECT_EQ(StrCheck(FileReadWhole(Lit("whole.txt"), 0, AreaFreeBytes() + 1u)), 145);
  EXPECT_EQ(Str(FileReadAsLine(Lit("whole.txt"), Lit(" | "))), "line 1 | line 2 | line 3");
  EXPECT_EQ(Str(FileReadAsLine(Lit("whole.txt"), Lit(""))), "line 1line 2line 3");

  char buffer[8];
  // FileReadPart cuts the request to the buffer and to the end of the file. It returns 0 beyond
  // the end and kFileFail for a missing file, so a caller can tell the two apart.
  EXPECT_EQ(FileReadPart(Lit("whole.txt"), 2, kReadRest, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "ne 1\r\nli");
  EXPECT_EQ(FileReadPart(Lit("whole.txt"), 20, 5, buffer, sizeof buffer), 1);
  EXPECT_EQ(FileReadPart(Lit("whole.txt"), 99, 5, buffer, sizeof buffer), 0);
  EXPECT_EQ(FileReadPart(Lit("none.txt"), 0, 5, buffer, sizeof buffer), kFileFail);
}

TEST_F(FilesTest, ReadWholeGoesStraightIntoTheAreasFreeSpace) {
  put("data.bin", std::string(3000, 'd'));
  const StrVal space = AreaFreeSpace();
  const StrVal read = FileReadWhole(Lit("data.bin"), 0, kToFileEnd);
  ASSERT_FALSE(read.IsError());
  // The string starts where the free space began, so the file's bytes become the area's new string
  // in place.
  EXPECT_EQ(read.text, space.text);
  EXPECT_EQ(read.length, 3000);
}

TEST_F(FilesTest, WriteFileByNameAppendsWritesAtAndReplaces) {
  EXPECT_EQ(FileWriteByName(Lit("log.txt"), kFileEnd, Lit("one")), 3);
  EXPECT_EQ(FileWriteByName(Lit("log.txt"), kFileEnd, Lit("two")), 3);
  EXPECT_EQ(FileWriteByName(Lit("log.txt"), 1, Lit("N")), 1);
  EXPECT_EQ(get("log.txt"), "oNetwo");
  // FileWriteByName treats an empty text as a failure, while FileWriteChecked further down accepts
  // it with 0.
  EXPECT_EQ(FileWriteByName(Lit("log.txt"), kFileEnd, Lit("")), kFileFail);
  EXPECT_EQ(FileWriteByName(Lit("log.txt"), kFileEnd, ErrStr(131)), kFileFail);
  // Replacing finds log.txt by its other spelling and keeps the name that is on disk.
  EXPECT_EQ(FileWriteByName(Lit("LOG.TXT"), kFileReplace, Lit("new")), 3);
  EXPECT_EQ(get("log.txt"), "new");
  EXPECT_FALSE(exists("LOG.TXT"));
  EXPECT_EQ(FileWriteByName(Lit("fresh.txt"), kFileReplace, Lit("f")), 1);
  EXPECT_EQ(get("fresh.txt"), "f");
  EXPECT_EQ(FileWriteChecked(Lit("log.txt"), kFileEnd, Lit("!")), 0);
  EXPECT_EQ(get("log.txt"), "new!");
  EXPECT_EQ(FileWriteChecked(Lit("log.txt"), kFileEnd, Lit("")), 0);
  EXPECT_EQ(FileWriteChecked(Lit("\\no\\such\\x"), kFileEnd, Lit("a")), 131);
  EXPECT_EQ(FileWriteChecked(Lit("log.txt"), kFileEnd, ErrStr(150)), 150);
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().filename().string().find("zuda-new"), std::string::npos);
  }
}

// The folder of a file is flushed after a rename in it (the index's new name); a name whose
// folder is missing or that leaves the root is a failure.
TEST_F(FilesTest, TheFolderOfAFileIsFlushed) {
  put("keep.dat", "precious");
  EXPECT_EQ(FileSyncFolder(Lit("keep.dat")), 0);
  EXPECT_EQ(FileSyncFolder(Lit("\\missing\\x.dat")), err::kDiskIo);
  // x.dat need not exist: it is the folder that gets flushed, here the root.
  EXPECT_EQ(FileSyncFolder(Lit("..\\..\\x.dat")), 0);  // ".." stays at the root
  EXPECT_EQ(get("keep.dat"), "precious");
}

TEST_F(FilesTest, InjectedFailuresLoseNoData) {
  put("keep.dat", "precious");
  // Replacing: the new text cannot be written; the old file stays whole, no scrap is left.
  FilesFailAfter(1);  // the open of the new copy succeeds, its write fails
  EXPECT_EQ(FileWriteByName(Lit("keep.dat"), kFileReplace, Lit("other")), kFileFail);
  FilesFailAfter(-1);
  EXPECT_EQ(get("keep.dat"), "precious");
  // One entry means that keep.dat is alone and the unfinished copy was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

  // A failing open never falls back to emptying a file that exists.
  FilesFailAfter(0, false);
  EXPECT_EQ(FileOpen(Lit("keep.dat"), fileflag::kQuiet | fileflag::kReadWrite), 164);
  EXPECT_EQ(get("keep.dat"), "precious");
  FilesFailAfter(0);
  EXPECT_EQ(FileOpen(Lit("keep.dat"), fileflag::kQuiet | fileflag::kReadWrite), 164);
  FilesFailAfter(-1);
  EXPECT_EQ(get("keep.dat"), "precious");

  // A failing write is reported, never counted as written.
  const uint16_t slot = open("keep.dat", fileflag::kReadWrite);
  // 700 bytes are chunks of 512 and 188; the first goes out and the second fails, so the call
  // reports failure though the file may have grown. That is why only the first 8 bytes are
  // compared at the end.
  FilesFailAfter(1);
  const std::string two_chunks(700, 'w');
  EXPECT_EQ(FileWrite(slot, kFileEnd, text(two_chunks)), kFileFail);
  FilesFailAfter(0);
  EXPECT_EQ(FileWriteAll(slot, kFileEnd, Lit("x")), kFileFail);
  EXPECT_EQ(FileWriteChecked(Lit("keep.dat"), kFileEnd, Lit("x")), 131);
  FilesFailAfter(-1);
  FileClose(slot);
  EXPECT_EQ(get("keep.dat").substr(0, 8), "precious");
}

TEST_F(FilesTest, DeleteRenameExists) {
  put("Data/one.txt", "1");
  put("Data/two.txt", "2");
  EXPECT_EQ(FileExists(Lit("\\DATA\\ONE.TXT")), 0);
  EXPECT_EQ(FileExists(Lit("\\data\\*.TXT")), 0);
  EXPECT_EQ(FileExists(Lit("\\data\\*.fd")), 164);
  EXPECT_EQ(FileExists(Lit("\\data")), 0);
  EXPECT_EQ(FileExists(Lit("\\nothing\\*.*")), 164);
  EXPECT_EQ(FileExists(Lit("")), 164);

  // The target counts as taken in any spelling, so TWO.TXT meets two.txt. Two lines down source
  // and target are the same file, and a change of case alone has to get past that check.
  EXPECT_EQ(FileRename(Lit("\\data\\one.txt"), Lit("\\data\\TWO.TXT")), 0xFFFF);  // exists
  EXPECT_EQ(FileRename(Lit("\\data\\none.txt"), Lit("\\data\\x.txt")), 0xFFFF);
  EXPECT_EQ(FileRename(Lit("\\data\\one.txt"), Lit("\\data\\One.Txt")), 0);  // case only
  EXPECT_TRUE(exists("Data/One.Txt"));
  EXPECT_FALSE(exists("Data/one.txt"));
  EXPECT_EQ(FileRename(Lit("\\data\\one.txt"), Lit("\\moved.txt")), 0);
  EXPECT_EQ(get("moved.txt"), "1");
  EXPECT_EQ(get("Data/two.txt"), "2");

  EXPECT_EQ(FileDelete(Lit("MOVED.TXT")), 0);
  EXPECT_FALSE(exists("moved.txt"));
  EXPECT_EQ(FileDelete(Lit("moved.txt")), 148);
  EXPECT_EQ(FileDelete(Lit("\\data")), 148);  // a folder is no file
  EXPECT_EQ(FileDelete(Lit("\\")), 148);
}

struct Seen {
  std::vector<std::string> names;
  std::vector<uint16_t> attributes;
  std::vector<uint64_t> sizes;
};

// context must point to a Seen, whose three lists run in parallel. The name is copied out by its
// length, so the lists stay valid after the search, and true is returned for each entry to get the
// whole listing.
bool collect(const FoundFile& file, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->names.emplace_back(file.name.text, file.name.length);
  seen->attributes.push_back(file.attributes);
  seen->sizes.push_back(file.size);
  return true;
}

TEST_F(FilesTest, FolderListingsMatchCaseBlindAndListTheDotEntries) {
  put("D/b.FD", "12345");
  put("D/A.fd", "1");
  put("D/c.txt", "");
  put("D/README", "r");
  put("D/Sub/x", "");
  put("D/\xC3\xBC.fd", "");
  put("D/\xE4\xB8\xAD.fd", "");  // no Windows-1252 form: not reachable, not listed
  Seen all;
  EXPECT_EQ(FindFiles(Lit("\\d\\*.*"), collect, &all), 0);
  // The dot entries come first and the rest follow without regard to case, so README stands
  // between c.txt and Sub. Index 2 is A.fd, 3 is b.FD with its 5 bytes and 6 is Sub.
  EXPECT_EQ(all.names, (std::vector<std::string>{".", "..", "A.fd", "b.FD", "c.txt", "README",
                                                 "Sub", "\xFC.fd"}));
  EXPECT_EQ(all.attributes[0], attr::kDirectory);
  EXPECT_EQ(all.attributes[6], attr::kDirectory);
  EXPECT_EQ(all.attributes[2], attr::kArchive);
  EXPECT_EQ(all.sizes[3], 5u);

  Seen data;
  EXPECT_EQ(FindFiles(Lit("D\\*.FD"), collect, &data), 0);
  EXPECT_EQ(data.names, (std::vector<std::string>{"A.fd", "b.FD", "\xFC.fd"}));
  Seen one;
  EXPECT_EQ(FindFiles(Lit("D\\?.F?"), collect, &one), 0);
  EXPECT_EQ(one.names, (std::vector<std::string>{"A.fd", "b.FD", "\xFC.fd"}));
  EXPECT_EQ(FindFiles(Lit("D\\*.zz"), collect, &one), 164);

  EXPECT_EQ(FileAttributes(Lit("\\d\\sub")), attr::kDirectory);
  EXPECT_EQ(FileAttributes(Lit("\\d\\none")), 164);
  chmod((root_ + "/D/c.txt").c_str(), 0444);
  EXPECT_EQ(FileAttributes(Lit("\\d\\C.TXT")), attr::kArchive | attr::kReadOnly);
}

TEST_F(FilesTest, FileTimesInLocalTime) {
  put("t.txt", "t");
  tm local{};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 7;
  // -1 lets mktime work out whether daylight saving time applies on that day; a fixed 0 could
  // shift the hour where it does.
  local.tm_isdst = -1;
  const time_t when = mktime(&local);
  // The first entry is the access time and the second the time of the last write; the different
  // fractions show which one FileTime used.
  const timespec times[2] = {{when, 250000000}, {when, 890000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/t.txt").c_str(), times, 0), 0);
  EXPECT_EQ(FileTime(Lit("T.TXT"), filetime::kWritten, filetime::kDate), 20210304u);
  // 5:06:07 is 18367 seconds, so the result is 18367890 milliseconds since midnight.
  EXPECT_EQ(FileTime(Lit("T.TXT"), filetime::kWritten, filetime::kTimeOfDay),
            (5u * 3600 + 6 * 60 + 7) * 1000 + 890);
  EXPECT_EQ(FileTime(Lit("T.TXT"), filetime::kAccessed, filetime::kTimeOfDay),
            (5u * 3600 + 6 * 60 + 7) * 1000 + 250);
  // utimensat cannot set a creation time, so only a lower bound can be checked.
  EXPECT_GE(FileTime(Lit("T.TXT"), filetime::kCreated, filetime::kDate), 20210304u);
  EXPECT_EQ(FileTime(Lit("none.txt"), filetime::kWritten, filetime::kDate), 0u);
  EXPECT_EQ(FileTime(Lit("T.TXT"), 3, filetime::kDate), 0u);
}

// The writer's check before each write: size and names, without the times.
TEST_F(FilesTest, SizeAndLinksOfAnOpenFile) {
  put("r.dat", "0123456789");
  const uint16_t slot = open("r.dat", fileflag::kReadWrite);
  uint64_t size = 0;
  uint64_t links = 0;
  ASSERT_TRUE(FileSizeAndLinks(slot, &size, &links));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(links, 1u);
  EXPECT_EQ(FileWriteAt(slot, 10, Lit("ab")), 2);
  ASSERT_EQ(link((root_ + "/r.dat").c_str(), (root_ + "/second.dat").c_str()), 0);
  ASSERT_TRUE(FileSizeAndLinks(slot, &size, &links));
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(links, 2u);
  ASSERT_EQ(unlink((root_ + "/r.dat").c_str()), 0);
  ASSERT_EQ(unlink((root_ + "/second.dat").c_str()), 0);
  // With both names gone the open slot still reaches the file and its size, and a link count of 0
  // is what tells a writer that its file was deleted.
  ASSERT_TRUE(FileSizeAndLinks(slot, &size, &links));
  EXPECT_EQ(links, 0u);  // deleted while open
  FileStamp stamp;
  ASSERT_TRUE(FileStampOf(slot, &stamp));
  EXPECT_EQ(stamp.size, size);
  EXPECT_EQ(stamp.links, links);
  FileClose(slot);
  EXPECT_FALSE(FileSizeAndLinks(slot, &size, &links));  // closed
  EXPECT_FALSE(FileSizeAndLinks(kConsoleIn, &size, &links));
}

// Reads through an open with kNoAccessTime leave the access time; the flag changes nothing else
// (a missing file is still created, the mode is the one asked for).
TEST_F(FilesTest, NoAccessTimeOpensLeaveTheAccessTime) {
  put("a.dat", "abcdef");
  const std::string path = root_ + "/a.dat";
  // On Linux mounts with relatime a read renews an access time older than a day, so an ordinary
  // open would be noticed here.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001, older than a day
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
  const uint16_t slot = open("a.dat", fileflag::kReadWrite | fileflag::kNoAccessTime);
  char buffer[4];
  EXPECT_EQ(FileReadAt(slot, 1, 3, buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "bcd");
  EXPECT_EQ(FileWriteAt(slot, 6, Lit("g")), 1);
  EXPECT_EQ(FileReadAt(slot, 6, 1, buffer), 1);
  FileClose(slot);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(get("a.dat"), "abcdefg");

  const uint16_t created = open("b.dat", fileflag::kReadWrite | fileflag::kNoAccessTime);
  EXPECT_TRUE(exists("b.dat"));
  FileClose(created);
  const uint16_t read_only = open("a.dat", fileflag::kReadOnly | fileflag::kNoAccessTime);
  EXPECT_EQ(FileWriteAt(read_only, 0, Lit("x")), kFileFail);
  FileClose(read_only);
}

TEST_F(FilesTest, MakeFolderAndFolderPath) {
  // MakeFolder makes one level and treats an existing folder as a failure, while MakeFolderPath
  // makes the missing levels and accepts those already there.
  EXPECT_EQ(MakeFolder(Lit("\\One")), 0);
  EXPECT_TRUE(fs::is_directory(root_ + "/One"));
  EXPECT_EQ(MakeFolder(Lit("\\one")), 0xFFFF);           // exists
  EXPECT_EQ(MakeFolder(Lit("\\no\\such\\x")), 0xFFFF);   // no parent

  EXPECT_EQ(MakeFolderPath(Lit("\\Backup\\Velto\\Backups")), 0);
  EXPECT_TRUE(fs::is_directory(root_ + "/Backup/Velto/Backups"));
  EXPECT_EQ(MakeFolderPath(Lit("\\backup\\velto\\APPS\\")), 0);  // found case-blind
  EXPECT_TRUE(fs::is_directory(root_ + "/Backup/Velto/APPS"));
  EXPECT_EQ(MakeFolderPath(Lit("\\BACKUP\\VELTO")), 0);  // exists already
  EXPECT_EQ(MakeFolderPath(Lit("C:\\x\\y")), 0);
  EXPECT_TRUE(fs::is_directory(root_ + "/x/y"));

  // A name without a separator is refused as a bad path and left as the pending message; a file in
  // the middle of the path fails with 0xFFFF.
  EXPECT_EQ(MakeFolderPath(Lit("plain")), 163);
  EXPECT_EQ(Str(PendingMessage()), "plain");
  put("file", "f");
  EXPECT_EQ(MakeFolderPath(Lit("\\file\\sub")), 0xFFFF);
}

TEST_F(FilesTest, NamesStayInsideTheRootAndCrossAsWindows1252) {
  EXPECT_EQ(FileWriteByName(Lit("..\\..\\..\\escape.txt"), kFileEnd, Lit("e")), 1);
  EXPECT_EQ(get("escape.txt"), "e");
  // The folder tmp below the root has to exist for the next write, which then proves that a
  // leading / means the device root: the system's own /tmp gets no such file.
  ASSERT_EQ(MakeFolder(Lit("tmp")), 0);
  EXPECT_EQ(FileWriteByName(Lit("/tmp/zuda-escape.txt"), kFileEnd, Lit("e")), 1);
  EXPECT_EQ(get("tmp/zuda-escape.txt"), "e");
  EXPECT_FALSE(fs::exists("/tmp/zuda-escape.txt"));

  EXPECT_EQ(FileWriteByName(Lit("\xE1rbol.txt"), kFileEnd, Lit("a")), 1);
  EXPECT_TRUE(exists("arbol.txt"));
  EXPECT_EQ(FileWriteByName(Lit("\xFC" "ber.txt"), kFileEnd, Lit("u")), 1);
  EXPECT_TRUE(exists("\xC3\xBC" "ber.txt"));
  EXPECT_EQ(FileExists(Lit("\xDC" "BER.TXT")), 0);
  Seen seen;
  // Listings hand names back in Windows-1252, the form in which the calls above take them.
  EXPECT_EQ(FindFiles(Lit("*ber.txt"), collect, &seen), 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"\xFC" "ber.txt"}));
}

// Symbolic links inside the root: those that stay inside are followed; those that lead outside
// it (a file, a folder, a name not made yet, the root's parent, a loop) are refused by every
// call, with 163 and the name as pending message where the call reports errors, and are left out
// of listings.
class LinkedRootTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    char folder[] = "/tmp/zuda-outside-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    outside_ = folder;
    std::ofstream(outside_ + "/secret.txt") << "s";
    put("data/real.txt", "r");
    // The first three stay inside: an absolute target, a relative one and a folder. The rest lead
    // out to a file, a folder, a file that does not exist and the root's parent, and the last
    // points to itself.
    link(root_ + "/data/real.txt", "in.txt");
    link("data/real.txt", "rel.txt");
    link("data", "indir");
    link(outside_ + "/secret.txt", "out.txt");
    link(outside_, "outdir");
    link(outside_ + "/new.txt", "dangling.txt");
    link("..", "up");
    link("loop", "loop");
  }
  void TearDown() override {
    fs::remove_all(outside_);
    FilesTest::TearDown();
  }
  // Makes a symbolic link and, inside this class, hides the hard-link function of the same name.
  // The target is stored as written, so a relative one is taken from the root, where the link
  // lies.
  void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/" + name).c_str()), 0) << name;
  }
  // The code of a quiet open and the pending message it left.
  std::string refusal(const std::string& name, uint16_t flags) {
    ClearPendingMessage();
    const uint16_t slot = FileOpen(text(name), static_cast<uint16_t>(flags | fileflag::kQuiet));
    // A slot that was obtained is given back at once, so repeated calls do not use up the slots.
    if (slot >= kFirstFileSlot && slot < kFileSlotCount) {
      FileClose(slot);
      return "opened";
    }
    return std::to_string(slot);
  }
  std::string outside_;
};

TEST_F(LinkedRootTest, LinksThatStayInsideAreFollowed) {
  for (const char* name : {"in.txt", "rel.txt", "indir\\real.txt", "IN.TXT"}) {
    EXPECT_EQ(Str(FileReadWhole(StrFromC(name), 0, kToFileEnd)), "r") << name;
    EXPECT_EQ(refusal(name, fileflag::kReadWrite), "opened") << name;
  }
  EXPECT_EQ(FileWriteChecked(Lit("indir\\new.txt"), kFileEnd, Lit("n")), 0);
  EXPECT_EQ(get("data/new.txt"), "n");
  Seen seen;
  EXPECT_EQ(FindFiles(Lit("indir\\*.*"), collect, &seen), 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{".", "..", "new.txt", "real.txt"}));
  EXPECT_EQ(FileRename(Lit("indir\\new.txt"), Lit("rel2.txt")), 0);
  EXPECT_EQ(FileDelete(Lit("rel2.txt")), 0);
}

TEST_F(LinkedRootTest, LinksThatLeadOutsideAreRefused) {
  // The names cover another case, a linked folder in the middle and parts that do not exist yet;
  // each has to be refused before anything is opened or made.
  for (const char* name : {"out.txt", "OUT.TXT", "outdir\\secret.txt", "dangling.txt",
                           "up\\x.txt", "loop", "outdir\\sub\\x.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refusal(name, fileflag::kReadOnly), "163");
    EXPECT_EQ(refusal(name, fileflag::kReadWrite), "163");
    // kWrite empties a file that exists, so a refusal that came after the open would already have
    // changed something outside.
    EXPECT_EQ(refusal(name, fileflag::kWrite), "163");
    ClearPendingMessage();
    EXPECT_EQ(FileOpen(StrFromC(name), fileflag::kReadOnly), kFileFail);
    EXPECT_EQ(Str(PendingMessage()), name);
    ClearPendingMessage();
    EXPECT_EQ(StrCheck(FileReadWhole(StrFromC(name), 0, kToFileEnd)), 163);
    EXPECT_EQ(Str(PendingMessage()), name);
    ClearPendingMessage();
    EXPECT_EQ(FileWriteChecked(StrFromC(name), kFileEnd, Lit("w")), 163);
    EXPECT_EQ(FileWriteChecked(StrFromC(name), kFileReplace, Lit("w")), 163);
    EXPECT_EQ(FileWriteByName(StrFromC(name), kFileEnd, Lit("w")), kFileFail);
    EXPECT_EQ(FileSizeByName(StrFromC(name)), 0u);
    ClearPendingMessage();
    EXPECT_EQ(FileDelete(StrFromC(name)), 163);
    EXPECT_EQ(Str(PendingMessage()), name);
    // A link that leads outside is refused on both sides of a rename, as the source and as the
    // target.
    EXPECT_EQ(FileRename(StrFromC(name), Lit("moved.txt")), 163);
    EXPECT_EQ(FileRename(Lit("data\\real.txt"), StrFromC(name)), 163);
    EXPECT_NE(FileExists(StrFromC(name)), 0);
    EXPECT_NE(MakeFolderPath(text(std::string(name) + "\\sub")), 0);
  }
  ClearPendingMessage();
  EXPECT_EQ(FindFiles(Lit("outdir\\*.*"), nullptr, nullptr), 163);
  EXPECT_EQ(Str(PendingMessage()), "outdir\\*.*");
  // Nothing outside was read into, written, made, moved or deleted.
  std::vector<std::string> left;
  // A write through dangling.txt would have made new.txt here and a delete through outdir would
  // have removed secret.txt, so the unchanged list covers both.
  for (const auto& entry : fs::directory_iterator(outside_)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(get("data/real.txt"), "r");
  // The root's listing leaves out the links that lead outside.
  Seen seen;
  EXPECT_EQ(FindFiles(Lit("*.*"), collect, &seen), 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{".", "..", "data", "in.txt", "indir",
                                                  "rel.txt"}));
}

}  // namespace
}  // namespace zuda
