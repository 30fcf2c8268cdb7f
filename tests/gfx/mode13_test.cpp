// The runs of bytes that build every frame: exactly Count bytes at Offset,
// none outside, for every count around the size of one step of the copy.
#include "gfx/mode13.h"

#include <gtest/gtest.h>

#include <vector>

namespace vague {
namespace {

TEST(Mode13Runs, PutBytesAndFillBytesWriteExactlyTheirRun) {
    std::vector<std::uint8_t> source(400);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = std::uint8_t(i * 7 + 1);
    std::vector<int> counts;
    for (int n = 0; n <= 100; ++n)
        counts.push_back(n);
    for (int n : {127, 128, 129, 255, 256, 257, 300, 319, 320})
        counts.push_back(n);
    for (int offset : {0, 1, 5, 31, 32, 33, 63}) {
        for (int count : counts) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset << ", count " << count);
            std::vector<std::uint8_t> put(500, 0xEE), fill(500, 0xEE);
            mode13::SetDrawTarget(put.data());
            mode13::PutBytes(std::uint16_t(offset), std::uint16_t(count), source.data() + 3);
            mode13::SetDrawTarget(fill.data());
            mode13::FillBytes(std::uint16_t(offset), std::uint16_t(count), 0x5A);
            for (int i = 0; i < 500; ++i) {
                bool inside = i >= offset && i < offset + count;
                ASSERT_EQ(put[i], inside ? source[3 + i - offset] : 0xEE) << "PutBytes, byte " << i;
                ASSERT_EQ(fill[i], inside ? 0x5A : 0xEE) << "FillBytes, byte " << i;
            }
        }
    }
    mode13::Reset();
}

}  // namespace
}  // namespace vague
