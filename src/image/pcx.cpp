#include "image/pcx.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "errors/errors.h"
#include "gfx/palette.h"
#include "image/bufread.h"
#include "image/files.h"
#include "platform/cp437.h"
#include "platform/runtime_file.h"

namespace vague::pcx {

// The header is read with one block read straight into the struct, so its
// layout must be the file's.
static_assert(sizeof(PcxHeader) == 128);
static_assert(offsetof(PcxHeader, Xmax) == 8);
static_assert(offsetof(PcxHeader, Ymax) == 10);
static_assert(offsetof(PcxHeader, Colormap) == 16);
static_assert(offsetof(PcxHeader, NPlanes) == 65);
static_assert(offsetof(PcxHeader, BytesPerLine) == 66);
static_assert(offsetof(PcxHeader, Filler) == 74);
static_assert(std::endian::native == std::endian::little, "header words are little-endian");

State state;

void Reset() {
    state = State{};
}

void Init() {}

namespace {

constexpr std::int32_t kPaletteBytes = 768;
constexpr std::int32_t kHeaderBytes = 128;

// Opens BufFile for `Name` (extension added in place), reports a failed open
// under `context`, reads the header and forms the bits product.
void OpenAndReadHeader(PString& Name, PStr<63> context) {
    rt::File& file = bufread::state.BufFile;
    std::uint8_t code = files::OpenFile(file, 0, Name, "pcx");
    files::CheckFileError(code, context, Name);
    rt::BlockRead(file, &state.PcxHeader, sizeof(PcxHeader));
    state.PcxHeader.BitsPerPixel =
        std::uint8_t(state.PcxHeader.NPlanes * state.PcxHeader.BitsPerPixel);
}

bool IsVersion5Rle8(const PcxHeader& h) {
    return h.Manufacturer == 10 && h.Version == 5 && h.Encoding == 1 && h.BitsPerPixel == 8;
}

}  // namespace

void ReadPcxSize(PString Name, std::uint16_t& Width, std::uint16_t& Height, std::uint8_t& Bits) {
    OpenAndReadHeader(Name, "la lecture des dimensions d'une image PCX"_cp);
    const PcxHeader& h = state.PcxHeader;
    if (IsVersion5Rle8(h)) {
        Width = std::uint16_t(h.Xmax + 1);
        Height = std::uint16_t(h.Ymax + 1);
    } else {
        Width = 0;
        Height = 0;
    }
    Bits = h.BitsPerPixel;
    rt::Close(bufread::state.BufFile);
}

namespace {

// Decodes one line into PcxBuffer[0 .. line_len - 1], code by code: a
// literal, or a run (count, then value). A run may reach past the line: the
// overshoot is dropped, so nothing is written past the end of the line.
void DecodeLine(std::uint32_t line_len) {
    std::uint8_t* const line = state.PcxBuffer;
    std::uint32_t pos = 0;
    do {
        const std::uint8_t c = bufread::ReadBufferedByte();
        if (c >= 0xC0) {
            const std::uint32_t count = std::min<std::uint32_t>(c & 0x3Fu, line_len - pos);
            std::memset(line + pos, bufread::ReadBufferedByte(), count);
            pos += count;
        } else {
            line[pos++] = c;
        }
    } while (pos < line_len);
}

}  // namespace

void DecodeLines(std::uint8_t* dest, std::uint32_t width, std::uint32_t line_len,
                 std::uint32_t rows) {
    const bufread::State& in = bufread::state;
    for (std::uint32_t row = 0; row < rows; ++row) {
        // Once the reader has handed out its last byte, every later code is a
        // literal 0, so the remaining lines are zeros. Writing them at once
        // gives the same picture and keeps the work in step with the size of
        // the file: a short file whose header promises many long lines would
        // otherwise decode up to 65536 lines of BytesPerLine zeros each.
        if (in.BufEnd) {
            std::memset(dest, 0, std::size_t(width) * (rows - row));
            return;
        }
        DecodeLine(line_len);
        std::memcpy(dest, state.PcxBuffer, width);
        dest += width;
    }
}

void LoadPcx(std::span<std::uint8_t> Dest, PString Name) {
    OpenAndReadHeader(Name, "chargement d'une image PCX"_cp);
    const PcxHeader& h = state.PcxHeader;
    PStr<63> context = "l'affichage de l'image PCX '"_cp + Name + "'";
    if (h.Manufacturer != 10)
        errors::FatalError(context, "Cette image n'est pas au format Zsoft Paintbrush (.pcx)"_cp);
    if (h.Version != 5)
        errors::FatalError(context, "Version de l'image non supportée (demandée : 3.0)"_cp);
    if (h.Encoding != 1)
        errors::FatalError(context, "Compression inconnu"_cp);
    if (h.BitsPerPixel != 8)
        errors::FatalError(context, "Une image en 8 bits/pixel est demandée"_cp);

    const std::uint32_t width = std::uint32_t(h.Xmax) + 1;
    const std::uint32_t height = std::uint32_t(h.Ymax) + 1;
    // Bytes decoded per line: the header's BytesPerLine when it holds the
    // width. Encoders in wide use (ImageMagick, netpbm) write an odd
    // BytesPerLine for an odd width, and a line length taken as the width
    // rounded up to even would then shift every line by one more byte than
    // the one before. A header whose BytesPerLine is smaller than the width
    // is malformed; its lines are taken as the width rounded up to even.
    const std::uint32_t line_len = h.BytesPerLine >= width ? h.BytesPerLine : (width + 1) & ~1u;
    // The size test multiplies the maximum coordinates. Beyond it, the image
    // must fit the caller's buffer and a line the line buffer, or decoding
    // would write outside them.
    if (std::uint64_t(h.Xmax) * h.Ymax > 65536 || std::uint64_t(width) * height > Dest.size() ||
        line_len > kPcxBufferSize)
        errors::FatalError(context,
                           "L'image doit avoir une taille de 320x200 ou 256x256 pixels"_cp);

    rt::File& file = bufread::state.BufFile;
    const std::int32_t size = rt::FileSize(file);
    bufread::OpenReadBuffer(size - kPaletteBytes);
    DecodeLines(Dest.data(), width, line_len, height);

    // The palette is the last 768 bytes of the file, wherever the decoding
    // stopped. A file too short to hold the header and a palette reads short
    // from where it stands: run-time error 100.
    if (size - kPaletteBytes >= kHeaderBytes)
        rt::Seek(file, size - kPaletteBytes);
    std::uint8_t* pal = state.PcxBuffer;
    rt::BlockRead(file, pal, kPaletteBytes);
    for (std::int32_t i = 0; i < kPaletteBytes; ++i)
        pal[i] = std::uint8_t(pal[i] >> 2);
    palette::SetPalette(pal, 0, 256);
    rt::Close(file);
    bufread::CloseReadBuffer();
}

}  // namespace vague::pcx
