// The animation on the real clock, without a display: the whole program
// runs headless but sleeps instead of jumping to each retrace, for a number
// of seconds, and reports the frames a second it showed, the frames it
// missed and the processor time it used.
//
//   bench_realclock IMAGE [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "host/headless/headless.h"
#include "launch/run.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "real_clock_run.h"

namespace {

using namespace vague;
using Clock = std::chrono::steady_clock;

// Counts the waits for the start of a retrace: each pass of the animation
// loop makes one, right before it shows its frame.
class CountingHost : public host::HeadlessHost {
  public:
    using HeadlessHost::HeadlessHost;
    void WaitUntil(std::uint64_t dots) override {
        HeadlessHost::WaitUntil(dots);
        if (dots % timing::kDotsPerFrame == 0) {
            auto now = Clock::now();
            if (frames == 0)
                first = now;
            last = now;
            ++frames;
        }
    }
    std::uint64_t frames = 0;
    Clock::time_point first, last;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [SECONDS]\n", argv[0]);
        return 64;
    }
    double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    auto refreshes = std::uint64_t(seconds * timing::kRefreshHz);

    host::HeadlessSettings settings;
    if (!bench::RealClockAnimation(refreshes, settings))
        return 64;
    CountingHost host(settings);
    Machine machine(MachineSettings{}, host);
    rt::RuntimeSettings runtime_settings;
    runtime_settings.params = {argv[1]};
    runtime_settings.output.sink = [](std::string_view) {};
    rt::Runtime runtime(runtime_settings);
    launch::BoundRun bound(machine, runtime);
    host.Attach(machine);

    auto start = Clock::now();
    double cpu_start = bench::CpuSeconds();
    int code = -1;
    try {
        app::RunProgram();
    } catch (const rt::Halt& halt) {
        code = halt.code;
    } catch (const host::HostStop& stop) {
        code = stop.exit_code;
    }
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = bench::CpuSeconds() - cpu_start;
    double span = std::chrono::duration<double>(host.last - host.first).count();
    double fps = span > 0 ? double(host.frames - 1) / span : 0;
    // Refreshes that passed between the first and the last frame, against
    // the frames shown in them.
    auto expected = std::uint64_t(span * timing::kRefreshHz + 0.5) + 1;
    std::printf("exit code        %d\n", code);
    std::printf("frames shown     %llu\n", (unsigned long long)host.frames);
    std::printf("frames missed    %lld\n", (long long)expected - (long long)host.frames);
    std::printf("frames a second  %.3f (refresh %.3f Hz, %+.3f %%)\n", fps, timing::kRefreshHz,
                (fps / timing::kRefreshHz - 1) * 100);
    std::printf("wall time        %.3f s\n", wall);
    std::printf("processor time   %.3f s (%.2f %% of one core)\n", cpu, cpu / wall * 100);
    return code == 0 ? 0 : 1;
}
