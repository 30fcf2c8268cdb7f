#include "platform/vbe.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

#include "platform/machine.h"
#include "platform/pc.h"

namespace vague {

namespace {

constexpr std::uint16_t kSuccess = 0x004F;
constexpr std::uint16_t kFailed = 0x014F;

// Layout of the table area at C000:4000: the OEM strings first, then the
// mode list, which may fill the rest.
constexpr std::uint16_t kOemStringOffset = 0x0000;
constexpr std::uint16_t kVendorOffset = 0x0040;
constexpr std::uint16_t kProductOffset = 0x0060;
constexpr std::uint16_t kRevisionOffset = 0x0080;
constexpr std::uint16_t kModeListOffset = 0x0100;
constexpr std::uint32_t kModeListRoom = mem::kVbeTablesSize - kModeListOffset;
constexpr std::uint32_t kLongListRoom = 0x10000;

constexpr std::string_view kOemString = "vague virtual VGA";
constexpr std::string_view kVendorName = "vague";
constexpr std::string_view kProductName = "Virtual VGA";
constexpr std::string_view kProductRevision = "1.0";

// Memory models of the ModeInfoBlock.
constexpr std::uint8_t kText = 0x00;
constexpr std::uint8_t kPlanar = 0x03;
constexpr std::uint8_t kPacked = 0x04;
constexpr std::uint8_t kDirect = 0x06;

// ModeAttributes: D0 supported by the hardware configuration, D1 the
// optional information (XResolution onwards) is present, D2 the BIOS's
// teletype output works in it, D3 colour, D4 graphics. No linear frame
// buffer (D7) is claimed: this BIOS sets no VBE mode, so none could be used.
constexpr std::uint16_t kGraphicsAttributes = 0x001B;
constexpr std::uint16_t kTextAttributes = 0x000F;

struct StandardMode {
    std::uint16_t number;
    std::uint16_t width;  // characters in text modes
    std::uint16_t height;
    std::uint8_t bits;
    std::uint8_t model;
    std::uint16_t since;  // first VBE version (BCD) that defines the number
};

// The mode numbers that the VBE standard defines, with the version that
// brought them: 1.0 the 256- and 16-colour modes, 1.1 the text modes, 1.2 the
// direct-colour modes.
constexpr StandardMode kStandardModes[] = {
    {0x100, 640, 400, 8, kPacked, 0x0100},    {0x101, 640, 480, 8, kPacked, 0x0100},
    {0x102, 800, 600, 4, kPlanar, 0x0100},    {0x103, 800, 600, 8, kPacked, 0x0100},
    {0x104, 1024, 768, 4, kPlanar, 0x0100},   {0x105, 1024, 768, 8, kPacked, 0x0100},
    {0x106, 1280, 1024, 4, kPlanar, 0x0100},  {0x107, 1280, 1024, 8, kPacked, 0x0100},
    {0x108, 80, 60, 4, kText, 0x0101},        {0x109, 132, 25, 4, kText, 0x0101},
    {0x10A, 132, 43, 4, kText, 0x0101},       {0x10B, 132, 50, 4, kText, 0x0101},
    {0x10C, 132, 60, 4, kText, 0x0101},       {0x10D, 320, 200, 15, kDirect, 0x0102},
    {0x10E, 320, 200, 16, kDirect, 0x0102},   {0x10F, 320, 200, 24, kDirect, 0x0102},
    {0x110, 640, 480, 15, kDirect, 0x0102},   {0x111, 640, 480, 16, kDirect, 0x0102},
    {0x112, 640, 480, 24, kDirect, 0x0102},   {0x113, 800, 600, 15, kDirect, 0x0102},
    {0x114, 800, 600, 16, kDirect, 0x0102},   {0x115, 800, 600, 24, kDirect, 0x0102},
    {0x116, 1024, 768, 15, kDirect, 0x0102},  {0x117, 1024, 768, 16, kDirect, 0x0102},
    {0x118, 1024, 768, 24, kDirect, 0x0102},  {0x119, 1280, 1024, 15, kDirect, 0x0102},
    {0x11A, 1280, 1024, 16, kDirect, 0x0102}, {0x11B, 1280, 1024, 24, kDirect, 0x0102},
};
constexpr StandardMode kOemMode = {Vbe::kOemMode320x200, 320, 200, 8, kPacked, 0x0100};

struct VersionInfo {
    VbeVersion version;
    std::uint16_t bcd;
    std::uint32_t memory_bytes;
};

// A card of each generation with the memory such cards had.
constexpr VersionInfo kVersions[] = {
    {VbeVersion::k1_0, 0x0100, 512u << 10}, {VbeVersion::k1_1, 0x0101, 1u << 20},
    {VbeVersion::k1_2, 0x0102, 1u << 20},   {VbeVersion::k2_0, 0x0200, 2u << 20},
    {VbeVersion::k3_0, 0x0300, 4u << 20},
};

void PutWord(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void PutDword(std::uint8_t* p, std::uint32_t v) {
    PutWord(p, std::uint16_t(v));
    PutWord(p + 2, std::uint16_t(v >> 16));
}
void PutFarPointer(std::uint8_t* p, std::uint16_t segment, std::uint16_t offset) {
    PutWord(p, offset);
    PutWord(p + 2, segment);
}

void WriteString(Machine& m, std::uint16_t table_offset, std::string_view text) {
    std::uint8_t* p = m.At(mem::kVbeTables + table_offset);
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
}

std::uint32_t BytesPerPixel(std::uint8_t bits) {
    return bits == 15 ? 2 : bits / 8u;
}

// The answer of function 01h for one of this BIOS's modes.
Vbe::ModeBlock StandardBlock(const StandardMode& mode, std::uint16_t version_bcd,
                             std::uint32_t memory_bytes) {
    Vbe::ModeFields f;
    f.width = mode.width;
    f.height = mode.height;
    f.bits = mode.bits;
    f.memory_model = mode.model;
    f.banks = 1;  // no scan-line banks (those are for CGA and Hercules layouts)
    f.win_a = 0x07;
    std::uint32_t page_bytes = 0;
    std::uint32_t room = memory_bytes;
    if (mode.model == kText) {
        // Text modes keep the VGA's text window at B800:0000 with 8x16
        // characters, 8x8 for 60 rows.
        f.attributes = kTextAttributes;
        f.granularity_kb = f.win_size_kb = 32;
        f.win_a_segment = 0xB800;
        f.bytes_per_line = std::uint16_t(mode.width * 2);
        f.char_width = 8;
        f.char_height = mode.height == 60 ? 8 : 16;
        f.planes = 4;
        page_bytes = std::uint32_t(f.bytes_per_line) * mode.height;
        room = 0x8000;
    } else {
        f.attributes = kGraphicsAttributes;
        f.granularity_kb = f.win_size_kb = 64;
        f.win_a_segment = 0xA000;
        f.char_width = 8;
        f.char_height = mode.height >= 600 ? 16 : 8;
        if (mode.model == kPlanar) {
            // Four planes side by side: each holds one bit of every pixel.
            f.planes = 4;
            f.bytes_per_line = std::uint16_t(mode.width / 8);
            room = memory_bytes / 4;
        } else {
            f.planes = 1;
            f.bytes_per_line = std::uint16_t(mode.width * BytesPerPixel(mode.bits));
        }
        page_bytes = std::uint32_t(f.bytes_per_line) * mode.height;
    }
    std::uint32_t pages = page_bytes ? room / page_bytes : 0;
    f.image_pages = std::uint8_t(std::clamp<std::uint32_t>(pages, 1, 256) - 1);
    if (mode.model == kDirect) {
        switch (mode.bits) {
            case 15:
                f.color_fields = {5, 10, 5, 5, 5, 0, 1, 15};
                break;
            case 16:
                f.color_fields = {5, 11, 6, 5, 5, 0, 0, 0};
                break;
            default:
                f.color_fields = {8, 16, 8, 8, 8, 0, 0, 0};
                break;
        }
    }
    Vbe::ModeBlock block = f.Build();
    if (version_bcd >= 0x0300) {
        // VBE 3.0: the scan line and page count of the linear layout, the
        // banked page count again and the linear colour fields.
        PutWord(&block[0x32], f.bytes_per_line);
        block[0x34] = f.image_pages;
        block[0x35] = f.image_pages;
        std::copy(f.color_fields.begin(), f.color_fields.end(), block.begin() + 0x36);
    }
    return block;
}

// The memory one screen of a mode needs.
std::uint32_t ScreenBytes(const StandardMode& mode) {
    switch (mode.model) {
        case kText:
            return 2u * mode.width * mode.height;
        case kPlanar:
            return std::uint32_t(mode.width / 8) * mode.height * 4;
        default:
            return std::uint32_t(mode.width) * mode.height * BytesPerPixel(mode.bits);
    }
}

}  // namespace

Vbe::ModeBlock Vbe::ModeFields::Build() const {
    ModeBlock b{};
    PutWord(b.data(), attributes);
    b[0x02] = win_a;
    b[0x03] = win_b;
    PutWord(&b[0x04], granularity_kb);
    PutWord(&b[0x06], win_size_kb);
    PutWord(&b[0x08], win_a_segment);
    PutWord(&b[0x0A], win_b_segment);
    // 0Ch WinFuncPtr stays 0: this BIOS runs no real-mode code, so it offers
    // window control through function 05h only.
    PutWord(&b[0x10], bytes_per_line);
    PutWord(&b[0x12], width);
    PutWord(&b[0x14], height);
    b[0x16] = char_width;
    b[0x17] = char_height;
    b[0x18] = planes;
    b[0x19] = bits;
    b[0x1A] = banks;
    b[0x1B] = memory_model;
    b[0x1C] = bank_size_kb;
    b[0x1D] = image_pages;
    b[0x1E] = 1;  // reserved for the page function, 1 by the standard
    std::copy(color_fields.begin(), color_fields.end(), b.begin() + 0x1F);
    PutDword(&b[0x28], phys_base);
    return b;
}

void Vbe::PowerOn() {
    version_bcd_ = 0;
    memory_bytes_ = 0;
    for (const VersionInfo& v : kVersions) {
        if (v.version == machine_.settings().vbe) {
            version_bcd_ = v.bcd;
            memory_bytes_ = v.memory_bytes;
        }
    }
    controller_block_ = {};
    modes_.clear();
    standard_modes_.clear();
    function_status_.clear();
    current_mode_.reset();
    window_position_ = {};
    calls_ = {};
    if (version_bcd_ != 0)
        BuildStandardTables();
}

void Vbe::BuildStandardTables() {
    Machine& m = machine_;
    for (const StandardMode& mode : kStandardModes) {
        if (mode.since <= version_bcd_ && ScreenBytes(mode) <= memory_bytes_)
            standard_modes_.push_back(mode.number);
    }
    standard_modes_.push_back(kOemMode.number);
    for (const StandardMode& mode : kStandardModes)
        modes_[mode.number].block = StandardBlock(mode, version_bcd_, memory_bytes_);
    modes_[kOemMode.number].block = StandardBlock(kOemMode, version_bcd_, memory_bytes_);
    // Numbers that the list leaves out (too big for the memory, or newer than
    // the version) are not the BIOS's modes.
    for (auto it = modes_.begin(); it != modes_.end();) {
        bool listed = std::find(standard_modes_.begin(), standard_modes_.end(), it->first) !=
                      standard_modes_.end();
        it = listed ? std::next(it) : modes_.erase(it);
    }

    WriteString(m, kOemStringOffset, kOemString);
    std::uint8_t* c = controller_block_.data();
    std::memcpy(c, "VESA", 4);
    PutWord(c + 0x04, version_bcd_);
    PutFarPointer(c + 0x06, mem::kVbeSegment, mem::kVbeOffset + kOemStringOffset);
    PutDword(c + 0x0A, 0);  // capabilities: a 6-bit DAC, VGA compatible, normal RAMDAC
    PutWord(c + 0x12, std::uint16_t(memory_bytes_ >> 16));  // in 64 KiB units
    if (version_bcd_ >= 0x0200) {
        WriteString(m, kVendorOffset, kVendorName);
        WriteString(m, kProductOffset, kProductName);
        WriteString(m, kRevisionOffset, kProductRevision);
        PutWord(c + 0x14, 0x0100);  // OemSoftwareRev 1.0
        PutFarPointer(c + 0x16, mem::kVbeSegment, mem::kVbeOffset + kVendorOffset);
        PutFarPointer(c + 0x1A, mem::kVbeSegment, mem::kVbeOffset + kProductOffset);
        PutFarPointer(c + 0x1E, mem::kVbeSegment, mem::kVbeOffset + kRevisionOffset);
    }
    std::vector<std::uint16_t> list = standard_modes_;
    list.push_back(0xFFFF);
    SetModeList(list);
}

void Vbe::SetModeList(const std::vector<std::uint16_t>& words) {
    Machine& m = machine_;
    std::uint32_t bytes = std::uint32_t(words.size()) * 2;
    std::uint16_t segment = mem::kVbeSegment;
    std::uint16_t offset = mem::kVbeOffset + kModeListOffset;
    std::uint32_t room = kModeListRoom;
    if (bytes > kModeListRoom) {
        assert(bytes <= kLongListRoom && "a mode list holds at most 32768 entries");
        bytes = std::min(bytes, kLongListRoom);
        segment = kLongListSegment;
        offset = 0;
        room = kLongListRoom;
    }
    // What follows the list is cleared, so no entry of an earlier list stays
    // behind it.
    std::uint32_t base = (std::uint32_t(segment) << 4) + offset;
    std::memset(m.At(base), 0, room);
    for (std::uint32_t i = 0; i < bytes / 2; ++i)
        m.SetWord(base + 2 * i, words[i]);
    PutFarPointer(controller_block_.data() + 0x0E, segment, offset);
}

void Vbe::SetModeInfo(std::uint16_t mode, const ModeBlock& block, std::uint16_t status) {
    modes_[mode] = ModeAnswer{block, status};
}

void Vbe::SetModeStatus(std::uint16_t mode, std::uint16_t status) {
    modes_[mode].status = status;
}

void Vbe::SetFunctionStatus(std::uint8_t function, std::uint16_t status) {
    function_status_[function] = status;
}

std::uint16_t Vbe::Answer(std::uint8_t function, std::uint16_t status) const {
    auto it = function_status_.find(function);
    return it == function_status_.end() ? status : it->second;
}

void Vbe::Call(Regs& regs) {
    // A video BIOS without the extension does not know AH=4Fh and returns
    // with the registers as they were.
    if (version_bcd_ == 0)
        return;
    if (regs.al() < calls_.size())
        ++calls_[regs.al()];
    switch (regs.al()) {
        case bios::kVbeControllerInfo:
            ControllerInfo(regs);
            break;
        case bios::kVbeModeInfo:
            ModeInfo(regs);
            break;
        case bios::kVbeCurrentMode:
            CurrentMode(regs);
            break;
        case bios::kVbeWindowControl:
            WindowControl(regs);
            break;
        default:
            break;  // not a function of this BIOS: AX stays, AL is not 4Fh
    }
}

void Vbe::ControllerInfo(Regs& regs) {
    if (regs.buffer == nullptr) {
        regs.ax = kFailed;
        return;
    }
    // A VBE 2.0 BIOS fills the whole 512-byte block only for a caller that
    // announces it with "VBE2"; a VBE 1.x caller has room for 256 bytes.
    std::size_t size = 256;
    if (version_bcd_ >= 0x0200 && std::memcmp(regs.buffer, "VBE2", 4) == 0)
        size = kControllerBlockSize;
    std::memcpy(regs.buffer, controller_block_.data(), size);
    regs.ax = Answer(0x00, kSuccess);
}

void Vbe::ModeInfo(Regs& regs) {
    auto it = modes_.find(regs.cx);
    if (it == modes_.end() || regs.buffer == nullptr) {
        regs.ax = kFailed;
        return;
    }
    std::memcpy(regs.buffer, it->second.block.data(), kModeBlockSize);
    regs.ax = it->second.status;
}

void Vbe::CurrentMode(Regs& regs) {
    regs.bx = current_mode_ ? *current_mode_ : machine_.Byte(mem::kBdaVideoMode);
    regs.ax = Answer(0x03, kSuccess);
}

void Vbe::WindowControl(Regs& regs) {
    // Both window registers (A and B) exist; BH=00h sets one, BH=01h reads it.
    if (regs.bl() > 1 || regs.bh() > 1) {
        regs.ax = kFailed;
        return;
    }
    if (regs.bh() == 0x00)
        window_position_[regs.bl()] = regs.dx;
    else
        regs.dx = window_position_[regs.bl()];
    regs.ax = Answer(0x05, kSuccess);
}

}  // namespace vague
