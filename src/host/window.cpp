/*
 * Runs the virtual PC in an SDL window on the desktop. The program's thread does all the work:
 * when the program waits for a time or calls the keyboard service, a serving loop looks at
 * signals, takes events, shows a due frame and sleeps. The machine's clock is the real one less a
 * small lag that hides late wake-ups. Closing the window or a caught signal throws HostStop out of
 * that loop, through the program. Attach must come before the first wait, and Finish takes the
 * window down, prints the last text screen and lets a caught signal end the process.
 */
#include "host/window.h"

#include <SDL.h>
#include <png.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "host/console_font.h"
#include "host/exit_echo.h"
#include "host/keymap.h"
#include "host/text_raster.h"

namespace vague::host {

// Fits a picture into the output as a centred 4:3 rectangle, whatever the shape of its pixels, and
// picks the size of the sharp intermediate step. An empty source or output returns the plan as
// constructed. Example: 320x200 into 1920x1080 gives 1440x1080 at x = 240, prescaled to 1280x1000
// (4 times across, 5 times down).
ScalePlan PlanScaling(int source_width, int source_height, int output_width, int output_height) {
    ScalePlan plan;
    if (source_width <= 0 || source_height <= 0 || output_width <= 0 || output_height <= 0)
        return plan;
    // The largest 4:3 rectangle inside the output, to the nearest pixel.
    if (std::int64_t(output_width) * 3 >= std::int64_t(output_height) * 4) {
        plan.height = output_height;
        // height * 4 / 3 written as height * 8 / 6, so that adding 3, half the divisor, rounds to
        // the nearest pixel; the other branch does the same with 6 / 8 and 4. The products are
        // 64-bit so that large sizes cannot overflow an int.
        plan.width = int((std::int64_t(output_height) * 8 + 3) / 6);
    } else {
        plan.width = output_width;
        plan.height = int((std::int64_t(output_width) * 6 + 4) / 8);
    }
    plan.width = std::clamp(plan.width, 1, output_width);
    plan.height = std::clamp(plan.height, 1, output_height);
    plan.x = (output_width - plan.width) / 2;
    plan.y = (output_height - plan.height) / 2;
    // Whole multiples per axis; the linear step then stretches by less than
    // one source pixel's worth, so edges stay sharp and no pixel is lost.
    plan.prescaled_width = source_width * std::max(1, plan.width / source_width);
    // An output smaller than the source makes the quotient 0; the multiple then stays 1, and the
    // linear step does the shrinking.
    plan.prescaled_height = source_height * std::max(1, plan.height / source_height);
    return plan;
}

namespace {

// Signals that end the run cleanly: the host notices the flag at its next
// call, puts back what it changed, and the process then ends by the signal.
volatile std::sig_atomic_t g_signal = 0;
// Only stores the number, since little else is allowed inside a signal handler. If several signals
// arrive before the flag is read, the last one counts.
extern "C" void OnSignal(int sig) {
    g_signal = sig;
}
constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The longest the host sleeps before it looks at the signal flag again.
constexpr std::uint64_t kMaxSleepNs = 50'000'000;

// How far past the time the program waits for the machine's clock may stand
// when it wakes. Sleeping on the real clock overshoots by tens of
// microseconds; a program that waits for the retrace (1600 dots, 63.6 us)
// must still find it, so a later wake-up is hidden from the machine and the
// difference is made up at the next wait.
constexpr std::uint64_t kLandingDots = 400;

// Unset, empty and exactly "0" mean off; any other value turns the figures on.
bool WantStats() {
    const char* v = std::getenv("VAGUE_WINDOW_STATS");
    return v && *v && std::strcmp(v, "0") != 0;
}

std::string Basename(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes tightly packed RGB rows, three bytes a pixel, into a new file. On failure `error` has the
// reason. SaveScreenshot also reads errno afterwards, to tell a name already taken from other
// failures.
bool WritePng(const std::string& path, int width, int height, const std::uint8_t* rgb,
              std::string& error) {
    // The "x" makes fopen fail with EEXIST instead of overwriting an existing file.
    FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in any of the png calls
    // below lands in this branch too, which frees the structures and removes the partial file.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::remove(path.c_str());
        error = "PNG encoding failed";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + std::size_t(y) * width * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only here, so a full disk can first show up as a failed
    // close.
    if (std::fclose(file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// A picture last shown, to tell whether the next one differs.
struct ShownState {
    // Starts as a value other than 0x13, so a first graphics picture counts as different. The
    // memory copy is still empty then, and comparing zero bytes would call any picture equal.
    std::uint8_t mode = 0xFF;
    // 64000 bytes after a mode 13h frame, 4000 (80 x 25 cells of two bytes) after a text frame.
    // Its size is also the length SameAsShown compares.
    std::vector<std::uint8_t> memory;
    std::array<std::uint8_t, 768> dac{};
    std::array<std::uint8_t, 16> text_palette{};
    std::uint8_t pixel_mask = 0;
    // The cursor, the blink phases and the text palette are filled in and compared for text frames
    // only.
    std::uint16_t cursor_location = 0;
    std::uint8_t cursor_start = 0, cursor_end = 0;
    bool cursor_phase = false, blink_phase = false;
};

// The host owns the window, its renderer and textures, the signal handlers while they are
// installed, and one reference to SDL's video subsystem, which MakeWindowHost took before
// constructing it.
class WindowHost final : public Host {
  public:
    WindowHost(const Options& options, Cp437Font font)
        : font_(std::move(font)), stats_(WantStats()) {
        title_ = "vague";
        if (!options.program_args.empty() && !options.program_args[0].empty())
            title_ += " - " + Basename(options.program_args[0]);
    }

    // Also runs after Finish. The repeated steps then do nothing: CloseWindow finds null pointers
    // and RestoreSignals a cleared flag. It does the real work when a run ends without Finish.
    ~WindowHost() override {
        CloseWindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        RestoreSignals();
    }

    void Attach(Machine& machine) override {
        machine_ = &machine;
        // Machine time counts from here, not from the construction of the host.
        start_ = std::chrono::steady_clock::now();
        lag_dots_ = 0;
        // Wake-ups on time: the default timer slack of 50 us is most of a
        // retrace.
        prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
        InstallSignals();
    }

    int Finish(int exit_code) override {
        // Read before anything is taken down: the last screen is echoed to the terminal only if
        // the run ended in text mode, since a mode 13h picture has no text to print.
        bool text_at_end = machine_ && machine_->vga().mode() != 0x13;
        if (stats_)
            PrintStats();
        CloseWindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (machine_ && text_at_end) {
            // Comes after the window is closed, so the echo is the last thing the run leaves
            // behind. RenderExitEcho is told whether stdout is a terminal or is redirected.
            std::string echo = RenderExitEcho(*machine_, isatty(STDOUT_FILENO) != 0);
            std::fwrite(echo.data(), 1, echo.size(), stdout);
            std::fflush(stdout);
        }
        int sig = g_signal;
        RestoreSignals();
        if (sig != 0) {
            // The restored action might ignore the signal or handle it, so the default is set
            // before raising it again. The parent process then sees a death by that signal, not an
            // ordinary exit code.
            std::signal(sig, SIG_DFL);
            std::raise(sig);
        }
        return exit_code;
    }

    // Machine time is real time less the lag. Times from this clock need lag_dots_ added before
    // they are compared with RealDots.
    std::uint64_t NowDots() override { return RealDots() - lag_dots_; }

    // The window is opened even if the time has already passed, so a graphics program that runs
    // late still gets one. The target goes to Serve as real time, without the lag, which is how an
    // earlier delay is made up.
    void WaitUntil(std::uint64_t dots) override {
        if (machine_->vga().mode() == 0x13)
            OpenWindow();
        std::uint64_t now = NowDots();
        if (dots <= now)
            return;
        // Sleep until the real clock reaches the target: any lag the machine's
        // clock has is made up here, at a moment the program does not watch.
        Serve(dots, false);
        std::uint64_t real = RealDots();
        // Example: a wait for dot 10000 that wakes at real dot 11000 sets the lag to 600, and the
        // machine reads 10400. A wake-up at 10300 is within the margin and leaves no lag.
        lag_dots_ = real > dots + kLandingDots ? real - dots - kLandingDots : 0;
    }

    void KeyboardService(bool wait_for_key) override {
        Keyboard& keyboard = machine_->keyboard();
        // A text program gets a window only once it waits for a key that is not there yet; one
        // that just prints and ends never opens one.
        if ((wait_for_key && keyboard.empty()) || machine_->vga().mode() == 0x13)
            OpenWindow();
        Serve(0, wait_for_key);
    }

  private:
    std::uint64_t RealDots() const {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
        return timing::NanosecondsToDots(std::uint64_t(ns));
    }

    // Handles events and shows frames until the real clock reaches
    // `until_real_dots` (0: just once), or, with `until_key`, until a
    // keystroke waits in the BIOS buffer.
    void Serve(std::uint64_t until_real_dots, bool until_key) {
        // Each round goes in a fixed order: the signal first, so that it ends even a long wait,
        // then events, which may bring the awaited key, and only then the test whether the wait is
        // over.
        Keyboard& keyboard = machine_->keyboard();
        for (;;) {
            CheckSignal();
            PumpEvents();
            NoteConsumedKeys();
            std::uint64_t real = RealDots();
            // With a target of 0 the time test is true at once, so a plain keyboard call takes
            // events, shows a due frame and returns without sleeping.
            bool done = until_key ? !keyboard.empty() : real >= until_real_dots;
            if (done && !until_key && until_real_dots != 0)
                return;  // the program acts now: what is on screen is not complete
            PresentIfDue();
            if (done)
                return;
            std::uint64_t wake = until_key ? UINT64_MAX : until_real_dots;
            std::uint64_t next_frame = NextPresentDots();
            // The frame's time is on the machine's clock, while the sleep runs on the real one,
            // hence the added lag.
            if (next_frame != UINT64_MAX)
                wake = std::min(wake, next_frame + lag_dots_);
            SleepUntil(wake);
        }
    }

    // Sleeps until real time `wake_dots` or an event, whichever is first, but
    // never longer than kMaxSleepNs.
    void SleepUntil(std::uint64_t wake_dots) {
        // May return early, after an event or at the cap. Serve works out afresh what is left, so
        // no caller may take a return to mean that the time has come.
        std::uint64_t real = RealDots();
        if (wake_dots <= real)
            return;
        std::uint64_t ns = timing::DotsToNanoseconds(wake_dots - real);
        if (ns > kMaxSleepNs)
            ns = kMaxSleepNs;
        // Waiting one millisecond less than the whole ones leaves a short rest for nanosleep,
        // which is finer. With 14.3 ms to go SDL waits up to 13 ms, and a later round sleeps the
        // remaining 1.3 ms. The lower bound of 2 ms keeps the timeout at 1 or more.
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

    void CheckSignal() {
        // 128 plus the number is the shell's convention for a death by signal, 130 for SIGINT.
        // Finish then raises the signal itself if it is reached.
        if (g_signal != 0)
            throw HostStop{128 + int(g_signal), ""};
    }

    void InstallSignals() {
        // A second installation would save OnSignal as the old action, and restoring would then
        // leave it in place for good.
        if (signals_installed_)
            return;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i)
            sigaction(kCaughtSignals[i], &action, &old_actions_[i]);
        signals_installed_ = true;
    }

    void RestoreSignals() {
        if (!signals_installed_)
            return;
        for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i)
            sigaction(kCaughtSignals[i], &old_actions_[i], nullptr);
        signals_installed_ = false;
    }

    // ---- the window ------------------------------------------------------

    void OpenWindow() {
        // Opens the window on first need; later calls return at once. After a failure no second
        // try is made, and HostStop is thrown just the once.
        if (window_ || window_failed_)
            return;
        SDL_Rect bounds{0, 0, 1024, 768};
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            bounds.w = desktop.w;
            bounds.h = desktop.h;
        }
        // Three quarters of the desktop's height at 4:3, unless that is wider than nine tenths of
        // the desktop. On 1920x1080 this gives 1080x810; on an upright 1080x1920 the width is cut
        // to 972 and the height follows as 729. If the desktop's size is not known, 1024x768
        // stands in for it.
        int height = bounds.h * 3 / 4;
        int width = height * 4 / 3;
        if (width > bounds.w * 9 / 10) {
            width = bounds.w * 9 / 10;
            height = width * 3 / 4;
        }
        window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   std::max(width, 320), std::max(height, 240),
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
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
            // The message is built before this, because the SDL calls made while closing could
            // replace SDL's last error.
            CloseWindow();
            window_failed_ = true;
            throw HostStop{1, message};
        }
        // SDL sends the typed characters as SDL_TEXTINPUT events only while text input is on.
        SDL_StartTextInput();
        dirty_ = true;
    }

    void CloseWindow() {
        // Textures go before their renderer, which would free them itself and leave these pointers
        // dangling, and the renderer before its window. The pointers are cleared so that a second
        // call finds nothing to do.
        if (prescaled_)
            SDL_DestroyTexture(prescaled_);
        if (source_)
            SDL_DestroyTexture(source_);
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (window_)
            SDL_DestroyWindow(window_);
        prescaled_ = source_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
    }

    void ToggleFullscreen() {
        fullscreen_ = !fullscreen_;
        // The desktop kind of full screen keeps the display's resolution, so PlanScaling just gets
        // a larger output to fill.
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
                // Any other window event, such as a resize or an uncovering, may have spoiled the
                // picture, so it is drawn again even if the machine's screen is unchanged.
                dirty_ = true;
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                // The content of a target texture is lost on a reset. With the pointer cleared,
                // Prescale makes a new one for the next frame.
                if (prescaled_)
                    SDL_DestroyTexture(prescaled_);
                prescaled_ = nullptr;
                dirty_ = true;
                break;
            case SDL_KEYDOWN:
                OnKeyDown(event.key);
                break;
            case SDL_KEYUP:
                // SDL's scancodes follow the USB HID usages, so they go to the translator without
                // a table.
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
        // Either Alt key works for the host's own Alt+Enter.
        bool alt = (mod & KMOD_ALT) != 0;
        // The host's own keys.
        if ((usage == usage::kEnter || usage == usage::kKeypadEnter) && alt) {
            if (!e.repeat)
                ToggleFullscreen();
            // A held key repeats: the repeats do not toggle again, but they are swallowed here as
            // well, so the program never sees them.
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
        // SDL gives letter keys their lower-case character whatever the shift state; keys that do
        // not carry a to z on this layout pass 0.
        press.layout_char = (sym >= SDLK_a && sym <= SDLK_z) ? char32_t(sym) : 0;
        press.shift = (mod & KMOD_SHIFT) != 0;
        press.ctrl = (mod & KMOD_CTRL) != 0;
        // Only the left Alt counts for the program: on many layouts the right one is AltGr, which
        // helps to type characters.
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
            typed_at_.push_back(RealDots());
    }

    // Key latency: each keystroke's arrival is kept until the program has
    // taken it from the buffer; the next frame shown is its first effect.
    void NoteConsumedKeys() {
        if (!stats_)
            return;
        std::size_t in_buffer = machine_->keyboard().size();
        // The buffer gives keys out in the order they came, so the surplus entries at the front
        // belong to the keys taken. With three times noted and one key left in the buffer, the two
        // oldest move on.
        while (typed_at_.size() > in_buffer) {
            taken_at_.push_back(typed_at_.front());
            typed_at_.pop_front();
        }
    }

    // ---- frames ----------------------------------------------------------

    bool SameAsShown() {
        // Compares the machine's picture with the copy RememberShown made. The mode must be
        // compared first, because it decides which memory is read and whether the copy's size fits
        // it.
        Machine& m = *machine_;
        Vga& vga = m.vga();
        std::uint64_t refresh = timing::RefreshIndex(NowDots());
        ShownState& s = shown_;
        if (s.mode != vga.mode() || s.dac != vga.dac() || s.pixel_mask != vga.pixel_mask())
            return false;
        if (vga.mode() == 0x13)
            return std::memcmp(s.memory.data(), m.At(mem::kGraphics), s.memory.size()) == 0;
        for (int c = 0; c < 16; ++c) {
            if (s.text_palette[c] != vga.text_color_to_dac(c))
                return false;
        }
        return s.cursor_location == vga.cursor_location() && s.cursor_start == vga.cursor_start() &&
               s.cursor_end == vga.cursor_end() &&
               s.cursor_phase == ((refresh / kCursorBlinkRefreshes) % 2 == 0) &&
               s.blink_phase == ((refresh / kTextBlinkRefreshes) % 2 == 0) &&
               std::memcmp(s.memory.data(), m.At(mem::kText), s.memory.size()) == 0;
    }

    void RememberShown(std::uint64_t refresh) {
        Machine& m = *machine_;
        Vga& vga = m.vga();
        ShownState& s = shown_;
        s.mode = vga.mode();
        s.dac = vga.dac();
        s.pixel_mask = vga.pixel_mask();
        // Every mode other than 0x13 is treated as the 80x25 text screen, here as in Present and
        // SameAsShown.
        if (s.mode == 0x13) {
            s.memory.assign(m.At(mem::kGraphics), m.At(mem::kGraphics) + 64000);
        } else {
            s.memory.assign(m.At(mem::kText), m.At(mem::kText) + 4000);
            for (int c = 0; c < 16; ++c)
                s.text_palette[c] = vga.text_color_to_dac(c);
            s.cursor_location = vga.cursor_location();
            s.cursor_start = vga.cursor_start();
            s.cursor_end = vga.cursor_end();
            s.cursor_phase = (refresh / kCursorBlinkRefreshes) % 2 == 0;
            s.blink_phase = (refresh / kTextBlinkRefreshes) % 2 == 0;
        }
    }

    // The machine time of the next refresh at which the picture may change
    // by itself (the blinking of text mode); UINT64_MAX when only the
    // program or the user can change it. A change not yet shown is due at
    // the next refresh.
    std::uint64_t NextPresentDots() {
        if (!window_)
            return UINT64_MAX;
        std::uint64_t refresh = timing::RefreshIndex(NowDots());
        if (dirty_ || !SameAsShown())
            return (refresh + 1) * timing::kDotsPerFrame;
        if (machine_->vga().mode() == 0x13)
            return UINT64_MAX;
        // Rounds up to the next multiple of the cursor's period: with a period of 8, refresh 21
        // gives 24. Blinking cells are not asked about separately, which is enough as long as
        // their period is a multiple of the cursor's.
        std::uint64_t next = (refresh / kCursorBlinkRefreshes + 1) * kCursorBlinkRefreshes;
        return next * timing::kDotsPerFrame;
    }

    // Shows the picture once per refresh, when it differs from the one shown.
    void PresentIfDue() {
        if (!window_)
            return;
        std::uint64_t refresh = timing::RefreshIndex(NowDots());
        // Holds the picture to one frame per refresh however often the program calls in; a dirty
        // window is redrawn regardless.
        if (refresh == last_refresh_shown_ && !dirty_)
            return;
        if (!dirty_ && SameAsShown())
            return;
        Present(refresh);
    }

    void Present(std::uint64_t refresh) {
        // Rasters the screen, uploads it, scales it in two steps and shows it. `refresh` fixes the
        // blink phases, and the same value goes to RememberShown, so the remembered state matches
        // what was drawn.
        Machine& m = *machine_;
        bool graphics = m.vga().mode() == 0x13;
        int width = graphics ? kGraphicsWidth : kTextWidth;
        int height = graphics ? kGraphicsHeight : kTextHeight;
        pixels_.resize(std::size_t(width) * height);
        if (graphics)
            RasterGraphics(m, pixels_.data());
        else
            RasterText(TextScreenOf(m, font_, refresh), pixels_.data());
        RememberShown(refresh);
        last_refresh_shown_ = refresh;
        dirty_ = false;

        // The texture is kept from frame to frame and made anew only when the program switches
        // between text and graphics, whose sizes differ.
        if (!source_ || source_width_ != width || source_height_ != height) {
            if (source_)
                SDL_DestroyTexture(source_);
            source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, width, height);
            source_width_ = width;
            source_height_ = height;
        }
        if (!source_)
            return;
        SDL_UpdateTexture(source_, nullptr, pixels_.data(), width * 4);

        int out_w = 0, out_h = 0;
        SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
        ScalePlan plan = PlanScaling(width, height, out_w, out_h);
        // Black fills the bars beside or above and below the 4:3 picture.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (plan.width > 0) {
            SDL_Texture* scaled = Prescale(plan);
            SDL_SetTextureScaleMode(scaled, SDL_ScaleModeLinear);
            SDL_Rect dest{plan.x, plan.y, plan.width, plan.height};
            SDL_RenderCopy(renderer_, scaled, nullptr, &dest);
            // Must come before SDL_RenderPresent, after which the back buffer's content is no
            // longer defined. The request stays set until a frame is really drawn, and only the
            // picture's rectangle is saved, without the bars.
            if (screenshot_requested_) {
                screenshot_requested_ = false;
                SaveScreenshot(dest);
            }
        }
        SDL_RenderPresent(renderer_);
        if (stats_)
            CountFrame(graphics);
    }

    // The source scaled by whole multiples with nearest-neighbour, in a
    // target texture; the source itself when the multiples are 1.
    SDL_Texture* Prescale(const ScalePlan& plan) {
        if (plan.prescaled_width == source_width_ && plan.prescaled_height == source_height_)
            return source_;
        // Where target textures are missing or cannot be made, the source is returned and
        // stretched in one linear step: softer edges, but still a picture.
        if (!SDL_RenderTargetSupported(renderer_))
            return source_;
        if (!prescaled_ || prescaled_width_ != plan.prescaled_width ||
            prescaled_height_ != plan.prescaled_height) {
            if (prescaled_)
                SDL_DestroyTexture(prescaled_);
            prescaled_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  plan.prescaled_width, plan.prescaled_height);
            prescaled_width_ = plan.prescaled_width;
            prescaled_height_ = plan.prescaled_height;
            if (!prescaled_)
                return source_;
        }
        // Set on each call, because Present sets linear scaling on whatever texture is returned
        // here, which can be the source itself.
        SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
        SDL_SetRenderTarget(renderer_, prescaled_);
        SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
        // Back to the window; otherwise Present's own copy would be drawn into the texture.
        SDL_SetRenderTarget(renderer_, nullptr);
        return prescaled_;
    }

