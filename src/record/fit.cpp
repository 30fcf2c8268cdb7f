/*
 * Wraps the encoder of the chosen format and runs it again until its file fits a byte limit. Add
 * feeds the running encoder and keeps the same runs, so that Finish can replay them with other
 * settings. Finish measures the first file and hands over to FitFrames, which walks the rungs of
 * Ladder, or to FitVideo, which lowers the bitrate. Both go through Encode, which overwrites one
 * temporary file and counts the tries. That file is committed at the end of Finish, or dropped
 * when it is still too large.
 */
#include "record/fit.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "record/output.h"
#include "record/recorder.h"

namespace vague::record {

namespace {

constexpr int kMaxEncodes = 3;
// A try aims this far below the limit, for the error of the prediction.
constexpr double kMargin = 0.92;

// One rung of the ladder. `factor` is relative to the first encode and not to the rung before, so
// FitFrames can skip rungs without multiplying anything up.
struct Step {
    int width, height;
    int step;             // refreshes a frame (0: the format's own)
    int quality;          // WebP: 0 lossless
    double factor = 1.0;  // the predicted size against the first encode
};

// Has to agree with what the encoders do for step 0, or the factors and the texts built on it are
// off.
int OwnStep(Format format) {
    return format == Format::kGif ? 2 : 1;
}

// The order of the changes, the settings asked for first.
std::vector<Step> Ladder(const EncoderSettings& s) {
    // For a 1280x960 APNG the factors are 1, 0.5625 (960x720), 0.25 (640x480), 0.0625 (320x240),
    // then 0.03125 and about 0.0208 for every second and third refresh.
    std::vector<Step> ladder;
    const int own = OwnStep(s.format);
    const double pixels = double(s.width) * double(s.height);
    ladder.push_back({s.width, s.height, 0, 0, 1.0});
    int w = s.width, h = s.height;
    for (int k : {4, 3, 2, 1}) {
        int sw = 320 * k, sh = 240 * k;
        // Both sides must shrink, so 960x720 as the asked size goes on with 640x480.
        if (sw < w && sh < h) {
            ladder.push_back({sw, sh, 0, 0, double(sw) * double(sh) / pixels});
            w = sw;
            h = sh;
        }
    }
    // Read once before the loop: both steps are measured from the smallest size at the format's
    // own step, so step 3 does not add to the saving of step 2. A GIF already shows every second
    // refresh, so it gets just the step 3 rung, at 2/3 of the factor.
    double factor = ladder.back().factor;
    for (int step : {2, 3}) {
        if (step > own) {
            ladder.push_back({w, h, step, 0, factor * double(own) / double(step)});
        }
    }
    // WebP's last resort: lossy, which on the dithered rows of a photo
    // saves little (a first guess; each try corrects the prediction).
    if (s.format == Format::kWebp) {
        const Step last = ladder.back();
        // Adds to the changes before it: the smallest size and the longest step stay.
        ladder.push_back({last.width, last.height, last.step, 75, last.factor * 0.7});
    }
    return ladder;
}

std::string Describe(const Step& s, Format format) {
    std::string text = std::to_string(s.width) + "x" + std::to_string(s.height);
    int step = s.step > 0 ? s.step : OwnStep(format);
    text += step == 1   ? ", every refresh"
            : step == 2 ? ", every second refresh"
                        : ", every third refresh";
    if (format == Format::kWebp)
        text += s.quality > 0 ? ", lossy at quality " + std::to_string(s.quality) : ", lossless";
    return text;
}

std::uint64_t FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

class FittingEncoder : public Encoder {
  public:
    FittingEncoder(const EncoderSettings& settings, std::uint64_t max_bytes)
        : settings_(settings), max_bytes_(max_bytes) {
        // The encodes write the file that is renamed under the target's
        // name once one fits; each encode puts its complete file there.
        final_.Create(settings.path);
        // The inner encoder opens this path by itself, so just the name is kept here.
        final_.CloseFile();
        current_ = MakeEncoder(Inner(settings));
    }
    // Also runs after a Finish that committed the file, so Output::Abort must leave a committed
    // file in place.
    ~FittingEncoder() override { Abort(); }

    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        // Compares the pointers, not the pixels: a repeated frame lengthens its run and takes no
        // new entry. The kept pointers hold the pictures in memory for as long as this encoder
        // lives.
        if (!runs_.empty() && runs_.back().first == frame)
            runs_.back().second += refreshes;
        else
            runs_.emplace_back(frame, refreshes);
        refreshes_ += refreshes;
        current_->Add(frame, refreshes);
    }

    void Finish() override {
        // The inner encoder has to complete its file before the size is read; until then data may
        // still be waiting in it.
        current_->Finish();
        current_.reset();
        std::uint64_t first = FileSize(final_.temporary());
        std::uint64_t size = first, smallest = first;
        std::string chosen;
        if (NeedsTool(settings_.format))
            chosen = FitVideo(size, smallest);
        else
            chosen = FitFrames(first, size, smallest);
        if (size > max_bytes_) {
            final_.Abort();
            throw RecordError{"cannot make " + settings_.path + " fit " + SizeText(max_bytes_) +
                                  ": the smallest it became was " + SizeText(smallest) + " (" +
                                  chosen + "); nothing was written",
                              73};
        }
        final_.Commit();
        size_ = size;
        if (encodes_ > 1)
            note_ = SizeText(size) + " to fit " + SizeText(max_bytes_) + ": " + chosen;
    }

