// What a maintenance window does before it writes a record or replaces the record on screen.
//
// Before a write (a save, and the saves of NEW and the moves when the record changed):
//   1. a new record (not read from the file) takes the defaults its fields show, as passing
//      through them would: a blank date shows today and stores today;
//   2. the check (ALARM$) of every editable field runs, also of the fields the user never left;
//      the first that refuses gets the focus with its message and nothing is written.
// Before a key search or a search dialog replaces the record on screen: when data fields (the
// fields that are no key field of the current index) hold values the user typed and did not
// save, message 0018 asks first; No keeps the screen as it is.
#include "core/string_area.h"
#include "core/text.h"
#include "maint/maint.h"
#include "maint/maint_internal.h"
#include "messages/catalog.h"
#include "screens/dialogs.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"

namespace zuda {

ErrCode MantPrepareWrite(bool newRecord) noexcept {
  if (newRecord) {
    if (const ErrCode e = ScreenStoreShownDefaults()) {
      if (e >= err::kFirstError) return e;
    }
  }
  return ScreenCheckEditableFields();
}

bool MantDataFieldsEdited() noexcept {
  const MantScreen m = MantCurrentScreen();
  if (m.screen == nullptr) return false;
  const uint16_t count = m.def->field_count;
  for (uint16_t n = 1; n <= count; ++n) {
    const MantScreen again = MantCurrentScreen();
    if (again.screen == nullptr) return false;
    const int16_t state = again.def->fields[n - 1].edit_state;
    if (state == editstate::kReadOnly || state == editstate::kHidden || MantIsKeyField(n)) {
      continue;
    }
    AreaFrame frame;
    const StrVal now = ScreenFieldValue(n);
    const StrVal before = ScreenSavedFieldValue(n);
    if (now.IsError() || before.IsError()) continue;
    if (!StrEqual(now, before)) return true;
  }
  return false;
}

bool MantConfirmDroppingEdits() noexcept {
  if (!MantDataFieldsEdited()) return true;
  return Confirm(MessageText("0018"));
}

}  // namespace zuda
