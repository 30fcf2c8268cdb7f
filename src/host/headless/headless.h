#pragma once
// The headless host: no display at all. The machine runs on a virtual clock
// (a run takes as long as its computation; a wait for the retrace jumps to
// it), its only input is the --keys script, and --dump=DIR receives a
// snapshot for each `snap` token (000001.json, 000002.json, ...) and
// final.json when the run ends. When the script is used up and the program
// finds the keyboard buffer empty, the run ends with HostStop 125, "vague:
// key script ended". On the real clock (benchmarks) it sleeps instead of
// jumping.
//
// The dump folder must hold no snapshot of another run: MakeHeadlessHost
// refuses it (73) before the run starts. The first snapshot that cannot be
// written ends the run (74, with the reason) and no later one is tried, not
// even the final one, so the fault is reported once. A run that ends with
// any status but 0 prints the last text screen on standard error (the exit
// echo), so a report on the virtual screen is never lost. The end signals
// (Ctrl+C) end the run at the next keyboard call, wait or snapshot; Finish still
// writes the final snapshot, then the process ends by the signal.

#include <memory>
#include <optional>
#include <string>

#include "host/core/host.h"
#include "host/core/key_script.h"
#include "host/core/real_clock.h"

namespace vague::host {

struct HeadlessSettings {
    KeyScript script;
    std::string dump_dir;  // empty: no snapshots
    bool real_clock = false;
};

class HeadlessHost : public Host {
  public:
    explicit HeadlessHost(HeadlessSettings settings);
    ~HeadlessHost() override;

    std::uint64_t NowDots() override;
    void WaitUntil(std::uint64_t dots) override;
    void KeyboardService(bool wait_for_key) override;
    void Attach(Machine& machine) override;
    int Finish(int exit_code) override;

  private:
    void Snap(const std::string& name);

    HeadlessSettings settings_;
    KeyScriptPlayer player_;
    Machine* machine_ = nullptr;
    std::optional<RealClock> real_clock_;
    std::uint64_t now_dots_ = 0;
    int snapshots_ = 0;
    bool snapshot_failed_ = false;
};

// The headless host, or nullptr with `error` and `exit_code` set: the dump
// folder cannot be made, or it holds snapshots of another run (73).
std::unique_ptr<Host> MakeHeadlessHost(HeadlessSettings settings, std::string& error,
                                       int& exit_code);

}  // namespace vague::host