    void SaveScreenshot(const SDL_Rect& rect) {
        std::vector<std::uint8_t> rgb(std::size_t(rect.w) * rect.h * 3);
        if (SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_RGB24, rgb.data(), rect.w * 3) !=
            0) {
            std::fprintf(stderr, "vague: screenshot failed: %s\n", SDL_GetError());
            return;
        }
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        std::string error;
        // The stamp is only exact to the second, so further pictures within it get "-2", "-3" and
        // so on up to "-99". Only a name already taken leads to another try; any other error ends
        // the loop.
        for (int n = 1; n < 100; ++n) {
            std::string name = std::string("vague-") + stamp +
                               (n > 1 ? "-" + std::to_string(n) : std::string()) + ".png";
            if (WritePng(name, rect.w, rect.h, rgb.data(), error)) {
                std::fprintf(stderr, "vague: screenshot saved as %s\n", name.c_str());
                return;
            }
            if (errno != EEXIST)
                break;
        }
        std::fprintf(stderr, "vague: screenshot not saved: %s\n", error.c_str());
    }

    // ---- figures for VAGUE_WINDOW_STATS ----------------------------------

    void CountFrame(bool graphics) {
        // Runs after the frame was handed to the display, so a key's latency covers the program's
        // work, the raster and the drawing. Text frames settle latencies too, but only graphics
        // frames count towards the rate.
        std::uint64_t now = RealDots();
        for (std::uint64_t t : taken_at_)
            latencies_dots_.push_back(now - t);
        taken_at_.clear();
        if (!graphics)
            return;
        if (frames_ == 0)
            first_frame_dots_ = now;
        last_frame_dots_ = now;
        ++frames_;
    }

