#include "host/web/browser.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/wave.h"
#include "common/exit_status.h"
#include "host/core/host.h"
#include "host/core/key_script.h"
#include "host/core/keymap.h"
#include "host/core/pacing.h"
#include "host/core/real_clock.h"
#include "host/core/run_loop.h"
#include "host/core/video_view.h"
#include "host/pixels/console_font.h"
#include "host/pixels/frame_plan.h"
#include "host/pixels/text_raster.h"
#include "host/web/web_keys.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runtime.h"

// ---- the page's side (web/page.js, Module.vaguePage) ----------------------

// The page's clock in milliseconds (performance.now()).
EM_JS(double, vague_js_now_ms, (), { return performance.now(); });
// The run stands still: the tab is hidden, or the page holds it (reduced
// motion before the play button).
EM_JS(int, vague_js_hidden, (), { return document.hidden || Module.vaguePage.holds() ? 1 : 0; });
// Gives the thread to the browser for `ms` milliseconds, or until an input
// event or a change of the tab's visibility, whichever comes first.
EM_ASYNC_JS(void, vague_js_wait, (double ms), { await Module.vaguePage.wait(ms); });
// A frame of `width` x `height` canvas pixels (R, G, B, A bytes). The page
// copies it when it paints, as long as the program waits; the last frame of
// a run (`last`), whose memory goes with the run, at once.
EM_JS(void, vague_js_present, (const void* rgba, int width, int height, double refresh, int last),
      { Module.vaguePage.present(rgba, width, height, refresh, last); });
// The program is about to read the keyboard in mode 13h: the picture in
// video memory is its last complete frame (64000 palette indexes and the
// 768 bytes of the DAC) and the wave's phase (the table index of the next
// frame's top row), for the page's loop recording and its test hook.
EM_JS(void, vague_js_graphics_frame, (const void* pixels, const void* dac, int phase),
      { Module.vaguePage.graphicsFrame(pixels, dac, phase); });
// The wave's amplitude and periods, whenever they change while it runs.
EM_JS(void, vague_js_wave, (int amplitude, int frequency),
      { Module.vaguePage.wave(amplitude, frequency); });
// Wakes the host's wait (the page's wake()).
EM_JS(void, vague_js_wake, (), { Module.vaguePage.wakeUp(); });
// The next queued input event into `fields` (kind, usage, layout character,
// shift, ctrl, alt, num lock) and its typed text (UTF-8) into `text`:
// 0 when none is queued, 1 a key press, 2 a key release, 3 the page ends
// the run.
EM_JS(int, vague_js_next_event, (int* fields, char* text, int text_size), {
    const e = Module.vaguePage.nextEvent();
    if (!e)
        return 0;
    const f = [
        e.kind, e.usage | 0, e.layoutChar | 0, e.shift ? 1 : 0, e.ctrl ? 1 : 0, e.alt ? 1 : 0,
        e.numLock ? 1 : 0
    ];
    for (let i = 0; i < f.length; i++)
        HEAP32[(fields >> 2) + i] = f[i];
    stringToUTF8(e.text || "", text, text_size);
    return e.kind;
});

