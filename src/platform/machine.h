#pragma once
// The virtual PC: one object holds the 1 MiB real-mode address space, the VGA,
// the BIOS keyboard buffer and the VESA BIOS of one run.
//
// How the pieces meet. The program never sees this class: it calls pc.h,
// which works on the machine bound to the current run. The machine in turn
// never decides how time passes or where keys come from: it asks its
// MachineHost (the window, the terminal or the headless host) for the time,
// lets it wait when the program waits (a repeated read of the retrace bit, a
// keyboard read with an empty buffer), and lets it look for input whenever the
// program calls the keyboard service. So nothing busy-waits and a headless run
// takes only as long as its computation.
//
// Addresses below are linear (segment * 16 + offset).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/keyboard.h"
#include "platform/vbe.h"
#include "platform/vga.h"

namespace vague {

namespace mem {
constexpr std::uint32_t kSize = 0x100000;  // 1 MiB
constexpr std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset = 0) {
    return (std::uint32_t(segment) << 4) + offset;
}
constexpr std::uint32_t kBiosData = Linear(bda::kSegment);  // 0040:0000
constexpr std::uint32_t kBdaVideoMode = Linear(bda::kSegment, bda::kVideoMode);
constexpr std::uint32_t kBdaColumns = Linear(bda::kSegment, bda::kColumns);
constexpr std::uint32_t kBdaPageSize = Linear(bda::kSegment, bda::kPageSize);
constexpr std::uint32_t kBdaCursorColumn = Linear(bda::kSegment, bda::kCursorColumn);
constexpr std::uint32_t kBdaCursorRow = Linear(bda::kSegment, bda::kCursorRow);
constexpr std::uint32_t kBdaCursorShape = Linear(bda::kSegment, bda::kCursorShape);
constexpr std::uint32_t kBdaActivePage = Linear(bda::kSegment, bda::kActivePage);
constexpr std::uint32_t kBdaCrtcPort = Linear(bda::kSegment, bda::kCrtcPort);
constexpr std::uint32_t kBdaRows = Linear(bda::kSegment, bda::kRows);
constexpr std::uint32_t kBdaCharHeight = Linear(bda::kSegment, bda::kCharHeight);
constexpr std::uint32_t kGraphics = Linear(video::kGraphicsSegment);  // A000:0000, 64 KiB
constexpr std::uint32_t kGraphicsSize = 0x10000;
constexpr std::uint32_t kText = Linear(video::kTextSegment);  // B800:0000, 32 KiB
constexpr std::uint32_t kTextSize = 0x8000;
constexpr std::uint32_t kVideoBios = 0xC0000;  // C000:0000, the video BIOS ROM
// The ROM 8x8 font of the font information call (INT 10h AX=1130h, BH=03h):
// 256 characters of 8 bytes in the video BIOS, as on a VGA card.
constexpr std::uint16_t kFont8Segment = 0xC000;
constexpr std::uint16_t kFont8Offset = 0x3000;
constexpr std::uint32_t kFont8 = Linear(kFont8Segment, kFont8Offset);
// Room in the video BIOS for the VESA BIOS's tables (mode list, OEM strings).
constexpr std::uint16_t kVbeSegment = 0xC000;
constexpr std::uint16_t kVbeOffset = 0x4000;
constexpr std::uint32_t kVbeTables = Linear(kVbeSegment, kVbeOffset);
constexpr std::uint32_t kVbeTablesSize = 0x4000;
}  // namespace mem

