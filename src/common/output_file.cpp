#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vague::common {

namespace {

std::string Reason(int error_number) {
    return std::strerror(error_number);
}

// Writes all of `data` to `fd`; false with errno set on a failure.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

// The temporary's name pattern for mkstemp: ".NAME.XXXXXX" in the target's
// folder, so that link() and rename() stay within one file system and a
// plain glob of the folder does not list it. A name too long for that is
// cut (at a character's start, as UTF-8 goes) so that the whole fits the
// folder's longest name.
std::vector<char> TemporaryPattern(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    constexpr std::size_t kAdded = std::char_traits<char>::length("..XXXXXX");
    std::size_t room = std::size_t(longest) > kAdded ? std::size_t(longest) - kAdded : 1;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> out(pattern.begin(), pattern.end());
    out.push_back('\0');
    return out;
}

// The permissions of any file the user creates.
mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Whether `path` may take a new file (see CheckReplaceable), with `mode`
// set to the permissions the new file gets; false with `reason` set when it
// may not.
bool Inspect(const std::string& path, mode_t& mode, std::string& reason) {
    mode = NewFileMode();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        reason = Reason(errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // Only the permissions: a set-user-ID bit is not carried over.
        mode = st.st_mode & 0777;
        return true;
    }
    if (S_ISLNK(st.st_mode))
        reason = "it is a symbolic link, not a regular file";
    else if (S_ISDIR(st.st_mode))
        reason = Reason(EISDIR);
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        reason = "it is a device, not a regular file";
    else if (S_ISFIFO(st.st_mode))
        reason = "it is a FIFO (a named pipe), not a regular file";
    else if (S_ISSOCK(st.st_mode))
        reason = "it is a socket, not a regular file";
    else
        reason = "it is not a regular file";
    return false;
}

// Puts the finished temporary under its name without replacing anything.
// Returns 0 or an errno value.
int Publish(const char* temporary, const std::string& path) {
    if (::link(temporary, path.c_str()) == 0)
        return 0;
    int link_error = errno;
    if (link_error != EPERM && link_error != ENOSYS && link_error != EOPNOTSUPP)
        return link_error;
    // No hard links here: take the name with an exclusive create (which
    // follows no link either), then move the data over that empty file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    ::close(fd);
    if (::rename(temporary, path.c_str()) != 0) {
        int rename_error = errno;
        ::unlink(path.c_str());
        return rename_error;
    }
    return 0;
}

// Opens a new temporary from `temporary`'s pattern with permissions `mode`;
// -1 with errno set on a failure.
int OpenTemporary(std::vector<char>& temporary, mode_t mode) {
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // mkstemp makes the file 0600; it gets the permissions asked for.
    if (::fchmod(fd, mode) != 0) {
        int chmod_error = errno;
        ::close(fd);
        ::unlink(temporary.data());
        errno = chmod_error;
        return -1;
    }
    return fd;
}

// Writes the data into a new temporary beside `path`; returns 0 or an
// errno value, with the temporary removed on a failure.
int WriteTemporary(std::vector<char>& temporary, std::string_view data, bool sync, mode_t mode) {
    int fd = OpenTemporary(temporary, mode);
    if (fd < 0)
        return errno;
    bool written = WriteAll(fd, data) && (!sync || ::fsync(fd) == 0);
    int write_error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        ::unlink(temporary.data());
        return write_error;
    }
    return 0;
}

}  // namespace

bool CheckReplaceable(const std::string& path, std::string& error) {
    mode_t mode;
    std::string reason;
    if (Inspect(path, mode, reason))
        return true;
    error = "cannot write " + path + ": " + reason;
    return false;
}

int CreateTemporaryBeside(const std::string& path, std::string& temporary, std::string& error) {
    mode_t mode;
    std::string reason;
    if (!Inspect(path, mode, reason)) {
        error = "cannot write " + path + ": " + reason;
        return -1;
    }
    std::vector<char> name = TemporaryPattern(path);
    int fd = OpenTemporary(name, mode);
    if (fd < 0) {
        error = "cannot write " + path + ": " + Reason(errno);
        return -1;
    }
    temporary = name.data();
    return fd;
}

bool WriteReplacingFile(const std::string& path, std::string_view data, std::string& error) {
    auto fail = [&](int error_number) {
        error = "cannot write " + path + ": " + Reason(error_number);
        return false;
    };
    mode_t mode;
    std::string reason;
    if (!Inspect(path, mode, reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    std::vector<char> temporary = TemporaryPattern(path);
    // Synced before the rename, so that a crash never leaves the name on a
    // file whose data did not reach the disk.
    if (int write_error = WriteTemporary(temporary, data, true, mode))
        return fail(write_error);
    if (::rename(temporary.data(), path.c_str()) != 0) {
        int rename_error = errno;
        ::unlink(temporary.data());
        return fail(rename_error);
    }
    return true;
}

bool WriteNewFile(const std::string& path, std::string_view data, std::string& error) {
    std::vector<char> temporary = TemporaryPattern(path);
    auto fail = [&](int error_number) {
        error = "cannot write " + path + ": " + Reason(error_number);
        return false;
    };
    if (int write_error = WriteTemporary(temporary, data, false, NewFileMode()))
        return fail(write_error);
    int publish_error = Publish(temporary.data(), path);
    ::unlink(temporary.data());
    if (publish_error != 0) {
        if (publish_error == EEXIST) {
            error = "cannot write " + path + ": a file of that name already exists";
            return false;
        }
        return fail(publish_error);
    }
    return true;
}

}  // namespace vague::common
