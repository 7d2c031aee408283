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

}  // namespace zuda
