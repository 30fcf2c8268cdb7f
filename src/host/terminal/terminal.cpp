#include "host/terminal/terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/core/real_clock.h"
#include "host/core/run_loop.h"
#include "host/core/signals.h"
#include "host/core/term_color.h"
#include "host/core/video_view.h"
#include "host/terminal/frame.h"
#include "host/terminal/graphics.h"
#include "host/terminal/graphics_detect.h"
#include "host/terminal/keys.h"
#include "host/terminal/session.h"

namespace vague::host {

namespace {
constexpr std::int64_t kNever = INT64_MAX;

// Blocks the end signals while it lives, so that none slips in between the
// host's look at them and its sleep; the sleep lets them in with the mask of
// ppoll. Only the host's loop runs under it, which never blocks outside
// ppoll: anywhere else (a stuck write, the program) a second signal still
// reaches the emergency routine.
class EndSignalsBlocked {
  public:
    EndSignalsBlocked() {
        sigset_t block;
        sigemptyset(&block);
        signals::AddTo(block);
        pthread_sigmask(SIG_BLOCK, &block, &outside_);
    }
    ~EndSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &outside_, nullptr); }
    EndSignalsBlocked(const EndSignalsBlocked&) = delete;
    EndSignalsBlocked& operator=(const EndSignalsBlocked&) = delete;

    // The mask of the sleep: `base` with the end signals let in.
    static sigset_t WaitMask(const sigset_t& base) {
        sigset_t mask = base;
        signals::RemoveFrom(mask);
        return mask;
    }
    const sigset_t& outside() const { return outside_; }

  private:
    sigset_t outside_;
};

// How long the graphics questions may take to be answered: enough for a
// slow link (SSH across the world) and little enough to wait once.
constexpr int kProbeTimeoutMs = 1000;
// An answer held by the key decoder (a string whose end has not come, the
// rest of a sequence cut by a pause) is given up this long after it began,
// so that an answer that never ends swallows no keys typed later.
constexpr std::int64_t kAnswerLimitNs = 1'000'000'000;
// After questions left unanswered by the probe's end, the answers may still
// come, in pieces: for this long (or until DA1's answer, the last, comes) a
// lone ESC waits longer than the escape delay for what follows it.
constexpr std::int64_t kLateAnswersNs = 5'000'000'000;
constexpr std::int64_t kLateEscapeDelayNs = 300'000'000;
// How long the exit echo may take to be written.
constexpr int kEchoWithinMs = 1000;
// How long tmux may take to say whether it lets the questions through.
constexpr int kTmuxAskMs = 500;
// The kitty image (and placement) id of the picture.
constexpr int kKittyImageId = 1;

bool InsideTmux() {
    const char* tmux = std::getenv("TMUX");
    return tmux && *tmux;
}

bool IsLinuxConsole() {
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "linux") == 0;
}

