// The animated PNG writer: indexed colour (8 bits) with the DAC's colours
// in the one PLTE chunk (see palette_map.h), every frame after the first
// only the rectangle that changed. The rows are filtered in one of six
// ways, chosen by compressing all of them on the first frame and again
// every 64 frames: one PNG filter type for every row (None is smallest by
// far for a photo, whose dithered rows turn into noise under the others;
// Sub or Paeth for smooth gradients), or per row the smallest sum of
// differences among None, Sub and Up (smallest for flat drawings). Frames
// are compressed side by side (jobs.h) and written in order. Refreshes that show
// the same picture are one frame with the summed delay, in milliseconds.
// The frame count (acTL) and the palette are known only at the end: both
// chunks have a fixed size and are rewritten in place before the file is
// renamed under its name.

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "record/changes.h"
#include "record/encoder.h"
#include "record/jobs.h"
#include "record/output.h"
#include "record/palette_map.h"
#include "record/sampling.h"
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

// Deflate for one frame, on its own stream: zlib's fast match search
// (level 1) with long matches and chains of 1024, measured on one period
// of three pictures at 640x480 (a photo, a gradient with noise, a drawing)
// as the smallest or within 0.1% of it and the fastest of levels 1 to 9 and
// chains of 256 to 4096 (levels 6 and 9 take four times as long for up to
// 2% more). A real-clock host, which must keep up with 70 frames a second,
// gets shorter chains.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& raw, bool thorough) {
    z_stream zs{};
    if (deflateInit(&zs, 1) != Z_OK)
        throw std::bad_alloc();
    deflateTune(&zs, 32, 258, 258, thorough ? 1024 : 256);
    std::vector<std::uint8_t> out(deflateBound(&zs, uLong(raw.size())));
    zs.next_in = const_cast<Bytef*>(raw.data());
    zs.avail_in = uInt(raw.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    int result = deflate(&zs, Z_FINISH);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    if (result != Z_STREAM_END)
        throw std::bad_alloc();
    return out;
}

// How often the filters are compared again (a new picture, other colours).
constexpr std::uint32_t kFilterTrialFrames = 64;
// The filter mode that chooses for each row (after the five PNG filter types).
constexpr int kByRow = 5;

class ApngEncoder : public Encoder {
  public:
    explicit ApngEncoder(const EncoderSettings& settings)
        : sampling_(settings.step > 0 ? std::uint64_t(settings.step) : 1),
          thorough_(!settings.real_time),
          scaler_(settings.width, settings.height),
          current_(std::size_t(settings.width) * std::size_t(settings.height)),
          shown_(current_.size()),
          jobs_(DefaultParallelJobs(), [this](std::vector<std::uint8_t>& bytes) {
              output_.Write(bytes.data(), bytes.size());
          }) {
        output_.Create(settings.path);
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

    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        sampling_.Add(frame, refreshes,
                      [this](const FramePtr& f, std::uint64_t n) { AddRun(f, n); });
    }

    void Finish() override {
        sampling_.Finish([this](const FramePtr& f, std::uint64_t n) { AddRun(f, n); });
        Complete();
    }

    void Abort() noexcept override { output_.Abort(); }

  private:
    void AddRun(const FramePtr& frame, std::uint64_t refreshes) {
        if (pending_ && (pending_ == frame || *pending_ == *frame)) {
            pending_refreshes_ += refreshes;
            return;
        }
        if (pending_)
            Emit();
        pending_ = frame;
        pending_refreshes_ = refreshes;
    }

    void Complete() {
        if (pending_)
            Emit();
        pending_.reset();
        jobs_.Drain();
        Chunk("IEND", {});
        std::vector<std::uint8_t> actl;
        Put32(actl, frames_);
        Put32(actl, 0);
        Rewrite(actl_offset_, "acTL", actl);
        const auto& palette = map_.palette();
        Rewrite(palette_offset_, "PLTE", std::vector<std::uint8_t>(palette.begin(), palette.end()));
        output_.Commit();
    }

  public:
    std::uint64_t bytes() const override { return output_.size(); }
    std::string Note() const override {
        return map_.approximated()
                   ? "the frames showed more than 256 colours in all: the later ones are "
                     "shown by the nearest colour of the file's palette"
                   : "";
    }

  private:
    // The chunk's bytes: length, type, data, CRC of type and data.
    static void AppendChunk(std::vector<std::uint8_t>& out, const char* type,
                            const std::uint8_t* data, std::size_t size,
                            const std::uint8_t* prefix = nullptr, std::size_t prefix_size = 0) {
        std::size_t at = out.size();
        Put32(out, std::uint32_t(size + prefix_size));
        out.insert(out.end(), type, type + 4);
        if (prefix_size)
            out.insert(out.end(), prefix, prefix + prefix_size);
        out.insert(out.end(), data, data + size);
        uLong crc = crc32(0, out.data() + at + 4, uInt(size + prefix_size + 4));
        Put32(out, std::uint32_t(crc));
    }
    void Chunk(const char* type, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> bytes;
        AppendChunk(bytes, type, data.data(), data.size());
        output_.Write(bytes.data(), bytes.size());
    }
    void Rewrite(std::uint64_t offset, const char* type, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> bytes;
        AppendChunk(bytes, type, data.data(), data.size());
        output_.WriteAt(offset, bytes.data(), bytes.size());
    }

