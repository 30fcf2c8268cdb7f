// The GIF writer. giflib's encoder compresses each frame's image block
// (its descriptor, local colour table and LZW data); the file around those
// blocks (header, global colour table, the loop extension, each frame's
// graphic control extension) is written here. A GIF shows every second
// refresh, 35.04 frames a second, with delays of 2 or 3 hundredths chosen
// so that their sum follows the refreshes (see timing.h). After the first
// frame only the rectangle that changed is encoded, each frame in the
// smaller of two forms: the rectangle as it is, or with the pixels that did
// not change made transparent (longer runs for LZW). The global colour
// table is the first frame's palette; a frame whose palette differs
// carries its own local table and is drawn whole.

#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "record/encoder.h"
#include "record/output.h"
#include "record/scale.h"
#include "record/timing.h"

namespace vague::record {

namespace {

constexpr std::uint64_t kMaxRunRefreshes = 4000;  // a delay that fits 16 bits
constexpr std::uint64_t kUnitsPerSecond = 100;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

int AppendToVector(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

class GifEncoder : public Encoder {
  public:
    explicit GifEncoder(const EncoderSettings& settings)
        : path_(settings.path),
          scaler_(settings.width, settings.height),
          current_(std::size_t(settings.width) * std::size_t(settings.height)),
          shown_(current_.size()),
          masked_(current_.size()) {
        scratch_map_ = GifMakeMapObject(256, nullptr);
        local_map_ = GifMakeMapObject(256, nullptr);
        if (scratch_map_ == nullptr || local_map_ == nullptr)
            throw RecordError{"cannot write " + path_ + ": out of memory", 71};
        output_.Create(settings.path);
    }
    ~GifEncoder() override {
        GifFreeMapObject(scratch_map_);
        GifFreeMapObject(local_map_);
    }

    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        // The samples are the refreshes at even offsets from the first.
        std::uint64_t first_sample = (refresh_ + 1) & ~std::uint64_t(1);
        if (first_sample < refresh_ + refreshes &&
            !(pending_ && (pending_ == frame || *pending_ == *frame))) {
            if (pending_)
                Emit(first_sample - pending_start_);
            pending_ = frame;
            pending_start_ = first_sample;
        }
        refresh_ += refreshes;
    }

    void Finish() override {
        if (pending_)
            Emit(refresh_ - pending_start_);
        pending_.reset();
        if (frames_ == 0)
            WriteHeader(nullptr);
        const std::uint8_t trailer = 0x3B;
        output_.Write(&trailer, 1);
        output_.Commit();
    }

    void Abort() noexcept override { output_.Abort(); }
    std::uint64_t bytes() const override { return output_.size(); }

  private:
    void WriteHeader(const Frame* first) {
        std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
        Put16(out, unsigned(scaler_.width()));
        Put16(out, unsigned(scaler_.height()));
        out.push_back(0xF7);  // a global table of 256 colours, 8 bits of colour resolution
        out.push_back(0);     // background colour
        out.push_back(0);     // no pixel aspect
        if (first != nullptr) {
            out.insert(out.end(), first->palette.begin(), first->palette.end());
            global_ = first->palette;
        } else {
            out.insert(out.end(), 768, 0);
        }
        // Loop for ever (the NETSCAPE2.0 application extension, count 0).
        const std::uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                     'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
        out.insert(out.end(), loop, loop + sizeof loop);
        output_.Write(out.data(), out.size());
    }

    // The image block of rectangle `r` of `pixels` (width x height), as
    // giflib encodes it, with a local table of `palette` when given.
    std::vector<std::uint8_t> Block(const std::vector<std::uint8_t>& pixels, const Rect& r,
                                    const std::array<std::uint8_t, 768>* palette) {
        std::vector<std::uint8_t> out;
        int error = 0;
        GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
        if (gif == nullptr)
            output_.Fail(GifErrorString(error));
        auto fail = [&]() {
            int code = gif->Error;
            EGifCloseFile(gif, &error);
            output_.Fail(GifErrorString(code));
        };
        if (EGifPutScreenDesc(gif, scaler_.width(), scaler_.height(), 8, 0, scratch_map_) !=
            GIF_OK)
            fail();
        std::size_t header = out.size();
        ColorMapObject* local = nullptr;
        if (palette != nullptr) {
            for (int i = 0; i < 256; ++i) {
                local_map_->Colors[i].Red = (*palette)[std::size_t(i) * 3];
                local_map_->Colors[i].Green = (*palette)[std::size_t(i) * 3 + 1];
                local_map_->Colors[i].Blue = (*palette)[std::size_t(i) * 3 + 2];
            }
            local = local_map_;
        }
        if (EGifPutImageDesc(gif, r.x, r.y, r.w, r.h, false, local) != GIF_OK)
            fail();
        const std::size_t stride = std::size_t(scaler_.width());
        for (int y = r.y; y < r.y + r.h; ++y) {
            auto* row = const_cast<GifPixelType*>(&pixels[std::size_t(y) * stride + std::size_t(r.x)]);
            if (EGifPutLine(gif, row, r.w) != GIF_OK)
                fail();
        }
        if (EGifCloseFile(gif, &error) != GIF_OK)
            output_.Fail(GifErrorString(error));
        // Without the scratch header and the trailer.
        return std::vector<std::uint8_t>(out.begin() + std::ptrdiff_t(header), out.end() - 1);
    }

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
        return {left, top, std::max(right - left + 1, 1), bottom - top + 1};
    }