class TerminalBackend final : public Backend {
  public:
    explicit TerminalBackend(const TerminalSettings& settings, term::ColorDepth depth)
        : depth_(depth),
          linux_console_(IsLinuxConsole()),
          frame_period_ns_(1'000'000'000 / std::clamp(settings.fps, 1, 1000)),
          escape_delay_ns_(std::int64_t(term::EscapeDelayMs(std::getenv("ESCDELAY"))) * 1'000'000),
          renderer_(depth_),
          writer_({depth_, !linux_console_, linux_console_}),
          graphics_mode_(settings.graphics) {}

    ~TerminalBackend() override { Leave(); }

    void Attach(Machine& machine, const RealClock& clock) override {
        machine_ = &machine;
        clock_ = &clock;
        // The end signals are handled before the questions, whose raw mode
        // they must find to put back (the run loop's own install after this
        // finds them installed). A second end signal while the run is stuck
        // puts the terminal back before the process ends.
        signals::Install();
        signals::SetEmergencyRestore(term::EmergencyLeave);
        // Before the program runs: its time starts after the questions.
        // (tmux also drops what passes through to a pane waiting to be
        // redrawn, as one is right after a switch of screens: asking first
        // avoids that.)
        DetectGraphics();
    }

    void Close() override {
        was_open_ = open_;
        if (open_)
            FlushBlocking();
        Leave();
    }

    void Closed() override {
        if (was_open_ && clipped_) {
            std::fprintf(stderr,
                         "vague: the terminal (%dx%d) was smaller than the 80x25 text screen, "
                         "which was shown clipped\n",
                         clipped_columns_, clipped_rows_);
        }
        signals::SetEmergencyRestore(nullptr);
    }

    // Within a bound, as the leave: a terminal that reads nothing must not
    // hold the end (and after a leave it did not take, nothing is written).
    void WriteExitEcho(std::string_view echo) override {
        std::fflush(stdout);
        if (!term::LeaveStalled())
            term::WriteWithin(STDOUT_FILENO, echo, kEchoWithinMs);
    }

    void Open() override {
        if (open_)
            return;
        if (failed_)
            throw HostStop{1, ""};
        std::string error;
        term::SessionOptions session;
        session.linux_console = linux_console_;
        if (!term::Enter(session, error)) {
            // Without its modes the terminal cannot be used: end the run
            // with a message rather than drawing into a cooked terminal.
            failed_ = true;
            throw HostStop{1, "vague: " + error};
        }
        open_ = true;
        Resize();
        next_frame_ns_ = NowNs();
        // Keys are read from now on: answers the questions did not get may
        // still come for a while.
        if (probe_unanswered_) {
            probe_unanswered_ = false;
            late_answers_until_ns_ = NowNs() + kLateAnswersNs;
        }
    }

    // A read takes the terminal over even when a key is already waiting:
    // a scripted run shows the screens at which it reads keys.
    void KeyboardCalled(bool wait_for_key) override {
        if (wait_for_key)
            Open();
    }

    // The end signals are blocked while the program waits, so that none
    // slips in between the loop's look at them and the sleep; the sleep
    // lets them in with the mask of ppoll.
    void WaitBegins() override { blocked_.emplace(); }
    void WaitEnds() override {
        blocked_.reset();
        // The program runs again and may change the screen.
        frame_current_ = false;
    }

    void Poll(std::uint64_t now_ns) override {
        if (!open_)
            return;
        if (term::TakeRedrawRequest())
            Resize();
        DeliverKeys(std::int64_t(now_ns));
    }

    void Present(std::uint64_t, std::uint64_t now_ns) override { Present(std::int64_t(now_ns)); }

    std::optional<std::uint64_t> NextWakeNs(std::uint64_t) override {
        std::optional<std::uint64_t> wake;
        if (open_ && !frame_current_ && !OutputPending())
            wake = std::uint64_t(next_frame_ns_);
        std::int64_t now = NowNs();
        if (open_ && parser_.waiting()) {
            std::uint64_t escape = std::uint64_t(last_input_ns_ + EscapeDelayNs(now));
            wake = std::min(wake.value_or(kNeverNs), escape);
        }
        if (open_ && answer_since_ns_ >= 0) {
            std::uint64_t limit = std::uint64_t(answer_since_ns_ + kAnswerLimitNs);
            wake = std::min(wake.value_or(kNeverNs), limit);
        }
        return wake;
    }

    // Sleeps in ppoll on the terminal until `wake_ns`: input is read
    // whenever it comes, so that Esc after a long paste is seen at once,
    // and output is written as the terminal takes it.
    void SleepUntil(std::uint64_t wake_ns) override {
        std::int64_t now = NowNs();
        struct pollfd fds[2];
        nfds_t count = 0;
        if (open_)
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        if (open_ && OutputPending())
            fds[count++] = {term::OutputFd(), POLLOUT, 0};
        struct timespec timeout;
        struct timespec* timeout_ptr = nullptr;
        // A wake past the signed range (a script's wait of centuries) is a
        // wait without end, not a time long past that would leave input
        // unread and the loop spinning.
        if (wake_ns < std::uint64_t(kNever)) {
            std::int64_t wait = std::max<std::int64_t>(0, std::int64_t(wake_ns) - now);
            timeout.tv_sec = time_t(wait / 1'000'000'000);
            timeout.tv_nsec = long(wait % 1'000'000'000);
            timeout_ptr = &timeout;
        }
        sigset_t mask = EndSignalsBlocked::WaitMask(open_ ? term::WaitMask() : blocked_->outside());
        int ready = ppoll(fds, count, timeout_ptr, &mask);
        if (ready < 0) {
            if (errno == EINTR)
                return;
            // Nothing sensible to wait on: sleep out the time instead.
            if (timeout_ptr)
                nanosleep(timeout_ptr, nullptr);
            return;
        }
        now = NowNs();
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].fd == STDIN_FILENO && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                ReadInput(now);
            else if (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))
                WriteSome();
        }
    }

