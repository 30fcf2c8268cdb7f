#include "host/window/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <vector>

#include "host/console_font.h"
#include "host/exit_echo.h"
#include "host/keymap.h"
#include "host/png_writer.h"
#include "host/real_clock.h"
#include "host/scaling.h"
#include "host/signals.h"
#include "host/text_raster.h"
#include "host/video_view.h"
#include "host/window/frame_plan.h"

// Xlib's connection (its Display), declared here rather than with Xlib's
// header, whose macros (KeyPress, None, Bool ...) clash with ordinary names.
struct _XDisplay;

namespace vague::host {

namespace {

// The connection to the X server broke: the server ended, or the window's
// client was killed from outside (xkill, xdotool windowkill). As a terminal
// host does when its terminal hangs up, the run ends as if by SIGHUP.
constexpr int kExitDisplayLost = 128 + SIGHUP;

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

// Whether `renderer` draws with the processor: SDL's software renderer, or
// OpenGL on Mesa's software rasterisers (a virtual X server, a machine
// without a graphics driver).
bool DrawsInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return true;
    if ((info.flags & SDL_RENDERER_SOFTWARE) || std::strcmp(info.name, "software") == 0)
        return true;
    if (std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    // The renderer's context is current: ask OpenGL who draws.
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
    if (!name)
        return false;
    std::string renderer_name(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (renderer_name.find(soft) != std::string::npos)
            return true;
    }
    return false;
}

// The letter-box bars as SDL's rectangles.
int SdlBars(const ScalePlan& plan, int width, int height, SDL_Rect out[2]) {
    Rect bars[2];
    int n = LetterBoxBars(plan, width, height, bars);
    for (int i = 0; i < n; ++i)
        out[i] = {bars[i].x, bars[i].y, bars[i].width, bars[i].height};
    return n;
}

using XIoErrorHandler = int (*)(_XDisplay*);

class WindowHost;
// The host whose run ends when the X server's connection breaks.
WindowHost* g_display_loss_host = nullptr;
void CatchDisplayLoss();

class WindowHost final : public Host {
  public:
    WindowHost(const WindowSettings& settings, Cp437Font font)
        : font_(std::move(font)), player_(settings.script), stats_(WantStats()) {
        title_ = "vague";
        if (!settings.image_name.empty())
            title_ += " - " + Basename(settings.image_name);
    }

    ~WindowHost() override {
        if (g_display_loss_host == this)
            g_display_loss_host = nullptr;
        CloseWindow();
        SDL_Quit();
        signals::Restore();
    }

    void Attach(Machine& machine) override {
        machine_ = &machine;
        view_.emplace(machine);
        clock_ = RealClock();
        signals::Install();
        g_display_loss_host = this;
        CatchDisplayLoss();
    }

    int Finish(int exit_code) override {
        if (stats_)
            PrintStats();
        CloseWindow();
        SDL_Quit();
        g_display_loss_host = nullptr;
        WriteExitEcho();
        signals::RaisePending();
        return exit_code;
    }

    // The connection to the X server is gone, from within Xlib (OnDisplayLost):
    // neither SDL nor Xlib may be called any more, and Xlib ends the process
    // if this returns. What Finish would print is printed, and the process
    // ends at once with its own status.
    [[noreturn]] void EndOnDisplayLoss() {
        std::fputs("vague: the display closed (the connection to the X server was lost)\n", stderr);
        WriteExitEcho();
        std::fflush(stderr);
        _exit(kExitDisplayLost);
    }

    std::uint64_t NowDots() override { return clock_.NowDots(); }

    void WaitUntil(std::uint64_t dots) override {
        if (view_->graphics())
            OpenWindow();
        if (dots <= clock_.NowDots())
            return;
        Serve(clock_.WakeNs(dots), false);
        clock_.Arrived(dots);
    }

    void KeyboardService(bool wait_for_key) override {
        Keyboard& keyboard = machine_->keyboard();
        TakeScript();
        if ((wait_for_key && keyboard.empty()) || view_->graphics())
            OpenWindow();
        Serve(0, wait_for_key);
    }

  private:
    void WriteExitEcho() {
        if (!machine_)
            return;
        std::string echo = RenderExitEcho(*machine_, isatty(STDOUT_FILENO) != 0);
        std::fwrite(echo.data(), 1, echo.size(), stdout);
        std::fflush(stdout);
    }

