// MantAuto and the registration of the application's verbs; see mant_auto.h.
#include "app/mant_auto.h"

#include "app/generator.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shell/commands.h"
#include "maint/mant_frame.h"

namespace zuda {
namespace {

constexpr uint16_t kNoFileNumber = 0xFFFF;

// The file number of the argument's first item; kNoFileNumber for a number out of range.
uint16_t fileNumberOf(StrVal argument) noexcept {
  const int32_t n = NumberReading(TrimBlanks(Item(argument, ',', 1), kTrimBoth));
  return n >= 0 && n <= 0xFFFE ? static_cast<uint16_t>(n) : kNoFileNumber;
}

// Deletes the generated screen file and its parameter file when they are still there.
void removeScreenFile(StrVal window_argument) noexcept {
  AreaFrame frame;
  const StrVal file = NameOfKind(Item(window_argument, ',', 1), kind::kScreen);
  if (!file.IsError() && file.length != 0 && FileExists(file) == 0) (void)FileDelete(file);
  // The view's parameter file, when the generator wrote one.
  const StrVal parameters = ParametersOfScreen(file);
  if (!parameters.IsError() && parameters.length != 0 && FileExists(parameters) == 0) {
    (void)FileDelete(parameters);
  }
}

}  // namespace

ErrCode MantAutoCommand(StrVal argument, uint16_t flags) noexcept {
  if (const ErrCode e = StrCheck(argument)) return e;
  AreaFrame frame;
  // A number out of range takes the current file, as every other number that names no file.
  uint16_t file = fileNumberOf(argument);
  if (file == kNoFileNumber) file = 0;
  const StrVal window = GenerateViewScreen(file);
  if (const ErrCode e = StrCheck(window)) return e;
  if (window.length == 0) return err::kFileIo;  // the screen file could not be created
  const ErrCode result = OpenMaintenanceWindow(window, flags != 0 ? flags : kMantAutoFlags);
  removeScreenFile(window);
  return result;
}

void InstallApplicationVerbs() noexcept { SetVerbHandler(verb::kMantAuto, MantAutoCommand); }

}  // namespace zuda