    void Abort() noexcept override {
        if (current_)
            current_->Abort();
        current_.reset();
        final_.Abort();
    }
    std::uint64_t bytes() const override { return current_ ? current_->bytes() : size_; }
    std::string Note() const override { return note_; }

  private:
    // Messages use settings_.path, the name the user gave; just the inner encoder sees the
    // temporary one.
    EncoderSettings Inner(const EncoderSettings& s) const {
        EncoderSettings inner = s;
        inner.path = final_.temporary();
        return inner;
    }

    // Encodes the kept frames again with `s`; returns the file's size.
    std::uint64_t Encode(const EncoderSettings& s, const std::string& what) {
        ++encodes_;
        std::fprintf(stderr, "vague: %s: over %s, encoding again (%d of %d): %s\n",
                     settings_.path.c_str(), SizeText(max_bytes_).c_str(), encodes_, kMaxEncodes,
                     what.c_str());
        std::fflush(stderr);
        current_ = MakeEncoder(Inner(s));
        // Replays the runs in their first order and with their full lengths, so the duration stays
        // the same whatever the settings. If this throws, current_ is still set and Abort cleans
        // it up.
        for (const auto& [frame, refreshes] : runs_)
            current_->Add(frame, refreshes);
        current_->Finish();
        current_.reset();
        return FileSize(final_.temporary());
    }

    std::string FitFrames(std::uint64_t first, std::uint64_t& size, std::uint64_t& smallest) {
        const std::vector<Step> ladder = Ladder(settings_);
        std::size_t at = 0;
        double correction = 1.0;
        std::string chosen = Describe(ladder[0], settings_.format);
        if (size <= max_bytes_)
            return chosen;
        std::fprintf(stderr, "vague: %s: %s is over %s; the order of the changes: %s\n",
                     settings_.path.c_str(), SizeText(size).c_str(), SizeText(max_bytes_).c_str(),
                     settings_.format == Format::kWebp
                         ? "smaller 4:3 sizes in whole steps, then every second, every third "
                           "refresh, then lossy at quality 75"
                         : "smaller 4:3 sizes in whole steps, then every second, every third "
                           "refresh");
        // `at` grows with each try, so a rung is never encoded twice and the loop ends at the last
        // rung at the latest.
        while (size > max_bytes_ && encodes_ < kMaxEncodes && at + 1 < ladder.size()) {
            // The first step after this one that the sizes so far predict
            // will fit, or the last.
            std::size_t next = ladder.size() - 1;
            for (std::size_t i = at + 1; i < ladder.size(); ++i) {
                // With a first encode of 10 MB at 1280x960 and a limit of 4 MB, the target is 3.68
                // MB: 960x720 predicts 5.6 MB and is skipped, 640x480 predicts 2.5 MB and is
                // taken.
                if (double(first) * ladder[i].factor * correction <= kMargin * double(max_bytes_)) {
                    next = i;
                    break;
                }
            }
            const Step& s = ladder[next];
            EncoderSettings e = settings_;
            e.width = s.width;
            e.height = s.height;
            e.step = s.step;
            e.quality = s.quality;
            chosen = Describe(s, settings_.format);
            size = Encode(e, chosen);
            smallest = std::min(smallest, size);
            // Replaces the old correction, since both sides are measured from the first encode. If
            // the 2.5 MB predicted above became 5 MB, the correction is 2 and 320x240 is then
            // expected at 1.25 MB instead of 0.625 MB.
            correction = double(size) / (double(first) * s.factor);
            at = next;
        }
        return chosen;
    }

    std::string FitVideo(std::uint64_t& size, std::uint64_t& smallest) {
        std::string chosen = "constant quality";
        if (size <= max_bytes_)
            return chosen;
        std::fprintf(stderr, "vague: %s: %s is over %s; the change: a lower bitrate\n",
                     settings_.path.c_str(), SizeText(size).c_str(), SizeText(max_bytes_).c_str());
        const double seconds = double(refreshes_) / timing::kRefreshHz;
        // Bytes to bits, spread over the duration: 8,000,000 bytes for 60 seconds give about 981
        // kbit/s.
        double bitrate = kMargin * double(max_bytes_) * 8.0 / seconds;
        while (size > max_bytes_ && encodes_ < kMaxEncodes) {
            EncoderSettings e = settings_;
            // The floor of 1000 bits a second also keeps the value from becoming 0, which would
            // ask for constant quality again.
            e.bitrate = std::max<std::uint64_t>(1000, std::uint64_t(bitrate));
            chosen = "a bitrate of " + std::to_string(e.bitrate / 1000) + " kbit/s";
            size = Encode(e, chosen);
            smallest = std::min(smallest, size);
            // Scales the bitrate really used, after the floor, by how far the file missed. If 981
            // kbit/s gave 10,000,000 bytes against a limit of 8,000,000, the next try uses about
            // 722 kbit/s.
            bitrate = double(e.bitrate) * kMargin * double(max_bytes_) / double(size);
        }
        return chosen;
    }

    EncoderSettings settings_;
    std::uint64_t max_bytes_;
    Output final_;
    std::unique_ptr<Encoder> current_;
    std::vector<std::pair<FramePtr, std::uint64_t>> runs_;
    std::uint64_t refreshes_ = 0;
    // Starts at 1 because the encode that runs during Add counts as the first of kMaxEncodes.
    int encodes_ = 1;
    std::uint64_t size_ = 0;
    std::string note_;
};

}  // namespace

std::unique_ptr<Encoder> MakeFittingEncoder(const EncoderSettings& settings,
                                            std::uint64_t max_bytes) {
    return std::make_unique<FittingEncoder>(settings, max_bytes);
}

}  // namespace vague::record
