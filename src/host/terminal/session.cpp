#include "host/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vague::host::term {

namespace {
// Everything Leave needs, prepared by Enter: plain data only.
struct SessionState {
    struct termios saved;
    struct termios program;
    int out_fd = -1;
    bool own_fd = false;       // opened by Enter (else standard output itself)
    int saved_out_flags = -1;  // standard output's flags, when they were changed
    char enter_bytes[128];
    std::size_t enter_length = 0;
    char leave_bytes[160];
    std::size_t leave_length = 0;
    char cleanup_bytes[128];
    volatile sig_atomic_t cleanup_length = 0;
    volatile sig_atomic_t active = 0;
    volatile sig_atomic_t frame_pending = 0;
    volatile sig_atomic_t redraw = 0;
    bool handlers_installed = false;
    bool fatal_installed = false;
    // The settings put back when the answers to the host's questions were
    // being read (BeginQuestions), before the terminal is taken over.
    struct termios questions_saved;
    volatile sig_atomic_t questions = 0;
    volatile sig_atomic_t stalled = 0;  // the last leave could not be written whole
    bool atexit_registered = false;
    sigset_t wait_mask;
    sigset_t blocked_before;
};
SessionState session;

// The faults: a real one happens again when its handler returns.
constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// The other signals whose default action ends the process (besides the end
// signals of signals.h, which end the run in order): the terminal is put
// back, then the signal ends the process (SIGTRAP and SIGSYS too, which
// would not come again on return). The real-time signals as well.
constexpr int kFatalSignals[] = {
    SIGALRM,   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM,
    SIGPROF,   SIGPIPE, SIGIO,   SIGTRAP, SIGSYS,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
struct sigaction previous[NSIG];
bool fatal_ours[NSIG];

// How long the bytes that put the terminal back may take to be written: a
// terminal that reads nothing (a stalled line) must not hold the end.
constexpr std::int64_t kWriteWithinMs = 500;

std::int64_t NowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Writes on a non-blocking descriptor until `deadline` (NowMs); false when
// not everything was written. Async-signal-safe.
bool WriteUntil(int fd, const char* data, std::size_t length, std::int64_t deadline) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            std::int64_t left = deadline - NowMs();
            if (left <= 0)
                return false;
            struct pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, int(left)) < 0 && errno != EINTR)
                return false;
            continue;
        }
        return false;  // hung up or broken: nothing more can be put back
    }
    return true;
}

// Makes `fd` non-blocking; returns its flags before, -1 when unknown.
int SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

// The settings the questions changed, put back. Async-signal-safe.
void EndQuestionsNow() {
    if (!session.questions)
        return;
    session.questions = 0;
    int saved_errno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &session.questions_saved);
    errno = saved_errno;
}

void Append(char* buffer, std::size_t capacity, std::size_t& length, const char* text) {
    std::size_t n = std::strlen(text);
    if (length + n <= capacity) {
        std::memcpy(buffer + length, text, n);
        length += n;
    }
}

// The part of Leave and of a resume that touches the terminal; async-signal-safe.
void LeaveNow() {
    EndQuestionsNow();
    if (!session.active)
        return;
    session.active = 0;
    int saved_errno = errno;
    // The line settings first: a shell needs them back more than the
    // screen's modes.
    tcsetattr(STDIN_FILENO, TCSANOW, &session.saved);
    tcflush(STDIN_FILENO, TCIFLUSH);
    // The screen's modes are written within a bound: a terminal that takes
    // no more output (a stalled line) keeps what it has not read, and the
    // process ends all the same.
    int fd = session.out_fd;
    SetNonBlocking(fd);
    std::int64_t deadline = NowMs() + kWriteWithinMs;
    bool written = true;
    if (session.frame_pending) {
        // CAN ends any control sequence the cut-off frame was in.
        written = WriteUntil(fd, "\x18", 1, deadline);
        session.frame_pending = 0;
    }
    written = written &&
              WriteUntil(fd, session.cleanup_bytes, std::size_t(session.cleanup_length), deadline);
    written = written && WriteUntil(fd, session.leave_bytes, session.leave_length, deadline);
    session.stalled = written ? 0 : 1;
    if (!session.own_fd && session.saved_out_flags >= 0)
        fcntl(fd, F_SETFL, session.saved_out_flags);
    errno = saved_errno;
}

