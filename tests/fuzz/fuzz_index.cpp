// Index files: the input is a data file of 8-byte records and, after a separator line, its
// index file. A dictionary declares the file with two keys (bytes 1-4 and 5-8). The file is
// opened with its index, walked forward and backward by both keys, searched, and changed by an
// insert, an update and a delete, then closed (which writes the index when it changed) and
// opened once more.
#include "fuzz_harness.h"

namespace {

constexpr char kDictionary[] =
    "01*\\app*01ITEMS\r\n"
    "01         4 ACODE\r\n"
    "01         4 ANAME\r\n"
    "31 by code <   1  4\r\n"
    "31 by name <   5  4\r\n";

void walk(uint16_t f) {
  using namespace zuda;
  for (uint16_t k = 1; k <= 2; ++k) {
    SetCurrentKey(f, k);
    uint16_t status = MoveRecord(f, moveflag::kTop);
    for (int i = 0; i < 300 && status == 0; ++i) status = MoveRecord(f, moveflag::kNext);
    status = MoveRecord(f, moveflag::kBottom);
    for (int i = 0; i < 300 && status == 0; ++i) status = MoveRecord(f, moveflag::kPrevious);
    AreaFrame frame;
    FindRecord(f, k, Lit("BETA"), 0);
    FindRecord(f, k, Lit("0002"), 0);
    FindRecord(f, k, Lit(""), 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 65536) return -1;
  fuzz::Begin();
  const auto parts = fuzz::Split(data, size, 2);
  fuzz::Put("app/TTDICC.DAT", kDictionary);
  fuzz::Put("app/items.FD", parts[0]);
  fuzz::Put("app/items.DIR", parts[1]);
  if (LoadDictionary(Lit("TT"), Lit("\\app"), kDefaultDataFolder) == 0) {
    const uint16_t f = 1;
    if (OpenDataFile(f, openflag::kMakeCurrent) <= 2) {
      walk(f);
      SetCurrentKey(f, 1);
      (void)ClearRecordBuffer(f);
      (void)WriteField(f, 1, Lit("NEW1"));
      (void)WriteField(f, 2, Lit("0000"));
      (void)InsertRecord(f);
      if (MoveRecord(f, moveflag::kTop) == 0) {
        (void)WriteField(f, 2, Lit("ZZZZ"));
        (void)UpdateRecord(f);
      }
      if (MoveRecord(f, moveflag::kBottom) == 0) (void)DeleteRecord(f, 0);
      walk(f);
      (void)CloseDataFile(f);
      if (OpenDataFile(f, 0) <= 2) {
        walk(f);
        (void)CloseDataFile(f);
      }
    }
  }
  fuzz::End();
  return 0;
}
