/*
 * Parses netpbm headers and decodes the plain and PAM kinds into 8-bit RGB or RGBA. A small cursor
 * over the file's bytes serves both the header fields and the text samples. The calls build on
 * each other: the header reader fills in size, depth, maxval and data offset, the completeness
 * check weighs these against the bytes present, and the picture reader runs that check itself
 * before it allocates or decodes. Failures return false with the reason in `error`.
 */
#include "convert/pnm_reader.h"

#include <algorithm>
#include <string_view>

namespace vague::convert {

namespace {

bool IsBlank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// Reads the header's fields one word at a time: blanks and comments ("#" to
// the end of the line) between them are skipped.
class Words {
  public:
    Words(std::span<const std::uint8_t> f, std::size_t at) : f_(f), at_(at) {}

    // A comment is skipped up to its newline, which the next round then takes as a blank. At the
    // end of the file the cursor simply stops there.
    void SkipBlanks() {
        while (at_ < f_.size()) {
            if (f_[at_] == '#') {
                while (at_ < f_.size() && f_[at_] != '\n')
                    ++at_;
            } else if (IsBlank(f_[at_])) {
                ++at_;
            } else {
                return;
            }
        }
    }
    // A decimal number of at most `limit`.
    bool Number(std::uint64_t limit, std::uint64_t& value) {
        SkipBlanks();
        if (at_ >= f_.size() || !IsDigit(f_[at_]))
            return false;
        value = 0;
        // The limit is tested after each digit, so a long string of digits is refused before it
        // can overflow: with 65535, "99999999" fails at its fifth digit. Reading stops at the
        // first other character, so "12x" yields 12 and the caller must look at what follows.
        while (at_ < f_.size() && IsDigit(f_[at_])) {
            value = value * 10 + (f_[at_++] - '0');
            if (value > limit)
                return false;
        }
        return true;
    }
    // The rest of the line, blanks around it removed (PAM's header lines).
    std::string_view Line() {
        std::size_t start = at_;
        while (at_ < f_.size() && f_[at_] != '\n')
            ++at_;
        std::size_t end = at_;
        // The newline is consumed but left out of the result, so the cursor stands on the next
        // line's first byte. The view returned points into the file's bytes and lives no longer
        // than they do.
        if (at_ < f_.size())
            ++at_;
        while (start < end && IsBlank(f_[start]))
            ++start;
        while (end > start && IsBlank(f_[end - 1]))
            --end;
        return {reinterpret_cast<const char*>(f_.data()) + start, end - start};
    }
    std::size_t at() const { return at_; }
    bool AtEnd() const { return at_ >= f_.size(); }
    // Does no bounds check; callers test AtEnd() first.
    void Skip(std::size_t n) { at_ += n; }