  private:
    std::int64_t NowNs() const { return std::int64_t(clock_->RealNs()); }
    // Once, before the program runs: the protocol of the graphics screen.
    // Asked only with auto, and never on the Linux console, which shows no
    // pictures and would print the questions' answers it does not know.
    void DetectGraphics() {
        if (graphics_mode_ == term::GraphicsMode::kBlocks || linux_console_)
            return;
        tmux_ = InsideTmux();
        bool probed = false;
        std::string other;
        // The answers are read raw and unechoed for the questions' time
        // only: the terminal itself is taken over later, lazily.
        // tmux that keeps passthrough sequences from the terminal: there is
        // nothing to ask (tmux itself shows no pictures), nor to wait for.
        bool askable = graphics_mode_ == term::GraphicsMode::kAuto &&
                       (!tmux_ || term::TmuxPassesThrough(kTmuxAskMs));
        if (askable && term::BeginQuestions()) {
            answers_ = term::ProbeTerminal(STDIN_FILENO, STDOUT_FILENO, tmux_, kProbeTimeoutMs,
                                           other, [] { return signals::Pending() != 0; });
            probed = true;
            term::EndQuestions();
            // Keys typed meanwhile are the user's; answers still to come
            // are not.
            parser_.Feed(other);
            probe_unanswered_ = !answers_.finished;
        }
        int columns = 80, rows = 24, pixel_width = 0, pixel_height = 0;
        term::TerminalSize(columns, rows);
        term::TerminalPixelSize(pixel_width, pixel_height);
        term::GraphicsAnswers sized = answers_;
        term::CellSize(answers_, pixel_width, pixel_height, columns, rows, sized.cell_width,
                       sized.cell_height);
        protocol_ = term::ChooseProtocol(graphics_mode_, sized, probed);
        if (protocol_ == term::Protocol::kBlocks)
            return;
        std::string cleanup;
        if (protocol_ == term::Protocol::kKitty)
            cleanup += term::KittyDelete(tmux_);
        cleanup += "\x1b[2J";
        term::SetGraphicsCleanup(cleanup);
    }

    // The cell size the picture is placed by: the terminal's answer, else
    // the window's pixels by its cells, else (a forced protocol) 8x16.
    void PlacePicture(int columns, int rows) {
        placement_ = {};
        if (protocol_ == term::Protocol::kBlocks)
            return;
        int pixel_width = 0, pixel_height = 0, cell_width = 0, cell_height = 0;
        term::TerminalPixelSize(pixel_width, pixel_height);
        term::CellSize(answers_, pixel_width, pixel_height, columns, rows, cell_width, cell_height);
        if (cell_width <= 0 || cell_height <= 0) {
            cell_width = 8;
            cell_height = 16;
        }
        int max_width = protocol_ == term::Protocol::kSixel ? answers_.max_width : 0;
        int max_height = protocol_ == term::Protocol::kSixel ? answers_.max_height : 0;
        placement_ =
            term::PlaceGraphics(columns, rows, cell_width, cell_height, max_width, max_height);
    }

    void Leave() {
        if (open_ || term::Active())
            term::Leave();
        open_ = false;
        pending_.clear();
        pending_offset_ = 0;
    }

