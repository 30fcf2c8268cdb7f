#pragma once
// The VESA BIOS Extension of the virtual PC (INT 10h AH=4Fh), as a VGA card's
// video BIOS provides it.
//
// Functions: 00h controller information (the VbeInfoBlock of the VBE
// standard, 256 bytes, or 512 when the caller presets "VBE2" and the BIOS is
// of version 2.0 or later), 01h mode information (the 256-byte ModeInfoBlock),
// 03h current mode, 05h window control (BH=00h set, BH=01h get). Every answer
// has AL = 4Fh; AH is 00h for success and 01h for a failed call (an unknown
// mode, a window that does not exist). A function this BIOS lacks leaves AX
// as it was, so AL is not 4Fh, and with MachineSettings::vbe = kNone every
// function does.
//
// The OEM strings and the list of mode numbers live in the video BIOS at
// C000:4000 (mem::kVbeTables); the controller block hands them out as far
// pointers, which the program follows in real-mode memory. The list holds the
// standard modes of the version (100h and up) that fit the card's memory,
// then one OEM mode, 150h, for 320x200 with 256 colours (the standard defines
// no number for it), and ends with FFFFh.
//
// Tests can replace every answer: the controller block, the mode list (also
// without an end marker, and longer than the table area: such a list goes to
// the free upper memory at D000:0000), the block and status of any mode, the
// status of functions 00h, 03h and 05h, and the mode reported as current.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vague {

class Machine;
struct Regs;

class Vbe {
  public:
    static constexpr std::size_t kControllerBlockSize = 512;
    static constexpr std::size_t kModeBlockSize = 256;
    using ControllerBlock = std::array<std::uint8_t, kControllerBlockSize>;
    using ModeBlock = std::array<std::uint8_t, kModeBlockSize>;

    // The OEM mode number of 320x200x8.
    static constexpr std::uint16_t kOemMode320x200 = 0x150;
    // Where a mode list too long for the table area goes: D000:0000, upper
    // memory that no ROM of this PC uses, room for 32768 entries.
    static constexpr std::uint16_t kLongListSegment = 0xD000;

    // The fields of a mode information block that describe a mode; Build()
    // lays them out at their offsets in the standard's ModeInfoBlock.
    struct ModeFields {
        std::uint16_t attributes = 0;  // 00h ModeAttributes
        std::uint8_t win_a = 0;        // 02h WinAAttributes: bit 0 exists, 1 readable, 2 writable
        std::uint8_t win_b = 0;        // 03h WinBAttributes
        std::uint16_t granularity_kb = 0;  // 04h WinGranularity
        std::uint16_t win_size_kb = 0;     // 06h WinSize
        std::uint16_t win_a_segment = 0;   // 08h
        std::uint16_t win_b_segment = 0;   // 0Ah
        std::uint16_t bytes_per_line = 0;  // 10h BytesPerScanLine
        std::uint16_t width = 0;           // 12h XResolution (characters in text modes)
        std::uint16_t height = 0;          // 14h YResolution
        std::uint8_t char_width = 0;       // 16h XCharSize
        std::uint8_t char_height = 0;      // 17h YCharSize
        std::uint8_t planes = 0;           // 18h NumberOfPlanes
        std::uint8_t bits = 0;             // 19h BitsPerPixel
        std::uint8_t banks = 0;            // 1Ah NumberOfBanks
        std::uint8_t memory_model = 0;     // 1Bh MemoryModel
        std::uint8_t bank_size_kb = 0;     // 1Ch BankSize
        std::uint8_t image_pages = 0;      // 1Dh NumberOfImagePages (pages - 1)
        // 1Fh-26h: mask size and field position of red, green, blue, reserved.
        std::array<std::uint8_t, 8> color_fields{};
        std::uint32_t phys_base = 0;  // 28h PhysBasePtr (2.0 and later)

        ModeBlock Build() const;
    };

    explicit Vbe(Machine& machine) : machine_(machine) {}

    // Builds the tables of the version that the machine settings choose and
    // forgets every test answer.
    void PowerOn();
    // INT 10h with AH=4Fh. `buffer` is what ES:DI names for functions 00h and
    // 01h: a block in the program's memory (512 and 256 bytes at most).
    void Call(Regs& regs);
    // A BIOS mode set (INT 10h AH=00h) makes that mode the current one again.
    void OnModeSet() { current_mode_.reset(); }

    // The card's video memory in bytes.
    std::uint32_t memory_bytes() const { return memory_bytes_; }
    // The mode numbers of the BIOS's own list, end marker excluded.
    const std::vector<std::uint16_t>& standard_modes() const { return standard_modes_; }

    // Test answers.
    // Function 00h copies this block (its first 256 bytes, or all 512 for a
    // caller that presets "VBE2" on a BIOS of version 2.0 and later).
    ControllerBlock& controller_block() { return controller_block_; }
    void SetControllerBlock(const ControllerBlock& block) { controller_block_ = block; }
    // Writes `words` as the mode list (an end marker only if the caller gives
    // one) into the table area, or at kLongListSegment:0000 when they do not
    // fit there, and points VideoModePtr of the controller block at it.
    void SetModeList(const std::vector<std::uint16_t>& words);
    // Function 01h for `mode` answers `block` with AX = `status`.
    void SetModeInfo(std::uint16_t mode, const ModeBlock& block, std::uint16_t status = 0x004F);
    void SetModeStatus(std::uint16_t mode, std::uint16_t status);
    void ForgetModes() { modes_.clear(); }
    // Function 00h, 03h or 05h answers AX = `status` (its other results as usual).
    void SetFunctionStatus(std::uint8_t function, std::uint16_t status);
    // Function 03h reports `bx` as the current mode until the next BIOS mode set.
    void SetCurrentMode(std::uint16_t bx) { current_mode_ = bx; }
    // The window positions that function 05h keeps, in granularity units.
    std::uint16_t window_position(int window) const { return window_position_[window & 1]; }
    void set_window_position(int window, std::uint16_t position) {
        window_position_[window & 1] = position;
    }
    // How often function `function` (00h-0Fh) was called since power-on.
    std::uint32_t calls(std::uint8_t function) const {
        return function < calls_.size() ? calls_[function] : 0;
    }

  private:
    struct ModeAnswer {
        ModeBlock block{};
        std::uint16_t status = 0x004F;
    };

    void BuildStandardTables();
    void ControllerInfo(Regs& regs);
    void ModeInfo(Regs& regs);
    void CurrentMode(Regs& regs);
    void WindowControl(Regs& regs);
    std::uint16_t Answer(std::uint8_t function, std::uint16_t status) const;

    Machine& machine_;
    std::uint16_t version_bcd_ = 0;  // 0 when the BIOS has no VBE
    std::uint32_t memory_bytes_ = 0;
    ControllerBlock controller_block_{};
    std::map<std::uint16_t, ModeAnswer> modes_;
    std::vector<std::uint16_t> standard_modes_;
    std::map<std::uint8_t, std::uint16_t> function_status_;
    std::optional<std::uint16_t> current_mode_;
    std::array<std::uint16_t, 2> window_position_{};
    std::array<std::uint32_t, 16> calls_{};
};

}  // namespace vague