  private:
    std::span<const std::uint8_t> f_;
    std::size_t at_;
};

constexpr const char* kCutShort = "damaged or cut short (its data ends before its last sample)";

// Larger than any picture that is converted, small enough that products of
// two of them and a depth stay far from overflowing 64 bits.
constexpr std::uint64_t kMaxSide = 1u << 24;

bool ReadPamHeader(std::span<const std::uint8_t> f, PnmHeader& header, std::string& error) {
    // Starts right after "P7", so the first line read is normally the empty remainder of that one
    // and is skipped.
    Words words(f, 2);
    std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    bool ended = false;
    while (!ended && !words.AtEnd()) {
        std::string_view line = words.Line();
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t space = line.find_first_of(" \t");
        std::string_view key = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? "" : line.substr(space);
        // Fields may come in any order, and a repeated one overwrites the earlier value. A field
        // that is absent stays 0 and is caught by the range check after the loop.
        std::uint64_t* field = key == "WIDTH"    ? &width
                               : key == "HEIGHT" ? &height
                               : key == "DEPTH"  ? &depth
                               : key == "MAXVAL" ? &maxval
                                                 : nullptr;
        if (key == "ENDHDR") {
            // Ends the loop before another line is read, leaving the cursor on the first byte of
            // the data.
            ended = true;
        } else if (key == "TUPLTYPE") {
            // The depth says what a pixel holds; the tuple type only names it.
        } else if (field) {
            std::span<const std::uint8_t> digits(reinterpret_cast<const std::uint8_t*>(rest.data()),
                                                 rest.size());
            // A cursor over this line's value alone, so that a missing number cannot be taken from
            // the next line. What follows the number may be blanks or a comment: "WIDTH 3 # note"
            // passes, "WIDTH 3 4" does not.
            Words number(digits, 0);
            number.SkipBlanks();
            if (!number.Number(kMaxSide, *field) || (number.SkipBlanks(), !number.AtEnd())) {
                error = "the PAM header's " + std::string(key) + " is not a number";
                return false;
            }
        } else {
            error = "the PAM header has an unknown line";
            return false;
        }
    }
    if (!ended) {
        error = "the PAM header has no end (ENDHDR)";
        return false;
    }
    if (width == 0 || height == 0 || depth == 0 || depth > 255 || maxval == 0 || maxval > 65535) {
        error = "the PAM header lacks its width, height, depth (1 to 255) or maxval (1 to 65535)";
        return false;
    }
    header.width = width;
    header.height = height;
    header.depth = int(depth);
    header.maxval = std::uint32_t(maxval);
    header.data_offset = words.at();
    return true;
}

}  // namespace

bool ReadPnmHeader(std::span<const std::uint8_t> f, PnmHeader& header, std::string& error) {
    if (f.size() < 3 || f[0] != 'P' || f[1] < '1' || f[1] > '7' || !IsBlank(f[2])) {
        error = "not a netpbm picture";
        return false;
    }
    header = {};
    header.type = char(f[1]);
    if (header.type == '7')
        return ReadPamHeader(f, header, error);
    Words words(f, 2);
    const bool bitmap = header.type == '1' || header.type == '4';
    std::uint64_t maxval = 1;
    // The order is fixed: width, height, then maxval, which bitmaps do not have and which stays 1
    // for them.
    if (!words.Number(kMaxSide, header.width) || !words.Number(kMaxSide, header.height) ||
        (!bitmap && !words.Number(65535, maxval))) {
        error = "the netpbm header is damaged or cut short";
        return false;
    }
    // One blank ends the header; the data starts right after it.
    if (words.AtEnd() || !IsBlank(f[words.at()])) {
        error = "the netpbm header is damaged or cut short";
        return false;
    }
    // Exactly one byte, not SkipBlanks(): raw samples may themselves have the value of a blank or
    // a "#", and skipping those would shift the picture. For "P5 2 1 255" and a newline the data
    // starts at offset 11.
    words.Skip(1);
    if (header.width == 0 || header.height == 0 || maxval == 0) {
        error = "the netpbm picture has no pixels";
        return false;
    }
    header.maxval = std::uint32_t(maxval);
    header.depth = header.type == '3' || header.type == '6' ? 3 : 1;
    header.data_offset = words.at();
    return true;
}

bool PnmDataComplete(std::span<const std::uint8_t> f, const PnmHeader& header, std::string& error) {
    const std::uint64_t pixels = header.width * header.height;
    const std::uint64_t samples = pixels * std::uint64_t(header.depth);
    // The min keeps the subtraction from wrapping when the offset lies past the end of the file;
    // nothing is present then.
    const std::size_t present = f.size() - std::min(f.size(), header.data_offset);
    const bool plain = header.type == '1' || header.type == '2' || header.type == '3';
    // A P4 of 10 x 3 needs (10 + 7) / 8 = 2 bytes a row, 6 in all; a 4 x 2 RGB picture with maxval
    // 65535 needs 24 samples of 2 bytes, 48 in all. Bytes beyond that are accepted.
    if (!plain) {
        // Raw: rows of bits padded to whole bytes, or samples of one or two bytes.
        std::uint64_t bytes = header.type == '4' ? (header.width + 7) / 8 * header.height
                                                 : samples * (header.maxval > 255 ? 2 : 1);
        if (present < bytes) {
            error = kCutShort;
            return false;
        }
        return true;
    }
    // Plain: every sample takes at least one character of the file, so a
    // file shorter than that is refused before a sample is read.
    if (present < samples) {
        error = kCutShort;
        return false;
    }
    // For plain data this is a lower bound only, as blanks and comments count as present too.
    // ReadPnmPicture still checks each sample as it reads it.
    return true;
}

bool ReadPnmPicture(std::span<const std::uint8_t> f, const PnmHeader& header, PamPicture& picture,
                    std::string& error) {
    const bool plain = header.type == '1' || header.type == '2' || header.type == '3';
    if (!plain && header.type != '7') {
        error = "not a plain netpbm or PAM picture";
        return false;
    }
    if (header.depth < 1 || header.depth > 4) {
        error = "of depth " + std::to_string(header.depth) +
                ", which is not read (1 to 4: grey, grey and alpha, RGB, RGB and alpha)";
        return false;
    }
    // Has to come before the allocation and the loop: PAM samples are read below through a bare
    // pointer, with no check of their own against the file's end.
    if (!PnmDataComplete(f, header, error))
        return false;
    const int depth = header.depth;
    const bool alpha = depth == 2 || depth == 4;
    const bool grey = depth <= 2;
    const std::size_t pixels = std::size_t(header.width * header.height);
    const std::uint32_t maxval = header.maxval;
    picture.width = int(header.width);
    picture.height = int(header.height);
    // Grey widens to three components, so depths 1 and 3 give 3 bands, and 2 and 4 give 4.
    picture.bands = alpha ? 4 : 3;
    picture.samples.resize(pixels * std::size_t(picture.bands));

    // Samples in the file's order, scaled to 8 bits; false at the first
    // that is missing or not one.
    const std::uint8_t* raw = f.data() + header.data_offset;
    const std::size_t raw_bytes = header.maxval > 255 ? 2 : 1;
    Words words(f, header.data_offset);
    // Captures by reference, so each call moves on from where the last one stopped: `raw` for PAM,
    // `words` for the plain kinds.
    auto next = [&](std::uint8_t& sample) {
        std::uint64_t v = 0;
        if (header.type == '7') {
            // Two-byte samples have the high byte first: 01h 02h is 258.
            v = raw_bytes == 2 ? std::uint32_t(raw[0] << 8 | raw[1]) : raw[0];
            raw += raw_bytes;
            // Samples above the maxval are damage; they are taken as the maxval.
            v = std::min<std::uint64_t>(v, maxval);
        } else {
            words.SkipBlanks();
            if (words.AtEnd()) {
                error = kCutShort;
                return false;
            }
            if (header.type == '1') {
                // Bits need no blanks between them; 1 is black.
                std::uint8_t c = f[words.at()];
                if (c != '0' && c != '1') {
                    error = "damaged (a character that is not a bit among the bits)";
                    return false;
                }
                words.Skip(1);
                // Inverted, so that "0" becomes 1 of a maxval of 1 and scales to 255, white.
                v = c == '0';
            } else if (!words.Number(maxval, v)) {
                error = "damaged (a sample that is not a number up to the maxval)";
                return false;
            }
        }
        // Half the maxval is added to round to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. As
        // v is at most maxval here, the result fits in a byte.
        sample = std::uint8_t((v * 255 + maxval / 2) / maxval);
        return true;
    };
    std::uint8_t* out = picture.samples.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        // The calls must follow the file's order within a pixel, colour first and alpha last. A
        // failure midway returns with `picture` already sized and partly filled, so its contents
        // count only when the result is true.
        if (grey) {
            if (!next(out[0]))
                return false;
            out[1] = out[2] = out[0];
        } else {
            for (int c = 0; c < 3; ++c)
                if (!next(out[c]))
                    return false;
        }
        if (alpha && !next(out[3]))
            return false;
        out += picture.bands;
    }
    return true;
}

}  // namespace vague::convert
