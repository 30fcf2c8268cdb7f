#pragma once
// The language runtime's untyped files, on the host's file system.
//
// A File is bound to a name (code page 437, as the program holds it; it is
// converted to the host's UTF-8 here), opened for reading with a record size,
// read in blocks of whole records, asked for its size and position in
// records, moved and closed. Every operation leaves an I/O result code: 0 for
// success, a DOS error code below 100, the runtime's own codes from 100 on
// (100: a block read brought fewer records than asked). IOResult fetches the
// code and clears it.
//
// As in the language, I/O checking is on by default: a failing operation
// ends the program at once with the run-time error report of its code. Inside
// the scope of a NoIoChecks object the code waits instead to be fetched, and
// operations do nothing while a code is pending.
//
// Only regular files open. A directory, FIFO, device or socket gets the
// access code 5 without blocking: the open never waits for a FIFO's writer.

#include <cstdint>
#include <string>
#include <string_view>

namespace vague::rt {

// I/O result codes that the runtime leaves.
namespace io {
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kTooManyOpenFiles = 4;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidHandle = 6;
constexpr std::uint16_t kNotEnoughMemory = 8;
constexpr std::uint16_t kDiskReadError = 100;
constexpr std::uint16_t kFileNotOpen = 103;
constexpr std::uint16_t kDriveNotReady = 152;
constexpr std::uint16_t kReadFault = 161;
}  // namespace io

// An untyped file variable. It owns its host handle: a File that goes away
// (a module's state reset after a halt, say) closes what it held.
class File {
  public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }            // code page 437
    const std::string& host_name() const { return host_name_; }  // UTF-8
    std::uint16_t record_size() const { return record_size_; }

  private:
    friend void Assign(File&, std::string_view);
    friend void Reset(File&, std::uint16_t);
    friend void BlockRead(File&, void*, std::uint16_t, std::uint16_t*);
    friend std::int32_t FileSize(File&);
    friend std::int32_t FilePos(File&);
    friend void Seek(File&, std::int32_t);
    friend void Close(File&);
    void CloseHandle();

    std::string name_;
    std::string host_name_;
    int fd_ = -1;
    std::uint16_t record_size_ = 128;
};

// The global open mode: the access that every later Reset asks for
// (0 read only, 1 write only, 2 read and write; higher bits, DOS's sharing
// modes, are ignored here). 2 at the start of a run.
std::uint8_t& FileMode();

// Fetches the pending I/O result code and clears it.
std::uint16_t IOResult();

// Turns I/O checking off for its lifetime, as the language's {$I-} does.
class NoIoChecks {
  public:
    NoIoChecks();
    ~NoIoChecks();
    NoIoChecks(const NoIoChecks&) = delete;
    NoIoChecks& operator=(const NoIoChecks&) = delete;

  private:
    bool saved_;
};

// Binds `f` to a file name in code page 437. The file must not be open.
void Assign(File& f, std::string_view cp437_name);
// Opens the bound file with the access of FileMode, positioned at its start,
// with records of `record_size` bytes (128 when not given). An open file is
// closed first.
void Reset(File& f, std::uint16_t record_size = 128);
// Reads `count` records into `buffer`. With `result`, the number of whole
// records read is stored there and a short read is no error; without it, a
// short read is error 100.
void BlockRead(File& f, void* buffer, std::uint16_t count, std::uint16_t* result = nullptr);
// Size and position in records. A file larger than 2 GiB reports 2 GiB - 1
// bytes, the largest size the language's 32-bit integer holds.
std::int32_t FileSize(File& f);
std::int32_t FilePos(File& f);
// Moves to record `position` (a position past the end is allowed; reading
// there reads nothing).
void Seek(File& f, std::int32_t position);
void Close(File& f);

// The DOS code of a host errno value as a file open or read reports it.
std::uint16_t DosCodeOfErrno(int error, bool opening);

}  // namespace vague::rt
