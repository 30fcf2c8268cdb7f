#include "host/terminal/session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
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
    bool atexit_registered = false;
    sigset_t wait_mask;
    sigset_t blocked_before;
};
SessionState session;

constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previous[NSIG];

void WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // hung up or broken: nothing more can be put back
        }
    }
}

void SetBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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
    if (!session.active)
        return;
    session.active = 0;
    int saved_errno = errno;
    // The line settings first: a terminal that takes no more output (a
    // stalled line) would hold the writes below for good, and a shell needs
    // its settings back more than the screen's modes.
    tcsetattr(STDIN_FILENO, TCSANOW, &session.saved);
    tcflush(STDIN_FILENO, TCIFLUSH);
    int fd = session.out_fd;
    SetBlocking(fd);
    if (session.frame_pending) {
        // CAN ends any control sequence the cut-off frame was in.
        WriteAll(fd, "\x18", 1);
        session.frame_pending = 0;
    }
    WriteAll(fd, session.cleanup_bytes, std::size_t(session.cleanup_length));
    WriteAll(fd, session.leave_bytes, session.leave_length);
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
    WriteAll(session.out_fd, session.enter_bytes, session.enter_length);
    int flags = fcntl(session.out_fd, F_GETFL);
    if (flags >= 0)
        fcntl(session.out_fd, F_SETFL, flags | O_NONBLOCK);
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

void InstallHandlers() {
    if (session.handlers_installed)
        return;
    session.handlers_installed = true;
    for (int s : kFaultSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigfillset(&action.sa_mask);
        sigaction(s, &action, &previous[s]);
    }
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
    for (int s : kFaultSignals)
        sigaction(s, &previous[s], nullptr);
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
    int flags = fcntl(session.out_fd, F_GETFL);
    WriteAll(session.out_fd, session.enter_bytes, session.enter_length);
    if (flags >= 0)
        fcntl(session.out_fd, F_SETFL, flags | O_NONBLOCK);
    return true;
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
