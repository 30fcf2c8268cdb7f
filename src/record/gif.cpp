// The GIF writer. giflib's encoder compresses each frame's image block
// (its descriptor, local colour table and LZW data); the file around those
// blocks (header, global colour table, the loop extension, each frame's
// graphic control extension) is written here. A GIF shows every second
// refresh, 35.04 frames a second, with delays of 2 or 3 hundredths chosen
// so that their sum follows the refreshes (see timing.h). After the first
// frame only the rectangle that changed is encoded, each frame in the
// smaller of two forms: the rectangle as it is, or with the runs of pixels
// that did not change made transparent (longer runs for LZW). Frames are
// compressed side by side (jobs.h) and written in order. The global colour
// table is the first frame's palette; a frame whose palette differs
// carries its own local table and is drawn whole.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "record/changes.h"
#include "record/encoder.h"
#include "record/jobs.h"
#include "record/output.h"
#include "record/scale.h"
#include "record/timing.h"

namespace vague::record {

namespace {

constexpr std::uint64_t kMaxRunRefreshes = 4000;  // a delay that fits 16 bits
constexpr std::uint64_t kUnitsPerSecond = 100;
constexpr int kMinTransparentRuns[] = {24};

int AppendToVector(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// A palette as GIF stores it: each colour once (indices that show the same
// colour become one, which the picture cannot tell apart and LZW finds
// far cheaper), in a table of the smallest power of two with room for one
// more entry, the transparent one.
struct Table {
    std::array<std::uint8_t, 256> index_of{};  // frame index to table index
    std::vector<std::uint8_t> colours;         // 3 bytes an entry, `1 << bits` entries
    int bits = 1;
    int size() const { return 1 << bits; }
};

Table MakeTable(const std::array<std::uint8_t, 768>& palette) {
    Table t;
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* c = &palette[std::size_t(i) * 3];
        std::uint32_t rgb = (std::uint32_t(c[0]) << 16) | (std::uint32_t(c[1]) << 8) | c[2];
        auto it = std::find(seen.begin(), seen.end(), rgb);
        if (it == seen.end()) {
            t.index_of[std::size_t(i)] = std::uint8_t(seen.size());
            seen.push_back(rgb);
            t.colours.insert(t.colours.end(), c, c + 3);
        } else {
            t.index_of[std::size_t(i)] = std::uint8_t(it - seen.begin());
        }
    }
    while (t.bits < 8 && t.size() < int(seen.size()) + 1)
        ++t.bits;
    t.colours.resize(std::size_t(t.size()) * 3, 0);
    return t;
}

class GifEncoder : public Encoder {
  public:
    explicit GifEncoder(const EncoderSettings& settings)
        : path_(settings.path),
          step_(settings.step > 0 ? std::uint64_t(settings.step) : 2),
          scaler_(settings.width, settings.height),
          current_(std::size_t(settings.width) * std::size_t(settings.height)),
          shown_(current_.size()),
          jobs_(DefaultParallelJobs(), [this](std::vector<std::uint8_t>& bytes) {
              output_.Write(bytes.data(), bytes.size());
          }) {
        output_.Create(settings.path);
    }

    void Add(const FramePtr& frame, std::uint64_t refreshes) override {
        // The samples are the refreshes at offsets from the first that are
        // multiples of the step.
        std::uint64_t first_sample = (refresh_ + step_ - 1) / step_ * step_;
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
        jobs_.Drain();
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
        Table table = first != nullptr ? MakeTable(first->palette) : Table{};
        if (first == nullptr)
            table.colours.assign(6, 0);
        // A global table of 2^bits colours, 8 bits of colour resolution.
        out.push_back(std::uint8_t(0x80 | 0x70 | (table.bits - 1)));
        out.push_back(0);  // background colour
        out.push_back(0);  // no pixel aspect
        out.insert(out.end(), table.colours.begin(), table.colours.end());
        if (first != nullptr)
            global_ = first->palette;
        // Loop for ever (the NETSCAPE2.0 application extension, count 0).
        const std::uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                     'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
        out.insert(out.end(), loop, loop + sizeof loop);
        output_.Write(out.data(), out.size());
    }

