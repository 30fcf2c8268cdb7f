// The animated PNG writer: indexed colour (8 bits) with the DAC's colours
// in the one PLTE chunk (see palette_map.h), every frame after the first
// only the rectangle that changed, each row filtered "Up" when it repeats
// the row above (the rows that the scaling repeats cost almost nothing) and
// "None" otherwise, as PNG advises for palette images. Refreshes that show
// the same picture are one frame with the summed delay, in milliseconds.
// The frame count (acTL) and the palette are known only at the end: both
// chunks have a fixed size and are rewritten in place before the file is
// renamed under its name.

#include <zlib.h>

#include <cstring>
#include <vector>

#include "record/encoder.h"
#include "record/output.h"
#include "record/palette_map.h"
#include "record/scale.h"
#include "record/timing.h"

namespace vague::record {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// One frame holds at most this many refreshes (57 s), so that its delay
// fits the 16 bits of fcTL.
constexpr std::uint64_t kMaxRunRefreshes = 4000;
constexpr std::uint64_t kUnitsPerSecond = 1000;

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class ApngEncoder : public Encoder {
  public:
    explicit ApngEncoder(const EncoderSettings& settings)
        : scaler_(settings.width, settings.height),
          current_(std::size_t(settings.width) * std::size_t(settings.height)),
          shown_(current_.size()) {
        output_.Create(settings.path);
        if (deflateInit(&zs_, 9) != Z_OK)
            throw RecordError{"cannot write " + settings.path + ": out of memory", 71};
        zlib_ready_ = true;
        output_.Write(kSignature, sizeof kSignature);
        std::vector<std::uint8_t> ihdr;
        Put32(ihdr, std::uint32_t(settings.width));
        Put32(ihdr, std::uint32_t(settings.height));
        ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});  // 8 bits, palette, deflate, no interlace
        Chunk("IHDR", ihdr);
        palette_offset_ = output_.size();
        Chunk("PLTE", std::vector<std::uint8_t>(768));
        actl_offset_ = output_.size();
        Chunk("acTL", std::vector<std::uint8_t>(8));  // frames and plays (0: for ever)
    }
    ~ApngEncoder() override {
        if (zlib_ready_)
            deflateEnd(&zs_);
    }

    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        if (pending_ && *pending_ == *frame) {
            pending_refreshes_ += refreshes;
            return;
        }
        if (pending_)
            Emit();
        pending_ = frame;
        pending_refreshes_ = refreshes;
    }

    void Finish() override {
        if (pending_)
            Emit();
        pending_.reset();
        Chunk("IEND", {});
        std::vector<std::uint8_t> actl;
        Put32(actl, frames_);
        Put32(actl, 0);
        Rewrite(actl_offset_, "acTL", actl);
        const auto& palette = map_.palette();
        Rewrite(palette_offset_, "PLTE", std::vector<std::uint8_t>(palette.begin(), palette.end()));
        output_.Commit();
    }

    void Abort() noexcept override { output_.Abort(); }
    std::uint64_t bytes() const override { return output_.size(); }

  private:
    // The chunk's bytes: length, type, data, CRC of type and data.
    static std::vector<std::uint8_t> ChunkBytes(const char* type,
                                                const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> out;
        out.reserve(data.size() + 12);
        Put32(out, std::uint32_t(data.size()));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        uLong crc = crc32(0, out.data() + 4, uInt(data.size() + 4));
        Put32(out, std::uint32_t(crc));
        return out;
    }
    void Chunk(const char* type, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> bytes = ChunkBytes(type, data);
        output_.Write(bytes.data(), bytes.size());
    }
    void Rewrite(std::uint64_t offset, const char* type, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> bytes = ChunkBytes(type, data);
        output_.WriteAt(offset, bytes.data(), bytes.size());
    }

    // The smallest rectangle holding every pixel of `current_` that differs
    // from `shown_`; empty (w == 0) when none does.
    Rect Changed() const {
        const int w = scaler_.width(), h = scaler_.height();
        const std::size_t stride = std::size_t(w);
        auto row_differs = [&](int y) {
            return std::memcmp(&current_[std::size_t(y) * stride], &shown_[std::size_t(y) * stride],
                               stride) != 0;
        };
        int top = 0;
        while (top < h && !row_differs(top))
            ++top;
        if (top == h)
            return {};
        int bottom = h - 1;
        while (!row_differs(bottom))
            --bottom;
        int left = w, right = -1;
        for (int y = top; y <= bottom; ++y) {
            const std::uint8_t* a = &current_[std::size_t(y) * stride];
            const std::uint8_t* b = &shown_[std::size_t(y) * stride];
            int x = 0;
            while (x < left && a[x] == b[x])
                ++x;
            left = std::min(left, x);
            int r = w - 1;
            while (r > right && a[r] == b[r])
                --r;
            right = std::max(right, r);
        }
        if (right < left)  // rows differ only where another row set the bounds
            return {left, top, 1, bottom - top + 1};
        return {left, top, right - left + 1, bottom - top + 1};
    }

    std::vector<std::uint8_t> Compress(const Rect& r) {
        const std::size_t stride = std::size_t(scaler_.width());
        raw_.clear();
        raw_.reserve((std::size_t(r.w) + 1) * std::size_t(r.h));
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::uint8_t* row = &current_[std::size_t(y) * stride + std::size_t(r.x)];
            if (y > r.y && std::memcmp(row, row - stride, std::size_t(r.w)) == 0) {
                raw_.push_back(2);  // Up: the row above, all zero bytes
                raw_.insert(raw_.end(), std::size_t(r.w), 0);
            } else {
                raw_.push_back(0);
                raw_.insert(raw_.end(), row, row + r.w);
            }
        }
        deflateReset(&zs_);
        std::vector<std::uint8_t> out(deflateBound(&zs_, uLong(raw_.size())));
        zs_.next_in = raw_.data();
        zs_.avail_in = uInt(raw_.size());
        zs_.next_out = out.data();
        zs_.avail_out = uInt(out.size());
        if (deflate(&zs_, Z_FINISH) != Z_STREAM_END)
            output_.Fail("compression failed");
        out.resize(out.size() - zs_.avail_out);
        return out;
    }

    void Emit() {
        const Frame& frame = *pending_;
        const std::uint8_t* indices = frame.pixels.data();
        if (map_.Map(frame, mapped_.data()))
            indices = mapped_.data();
        scaler_.Scale(indices, current_.data());
        std::uint64_t left = pending_refreshes_;
        bool first_part = true;
        while (left > 0) {
            std::uint64_t run = std::min(left, kMaxRunRefreshes);
            Rect r;
            if (frames_ == 0) {
                r = {0, 0, scaler_.width(), scaler_.height()};
            } else if (first_part) {
                r = Changed();
            }
            if (r.w == 0)  // nothing changed: one pixel drawn again as it is
                r = {0, 0, 1, 1};
            WriteFrame(r, run);
            first_part = false;
            left -= run;
        }
        shown_.swap(current_);
    }

    void WriteFrame(const Rect& r, std::uint64_t run) {
        std::uint64_t end = RefreshEndUnits(refreshes_ + run, kUnitsPerSecond);
        std::uint16_t delay = std::uint16_t(end - end_units_);
        refreshes_ += run;
        end_units_ = end;
        std::vector<std::uint8_t> fctl;
        Put32(fctl, sequence_++);
        Put32(fctl, std::uint32_t(r.w));
        Put32(fctl, std::uint32_t(r.h));
        Put32(fctl, std::uint32_t(r.x));
        Put32(fctl, std::uint32_t(r.y));
        Put16(fctl, delay);
        Put16(fctl, std::uint16_t(kUnitsPerSecond));
        fctl.push_back(0);  // dispose: none, the next frame draws over this one
        fctl.push_back(0);  // blend: source, the rectangle replaces what was there
        Chunk("fcTL", fctl);
        std::vector<std::uint8_t> data = Compress(r);
        if (frames_ == 0) {
            Chunk("IDAT", data);
        } else {
            std::vector<std::uint8_t> fdat;
            fdat.reserve(data.size() + 4);
            Put32(fdat, sequence_++);
            fdat.insert(fdat.end(), data.begin(), data.end());
            Chunk("fdAT", fdat);
        }
        ++frames_;
    }

    Output output_;
    Scaler scaler_;
    PaletteMap map_;
    std::array<std::uint8_t, kPixels> mapped_{};
    std::vector<std::uint8_t> current_, shown_, raw_;
    z_stream zs_{};
    bool zlib_ready_ = false;
    FramePtr pending_;
    std::uint64_t pending_refreshes_ = 0;
    std::uint64_t palette_offset_ = 0, actl_offset_ = 0;
    std::uint32_t frames_ = 0, sequence_ = 0;
    std::uint64_t refreshes_ = 0, end_units_ = 0;
};

}  // namespace

std::unique_ptr<Encoder> MakeApngEncoder(const EncoderSettings& settings) {
    return std::make_unique<ApngEncoder>(settings);
}

}  // namespace vague::record