    void PrintStats() {
        double seconds =
            double(timing::DotsToNanoseconds(last_frame_dots_ - first_frame_dots_)) / 1e9;
        // The rate divides by the intervals between frames, one fewer than the frames: 71 frames
        // over one second make 70 per second. With fewer than two frames it is 0.
        double fps = frames_ > 1 && seconds > 0 ? double(frames_ - 1) / seconds : 0;
        std::fprintf(stderr, "window: %llu frames in %.3f s, %.3f per second\n",
                     static_cast<unsigned long long>(frames_), seconds, fps);
        if (!latencies_dots_.empty()) {
            double sum = 0, max = 0;
            for (std::uint64_t d : latencies_dots_) {
                double ms = double(timing::DotsToNanoseconds(d)) / 1e6;
                sum += ms;
                max = std::max(max, ms);
            }
            double refresh_ms = 1000.0 / timing::kRefreshHz;
            double mean = sum / double(latencies_dots_.size());
            std::fprintf(stderr,
                         "window: key to frame: %zu keys, mean %.2f ms (%.2f refreshes), "
                         "max %.2f ms\n",
                         latencies_dots_.size(), mean, mean / refresh_ms, max);
        }
    }

    Cp437Font font_;
    std::string title_;
    Machine* machine_ = nullptr;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint64_t lag_dots_ = 0;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;
    SDL_Texture* prescaled_ = nullptr;
    int source_width_ = 0, source_height_ = 0;
    int prescaled_width_ = 0, prescaled_height_ = 0;
    bool window_failed_ = false;
    bool fullscreen_ = false;
    bool dirty_ = true;
    bool screenshot_requested_ = false;
    std::vector<std::uint32_t> pixels_;
    ShownState shown_;
    // No real refresh has this number, so the first frame is never taken for one already shown.
    std::uint64_t last_refresh_shown_ = UINT64_MAX;