    // The image block of a rectangle at (x, y) whose `w` x `h` pixels are
    // `pixels`, as giflib encodes it, with a local table of `palette` when
    // given. Safe to run in several jobs at once.
    static std::vector<std::uint8_t> Block(const std::vector<std::uint8_t>& pixels, const Rect& r,
                                           int screen_w, int screen_h, int bits,
                                           const std::vector<std::uint8_t>* palette) {
        std::vector<std::uint8_t> out;
        auto fail = [](int code) {
            throw RecordError{std::string("GIF encoder: ") + GifErrorString(code), 74};
        };
        ColorMapObject* scratch_map = GifMakeMapObject(1 << bits, nullptr);
        ColorMapObject* local_map = GifMakeMapObject(1 << bits, nullptr);
        if (scratch_map == nullptr || local_map == nullptr) {
            GifFreeMapObject(scratch_map);
            GifFreeMapObject(local_map);
            throw std::bad_alloc();
        }
        struct Maps {
            ColorMapObject* a;
            ColorMapObject* b;
            ~Maps() {
                GifFreeMapObject(a);
                GifFreeMapObject(b);
            }
        } maps{scratch_map, local_map};
        int error = 0;
        GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
        if (gif == nullptr)
            fail(error);
        auto fail_open = [&]() {
            int code = gif->Error;
            EGifCloseFile(gif, &error);
            fail(code);
        };
        // A scratch screen (the header is dropped below): giflib takes the
        // code size from a colour table.
        if (EGifPutScreenDesc(gif, screen_w, screen_h, 8, 0, scratch_map) != GIF_OK)
            fail_open();
        std::size_t header = out.size();
        ColorMapObject* local = nullptr;
        if (palette != nullptr) {
            for (int i = 0; i < (1 << bits); ++i) {
                local_map->Colors[i].Red = (*palette)[std::size_t(i) * 3];
                local_map->Colors[i].Green = (*palette)[std::size_t(i) * 3 + 1];
                local_map->Colors[i].Blue = (*palette)[std::size_t(i) * 3 + 2];
            }
            local = local_map;
        }
        if (EGifPutImageDesc(gif, r.x, r.y, r.w, r.h, false, local) != GIF_OK)
            fail_open();
        for (int y = 0; y < r.h; ++y) {
            auto* row = const_cast<GifPixelType*>(&pixels[std::size_t(y) * std::size_t(r.w)]);
            if (EGifPutLine(gif, row, r.w) != GIF_OK)
                fail_open();
        }
        if (EGifCloseFile(gif, &error) != GIF_OK)
            fail(error);
        // Without the scratch header and the trailer.
        return std::vector<std::uint8_t>(out.begin() + std::ptrdiff_t(header), out.end() - 1);
    }

    // The rectangle `r` of `image`, row after row.
    std::vector<std::uint8_t> Crop(const std::vector<std::uint8_t>& image, const Rect& r) const {
        std::vector<std::uint8_t> out(std::size_t(r.w) * std::size_t(r.h));
        const std::size_t stride = std::size_t(scaler_.width());
        for (int y = 0; y < r.h; ++y)
            std::memcpy(&out[std::size_t(y) * std::size_t(r.w)],
                        &image[std::size_t(r.y + y) * stride + std::size_t(r.x)], std::size_t(r.w));
        return out;
    }

    Rect Changed() const {
        return ChangedRect(current_.data(), shown_.data(), scaler_.width(), scaler_.height());
    }

    void Emit(std::uint64_t span) {
        const Frame& frame = *pending_;
        if (!have_table_ || frame.palette != table_palette_) {
            table_ = MakeTable(frame.palette);
            table_palette_ = frame.palette;
            have_table_ = true;
        }
        for (std::size_t i = 0; i < kPixels; ++i)
            compact_[i] = table_.index_of[frame.pixels[i]];
        scaler_.Scale(compact_.data(), current_.data());
        const Rect whole{0, 0, scaler_.width(), scaler_.height()};
        bool first_part = true;
        while (span > 0) {
            std::uint64_t run = std::min(span, kMaxRunRefreshes);
            Job job;
            if (frames_ == 0) {
                WriteHeader(&frame);
                job.rect = whole;
                job.plain = current_;
            } else if (!first_part) {
                job.rect = {0, 0, 1, 1};
                job.plain = Crop(current_, job.rect);
            } else {
                Changes(frame, job);
            }
            Submit(std::move(job), run);
            first_part = false;
            span -= run;
        }
        shown_.swap(current_);
        shown_palette_ = frame.palette;
    }

    // One frame for a compression job: its rectangle as it is, and (when
    // an index is free for it) with the unchanged pixels transparent.
    struct Job {
        Rect rect;
        std::vector<std::uint8_t> plain, see_through;
        int transparent = -1;
        bool local = false;
        int bits = 8;
        std::vector<std::uint8_t> colours;  // the local table
    };

