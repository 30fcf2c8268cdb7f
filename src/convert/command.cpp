/*
 * Carries one conversion from start to finish: the input is read whole into memory, the output
 * name is checked, the bytes are converted and the result is written. A step runs only when the
 * one before it succeeded; the first failure prints one line and decides the exit status. Writing
 * comes last, so a picture that fails to convert leaves an existing output file as it was.
 */
#include "convert/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/exit_status.h"
#include "common/output_file.h"

namespace vague::convert {

namespace {

// The whole input; false with `error` set ("cannot read NAME: REASON").
bool ReadInput(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
    const bool from_stdin = path == "-";
    const std::string shown = from_stdin ? "standard input" : path;
    int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read " + shown + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = true;
    // A read-only open() succeeds on a folder, so it is caught here, before the first read.
    if (!from_stdin && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot read " + shown + ": " + std::strerror(EISDIR);
        ok = false;
    }
    std::uint8_t buffer[65536];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + shown + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (data.size() + std::size_t(n) > kMaxInputBytes) {
            error = shown + ": the file is larger than 1 GiB, which is not converted";
            ok = false;
        } else {
            data.insert(data.end(), buffer, buffer + n);
        }
    }
    if (!from_stdin)
        ::close(fd);
    return ok;
}

}  // namespace

int RunConvert(const ConvertRequest& request) {
    std::vector<std::uint8_t> data;
    std::string error;
    if (!ReadInput(request.input, data, error)) {
        std::fprintf(stderr, "vague: %s\n", error.c_str());
        return exit_status::kNoInput;
    }
    // The name is looked at before the work: a folder or a device there is
    // refused now, not once the picture is converted.
    if (!common::CheckReplaceable(request.output, error)) {
        std::fprintf(stderr, "vague: %s\n", error.c_str());
        return exit_status::kCannotCreate;
    }
    const std::string shown = request.input == "-" ? "standard input" : request.input;
    // Reading nothing counts as success in ReadInput, so an empty input is turned away here, as
    // bad data.
    if (data.empty()) {
        std::fprintf(stderr, "vague: %s is empty\n", shown.c_str());
        return exit_status::kDataError;
    }
    ConvertResult result = ConvertPicture(data, request.settings);
    switch (result.status) {
        case ConvertStatus::kOk:
            break;
        case ConvertStatus::kUnavailable:
            std::fprintf(stderr, "vague: %s\n", result.error.c_str());
            return exit_status::kUnavailable;
        // The remaining statuses concern the picture itself, so the message names the input.
        default:
            std::fprintf(stderr, "vague: %s: %s\n", shown.c_str(), result.error.c_str());
            return exit_status::kDataError;
    }
    if (!common::WriteReplacingFile(request.output, result.pcx, error)) {
        std::fprintf(stderr, "vague: %s\n", error.c_str());
        return exit_status::kCannotCreate;
    }
    return 0;
}

}  // namespace vague::convert