// Timing of the VGA's 70 Hz modes (both 80x25 text and mode 13h): a
// 25.175 MHz dot clock and 800 x 449 dots a frame give 70.086 Hz. Time on the
// machine is counted in dots. Each refresh begins with its vertical retrace,
// which lasts 2 of the 449 lines (1600 dots, 63.6 us).
namespace timing {
constexpr std::uint64_t kDotClockHz = 25'175'000;
constexpr std::uint64_t kDotsPerLine = 800;
constexpr std::uint64_t kLinesPerFrame = 449;
constexpr std::uint64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;  // 359200
constexpr std::uint64_t kRetraceDots = 2 * kDotsPerLine;                // 1600
constexpr double kRefreshHz = double(kDotClockHz) / double(kDotsPerFrame);

// Number of refreshes that have begun at or before `dots` (refresh n begins
// at n * kDotsPerFrame; the one at time 0 counts as refresh 0).
constexpr std::uint64_t RefreshIndex(std::uint64_t dots) {
    return dots / kDotsPerFrame;
}
constexpr bool InRetrace(std::uint64_t dots) {
    return dots % kDotsPerFrame < kRetraceDots;
}
// The first time after `dots` at which the retrace bit changes.
constexpr std::uint64_t NextRetraceChange(std::uint64_t dots) {
    std::uint64_t start = dots - dots % kDotsPerFrame;
    return InRetrace(dots) ? start + kRetraceDots : start + kDotsPerFrame;
}
std::uint64_t NanosecondsToDots(std::uint64_t ns);
std::uint64_t DotsToNanoseconds(std::uint64_t dots);
}  // namespace timing

// What the machine asks of whoever shows it.
class MachineHost {
  public:
    virtual ~MachineHost() = default;
    // The machine's time in dots since the run began.
    virtual std::uint64_t NowDots() = 0;
    // Lets time pass until `dots` (sleeping on a real clock, jumping on a
    // virtual one); a host shows frames and takes input meanwhile. Returns
    // when NowDots() >= dots.
    virtual void WaitUntil(std::uint64_t dots) = 0;
    // The program calls the keyboard service. `wait_for_key`: it reads with
    // an empty buffer and cannot go on until a keystroke is there; the host
    // then returns only once one is in the buffer (or ends the run).
    virtual void KeyboardService(bool wait_for_key) = 0;
};

enum class VbeVersion { kNone, k1_0, k1_1, k1_2, k2_0, k3_0 };

struct MachineSettings {
    std::uint32_t memory_bytes = 560000;  // free heap at start, like DOS with a few drivers
    VbeVersion vbe = VbeVersion::k3_0;
};

class Machine {
  public:
    Machine(const MachineSettings& settings, MachineHost& host);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineSettings& settings() const { return settings_; }
    MachineHost& host() { return *host_; }
    void set_host(MachineHost& host) { host_ = &host; }

    std::uint8_t* At(std::uint32_t linear) { return memory_.data() + (linear & (mem::kSize - 1)); }
    const std::uint8_t* At(std::uint32_t linear) const {
        return memory_.data() + (linear & (mem::kSize - 1));
    }
    std::uint8_t* At(std::uint16_t segment, std::uint16_t offset) {
        return At(mem::Linear(segment, offset));
    }
    std::uint8_t& Byte(std::uint32_t linear) { return *At(linear); }
    std::uint16_t Word(std::uint32_t linear) const {
        return std::uint16_t(*At(linear) | (*At(linear + 1) << 8));
    }
    void SetWord(std::uint32_t linear, std::uint16_t value) {
        *At(linear) = std::uint8_t(value);
        *At(linear + 1) = std::uint8_t(value >> 8);
    }
    std::uint8_t* text_memory() { return At(mem::kText); }
    std::uint8_t* graphics_memory() { return At(mem::kGraphics); }

    Vga& vga() { return vga_; }
    const Vga& vga() const { return vga_; }
    Keyboard& keyboard() { return keyboard_; }
    Vbe& vbe() { return vbe_; }

    // Puts the machine into the state DOS leaves at start: text mode 3 with a
    // cleared screen, the cursor at the top left.
    void Reset();

  private:
    MachineSettings settings_;
    MachineHost* host_;
    std::vector<std::uint8_t> memory_;
    Vga vga_;
    Keyboard keyboard_;
    Vbe vbe_;
};

namespace pc {
// Binds the machine that the calls of pc.h work on, for the current run. The
// entry and the tests bind one; the program only ever sees pc.h.
void Bind(Machine* machine);
Machine& Bound();
}  // namespace pc

}  // namespace vague
