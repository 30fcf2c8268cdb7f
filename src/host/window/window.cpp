#include "host/window/window.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "common/module_abi.h"
#include "host/core/exit_echo.h"
#include "host/core/keymap.h"
#include "host/core/real_clock.h"
#include "host/core/run_loop.h"
#include "host/core/signals.h"
#include "host/core/video_view.h"
#include "host/pixels/console_font.h"
#include "host/pixels/frame_plan.h"
#include "host/pixels/text_raster.h"
#include "host/window/sdl_presenter.h"
#include "host/window/window_module.h"
#include "host/window/window_pacing.h"
#include "host/window/window_stats.h"
#include "host/window/x11_watch.h"

namespace vague::host {

namespace {

// The display went away under the run: the connection to the X server
// broke (the server ended, or the window's client was killed from outside:
// xkill, xdotool windowkill), or another client destroyed the window. As a
// terminal host does when its terminal hangs up, the run ends as if by
// SIGHUP.
constexpr int kExitDisplayLost = 128 + SIGHUP;
constexpr const char* kDisplayLost =
    "vague: the display closed (the connection to the X server was lost)\n";
constexpr const char* kWindowDestroyed = "vague: the window was destroyed from outside";

// The screensaver's run ends so when its picture cannot be shown, and so
// when it has no window to draw in (no host can run).
constexpr int kSaverNoPicture = 65;
constexpr int kNoWindowToDrawIn = 69;

// The longest the host sleeps before it looks at the signal flag again.
constexpr std::uint64_t kMaxSleepNs = 50'000'000;

bool WantStats() {
    const char* v = std::getenv("VAGUE_WINDOW_STATS");
    return v && *v && std::strcmp(v, "0") != 0;
}

std::string Basename(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The machine's clock reads the window's pacing (window_pacing.h).
WindowPacing* g_pacing = nullptr;
std::uint64_t PacedNs() {
    std::uint64_t now = RealClock::MonotonicNs();
    return g_pacing ? g_pacing->RunNs(now) : now;
}

class WindowBackend;
// The backend whose run ends when the X server's connection breaks.
WindowBackend* g_display_loss_backend = nullptr;
extern "C" int OnDisplayLost(_XDisplay*);

class WindowBackend final : public Backend {
  public:
    WindowBackend(const WindowSettings& settings, Cp437Font font)
        : font_(std::move(font)),
          saver_(settings.saver),
          foreign_window_(settings.foreign_window),
          picture_ns_(std::uint64_t(settings.picture_seconds) * 1'000'000'000u),
          pacing_(settings.pace) {
        g_pacing = &pacing_;
        if (WantStats())
            stats_.emplace();
        title_ = "vague";
        if (!settings.image_name.empty())
            title_ += " - " + Basename(settings.image_name);
    }

    ~WindowBackend() override {
        if (g_display_loss_backend == this)
            g_display_loss_backend = nullptr;
        if (g_pacing == &pacing_)
            g_pacing = nullptr;
        CloseWindow();
        if (!abandoned_)
            SDL_Quit();
    }

    void Attach(Machine& machine, const RealClock& clock) override {
        machine_ = &machine;
        clock_ = &clock;
        view_.emplace(machine);
        g_display_loss_backend = this;
        x11::CatchConnectionLoss(OnDisplayLost);
    }

    void Close() override {
        if (stats_)
            std::fputs(stats_->Report().c_str(), stderr);
        CloseWindow();
        if (!abandoned_)
            SDL_Quit();
        g_display_loss_backend = nullptr;
    }

    // The connection to the X server is gone, from within Xlib (OnDisplayLost):
    // neither SDL nor Xlib may be called any more, and Xlib ends the process
    // if this returns. What Finish would print is printed, and the process
    // ends at once with its own status.
    [[noreturn]] void EndOnDisplayLoss() {
        std::fputs(kDisplayLost, stderr);
        if (machine_) {
            std::string echo = RenderExitEcho(*machine_, isatty(STDOUT_FILENO) != 0);
            std::fwrite(echo.data(), 1, echo.size(), stdout);
            std::fflush(stdout);
        }
        std::fflush(stderr);
        _exit(kExitDisplayLost);
    }

    void Poll(std::uint64_t) override {
        PumpEvents();
        if (saver_ && picture_ns_ != 0 && clock_->RealNs() >= picture_ns_)
            throw HostStop{0, ""};  // the next picture's turn
        if (window_ && x11::WindowDestroyed()) {
            // Nothing of the window may be touched any more: SDL would
            // wait for the server to unmap a window it no longer has.
            abandoned_ = true;
            throw HostStop{kExitDisplayLost, kWindowDestroyed};
        }
        if (stats_)
            stats_->Taken(machine_->keyboard().size(), timing::RefreshIndex(clock_->NowDots()));
    }

    void ScriptTyped(std::size_t count) override {
        if (stats_) {
            for (std::size_t i = 0; i < count; ++i)
                stats_->Typed(clock_->RealNs());
        }
    }

    // The refresh of the next frame due by itself.
    std::optional<std::uint64_t> NextWakeNs(std::uint64_t refresh) override {
        if (!window_)
            return std::nullopt;
        if (auto next = plan_.NextRefresh(*view_, refresh, dirty_))
            return clock_->RealNsAt(*next * timing::kDotsPerFrame);
        return std::nullopt;
    }

    // Sleeps until real time `wake_ns` or an event, whichever is first, but
    // never longer than kMaxSleepNs.
    void SleepUntil(std::uint64_t wake_ns) override {
        if (saver_ && window_ && !shown_)
            return SleepHidden();
        std::uint64_t real = clock_->RealNs();
        if (wake_ns <= real)
            return;
        std::uint64_t ns = wake_ns - real;
        if (vsync_ && pacing_.frames_per_refresh()) {
            // Display pacing: a present moves the clock on; until then it
            // runs at the display's pace.
            std::uint64_t now = RealClock::MonotonicNs();
            std::uint64_t start = pacing_.RunNs(now) - real;
            auto at =
                wake_ns >= kNeverNs - start ? std::nullopt : pacing_.RealNsAt(wake_ns + start);
            if (!at && wake_ns != kNeverNs && !pixels_.empty()) {
                presenter_.Present(pixels_.data(), shown_width_, shown_height_, 0,
                                   shown_height_ - 1, true, false);
                Presented();
                return;
            }
            if (at)
                ns = *at - std::min(*at, now);
        }
        ns = std::min(ns, kMaxSleepNs);
        if (window_ && ns >= 2'000'000) {
            // Whole milliseconds with the events; the rest on the next round.
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, int(ns / 1'000'000) - 1) == 1)
                HandleEvent(event);
            return;
        }
        timespec ts{};
        ts.tv_sec = time_t(ns / 1'000'000'000u);
        ts.tv_nsec = long(ns % 1'000'000'000u);
        nanosleep(&ts, nullptr);
    }

    // ---- the window ------------------------------------------------------

    void Open() override {
        if (window_ || window_failed_)
            return;
        if (saver_)
            return OpenForeignWindow();
        Size desktop{1024, 768};
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
            desktop = {mode.w, mode.h};
        Size size = InitialWindowSize(desktop);
        window_ = SDL_CreateWindow(
            Title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
            size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
        std::string error;
        if (window_) {
            SDL_SetWindowMinimumSize(window_, kMinimumWindow.width, kMinimumWindow.height);
            presenter_.Open(window_, error);
            // Display pacing needs the display's rate and presents that
            // wait for its blank; without them the window keeps exact time.
            SDL_DisplayMode shown{};
            if (error.empty() && pacing_.mode() == PaceMode::kDisplay &&
                SDL_GetWindowDisplayMode(window_, &shown) == 0 && shown.refresh_rate > 0 &&
                presenter_.SetVSync(true)) {
                vsync_ = true;
                pacing_.SetDisplayRate(shown.refresh_rate);
            }
        } else {
            error = std::string("cannot open a window: ") + SDL_GetError();
        }
        if (!error.empty()) {
            // The display went away between the start and now: end the run
            // with a message rather than run blind.
            CloseWindow();
            window_failed_ = true;
            throw HostStop{1, "vague: " + error};
        }
        SDL_ShowWindow(window_);
        // Again, in case making the window set another handler.
        x11::CatchConnectionLoss(OnDisplayLost);
        x11::WatchWindow(window_);
        SDL_StartTextInput();
        dirty_ = true;
    }

  private:
    // ---- the screensaver -------------------------------------------------

    // The screensaver's window, made by another program: drawn into as it
    // is, never resized, shown or destroyed. It shows mode 13h only: a
    // program that waits for a key on its text screen once its start keys
    // are typed (it could not load its picture) ends the run, its report
    // on standard error.
    void OpenForeignWindow() {
        if (!view_->graphics()) {
            std::string echo = RenderExitEcho(*machine_, false);
            while (!echo.empty() && (echo.back() == '\n' || echo.back() == ' '))
                echo.pop_back();
            throw HostStop{kSaverNoPicture,
                           "vague: the screensaver cannot show its picture:\n" + echo};
        }
        std::uint64_t id = foreign_window_ != 0 ? foreign_window_ : x11::RootWindowId();
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        std::string error;
        if (id == 0) {
            error = "the screensaver draws on X11 only, and this display is not one";
        } else if (!x11::DrawableWindow(id)) {
            error = "there is no X window " + std::to_string(id) + " to draw in";
        } else {
            // SDL takes the X window's id (a number) in a pointer.
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            void* native = reinterpret_cast<void*>(std::uintptr_t(id));
            window_ = SDL_CreateWindowFrom(native);
            if (!window_)
                error = "cannot draw in the window " + std::to_string(id) + ": " + SDL_GetError();
            else
                presenter_.Open(window_, error);
        }
        if (!error.empty()) {
            CloseWindow();
            window_failed_ = true;
            throw HostStop{kNoWindowToDrawIn, "vague: " + error};
        }
        x11::CatchConnectionLoss(OnDisplayLost);
        x11::WatchWindow(window_);
        shown_ = x11::WatchVisibility(window_).value_or(true);
        dirty_ = true;
    }

    // The screensaver's window is neither mapped nor visible: nothing is
    // drawn and the program does not run on; the backend waits for events
    // until the window shows again (looking at the end signals and the
    // picture's time now and then, which the loop acts on).
    void SleepHidden() {
        while (!shown_ && !signals::Pending() && !x11::WindowDestroyed() &&
               !(picture_ns_ != 0 && clock_->RealNs() >= picture_ns_)) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, int(kMaxSleepNs / 1'000'000)) == 1)
                HandleEvent(event);
        }
        dirty_ = true;
    }

    void CloseWindow() {
        if (abandoned_)
            return;
        presenter_.Close();
        if (window_)
            SDL_DestroyWindow(window_);
        window_ = nullptr;
    }

    std::string Title() const { return title_ + " - " + pacing_.Describe(); }

    // A present waited for the display's blank.
    void Presented() {
        if (pacing_.Presented(RealClock::MonotonicNs(),
                              timing::DotsToNanoseconds(clock_->NowDots())))
            SDL_SetWindowTitle(window_, Title().c_str());
    }

    void ToggleFullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
        dirty_ = true;
    }

