// The animated WebP writer, on libwebp's animation encoder. Frames are
// given whole (the DAC's colours, opaque); the encoder itself stores only
// the rectangle that changed, the unchanged pixels inside it transparent
// when that is smaller, and never inserts key frames of its own (a wave
// changes every row, so a key frame would only cost). Each frame's
// timestamp is the start of its first refresh in milliseconds, rounded as
// for APNG (timing.h), so the delays sum to the refreshes' time. Lossless
// unless a quality is given (--max-size may ask for one). The file loops
// for ever. The encoder keeps the file in memory until the end, so its size
// is known only then.

#include <webp/encode.h>
#include <webp/mux.h>

#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "record/encoder.h"
#include "record/output.h"
#include "record/sampling.h"
#include "record/scale.h"
#include "record/timing.h"

namespace vague::record {

namespace {

constexpr std::uint64_t kUnitsPerSecond = 1000;

class WebpEncoder : public Encoder {
  public:
    explicit WebpEncoder(const EncoderSettings& settings)
        : sampling_(settings.step > 0 ? std::uint64_t(settings.step) : 1),
          scaler_(settings.width, settings.height),
          scaled_(std::size_t(settings.width) * std::size_t(settings.height)) {
        output_.Create(settings.path);
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_))
            output_.Fail("this libwebp is not the one vague was built with");
        options.anim_params.loop_count = 0;  // for ever
        options.kmin = INT_MAX - 1;          // no key frames after the first
        options.kmax = 0;
        options.allow_mixed = 0;
        options.minimize_size = 0;
        if (settings.quality > 0) {
            config_.lossless = 0;
            config_.quality = float(settings.quality);
            config_.method = settings.real_time ? 2 : 4;
        } else {
            // Lossless at effort 50 with method 1: on one period of a photo
            // at 640x480, 8% smaller than the APNG in 2.5 CPU seconds.
            config_.lossless = 1;
            config_.quality = 50;
            config_.method = settings.real_time ? 0 : 1;
        }
        config_.thread_level = 1;
        encoder_ = WebPAnimEncoderNew(settings.width, settings.height, &options);
        if (encoder_ == nullptr)
            throw std::bad_alloc();
        if (!WebPPictureInit(&picture_))
            throw std::bad_alloc();
        picture_.use_argb = 1;
        picture_.width = settings.width;
        picture_.height = settings.height;
        if (!WebPPictureAlloc(&picture_))
            throw std::bad_alloc();
    }
    ~WebpEncoder() override {
        WebPPictureFree(&picture_);
        if (encoder_)
            WebPAnimEncoderDelete(encoder_);
    }

    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        sampling_.Add(frame, refreshes,
                      [this](const FramePtr& f, std::uint64_t n) { AddFrame(*f, n); });
    }

    void Finish() override {
        sampling_.Finish([this](const FramePtr& f, std::uint64_t n) { AddFrame(*f, n); });
        int end = int(RefreshEndUnits(refreshes_, kUnitsPerSecond));
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAdd(encoder_, nullptr, end, nullptr) ||
            !WebPAnimEncoderAssemble(encoder_, &data)) {
            WebPDataClear(&data);
            Fail();
        }
        try {
            output_.Write(data.bytes, data.size);
        } catch (...) {
            WebPDataClear(&data);
            throw;
        }
        WebPDataClear(&data);
        output_.Commit();
    }

    void Abort() noexcept override { output_.Abort(); }
    std::uint64_t bytes() const override { return output_.size(); }

  private:
    void AddFrame(const Frame& frame, std::uint64_t refreshes) {
        std::uint32_t colours[256];
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t* c = &frame.palette[std::size_t(i) * 3];
            colours[i] =
                0xFF000000u | (std::uint32_t(c[0]) << 16) | (std::uint32_t(c[1]) << 8) | c[2];
        }
        scaler_.Scale(frame.pixels.data(), scaled_.data());
        const std::size_t w = std::size_t(scaler_.width());
        for (int y = 0; y < scaler_.height(); ++y) {
            std::uint32_t* row = picture_.argb + std::size_t(y) * std::size_t(picture_.argb_stride);
            const std::uint8_t* from = &scaled_[std::size_t(y) * w];
            for (std::size_t x = 0; x < w; ++x)
                row[x] = colours[from[x]];
        }
        // A timestamp past 24 days does not fit the encoder's int.
        std::uint64_t start = RefreshEndUnits(refreshes_, kUnitsPerSecond);
        if (start > std::uint64_t(INT_MAX) / 2)
            output_.Fail("a WebP animation holds at most 12 days");
        if (!WebPAnimEncoderAdd(encoder_, &picture_, int(start), &config_))
            Fail();
        refreshes_ += refreshes;
    }

    [[noreturn]] void Fail() const {
        const char* why = WebPAnimEncoderGetError(encoder_);
        if (picture_.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        output_.Fail(std::string("the WebP encoder failed: ") + (why ? why : "no reason given"));
    }

    Output output_;
    Sampling sampling_;
    Scaler scaler_;
    std::vector<std::uint8_t> scaled_;
    WebPConfig config_;
    WebPPicture picture_;
    WebPAnimEncoder* encoder_ = nullptr;
    std::uint64_t refreshes_ = 0;
};

}  // namespace

std::unique_ptr<Encoder> MakeWebpEncoder(const EncoderSettings& settings) {
    return std::make_unique<WebpEncoder>(settings);
}

}  // namespace vague::record
