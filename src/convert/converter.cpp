// The converter itself, on libvips, stb_image and libimagequant: built as
// the module vague-convert.so, which the program loads only to convert (see
// convert.cpp), and linked whole into the tests, fuzz targets and
// benchmarks. Its two entry points are the C functions at the end.
#include "convert/convert.h"

#include <dlfcn.h>
#include <libimagequant.h>
#include <stb_image.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/module_abi.h"
#include "convert/bmp_layout.h"
#include "convert/convert_module.h"
#include "convert/dac_colours.h"
#include "convert/orientation.h"
#include "convert/pcx_reader.h"
#include "convert/pcx_writer.h"
#include "convert/picture_kind.h"
#include "convert/pnm_reader.h"

namespace vague::convert {

namespace {

// The colours of pictures up to this size are counted; larger ones are
// photos, never flat art.
constexpr std::uint64_t kCountColoursPixels = 4'000'000;

// Warnings of libjpeg that mean pixels are missing or wrong: the data
// ended early ("Premature end of JPEG file", "premature end of data
// segment": libjpeg fills the rest with grey) or could not be decoded.
// libvips passes them on as warnings only, which its "fail on warning"
// would turn into errors together with harmless ones (extraneous bytes
// between segments, which many cameras' files have); these are counted.
std::atomic<int> g_damage_warnings{0};

bool SaysDamaged(const gchar* message) {
    if (!message || !std::strstr(message, "VipsJpeg: "))
        return false;
    if (std::strstr(message, "Premature end") || std::strstr(message, "premature end"))
        return true;
    return std::strstr(message, "Corrupt JPEG data") && !std::strstr(message, "extraneous bytes");
}

void Quiet(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (SaysDamaged(message))
        ++g_damage_warnings;
}

// libvips's own choice of worker threads (the machine's processors, or
// VIPS_CONCURRENCY), taken before anything changes it: setting 0 later
// means 1 thread, not the default.
int g_default_threads = 1;

// VIPS_INIT loads libvips's plug-in modules from the lib folder of its
// prefix: HEIF, JPEG XL, PDF, OpenSlide and ImageMagick, which map some
// thirty libraries more and cost more than the rest of the start-up (15 of
// 17 ms here). None of their formats is converted, so the prefix is moved
// while libvips starts (VIPSHOME, the one setting it reads for it) to a
// folder that cannot exist, since nothing can be made below /dev/null; the
// setting is then put back as it was. libvips's own messages stay in
// English, as the converter's are.
int StartVipsWithoutModules() {
    const char* user = std::getenv("VIPSHOME");
    const std::string kept = user ? user : "";
    setenv("VIPSHOME", "/dev/null", 1);
    int rc = VIPS_INIT("vague");
    if (user)
        setenv("VIPSHOME", kept.c_str(), 1);
    else
        unsetenv("VIPSHOME");
    return rc;
}

bool StartVips() {
    static const bool started = [] {
        if (StartVipsWithoutModules() != 0)
            return false;
        g_default_threads = vips_concurrency_get();
        // One conversion a run: a cache of operations would only hold memory.
        vips_cache_set_max(0);
        // ImageMagick's loaders read anything, through delegates too; only
        // the loaders named below are used, and never that one.
        vips_operation_block_set("VipsForeignLoadMagick", TRUE);
        // Warnings about the input are not for the user's terminal: a
        // damaged file is an error with its own message.
        for (const char* domain : {"VIPS", "GLib-GObject"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                              Quiet, nullptr);
        return true;
    }();
    return started;
}

// Owns one reference to a VipsImage.
class Image {
  public:
    Image() = default;
    explicit Image(VipsImage* image) : image_(image) {}
    Image(Image&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    Image& operator=(Image&& other) noexcept {
        std::swap(image_, other.image_);
        return *this;
    }
    ~Image() {
        if (image_)
            g_object_unref(image_);
    }
    VipsImage* get() const { return image_; }
    void swap(Image& other) noexcept { std::swap(image_, other.image_); }
    VipsImage** out() {
        if (image_)
            g_object_unref(std::exchange(image_, nullptr));
        return &image_;
    }

  private:
    VipsImage* image_ = nullptr;
};

ConvertResult Fail(ConvertStatus status, std::string error) {
    ConvertResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

// What libvips said last, on one line.
std::string VipsReason() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    std::size_t end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    return text.empty() ? std::string("the decoder gives no reason") : text;
}

ConvertResult Damaged(const char* kind) {
    return Fail(
        ConvertStatus::kBadPicture,
        std::string("the ") + kind + " picture is damaged or cut short (" + VipsReason() + ")");
}

std::string TooLarge(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the " + std::to_string(limit) + " pixels that are converted";
}

// A decoded RGB or RGBA buffer as an sRGB image (copied: the buffer goes).
bool FromPixels(const std::uint8_t* pixels, int width, int height, int bands, Image& image) {
    Image raw(vips_image_new_from_memory_copy(pixels, std::size_t(width) * height * bands, width,
                                              height, bands, VIPS_FORMAT_UCHAR));
    if (!raw.get())
        return false;
    return vips_copy(raw.get(), image.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) ==
           0;
}

using Loader = int (*)(VipsSource*, VipsImage**, ...);

struct LoaderOf {
    const char* kind;
    Loader load;
};
const LoaderOf kLoaders[] = {
    {"JPEG", vips_jpegload_source}, {"PNG", vips_pngload_source},
    {"GIF", vips_gifload_source},   {"WebP", vips_webpload_source},
    {"TIFF", vips_tiffload_source}, {"PNM (netpbm)", vips_ppmload_source},
};

// What Open found besides the image: the picture's own size, as stored,
// the turn that shows it upright, and the factor by which the decoder
// shrinks it while decoding.
struct Opened {
    int width = 0, height = 0;
    int orientation = 1;
    int shrink = 1;
};

// The decoder's shrink (1, 2, 4 or 8) for a photo of that size: as much as
// leaves the final Lanczos step a factor of eight at least in both
// directions. The decoder's own shrink (JPEG's reduced DCT, WebP's scaled
// decoding) averages the encoded values, not light: where it leaves the
// last step only a factor of two (as thumbnailers do), fine light-and-dark
// detail such as pixel patterns comes out darker, and the converter's
// blurred PSNR in linear light drops by 3 to 10 dB on such wallpapers. Left
// a factor of eight, the average spans an eighth of a picture pixel.
constexpr double kDecoderShrinkGap = 8.0;

int DecoderShrink(int stored_width, int stored_height, int orientation, FitMode fit) {
    const int width = SwapsSides(orientation) ? stored_height : stored_width;
    const int height = SwapsSides(orientation) ? stored_width : stored_height;
    const FitPlan plan = PlanFit(width, height, fit);
    int shrink = 1;
    while (shrink < 8 && plan.crop_width / (2 * shrink) >= kDecoderShrinkGap * plan.width &&
           plan.crop_height / (2 * shrink) >= kDecoderShrinkGap * plan.height)
        shrink *= 2;
    return shrink;
}

// Opens the picture: its header only where the decoder allows, so that the
// size is known before any pixel is decoded.
ConvertResult Open(std::span<const std::uint8_t> file, const PictureKind& kind,
                   const ConvertSettings& settings, Image& image, Opened& opened) {
    const std::string name = kind.name;
    if (name == "PCX") {
        RgbPicture picture;
        std::string error;
        int width = 0, height = 0;
        if (!ReadPcxHeaderSize(file, width, height, error))
            return Fail(ConvertStatus::kBadPicture, error);
        if (std::uint64_t(width) * std::uint64_t(height) > settings.max_pixels)
            return Fail(ConvertStatus::kTooLarge, TooLarge(width, height, settings.max_pixels));
        if (!ReadAnyPcx(file, settings.max_pixels, picture, error))
            return Fail(ConvertStatus::kBadPicture, error);
        if (!FromPixels(picture.rgb.data(), picture.width, picture.height, 3, image))
            return Damaged("PCX");
        return {};
    }
    if (name == "BMP") {
        if (file.size() > std::size_t(INT32_MAX))
            return Fail(ConvertStatus::kTooLarge, "the BMP file is too large");
        BmpLayout layout;
        std::string error;
        if (!ReadBmpLayout(file, layout, error))
            return Fail(ConvertStatus::kBadPicture, error);
        if (layout.width * layout.height > settings.max_pixels)
            return Fail(ConvertStatus::kTooLarge,
                        TooLarge(layout.width, layout.height, settings.max_pixels));
        if (BmpCutShort(file, layout))
            return Fail(ConvertStatus::kBadPicture, "the BMP picture is cut short");
        std::vector<std::uint8_t> expanded;
        if (layout.compression == kBmpRle8 || layout.compression == kBmpRle4) {
            if (!ExpandBmpRle(file, layout, expanded, error))
                return Fail(ConvertStatus::kBadPicture, error);
            if (expanded.size() > std::size_t(INT32_MAX))
                return Fail(ConvertStatus::kTooLarge, "the BMP picture is too large");
            file = expanded;
        }
        int width = 0, height = 0, channels = 0;
        const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
        std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
            stbi_load_from_memory(data, int(file.size()), &width, &height, &channels, 4),
            stbi_image_free);
        if (!pixels)
            return Fail(
                ConvertStatus::kBadPicture,
                std::string("the BMP picture cannot be read (") + stbi_failure_reason() + ")");
        if (!FromPixels(pixels.get(), width, height, 4, image))
            return Damaged("BMP");
        return {};
    }
    if (name == "PNM (netpbm)") {
        // The header is read here first: plain and PAM pictures are read
        // whole (pnm_reader.h), and the data of the raw ones is checked
        // against the header before libvips decodes them.
        PnmHeader header;
        std::string error;
        if (ReadPnmHeader(file, header, error)) {
            if (header.width * header.height > settings.max_pixels)
                return Fail(ConvertStatus::kTooLarge,
                            TooLarge(header.width, header.height, settings.max_pixels));
            const bool own = header.type == '7' || header.type <= '3';
            if (own) {
                PamPicture picture;
                if (!ReadPnmPicture(file, header, picture, error))
                    return Fail(ConvertStatus::kBadPicture,
                                std::string(header.type == '7' ? "the PAM picture is "
                                                               : "the PNM (netpbm) picture is ") +
                                    error);
                if (!FromPixels(picture.samples.data(), picture.width, picture.height,
                                picture.bands, image))
                    return Damaged(kind.name);
                return {};
            }
            if (!PnmDataComplete(file, header, error))
                return Fail(ConvertStatus::kBadPicture, "the PNM (netpbm) picture is " + error);
        } else if (file.size() > 1 && file[1] == '7') {
            return Fail(ConvertStatus::kBadPicture, "the PAM picture is damaged: " + error);
        }
    }
    for (const LoaderOf& loader : kLoaders) {
        if (name != loader.kind)
            continue;
        auto load = [&](const char* option, auto value) {
            VipsSource* source = vips_source_new_from_memory(file.data(), file.size());
            if (!source)
                return -1;
            int rc = option ? loader.load(source, image.out(), "access", VIPS_ACCESS_SEQUENTIAL,
                                          "fail_on", VIPS_FAIL_ON_ERROR, option, value, nullptr)
                            : loader.load(source, image.out(), "access", VIPS_ACCESS_SEQUENTIAL,
                                          "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
            g_object_unref(source);
            return rc;
        };
        if (load(nullptr, 0) != 0)
            return Damaged(kind.name);
        std::uint64_t width = std::uint64_t(image.get()->Xsize);
        std::uint64_t height = std::uint64_t(image.get()->Ysize);
        if (width == 0 || height == 0)
            return Fail(ConvertStatus::kBadPicture,
                        std::string("the ") + kind.name + " picture has no pixels");
        if (width * height > settings.max_pixels)
            return Fail(ConvertStatus::kTooLarge, TooLarge(width, height, settings.max_pixels));
        opened.width = int(width);
        opened.height = int(height);
        opened.orientation = vips_image_get_orientation(image.get());
        // JPEG and WebP decode straight to a smaller size, in a fraction of
        // the time; a photo that is shrunk is never flat art.
        const bool jpeg = name == "JPEG", webp = name == "WebP";
        if (jpeg || webp) {
            opened.shrink =
                DecoderShrink(opened.width, opened.height, opened.orientation, settings.fit);
            if (opened.shrink > 1) {
                int rc = jpeg ? load("shrink", opened.shrink)
                              : load("scale", 1.0 / double(opened.shrink));
                if (rc != 0)
                    return Damaged(kind.name);
            }
        }
        return {};
    }
    return Fail(ConvertStatus::kUnknownFormat,
                std::string(kind.name) + " pictures cannot be converted; convert it to PNG first");
}

// Up to here the picture may be of any kind libvips knows: grey, 16 bits,
// CMYK, with alpha. From here on it is 8-bit sRGB, 3 bands (still as
// stored: ReadPixels turns it upright).
bool ToSrgb(Image& image) {
    Image next;
    if (vips_colourspace(image.get(), next.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return false;
    image.swap(next);
    if (vips_image_hasalpha(image.get())) {
        if (vips_flatten(image.get(), next.out(), nullptr) != 0)
            return false;
        image.swap(next);
    }
    if (image.get()->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(image.get(), next.out(), VIPS_FORMAT_UCHAR, nullptr) != 0)
            return false;
        image.swap(next);
    }
    if (image.get()->Bands > 3) {
        if (vips_extract_band(image.get(), next.out(), 0, "n", 3, nullptr) != 0)
            return false;
        image.swap(next);
    } else if (image.get()->Bands < 3) {
        VipsImage* copies[3] = {image.get(), image.get(), image.get()};
        if (vips_bandjoin(copies, next.out(), 3, nullptr) != 0)
            return false;
        image.swap(next);
    }
    return true;
}

// The pixels of an 8-bit, 3-band image, turned upright.
bool ReadPixels(const Image& image, int orientation, std::vector<std::uint8_t>& rgb) {
    const std::size_t expected =
        std::size_t(image.get()->Xsize) * std::size_t(image.get()->Ysize) * 3;
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image.get(), &size);
    if (!memory)
        return false;
    bool ok = size == expected;
    if (ok) {
        rgb.resize(size);
        OrientPixels(static_cast<const std::uint8_t*>(memory), image.get()->Xsize,
                     image.get()->Ysize, 3, orientation, rgb.data());
    }
    g_free(memory);
    return ok;
}

// A photo: Lanczos-3 in linear light, to exactly `width` x `height`.
bool Resample(const Image& source, const PixelCrop& crop, int width, int height,
              std::vector<std::uint8_t>& rgb) {
    Image image, next;
    if (vips_colourspace(source.get(), image.out(), VIPS_INTERPRETATION_scRGB, nullptr) != 0)
        return false;
    if (vips_crop(image.get(), next.out(), crop.left, crop.top, crop.width, crop.height, nullptr) !=
        0)
        return false;
    image.swap(next);
    double hscale = double(width) / crop.width, vscale = double(height) / crop.height;
    if (vips_resize(image.get(), next.out(), hscale, "vscale", vscale, "kernel",
                    VIPS_KERNEL_LANCZOS3, nullptr) != 0)
        return false;
    image.swap(next);
    if (vips_colourspace(image.get(), next.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return false;
    image.swap(next);
    // The resampler rounds the size its own way: the last row or column is
    // repeated or dropped to make it exact.
    if (image.get()->Xsize != width || image.get()->Ysize != height) {
        if (vips_embed(image.get(), next.out(), 0, 0, width, height, "extend", VIPS_EXTEND_COPY,
                       nullptr) != 0)
            return false;
        image.swap(next);
    }
    if (image.get()->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(image.get(), next.out(), VIPS_FORMAT_UCHAR, nullptr) != 0)
            return false;
        image.swap(next);
    }
    return ReadPixels(image, 1, rgb);
}

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// 256 colours among the DAC's levels: libimagequant with 2 bits of
// posterisation keeps the top 6 bits of every component (and repeats them
// in the low bits, so v >> 2 is the level it chose).
bool Quantise(const std::vector<std::uint8_t>& rgb, const FitPlan& plan, DitherMode dither,
              DacPalette& palette, std::vector<std::uint8_t>& content) {
    const std::size_t pixels = std::size_t(plan.width) * plan.height;
    std::vector<std::uint8_t> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::copy_n(&rgb[i * 3], 3, &rgba[i * 4]);
        rgba[i * 4 + 3] = 255;
    }
    // libimagequant runs on OpenMP, whose idle workers spin: on 64000
    // pixels they cost three times the processor time of one thread and
    // slow the whole conversion down by a fifth. One thread it is; the
    // call is looked up, so that a build without OpenMP needs nothing.
    using SetThreads = void (*)(int);
    if (void* omp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        if (auto set_threads = reinterpret_cast<SetThreads>(dlsym(omp, "omp_set_num_threads")))
            set_threads(1);
        dlclose(omp);
    }
    std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), 256) != LIQ_OK ||
        liq_set_min_posterization(attr.get(), 2) != LIQ_OK ||
        liq_set_speed(attr.get(), 1) != LIQ_OK)
        return false;
    std::unique_ptr<liq_image, LiqDeleter> image(
        liq_image_create_rgba(attr.get(), rgba.data(), plan.width, plan.height, 0));
    if (!image)
        return false;
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK)
        return false;
    std::unique_ptr<liq_result, LiqDeleter> result(raw);
    liq_set_dithering_level(result.get(), dither == DitherMode::kDiffusion ? 1.0f : 0.0f);
    content.resize(pixels);
    if (liq_write_remapped_image(result.get(), image.get(), content.data(), content.size()) !=
        LIQ_OK)
        return false;
    const liq_palette* colours = liq_get_palette(result.get());
    int used = int(std::min<unsigned>(colours->count, 256));
    for (int i = 0; i < used; ++i) {
        palette[3 * i] = colours->entries[i].r >> 2;
        palette[3 * i + 1] = colours->entries[i].g >> 2;
        palette[3 * i + 2] = colours->entries[i].b >> 2;
    }
    FinishPalette(palette, used);
    return true;
}

