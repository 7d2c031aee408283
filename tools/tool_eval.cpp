// zuda-tool eval: evaluates each expression in one run and prints one line for each.
//
//   N text        a number, written by the evaluator's number-to-text rule (_PRECIS decimals,
//                 trailing zeros dropped; 0 is the empty text)
//   T text        a text
//   E code text   an error: its code and the system's error text (with the detail the
//                 evaluation recorded)
//
// Assignments carry over from one expression to the next. The error record is cleared after
// every expression, so each error line carries only its own detail.
#include <cstdio>
#include <string>

#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/eval.h"
#include "messages/report.h"
#include "tools/zuda_tool.h"

namespace zuda::tool {

int RunEval(const Arguments& expressions) {
  int exit_code = 0;
  std::string out;
  for (const std::string& expression : expressions) {
    AreaFrame frame;
    const StrVal text{expression.data(), static_cast<uint16_t>(expression.size() > 0xFFFF
                                                                   ? 0xFFFF
                                                                   : expression.size())};
    uint16_t kind = kKindNumber;
    const ErrCode result = Evaluate(text, &kind);
    out.clear();
    if (result >= err::kFirstError) {
      out = "E " + std::to_string(result) + " ";
      AppendEscaped(ErrorText(result), &out);
      exit_code = result;
    } else if (kind == kKindText) {
      out = "T ";
      AppendEscaped(AreaTopString(), &out);
    } else {
      out = "N ";
      AppendEscaped(NumberToText(NumberValue(AreaTopString()), Precision()), &out);
    }
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    ClearPendingMessage();
    ClearLastError();
  }
  std::fflush(stdout);
  return exit_code;
}

}  // namespace zuda::tool
