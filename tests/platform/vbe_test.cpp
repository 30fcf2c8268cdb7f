// The virtual PC's VESA BIOS: the blocks it hands out, the list behind
// VideoModePtr, the current mode, the window registers and the test answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/vbe.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TestPc;
using testing::TestPcOptions;

TestPcOptions WithVbe(VbeVersion version) {
    TestPcOptions o;
    o.machine.vbe = version;
    return o;
}

// Joins the bytes low first, one at a time, so odd offsets work too: 00 C0 gives C000h.
std::uint16_t WordAt(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// Follows a far pointer stored at `p` (offset word, then segment word).
const std::uint8_t* Follow(const std::uint8_t* p) {
    return pc::RealPtr(WordAt(p + 2), WordAt(p));
}

std::string CString(const std::uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p));
}

// Issues one interrupt 10h call and returns the registers as the BIOS left them. CX stands before
// BX: calls of 4F01h give their mode there and stop, while the window calls of 4F05h pass 0 for CX
// to reach BX and DX.
Regs CallVbe(std::uint16_t ax, std::uint8_t* buffer = nullptr, std::uint16_t cx = 0,
             std::uint16_t bx = 0, std::uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.buffer = buffer;
    pc::Int10(r);
    return r;
}

struct VersionCase {
    VbeVersion version;
    std::uint8_t major, minor;
    std::uint32_t memory_bytes;
    bool has_vbe2_fields;
    bool has_direct_color;  // the 15/16/24-bit modes came with 1.2
};

// The 1.2 row tells the last two columns apart: direct colour, but none of the string pointers
// that came with 2.0.
const VersionCase kVersionCases[] = {
    {VbeVersion::k1_0, 1, 0, 512u << 10, false, false},
    {VbeVersion::k1_1, 1, 1, 1u << 20, false, false},
    {VbeVersion::k1_2, 1, 2, 1u << 20, false, true},
    {VbeVersion::k2_0, 2, 0, 2u << 20, true, true},
    {VbeVersion::k3_0, 3, 0, 4u << 20, true, true},
};

TEST(VbeBios, ControllerBlockCarriesSignatureVersionStringsMemoryAndAnEndedModeList) {
    for (const VersionCase& c : kVersionCases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        TestPc pc(WithVbe(c.version));
        // Zeroed, so no VBE2 signature asks for the 512-byte form; the string pointers at 16h to
        // 1Eh are expected from 2.0 on even so.
        std::array<std::uint8_t, 512> info{};
        Regs r = CallVbe(0x4F00, info.data());
        EXPECT_EQ(r.ax, 0x004F);
        EXPECT_EQ(std::memcmp(info.data(), "VESA", 4), 0);
        EXPECT_EQ(info[4], c.minor);
        EXPECT_EQ(info[5], c.major);
        // Memory is counted in units of 64 KB: version 1.0 reports 8, and 8 * 65536 is 512 KB.
        EXPECT_EQ(WordAt(&info[0x12]) * 65536u, c.memory_bytes);
        EXPECT_FALSE(CString(Follow(&info[0x06])).empty()) << "OEM string";
        // The pointers lead into the video BIOS, not into the caller's block.
        EXPECT_EQ(WordAt(&info[0x08]), 0xC000);
        EXPECT_EQ(WordAt(&info[0x10]), 0xC000);
        // Each field is a far pointer of two words. Before 2.0 both must be zero, which the OR
        // below tests at once.
        for (int field : {0x16, 0x1A, 0x1E}) {
            if (c.has_vbe2_fields)
                EXPECT_FALSE(CString(Follow(&info[field])).empty()) << "field " << field;
            else
                EXPECT_EQ(WordAt(&info[field]) | WordAt(&info[field + 2]), 0) << field;
        }

        // Every listed mode answers, fits the memory and can be drawn
        // through window A; the list ends with FFFFh and holds 150h.
        const std::uint8_t* list = Follow(&info[0x0E]);
        bool saw_oem = false, saw_direct = false;
        int count = 0;
        for (; WordAt(list) != 0xFFFF; list += 2, ++count) {
            // Without an FFFFh the walk would run on through memory; the assertion ends the whole
            // test, not just this version.
            ASSERT_LT(count, 100) << "no end marker";
            std::uint16_t mode = WordAt(list);
            SCOPED_TRACE(mode);
            EXPECT_GE(mode, 0x100);
            std::array<std::uint8_t, 256> block{};
            EXPECT_EQ(CallVbe(0x4F01, block.data(), mode).ax, 0x004F);
            std::uint16_t attributes = WordAt(&block[0x00]);
            EXPECT_EQ(attributes & 1, 1) << "supported";
            EXPECT_EQ(block[0x02] & 6, 6) << "window A reads and writes";
            EXPECT_NE(WordAt(&block[0x04]), 0) << "granularity";
            std::uint32_t line = WordAt(&block[0x10]);
            std::uint32_t height = WordAt(&block[0x14]);
            std::uint8_t bits = block[0x19];
            // Stored as the number of pages less one: 0 means a single page.
            std::uint32_t pages = block[0x1D] + 1u;
            EXPECT_NE(line, 0u);
            if (attributes & 0x10) {  // graphics
                // 15 / 8 would give 1, but a 15-bit pixel fills two bytes; 16 and 24 bits divide
                // evenly into 2 and 3.
                std::uint32_t bytes_per_pixel = bits == 15 ? 2 : bits / 8;
                if (block[0x1B] == 0x03)  // planar: one bit of a pixel per plane
                    EXPECT_EQ(line * 8, WordAt(&block[0x12]));
                else
                    EXPECT_EQ(line, WordAt(&block[0x12]) * bytes_per_pixel);
                // Each plane holds the full line length times the height. A planar 800 x 600 mode
                // has lines of 800 / 8 = 100 bytes, so its four planes take 100 * 600 * 4 = 240000
                // bytes a page.
                std::uint32_t planes = block[0x18];
                EXPECT_LE(line * height * planes * pages, c.memory_bytes);
            }
            saw_oem |= mode == Vbe::kOemMode320x200;
            saw_direct |= bits >= 15;
        }
        EXPECT_TRUE(saw_oem);
        EXPECT_EQ(saw_direct, c.has_direct_color);
        EXPECT_EQ(count, int(pc.machine.vbe().standard_modes().size()));
    }
}