    void Resize() {
        int columns = 80, rows = 24;
        term::TerminalSize(columns, rows);
        frame_.Reset(columns, rows);
        writer_.Invalidate();
        frame_current_ = false;
        PlacePicture(columns, rows);
        picture_shown_ = false;  // drawn again, at its new place
    }

    bool OutputPending() const { return pending_offset_ < pending_.size(); }

    // Writes what the terminal takes now.
    void WriteSome() {
        int fd = term::OutputFd();
        while (fd >= 0 && OutputPending()) {
            ssize_t n =
                write(fd, pending_.data() + pending_offset_, pending_.size() - pending_offset_);
            if (n > 0) {
                pending_offset_ += std::size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                // The terminal is gone (hung up): nothing more to show.
                pending_.clear();
                pending_offset_ = 0;
                break;
            }
        }
        if (!OutputPending()) {
            pending_.clear();
            pending_offset_ = 0;
        }
        term::SetFramePending(OutputPending());
    }

    void FlushBlocking() {
        while (OutputPending() && term::OutputFd() >= 0) {
            WriteSome();
            if (OutputPending()) {
                struct pollfd p = {term::OutputFd(), POLLOUT, 0};
                if (poll(&p, 1, 1000) <= 0)
                    break;  // a terminal that takes nothing for a second: give up
            }
        }
    }

    // Shows the machine's screen if a frame is due and the previous one is
    // written out.
    void Present(std::int64_t now) {
        if (!open_ || !machine_ || frame_current_ || now < next_frame_ns_)
            return;
        if (OutputPending()) {
            WriteSome();
            if (OutputPending())
                return;  // the terminal is behind: skip this frame, never queue it
        }
        VideoView view(*machine_);
        if (view.graphics() && placement_.scale > 0) {
            PresentPicture(view);
        } else {
            if (on_screen_) {
                // Back to text (or blocks): the picture goes first.
                RemovePicture();
            }
            renderer_.Draw(*machine_, frame_);
            if (!view.graphics() && renderer_.clipped()) {
                clipped_ = true;
                clipped_columns_ = frame_.columns;
                clipped_rows_ = frame_.rows;
            }
            writer_.Write(frame_, pending_);
        }
        frame_current_ = true;
        // The next frame is due one period later, on a steady grid; a host
        // that fell behind starts a new grid rather than catching up.
        next_frame_ns_ += frame_period_ns_;
        if (next_frame_ns_ < now - frame_period_ns_)
            next_frame_ns_ = now;
        WriteSome();
    }

    // The mode 13h screen as a picture, written only when it changed.
    void PresentPicture(const VideoView& view) {
        if (picture_shown_ && on_screen_ && view.Shows(shown_picture_))
            return;
        view.Capture(shown_picture_);
        std::string position = "\x1b[";
        term::AppendInt(position, unsigned(placement_.row + 1));
        position += ';';
        term::AppendInt(position, unsigned(placement_.column + 1));
        position += 'H';
        if (!on_screen_ || !picture_shown_) {
            // The text (or an older picture) goes; the cell writer starts
            // afresh when text comes back.
            if (protocol_ == term::Protocol::kKitty)
                pending_ += term::KittyDelete(tmux_);
            pending_ += "\x1b[0m\x1b[2J";
            writer_.Invalidate();
        }
        pending_ += "\x1b[?25l";
        pending_ += position;
        if (protocol_ == term::Protocol::kKitty) {
            if (tmux_)
                pending_ += term::TmuxPassthrough(position);
            kitty_.Encode(shown_picture_, placement_.scale, kKittyImageId, tmux_, pending_);
        } else if (tmux_) {
            sixel_bytes_.clear();
            sixel_.Encode(shown_picture_, placement_.scale, sixel_bytes_);
            pending_ += term::TmuxPassthrough(position + sixel_bytes_);
        } else {
            sixel_.Encode(shown_picture_, placement_.scale, pending_);
        }
        picture_shown_ = true;
        on_screen_ = true;
    }

