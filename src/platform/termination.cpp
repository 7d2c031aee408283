// Ending the program on SIGTERM, SIGHUP and SIGINT at a checkpoint; see termination.h.
#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/backend.h"

namespace zuda {

namespace detail {
volatile std::sig_atomic_t g_termination_signal = 0;
}  // namespace detail

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

struct Installed {
  bool armed[kSignalCount] = {};
  struct sigaction previous[kSignalCount] = {};
  bool file_size_ignored = false;
  struct sigaction previous_file_size {};
};

Installed g_installed;
TerminationCallback g_callback = nullptr;
std::atomic<void (*)() noexcept> g_emergency_restore{nullptr};
bool g_acting = false;  // the checkpoint is running the callback

size_t indexOf(int signal) noexcept {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kEndingSignals[i] == signal) return i;
  }
  return kSignalCount;
}

// The first signal is noted and nothing else; a later one, while that is pending, takes the
// default action at once (the terminal restored first).
void onEndingSignal(int signal) {
  const int saved_errno = errno;
  if (detail::g_termination_signal == 0) {
    detail::g_termination_signal = signal;
    errno = saved_errno;
    return;
  }
  if (auto restore = g_emergency_restore.load(std::memory_order_relaxed)) restore();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // blocked while this handler runs: delivered as it returns
  errno = saved_errno;
}

}  // namespace

void TerminationInstall(TerminationCallback callback) noexcept {
  g_callback = callback;
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (g_installed.armed[i]) continue;
    struct sigaction previous {};
    if (sigaction(kEndingSignals[i], nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;  // ignored by whoever started us (nohup)
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    // No SA_RESTART: a wait for input returns when the signal comes, so the request is seen.
    action.sa_flags = 0;
    if (sigaction(kEndingSignals[i], &action, nullptr) != 0) continue;
    g_installed.previous[i] = previous;
    g_installed.armed[i] = true;
  }
  if (!g_installed.file_size_ignored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGXFSZ, &ignore, &g_installed.previous_file_size) == 0) {
      g_installed.file_size_ignored = true;
    }
  }
}

bool TerminationHandles(int signal) noexcept {
  const size_t i = indexOf(signal);
  return i < kSignalCount && g_installed.armed[i];
}

void TerminationCheckpoint() noexcept {
  const int signal = detail::g_termination_signal;
  if (signal == 0 || g_acting) return;
  g_acting = true;
  if (g_callback != nullptr) g_callback(signal);
  WindowSystemEndBackend();
  std::fflush(nullptr);
  _exit(128 + signal);
}

void TerminationSetEmergencyRestore(void (*restore)() noexcept) noexcept {
  g_emergency_restore.store(restore, std::memory_order_relaxed);
}

void TerminationResetForTest() noexcept {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (!g_installed.armed[i]) continue;
    sigaction(kEndingSignals[i], &g_installed.previous[i], nullptr);
    g_installed.armed[i] = false;
  }
  if (g_installed.file_size_ignored) {
    sigaction(SIGXFSZ, &g_installed.previous_file_size, nullptr);
    g_installed.file_size_ignored = false;
  }
  g_callback = nullptr;
  g_acting = false;
  detail::g_termination_signal = 0;
}

void TerminationRequestForTest(int signal) noexcept { detail::g_termination_signal = signal; }

}  // namespace zuda
