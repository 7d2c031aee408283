// FieldSpec lists: the input is an Accept text (a FieldSpec list, optionally " /" and the
// dialog's parameter block). It is normalised, split, parsed and laid out, its signature taken,
// and the fields built into a screen definition that is released again; with the demo
// dictionary loaded, so that field references resolve.
#include "fuzz_harness.h"
#include "screens/fieldspec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 4096) return -1;
  fuzz::Begin();
  fuzz::LoadDemoDictionary();
  {
    AreaFrame frame;
    const StrVal text =
        AcceptTextNormalize(fuzz::View(std::string_view(reinterpret_cast<const char*>(data), size)));
    if (!text.IsError()) {
      const AcceptTextParts parts = AcceptTextSplit(text);
      AcceptTextBeforeBlank(text);
      const uint16_t count = FieldSpecCount(parts.list);
      for (uint16_t i = 1; i <= count && i <= 100; ++i) {
        AreaFrame item_frame;
        const StrVal item = FieldSpecItem(parts.list, i);
        FieldSpecItemOptions(item);
        FieldSpecPartCount(item);
        FieldSpecLabelText(item, i);
      }
      {
        AreaFrame signature_frame;
        DialogSignature(parts.list);
      }
      static ScreenField fields[kMaxScreenFields];
      static FieldSpecLabel labels[kMaxScreenFields];
      FieldSpecForm form;
      if (FieldSpecBuildForm(parts.list, 40, fields, labels, &form) == 0) {
        uint16_t index = 0;
        if (ScreenDefBuild(fields, form.count, Lit("FUZZ"), parts.params, ScreenBuildOptions{},
                           &index) == 0) {
          (void)ScreenDefRelease(index);
        }
      }
    }
  }
  fuzz::End();
  return 0;
}
