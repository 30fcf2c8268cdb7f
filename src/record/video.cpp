// Videos (.mp4, .webm, .mkv) through an installed ffmpeg: the y4m stream
// goes into its standard input through a pipe. ffmpeg is started with
// posix_spawnp and an argument list (no shell sees the file name), in a
// process group of its own, so that a Ctrl+C on the terminal reaches only
// vague, which then completes the stream and lets ffmpeg finish the file.
// ffmpeg writes a temporary file beside the target, which is renamed under
// its name only when the file is known to be complete: ffmpeg ended with
// status 0 and said nothing (it is asked to say only errors; ffmpeg 5.1
// ends with 0 when it could not write the end of a Matroska file on a full
// disk), the file is not empty, and ffprobe (where it is installed) counts
// in it every frame of the stream.
//
// Nothing waits on ffmpeg for ever once an end signal has come: whatever
// it does (it stops reading, it never ends), the recording gets less than
// a second more, and then ffmpeg's process group is killed, the temporary
// removed and the old file kept.
//
// The rate and the aspect come from the stream (70.086 Hz). Frames are
// scaled by repeating pixels to square pixels (1280x960 unless
// --record-size says otherwise), since players and chat services blur a
// 320x200 video up and many ignore its 5:6 pixel aspect; the native size
// keeps 320x200 with that aspect.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "host/core/signals.h"
#include "record/encoder.h"
#include "record/format.h"
#include "record/output.h"
#include "record/y4m.h"

