// The page's converter as a WebAssembly module of its own (vague-convert.js
// and .wasm), loaded by the page's conversion worker (convert_worker.js)
// only when a picture needs converting. The browser decodes the picture;
// this module runs the converter's steps on its pixels (PixelConverter),
// and reads PCX pictures of other sizes and depths itself.
//
// One conversion at a time: begin, rows in order through the module's row
// buffer, finish; then the PCX's bytes are at vc_result().
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert/pcx_reader.h"
#include "convert/picture_kind.h"
#include "convert/pixel_converter.h"

using namespace vague::convert;

namespace {

std::unique_ptr<PixelConverter> g_converter;
std::vector<std::uint8_t> g_rows;
std::string g_error;
std::string g_result;
std::string g_kind;
int g_width = 0;
int g_height = 0;

int Status(ConvertStatus status) {
    return int(status);
}

}  // namespace

// The kind of picture that `head` (the file's first bytes) starts,
// ("JPEG", "PNG", ...; "" when unknown); 1 when the converter reads it.
extern "C" EMSCRIPTEN_KEEPALIVE int vc_kind(const std::uint8_t* head, int size) {
    PictureKind kind = DetectPictureKind(std::span(head, std::size_t(size)));
    g_kind = kind.name ? kind.name : "";
    return kind.convertible ? 1 : 0;
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* vc_kind_name() {
    return g_kind.c_str();
}

// Starts a conversion of a width x height picture: fit 0 cover, 1 contain,
// 2 stretch; dither 0 error diffusion, 1 none. The status (ConvertStatus).
extern "C" EMSCRIPTEN_KEEPALIVE int vc_begin(int width, int height, int fit, int dither) {
    ConvertSettings settings;
    settings.fit = fit == 1 ? FitMode::kContain : fit == 2 ? FitMode::kStretch : FitMode::kCover;
    settings.dither = dither == 1 ? DitherMode::kNone : DitherMode::kDiffusion;
    g_result.clear();
    g_converter = std::make_unique<PixelConverter>(width, height, settings);
    g_error = g_converter->error();
    g_width = width;
    g_height = height;
    ConvertStatus status = g_converter->status();
    if (status != ConvertStatus::kOk)
        g_converter.reset();
    return Status(status);
}

// Room for `rows` rows of RGBA pixels, filled by the page before vc_add_rows.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint8_t* vc_rows(int rows) {
    g_rows.resize(std::size_t(rows) * std::size_t(g_width) * 4);
    return g_rows.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE void vc_add_rows(int rows) {
    if (g_converter)
        g_converter->AddRows(g_rows.data(), rows, 4);
}

// Ends the conversion: its status; the PCX at vc_result(), or the reason
// at vc_error().
extern "C" EMSCRIPTEN_KEEPALIVE int vc_finish() {
    std::vector<std::uint8_t>().swap(g_rows);
    if (!g_converter)
        return Status(ConvertStatus::kBadPicture);
    ConvertResult result = g_converter->Finish();
    g_converter.reset();
    g_error = result.error;
    g_result = std::move(result.pcx);
    return Status(result.status);
}

// Converts a PCX of any size and depth (`file`, `size` bytes) whole.
extern "C" EMSCRIPTEN_KEEPALIVE int vc_pcx(const std::uint8_t* file, int size, int fit,
                                           int dither) {
    RgbPicture picture;
    std::string error;
    int width = 0, height = 0;
    std::span<const std::uint8_t> bytes(file, std::size_t(size));
    if (!ReadPcxHeaderSize(bytes, width, height, error) ||
        std::uint64_t(width) * std::uint64_t(height) > kDefaultMaxPixels ||
        !ReadAnyPcx(bytes, kDefaultMaxPixels, picture, error)) {
        g_error = error.empty() ? "the PCX picture is too large" : error;
        return Status(ConvertStatus::kBadPicture);
    }
    int status = vc_begin(picture.width, picture.height, fit, dither);
    if (status != 0)
        return status;
    g_converter->AddRows(picture.rgb.data(), picture.height, 3);
    return vc_finish();
}

// The size of the picture of the last vc_begin or vc_pcx.
extern "C" EMSCRIPTEN_KEEPALIVE int vc_width() {
    return g_width;
}
extern "C" EMSCRIPTEN_KEEPALIVE int vc_height() {
    return g_height;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* vc_error() {
    return g_error.c_str();
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* vc_result() {
    return g_result.data();
}
extern "C" EMSCRIPTEN_KEEPALIVE int vc_result_size() {
    return int(g_result.size());
}