    // The --keys script types its keystrokes as the user would, before and
    // between the user's own; its waits count refreshes of the machine's
    // clock. Used up, it leaves the keyboard to the user.
    void TakeScript() {
        Keyboard& keyboard = machine_->keyboard();
        std::size_t before = keyboard.size();
        player_.Take(keyboard, timing::RefreshIndex(NowDots()), nullptr);
        if (stats_) {
            for (std::size_t i = before; i < keyboard.size(); ++i)
                typed_at_.push_back(clock_.RealNs());
        }
    }

    // Real nanoseconds until machine time reaches `dots`, from now.
    std::uint64_t RealNsAt(std::uint64_t dots) {
        std::uint64_t now = clock_.NowDots();
        return clock_.RealNs() + (dots > now ? timing::DotsToNanoseconds(dots - now) : 0);
    }

    // Handles events and shows frames until the real clock reaches
    // `until_ns` (0: just once), or, with `until_key`, until a keystroke
    // waits in the BIOS buffer.
    void Serve(std::uint64_t until_ns, bool until_key) {
        Keyboard& keyboard = machine_->keyboard();
        for (;;) {
            signals::CheckPending();
            PumpEvents();
            if (until_key)
                TakeScript();
            NoteConsumedKeys();
            bool done = until_key ? !keyboard.empty() : clock_.RealNs() >= until_ns;
            if (done && !until_key && until_ns != 0)
                return;  // the program acts now: what is on screen is not complete
            PresentIfDue();
            if (done)
                return;
            std::uint64_t wake = until_key ? UINT64_MAX : until_ns;
            std::uint64_t refresh = timing::RefreshIndex(NowDots());
            std::optional<std::uint64_t> next_frame;
            if (window_)
                next_frame = plan_.NextRefresh(*view_, refresh, dirty_);
            if (until_key) {
                if (auto held = player_.HeldUntil(refresh))
                    next_frame = std::min(next_frame.value_or(UINT64_MAX), *held);
            }
            if (next_frame)
                wake = std::min(wake, RealNsAt(*next_frame * timing::kDotsPerFrame));
            SleepUntil(wake);
        }
    }