    // ---- events ----------------------------------------------------------

    void PumpEvents() {
        if (!window_)
            return;
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1)
            HandleEvent(event);
    }

    void HandleEvent(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                throw HostStop{0, ""};
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                    throw HostStop{0, ""};
                dirty_ = true;
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                // The textures' contents are lost; they are filled anew
                // at every frame, the target one included.
                dirty_ = true;
                break;
            case SDL_SYSWMEVENT:
                if (auto shown = x11::VisibleAfter(event.syswm.msg)) {
                    shown_ = *shown;
                    dirty_ = true;
                }
                break;
            case SDL_KEYDOWN:
                if (saver_)
                    break;  // the screensaver takes no keys
                OnKeyDown(event.key);
                break;
            case SDL_KEYUP:
                if (saver_)
                    break;
                Typed(keys_.Release(int(event.key.keysym.scancode), machine_->keyboard()));
                break;
            case SDL_TEXTINPUT:
                if (saver_)
                    break;
                Typed(keys_.Text(event.text.text, machine_->keyboard()));
                break;
            default:
                break;
        }
    }

    void OnKeyDown(const SDL_KeyboardEvent& e) {
        int usage = int(e.keysym.scancode);
        SDL_Keymod mod = SDL_Keymod(e.keysym.mod);
        bool alt = (mod & KMOD_ALT) != 0;
        // The host's own keys.
        if ((usage == usage::kEnter || usage == usage::kKeypadEnter) && alt) {
            if (!e.repeat)
                ToggleFullscreen();
            keys_.Consume();  // its text, if any, is not typed
            return;
        }
        if (usage == usage::kF11 || usage == usage::kF12) {
            if (!e.repeat) {
                if (usage == usage::kF11)
                    ToggleFullscreen();
                else
                    screenshot_requested_ = dirty_ = true;
            }
            keys_.Consume();
            return;
        }
        KeyPress press;
        press.usage = usage;
        SDL_Keycode sym = e.keysym.sym;
        press.layout_char = (sym >= SDLK_a && sym <= SDLK_z) ? char32_t(sym) : 0;
        press.shift = (mod & KMOD_SHIFT) != 0;
        press.ctrl = (mod & KMOD_CTRL) != 0;
        press.alt = (mod & KMOD_LALT) != 0;
        press.num_lock = (mod & KMOD_NUM) != 0;
        Typed(keys_.Press(press, machine_->keyboard()));
    }

    // `count` keystrokes reached the buffer.
    void Typed(int count) {
        for (int i = 0; stats_ && i < count; ++i)
            stats_->Typed(clock_->RealNs());
    }

    // ---- frames ----------------------------------------------------------

    // Shows the picture once per refresh, when it differs from the one shown.
    void Present(std::uint64_t refresh, std::uint64_t) override {
        if (!window_ || (saver_ && !view_->graphics()))
            return;
        if (auto frame = plan_.Due(*view_, refresh, dirty_))
            Present(refresh, *frame);
    }

    void Present(std::uint64_t refresh, const FrameToShow& frame) {
        int width = frame.graphics ? kGraphicsWidth : kTextWidth;
        int height = frame.graphics ? kGraphicsHeight : kTextHeight;
        pixels_.resize(std::size_t(width) * height);
        // Source rows drawn anew; the rest of `pixels_` still holds the
        // previous picture.
        int first = 0, last = height - 1;
        if (frame.graphics) {
            RasterGraphics(*machine_, pixels_.data());
        } else {
            RasterText(TextScreenOf(*machine_, font_, refresh), pixels_.data(), frame.first_row,
                       frame.last_row);
            first = frame.first_row * kCellHeight;
            last = (frame.last_row + 1) * kCellHeight - 1;
        }
        plan_.Shown(*view_, refresh);
        dirty_ = false;
        presenter_.Present(pixels_.data(), width, height, first, last, frame.full_redraw,
                           screenshot_requested_);
        screenshot_requested_ = false;
        shown_width_ = width;
        shown_height_ = height;
        if (vsync_)
            Presented();
        if (stats_)
            stats_->Frame(frame.graphics, refresh, clock_->RealNs());
    }

    Cp437Font font_;
    std::string title_;
    Machine* machine_ = nullptr;
    const RealClock* clock_ = nullptr;
    std::optional<VideoView> view_;

    const bool saver_;
    const std::uint64_t foreign_window_;
    const std::uint64_t picture_ns_;  // the run's length on the real clock, or 0
    bool shown_ = true;               // the screensaver's window is mapped and not fully obscured

    SDL_Window* window_ = nullptr;
    SdlPresenter presenter_;
    bool window_failed_ = false;
    bool abandoned_ = false;  // destroyed from outside: left as it is
    bool fullscreen_ = false;
    bool dirty_ = true;
    bool screenshot_requested_ = false;
    std::vector<std::uint32_t> pixels_;
    int shown_width_ = 0, shown_height_ = 0;
    FramePlan plan_;
    WindowPacing pacing_;
    bool vsync_ = false;  // presents wait for the display's blank

    KeyInput keys_;

    std::optional<WindowStats> stats_;
};

