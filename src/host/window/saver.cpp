#include "host/window/saver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "convert/convert.h"
#include "host/core/signals.h"
#include "host/exit_status.h"
#include "host/module_loader.h"

namespace vague::host {

namespace {

// A picture file no larger than this is read whole; the converter refuses
// more pixels than any camera's photo anyway.
constexpr std::uintmax_t kMaxPictureBytes = 256u << 20;

// The temporary PCX of the picture shown, made private to the user and
// removed when the saver ends (also by a signal: the run ends through the
// host, which returns here before the signal ends the process).
class TemporaryPicture {
  public:
    TemporaryPicture() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = runtime && *runtime ? runtime : "/tmp";
        path_ = dir + "/vague-saver-XXXXXX.pcx";
        int fd = mkstemps(path_.data(), 4);
        if (fd < 0) {
            path_ = "/tmp/vague-saver-XXXXXX.pcx";
            fd = mkstemps(path_.data(), 4);
        }
        if (fd < 0)
            path_.clear();
        else
            close(fd);
    }
    ~TemporaryPicture() {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    TemporaryPicture(const TemporaryPicture&) = delete;
    TemporaryPicture& operator=(const TemporaryPicture&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// `input` converted into the program's kind of PCX at `output` (with
// --fit and --dither, as a run converts), or false with `error` set.
bool Convert(const std::string& input, const std::string& output, convert::ConvertSettings settings,
             std::string& error) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(input, ec);
    if (ec) {
        error = input + ": " + ec.message();
        return false;
    }
    if (size > kMaxPictureBytes) {
        error = input + ": larger than 256 MiB";
        return false;
    }
    std::ifstream in(input, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error = input + ": cannot be read";
        return false;
    }
    settings.threads = 1;  // a screensaver takes its time, not the machine
    convert::ConvertResult result = convert::ConvertPicture(bytes, settings);
    if (result.status != convert::ConvertStatus::kOk) {
        error = input + ": " + result.error;
        return false;
    }
    std::FILE* f = std::fopen(output.c_str(), "wb");
    bool ok = f && std::fwrite(result.pcx.data(), 1, result.pcx.size(), f) == result.pcx.size();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        error = "cannot write " + output + ": " + std::strerror(errno);
    return ok;
}

// The options of a run on the picture `path` (the program's first
// parameter, in code page 437: a name of ASCII characters).
Options WithPicture(const Options& options, const std::string& path) {
    Options o = options;
    o.program_args = {path};
    o.program_params = {path};
    return o;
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

namespace {

int RunPictures(Options options, const std::function<int(const Options&)>& run_once) {
    if (options.saver.pictures_dir.empty()) {
        if (!options.program_args.empty())
            return run_once(options);
        std::string sample = DataFile("sample.pcx");
        if (sample.empty() || sample.size() > kMaxImageNameChars) {
            std::fputs(
                "vague: the sample picture is not installed: give the screensaver a "
                "picture or --pictures=DIR\n",
                stderr);
            return exit_status::kUnavailable;
        }
        return run_once(WithPicture(options, sample));
    }

    std::string error;
    std::vector<std::string> pictures = SaverPictures(options.saver.pictures_dir, error);
    if (pictures.empty()) {
        std::fprintf(stderr, "vague: %s\n", error.c_str());
        return exit_status::kNoInput;
    }
    TemporaryPicture shown;
    if (shown.path().empty() || shown.path().size() > kMaxImageNameChars) {
        std::fputs("vague: no temporary file for the screensaver's picture\n", stderr);
        return exit_status::kCannotCreate;
    }
    // Round and round; a picture that cannot be converted is named once
    // and passed over, and a folder where none can be is an error.
    std::vector<bool> bad(pictures.size(), false);
    for (std::size_t i = 0;; i = (i + 1) % pictures.size()) {
        if (bad[i])
            continue;
        if (!Convert(pictures[i], shown.path(), options.convert_request.settings, error)) {
            std::fprintf(stderr, "vague: %s\n", error.c_str());
            bad[i] = true;
            if (std::all_of(bad.begin(), bad.end(), [](bool b) { return b; })) {
                std::fprintf(stderr, "vague: no picture of %s can be shown\n",
                             options.saver.pictures_dir.c_str());
                return exit_status::kDataError;
            }
            continue;
        }
        // A run ends by itself after its seconds (status 0); any other
        // end (a signal, the display lost) ends the saver.
        int code = run_once(WithPicture(options, shown.path()));
        if (code != 0)
            return code;
    }
}

}  // namespace

int RunSaver(const Options& options, const std::function<int(const Options&)>& run_once) {
    int code = RunPictures(options, run_once);
    // The window host leaves a signal that ended the saver to this point,
    // where the temporary picture is gone: the process ends by it now.
    signals::RaisePending();
    return code;
}

}  // namespace vague::host
