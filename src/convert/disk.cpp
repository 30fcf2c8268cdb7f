#include "convert/disk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "convert/command.h"
#include "convert/picture_kind.h"

namespace vague::convert {

namespace {

// The header fields the program checks before it loads a picture.
constexpr std::size_t kHeaderBytes = 128;

std::uint16_t Word(std::span<const std::uint8_t> head, std::size_t at) {
    return std::uint16_t(head[at] | head[at + 1] << 8);
}

const char* FitName(FitMode fit) {
    switch (fit) {
        case FitMode::kContain:
            return "contain fit";
        case FitMode::kStretch:
            return "stretch fit";
        case FitMode::kCover:
            break;
    }
    return "cover fit";
}

// The whole file, read from its start without moving its position; false
// when it cannot be read or is larger than the converter takes.
bool ReadWhole(int fd, off_t size, std::vector<std::uint8_t>& data, std::string& reason) {
    if (std::uint64_t(size) > kMaxInputBytes) {
        reason = "the file is larger than 1 GiB, which is not converted";
        return false;
    }
    data.resize(std::size_t(size));
    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::pread(fd, data.data() + got, data.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    data.resize(got);
    return true;
}

// A descriptor that reads `bytes` from their start; -1 when none can be made.
int MemoryFile(const std::string& bytes) {
    int fd = ::memfd_create("vague-picture", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::size_t put = 0;
    while (put < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        put += std::size_t(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool IsProgramPcx(std::span<const std::uint8_t> head) {
    if (head.size() < kHeaderBytes)
        return false;
    // The program forms the bits a pixel as planes times bits, in a byte.
    const std::uint8_t bits = std::uint8_t(head[3] * head[65]);
    return head[0] == 10 && head[1] == 5 && head[2] == 1 && bits == 8 && Word(head, 8) + 1 == 320 &&
           Word(head, 10) + 1 == 200;
}

ConvertingDisk::ConvertingDisk(ConvertSettings settings,
                               std::function<void(const std::string&)> note)
    : settings_(settings), note_(std::move(note)) {}

const ConvertingDisk::Entry& ConvertingDisk::Look(int fd, const std::string& host_name) {
    static const Entry kAsItIs;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return kAsItIs;
    const std::int64_t modified_ns =
        std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    auto found = files_.find(host_name);
    if (found != files_.end() && found->second.device == st.st_dev &&
        found->second.inode == st.st_ino && found->second.size == st.st_size &&
        found->second.modified_ns == modified_ns)
        return found->second;

    Entry entry;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.size = st.st_size;
    entry.modified_ns = modified_ns;

    std::uint8_t head[kHeaderBytes];
    ssize_t n;
    do {
        n = ::pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    const std::span<const std::uint8_t> head_bytes(head, n > 0 ? std::size_t(n) : 0);
    const PictureKind kind = DetectPictureKind(head_bytes);
    // The program's own PCX, a file that is no picture, or one of a kind
    // the converter does not read: the program sees the file itself.
    if (IsProgramPcx(head_bytes) || !kind.name || !kind.convertible)
        return files_[host_name] = entry;

    std::vector<std::uint8_t> data;
    if (ReadWhole(fd, st.st_size, data, entry.reason)) {
        ConvertResult result = ConvertPicture(data, settings_);
        if (result.status == ConvertStatus::kOk) {
            entry.pcx = std::make_shared<const std::string>(std::move(result.pcx));
            note_(host_name + ": " + std::to_string(result.source_width) + "\u00d7" +
                  std::to_string(result.source_height) + " " + kind.name +
                  " shown as 320\u00d7200, " + FitName(settings_.fit));
        } else {
            entry.reason = result.error;
        }
    }
    return files_[host_name] = entry;
}

int ConvertingDisk::Open(int fd, const std::string& host_name) {
    const Entry& entry = Look(fd, host_name);
    if (!entry.pcx)
        return fd;
    int memory = MemoryFile(*entry.pcx);
    // Without a memory file the program reads the picture as it is and
    // reports it as it would have.
    if (memory < 0)
        return fd;
    ::close(fd);
    return memory;
}

void ConvertingDisk::Prepare(const std::string& host_name) {
    int fd = ::open(host_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    Look(fd, host_name);
    ::close(fd);
}

std::string ConvertingDisk::Reason(const std::string& host_name) const {
    auto found = files_.find(host_name);
    return found == files_.end() ? std::string() : found->second.reason;
}

}  // namespace vague::convert
