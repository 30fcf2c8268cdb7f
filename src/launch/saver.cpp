#include "launch/saver.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/exit_status.h"
#include "common/module_loader.h"
#include "platform/cp437.h"

namespace vague::launch {

namespace {

// The options of a run on the picture `path`, or nothing (with `error`
// set) when the program cannot be given that name: characters that code
// page 437 lacks, too long, or no extension (the program would add .pcx).
std::optional<Options> WithPicture(const Options& options, const std::string& path,
                                   std::string& error) {
    std::optional<std::string> cp437 = cp437::FromUtf8(path);
    std::size_t base = path.find_last_of('/');
    base = base == std::string::npos ? 0 : base + 1;
    if (!cp437 || cp437->size() > kMaxImageNameChars || path.find('.', base) == std::string::npos) {
        error = path +
                ": a name that the program cannot open (characters outside code page 437, "
                "more than 255 of them, or no extension)";
        return std::nullopt;
    }
    Options o = options;
    o.program_args = {path};
    o.program_params = {*cp437};
    return o;
}

// Whether a run's status is the picture's doing: the program's own (1
// after a report, 2 to 63 a DOS error, 100 and up a run-time error, below
// the statuses of vague itself from 64 and of signals from 128), or 65, a
// picture that the host could not show.
bool PictureEnded(int code) {
    return (code > 0 && code < 64) || (code >= 100 && code < 128) ||
           code == exit_status::kDataError;
}

}  // namespace

std::vector<std::string> SaverPictures(const std::string& dir, std::string& error) {
    std::vector<std::string> pictures;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        error = "cannot read the folder " + dir + ": " + ec.message();
        return pictures;
    }
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        if (entry.is_regular_file(ec))
            pictures.push_back(entry.path().string());
    }
    std::sort(pictures.begin(), pictures.end());
    if (pictures.empty())
        error = "the folder " + dir + " holds no pictures";
    return pictures;
}

int RunSaver(const Options& options, const std::function<int(const Options&)>& run_once) {
    std::string error;
    if (options.saver.pictures_dir.empty()) {
        if (!options.program_args.empty())
            return run_once(options);
        std::string sample = common::DataFile("sample.pcx");
        std::optional<Options> o =
            sample.empty() ? std::nullopt : WithPicture(options, sample, error);
        if (!o) {
            std::fputs(
                "vague: the sample picture is not installed: give the screensaver a "
                "picture or --pictures=DIR\n",
                stderr);
            return exit_status::kUnavailable;
        }
        return run_once(*o);
    }

    std::vector<std::string> pictures = SaverPictures(options.saver.pictures_dir, error);
    if (pictures.empty()) {
        std::fprintf(stderr, "vague: %s\n", error.c_str());
        return exit_status::kNoInput;
    }
    // Round and round, the lines about converted pictures left out; a
    // picture that cannot be shown is named once and passed over.
    Options quiet = options;
    quiet.record.quiet = true;
    std::vector<bool> bad(pictures.size(), false);
    for (std::size_t i = 0;; i = (i + 1) % pictures.size()) {
        if (std::all_of(bad.begin(), bad.end(), [](bool b) { return b; })) {
            std::fprintf(stderr, "vague: no picture of %s can be shown\n",
                         options.saver.pictures_dir.c_str());
            return exit_status::kDataError;
        }
        if (bad[i])
            continue;
        std::optional<Options> o = WithPicture(quiet, pictures[i], error);
        if (!o) {
            std::fprintf(stderr, "vague: %s\n", error.c_str());
            bad[i] = true;
            continue;
        }
        // A run ends by itself after its seconds (status 0). One that the
        // picture ended (the program's own report, DOS error or run-time
        // error, or a picture the host could not show) passes to the next;
        // what ends vague itself (a signal, the display lost, no window to
        // draw in, a fault) ends the saver.
        int code = run_once(*o);
        if (code == 0)
            continue;
        if (!PictureEnded(code))
            return code;
        std::fprintf(stderr, "vague: %s cannot be shown (status %d): passed over\n",
                     pictures[i].c_str(), code);
        bad[i] = true;
    }
}

}  // namespace vague::launch