namespace vague::host {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;
// The longest the host keeps the browser waiting for a frame; a page whose
// thread was held up longer than this (a stalled tab, a debugger) drops the
// time it lost instead of catching up on it in a burst.
constexpr std::uint64_t kMaxLateNs = 100'000'000;

// The page's time less the time the run stood still (hidden tab, stalls).
std::uint64_t g_skipped_ns = 0;
std::uint64_t PageNs() {
    return std::uint64_t(vague_js_now_ms() * 1e6);
}

// Display pacing: at each of the page's animation frames (vague_web_frame)
// the pacer (host/core/pacing.h) says whether the machine moves on to its
// next refresh. Run time then jumps to just after the start of that
// refresh, runs at the display's pace, and stops just short of the next one
// until the animation frame that allows it, so that every refresh is
// painted for the same number of animation frames. The machine's clock
// (RealClock) is run time less a lag that only holds it back, so a refresh
// that run time has not reached, the machine has not either. While the
// display's rate is unknown, and with exact pacing, run time is the page's.
struct Pace {
    int mode = 0;  // of the next run: 0 display, 1 exact
    int start_amplitude = -1, start_frequency = -1;
    std::optional<Pacer> pacer;
    bool on = false;
    std::uint64_t start_ns = 0;  // run time of the clock's start
    std::uint64_t frames = 0;    // animation frames since the refresh began
    std::uint64_t refresh = 0;   // the refresh the machine may reach
    std::uint64_t anchor_page_ns = 0, anchor_ns = 0, limit_ns = 0;
    double scale = 1;  // run time per page time
};
Pace g_pace;

// Run time of the start of `refresh`, a little after it (or before it,
// `late` false), so that the time the clock started at, read a few
// microseconds apart, cannot put the machine on the wrong side.
constexpr std::uint64_t kMarginNs = 50'000;
std::uint64_t RefreshStartNs(std::uint64_t refresh, bool late) {
    std::uint64_t at = g_pace.start_ns + timing::DotsToNanoseconds(refresh * timing::kDotsPerFrame);
    return late ? at + kMarginNs : at - kMarginNs;
}

// The run's clock for RealClock, through a plain function pointer.
std::uint64_t RunNs() {
    if (!g_pace.on)
        return PageNs() - g_skipped_ns;
    double elapsed = double(PageNs() - std::min(PageNs(), g_pace.anchor_page_ns)) * g_pace.scale;
    return std::min(g_pace.limit_ns, g_pace.anchor_ns + std::uint64_t(elapsed));
}

enum EventKind { kNone = 0, kPress = 1, kRelease = 2, kStop = 3 };

class BrowserBackend final : public Backend {
  public:
    explicit BrowserBackend(Cp437Font font) : font_(std::move(font)) {}

    ~BrowserBackend() override {
        if (g_backend == this)
            g_backend = nullptr;
    }

    void Attach(Machine& machine, const RealClock& clock) override {
        machine_ = &machine;
        clock_ = &clock;
        view_.emplace(machine);
        // The clock's start in run time: at the latest the first reading.
        std::uint64_t before = RunNs();
        g_pace.start_ns = before - std::min(before, clock.RealNs());
        g_backend = this;
    }

    // Arrows typed for the user once the wave has started, one when the
    // keyboard buffer is empty, that take it from its start (30, 2) to
    // `amplitude`, `frequency`, as --wave does.
    void StartAt(int amplitude, int frequency) {
        auto add = [&](const char* name, int times) {
            for (int i = 0; i < times; ++i)
                start_keys_.push_back(*KeyByName(name));
        };
        int steps = amplitude == 319 ? (315 - 30) / 5 + 1 : (amplitude - 30) / 5;
        add(steps >= 0 ? "Right" : "Left", std::abs(steps));
        int f = frequency - 2;
        add(f >= 0 ? "Up" : "Down", std::abs(f));
    }

    // An animation frame of the page at `now_ms`: with display pacing the
    // machine moves on to its next refresh every N of them.
    void AnimationFrame(double now_ms) {
        // A run that stands still (hidden, held) counts no frames.
        if (!g_pace.pacer || machine_ == nullptr || vague_js_hidden())
            return;
        g_pace.pacer->OnDisplayFrame(std::uint64_t(now_ms * 1e6));
        std::optional<int> per_refresh = g_pace.pacer->frames_per_refresh();
        const std::uint64_t run_now = RunNs();
        if (!per_refresh) {
            if (g_pace.on) {
                // Back on the page's clock, from the time reached.
                g_pace.on = false;
                g_skipped_ns = PageNs() - std::min(PageNs(), run_now);
            }
            return;
        }
        // The next refresh after the one reached: a machine that fell
        // behind goes on from where it is, never in a burst.
        const std::uint64_t current = timing::RefreshIndex(clock_->NowDots());
        if (!g_pace.on) {
            g_pace.on = true;
            g_pace.frames = 0;
        } else if (++g_pace.frames < std::uint64_t(*per_refresh)) {
            return;
        } else {
            g_pace.frames = 0;
        }
        g_pace.refresh = current + 1;
        g_pace.anchor_page_ns = PageNs();
        g_pace.anchor_ns = std::max(run_now, RefreshStartNs(g_pace.refresh, true));
        g_pace.limit_ns = std::max(g_pace.anchor_ns, RefreshStartNs(g_pace.refresh + 1, false));
        g_pace.scale = g_pace.pacer->display_hz() / *per_refresh / timing::kRefreshHz;
        vague_js_wake();
    }