void EnterAgain() {
    if (session.active || session.out_fd < 0)
        return;
    int saved_errno = errno;
    tcgetattr(STDIN_FILENO, &session.saved);  // the shell may have changed them
    tcsetattr(STDIN_FILENO, TCSANOW, &session.program);
    SetNonBlocking(session.out_fd);
    WriteUntil(session.out_fd, session.enter_bytes, session.enter_length, NowMs() + kWriteWithinMs);
    session.active = 1;
    session.redraw = 1;
    errno = saved_errno;
}

void OnFault(int signal, siginfo_t* info, void*) {
    LeaveNow();
    sigaction(signal, &previous[signal], nullptr);
    // A real fault happens again when the handler returns, now reaching the
    // previous handler (or the default action) with its original context; a
    // signal sent by a process or by abort() is sent again.
    if (!info || info->si_code <= 0)
        raise(signal);
}

// A signal that ends the process: the terminal back first, then the
// signal's own end (its default action, the handler found at install).
void OnFatal(int signal) {
    LeaveNow();
    sigaction(signal, &previous[signal], nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

void OnStop(int) {
    LeaveNow();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    struct sigaction ours;
    sigaction(SIGTSTP, &action, &ours);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &unblock, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    EnterAgain();
}

void OnResize(int) {
    session.redraw = 1;
}

void AtExit() {
    LeaveNow();
}

// The handlers of every signal that ends the process, for as long as the
// terminal's settings or modes are changed.
void InstallFatalHandlers() {
    if (session.fatal_installed)
        return;
    session.fatal_installed = true;
    for (int s : kFaultSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigfillset(&action.sa_mask);
        sigaction(s, &action, &previous[s]);
    }
    auto fatal = [](int s) {
        fatal_ours[s] = false;
        if (sigaction(s, nullptr, &previous[s]) != 0)
            return;
        // Ignored (nohup, the recorder's SIGPIPE) or handled by someone
        // else: left as it is.
        if (!(previous[s].sa_flags & SA_SIGINFO) && previous[s].sa_handler == SIG_DFL) {
            struct sigaction action {};
            action.sa_handler = OnFatal;
            sigfillset(&action.sa_mask);
            fatal_ours[s] = sigaction(s, &action, nullptr) == 0;
        }
    };
    for (int s : kFatalSignals)
        fatal(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX && s < NSIG; ++s)
        fatal(s);
}

void RemoveFatalHandlers() {
    if (!session.fatal_installed)
        return;
    session.fatal_installed = false;
    for (int s : kFaultSignals)
        sigaction(s, &previous[s], nullptr);
    auto fatal = [](int s) {
        struct sigaction current;
        // Put back only where ours is still in place (the recorder may have
        // set SIGPIPE to be ignored meanwhile).
        if (fatal_ours[s] && sigaction(s, nullptr, &current) == 0 &&
            !(current.sa_flags & SA_SIGINFO) && current.sa_handler == OnFatal)
            sigaction(s, &previous[s], nullptr);
        fatal_ours[s] = false;
    };
    for (int s : kFatalSignals)
        fatal(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX && s < NSIG; ++s)
        fatal(s);
}

void InstallHandlers() {
    if (session.handlers_installed)
        return;
    session.handlers_installed = true;
    InstallFatalHandlers();
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnResize;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previous[SIGWINCH]);
    sigaction(SIGTSTP, nullptr, &previous[SIGTSTP]);
    if (previous[SIGTSTP].sa_handler != SIG_IGN) {
        action.sa_handler = OnStop;
        sigfillset(&action.sa_mask);
        sigaction(SIGTSTP, &action, nullptr);
    }
    // WINCH and TSTP wait outside the host's waits, which unblock them.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGWINCH);
    sigaddset(&block, SIGTSTP);
    sigprocmask(SIG_BLOCK, &block, &session.blocked_before);
    session.wait_mask = session.blocked_before;
    sigdelset(&session.wait_mask, SIGWINCH);
    sigdelset(&session.wait_mask, SIGTSTP);
}

void RemoveHandlers() {
    if (!session.handlers_installed)
        return;
    session.handlers_installed = false;
    if (!session.questions)
        RemoveFatalHandlers();
    sigaction(SIGWINCH, &previous[SIGWINCH], nullptr);
    sigaction(SIGTSTP, &previous[SIGTSTP], nullptr);
    sigprocmask(SIG_SETMASK, &session.blocked_before, nullptr);
}
}  // namespace