    // Sleeps until real time `wake_ns` or an event, whichever is first, but
    // never longer than kMaxSleepNs.
    void SleepUntil(std::uint64_t wake_ns) {
        std::uint64_t real = clock_.RealNs();
        if (wake_ns <= real)
            return;
        std::uint64_t ns = std::min(wake_ns - real, kMaxSleepNs);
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

    void OpenWindow() {
        if (window_ || window_failed_)
            return;
        SDL_Rect bounds{0, 0, 1024, 768};
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            bounds.w = desktop.w;
            bounds.h = desktop.h;
        }
        int height = bounds.h * 3 / 4;
        int width = height * 4 / 3;
        if (width > bounds.w * 9 / 10) {
            width = bounds.w * 9 / 10;
            height = width * 3 / 4;
        }
        window_ =
            SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(width, 320), std::max(height, 240),
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
        if (window_) {
            SDL_SetWindowMinimumSize(window_, 320, 240);
            // Never the display's vsync: the virtual refresh keeps its own time.
            renderer_ = SDL_CreateRenderer(window_, -1,
                                           SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
            if (!renderer_)
                renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        }
        if (!window_ || !renderer_) {
            // The display went away between the start and now: end the run
            // with a message rather than run blind.
            std::string message = std::string("vague: cannot open a window: ") + SDL_GetError();
            CloseWindow();
            window_failed_ = true;
            throw HostStop{1, message};
        }
        if (DrawsInSoftware(renderer_) || !SDL_RenderTargetSupported(renderer_)) {
            // Drawing in software, the renderer would only add passes over
            // every pixel: the picture is scaled here, straight into the
            // window's own pixels, which the display server copies.
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
            if (!SDL_GetWindowSurface(window_)) {
                // No pixels of its own for this window (a video driver
                // without them):
                // the renderer after all.
                renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
                if (!renderer_)
                    renderer_ = SDL_CreateRenderer(window_, -1, 0);
                if (!renderer_) {
                    std::string message =
                        std::string("vague: cannot draw in the window: ") + SDL_GetError();
                    CloseWindow();
                    window_failed_ = true;
                    throw HostStop{1, message};
                }
            }
        }
        SDL_ShowWindow(window_);
        CatchDisplayLoss();  // again, in case the window's making set another
        SDL_StartTextInput();
        dirty_ = true;
    }

    void CloseWindow() {
        if (prescaled_)
            SDL_DestroyTexture(prescaled_);
        if (upload_)
            SDL_DestroyTexture(upload_);
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (window_)
            SDL_DestroyWindow(window_);
        prescaled_ = upload_ = nullptr;
        prescaled_size_ = upload_size_ = SDL_Point{0, 0};
        renderer_ = nullptr;
        window_ = nullptr;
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
            case SDL_KEYDOWN:
                OnKeyDown(event.key);
                break;
            case SDL_KEYUP:
                if (auto key = keys_.Release(int(event.key.keysym.scancode)))
                    Type(*key);
                break;
            case SDL_TEXTINPUT:
                for (const Keystroke& key : keys_.Text(event.text.text))
                    Type(key);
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
        if (auto key = keys_.Press(press))
            Type(*key);
    }

    void Type(Keystroke key) {
        // A full buffer drops the keystroke, as the BIOS does.
        if (!machine_->keyboard().Push(key))
            return;
        if (stats_)
            typed_at_.push_back(clock_.RealNs());
    }

    // Key latency: each keystroke's arrival is kept until the program has
    // taken it from the buffer; the next frame shown is its first effect.
    void NoteConsumedKeys() {
        if (!stats_)
            return;
        std::size_t in_buffer = machine_->keyboard().size();
        std::uint64_t refresh = timing::RefreshIndex(NowDots());
        while (typed_at_.size() > in_buffer) {
            taken_.push_back({typed_at_.front(), refresh});
            typed_at_.pop_front();
        }
    }

    // ---- frames ----------------------------------------------------------

    // Shows the picture once per refresh, when it differs from the one shown.
    void PresentIfDue() {
        if (!window_)
            return;
        std::uint64_t refresh = timing::RefreshIndex(NowDots());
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
        if (renderer_)
            PresentWithRenderer(width, height);
        else
            PresentOnSurface(width, height, first, last, frame.full_redraw);
        if (stats_)
            CountFrame(frame.graphics, refresh);
    }

    // Source rows `first` to `last` changed since the last call; everything
    // is drawn and sent when the window's pixels are new or were lost.
    void PresentOnSurface(int width, int height, int first, int last, bool full_redraw) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface)
            return;
        ScalePlan plan = PlanScaling(width, height, surface->w, surface->h);
        if (plan.width == 0)
            return;
        SDL_Rect bars[2];
        int n = SdlBars(plan, surface->w, surface->h, bars);
        if (n > 0)
            SDL_FillRects(surface, bars, n, SDL_MapRGB(surface->format, 0, 0, 0));
        bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                      surface->format->Gmask == 0x00FF00 && surface->format->Bmask == 0x0000FF;
        if (SDL_MUSTLOCK(surface))
            SDL_LockSurface(surface);
        auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
        // After a change of a few text rows (typing, the cursor's blink) only
        // the window rows those reach are drawn and sent again.
        bool partial = direct && !full_redraw && surface == last_surface_ &&
                       surface->w == last_surface_size_.x && surface->h == last_surface_size_.y &&
                       width == shown_width_ && height == shown_height_;
        shown_width_ = width;
        shown_height_ = height;
        last_surface_ = surface;
        last_surface_size_ = {surface->w, surface->h};
        SDL_Rect update{0, 0, surface->w, surface->h};
        if (direct) {
            auto* target =
                reinterpret_cast<std::uint32_t*>(pixels + plan.y * surface->pitch + plan.x * 4);
            if (!partial) {
                first = 0;
                last = height - 1;
            }
            int out_first = 0, out_end = 0;
            scaler_.ScaleRows(plan, pixels_.data(), width, height, target, surface->pitch / 4,
                              first, last, &out_first, &out_end);
            if (partial)
                update = {plan.x, plan.y + out_first, plan.width, out_end - out_first};
        } else {
            scaled_.resize(std::size_t(plan.width) * plan.height);
            scaler_.Scale(plan, pixels_.data(), width, height, scaled_.data(), plan.width);
            SDL_ConvertPixels(
                plan.width, plan.height, SDL_PIXELFORMAT_ARGB8888, scaled_.data(), plan.width * 4,
                surface->format->format,
                pixels + plan.y * surface->pitch + plan.x * surface->format->BytesPerPixel,
                surface->pitch);
        }
        if (screenshot_requested_) {
            screenshot_requested_ = false;
            std::vector<std::uint8_t> rgb(std::size_t(plan.width) * plan.height * 3);
            SDL_ConvertPixels(
                plan.width, plan.height, surface->format->format,
                pixels + plan.y * surface->pitch + plan.x * surface->format->BytesPerPixel,
                surface->pitch, SDL_PIXELFORMAT_RGB24, rgb.data(), plan.width * 3);
            SaveScreenshot(plan.width, plan.height, rgb);
        }
        if (SDL_MUSTLOCK(surface))
            SDL_UnlockSurface(surface);
        if (update.h > 0)
            SDL_UpdateWindowSurfaceRects(window_, &update, 1);
    }