TEST(VbeBios, TheOemModeIs320x200With256ColoursInOneWindow) {
    TestPc pc;
    std::array<std::uint8_t, 256> block{};
    ASSERT_EQ(CallVbe(0x4F01, block.data(), Vbe::kOemMode320x200).ax, 0x004F);
    EXPECT_EQ(WordAt(&block[0x12]), 320);
    EXPECT_EQ(WordAt(&block[0x14]), 200);
    EXPECT_EQ(block[0x19], 8);
    EXPECT_EQ(block[0x1B], 0x04) << "packed pixel";
    EXPECT_EQ(WordAt(&block[0x10]), 320);
    EXPECT_EQ(WordAt(&block[0x08]), 0xA000);
    // Granularity is in KB. The picture takes 320 * 200 = 64000 bytes, less than 65536, so it lies
    // within the first step and needs no window move.
    EXPECT_EQ(WordAt(&block[0x04]), 64);
}

TEST(VbeBios, FillsTheSecondHalfOfTheControllerBlockOnlyForAVbe2CallerOfA2BiosOrLater) {
    struct Case {
        VbeVersion version;
        bool preset_vbe2;
        bool fills_512;
    };
    // Rows one and two differ only in the signature, rows three and four only in the version, so
    // each condition is shown to be needed.
    const Case cases[] = {
        {VbeVersion::k3_0, false, false},
        {VbeVersion::k3_0, true, true},
        {VbeVersion::k2_0, true, true},
        {VbeVersion::k1_2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version) * 10 + c.preset_vbe2);
        TestPc pc(WithVbe(c.version));
        std::array<std::uint8_t, 512> info;
        info.fill(0xEE);
        // The caller announces itself in the same four bytes that the BIOS then overwrites with
        // VESA, so this must precede the call.
        if (c.preset_vbe2)
            std::memcpy(info.data(), "VBE2", 4);
        CallVbe(0x4F00, info.data());
        EXPECT_EQ(std::memcmp(info.data(), "VESA", 4), 0);
        EXPECT_EQ(info[255], 0) << "the reserved end of the 256-byte block";
        EXPECT_EQ(info[256] != 0xEE, c.fills_512);
        EXPECT_EQ(info[511] != 0xEE, c.fills_512);
    }
}

