// Videos (.mp4, .webm, .mkv) through an installed ffmpeg: the y4m stream
// goes into its standard input through a pipe. ffmpeg is started with
// posix_spawnp and an argument list (no shell sees the file name), in a
// process group of its own, so that a Ctrl+C on the terminal reaches only
// vague, which then completes the stream and lets ffmpeg finish the file.
// ffmpeg writes a temporary file beside the target, which is renamed under
// its name only when ffmpeg has ended with status 0.
//
// The rate and the aspect come from the stream (70.086 Hz). Frames are
// scaled by repeating pixels to square pixels (1280x960 unless
// --record-size says otherwise), since players and chat services blur a
// 320x200 video up and many ignore its 5:6 pixel aspect; the native size
// keeps 320x200 with that aspect.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "record/encoder.h"
#include "record/output.h"
#include "record/y4m.h"

namespace vague::record {

namespace {

// The encoders' settings, chosen by measuring size against PSNR on one
// period of a photo-like picture at 1280x960 (see the README): H.264's
// "slow" preset at CRF 12 holds 38.6 dB in 2.4 MB, and VP9 with -deadline
// good -cpu-used 4 needs CRF 24 (6.1 MB) to stay above 38 dB. A host on
// the real clock needs 70 frames a second: faster presets there. With a
// bitrate (--max-size) the encoders aim at that average instead.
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
                args.insert(args.end(), {"-crf", settings.real_time ? "20" : "24", "-b:v", "0"});
            args.insert(args.end(), {"-pix_fmt", "yuv420p"});
            args.insert(args.end(), colours.begin(), colours.end());
            args.insert(args.end(), {"-f", "webm"});
            break;
        case Format::kMkv:
        case Format::kMp4:
        default:
            args.insert(args.end(),
                        {"-c:v", "libx264", "-preset", settings.real_time ? "veryfast" : "slow"});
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
// where a block lies inside one pixel of the picture); the native size as
// the exact 4:4:4 stream with its 5:6 pixels, for ffmpeg to convert.
Y4mLayout VideoLayout(const EncoderSettings& settings) {
    bool native = settings.width == kNativeWidth && settings.height == kNativeHeight;
    return {settings.width, settings.height, !native};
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
        std::vector<std::string> args = FfmpegArguments(settings, file_.temporary());
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
        int spawned = posix_spawnp(&child_, "ffmpeg", &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(fds[0]);
        if (spawned != 0) {
            ::close(fds[1]);
            child_ = -1;
            throw RecordError{"cannot start ffmpeg for " + path_ + ": " + std::strerror(spawned),
                              69};
        }
        pipe_.UseStream(fds[1], path_);
        pipe_fd_ = fds[1];
    }
    ~VideoEncoder() override { Abort(); }

    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        try {
            writer_.Add(frame, refreshes);
        } catch (const RecordError&) {
            // ffmpeg stopped reading: its status tells more than EPIPE.
            ClosePipe();
            Wait();
            throw;
        }
    }

    void Finish() override {
        writer_.WriteHeader();
        ClosePipe();
        Wait();
        bytes();
        file_.Commit();
    }

    void Abort() noexcept override {
        ClosePipe();
        if (child_ > 0) {
            ::kill(child_, SIGTERM);
            int status;
            while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
            child_ = -1;
        }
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
    // Waits for ffmpeg; throws unless it ended with status 0.
    void Wait() {
        int status = 0;
        pid_t child = child_;
        child_ = -1;
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR)
                file_.Fail(errno);
        }
        // After a failed write the caller's error stands unless ffmpeg says more.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
        if (WIFEXITED(status))
            file_.Fail("ffmpeg ended with status " + std::to_string(WEXITSTATUS(status)));
        if (WIFSIGNALED(status))
            file_.Fail("ffmpeg was ended by signal " + std::to_string(WTERMSIG(status)));
    }

    std::string path_;
    Output file_;  // the temporary that ffmpeg writes
    Output pipe_;  // the stream into ffmpeg
    Y4mWriter writer_;
    pid_t child_ = -1;
    int pipe_fd_ = -1;
    mutable std::uint64_t file_bytes_ = 0;
};

}  // namespace

std::unique_ptr<Encoder> MakeVideoEncoder(const EncoderSettings& settings) {
    return std::make_unique<VideoEncoder>(settings);
}

}  // namespace vague::record
