// The page's converter on decoded pixels (no libvips, no libimagequant):
// what it keeps of flat art, how it resizes photos (in linear light, to the
// plan's size), the palette among the DAC's levels, and what it refuses.
#include "convert/pixel_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "convert/pcx_reader.h"
#include "convert/resample.h"

namespace vague::convert {
namespace {

// The converted PCX as RGB (each component a DAC level widened to 8 bits).
RgbPicture Decode(const ConvertResult& result) {
    RgbPicture picture;
    std::string error;
    std::vector<std::uint8_t> bytes(result.pcx.begin(), result.pcx.end());
    EXPECT_TRUE(ReadAnyPcx(bytes, 1 << 20, picture, error)) << error;
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 200);
    return picture;
}

ConvertResult Convert(const std::vector<std::uint8_t>& rgba, int width, int height,
                      ConvertSettings settings = {}) {
    PixelConverter converter(width, height, settings);
    // In uneven strips, as the page's worker hands them over.
    for (int y = 0; y < height;) {
        int rows = std::min(height - y, 1 + y % 7);
        converter.AddRows(&rgba[std::size_t(y) * width * 4], rows, 4);
        y += rows;
    }
    return converter.Finish();
}

double Linear(double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

TEST(PixelConverter, FlatArtKeepsItsColoursAndPixels) {
    // 320 x 200 in four colours, one of them with alpha (flattened on black).
    const std::uint8_t colours[4][4] = {
        {255, 0, 0, 255}, {0, 252, 0, 255}, {41, 80, 120, 255}, {200, 200, 200, 0}};
    std::vector<std::uint8_t> rgba(320 * 200 * 4);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            for (int c = 0; c < 4; ++c)
                rgba[(y * 320 + x) * 4 + c] = colours[(x / 10 + y / 10) % 4][c];
    ConvertResult result = Convert(rgba, 320, 200);
    ASSERT_EQ(result.status, ConvertStatus::kOk) << result.error;
    RgbPicture picture = Decode(result);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t* want = colours[(x / 10 + y / 10) % 4];
            const std::uint8_t* got = &picture.rgb[(y * 320 + x) * 3];
            for (int c = 0; c < 3; ++c) {
                int expected = want[3] ? (want[c] * 63 + 127) / 255 : 0;
                ASSERT_EQ(got[c] >> 2, expected) << x << "," << y << " component " << c;
            }
        }
}

TEST(PixelConverter, PhotosAreResizedInLinearLightAndKeepTheirColours) {
    // A photo-sized picture of many colours: red rising left to right,
    // green top to bottom, and a fine black-and-white stripe pattern at the bottom (the
    // average of black and white in linear light is sRGB 188, not 128).
    const int width = 1600, height = 1200;
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
            if (y >= height * 3 / 4) {
                p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
            } else {
                p[0] = std::uint8_t(x * 255 / (width - 1));
                p[1] = std::uint8_t(y * 255 / (height - 1));
                p[2] = 128;
            }
            p[3] = 255;
        }
    ConvertResult result = Convert(rgba, width, height);
    ASSERT_EQ(result.status, ConvertStatus::kOk) << result.error;
    RgbPicture picture = Decode(result);
    // The stripes, away from the edge with the gradient.
    double sum = 0;
    int count = 0;
    for (int y = 170; y < 195; ++y)
        for (int x = 20; x < 300; ++x, ++count)
            sum += Linear(picture.rgb[(y * 320 + x) * 3 + 1]);
    EXPECT_NEAR(sum / count, 0.5, 0.03);
    // The gradient's red, in 8 bits, averaged down each column: within a
    // few steps of the source's (dithering spreads the DAC's steps of 4).
    for (int x = 16; x < 304; x += 16) {
        double red = 0;
        for (int y = 10; y < 140; ++y)
            red += picture.rgb[(y * 320 + x) * 3];
        double want = (x + 0.5) / 320 * 255;
        EXPECT_NEAR(red / 130, want, 4) << "column " << x;
    }
}

TEST(PixelConverter, RefusesWhatItCannotConvert) {
    struct Case {
        const char* what;
        int width, height, rows;
        std::uint64_t max_pixels;
        ConvertStatus status;
    } cases[] = {
        {"no pixels", 0, 10, 0, kDefaultMaxPixels, ConvertStatus::kBadPicture},
        {"over the limit", 5000, 5000, 0, 20'000'000, ConvertStatus::kTooLarge},
        {"rows missing", 400, 300, 299, kDefaultMaxPixels, ConvertStatus::kBadPicture},
    };
    for (const Case& c : cases) {
        ConvertSettings settings;
        settings.max_pixels = c.max_pixels;
        PixelConverter converter(c.width, c.height, settings);
        std::vector<std::uint8_t> rows(std::size_t(std::max(c.width, 1)) * 4 * 300, 128);
        if (c.rows > 0)
            converter.AddRows(rows.data(), c.rows, 4);
        ConvertResult result = converter.Finish();
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
        EXPECT_TRUE(result.pcx.empty()) << c.what;
    }
}

TEST(LinearResampler, AnEvenPictureStaysEvenAtEverySizeAndCrop) {
    struct Case {
        int source_width, left, top, width, height, out_width, out_height;
    } cases[] = {
        {4032, 0, 126, 4032, 2520, 320, 200},  // a photo, cropped
        {100, 10, 0, 80, 60, 320, 200},        // enlarged
        {7, 0, 0, 7, 3, 320, 200},             // tiny
        {3000, 0, 0, 3000, 1, 320, 200},       // one row
    };
    for (const Case& c : cases) {
        LinearResampler resampler(c.left, c.top, c.width, c.height, c.out_width, c.out_height);
        std::vector<std::uint8_t> row(std::size_t(c.source_width) * 3);
        for (std::size_t i = 0; i < row.size(); i += 3)
            row[i] = 10, row[i + 1] = 128, row[i + 2] = 250;
        for (int y = 0; y < c.top + c.height; ++y)
            resampler.AddRow(row.data(), 3);
        std::vector<std::uint8_t> out = resampler.Finish();
        ASSERT_EQ(out.size(), std::size_t(c.out_width) * c.out_height * 3);
        for (std::size_t i = 0; i < out.size(); i += 3)
            ASSERT_TRUE(out[i] == 10 && out[i + 1] == 128 && out[i + 2] == 250)
                << c.source_width << " pixel " << i / 3;
    }
}

}  // namespace
}  // namespace vague::convert