    void Emit(std::uint64_t span) {
        const Frame& frame = *pending_;
        scaler_.Scale(frame.pixels.data(), current_.data());
        bool first_part = true;
        while (span > 0) {
            std::uint64_t run = std::min(span, kMaxRunRefreshes);
            std::vector<std::uint8_t> block;
            int transparent = -1;
            if (frames_ == 0) {
                WriteHeader(&frame);
                block = Block(current_, {0, 0, scaler_.width(), scaler_.height()}, nullptr);
            } else if (!first_part) {
                block = Block(current_, {0, 0, 1, 1}, nullptr);
                transparent = -1;
            } else {
                block = Changes(frame, transparent);
            }
            WriteFrame(block, run, transparent);
            first_part = false;
            span -= run;
        }
        shown_.swap(current_);
        shown_palette_ = frame.palette;
    }

    // The block of a frame after the first; `transparent` the index that
    // stands for "unchanged", or -1.
    std::vector<std::uint8_t> Changes(const Frame& frame, int& transparent) {
        transparent = -1;
        const std::array<std::uint8_t, 768>* local = frame.palette == global_ ? nullptr : &frame.palette;
        if (frame.palette != shown_palette_) {
            // Other colours for the same indices: the whole picture anew.
            return Block(current_, {0, 0, scaler_.width(), scaler_.height()}, local);
        }
        Rect r = Changed();
        if (r.w == 0)
            r = {0, 0, 1, 1};
        std::vector<std::uint8_t> plain = Block(current_, r, local);
        // An index that no changed pixel shows can stand for the unchanged
        // ones.
        const std::size_t stride = std::size_t(scaler_.width());
        std::array<bool, 256> changed_uses{};
        std::size_t unchanged = 0;
        for (int y = r.y; y < r.y + r.h; ++y) {
            std::size_t at = std::size_t(y) * stride + std::size_t(r.x);
            for (int x = 0; x < r.w; ++x, ++at) {
                if (current_[at] != shown_[at])
                    changed_uses[current_[at]] = true;
                else
                    ++unchanged;
            }
        }
        int free_index = -1;
        for (int i = 0; i < 256 && free_index < 0; ++i) {
            if (!changed_uses[std::size_t(i)])
                free_index = i;
        }
        if (free_index < 0 || unchanged == 0)
            return plain;
        for (int y = r.y; y < r.y + r.h; ++y) {
            std::size_t at = std::size_t(y) * stride + std::size_t(r.x);
            for (int x = 0; x < r.w; ++x, ++at)
                masked_[at] = current_[at] == shown_[at] ? std::uint8_t(free_index) : current_[at];
        }
        std::vector<std::uint8_t> see_through = Block(masked_, r, local);
        if (see_through.size() < plain.size()) {
            transparent = free_index;
            return see_through;
        }
        return plain;
    }

    void WriteFrame(const std::vector<std::uint8_t>& block, std::uint64_t run, int transparent) {
        std::uint64_t end = RefreshEndUnits(refreshes_ + run, kUnitsPerSecond);
        unsigned delay = unsigned(end - end_units_);
        refreshes_ += run;
        end_units_ = end;
        std::vector<std::uint8_t> out = {0x21, 0xF9, 0x04};
        // Disposal 1 (leave the frame in place), and the transparency flag.
        out.push_back(std::uint8_t((1 << 2) | (transparent >= 0 ? 1 : 0)));
        Put16(out, delay);
        out.push_back(std::uint8_t(transparent >= 0 ? transparent : 0));
        out.push_back(0);
        out.insert(out.end(), block.begin(), block.end());
        output_.Write(out.data(), out.size());
        ++frames_;
    }

    std::string path_;
    Output output_;
    Scaler scaler_;
    std::vector<std::uint8_t> current_, shown_, masked_;
    std::array<std::uint8_t, 768> global_{}, shown_palette_{};
    ColorMapObject* scratch_map_ = nullptr;
    ColorMapObject* local_map_ = nullptr;
    FramePtr pending_;
    std::uint64_t pending_start_ = 0;
    std::uint64_t refresh_ = 0;
    std::uint64_t refreshes_ = 0, end_units_ = 0;
    std::uint32_t frames_ = 0;
};

}  // namespace

std::unique_ptr<Encoder> MakeGifEncoder(const EncoderSettings& settings) {
    return std::make_unique<GifEncoder>(settings);
}

}  // namespace vague::record