    Rect Changed() const {
        return ChangedRect(current_.data(), shown_.data(), scaler_.width(), scaler_.height());
    }

    // The rectangle's rows, each behind its filter byte: one filter type
    // (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) for every row, or, with
    // kByRow, "Up" for a row that repeats the one above (all zero bytes),
    // else the filter of the smallest sum of differences among None, Sub
    // and Up (libpng's heuristic). The row above the rectangle's first is
    // zero, as for any image's first row.
    std::vector<std::uint8_t> Filter(const Rect& r, int mode) const {
        const std::size_t stride = std::size_t(scaler_.width());
        const std::size_t w = std::size_t(r.w);
        std::vector<std::uint8_t> raw;
        raw.reserve((w + 1) * std::size_t(r.h));
        auto cost = [](const std::uint8_t* filtered, std::size_t n) {
            unsigned sum = 0;
            for (std::size_t i = 0; i < n; ++i)
                sum += filtered[i] < 128 ? filtered[i] : 256u - filtered[i];
            return sum;
        };
        const std::vector<std::uint8_t> zero(w, 0);
        std::vector<std::uint8_t> sub(w), up(w);
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::uint8_t* row = &current_[std::size_t(y) * stride + std::size_t(r.x)];
            const std::uint8_t* above = y > r.y ? row - stride : zero.data();
            if (mode != kByRow) {
                raw.push_back(std::uint8_t(mode));
                for (std::size_t x = 0; x < w; ++x) {
                    int a = x > 0 ? row[x - 1] : 0, b = above[x], c = x > 0 ? above[x - 1] : 0;
                    int predicted = 0;
                    if (mode == 1)
                        predicted = a;
                    else if (mode == 2)
                        predicted = b;
                    else if (mode == 3)
                        predicted = (a + b) / 2;
                    else if (mode == 4) {
                        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                            pc = std::abs(p - c);
                        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    }
                    raw.push_back(std::uint8_t(row[x] - predicted));
                }
                continue;
            }
            if (y > r.y && std::memcmp(row, row - stride, w) == 0) {
                raw.push_back(2);
                raw.insert(raw.end(), w, 0);
                continue;
            }
            for (std::size_t x = 0; x < w; ++x)
                sub[x] = std::uint8_t(row[x] - (x > 0 ? row[x - 1] : 0));
            unsigned none_cost = cost(row, w), sub_cost = cost(sub.data(), w);
            unsigned up_cost = ~0u;
            if (y > r.y) {
                for (std::size_t x = 0; x < w; ++x)
                    up[x] = std::uint8_t(row[x] - above[x]);
                up_cost = cost(up.data(), w);
            }
            if (sub_cost < none_cost && sub_cost <= up_cost) {
                raw.push_back(1);
                raw.insert(raw.end(), sub.begin(), sub.end());
            } else if (up_cost < none_cost) {
                raw.push_back(2);
                raw.insert(raw.end(), up.begin(), up.end());
            } else {
                raw.push_back(0);
                raw.insert(raw.end(), row, row + r.w);
            }
        }
        return raw;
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
            if (frames_ == 0)
                r = {0, 0, scaler_.width(), scaler_.height()};
            else if (first_part)
                r = Changed();
            if (r.w == 0)  // nothing changed: one pixel drawn again as it is
                r = {0, 0, 1, 1};
            WriteFrame(r, run);
            first_part = false;
            left -= run;
        }
        shown_.swap(current_);
    }

    // Filters the frame here and leaves its compression to a job, which
    // returns the frame's chunks (fcTL, then IDAT or fdAT).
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
        bool first = frames_ == 0;
        std::uint32_t data_sequence = first ? 0 : sequence_++;
        bool trial = frames_ % kFilterTrialFrames == 0;
        ++frames_;
        bool thorough = thorough_;
        auto raw = std::make_shared<std::vector<std::uint8_t>>();
        auto done = std::make_shared<std::vector<std::uint8_t>>();
        if (trial) {
            // Every way, here, so that the choice never depends on timing.
            for (int mode = 0; mode <= kByRow; ++mode) {
                std::vector<std::uint8_t> data = Deflate(Filter(r, mode), thorough);
                if (mode == 0 || data.size() < done->size()) {
                    filter_ = mode;
                    *done = std::move(data);
                }
            }
        } else {
            *raw = Filter(r, filter_);
        }
        jobs_.Submit([raw, done, fctl = std::move(fctl), first, data_sequence, thorough]() {
            std::vector<std::uint8_t> data = done->empty() ? Deflate(*raw, thorough) : *done;
            std::vector<std::uint8_t> out;
            out.reserve(data.size() + 64);
            AppendChunk(out, "fcTL", fctl.data(), fctl.size());
            if (first) {
                AppendChunk(out, "IDAT", data.data(), data.size());
            } else {
                std::vector<std::uint8_t> sequence;
                Put32(sequence, data_sequence);
                AppendChunk(out, "fdAT", data.data(), data.size(), sequence.data(), 4);
            }
            return out;
        });
    }

    Sampling sampling_;
    bool thorough_;
    int filter_ = 0;  // the one the last trial chose
    Output output_;
    Scaler scaler_;
    PaletteMap map_;
    std::array<std::uint8_t, kPixels> mapped_{};
    std::vector<std::uint8_t> current_, shown_;
    OrderedJobs jobs_;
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
