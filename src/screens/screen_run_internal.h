// Pieces of the screen run time shared by its source files (not for other modules).
#pragma once

#include "core/blocks.h"
#include "screens/screen_run.h"

namespace zuda::screenrun {

// Record table slot of the running screens.
inline constexpr uint16_t kScreenSlot = 5;
// Owner tag of the screens' blocks.
inline constexpr uint16_t kScreenOwnerTag = owner::kScreens;
// _SCRSTAT bit set when the next-field step wraps inside the index area.
inline constexpr uint16_t kScrStatIndexWrap = 16;

// The current screen and its definition; both null when there is none (or its definition is
// gone, which only a bug can cause).
struct Current {
  uint16_t index = kNotFound;
  ScreenInstance* screen = nullptr;
  ScreenDef* def = nullptr;
};
Current CurrentScreen() noexcept;

// The control of field n on the screen's window, or none.
WindowHandle FieldControl(const ScreenInstance& screen, uint16_t n) noexcept;
// The field number of a control of the screen's window (identifier 2000..2999), else 0.
uint16_t FieldOfControl(const ScreenInstance& screen, WindowHandle control) noexcept;
// True for a check box control (a logical field shown as one).
bool IsCheckBox(WindowHandle control) noexcept;
// Type letters of numeric fields ("NL123456789").
bool NumericType(char type) noexcept;
// A field that can take the focus: editing order not 0 and not hidden.
bool Editable(const ScreenField& field) noexcept;

}  // namespace zuda::screenrun
