#include "host/core/run_loop.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/core/exit_echo.h"
#include "host/core/signals.h"
#include "host/core/video_view.h"

namespace vague::host {

namespace {

// Calls the backend's WaitEnds on every way out of a wait.
class WaitScope {
  public:
    explicit WaitScope(Backend& backend) : backend_(backend) { backend_.WaitBegins(); }
    ~WaitScope() { backend_.WaitEnds(); }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

  private:
    Backend& backend_;
};

}  // namespace

void Backend::WriteExitEcho(std::string_view echo) {
    std::fwrite(echo.data(), 1, echo.size(), stdout);
    std::fflush(stdout);
}

RunLoopHost::RunLoopHost(std::unique_ptr<Backend> backend, RunLoopSettings settings)
    : backend_(std::move(backend)),
      settings_(std::move(settings)),
      player_(settings_.script),
      clock_(settings_.now) {}

RunLoopHost::~RunLoopHost() {
    if (settings_.end_signals)
        signals::Restore();
}

void RunLoopHost::Attach(Machine& machine) {
    machine_ = &machine;
    backend_->Attach(machine, clock_);
    // The program's time starts now, after whatever the backend did first.
    clock_ = RealClock(settings_.now);
    if (settings_.end_signals)
        signals::Install();
}

int RunLoopHost::Finish(int exit_code) {
    backend_->Close();
    if (settings_.exit_echo && machine_) {
        bool colors = isatty(STDOUT_FILENO) != 0;
        std::string echo = settings_.echo_depth
                               ? RenderExitEcho(*machine_, colors, *settings_.echo_depth)
                               : RenderExitEcho(*machine_, colors);
        backend_->WriteExitEcho(echo);
    }
    backend_->Closed();
    std::fflush(stderr);
    // Ended by a signal: the process now ends by it, as a shell expects.
    if (settings_.end_signals)
        signals::RaisePending();
    return exit_code;
}

void RunLoopHost::CheckSignals() const {
    if (settings_.end_signals)
        signals::CheckPending();
}

void RunLoopHost::WaitUntil(std::uint64_t dots) {
    CheckSignals();
    if (VideoView(*machine_).graphics())
        backend_->Open();
    if (dots <= clock_.NowDots())
        return;
    Serve(clock_.WakeNs(dots), false);
    clock_.Arrived(dots);
}

void RunLoopHost::KeyboardService(bool wait_for_key) {
    CheckSignals();
    TakeScript();
    backend_->KeyboardCalled(wait_for_key);
    if ((wait_for_key && machine_->keyboard().empty()) || VideoView(*machine_).graphics())
        backend_->Open();
    Serve(0, wait_for_key);
}

// The --keys script types its keystrokes as the user would, before and
// between the user's own. Used up, it leaves the keyboard to the user; a
// snapshot token has no meaning here and is passed.
void RunLoopHost::TakeScript() {
    Keyboard& keyboard = machine_->keyboard();
    std::size_t before = keyboard.size();
    player_.Take(keyboard, timing::RefreshIndex(clock_.NowDots()), nullptr);
    if (keyboard.size() > before)
        backend_->ScriptTyped(keyboard.size() - before);
}

// Takes input and shows frames until the real clock reaches `until_ns` (0:
// just once), or, with `until_key`, until a keystroke waits in the BIOS
// buffer.
void RunLoopHost::Serve(std::uint64_t until_ns, bool until_key) {
    Keyboard& keyboard = machine_->keyboard();
    WaitScope scope(*backend_);
    for (;;) {
        CheckSignals();
        backend_->Poll(clock_.RealNs());
        if (until_key)
            TakeScript();
        std::uint64_t now = clock_.RealNs();
        bool done = until_key ? !keyboard.empty() : now >= until_ns;
        if (done && !until_key && until_ns != 0)
            return;  // the program acts now: what is on screen is not complete
        std::uint64_t refresh = timing::RefreshIndex(clock_.NowDots());
        backend_->Present(refresh, now);
        if (done)
            return;
        std::uint64_t wake = until_key ? kNeverNs : until_ns;
        if (auto next = backend_->NextWakeNs(refresh))
            wake = std::min(wake, *next);
        if (until_key) {
            if (auto held = player_.HeldUntil(refresh))
                wake = std::min(wake, clock_.RealNsAt(*held * timing::kDotsPerFrame));
        }
        backend_->SleepUntil(wake);
    }
}

}  // namespace vague::host
