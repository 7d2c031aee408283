// Pieces shared by the maintenance window's own files only.
#pragma once

#include "core/strval.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"

namespace zuda {

// The current screen and its definition (both null when there is none). Pointers are valid
// until the next call that may open or close a screen or build a definition.
struct MantScreen {
  uint16_t index = kNotFound;
  ScreenInstance* screen = nullptr;
  ScreenDef* def = nullptr;
};
MantScreen MantCurrentScreen() noexcept;

// Before a record is written (maint_save.cpp): a new record takes the defaults its fields show,
// then every editable field's check runs; the first refusal gets the focus and its message, and
// its code is the result (0: write).
[[nodiscard]] ErrCode MantPrepareWrite(bool newRecord) noexcept;
// Whether fields other than the key fields of the current index hold values that differ from
// the values as the record was shown (typed and not saved).
bool MantDataFieldsEdited() noexcept;
// True when the record on screen may be replaced: nothing typed in its data fields, or message
// 0018 answered Yes.
bool MantConfirmDroppingEdits() noexcept;

}  // namespace zuda
