// The dictionary loader: the input is ZUDICC.DAT, then ZUREL.DAT after a separator line. After
// the load every declared file is opened, walked and closed, so that whatever the loader accepts
// is usable by the record engine.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 16384) return -1;
  fuzz::Begin();
  const auto parts = fuzz::Split(data, size, 2);
  fuzz::Put("app/ZUDICC.DAT", parts[0]);
  if (!parts[1].empty()) fuzz::Put("app/ZUREL.DAT", parts[1]);
  if (DictionaryLoader(Lit("\\app"), Lit("ZU"), kDefaultDataFolder) == 0) {
    (void)AssignFileNumberVariables();
    for (uint16_t f = 1; f <= DictFileCount(); ++f) {
      AreaFrame frame;
      FileList(FilePathKind::kData);
      RelationText(f);
      for (uint16_t n = 1; n <= FileFieldCount(f); ++n) FieldRefText(f, n);
      if (OpenDataFile(f, 0) > 2) continue;
      (void)ClearRecordBuffer(f);
      (void)InsertRecord(f);
      MoveRecord(f, 0);
      (void)CloseDataFile(f);
    }
  }
  fuzz::End();
  return 0;
}
