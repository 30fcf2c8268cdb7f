// The end signals: noted by the handler, turned into the run's end by the
// host, and in the end the process's own end by the same signal.
#include "host/core/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/host.h"

namespace vague::host {
namespace {

// Holds the number of the last signal TheirHandler got; it is zeroed before the raise, so an old
// value cannot pass for a new call.
int g_theirs = 0;
extern "C" void TheirHandler(int signal) {
    g_theirs = signal;
}

TEST(Signals, ASignalIsNotedAndEndsTheRunWith128PlusItsNumber) {
    for (int signal : signals::kEndSignals) {
        SCOPED_TRACE(signal);
        signals::Install();
        // raise() returns only after the handler has run, so Pending() can be read straight away.
        raise(signal);
        EXPECT_EQ(signals::Pending(), signal);
        try {
            signals::CheckPending();
            ADD_FAILURE() << "no HostStop";
        } catch (const HostStop& stop) {
            EXPECT_EQ(stop.exit_code, 128 + signal);
        }
        signals::Restore();
        signals::ClearPendingForTest();
    }
}

TEST(Signals, RestorePutsBackTheHandlersFoundAtInstall) {
    struct sigaction theirs {
    }, saved{};
    theirs.sa_handler = TheirHandler;
    sigemptyset(&theirs.sa_mask);
    // The disposition found here is put back at the end, so later tests in this process don't
    // inherit TheirHandler.
    sigaction(SIGHUP, &theirs, &saved);
    signals::Install();
    signals::Restore();
    g_theirs = 0;
    raise(SIGHUP);
    EXPECT_EQ(g_theirs, SIGHUP);
    EXPECT_EQ(signals::Pending(), 0);
    sigaction(SIGHUP, &saved, nullptr);
}

// In a child process: how it ended.
template <typename Body>
int ChildStatus(Body body) {
    // Forked because a body may die by a signal or change dispositions; the raw wait status lets
    // the caller tell an exit from a death by signal.
    pid_t pid = fork();
    if (pid == 0) {
        body();
        // _exit skips the exit handlers and stdio buffers copied from the parent; status 0 means
        // the body returned.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(Signals, ASignalIgnoredByWhoeverStartedTheRunStaysIgnored) {
    int status = ChildStatus([] {
        signal(SIGHUP, SIG_IGN);  // as nohup leaves it
        signals::Install();
        raise(SIGHUP);
        if (signals::Pending() != 0)
            _exit(1);
        signals::RaisePending();
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Signals, TheProcessEndsByTheSignalNotedAndASecondOneEndsAStuckRunAtOnce) {
    int status = ChildStatus([] {
        signals::Install();
        raise(SIGINT);
        signals::RaisePending();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);

    status = ChildStatus([] { signals::RaisePending(); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no signal, no end";

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    status = ChildStatus([&] {
        signals::SetEmergencyRestore(+[] { (void)!write(3, "R", 1); });
        dup2(pipe_fds[1], 3);
        signals::Install();
        raise(SIGTERM);
        raise(SIGTERM);  // the run never looked: the second one ends it
        _exit(0);
    });
    // With the parent's write end closed, read() returns 0 instead of blocking if the child wrote
    // nothing.
    close(pipe_fds[1]);
    char mark = 0;
    EXPECT_EQ(read(pipe_fds[0], &mark, 1), 1);
    EXPECT_EQ(mark, 'R') << "the emergency routine ran first";
    close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace vague::host
