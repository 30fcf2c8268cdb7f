// The captured frame: what the screen shows (the pixels through the pixel
// mask), and Shows() agreeing with a fresh capture compared whole, which
// the recorder relies on to share a frame between refreshes.
#include <gtest/gtest.h>

#include <functional>

#include "host/core/video_view.h"
#include "support/test_pc.h"

namespace vague::host {
namespace {

TEST(CapturedFrame, ShowsAgreesWithACaptureComparedWholeWhateverChanged) {
    struct Case {
        const char* name;
        bool graphics;
        std::uint8_t mask;
        std::function<void(Machine&)> change;
        bool same;
    };
    const Case cases[] = {
        {"nothing changed", true, 0xFF, [](Machine&) {}, true},
        {"a pixel", true, 0xFF, [](Machine& m) { m.Byte(mem::kGraphics + 31999) ^= 1; }, false},
        {"a pixel's bits the mask hides", true, 0x0F,
         [](Machine& m) { m.Byte(mem::kGraphics + 5) ^= 0x80; }, true},
        {"a pixel's bits the mask shows", true, 0x0F,
         [](Machine& m) { m.Byte(mem::kGraphics + 5) ^= 0x01; }, false},
        {"a DAC component", true, 0xFF,
         [](Machine& m) {
             m.vga().Out(0x3C8, 200);
             m.vga().Out(0x3C9, 1);
         },
         false},
        {"the mode", true, 0xFF, [](Machine& m) { m.vga().SetMode(0x03); }, false},
        {"a text cell's attribute", false, 0xFF, [](Machine& m) { m.Byte(mem::kText + 3999) ^= 1; },
         false},
        {"graphics memory in text mode", false, 0xFF,
         [](Machine& m) { m.Byte(mem::kGraphics) ^= 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestPc pc;
        Machine& machine = pc.machine;
        machine.vga().SetMode(c.graphics ? 0x13 : 0x03);
        for (std::uint32_t i = 0; i < 64000; ++i)
            machine.Byte(mem::kGraphics + i) = std::uint8_t(i * 7);
        machine.vga().Out(0x3C6, c.mask);
        VideoView view(machine);
        CapturedFrame before, after;
        view.Capture(before);
        c.change(machine);
        view.Capture(after);
        EXPECT_EQ(view.Shows(before), c.same);
        EXPECT_EQ(before == after, c.same);
        EXPECT_TRUE(view.Shows(after));
        if (after.graphics()) {
            // What is captured is what the screen shows.
            EXPECT_EQ(after.pixels[5], std::uint8_t(machine.Byte(mem::kGraphics + 5) & c.mask));
            EXPECT_EQ(after.palette[600], Expand6(after.dac[600]));
        }
    }
}

}  // namespace
}  // namespace vague::host