// Xlib calls this when the connection to the X server broke; its own
// handler prints a line of its own and calls exit(1), and so does Xlib when
// this returns (the exit handler of libX11 1.7 and later). SDL 2 sets no
// handler of its own for this; see x11_watch.h.
extern "C" int OnDisplayLost(_XDisplay*) {
    if (WindowBackend* backend = g_display_loss_backend)
        backend->EndOnDisplayLoss();
    std::fputs(kDisplayLost, stderr);
    _exit(kExitDisplayLost);
}

// SDL's video subsystem, with the host's settings, or an error.
bool InitVideo(std::string& error) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool has_x11 = x11 && *x11, has_wayland = wayland && *wayland;
    if (!std::getenv("SDL_VIDEODRIVER")) {
        if (!has_x11 && !has_wayland) {
            // SDL would try every driver, and the Wayland library complains
            // on standard error when it finds no session.
            error = "no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return false;
        }
        if (!has_wayland)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    // The host catches Ctrl+C itself, to end the run cleanly.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "vague");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A window's own pixels are the display server's (shared memory on
    // X11), not a texture of a renderer: see SdlPresenter::Open.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string where = has_wayland ? std::string("the Wayland display ") + wayland
                            : has_x11   ? std::string("the X display ") + x11
                                        : std::string("a display");
        error = "cannot reach " + where + " (" + SDL_GetError() + ")";
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        error = std::string("no graphical display (SDL's video driver is ") +
                (driver ? driver : "none") + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

}  // namespace

}  // namespace vague::host

