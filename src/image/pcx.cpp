#include "image/pcx.h"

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
// A run's fixed-size stores reach up to 63 bytes behind its start.
static_assert(kPcxRunSlack >= 63);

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

// One code of a line: a literal, or a run (count, then value). A run may
// reach past the line: the overshoot is dropped, and never written past the
// end of the line buffer.
[[gnu::always_inline]] inline void DecodeCode(std::uint32_t& pos) {
    std::uint8_t c = bufread::ReadBufferedByte();
    if (c >= 0xC0) {
        std::uint32_t n = c & 0x3Fu;
        std::uint8_t v = bufread::ReadBufferedByte();
        // All 63 bytes a run can have are written, whatever its length: one
        // fixed-size store instead of a branch on the length. The line
        // buffer has room for them behind its end; the bytes past the run
        // are overwritten by the next code or lie past the line.
        std::uint64_t eight = 0x0101010101010101ull * v;
        std::uint8_t* at = state.PcxBuffer + pos;
        for (int i = 0; i < 64; i += 8)
            std::memcpy(at + i, &eight, 8);
        pos += n;
    } else {
        state.PcxBuffer[pos++] = c;
    }
}

// Codes of one line for as long as the current fill surely holds them: a
// code takes one or two bytes, so while two can be taken without reaching
// the last byte of the fill (whose read-ahead makes the next fill), the
// bytes come from the reader's stretch, with its index in a register. The
// decoded bytes are exactly those of DecodeCode.
//
// A run stores its first 16 bytes at once, and longer runs, rarer, up to all
// 63 a run can have: fixed-size stores instead of a loop or a branch on each
// length. The line buffer has room for them behind its end; bytes past the
// run are overwritten by the next codes or lie past the line.
void DecodeStretch(std::uint32_t& line_pos, std::uint32_t line_len) {
    bufread::Stretch in;
    std::uint32_t pos = line_pos;
    std::uint8_t* const line = state.PcxBuffer;
    while (pos < line_len && in.Room() >= 2) {
        const std::uint8_t c = in.Next();
        if (c >= 0xC0) {
            const std::uint32_t count = c & 0x3Fu;
            const std::uint64_t eight = 0x0101010101010101ull * in.Next();
            std::memcpy(line + pos, &eight, 8);
            std::memcpy(line + pos + 8, &eight, 8);
            if (count > 16) {
                for (std::uint32_t i = 16; i < 64; i += 8)
                    std::memcpy(line + pos + i, &eight, 8);
            }
            pos += count;
        } else {
            line[pos++] = c;
        }
    }
    line_pos = pos;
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
        std::uint32_t pos = 0;
        do {
            DecodeStretch(pos, line_len);
            if (pos < line_len)
                DecodeCode(pos);
        } while (pos < line_len);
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
