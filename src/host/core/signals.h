#pragma once
// The signals that end a run (SIGINT from Ctrl+C, SIGTERM, SIGHUP, SIGQUIT),
// handled the same way for every host. The handler only notes the signal;
// the host sees it at its next call or wake-up (CheckPending ends the run
// with HostStop 128 + the signal), puts back what it changed, prints the
// exit echo, and then RaisePending ends the process by that signal, as a
// shell expects of a program stopped by Ctrl+C.
//
// A second signal before the first was handled means the run is stuck
// somewhere: the handler then runs the host's emergency routine (which must
// be async-signal-safe, like the terminal's restore of its modes) and ends
// the process by the signal at once.

#include <csignal>

namespace vague::host::signals {

// The signals this unit handles.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs the handlers (once; later calls do nothing) and remembers the
// ones they replace; a signal found ignored (nohup) stays ignored.
void Install();
// Puts the replaced handlers back. Harmless when not installed.
void Restore();
bool Installed();

// The first signal noted since Install, or 0.
int Pending();
// Throws HostStop{128 + signal} when a signal was noted.
void CheckPending();
// Restores the handlers and, when a signal was noted, ends the process by
// it. Returns only when none was.
void RaisePending();

// The async-signal-safe routine a second signal runs before the process
// ends (nullptr: none).
void SetEmergencyRestore(void (*restore)());

// Adds the end signals to `set`, or takes them out of it: a host that
// blocks them outside its waits (so none slips in between its check and
// its sleep) lets them in during the wait with the mask of ppoll.
void AddTo(sigset_t& set);
void RemoveFrom(sigset_t& set);

// For tests: forget a noted signal, as if none had come.
void ClearPendingForTest();

}  // namespace vague::host::signals