    void PresentWithRenderer(int width, int height) {
        int out_w = 0, out_h = 0;
        SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
        ScalePlan plan = PlanScaling(width, height, out_w, out_h);
        if (plan.width == 0)
            return;  // minimised
        SDL_Texture* scaled = Scaled(plan, width, height);
        if (!scaled)
            return;
        // The rectangle is covered by the copy; only the bars are filled,
        // the whole output is never cleared.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_Rect bars[2];
        int n = SdlBars(plan, out_w, out_h, bars);
        if (n > 0)
            SDL_RenderFillRects(renderer_, bars, n);
        SDL_SetTextureScaleMode(scaled, SDL_ScaleModeLinear);
        SDL_Rect dest{plan.x, plan.y, plan.width, plan.height};
        SDL_RenderCopy(renderer_, scaled, nullptr, &dest);
        if (screenshot_requested_) {
            screenshot_requested_ = false;
            std::vector<std::uint8_t> rgb(std::size_t(dest.w) * dest.h * 3);
            if (SDL_RenderReadPixels(renderer_, &dest, SDL_PIXELFORMAT_RGB24, rgb.data(),
                                     dest.w * 3) == 0)
                SaveScreenshot(dest.w, dest.h, rgb);
            else
                std::fprintf(stderr, "vague: screenshot failed: %s\n", SDL_GetError());
        }
        SDL_RenderPresent(renderer_);
    }

    // The picture enlarged by the plan's whole multiples with
    // nearest-neighbour, in a target texture, for a linear copy.
    SDL_Texture* Scaled(const ScalePlan& plan, int width, int height) {
        SDL_Texture* source =
            Texture(upload_, upload_size_, width, height, SDL_TEXTUREACCESS_STREAMING);
        if (!source)
            return nullptr;
        SDL_UpdateTexture(source, nullptr, pixels_.data(), width * 4);
        if (plan.prescaled_width == width && plan.prescaled_height == height)
            return source;
        SDL_Texture* target = Texture(prescaled_, prescaled_size_, plan.prescaled_width,
                                      plan.prescaled_height, SDL_TEXTUREACCESS_TARGET);
        if (!target)
            return source;
        SDL_SetTextureScaleMode(source, SDL_ScaleModeNearest);
        SDL_SetRenderTarget(renderer_, target);
        SDL_RenderCopy(renderer_, source, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        return target;
    }

    // `texture`, made anew when it does not have the size asked for.
    SDL_Texture* Texture(SDL_Texture*& texture, SDL_Point& size, int w, int h, int access) {
        if (texture && size.x == w && size.y == h)
            return texture;
        if (texture)
            SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, w, h);
        size = texture ? SDL_Point{w, h} : SDL_Point{0, 0};
        return texture;
    }

