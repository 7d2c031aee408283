// Device texts: the input is a device text, then (after separator lines) a text to print and
// the printer parameter file VLPRNP00.DAT. The device is opened, printed to, positioned,
// finished and closed. Serial ports stand for files in the device root.
#include "devices/devices.h"
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuda;
  if (size > 16384) return -1;
  fuzz::Begin();
  const auto parts = fuzz::Split(data, size, 3);
  if (!parts[2].empty()) fuzz::Put("VLPRNP00.DAT", parts[2]);
  {
    AreaFrame frame;
    DeviceNameOf(fuzz::View(parts[0]));
    ClassifyDevice(DeviceNameOf(fuzz::View(parts[0])));
    OutputDevice device;
    if (DeviceOpen(fuzz::View(parts[0]), &device) == 0) {
      (void)DevicePrint(&device, fuzz::View(parts[1]));
      (void)DeviceNewLine(&device);
      (void)DevicePosition(&device, 3, 10);
      (void)DevicePrint(&device, fuzz::View(parts[1]));
      (void)DevicePosition(&device, 1, 1);
      (void)DeviceWriteRaw(&device, fuzz::View(parts[1]));
      (void)DeviceFinish(&device, false);
    }
    (void)DeviceClose(&device);
  }
  fuzz::End();
  return 0;
}