bool Enter(const SessionOptions& options, std::string& error) {
    if (session.active)
        return true;
    if (tcgetattr(STDIN_FILENO, &session.saved) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    session.program = session.saved;
    struct termios& t = session.program;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK);
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    // Frames go to a descriptor of our own on the terminal, non-blocking.
    if (session.out_fd >= 0 && session.own_fd)
        close(session.out_fd);
    session.out_fd = -1;
    session.own_fd = false;
    session.saved_out_flags = -1;
    if (const char* name = ttyname(STDOUT_FILENO)) {
        int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            session.out_fd = fd;
            session.own_fd = true;
        }
    }
    if (session.out_fd < 0) {
        session.out_fd = STDOUT_FILENO;
        session.saved_out_flags = fcntl(STDOUT_FILENO, F_GETFL);
    }

    session.enter_length = 0;
    Append(session.enter_bytes, sizeof session.enter_bytes, session.enter_length,
           "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J");
    session.leave_length = 0;
    auto leave = [&](const char* text) {
        Append(session.leave_bytes, sizeof session.leave_bytes, session.leave_length, text);
    };
    leave("\x1b[?2026l\x1b[0m");
    if (options.linux_console)
        leave("\x1b[?0c\x1b[H\x1b[2J");
    else
        leave("\x1b[0 q");
    leave("\x1b[?25h\x1b[?7h\x1b[?1049l");

    if (!session.atexit_registered) {
        session.atexit_registered = true;
        std::atexit(AtExit);
    }
    session.frame_pending = 0;
    session.redraw = 0;
    InstallHandlers();
    // Active before anything changes, so that a signal from here on finds
    // the terminal to put back (leaving an unchanged terminal is harmless).
    session.active = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &session.program) != 0) {
        error = std::string("cannot change the terminal's settings: ") + std::strerror(errno);
        session.active = 0;
        RemoveHandlers();
        return false;
    }
    SetNonBlocking(session.out_fd);
    WriteUntil(session.out_fd, session.enter_bytes, session.enter_length, NowMs() + kWriteWithinMs);
    return true;
}

bool BeginQuestions() {
    if (session.active || session.questions)
        return false;
    if (tcgetattr(STDIN_FILENO, &session.questions_saved) != 0)
        return false;
    struct termios raw = session.questions_saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!session.atexit_registered) {
        session.atexit_registered = true;
        std::atexit(AtExit);
    }
    InstallFatalHandlers();
    // Noted before the change, so that a signal from here on puts the
    // settings back.
    session.questions = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        session.questions = 0;
        if (!session.handlers_installed)
            RemoveFatalHandlers();
        return false;
    }
    return true;
}

void EndQuestions() {
    EndQuestionsNow();
    if (!session.handlers_installed)
        RemoveFatalHandlers();
}

bool LeaveStalled() {
    return session.stalled != 0;
}

bool WriteWithin(int fd, std::string_view bytes, int within_ms) {
    int flags = SetNonBlocking(fd);
    bool written = WriteUntil(fd, bytes.data(), bytes.size(), NowMs() + within_ms);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags);
    return written;
}

void Leave() {
    LeaveNow();
    RemoveHandlers();
    if (session.own_fd && session.out_fd >= 0)
        close(session.out_fd);
    session.out_fd = -1;
    session.own_fd = false;
}

void EmergencyLeave() {
    LeaveNow();
}

bool Active() {
    return session.active != 0;
}

int OutputFd() {
    return session.active ? session.out_fd : -1;
}

void SetFramePending(bool pending) {
    session.frame_pending = pending ? 1 : 0;
}

bool TakeRedrawRequest() {
    if (!session.redraw)
        return false;
    session.redraw = 0;
    return true;
}

const sigset_t& WaitMask() {
    return session.wait_mask;
}

void SetGraphicsCleanup(const std::string& bytes) {
    // Made empty first, so that a signal in between writes nothing half new.
    session.cleanup_length = 0;
    if (bytes.size() > sizeof session.cleanup_bytes)
        return;
    std::memcpy(session.cleanup_bytes, bytes.data(), bytes.size());
    session.cleanup_length = sig_atomic_t(bytes.size());
}

void TerminalPixelSize(int& width, int& height) {
    struct winsize size {};
    if ((ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ||
         ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) &&
        size.ws_xpixel > 0 && size.ws_ypixel > 0) {
        width = size.ws_xpixel;
        height = size.ws_ypixel;
    } else {
        width = 0;
        height = 0;
    }
}

void TerminalSize(int& columns, int& rows) {
    struct winsize size {};
    if ((ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ||
         ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) &&
        size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns = 80;
        rows = 24;
    }
}

}  // namespace vague::host::term
