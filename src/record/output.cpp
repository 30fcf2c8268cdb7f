/*
 * Bytes go through one descriptor, either a temporary file owned here or a stream lent by the
 * caller. Create or UseStream sets it before the first Write, and Commit or Abort ends its use.
 * The destructor calls Abort, so an exception thrown midway still removes the temporary.
 */
#include "record/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/output_file.h"

namespace vague::record {

Output::~Output() {
    Abort();
}

void Output::Fail(int error_number) const {
    Fail(std::string(std::strerror(error_number)));
}

void Output::Fail(const std::string& reason) const {
    throw RecordError{"cannot write " + path_ + ": " + reason, 74};
}

void Output::Create(const std::string& path) {
    path_ = path;
    std::string error;
    fd_ = common::CreateTemporaryBeside(path, temporary_, error);
    if (fd_ < 0)
        throw RecordError{error, 73};
}

void Output::UseStream(int fd, const std::string& shown, std::function<void()> while_blocked) {
    path_ = shown;
    fd_ = fd;
    // Marks the descriptor as the caller's, so CloseFile and Abort leave it open.
    stream_ = true;
    while_blocked_ = std::move(while_blocked);
}

void Output::Write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && while_blocked_) {
                pollfd ready{fd_, POLLOUT, 0};
                ::poll(&ready, 1, 50);
                // Runs after a timeout as well as after readiness; without this callback, EAGAIN
                // is a failure.
                while_blocked_();
                continue;
            }
            Fail(errno);
        }
        // A write may be partial: if 4096 of 64000 bytes go out, 59904 remain for the next round.
        p += n;
        size -= std::size_t(n);
        size_ += std::uint64_t(n);
    }
}

// pwrite leaves the file position alone, so a later Write still continues where the last one
// ended; size_ stays unchanged too.
void Output::WriteAt(std::uint64_t offset, const void* data, std::size_t size) const {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        p += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
}

void Output::CloseFile() {
    if (fd_ >= 0 && !stream_)
        ::close(fd_);
    // With -1 here, Commit skips fsync and close and only renames.
    fd_ = -1;
}

void Output::Commit() {
    if (stream_) {
        stream_ = false;
        fd_ = -1;
        return;
    }
    if (fd_ >= 0) {
        // A full disk may show only when the data reaches it.
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            Fail(errno);
        int fd = fd_;
        // Cleared before close, so that if Fail throws, Abort cannot close the same number again.
        fd_ = -1;
        if (::close(fd) != 0)
            Fail(errno);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0)
        Fail(errno);
    // Until this point a failure leaves the name set for Abort to unlink.
    temporary_.clear();
}

void Output::Abort() noexcept {
    if (fd_ >= 0 && !stream_)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace vague::record
