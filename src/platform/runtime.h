#pragma once
// What the program expects of its language runtime: a heap with a count of
// free bytes, program halt with an exit code, the run-time error report, the
// command-line parameters and lines on the standard output. (Untyped files
// are in runtime_file.h.)
//
// One Runtime object belongs to one run and is bound like the machine (see
// machine.h). Halt never returns: it throws rt::Halt, which only the program's
// entry catches, so nothing of the caller runs after it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/pstring.h"

namespace vague::rt {

// Thrown by Halt; carries the exit code to the entry.
struct Halt {
    int code;
};

// Where the program's standard output goes: through the BIOS teletype onto
// the virtual screen (as DOS does when its output is the console), or as
// UTF-8 text to a sink (the process's redirected standard output, a test).
struct OutputTarget {
    bool to_screen = false;
    std::function<void(std::string_view utf8)> sink;
};

// The disk under the program's files. Given the descriptor of a regular
// file that the program opened for reading, and its host name (UTF-8), it
// returns the descriptor the program reads instead: the same one when the
// file stays as it is, or another, in which case it has closed the first.
// A negative result refuses the open (access denied).
using OpenFilter = std::function<int(int fd, const std::string& host_name)>;

struct RuntimeSettings {
    std::uint32_t free_bytes = 560000;
    std::vector<std::string> params;  // ParamStr(1), ParamStr(2), ... in code page 437
    OutputTarget output;
    OpenFilter open_filter;  // none: every file reads as it is on the host
};

class Runtime {
  public:
    explicit Runtime(RuntimeSettings settings);
    const RuntimeSettings& settings() const { return settings_; }

    std::uint32_t free_bytes() const { return free_bytes_; }
    std::uint8_t* Allocate(std::uint32_t size);
    void Release(std::uint8_t* block, std::uint32_t size);
    std::size_t blocks_in_use() const { return blocks_.size(); }

    // The untyped files' shared state (runtime_file.h): the open mode byte
    // that every open uses, the pending I/O result code, and whether I/O
    // errors end the program at once (the language's default) or wait to be
    // fetched.
    struct FileState {
        std::uint8_t file_mode = 2;  // read and write, the language's default
        std::uint16_t in_out_res = 0;
        bool io_checks = true;
    };
    FileState& file_state() { return file_state_; }

    // Blocks still allocated when a run halts are released here.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

  private:
    RuntimeSettings settings_;
    std::uint32_t free_bytes_;
    FileState file_state_;
    std::unordered_map<std::uint8_t*, std::uint32_t> blocks_;
};

void Bind(Runtime* runtime);
Runtime& Bound();

// Ends the program with `code`: the run unwinds to the entry.
[[noreturn]] void DoHalt(int code);

// The run-time error report: "Runtime error N at SSSS:OOOO." on the standard
// output, then halt with N. The address names the place of the failure; it is
// stable for a given call site.
[[noreturn]] void RunError(int code, std::uint16_t segment = 0x0000, std::uint16_t offset = 0x0000);

// Heap. MemAvail is the total of free bytes. GetMem of more than is free, or
// of more than 65535 bytes (a block of the language's heap), is run-time
// error 203 (heap overflow).
std::uint32_t MemAvail();
std::uint8_t* GetMem(std::uint32_t size);
void FreeMem(std::uint8_t* block, std::uint32_t size);

// Command line: ParamStr(n), n from 1; ParamStr of a missing parameter is
// empty, and a parameter longer than kMaxStringLength is cut to it.
PString ParamStr(int n);

// Standard output: a line and its end (CR LF on the screen, LF in the
// redirected stream).
void StdWriteLn(std::string_view cp437);

}  // namespace vague::rt
