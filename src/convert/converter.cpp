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
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/module_abi.h"
#include "convert/convert_module.h"
#include "convert/pcx_reader.h"
#include "convert/pcx_writer.h"
#include "convert/picture_kind.h"

namespace vague::convert {

namespace {

// The colours of pictures up to this size are counted; larger ones are
// photos, never flat art.
constexpr std::uint64_t kCountColoursPixels = 4'000'000;

void Quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libvips's own choice of worker threads (the machine's processors, or
// VIPS_CONCURRENCY), taken before anything changes it: setting 0 later
// means 1 thread, not the default.
int g_default_threads = 1;

bool StartVips() {
    static const bool started = [] {
        if (VIPS_INIT("vague") != 0)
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

// stb_image reads a BMP that ends early as if the rest were zeros: where
// the layout is uncompressed, the pixel data's size is known from the
// header, and a file shorter than that is cut short.
bool BmpCutShort(std::span<const std::uint8_t> f) {
    auto u16 = [&](std::size_t i) { return std::uint32_t(f[i] | f[i + 1] << 8); };
    auto u32 = [&](std::size_t i) { return u16(i) | u16(i + 2) << 16; };
    if (f.size() < 26)
        return true;
    std::uint64_t offset = u32(10), width, height, bits, compression = 0;
    if (u32(14) == 12) {  // OS/2 1.x core header
        width = u16(18), height = u16(20), bits = u16(24);
    } else {
        if (f.size() < 34)
            return true;
        auto w = std::int32_t(u32(18)), h = std::int32_t(u32(22));
        width = std::uint64_t(std::abs(std::int64_t(w)));
        height = std::uint64_t(std::abs(std::int64_t(h)));
        bits = u16(28), compression = u32(30);
    }
    // BI_RGB and BI_BITFIELDS: rows of whole 32-bit words.
    if (compression != 0 && compression != 3)
        return false;
    std::uint64_t row = (width * bits + 31) / 32 * 4;
    return f.size() < offset + row * height;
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

// Opens the picture: its header only where the decoder allows, so that the
// size is known before any pixel is decoded.
ConvertResult Open(std::span<const std::uint8_t> file, const PictureKind& kind,
                   const ConvertSettings& settings, Image& image) {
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
        int width = 0, height = 0, channels = 0;
        const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
        if (!stbi_info_from_memory(data, int(file.size()), &width, &height, &channels))
            return Fail(
                ConvertStatus::kBadPicture,
                std::string("the BMP picture cannot be read (") + stbi_failure_reason() + ")");
        if (std::uint64_t(width) * std::uint64_t(height) > settings.max_pixels)
            return Fail(ConvertStatus::kTooLarge, TooLarge(width, height, settings.max_pixels));
        if (BmpCutShort(file))
            return Fail(ConvertStatus::kBadPicture, "the BMP picture is cut short");
        std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
            stbi_load_from_memory(data, int(file.size()), &width, &height, &channels, 4),
            stbi_image_free);
        if (!pixels)
            return Fail(ConvertStatus::kBadPicture,
                        std::string("the BMP picture is damaged or cut short (") +
                            stbi_failure_reason() + ")");
        if (!FromPixels(pixels.get(), width, height, 4, image))
            return Damaged("BMP");
        return {};
    }
    for (const LoaderOf& loader : kLoaders) {
        if (name != loader.kind)
            continue;
        VipsSource* source = vips_source_new_from_memory(file.data(), file.size());
        if (!source)
            return Damaged(kind.name);
        int rc = loader.load(source, image.out(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                             VIPS_FAIL_ON_ERROR, nullptr);
        g_object_unref(source);
        if (rc != 0)
            return Damaged(kind.name);
        std::uint64_t width = std::uint64_t(image.get()->Xsize);
        std::uint64_t height = std::uint64_t(image.get()->Ysize);
        if (width == 0 || height == 0)
            return Fail(ConvertStatus::kBadPicture,
                        std::string("the ") + kind.name + " picture has no pixels");
        if (width * height > settings.max_pixels)
            return Fail(ConvertStatus::kTooLarge, TooLarge(width, height, settings.max_pixels));
        return {};
    }
    return Fail(ConvertStatus::kUnknownFormat,
                std::string(kind.name) + " pictures cannot be converted; convert it to PNG first");
}

// Up to here the picture may be of any kind libvips knows: grey, 16 bits,
// CMYK, with alpha. From here on it is 8-bit sRGB, 3 bands, upright.
bool ToSrgb(Image& image) {
    Image next;
    if (vips_autorot(image.get(), next.out(), nullptr) != 0)
        return false;
    image.swap(next);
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

// The pixels of an 8-bit, 3-band image.
bool ReadPixels(const Image& image, std::vector<std::uint8_t>& rgb) {
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image.get(), &size);
    if (!memory)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    rgb.assign(bytes, bytes + size);
    g_free(memory);
    return rgb.size() == std::size_t(image.get()->Xsize) * std::size_t(image.get()->Ysize) * 3;
}

struct Crop {
    int left, top, width, height;
};

Crop WholePixels(const FitPlan& plan, int width, int height) {
    Crop crop;
    crop.width = std::clamp(int(std::lround(plan.crop_width)), 1, width);
    crop.height = std::clamp(int(std::lround(plan.crop_height)), 1, height);
    crop.left = std::clamp(int(std::lround(plan.crop_left)), 0, width - crop.width);
    crop.top = std::clamp(int(std::lround(plan.crop_top)), 0, height - crop.height);
    return crop;
}

std::uint32_t Key(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// The colours of a picture in order of first appearance, or none when it
// has more than 256.
std::vector<std::uint32_t> FewColours(const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint32_t> colours;
    std::unordered_map<std::uint32_t, int> seen;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (seen.emplace(Key(&rgb[i]), 0).second) {
            if (colours.size() == 256)
                return {};
            colours.push_back(Key(&rgb[i]));
        }
    }
    return colours;
}

// A component as a DAC level. Where every component of the picture is a
// level already, in either way of writing one in 8 bits ((v << 2) | (v >> 4)
// or v << 2), the level is the one the program takes (v >> 2); elsewhere
// the nearest.
struct LevelRule {
    bool exact = true;
    std::uint8_t operator()(std::uint8_t v) const {
        return exact ? std::uint8_t(v >> 2) : std::uint8_t((v * 63 + 127) / 255);
    }
};

bool IsLevel(std::uint8_t v) {
    std::uint8_t level = v >> 2;
    return v == std::uint8_t(level << 2) || v == std::uint8_t((level << 2) | (level >> 4));
}

// Fills the entries the picture does not use with its darkest colour and
// returns that colour's index (the darkest by the sum of the levels, as the
// program chooses its fill colour).
std::uint8_t FinishPalette(DacPalette& palette, int used) {
    int darkest = 0;
    for (int i = 1; i < used; ++i) {
        int sum = palette[3 * i] + palette[3 * i + 1] + palette[3 * i + 2];
        if (sum < palette[3 * darkest] + palette[3 * darkest + 1] + palette[3 * darkest + 2])
            darkest = i;
    }
    for (int i = used; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            palette[3 * i + c] = palette[3 * darkest + c];
    return std::uint8_t(darkest);
}

// Flat art: every output pixel takes the source pixel under its centre.
void SampleNearest(const std::vector<std::uint8_t>& rgb, int source_width, const Crop& crop,
                   const FitPlan& plan, const std::vector<std::uint32_t>& colours,
                   DacPalette& palette, std::vector<std::uint8_t>& content) {
    LevelRule level;
    for (std::size_t i = 0; i < rgb.size() && level.exact; ++i)
        level.exact = IsLevel(rgb[i]);
    // Colours that round to the same levels share one entry.
    std::unordered_map<std::uint32_t, std::uint8_t> entry_of;
    std::unordered_map<std::uint32_t, std::uint8_t> entry_of_levels;
    int used = 0;
    for (std::uint32_t colour : colours) {
        std::uint8_t r = level(std::uint8_t(colour >> 16)), g = level(std::uint8_t(colour >> 8)),
                     b = level(std::uint8_t(colour));
        std::uint32_t levels = std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
        auto [it, fresh] = entry_of_levels.emplace(levels, std::uint8_t(used));
        if (fresh) {
            palette[3 * used] = r;
            palette[3 * used + 1] = g;
            palette[3 * used + 2] = b;
            ++used;
        }
        entry_of[colour] = it->second;
    }
    FinishPalette(palette, used);
    content.resize(std::size_t(plan.width) * plan.height);
    for (int y = 0; y < plan.height; ++y) {
        int sy = crop.top + std::min(crop.height - 1, int((y + 0.5) * crop.height / plan.height));
        for (int x = 0; x < plan.width; ++x) {
            int sx = crop.left + std::min(crop.width - 1, int((x + 0.5) * crop.width / plan.width));
            const std::uint8_t* p = &rgb[(std::size_t(sy) * source_width + sx) * 3];
            content[std::size_t(y) * plan.width + x] = entry_of[Key(p)];
        }
    }
}

// A photo: Lanczos-3 in linear light, to exactly the plan's size.
bool Resample(const Image& source, const Crop& crop, const FitPlan& plan,
              std::vector<std::uint8_t>& rgb) {
    Image image, next;
    if (vips_colourspace(source.get(), image.out(), VIPS_INTERPRETATION_scRGB, nullptr) != 0)
        return false;
    if (vips_crop(image.get(), next.out(), crop.left, crop.top, crop.width, crop.height, nullptr) !=
        0)
        return false;
    image.swap(next);
    double hscale = double(plan.width) / crop.width, vscale = double(plan.height) / crop.height;
    if (vips_resize(image.get(), next.out(), hscale, "vscale", vscale, "kernel",
                    VIPS_KERNEL_LANCZOS3, nullptr) != 0)
        return false;
    image.swap(next);
    if (vips_colourspace(image.get(), next.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return false;
    image.swap(next);
    // The resampler rounds the size its own way: the last row or column is
    // repeated or dropped to make it exact.
    if (image.get()->Xsize != plan.width || image.get()->Ysize != plan.height) {
        if (vips_embed(image.get(), next.out(), 0, 0, plan.width, plan.height, "extend",
                       VIPS_EXTEND_COPY, nullptr) != 0)
            return false;
        image.swap(next);
    }
    if (image.get()->BandFmt != VIPS_FORMAT_UCHAR) {
        if (vips_cast(image.get(), next.out(), VIPS_FORMAT_UCHAR, nullptr) != 0)
            return false;
        image.swap(next);
    }
    return ReadPixels(image, rgb);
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
    ConvertResult opened = Open(file, kind, settings, image);
    if (opened.status != ConvertStatus::kOk)
        return opened;
    if (!ToSrgb(image))
        return Damaged(kind.name);
    const int width = image.get()->Xsize, height = image.get()->Ysize;
    const FitPlan plan = PlanFit(width, height, settings.fit);
    const Crop crop = WholePixels(plan, width, height);

    DacPalette palette{};
    std::vector<std::uint8_t> content;
    // The decoding runs on one thread: with several, libvips 8.14 can lose
    // a decoder's error and hand back a picture whose missing part is
    // black. The resampling that follows, from memory, uses them all.
    std::vector<std::uint8_t> rgb;
    vips_concurrency_set(1);
    bool decoded = ReadPixels(image, rgb);
    vips_concurrency_set(settings.threads > 0 ? settings.threads : g_default_threads);
    image = Image();
    if (!decoded)
        return Damaged(kind.name);
    std::vector<std::uint32_t> colours;
    if (std::uint64_t(width) * std::uint64_t(height) <= kCountColoursPixels)
        colours = FewColours(rgb);
    if (colours.empty()) {
        Image again(vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3,
                                               VIPS_FORMAT_UCHAR));
        if (!again.get() || vips_copy(again.get(), image.out(), "interpretation",
                                      VIPS_INTERPRETATION_sRGB, nullptr) != 0)
            return Damaged(kind.name);
    }
    if (!colours.empty()) {
        SampleNearest(rgb, width, crop, plan, colours, palette, content);
    } else {
        std::vector<std::uint8_t> resized;
        if (!Resample(image, crop, plan, resized))
            return Damaged(kind.name);
        image = Image();
        if (!Quantise(resized, plan, settings.dither, palette, content))
            return Fail(ConvertStatus::kBadPicture, "the colours of the picture cannot be chosen");
    }

    // The bars of --fit=contain: the darkest colour, as the wave's strip.
    std::uint8_t darkest = FinishPalette(palette, 256);
    std::vector<std::uint8_t> pixels(kPictureBytes, darkest);
    for (int y = 0; y < plan.height; ++y)
        std::copy_n(&content[std::size_t(y) * plan.width], plan.width,
                    &pixels[std::size_t(plan.top + y) * kPictureWidth + plan.left]);
    ConvertResult result;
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