    void RemovePicture() {
        if (protocol_ == term::Protocol::kKitty)
            pending_ += term::KittyDelete(tmux_);
        pending_ += "\x1b[0m\x1b[2J";
        writer_.Invalidate();
        on_screen_ = false;
        picture_shown_ = false;
    }

    void ReadInput(std::int64_t now) {
        char buffer[4096];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            parser_.Feed(std::string_view(buffer, std::size_t(n)));
            last_input_ns_ = now;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // End of input or an error: the terminal is gone, as after a
            // hang-up.
            throw HostStop{128 + SIGHUP, "vague: the terminal closed"};
        }
    }

    // The escape delay now: longer while late answers may still come.
    std::int64_t EscapeDelayNs(std::int64_t now) const {
        return now < late_answers_until_ns_ ? std::max(escape_delay_ns_, kLateEscapeDelayNs)
                                            : escape_delay_ns_;
    }

    void DeliverKeys(std::int64_t now) {
        bool timed_out = parser_.waiting() && now - last_input_ns_ >= EscapeDelayNs(now);
        term::DeliverKeys(parser_, machine_->keyboard(), timed_out);
        if (parser_.TakeDeviceAttributes())
            late_answers_until_ns_ = 0;  // the last answer is in
        if (!parser_.holding_answer()) {
            answer_since_ns_ = -1;
            return;
        }
        if (answer_since_ns_ < 0) {
            answer_since_ns_ = now;
        } else if (now - answer_since_ns_ >= kAnswerLimitNs) {
            // Its end never came: what follows is typing.
            parser_.DropHeldAnswer();
            answer_since_ns_ = -1;
            term::DeliverKeys(parser_, machine_->keyboard(), timed_out);
        }
    }

    term::ColorDepth depth_;
    bool linux_console_;
    std::int64_t frame_period_ns_;
    std::int64_t escape_delay_ns_;
    term::Renderer renderer_;
    term::FrameWriter writer_;
    term::KeyParser parser_;
    term::Frame frame_;
    const RealClock* clock_ = nullptr;
    Machine* machine_ = nullptr;
    std::optional<EndSignalsBlocked> blocked_;
    bool open_ = false;
    bool was_open_ = false;
    bool failed_ = false;
    bool frame_current_ = false;
    std::int64_t next_frame_ns_ = 0;
    std::int64_t last_input_ns_ = 0;
    std::int64_t answer_since_ns_ = -1;       // when the held answer began, -1: none
    std::int64_t late_answers_until_ns_ = 0;  // answers may come late until then
    bool probe_unanswered_ = false;           // the probe ended before DA1's answer
    std::string pending_;
    std::size_t pending_offset_ = 0;
    // The graphics screen in pixels: the protocol found at the first
    // opening, where the picture goes, and what the terminal shows.
    term::GraphicsMode graphics_mode_;
    bool tmux_ = false;
    term::Protocol protocol_ = term::Protocol::kBlocks;
    term::GraphicsAnswers answers_;
    term::GraphicsPlacement placement_;
    CapturedFrame shown_picture_;
    bool picture_shown_ = false;  // shown_picture_ is what the terminal shows
    bool on_screen_ = false;      // a picture is on the terminal
    term::SixelEncoder sixel_;
    term::KittyEncoder kitty_;
    std::string sixel_bytes_;
    bool clipped_ = false;
    int clipped_columns_ = 0, clipped_rows_ = 0;
};
}  // namespace

bool TerminalAvailable() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

std::unique_ptr<Host> MakeTerminalHost(const TerminalSettings& settings, std::string& error) {
    if (!TerminalAvailable()) {
        error = "the terminal display needs standard input and output to be a terminal";
        return nullptr;
    }
    term::ColorDepth depth = term::ChooseColorDepth(settings.colors);
    RunLoopSettings loop;
    loop.script = settings.script;
    loop.echo_depth = depth;
    return std::make_unique<RunLoopHost>(std::make_unique<TerminalBackend>(settings, depth),
                                         std::move(loop));
}

}  // namespace vague::host