    // The last screen stays on the page: the end of a run shows it once
    // more, whatever the plan thinks was shown.
    void Close() override {
        if (machine_ != nullptr)
            PresentIfDue(timing::RefreshIndex(clock_->NowDots()), true);
    }

    void KeyboardCalled(bool) override {
        if (view_->graphics()) {
            const std::uint8_t* pixels = view_->pixels().data();
            vague_js_graphics_frame(pixels, view_->dac().data(), wave::state.Phase);
        }
    }

    void Poll(std::uint64_t) override {
        if (!start_keys_.empty() && view_->graphics() && machine_->keyboard().empty()) {
            machine_->keyboard().Push(start_keys_.front());
            start_keys_.pop_front();
        }
        PumpEvents();
    }

    void Present(std::uint64_t refresh, std::uint64_t) override { PresentIfDue(refresh, false); }

    std::optional<std::uint64_t> NextWakeNs(std::uint64_t refresh) override {
        if (auto next = plan_.NextRefresh(*view_, refresh, dirty_))
            return clock_->RealNsAt(*next * timing::kDotsPerFrame);
        return std::nullopt;
    }

    // Gives the thread to the browser until run time `wake_ns` (or an
    // event). A hidden tab keeps the run standing still until it shows again.
    void SleepUntil(std::uint64_t wake_ns) override {
        if (vague_js_hidden()) {
            std::uint64_t hidden_at = PageNs();
            while (vague_js_hidden())
                vague_js_wait(1000);
            g_skipped_ns += PageNs() - hidden_at;
            dirty_ = true;
            return;
        }
        // Whole milliseconds, rounded up so that the timer does not wake
        // the run early to find nothing to do (it spun until the time came),
        // at most a second at a time. The browser's timers can also end
        // late: 4 ms at the least once nested, more than all of the
        // retrace's 64 us. The clock takes that up (RealClock::Arrived), and
        // the next longer wait gives it back.
        std::uint64_t real = clock_->RealNs();
        std::uint64_t ns =
            wake_ns > real ? std::min<std::uint64_t>(wake_ns - real, 1000 * kNsPerMs) : 0;
        if (g_pace.on) {
            // Page time at the display's pace; the next animation frame
            // wakes the run in any case.
            vague_js_wait(std::ceil(double(ns) / g_pace.scale / double(kNsPerMs)));
            return;
        }
        vague_js_wait(double((ns + kNsPerMs - 1) / kNsPerMs));
        std::uint64_t after = clock_->RealNs();
        std::uint64_t due = std::min(wake_ns, std::max(real, after));
        if (after > due + kMaxLateNs)
            g_skipped_ns += after - due - kMaxLateNs / 2;
    }

  private:
    void PumpEvents() {
        int fields[7];
        char text[64];
        for (;;) {
            int kind = vague_js_next_event(fields, text, int(sizeof text));
            if (kind == kNone)
                return;
            if (kind == kStop)
                throw HostStop{0, ""};
            Keyboard& keyboard = machine_->keyboard();
            if (kind == kRelease) {
                keys_.Release(fields[1], keyboard);
                continue;
            }
            KeyPress press;
            press.usage = fields[1];
            press.layout_char = char32_t(fields[2]);
            press.shift = fields[3] != 0;
            press.ctrl = fields[4] != 0;
            press.alt = fields[5] != 0;
            press.num_lock = fields[6] != 0;
            keys_.Press(press, keyboard);
            if (text[0] != '\0')
                keys_.Text(text, keyboard);
        }
    }

