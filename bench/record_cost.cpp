// What recording costs a host on the real clock (the window's case): the
// animation runs headless on the real clock for a number of seconds, its
// host wrapped in the recorder as --record wraps the window. Every call of
// the machine into its host is timed twice, outside the recorder and inside
// it; the difference is the recorder's own time on the program's thread
// (the look at the screen, the copy of a new picture, the queue). The
// encoding runs meanwhile on its worker threads. Reports that time per
// refresh (mean, 99th percentile, worst), the refreshes the animation missed
// and the processor time of the whole process.
//
//   bench_record_cost IMAGE FILE [SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/headless/headless.h"
#include "launch/run.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "real_clock_run.h"
#include "record/recorder.h"

namespace {

using namespace vague;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The headless host on the real clock, timing its own calls and counting
// the frames the animation shows (one wait for a retrace's start each).
class InnerHost : public host::HeadlessHost {
  public:
    using HeadlessHost::HeadlessHost;
    std::uint64_t NowDots() override {
        auto t = Clock::now();
        std::uint64_t d = HeadlessHost::NowDots();
        inside += Since(t);
        return d;
    }
    void WaitUntil(std::uint64_t dots) override {
        auto t = Clock::now();
        HeadlessHost::WaitUntil(dots);
        inside += Since(t);
        if (dots % timing::kDotsPerFrame == 0) {
            if (frames == 0)
                first_refresh = timing::RefreshIndex(dots);
            last_refresh = timing::RefreshIndex(dots);
            ++frames;
        }
    }
    void KeyboardService(bool wait_for_key) override {
        auto t = Clock::now();
        HeadlessHost::KeyboardService(wait_for_key);
        inside += Since(t);
    }
    double inside = 0;
    std::uint64_t frames = 0, first_refresh = 0, last_refresh = 0;
};

// Times each call through the recorder and keeps the recorder's share.
class OuterHost : public host::Host {
  public:
    OuterHost(std::unique_ptr<host::Host> recorder, InnerHost& inner)
        : recorder_(std::move(recorder)), inner_(inner) {}
    std::uint64_t NowDots() override { return recorder_->NowDots(); }
    void WaitUntil(std::uint64_t dots) override {
        Timed([&] { recorder_->WaitUntil(dots); });
    }
    void KeyboardService(bool wait_for_key) override {
        Timed([&] { recorder_->KeyboardService(wait_for_key); });
    }
    void Attach(Machine& machine) override { recorder_->Attach(machine); }
    int Finish(int code) override { return recorder_->Finish(code); }

    std::vector<double> per_refresh;  // the recorder's seconds in each refresh
    double worst_call = 0;

  private:
    template <typename F>
    void Timed(F call) {
        double inside_before = inner_.inside;
        auto t = Clock::now();
        call();
        double own = Since(t) - (inner_.inside - inside_before);
        worst_call = std::max(worst_call, own);
        std::uint64_t refresh = timing::RefreshIndex(inner_.HeadlessHost::NowDots());
        if (per_refresh.size() <= refresh)
            per_refresh.resize(refresh + 1, 0.0);
        per_refresh[refresh] += own;
    }
    std::unique_ptr<host::Host> recorder_;
    InnerHost& inner_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE FILE [SECONDS]\n", argv[0]);
        return 64;
    }
    double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    auto refreshes = std::uint64_t(seconds * timing::kRefreshHz);

    host::HeadlessSettings settings;
    if (!bench::RealClockAnimation(refreshes, settings))
        return 64;
    auto inner_owned = std::make_unique<InnerHost>(settings);
    InnerHost& inner = *inner_owned;
    record::RecorderSettings recorder;
    recorder.encoder.path = argv[2];
    auto format = record::FormatOf(argv[2]);
    if (!format) {
        std::fprintf(stderr, "%s: unknown format\n", argv[2]);
        return 64;
    }
    recorder.encoder.format = *format;
    recorder.encoder.real_time = true;  // as for the window
    recorder.wait_for_encoder = false;
    std::unique_ptr<host::Host> recording;
    try {
        recording = record::MakeRecordingHost(std::move(inner_owned), recorder);
    } catch (const record::RecordError& e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return e.exit_code;
    }
    OuterHost host(std::move(recording), inner);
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
    auto finish_start = Clock::now();
    code = host.Finish(code);
    double finish = Since(finish_start);
    double wall = Since(start);
    double cpu = bench::CpuSeconds() - cpu_start;

    std::vector<double> costs = host.per_refresh;
    std::sort(costs.begin(), costs.end());
    double sum = 0;
    for (double c : costs)
        sum += c;
    std::uint64_t expected = inner.last_refresh - inner.first_refresh + 1;
    std::printf("recording to %s, %.1f s of animation (exit %d)\n", argv[2], seconds, code);
    std::printf("refreshes             %zu\n", costs.size());
    std::printf("recorder per refresh  mean %.1f us, 99th percentile %.1f us, worst %.1f us\n",
                1e6 * sum / double(costs.size()), 1e6 * costs[costs.size() * 99 / 100],
                1e6 * costs.back());
    std::printf("worst single call     %.1f us\n", 1e6 * host.worst_call);
    std::printf("frames shown          %llu of %llu refreshes (%llu missed)\n",
                static_cast<unsigned long long>(inner.frames),
                static_cast<unsigned long long>(expected),
                static_cast<unsigned long long>(expected - inner.frames));
    std::printf("processor             %.1f %% of one core (encoding included)\n",
                100.0 * cpu / wall);
    std::printf("finishing the file    %.1f ms\n", 1e3 * finish);
    return 0;
}
