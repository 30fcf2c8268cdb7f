#pragma once
// Disk: the virtual PC's disk reads any picture as the program's own PCX.
//
// When the program opens a file for reading that is a picture in another
// format the converter reads (or a PCX of another size or depth), it reads
// the converted 320x200, 256-colour PCX instead, under the name it opened,
// so that its screens and reports name the user's file. The conversion is
// done once per file, in memory, before the program reads a byte: the
// program opens its picture several times (to see that it exists, to read
// its size, to load it), and each open reads the same bytes.
//
// What is left as it is: a PCX the program reads (version 5, run-length
// encoded, 8 bits, 320x200), byte for byte; a file that is no picture; and
// a picture the converter refuses (damaged, too large, none in this build),
// whose reason waits in Reason() for the line after the program's report.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "convert/convert.h"

namespace vague::convert {

// True when `head` (the file's first bytes) is a PCX header the program
// loads as it is: version 5, run-length encoded, 8 bits a pixel (its planes
// times bits, as the program forms it), 320x200.
bool IsProgramPcx(std::span<const std::uint8_t> head);

class ConvertingDisk {
  public:
    // `note` receives each line that says what was done ("vague: NAME: ...",
    // without the line end).
    ConvertingDisk(ConvertSettings settings, std::function<void(const std::string&)> note);

    // The open filter of the runtime (rt::OpenFilter): the descriptor to
    // read for the regular file `fd`, named `host_name`.
    int Open(int fd, const std::string& host_name);

    // Converts the file at `host_name` ahead of the run, when it is one to
    // convert, so that the line saying so comes before anything is shown.
    void Prepare(const std::string& host_name);

    // Why the picture at `host_name` reached the program as it is (damaged,
    // too large, no converter); empty when it was converted, is no picture,
    // or was never opened.
    std::string Reason(const std::string& host_name) const;

  private:
    struct Entry {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified_ns = 0;
        std::shared_ptr<const std::string> pcx;  // null: read the file as it is
        std::string reason;
    };
    const Entry& Look(int fd, const std::string& host_name);

    ConvertSettings settings_;
    std::function<void(const std::string&)> note_;
    std::map<std::string, Entry> files_;
};

}  // namespace vague::convert
