/*
 * Turns palette frames into an uncompressed YUV stream, header first and then one full frame per
 * refresh. A new picture has its 256 palette colours converted once into a table, its indices
 * scaled if the layout needs it, and its three planes built from that table into one buffer. That
 * buffer stays until the picture changes, so repeats cost only the write. The encoder at the end
 * wraps this writer around a file or an already open stream.
 */
#include "record/y4m.h"

#include <cmath>

#include "record/encoder.h"

namespace vague::record {

Ycbcr Bt601Limited(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Limits the value before rounding, since a cast from outside 0 to 255 would wrap to a wrong
    // colour.
    auto clamp = [](double v) {
        return std::uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
    };
    // White gives 16 + 219 = 235 and black gives 16. The chroma weights in each row below sum to
    // zero, so every grey lands on 128.
    double y = 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    double cb = 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    double cr = 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    return {clamp(y), clamp(cb), clamp(cr)};
}

std::string Y4mHeader(const Y4mLayout& layout) {
    bool native = layout.width == kNativeWidth && layout.height == kNativeHeight;
    return "YUV4MPEG2 W" + std::to_string(layout.width) + " H" + std::to_string(layout.height) +
           " F25175000:359200 Ip " + (native ? "A5:6" : "A1:1") +
           (layout.chroma_420 ? " C420jpeg" : " C444") + " XCOLORRANGE=LIMITED\n";
}

Y4mWriter::Y4mWriter(Output& output, const Y4mLayout& layout)
    : output_(output), layout_(layout), scaler_(layout.width, layout.height) {}

void Y4mWriter::WriteHeader() {
    if (!header_written_) {
        output_.Write(Y4mHeader(layout_));
        header_written_ = true;
    }
}

void Y4mWriter::Add(const FramePtr& frame, std::uint64_t refreshes) {
    WriteHeader();
    // The pointer test comes first because it spares comparing the contents of a frame passed
    // again.
    if (!last_ || (last_ != frame && *last_ != *frame)) {
        std::array<Ycbcr, 256> lut;
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t* c = &frame->palette[std::size_t(i) * 3];
            lut[std::size_t(i)] = Bt601Limited(c[0], c[1], c[2]);
        }
        const std::size_t w = std::size_t(layout_.width), h = std::size_t(layout_.height);
        const std::size_t pixels = w * h;
        const std::uint8_t* indices = frame->pixels.data();
        // The width is tested too, because another shape can have the same number of pixels.
        if (pixels != kPixels || w != std::size_t(kNativeWidth)) {
            scaled_.resize(pixels);
            scaler_.Scale(indices, scaled_.data());
            indices = scaled_.data();
        }
        const std::size_t chroma = layout_.chroma_420 ? (w / 2) * (h / 2) : pixels;
        static const std::string kFrame = "FRAME\n";
        // Sized before the plane pointers are taken, as growing the string later could move its
        // storage.
        planes_.resize(kFrame.size() + pixels + 2 * chroma);
        planes_.replace(0, kFrame.size(), kFrame);
        char* y = planes_.data() + kFrame.size();
        char* cb = y + pixels;
        char* cr = cb + chroma;
        for (std::size_t i = 0; i < pixels; ++i)
            y[i] = char(lut[indices[i]].y);
        if (!layout_.chroma_420) {
            for (std::size_t i = 0; i < pixels; ++i) {
                cb[i] = char(lut[indices[i]].cb);
                cr[i] = char(lut[indices[i]].cr);
            }
        } else {
            // The mean of each 2x2 block, rounded.
            for (std::size_t cy = 0; cy < h / 2; ++cy) {
                const std::uint8_t* top = indices + 2 * cy * w;
                const std::uint8_t* bottom = top + w;
                for (std::size_t cx = 0; cx < w / 2; ++cx) {
                    const Ycbcr& a = lut[top[2 * cx]];
                    const Ycbcr& b = lut[top[2 * cx + 1]];
                    const Ycbcr& c = lut[bottom[2 * cx]];
                    const Ycbcr& d = lut[bottom[2 * cx + 1]];
                    std::size_t at = cy * (w / 2) + cx;
                    // Adding 2 before dividing by 4 rounds to nearest: 100, 100, 101 and 101 sum
                    // to 402, and 404 / 4 gives 101.
                    cb[at] = char((unsigned(a.cb) + b.cb + c.cb + d.cb + 2) / 4);
                    cr[at] = char((unsigned(a.cr) + b.cr + c.cr + d.cr + 2) / 4);
                }
            }
        }
        last_ = frame;
    }
    // The stream's rate is fixed, so a frame shown for 3 refreshes is written 3 times.
    for (std::uint64_t i = 0; i < refreshes; ++i)
        output_.Write(planes_);
}

namespace {

class Y4mEncoder : public Encoder {
  public:
    explicit Y4mEncoder(const EncoderSettings& settings)
        : writer_(output_, {settings.width, settings.height, false}) {
        if (settings.path == "-")
            output_.UseStream(settings.stream_fd, "standard output");
        else
            output_.Create(settings.path);
    }
    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        writer_.Add(frame, refreshes);
    }
    void Finish() override {
        writer_.WriteHeader();
        output_.Commit();
    }
    void Abort() noexcept override { output_.Abort(); }
    std::uint64_t bytes() const override { return output_.size(); }

  private:
    // Declared before writer_, which keeps a reference to it.
    Output output_;
    Y4mWriter writer_;
};

}  // namespace

std::unique_ptr<Encoder> MakeY4mEncoder(const EncoderSettings& settings) {
    return std::make_unique<Y4mEncoder>(settings);
}

}  // namespace vague::record
