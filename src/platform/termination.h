// Ending the program on a request from outside: SIGTERM, SIGHUP and SIGINT (a closed terminal,
// a system shutdown, kill). Such a signal must not end the program in the middle of a record
// write, nor before the open data files are closed (their indexes written, their marks and locks
// removed) and the terminal is given back.
//
// States:
//   not installed --TerminationInstall--> armed --signal--> pending --checkpoint--> ended
// While armed, the handler of the three signals only notes the signal (an async-signal-safe
// flag) and returns; the system call the program was waiting in (a read of the terminal or of
// standard input) is interrupted, not restarted, so the wait returns. Nothing else happens in
// the handler. The program acts on the request at its checkpoints, places where no record write
// is under way: the message queue between messages (MessagePeek, MessageWait), the input waits
// of the back ends, the cancel check of procedures and reports, and the loop of zuda-tool load
// between records. TerminationCheckpoint then runs the callback the program registered (it
// closes every data file), stops the window system's back end (the terminal is restored) and
// ends the process with exit code 128 + the signal's number.
//
// A second of the three signals while the first is still pending (a program stuck in a long
// computation that reaches no checkpoint) takes the signal's default action at once, after the
// terminal has been restored by the emergency restore the terminal back end registered.
//
// A signal that was ignored when the handlers are installed (nohup) stays ignored. SIGXFSZ is
// ignored from TerminationInstall on: a write beyond the file size limit (ulimit -f) then fails
// with an error the file layer reports, instead of killing the program.
#pragma once

#include <csignal>

namespace zuda {

// Runs at the checkpoint that acts on a request, before the process ends; receives the signal.
using TerminationCallback = void (*)(int signal) noexcept;

// Installs the handlers of SIGTERM, SIGHUP and SIGINT and ignores SIGXFSZ. The callback may be
// null. Installing again replaces the callback.
void TerminationInstall(TerminationCallback callback) noexcept;
// Whether the handlers are installed for this signal (the terminal back end then leaves it).
bool TerminationHandles(int signal) noexcept;

namespace detail {
extern volatile std::sig_atomic_t g_termination_signal;
}  // namespace detail

// The signal of a request not yet acted on, or 0. One load of a flag: cheap enough for every
// message.
inline int TerminationPending() noexcept { return detail::g_termination_signal; }

// When a request is pending: the callback, the back end stopped, standard streams flushed, and
// the process ends with exit code 128 + signal. Otherwise nothing.
void TerminationCheckpoint() noexcept;

// The restore of the terminal that the second signal runs before the default action: async-
// signal-safe calls only. Null removes it.
void TerminationSetEmergencyRestore(void (*restore)() noexcept) noexcept;

// For tests: forgets a pending request and removes the handlers (the dispositions before
// TerminationInstall come back; SIGXFSZ too).
void TerminationResetForTest() noexcept;
// For tests: the request as the handler notes it, without a signal.
void TerminationRequestForTest(int signal) noexcept;

}  // namespace zuda
