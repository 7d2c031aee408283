// The hook table: see hooks.h.
#include "expr/hooks.h"

namespace zuda {

namespace {

// Holds the process-wide callback array, each function kept beside the tag it was registered with;
// a lookup tests the slot number before it indexes the array.
struct HookSlot {
  HookFunction function = nullptr;
  HookSignature signature = HookSignature::kNone;
};

HookSlot g_hooks[kHookSlots];

}  // namespace

uint16_t HookRegister(HookFunction function, uint16_t slot, HookSignature signature) noexcept {
  if (slot >= kHookSlots) return kHookRefused;
  g_hooks[slot].function = function;
  // Clearing the tag with the function keeps HookSignatureOf from reporting a signature for an
  // emptied slot.
  g_hooks[slot].signature = function != nullptr ? signature : HookSignature::kNone;
  return slot;
}

HookFunction HookGet(uint16_t slot) noexcept {
  return slot < kHookSlots ? g_hooks[slot].function : nullptr;
}

HookFunction HookGet(uint16_t slot, HookSignature signature) noexcept {
  // Asking for kNone matches an empty slot, whose function is null.
  if (slot >= kHookSlots || g_hooks[slot].signature != signature) return nullptr;
  return g_hooks[slot].function;
}

HookSignature HookSignatureOf(uint16_t slot) noexcept {
  return slot < kHookSlots ? g_hooks[slot].signature : HookSignature::kNone;
}

void HookTableClear() noexcept {
  for (HookSlot& h : g_hooks) h = HookSlot{};
}

}  // namespace zuda