// A program sees that VBE is absent by AL not being 4Fh after the call.
TEST(VbeBios, WithoutVbeEveryFunctionReturnsTheRegistersAsTheyWere) {
    TestPc pc(WithVbe(VbeVersion::kNone));
    std::array<std::uint8_t, 512> block{};
    for (std::uint16_t ax : {0x4F00, 0x4F01, 0x4F03, 0x4F05}) {
        SCOPED_TRACE(ax);
        Regs r = CallVbe(ax, block.data(), 0x101, 0x0100, 0x1234);
        EXPECT_EQ(r.ax, ax);
        EXPECT_NE(r.al(), 0x4F);
        EXPECT_EQ(r.bx, 0x0100);
        EXPECT_EQ(r.dx, 0x1234);
    }
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ(block, (std::array<std::uint8_t, 512>{}));
}

// There are two kinds of refusal: a known function that fails answers 014Fh, with 4Fh in AL for
// supported and 01h in AH for failed, while an unknown function leaves AX as it came.
TEST(VbeBios, UnknownModesAndFunctionsAreRefused) {
    TestPc pc;
    std::array<std::uint8_t, 256> block{};
    block.fill(0xEE);
    EXPECT_EQ(CallVbe(0x4F01, block.data(), 0x0013).ax, 0x014F) << "not a VBE mode";
    EXPECT_EQ(CallVbe(0x4F01, block.data(), 0x01FF).ax, 0x014F);
    EXPECT_EQ(block[0], 0xEE) << "a refused call leaves the block alone";
    EXPECT_EQ(CallVbe(0x4F01, nullptr, 0x101).ax, 0x014F) << "no buffer";
    EXPECT_EQ(CallVbe(0x4F0A).ax, 0x4F0A) << "a function this BIOS lacks";
}

// The order of the calls matters: the answer given to SetCurrentMode replaces the mode that the
// BIOS reports, and the next mode set through interrupt 10h replaces that answer in turn.
TEST(VbeBios, CurrentModeFollowsTheBiosModeSetsAndATestAnswerHoldsUntilTheNext) {
    TestPc pc;
    EXPECT_EQ(CallVbe(0x4F03).bx, 0x0003) << "at power-on, as DOS leaves it";
    Regs set13;
    set13.ax = 0x0013;
    pc::Int10(set13);
    Regs r = CallVbe(0x4F03);
    EXPECT_EQ(r.ax, 0x004F);
    EXPECT_EQ(r.bx, 0x0013);

    pc.machine.vbe().SetCurrentMode(0xC101);
    EXPECT_EQ(CallVbe(0x4F03).bx, 0xC101) << "the test's answer, high bits and all";
    Regs set3;
    set3.ax = 0x0003;
    pc::Int10(set3);
    EXPECT_EQ(CallVbe(0x4F03).bx, 0x0003);
}

// In BX the high byte chooses set (00h) or get (01h) and the low byte the window, 0 for A and 1
// for B; DX carries the position. Both windows are set before either is read, so a register shared
// by the two would show.
TEST(VbeBios, WindowRegistersKeepTheirPositionsPerWindow) {
    TestPc pc;
    EXPECT_EQ(CallVbe(0x4F05, nullptr, 0, 0x0000, 7).ax, 0x004F);    // set A := 7
    EXPECT_EQ(CallVbe(0x4F05, nullptr, 0, 0x0001, 300).ax, 0x004F);  // set B := 300
    Regs a = CallVbe(0x4F05, nullptr, 0, 0x0100);
    Regs b = CallVbe(0x4F05, nullptr, 0, 0x0101);
    EXPECT_EQ(a.ax, 0x004F);
    EXPECT_EQ(a.dx, 7);
    EXPECT_EQ(b.dx, 300);
    EXPECT_EQ(CallVbe(0x4F05, nullptr, 0, 0x0102).ax, 0x014F) << "no window C";
    EXPECT_EQ(CallVbe(0x4F05, nullptr, 0, 0x0200).ax, 0x014F) << "no subfunction 02h";
}