ConvertResult Convert(std::span<const std::uint8_t> file, const ConvertSettings& settings) {
    if (!StartVips())
        return Fail(ConvertStatus::kUnavailable,
                    "the picture library cannot start: " + VipsReason());
    vips_error_clear();
    PictureKind kind = DetectPictureKind(file);
    if (!kind.name)
        return Fail(ConvertStatus::kUnknownFormat,
                    "not a picture in a format that is converted (PNG, JPEG, GIF, BMP, WebP, "
                    "TIFF, PNM or PCX)");

    Image image;
    Opened opened;
    ConvertResult result = Open(file, kind, settings, image, opened);
    if (result.status != ConvertStatus::kOk)
        return result;
    if (!ToSrgb(image))
        return Damaged(kind.name);
    // The picture upright, at its own size (the plan's) and as decoded
    // (possibly shrunk).
    const bool swap = SwapsSides(opened.orientation);
    const int stored_width = opened.width ? opened.width : image.get()->Xsize;
    const int stored_height = opened.height ? opened.height : image.get()->Ysize;
    const int full_width = swap ? stored_height : stored_width;
    const int full_height = swap ? stored_width : stored_height;
    const int width = swap ? image.get()->Ysize : image.get()->Xsize;
    const int height = swap ? image.get()->Xsize : image.get()->Ysize;
    const FitPlan plan = PlanFit(full_width, full_height, settings.fit);
    const PixelCrop crop =
        WholePixels(plan, width, height, double(width) / full_width, double(height) / full_height);

    DacPalette palette{};
    std::vector<std::uint8_t> content;
    const int threads = settings.threads > 0 ? settings.threads : g_default_threads;
    const char* damaged_data =
        " picture is damaged or cut short (its data ends early or is corrupt)";
    // A photo that may be flat art is decoded to memory first, where its
    // colours are counted, on one thread: with several, libvips 8.14 now
    // and then loses a decoder's error while writing to memory (a JPEG cut
    // short comes back whole, its missing part grey). Any other photo
    // streams from the decoder through the resampler on all threads, so
    // that decoding and resampling overlap, and is turned upright once
    // resampled, which is the same as resampling it upright; an error that
    // the threads lost is still in libvips's error buffer, and counts.
    const bool maybe_flat =
        opened.shrink == 1 && std::uint64_t(width) * std::uint64_t(height) <= kCountColoursPixels;
    if (!maybe_flat) {
        const bool swap_out = SwapsSides(opened.orientation);
        const int out_width = swap_out ? plan.height : plan.width;
        const int out_height = swap_out ? plan.width : plan.height;
        const PixelCrop stored =
            StoredCrop(crop, opened.orientation, image.get()->Xsize, image.get()->Ysize);
        std::vector<std::uint8_t> resized, upright;
        vips_concurrency_set(threads);
        vips_error_clear();
        g_damage_warnings = 0;
        bool resampled = Resample(image, stored, out_width, out_height, resized);
        if (!resampled || *vips_error_buffer() != '\0')
            return Damaged(kind.name);
        image = Image();
        if (g_damage_warnings > 0)
            return Fail(ConvertStatus::kBadPicture, std::string("the ") + kind.name + damaged_data);
        upright.resize(resized.size());
        OrientPixels(resized.data(), out_width, out_height, 3, opened.orientation, upright.data());
        if (!Quantise(upright, plan, settings.dither, palette, content))
            return Fail(ConvertStatus::kBadPicture, "the colours of the picture cannot be chosen");
    } else {
        std::vector<std::uint8_t> rgb;
        vips_concurrency_set(1);
        g_damage_warnings = 0;
        bool decoded = ReadPixels(image, opened.orientation, rgb);
        vips_concurrency_set(threads);
        image = Image();
        if (!decoded)
            return Damaged(kind.name);
        if (g_damage_warnings > 0)
            return Fail(ConvertStatus::kBadPicture, std::string("the ") + kind.name + damaged_data);
        std::vector<std::uint32_t> colours = FewColours(rgb);
        if (!colours.empty()) {
            SampleNearest(rgb, width, crop, plan, colours, palette, content);
        } else {
            Image again(vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3,
                                                   VIPS_FORMAT_UCHAR));
            if (!again.get() || vips_copy(again.get(), image.out(), "interpretation",
                                          VIPS_INTERPRETATION_sRGB, nullptr) != 0)
                return Damaged(kind.name);
            std::vector<std::uint8_t> resized;
            if (!Resample(image, crop, plan.width, plan.height, resized))
                return Damaged(kind.name);
            image = Image();
            if (!Quantise(resized, plan, settings.dither, palette, content))
                return Fail(ConvertStatus::kBadPicture,
                            "the colours of the picture cannot be chosen");
        }
    }

    std::vector<std::uint8_t> pixels = PlaceInPicture(content, plan, palette);
    result.pcx = EncodePcx(pixels, palette);
    result.source_width = width;
    result.source_height = height;
    return result;
}

}  // namespace
}  // namespace vague::convert

extern "C" bool vague_convert_available() {
    return vague::convert::StartVips();
}

extern "C" void vague_convert_picture(const std::uint8_t* data, std::size_t size,
                                      const vague::convert::ConvertSettings* settings,
                                      vague::convert::ConvertResult* result) {
    *result = vague::convert::Convert(std::span(data, size), *settings);
}

// The module's handshake: the program checks name and version before it
// calls either function above through the entry.
extern "C" const VagueModuleInfo* vague_module_info() {
    static const vague::convert::ConvertModuleEntry entry{vague_convert_available,
                                                          vague_convert_picture};
    static const VagueModuleInfo info{vague::common::kVagueModuleMagic,
                                      vague::convert::kConvertModuleVersion,
                                      vague::convert::kConvertModuleName, &entry};
    return &info;
}