    KeyTranslator keys_;

    bool signals_installed_ = false;
    struct sigaction old_actions_[std::size(kCaughtSignals)]{};

    bool stats_ = false;
    std::deque<std::uint64_t> typed_at_;
    std::vector<std::uint64_t> taken_at_;
    std::vector<std::uint64_t> latencies_dots_;
    std::uint64_t frames_ = 0;
    std::uint64_t first_frame_dots_ = 0, last_frame_dots_ = 0;
};

// SDL's video subsystem, with the host's settings, or an error.
bool InitVideo(std::string& error) {
    // The host catches Ctrl+C itself, to end the run cleanly.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hints are set before the subsystem starts, since SDL reads some of them only then.
    // Losing the focus must not minimise a full-screen window.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "vague");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL can start with a driver that shows no desktop window, such as its dummy one, so success
    // alone is not enough. The subsystem is shut down again on this path; when true is returned,
    // the caller has to do that.
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        error = std::string("no graphical display (SDL's video driver is ") +
                (driver ? driver : "none") + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

}  // namespace

bool WindowDisplayAvailable() {
    std::string error;
    if (!InitVideo(error))
        return false;
    // Only a probe: the reference InitVideo took is given back, and MakeWindowHost starts the
    // subsystem again.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

std::unique_ptr<Host> MakeWindowHost(const Options& options, std::string& error) {
    std::string font_error;
    // The font is loaded first, so that a failure here leaves no SDL state to undo. Both failures
    // return null with the reason in `error`, and no window exists yet on success.
    auto font = LoadTextFont(ConsoleFontDirs(), font_error);
    if (!font) {
        error = "the window cannot draw text: " + font_error;
        return nullptr;
    }
    std::string video_error;
    if (!InitVideo(video_error)) {
        error = "cannot open a window: " + video_error;
        return nullptr;
    }
    return std::make_unique<WindowHost>(options, std::move(*font));
}

}  // namespace vague::host