    void SaveScreenshot(int width, int height, const std::vector<std::uint8_t>& rgb) {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        // A new name for each screenshot: an existing file is never replaced.
        std::string name;
        for (int n = 1; n < 1000; ++n) {
            name = std::string("vague-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
            struct stat st {};
            if (lstat(name.c_str(), &st) != 0)
                break;
        }
        std::string error;
        if (WriteRgbPng(name, width, height, rgb.data(), error))
            std::fprintf(stderr, "vague: screenshot saved as %s\n", name.c_str());
        else
            std::fprintf(stderr, "vague: screenshot not saved: %s\n", error.c_str());
    }

    // ---- figures for VAGUE_WINDOW_STATS ----------------------------------

    // A frame of a new refresh was shown. A key the program took in an
    // earlier refresh shows its effect here for the first time: the program
    // draws the next frame after taking a key, and copies it to the screen
    // at the following retrace.
    void CountFrame(bool graphics, std::uint64_t refresh) {
        if (refresh == last_counted_refresh_)
            return;
        last_counted_refresh_ = refresh;
        std::uint64_t now = clock_.RealNs();
        while (!taken_.empty() && taken_.front().refresh < refresh) {
            latencies_ns_.push_back(now - taken_.front().typed_at);
            taken_.pop_front();
        }
        if (!graphics)
            return;
        if (frames_ == 0)
            first_frame_ns_ = now;
        last_frame_ns_ = now;
        ++frames_;
    }

    void PrintStats() {
        double seconds = double(last_frame_ns_ - first_frame_ns_) / 1e9;
        double fps = frames_ > 1 && seconds > 0 ? double(frames_ - 1) / seconds : 0;
        std::fprintf(stderr, "window: %llu frames in %.3f s, %.3f per second\n",
                     static_cast<unsigned long long>(frames_), seconds, fps);
        if (!latencies_ns_.empty()) {
            double sum = 0, max = 0;
            for (std::uint64_t d : latencies_ns_) {
                double ms = double(d) / 1e6;
                sum += ms;
                max = std::max(max, ms);
            }
            double refresh_ms = 1000.0 / timing::kRefreshHz;
            double mean = sum / double(latencies_ns_.size());
            std::fprintf(stderr,
                         "window: key to frame: %zu keys, mean %.2f ms (%.2f refreshes), "
                         "max %.2f ms\n",
                         latencies_ns_.size(), mean, mean / refresh_ms, max);
        }
    }

    Cp437Font font_;
    std::string title_;
    Machine* machine_ = nullptr;
    std::optional<VideoView> view_;
    RealClock clock_;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* upload_ = nullptr;
    SDL_Texture* prescaled_ = nullptr;
    SDL_Point upload_size_{0, 0};
    SDL_Point prescaled_size_{0, 0};
    bool window_failed_ = false;
    bool fullscreen_ = false;
    bool dirty_ = true;
    bool screenshot_requested_ = false;
    std::vector<std::uint32_t> pixels_;
    SharpScaler scaler_;
    std::vector<std::uint32_t> scaled_;
    int shown_width_ = 0, shown_height_ = 0;
    SDL_Surface* last_surface_ = nullptr;
    SDL_Point last_surface_size_{0, 0};
    FramePlan plan_;

    KeyTranslator keys_;
    KeyScriptPlayer player_;

    bool stats_ = false;
    std::deque<std::uint64_t> typed_at_;
    struct Taken {
        std::uint64_t typed_at;  // real time, ns
        std::uint64_t refresh;   // in which the program took it
    };
    std::deque<Taken> taken_;
    std::uint64_t last_counted_refresh_ = UINT64_MAX;
    std::vector<std::uint64_t> latencies_ns_;
    std::uint64_t frames_ = 0;
    std::uint64_t first_frame_ns_ = 0, last_frame_ns_ = 0;
};

// Xlib calls this when the connection to the X server broke; its own
// handler prints a line of its own and calls exit(1), and so does Xlib when
// this returns (libX11 1.7's exit handler). SDL 2 sets none of its own.
extern "C" int OnDisplayLost(_XDisplay*) {
    if (WindowHost* host = g_display_loss_host)
        host->EndOnDisplayLoss();
    std::fputs("vague: the display closed (the connection to the X server was lost)\n", stderr);
    _exit(kExitDisplayLost);
}

// Puts OnDisplayLost in place of Xlib's handler of a broken connection. The
// handler is one for the whole process; it is set on the copy of libX11
// that SDL loaded, which is the process's only one, and only when SDL uses
// X11 (Wayland reports a lost display through SDL's own events).
void CatchDisplayLoss() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11)
        return;
    using SetHandler = XIoErrorHandler (*)(XIoErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler")))
        set(OnDisplayLost);
    dlclose(x11);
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
    // X11), not a texture of a renderer: see OpenWindow.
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

// The module's two entry points, looked up by name by the program
// (loader.cpp).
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
    return new WindowHost(*settings, std::move(*font));
}