TEST(VbeBios, TestAnswersReplaceBlocksStatusesAndTheList) {
    TestPc pc;
    Vbe& vbe = pc.machine.vbe();

    // Any controller block, returned as installed.
    Vbe::ControllerBlock installed{};
    std::memcpy(installed.data(), "XYZW", 4);
    installed[4] = 0x09;
    installed[5] = 0x00;
    vbe.SetControllerBlock(installed);
    std::array<std::uint8_t, 512> info{};
    CallVbe(0x4F00, info.data());
    EXPECT_EQ(std::memcmp(info.data(), "XYZW", 4), 0);
    EXPECT_EQ(info[4], 0x09);

    // Statuses of functions and of single modes.
    vbe.SetFunctionStatus(0x00, 0x0100);
    vbe.SetFunctionStatus(0x03, 0x024F);
    vbe.SetModeStatus(0x101, 0x0300);
    EXPECT_EQ(CallVbe(0x4F00, info.data()).ax, 0x0100);
    EXPECT_EQ(CallVbe(0x4F03).ax, 0x024F);
    std::array<std::uint8_t, 256> block{};
    EXPECT_EQ(CallVbe(0x4F01, block.data(), 0x101).ax, 0x0300);
    EXPECT_EQ(CallVbe(0x4F01, block.data(), 0x103).ax, 0x004F);

    // Any mode block under any number.
    Vbe::ModeFields f;
    f.width = 123;
    f.bits = 7;
    // The block is delivered although the status says failed, unlike the refusal of an unknown
    // mode, which leaves the buffer alone.
    vbe.SetModeInfo(0x7777, f.Build(), 0x014F);
    EXPECT_EQ(CallVbe(0x4F01, block.data(), 0x7777).ax, 0x014F);
    EXPECT_EQ(WordAt(&block[0x12]), 123);
    EXPECT_EQ(block[0x19], 7);
}

TEST(VbeBios, ModeListsOfAnyLengthAreReadableBehindVideoModePtr) {
    struct Case {
        const char* name;
        std::size_t entries;
        bool end_marker;
    };
    // The table area holds 4000h - 100h = 16128 bytes, or 8064 words. The third row fills it to
    // the last word, the fourth needs 16130 bytes and must move to the long list segment, and the
    // last takes 65524 of a segment's 65536 bytes.
    const Case cases[] = {
        {"empty list", 0, true},
        {"short list", 3, true},
        {"fills the table area", (0x4000 - 0x100) / 2, false},
        {"one entry too many for the table area", (0x4000 - 0x100) / 2 + 1, false},
        {"65524 bytes without end marker", 32762, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPc pc;
        std::vector<std::uint16_t> words;
        // The numbers run from 100h to 11Bh and start again, so no entry can be taken for the
        // FFFFh end marker.
        for (std::size_t i = 0; i < c.entries; ++i)
            words.push_back(std::uint16_t(0x100 + i % 0x1C));
        if (c.end_marker)
            words.push_back(0xFFFF);
        // Mark the video BIOS below the tables, which the list must not touch.
        std::memset(pc.machine.At(mem::kVideoBios), 0x5A, mem::kVbeTables - mem::kVideoBios);
        // Comes after the fill, so a byte it wrote below the tables would break the pattern
        // checked at the end.
        pc.machine.vbe().SetModeList(words);
        std::array<std::uint8_t, 512> info{};
        CallVbe(0x4F00, info.data());
        std::uint16_t segment = WordAt(&info[0x10]);
        std::uint16_t offset = WordAt(&info[0x0E]);
        // Read as the program reads it: word by word within the segment.
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::uint16_t at = std::uint16_t(offset + 2 * i);
            std::uint16_t w =
                std::uint16_t(*pc::RealPtr(segment, at) | *pc::RealPtr(segment, at + 1) << 8);
            ASSERT_EQ(w, words[i]) << "entry " << i;
        }
        bool long_list = words.size() * 2 > 0x4000 - 0x100;
        EXPECT_EQ(segment, long_list ? Vbe::kLongListSegment : 0xC000);
        const std::uint8_t* rom = pc.machine.At(mem::kVideoBios);
        EXPECT_TRUE(std::all_of(rom, rom + (mem::kVbeTables - mem::kVideoBios),
                                [](std::uint8_t b) { return b == 0x5A; }));
    }
}

}  // namespace
}  // namespace vague