    // A frame after the first.
    void Changes(const Frame& frame, Job& job) {
        job.local = frame.palette != global_;
        if (job.local)
            job.colours = table_.colours;
        if (frame.palette != shown_palette_) {
            // Other colours for the same indices: the whole picture anew.
            job.rect = {0, 0, scaler_.width(), scaler_.height()};
            job.plain = current_;
            return;
        }
        Rect r = Changed();
        if (r.w == 0)
            r = {0, 0, 1, 1};
        job.rect = r;
        job.plain = Crop(current_, r);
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
        for (int i = 0; i < table_.size() && free_index < 0; ++i) {
            if (!changed_uses[std::size_t(i)])
                free_index = i;
        }
        if (free_index < 0 || unchanged == 0)
            return;
        job.transparent = free_index;
        job.see_through.resize(job.plain.size());
        std::size_t i = 0;
        for (int y = r.y; y < r.y + r.h; ++y) {
            std::size_t at = std::size_t(y) * stride + std::size_t(r.x);
            for (int x = 0; x < r.w; ++x, ++at, ++i)
                job.see_through[i] =
                    current_[at] == shown_[at] ? std::uint8_t(free_index) : current_[at];
        }
    }

    // The rectangle with its unchanged pixels transparent where they make a
    // run of at least `min_run`.
    static void MaskRuns(const Job& j, int min_run, std::vector<std::uint8_t>& out) {
        out = j.see_through;
        if (min_run <= 1)
            return;
        const std::uint8_t t = std::uint8_t(j.transparent);
        for (int y = 0; y < j.rect.h; ++y) {
            std::uint8_t* row = &out[std::size_t(y) * std::size_t(j.rect.w)];
            const std::uint8_t* plain = &j.plain[std::size_t(y) * std::size_t(j.rect.w)];
            int x = 0;
            while (x < j.rect.w) {
                if (row[x] != t) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < j.rect.w && row[end] == t)
                    ++end;
                if (end - x < min_run)
                    std::memcpy(row + x, plain + x, std::size_t(end - x));
                x = end;
            }
        }
    }

    // Leaves the compression to a job, which returns the frame's bytes: its
    // graphic control extension and its image block.
    void Submit(Job job, std::uint64_t run) {
        std::uint64_t end = RefreshEndUnits(refreshes_ + run, kUnitsPerSecond);
        unsigned delay = unsigned(end - end_units_);
        refreshes_ += run;
        end_units_ = end;
        ++frames_;
        int w = scaler_.width(), h = scaler_.height();
        job.bits = table_.bits;
        auto shared = std::make_shared<Job>(std::move(job));
        jobs_.Submit([shared, delay, w, h]() {
            const Job& j = *shared;
            const std::vector<std::uint8_t>* local = j.local ? &j.colours : nullptr;
            std::vector<std::uint8_t> block = Block(j.plain, j.rect, w, h, j.bits, local);
            int transparent = -1;
            if (j.transparent >= 0) {
                // Unchanged pixels as the transparent index only in runs of
                // at least 24: shorter ones keep their colour, which LZW
                // continues better (measured on the sample and on photos).
                std::vector<std::uint8_t> masked;
                for (int min_run : kMinTransparentRuns) {
                    MaskRuns(j, min_run, masked);
                    std::vector<std::uint8_t> see_through =
                        Block(masked, j.rect, w, h, j.bits, local);
                    if (see_through.size() < block.size()) {
                        block.swap(see_through);
                        transparent = j.transparent;
                    }
                }
            }
            std::vector<std::uint8_t> out = {0x21, 0xF9, 0x04};
            // Disposal 1 (leave the frame in place), and the transparency flag.
            out.push_back(std::uint8_t((1 << 2) | (transparent >= 0 ? 1 : 0)));
            Put16(out, delay);
            out.push_back(std::uint8_t(transparent >= 0 ? transparent : 0));
            out.push_back(0);
            out.insert(out.end(), block.begin(), block.end());
            return out;
        });
    }

    std::string path_;
    Output output_;
    std::uint64_t step_;
    Scaler scaler_;
    std::vector<std::uint8_t> current_, shown_;
    OrderedJobs jobs_;
    std::array<std::uint8_t, 768> global_{}, shown_palette_{};
    Table table_;  // of the pending frame's palette
    std::array<std::uint8_t, 768> table_palette_{};
    bool have_table_ = false;
    std::array<std::uint8_t, kPixels> compact_{};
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
