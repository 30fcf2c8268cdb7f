#pragma once
// The one run loop of the hosts that show the virtual PC to a person on the
// real clock (the window, the terminal, the page). The loop owns what they
// all do the same way: the machine's clock on real time, the --keys script
// typed as the user would (its waits counted in refreshes), the end signals,
// the lazy opening of the display, the wake-up computation and the exit
// echo. A host is a Backend: a few calls that take its input, present a
// frame and sleep until a time or until input comes.
//
// While the program waits (for a time, or for a key with an empty buffer)
// the loop takes input, presents what is due and sleeps until the earliest
// of: the end of the wait, the backend's own next work (a frame due, a
// pending escape sequence), the end of the script's wait when the program
// waits for a key. A timed wait that has reached its end returns at once,
// without presenting: the program acts now, and what is on screen may not
// be complete.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "host/core/host.h"
#include "host/core/key_script.h"
#include "host/core/real_clock.h"
#include "host/core/term_color.h"

namespace vague::host {

// A wake-up time without end.
constexpr std::uint64_t kNeverNs = UINT64_MAX;

class Backend {
  public:
    virtual ~Backend() = default;

    // The machine exists and the program is about to start; the clock starts
    // after this returns (the terminal asks its questions here).
    virtual void Attach(Machine& machine, const RealClock& clock) = 0;
    // Takes the display (opens the window, takes over the terminal) unless
    // it has it; throws HostStop when it cannot. Called when the program
    // first waits for a key with an empty buffer or shows mode 13h.
    virtual void Open() {}
    // A wait of the program begins and ends (also when it ends by HostStop).
    virtual void WaitBegins() {}
    virtual void WaitEnds() {}
    // Takes the input that arrived and types it into the machine's keyboard.
    virtual void Poll(std::uint64_t now_ns) = 0;
    // Shows the machine's screen at refresh `refresh` when a frame is due.
    virtual void Present(std::uint64_t refresh, std::uint64_t now_ns) = 0;
    // The real time of the backend's next work without input (a frame due
    // by itself, an escape sequence's time-out), if any.
    virtual std::optional<std::uint64_t> NextWakeNs(std::uint64_t refresh) = 0;
    // Sleeps until real time `wake_ns` (kNeverNs: no end) or until input
    // comes, whichever is first; may return earlier.
    virtual void SleepUntil(std::uint64_t wake_ns) = 0;
    // The program calls the keyboard service, to read (`wait_for_key`) or
    // to peek, before the loop serves it (the terminal is taken over at the
    // first read even when a key is waiting).
    virtual void KeyboardCalled(bool wait_for_key) { (void)wait_for_key; }
    // The script typed `count` keystrokes into the buffer.
    virtual void ScriptTyped(std::size_t count) { (void)count; }
    // The run ended: the backend gives the display back (the exit echo
    // follows), and after the echo says what it must.
    virtual void Close() {}
    // Writes the exit echo (by default on standard output, at once).
    virtual void WriteExitEcho(std::string_view echo);
    virtual void Closed() {}
};

struct RunLoopSettings {
    KeyScript script;  // typed before the user's keys
    // The end signals (Ctrl+C) end the run at the next wake, and the
    // process by the signal once the display is given back.
    bool end_signals = true;
    // The last text screen printed on standard output at the end.
    bool exit_echo = true;
    std::optional<term::ColorDepth> echo_depth;  // none: the terminal's
    RealClock::NowFunction now = RealClock::MonotonicNs;
};

class RunLoopHost final : public Host {
  public:
    RunLoopHost(std::unique_ptr<Backend> backend, RunLoopSettings settings);
    ~RunLoopHost() override;

    void Attach(Machine& machine) override;
    int Finish(int exit_code) override;
    std::uint64_t NowDots() override { return clock_.NowDots(); }
    void WaitUntil(std::uint64_t dots) override;
    void KeyboardService(bool wait_for_key) override;

  private:
    void CheckSignals() const;
    void TakeScript();
    void Serve(std::uint64_t until_ns, bool until_key);

    std::unique_ptr<Backend> backend_;
    RunLoopSettings settings_;
    KeyScriptPlayer player_;
    RealClock clock_;
    Machine* machine_ = nullptr;
};

}  // namespace vague::host