// The module's two entry points, handed to the program by the handshake
// below (loader.cpp).
extern "C" bool vague_window_display_available() {
    std::string error;
    if (!vague::host::InitVideo(error))
        return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

extern "C" vague::host::Host* vague_make_window_host(const vague::host::WindowSettings* settings,
                                                     std::string* error) {
    using namespace vague::host;
    std::string font_error;
    auto font = LoadTextFont(ConsoleFontDirs(), font_error);
    if (!font) {
        *error = "no font for the text screen: " + font_error;
        return nullptr;
    }
    std::string video_error;
    if (!InitVideo(video_error)) {
        *error = video_error;
        return nullptr;
    }
    RunLoopSettings loop;
    loop.script = settings->script;
    loop.now = PacedNs;
    loop.exit_echo = !settings->saver;  // a screensaver has no terminal to echo to
    return new RunLoopHost(std::make_unique<WindowBackend>(*settings, std::move(*font)), loop);
}

extern "C" const VagueModuleInfo* vague_module_info() {
    using namespace vague::host;
    static const WindowModuleEntry entry{vague_window_display_available, vague_make_window_host};
    static const VagueModuleInfo info{vague::common::kVagueModuleMagic, kWindowModuleVersion,
                                      kWindowModuleName, &entry};
    return &info;
}
