#pragma once
// The file a recording goes into. Its bytes go into a new temporary file
// beside the target (".NAME.XXXXXX", made exclusively, so no planted link is
// followed); Commit renames it over the target once the recording is
// complete, so the name holds either the finished file or what it held
// before. Abort removes the temporary. On standard output ("-") the bytes
// go straight to the stream and there is nothing to rename.
//
// Every failure throws RecordError ("cannot write NAME: REASON", 74).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "record/frame.h"

namespace vague::record {

class Output {
  public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    // A temporary file beside `path`; throws RecordError (73) when it
    // cannot be made.
    void Create(const std::string& path);
    // An open stream (standard output, a pipe), shown in messages as
    // `shown`. When the descriptor is non-blocking and the stream does not
    // take the bytes, `while_blocked` is called about every 50 ms until it
    // does: it throws to give up.
    void UseStream(int fd, const std::string& shown, std::function<void()> while_blocked = {});

    void Write(const void* data, std::size_t size);
    void Write(std::string_view data) { Write(data.data(), data.size()); }
    // Rewrites bytes already written (file only).
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) const;
    std::uint64_t size() const { return size_; }

    // The temporary's name, for a program that writes it itself (ffmpeg);
    // CloseFile closes our descriptor of it first.
    const std::string& temporary() const { return temporary_; }
    void CloseFile();

    // Puts the complete file under its name (or flushes the stream).
    void Commit();
    // Removes the temporary; harmless after Commit.
    void Abort() noexcept;

    [[noreturn]] void Fail(int error_number) const;
    [[noreturn]] void Fail(const std::string& reason) const;

  private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool stream_ = false;
    std::uint64_t size_ = 0;
    std::function<void()> while_blocked_;
};

}  // namespace vague::record
