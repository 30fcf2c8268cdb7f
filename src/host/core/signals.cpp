#include "host/core/signals.h"

#include <cstddef>
#include <iterator>

#include "host/core/host.h"

namespace vague::host::signals {

namespace {

volatile std::sig_atomic_t g_pending = 0;
void (*volatile g_emergency)() = nullptr;
bool g_installed = false;
struct sigaction g_previous[std::size(kEndSignals)];

extern "C" void OnEndSignal(int signal) {
    if (g_pending == 0) {
        g_pending = signal;
        return;
    }
    // The first one was not handled yet: the run is stuck. Put back what
    // must be put back and end now, by the signal.
    if (void (*restore)() = g_emergency)
        restore();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace

void Install() {
    if (g_installed)
        return;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigfillset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        sigaction(kEndSignals[i], nullptr, &g_previous[i]);
        // Ignored by whoever started the run (nohup, a background job of a
        // shell without job control): it stays ignored.
        if (g_previous[i].sa_handler != SIG_IGN)
            sigaction(kEndSignals[i], &action, nullptr);
    }
    g_installed = true;
}

void Restore() {
    if (!g_installed)
        return;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

bool Installed() {
    return g_installed;
}

int Pending() {
    return g_pending;
}

void CheckPending() {
    if (int signal = g_pending)
        throw HostStop{128 + signal, ""};
}

void RaisePending() {
    int signal = g_pending;
    Restore();
    if (signal == 0)
        return;
    // The handler the program found may have been one of its caller's; the
    // process ends by the signal whatever it was.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

void SetEmergencyRestore(void (*restore)()) {
    g_emergency = restore;
}

void AddTo(sigset_t& set) {
    for (int s : kEndSignals)
        sigaddset(&set, s);
}

void RemoveFrom(sigset_t& set) {
    for (int s : kEndSignals)
        sigdelset(&set, s);
}

void ClearPendingForTest() {
    g_pending = 0;
}

}  // namespace vague::host::signals