namespace vague::record {

namespace {

// The encoders' settings, chosen by measuring size against PSNR on one
// period of a photo-like picture at 1280x960 (see the README): H.264's
// "slow" preset at CRF 12 holds 38.6 dB in 2.4 MB. In 4:2:0 the chroma
// caps every codec near 39 dB, and VP9 with -deadline good -cpu-used 4
// needs CRF 24 (6.1 MB) to stay above 38 dB; the same VP9 in 4:4:4 (its
// profile 1, which the browsers and players that take WebM decode) keeps
// the picture's colours whole and reaches 40.3 dB at CRF 38 in 3.2 MB, for
// the same processor time. mp4 and mkv stay 4:2:0, which every player and
// chat service plays. A host on the real clock needs 70 frames a second:
// faster presets, and 4:2:0, there. With a bitrate (--max-size) the
// encoders aim at that average instead.
// WebM keeps every pixel's colour (4:4:4) unless it is recorded on the
// real clock.
bool FullChroma(const EncoderSettings& settings) {
    return settings.format == Format::kWebm && !settings.real_time;
}

std::vector<std::string> FfmpegArguments(const EncoderSettings& settings,
                                         const std::string& target) {
    const Format format = settings.format;
    const std::string bitrate = std::to_string(settings.bitrate);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                     "-f",     "yuv4mpegpipe", "-i",        "pipe:0"};
    // BT.601 in limited range, as the stream holds it.
    const std::vector<std::string> colours = {"-colorspace",  "smpte170m",  "-color_primaries",
                                              "smpte170m",    "-color_trc", "smpte170m",
                                              "-color_range", "tv"};
    switch (format) {
        case Format::kWebm:
            args.insert(args.end(), {"-c:v", "libvpx-vp9", "-row-mt", "1"});
            if (settings.real_time)
                args.insert(args.end(), {"-deadline", "realtime", "-cpu-used", "8"});
            else
                args.insert(args.end(), {"-deadline", "good", "-cpu-used", "4"});
            if (settings.bitrate > 0)
                args.insert(args.end(), {"-b:v", bitrate});
            else
                args.insert(args.end(), {"-crf", settings.real_time ? "20" : "38", "-b:v", "0"});
            args.insert(args.end(), {"-pix_fmt", FullChroma(settings) ? "yuv444p" : "yuv420p"});
            args.insert(args.end(), colours.begin(), colours.end());
            args.insert(args.end(), {"-f", "webm"});
            break;
        case Format::kMkv:
        case Format::kMp4:
        default:
            // A lookahead of 10 frames rather than the preset's 50: ffmpeg
            // then finishes its file within the moment it has after an end
            // signal (measured: 3% smaller, 0.08 dB less).
            args.insert(args.end(),
                        {"-c:v", "libx264", "-preset", settings.real_time ? "veryfast" : "slow",
                         "-rc-lookahead", "10"});
            if (settings.bitrate > 0)
                args.insert(args.end(), {"-b:v", bitrate});
            else
                args.insert(args.end(), {"-crf", settings.real_time ? "10" : "12"});
            args.insert(args.end(), {"-pix_fmt", "yuv420p"});
            args.insert(args.end(), colours.begin(), colours.end());
            if (format == Format::kMp4)
                args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
            else
                args.insert(args.end(), {"-f", "matroska"});
            break;
    }
    // "file:" so that no name is taken for an option or another protocol.
    args.insert(args.end(), {"-y", "file:" + target});
    return args;
}

// Scaled frames go to ffmpeg as 4:2:0 already (our own 2x2 means, exact
// where a block lies inside one pixel of the picture), or as the exact
// 4:4:4 stream for a 4:4:4 WebM; the native size as the exact 4:4:4 stream
// with its 5:6 pixels, for ffmpeg to convert.
Y4mLayout VideoLayout(const EncoderSettings& settings) {
    bool native = settings.width == kNativeWidth && settings.height == kNativeHeight;
    return {settings.width, settings.height, !native && !FullChroma(settings)};
}

// What is left of a recording after an end signal gets this long (so the
// process ends within a second of the signal); a program still running
// then is stopped.
constexpr auto kGraceAfterSignal = std::chrono::milliseconds(800);
// How often a wait for a program looks at the signals.
constexpr auto kLookEvery = std::chrono::milliseconds(10);

// A file in memory for a program's standard output or error (-1 where the
// system has none: the program then writes where vague does).
int MemoryFile(const char* name) {
    return ::memfd_create(name, MFD_CLOEXEC);
}

// The whole of a memory file (at most 64 KiB of it).
std::string ReadMemoryFile(int fd) {
    std::string text;
    if (fd < 0)
        return text;
    char buffer[4096];
    while (text.size() < 65536) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, off_t(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    return text;
}

// Starts `args` (the program args[0], searched as posix_spawnp does) in a
// process group of its own, with `in` as its standard input (-1:
// /dev/null), `out` and `err` as its standard output and error (-1:
// /dev/null and vague's own). Returns its pid, or -1 with `error` set.
pid_t Start(std::vector<std::string> args, int in, int out, int err, int& error) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own; the signals vague ignores (SIGPIPE)
    // back to their defaults; no signal blocked.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// Kills the process group of `pid` (the program and whatever it started)
// and collects the program; harmless when `pid` is -1.
void Kill(pid_t& pid) noexcept {
    if (pid <= 0)
        return;
    ::kill(-pid, SIGKILL);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

class VideoEncoder : public Encoder {
  public:
    explicit VideoEncoder(const EncoderSettings& settings)
        : path_(settings.path), writer_(pipe_, VideoLayout(settings)) {
        file_.Create(settings.path);
        file_.CloseFile();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            file_.Fail(errno);
        said_ = MemoryFile("ffmpeg-errors");
        int spawned = 0;
        child_ = Start(FfmpegArguments(settings, file_.temporary()), fds[0], -1, said_, spawned);
        ::close(fds[0]);
        if (child_ < 0) {
            ::close(fds[1]);
            if (said_ >= 0)
                ::close(said_);
            throw RecordError{"cannot start ffmpeg for " + path_ + ": " + std::strerror(spawned),
                              69};
        }
        // Our end does not block: a write that waits for ffmpeg to read
        // looks at the signals meanwhile.
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        pipe_.UseStream(fds[1], path_, [this] { Patience(child_, "ffmpeg"); });
        pipe_fd_ = fds[1];
    }
    ~VideoEncoder() override {
        Abort();
        if (said_ >= 0)
            ::close(said_);
    }

    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        try {
            writer_.Add(frame, refreshes);
            frames_ += refreshes;
        } catch (const RecordError&) {
            // ffmpeg stopped reading: its status tells more than EPIPE.
            ClosePipe();
            if (child_ > 0)
                Ended(WaitFor(child_, "ffmpeg"));
            throw;
        }
    }

    void Finish() override {
        writer_.WriteHeader();
        ClosePipe();
        Ended(WaitFor(child_, "ffmpeg"));
        CheckComplete();
        bytes();
        file_.Commit();
    }

    void Abort() noexcept override {
        ClosePipe();
        Kill(child_);
        Kill(probe_);
        file_.Abort();
    }
    // The size of the file ffmpeg has written so far.
    std::uint64_t bytes() const override {
        struct stat st;
        if (!file_.temporary().empty() && ::stat(file_.temporary().c_str(), &st) == 0)
            file_bytes_ = std::uint64_t(st.st_size);
        return file_bytes_;
    }

  private:
    void ClosePipe() noexcept {
        if (pipe_fd_ >= 0)
            ::close(pipe_fd_);
        pipe_fd_ = -1;
    }

    // Called while waiting for `pid`: once an end signal has come and its
    // grace is over, the program is stopped and the recording fails.
    void Patience(pid_t& pid, const char* name) {
        if (host::signals::Pending() == 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (!give_up_at_) {
            give_up_at_ = now + kGraceAfterSignal;
            return;
        }
        if (now < *give_up_at_)
            return;
        Kill(pid);
        file_.Fail(std::string(name) + " had not finished a second after the signal: stopped");
    }

    // Waits for `pid` to end (looking at the signals meanwhile) and returns
    // its wait status.
    int WaitFor(pid_t& pid, const char* name) {
        for (;;) {
            int status = 0;
            pid_t ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == pid) {
                pid = -1;
                return status;
            }
            if (ended < 0 && errno != EINTR) {
                int wait_error = errno;
                pid = -1;
                file_.Fail(wait_error);
            }
            Patience(pid, name);
            std::this_thread::sleep_for(kLookEvery);
        }
    }

    // ffmpeg has ended: what it said goes to standard error, and anything
    // but status 0 is a failure. After a failed write the caller's error
    // stands unless ffmpeg says more.
    void Ended(int status) {
        said_text_ = ReadMemoryFile(said_);
        if (!said_text_.empty()) {
            std::fwrite(said_text_.data(), 1, said_text_.size(), stderr);
            std::fflush(stderr);
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
        if (WIFEXITED(status))
            file_.Fail("ffmpeg ended with status " + std::to_string(WEXITSTATUS(status)));
        if (WIFSIGNALED(status))
            file_.Fail("ffmpeg was ended by signal " + std::to_string(WTERMSIG(status)));
    }

    // ffmpeg's status alone does not say the file is whole: it is not
    // empty, holds every frame where ffprobe can count them, and ffmpeg
    // reported no error.
    void CheckComplete() {
        struct stat st;
        if (::stat(file_.temporary().c_str(), &st) != 0)
            file_.Fail(errno);
        if (st.st_size == 0)
            file_.Fail("ffmpeg wrote an empty file");
        if (std::optional<std::uint64_t> counted = CountFrames(); counted && *counted != frames_)
            file_.Fail("ffmpeg wrote " + std::to_string(*counted) + " of the " +
                       std::to_string(frames_) + " frames");
        if (!said_text_.empty())
            file_.Fail("ffmpeg reported an error (above)");
    }

    // The frames of the video stream in the temporary, as ffprobe counts
    // them; nothing where ffprobe is not installed. A file that ffprobe
    // cannot read is a failure.
    std::optional<std::uint64_t> CountFrames() {
        if (FindInPath("ffprobe").empty())
            return std::nullopt;
        int out = MemoryFile("ffprobe-output");
        int err = MemoryFile("ffprobe-errors");
        auto close_both = [&] {
            for (int fd : {out, err})
                if (fd >= 0)
                    ::close(fd);
        };
        int spawned = 0;
        probe_ = Start(
            {"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_packets", "-of", "csv=p=0", "file:" + file_.temporary()},
            -1, out, err, spawned);
        if (probe_ < 0 || out < 0) {
            close_both();
            return std::nullopt;
        }
        int status = 0;
        try {
            status = WaitFor(probe_, "ffprobe");
        } catch (...) {
            close_both();
            throw;
        }
        std::string text = ReadMemoryFile(out);
        std::string errors = ReadMemoryFile(err);
        close_both();
        std::uint64_t counted = 0;
        auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), counted);
        bool number = parsed == std::errc() && (end == text.data() + text.size() || *end == '\n');
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && number)
            return counted;
        if (!errors.empty()) {
            std::fwrite(errors.data(), 1, errors.size(), stderr);
            std::fflush(stderr);
        }
        file_.Fail("ffprobe finds no whole video in the file that ffmpeg wrote");
    }

    std::string path_;
    Output file_;  // the temporary that ffmpeg writes
    Output pipe_;  // the stream into ffmpeg
    Y4mWriter writer_;
    std::uint64_t frames_ = 0;  // written into the stream
    mutable std::uint64_t file_bytes_ = 0;
    pid_t child_ = -1;  // ffmpeg
    pid_t probe_ = -1;  // ffprobe, while it counts
    int pipe_fd_ = -1;
    int said_ = -1;  // ffmpeg's standard error
    std::string said_text_;
    std::optional<std::chrono::steady_clock::time_point> give_up_at_;
};

}  // namespace

std::unique_ptr<Encoder> MakeVideoEncoder(const EncoderSettings& settings) {
    return std::make_unique<VideoEncoder>(settings);
}

}  // namespace vague::record