    void PresentIfDue(std::uint64_t refresh, bool last_frame) {
        auto frame = plan_.Due(*view_, refresh, dirty_ || last_frame);
        if (!frame)
            return;
        int width = frame->graphics ? kGraphicsWidth : kTextWidth;
        int height = frame->graphics ? kGraphicsHeight : kTextHeight;
        std::size_t count = std::size_t(width) * height;
        bool resized = pixels_.size() != count;
        pixels_.resize(count);
        rgba_.resize(count * 4);
        int first = 0, last = height - 1;
        if (frame->graphics) {
            RasterGraphics(*machine_, pixels_.data());
        } else {
            int first_row = frame->first_row, last_row = frame->last_row;
            if (resized || frame->full_redraw)
                first_row = 0, last_row = kTextRows - 1;
            RasterText(TextScreenOf(*machine_, font_, refresh), pixels_.data(), first_row,
                       last_row);
            first = first_row * kCellHeight;
            last = (last_row + 1) * kCellHeight - 1;
        }
        if (first <= last) {
            std::size_t from = std::size_t(first) * width, to = std::size_t(last + 1) * width;
            web::ToCanvasBytes(pixels_.data() + from, to - from, rgba_.data() + 4 * from);
        }
        plan_.Shown(*view_, refresh);
        dirty_ = false;
        if (frame->graphics &&
            (wave::state.Amplitude != amplitude_ || wave::state.Frequency != frequency_)) {
            amplitude_ = wave::state.Amplitude;
            frequency_ = wave::state.Frequency;
            vague_js_wave(amplitude_, frequency_);
        }
        vague_js_present(rgba_.data(), width, height, double(refresh), last_frame ? 1 : 0);
    }

    Cp437Font font_;
    Machine* machine_ = nullptr;
    const RealClock* clock_ = nullptr;
    std::optional<VideoView> view_;
    FramePlan plan_;
    bool dirty_ = true;
    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint8_t> rgba_;
    KeyInput keys_;
    std::deque<Keystroke> start_keys_;
    int amplitude_ = -1, frequency_ = -1;

  public:
    static BrowserBackend* g_backend;
};

BrowserBackend* BrowserBackend::g_backend = nullptr;

}  // namespace

std::unique_ptr<Host> MakeBrowserHost(KeyScript script, std::string& error) {
    auto font = LoadTextFont(ConsoleFontDirs(), error);
    if (!font) {
        error = "no font for the text screen: " + error;
        return nullptr;
    }
    g_skipped_ns = 0;
    const Pace next = g_pace;
    g_pace = {};
    if (next.mode == 0)
        g_pace.pacer.emplace(PaceMode::kDisplay);
    auto backend = std::make_unique<BrowserBackend>(std::move(*font));
    if (next.start_amplitude >= 0 && next.start_frequency > 0)
        backend->StartAt(next.start_amplitude, next.start_frequency);
    RunLoopSettings loop;
    // The page keeps its own keys (Ctrl+C is the page's copy) and has no
    // terminal for an exit echo; its clock stands still while it is hidden.
    loop.end_signals = false;
    loop.exit_echo = false;
    loop.now = RunNs;
    loop.script = std::move(script);
    return std::make_unique<RunLoopHost>(std::move(backend), std::move(loop));
}

}  // namespace vague::host

extern "C" EMSCRIPTEN_KEEPALIVE void vague_web_frame(double now_ms) {
    if (vague::host::BrowserBackend::g_backend != nullptr)
        vague::host::BrowserBackend::g_backend->AnimationFrame(now_ms);
}

extern "C" EMSCRIPTEN_KEEPALIVE void vague_web_next_run(int pace, int amplitude, int frequency) {
    vague::host::g_pace.mode = pace;
    vague::host::g_pace.start_amplitude = amplitude;
    vague::host::g_pace.start_frequency = frequency;
}
