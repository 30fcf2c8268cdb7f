#include "host/web/browser.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/core/keymap.h"
#include "host/core/real_clock.h"
#include "host/core/video_view.h"
#include "host/exit_status.h"
#include "host/pixels/console_font.h"
#include "host/pixels/frame_plan.h"
#include "host/pixels/text_raster.h"
#include "host/program_run.h"
#include "host/web/web_keys.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/runtime.h"

// ---- the page's side (web/page.js, Module.vaguePage) ----------------------

// The page's clock in milliseconds (performance.now()).
EM_JS(double, vague_js_now_ms, (), { return performance.now(); });
EM_JS(int, vague_js_hidden, (), { return document.hidden ? 1 : 0; });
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
// 768 bytes of the DAC), for the page's read-only test hook.
EM_JS(void, vague_js_graphics_frame, (const void* pixels, const void* dac),
      { Module.vaguePage.graphicsFrame(pixels, dac); });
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
// The machine's RealClock reads it through a plain function pointer.
std::uint64_t g_skipped_ns = 0;
std::uint64_t PageNs() {
    return std::uint64_t(vague_js_now_ms() * 1e6);
}
std::uint64_t RunNs() {
    return PageNs() - g_skipped_ns;
}

enum EventKind { kNone = 0, kPress = 1, kRelease = 2, kStop = 3 };

class BrowserHost final : public Host {
  public:
    explicit BrowserHost(Cp437Font font) : font_(std::move(font)), clock_(RunNs) {}

    void Attach(Machine& machine) override {
        machine_ = &machine;
        view_.emplace(machine);
    }

    int Finish(int exit_code) override {
        // The last screen stays on the page: the end of a run shows it once
        // more, whatever the plan thinks was shown.
        if (machine_ != nullptr)
            PresentIfDue(true);
        return exit_code;
    }

    std::uint64_t NowDots() override { return clock_.NowDots(); }

    void WaitUntil(std::uint64_t dots) override {
        if (dots <= clock_.NowDots())
            return;
        Serve(clock_.WakeNs(dots), false);
        clock_.Arrived(dots);
    }

    void KeyboardService(bool wait_for_key) override {
        if (view_->graphics()) {
            const std::uint8_t* pixels = view_->pixels().data();
            vague_js_graphics_frame(pixels, view_->dac().data());
        }
        Serve(0, wait_for_key);
    }

  private:
    // Takes input and shows frames until the run's clock reaches `until_ns`
    // (0: just once), or with `until_key` until a keystroke waits in the
    // BIOS buffer.
    void Serve(std::uint64_t until_ns, bool until_key) {
        Keyboard& keyboard = machine_->keyboard();
        for (;;) {
            PumpEvents();
            bool done = until_key ? !keyboard.empty() : clock_.RealNs() >= until_ns;
            if (done && !until_key && until_ns != 0)
                return;  // the program acts now: what is on screen is not complete
            PresentIfDue(false);
            if (done)
                return;
            std::uint64_t wake = until_key ? UINT64_MAX : until_ns;
            std::uint64_t refresh = timing::RefreshIndex(NowDots());
            if (auto next = plan_.NextRefresh(*view_, refresh, dirty_)) {
                std::uint64_t now = clock_.NowDots(), at = *next * timing::kDotsPerFrame;
                wake = std::min(
                    wake, clock_.RealNs() + (at > now ? timing::DotsToNanoseconds(at - now) : 0));
            }
            Yield(wake);
        }
    }

    // Gives the thread to the browser until run time `wake_ns` (or an
    // event). A hidden tab keeps the run standing still until it shows again.
    void Yield(std::uint64_t wake_ns) {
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
        std::uint64_t real = clock_.RealNs();
        std::uint64_t ns =
            wake_ns > real ? std::min<std::uint64_t>(wake_ns - real, 1000 * kNsPerMs) : 0;
        vague_js_wait(double((ns + kNsPerMs - 1) / kNsPerMs));
        std::uint64_t after = clock_.RealNs();
        std::uint64_t due = std::min(wake_ns, std::max(real, after));
        if (after > due + kMaxLateNs)
            g_skipped_ns += after - due - kMaxLateNs / 2;
    }

