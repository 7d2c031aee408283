// Field checks: the ALARM$ item of a field, "message;condition".
//
// The whole item is evaluated as a condition (an empty one holds, a text result counts as
// false). When it does not hold, a quoted text at the item's start that is followed by more
// text with no operator between them is the message for the user: it is evaluated and
// bracket-expanded and becomes the pending message beside kBadUserData (Bad user data).
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/eval.h"
#include "expr/brackets.h"
#include "screens/screen_def.h"

namespace zuda {

namespace {

bool operatorCharacter(uint8_t c) noexcept {
  switch (c) {
    case '+': case '-': case '*': case '/': case '=': case '<': case '>':
    case '&': case '|': case '!': case '^': case '%': case '.':
      return true;
    default:
      return false;
  }
}

// The leading quoted literal of an item when a message stands there (quotes included), else
// an empty view.
StrVal leadingMessage(StrVal item) noexcept {
  if (item.length < 2 || (item[0] != '\'' && item[0] != '"')) return kEmptyText;
  const uint16_t close = FindChar(item, 1, static_cast<char>(item[0]), true);
  if (close == kNotFound) return kEmptyText;
  uint16_t next = static_cast<uint16_t>(close + 1);
  while (next < item.length && (item[next] == ' ' || item[next] == '\t')) ++next;
  if (next >= item.length || operatorCharacter(item[next])) return kEmptyText;
  return StrVal{item.text, static_cast<uint16_t>(close + 1)};
}

}  // namespace

ErrCode ScreenFieldCheck(const ScreenDef& def, uint16_t n) noexcept {
  if (n == 0 || n > def.field_count) return err::kDataOutBound;
  AreaFrame frame;
  // The item is copied: evaluation may reach variables and screens that change the table.
  const StrVal item = AreaPushCopy(ScreenFieldParam(def, n, fieldref::kAlarm));
  if (const ErrCode e = StrCheck(item)) return e;
  if (item.length == 0) return 0;
  const ErrCode truth = EvaluateTruth(item);
  if (truth == 1) return 0;
  if (truth != 0) {
    // An evaluation error: the field it belongs to goes with it.
    SetPendingMessage(truth, ScreenFieldVarName(def, n), true);
    return truth;
  }
  const StrVal literal = leadingMessage(item);
  if (literal.length != 0) {
    StrVal message = EvaluateText(literal);
    if (!message.IsError()) message = ExpandBrackets(message, 0);
    SetPendingMessage(0, message.IsError() ? literal : message, false);
  }
  return err::kBadUserData;
}

}  // namespace zuda
