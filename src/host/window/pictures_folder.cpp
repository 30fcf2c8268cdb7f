/*
 * Runs xdg-user-dir as a child process, reads its answer through a pipe under a time limit, and
 * accepts it only if it names a usable folder. A failure at any step becomes an empty string, so
 * callers have one case to handle. The call blocks its caller until the child has been reaped.
 */
#include "host/window/pictures_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace vague::host {

namespace {

constexpr int kAnswerTimeoutMs = 2000;
constexpr std::size_t kMaxAnswer = 4096;

// What `xdg-user-dir PICTURES` prints, or "" when it cannot run, fails or
// takes too long.
std::string AskXdgUserDir() {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 puts on
    // its standard output.
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "xdg-user-dir";
    char which[] = "PICTURES";
    char* argv[] = {program, which, nullptr};
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or read would never report end of file.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {};
    }

    std::string answer;
    bool complete = false;
    // One deadline covers the whole answer, so output that trickles in cannot extend the reading
    // time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (answer.size() <= kMaxAnswer) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        struct pollfd p = {out[0], POLLIN, 0};
        int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        answer.append(buffer, std::size_t(n));
    }
    close(out[0]);
    // After a timeout, a read error or an oversized answer the child may still be running; without
    // the kill, waitpid could block on it.
    if (!complete)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    while (!answer.empty() && answer.back() == '\n')
        answer.pop_back();
    return answer;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Comparing device and inode recognises the same folder under another spelling, such as a trailing
// slash or a symbolic link.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::string PicturesFolder() {
    std::string folder = AskXdgUserDir();
    if (folder.empty() || folder.front() != '/' || folder.find('\n') != std::string::npos ||
        !IsFolder(folder))
        return {};
    const char* home = std::getenv("HOME");
    if (home && *home && SameFile(folder, home))
        return {};
    return folder;
}

}  // namespace vague::host