    void PumpEvents() {
        int fields[7];
        char text[64];
        for (;;) {
            int kind = vague_js_next_event(fields, text, int(sizeof text));
            if (kind == kNone)
                return;
            if (kind == kStop)
                throw HostStop{0, ""};
            if (kind == kRelease) {
                if (auto key = keys_.Release(fields[1]))
                    Type(*key);
                continue;
            }
            KeyPress press;
            press.usage = fields[1];
            press.layout_char = char32_t(fields[2]);
            press.shift = fields[3] != 0;
            press.ctrl = fields[4] != 0;
            press.alt = fields[5] != 0;
            press.num_lock = fields[6] != 0;
            if (auto key = keys_.Press(press))
                Type(*key);
            if (text[0] != '\0') {
                for (const Keystroke& key : keys_.Text(text))
                    Type(key);
            }
        }
    }

    void Type(Keystroke key) {
        // A full buffer drops the keystroke, as the BIOS does.
        machine_->keyboard().Push(key);
    }

    void PresentIfDue(bool last_frame) {
        std::uint64_t refresh = timing::RefreshIndex(NowDots());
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
        vague_js_present(rgba_.data(), width, height, double(refresh), last_frame ? 1 : 0);
    }

    Cp437Font font_;
    Machine* machine_ = nullptr;
    std::optional<VideoView> view_;
    RealClock clock_;
    FramePlan plan_;
    bool dirty_ = true;
    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint8_t> rgba_;
    KeyTranslator keys_;
};

}  // namespace

}  // namespace vague::host

using namespace vague;

extern "C" EMSCRIPTEN_KEEPALIVE int vague_web_upload_name(const char* utf8_name, char* out,
                                                          int size) {
    std::string name = host::web::UploadName(utf8_name);
    if (size <= 0)
        return 0;
    std::size_t n = std::min(name.size(), std::size_t(size - 1));
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
    return int(n);
}

extern "C" EMSCRIPTEN_KEEPALIVE int vague_web_usage(const char* code) {
    return host::web::UsageOfKeyCode(code);
}

extern "C" EMSCRIPTEN_KEEPALIVE int vague_web_run(const char* image_utf8) {
    try {
        std::string error;
        auto font = host::LoadTextFont(host::ConsoleFontDirs(), error);
        if (!font) {
            std::fprintf(stderr, "vague: no font for the text screen: %s\n", error.c_str());
            return exit_status::kUnavailable;
        }
        rt::RuntimeSettings runtime_settings;
        std::string name = image_utf8 ? image_utf8 : "";
        if (!name.empty()) {
            auto cp437 = cp437::FromUtf8(name);
            if (!cp437) {
                std::fprintf(stderr, "vague: '%s' has characters that code page 437 lacks\n",
                             name.c_str());
                return exit_status::kUsage;
            }
            runtime_settings.params.push_back(*cp437);
        }
        // The page is the console: the program's standard output goes onto
        // its screen, as DOS sends it.
        runtime_settings.output.to_screen = true;

        host::g_skipped_ns = 0;
        host::BrowserHost browser(std::move(*font));
        MachineSettings machine_settings;
        Machine machine(machine_settings, browser);
        std::string font_error;
        if (!host::InstallRomFont8(machine, font_error))
            std::fprintf(stderr, "vague: %s\n", font_error.c_str());
        rt::Runtime runtime(std::move(runtime_settings));
        pc::Bind(&machine);
        rt::Bind(&runtime);
        browser.Attach(machine);
        host::ProgramEnd end = host::RunProgramToEnd();
        int code = end.code;
        const std::string& stop_message = end.message;
        code = browser.Finish(code);
        if (!stop_message.empty())
            std::fprintf(stderr, "%s\n", stop_message.c_str());
        pc::Bind(nullptr);
        rt::Bind(nullptr);
        return code;
    } catch (const std::bad_alloc&) {
        std::fputs("vague: out of memory\n", stderr);
        return exit_status::kOutOfMemory;
    }
}
