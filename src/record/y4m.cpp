/*
 * Turns palette frames into an uncompressed YUV4MPEG2 stream. Y4mWriter converts a picture once
 * into a ready block of bytes and writes that block for each refresh it lasts; Y4mEncoder puts the
 * writer in front of an Output that is a file or standard output.
 */
#include "record/y4m.h"

#include <cmath>

#include "record/encoder.h"

namespace vague::record {

Ycbcr Bt601Limited(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto clamp = [](double v) {
        return std::uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
    };
    // White gives 16 + 219 = 235 and black 16; for greys the chroma weights cancel out and both
    // stay at 128.
    double y = 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    double cb = 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    double cr = 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    return {clamp(y), clamp(cb), clamp(cr)};
}

std::string Y4mHeader() {
    // Pixels of 5:6 make 320x200 appear as 1600:1200, which is 4:3.
    return "YUV4MPEG2 W320 H200 F25175000:359200 Ip A5:6 C444 XCOLORRANGE=LIMITED\n";
}

void Y4mWriter::WriteHeader() {
    if (!header_written_) {
        output_.Write(Y4mHeader());
        header_written_ = true;
    }
}

void Y4mWriter::Add(const FramePtr& frame, std::uint64_t refreshes) {
    WriteHeader();
    // The pointer test spares the pixel comparison for a repeated frame. Holding last_ also keeps
    // its address from being reused by another picture.
    if (!last_ || (last_ != frame && *last_ != *frame)) {
        std::array<Ycbcr, 256> lut;
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t* c = &frame->palette[std::size_t(i) * 3];
            lut[std::size_t(i)] = Bt601Limited(c[0], c[1], c[2]);
        }
        static const std::string kFrame = "FRAME\n";
        planes_.resize(kFrame.size() + 3 * kPixels);
        planes_.replace(0, kFrame.size(), kFrame);
        // C444 stores three full planes in a row, here at offsets 6, 64006 and 128006.
        char* y = planes_.data() + kFrame.size();
        char* cb = y + kPixels;
        char* cr = cb + kPixels;
        for (std::size_t i = 0; i < kPixels; ++i) {
            const Ycbcr& v = lut[frame->pixels[i]];
            y[i] = char(v.y);
            cb[i] = char(v.cb);
            cr[i] = char(v.cr);
        }
        last_ = frame;
    }
    // Frames carry no duration, so a picture shown for 3 refreshes is written 3 times.
    for (std::uint64_t i = 0; i < refreshes; ++i)
        output_.Write(planes_);
}

namespace {

class Y4mEncoder : public Encoder {
  public:
    explicit Y4mEncoder(const EncoderSettings& settings) : writer_(output_) {
        if (settings.path == "-")
            output_.UseStream(settings.stream_fd, "standard output");
        else
            output_.Create(settings.path);
    }
    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        writer_.Add(frame, refreshes);
    }
    void Finish() override {
        // A stream without pictures still gets its header.
        writer_.WriteHeader();
        output_.Commit();
    }
    void Abort() noexcept override { output_.Abort(); }
    std::uint64_t bytes() const override { return output_.size(); }

  private:
    Output output_;
    Y4mWriter writer_;
};

}  // namespace

std::unique_ptr<Encoder> MakeY4mEncoder(const EncoderSettings& settings) {
    return std::make_unique<Y4mEncoder>(settings);
}

}  // namespace vague::record
