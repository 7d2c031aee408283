// Language files: the input is the document folder's VL_LANG_EN.MSJ. Every message number is
// looked up once, bare and with an inline default, which loads the file on the first lookup.
#include <cstdio>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 65536) return -1;
  fuzz::Begin();
  (void)SetDefaultLanguage();
  fuzz::Put("app/VL_LANG_EN.MSJ", std::string_view(reinterpret_cast<const char*>(data), size));
  for (unsigned code = 0; code <= 1100; code += (code < 300 ? 1 : 37)) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u", code);
    MessageText(StrFromC(text));
    std::snprintf(text, sizeof text, "%04u default", code);
    MessageText(StrFromC(text));
  }
  MessageText(Lit("12"));
  MessageText(Lit(""));
  fuzz::End();
  return 0;
}
