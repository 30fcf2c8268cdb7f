#include "platform/runtime_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/cp437.h"
#include "platform/runtime.h"

namespace vague::rt {

namespace {

Runtime::FileState& State() {
    return Bound().file_state();
}

// Records the result of an operation; with checking on, a failure is the
// run-time error report of its code.
void Finish(std::uint16_t code) {
    Runtime::FileState& s = State();
    s.in_out_res = code;
    if (code != 0 && s.io_checks) {
        s.in_out_res = 0;
        RunError(code);
    }
}

// While a code waits to be fetched (checking off), operations do nothing.
bool Pending() {
    return State().in_out_res != 0;
}

// A name whose file is missing: is it the file (2) or a directory on the way
// to it (3)? DOS tells the two apart; the host says ENOENT for both.
std::uint16_t MissingCode(const std::string& host_name) {
    std::string::size_type slash = host_name.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return io::kFileNotFound;
    std::string dir = host_name.substr(0, slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return io::kPathNotFound;
    return io::kFileNotFound;
}

}  // namespace

std::uint16_t DosCodeOfErrno(int error, bool opening) {
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
            return io::kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return io::kPathNotFound;
        case EMFILE:
        case ENFILE:
            return io::kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case ENXIO:
        case ENODEV:
        case EWOULDBLOCK:
            return io::kAccessDenied;
        case EBADF:
            return io::kInvalidHandle;
        case ENOMEM:
            return io::kNotEnoughMemory;
        case EBUSY:
            return io::kDriveNotReady;
        default:
            return opening ? io::kAccessDenied : io::kReadFault;
    }
}

File::~File() {
    CloseHandle();
}

File::File(File&& other) noexcept
    : name_(std::move(other.name_)),
      host_name_(std::move(other.host_name_)),
      fd_(other.fd_),
      record_size_(other.record_size_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        CloseHandle();
        name_ = std::move(other.name_);
        host_name_ = std::move(other.host_name_);
        fd_ = other.fd_;
        record_size_ = other.record_size_;
        other.fd_ = -1;
    }
    return *this;
}

void File::CloseHandle() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::uint8_t& FileMode() {
    return State().file_mode;
}

std::uint16_t IOResult() {
    Runtime::FileState& s = State();
    std::uint16_t code = s.in_out_res;
    s.in_out_res = 0;
    return code;
}

NoIoChecks::NoIoChecks() : saved_(State().io_checks) {
    State().io_checks = false;
}

NoIoChecks::~NoIoChecks() {
    State().io_checks = saved_;
}

void Assign(File& f, std::string_view cp437_name) {
    f.CloseHandle();
    f.name_ = std::string(cp437_name);
    f.host_name_ = cp437::ToUtf8(cp437_name);
}

void Reset(File& f, std::uint16_t record_size) {
    if (Pending())
        return;
    f.CloseHandle();
    f.record_size_ = record_size == 0 ? 1 : record_size;
    // An empty name or one with a NUL cannot name a host file.
    if (f.host_name_.empty() || f.host_name_.find('\0') != std::string::npos)
        return Finish(io::kFileNotFound);

    int access;
    switch (FileMode() & 3) {
        case 0:
            access = O_RDONLY;
            break;
        case 1:
            access = O_WRONLY;
            break;
        default:
            access = O_RDWR;
            break;
    }
    // O_NONBLOCK: opening a FIFO must not wait for its other end, nor a
    // device for its carrier. The file is refused below anyway when it is
    // not a regular file, and for a regular file the flag changes nothing.
    int fd = ::open(f.host_name_.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT)
            return Finish(MissingCode(f.host_name_));
        return Finish(DosCodeOfErrno(error, true));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        return Finish(DosCodeOfErrno(error, true));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Finish(io::kAccessDenied);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Only a file opened for reading alone can be read through the disk's
    // filter: a write would have to reach the file itself.
    const OpenFilter& filter = Bound().settings().open_filter;
    if (filter && access == O_RDONLY) {
        fd = filter(fd, f.host_name_);
        if (fd < 0)
            return Finish(io::kAccessDenied);
    }
    f.fd_ = fd;
    Finish(0);
}

void BlockRead(File& f, void* buffer, std::uint16_t count, std::uint16_t* result) {
    if (result != nullptr)
        *result = 0;
    if (Pending())
        return;
    if (!f.is_open())
        return Finish(io::kFileNotOpen);
    const std::size_t wanted = std::size_t(count) * f.record_size_;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < wanted) {
        ssize_t n = ::read(f.fd_, out + got, wanted - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Finish(DosCodeOfErrno(errno, false));
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    std::size_t records = got / f.record_size_;
    // A part of a record at the end of the file is not handed out: step back
    // over it, so the position stays on a record boundary.
    if (got % f.record_size_ != 0)
        ::lseek(f.fd_, -off_t(got % f.record_size_), SEEK_CUR);
    if (result != nullptr) {
        *result = std::uint16_t(records);
        return Finish(0);
    }
    Finish(records < count ? io::kDiskReadError : 0);
}

std::int32_t FileSize(File& f) {
    if (Pending())
        return 0;
    if (!f.is_open()) {
        Finish(io::kFileNotOpen);
        return 0;
    }
    struct stat st;
    if (::fstat(f.fd_, &st) != 0) {
        Finish(DosCodeOfErrno(errno, false));
        return 0;
    }
    long long bytes = st.st_size > INT32_MAX ? INT32_MAX : st.st_size;
    Finish(0);
    return std::int32_t(bytes / f.record_size_);
}

std::int32_t FilePos(File& f) {
    if (Pending())
        return 0;
    if (!f.is_open()) {
        Finish(io::kFileNotOpen);
        return 0;
    }
    off_t at = ::lseek(f.fd_, 0, SEEK_CUR);
    if (at < 0) {
        Finish(DosCodeOfErrno(errno, false));
        return 0;
    }
    Finish(0);
    return std::int32_t((at > INT32_MAX ? INT32_MAX : at) / f.record_size_);
}

void Seek(File& f, std::int32_t position) {
    if (Pending())
        return;
    if (!f.is_open())
        return Finish(io::kFileNotOpen);
    if (position < 0)
        return Finish(io::kDiskReadError);
    if (::lseek(f.fd_, off_t(position) * f.record_size_, SEEK_SET) < 0)
        return Finish(DosCodeOfErrno(errno, false));
    Finish(0);
}

void Close(File& f) {
    if (Pending())
        return;
    if (!f.is_open())
        return Finish(io::kFileNotOpen);
    int fd = f.fd_;
    f.fd_ = -1;
    Finish(::close(fd) == 0 ? 0 : DosCodeOfErrno(errno, false));
}

}  // namespace vague::rt
