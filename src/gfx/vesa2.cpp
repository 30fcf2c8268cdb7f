#include "gfx/vesa2.h"

#include "console/textscr.h"
#include "errors/hexfmt.h"
#include "platform/pc.h"
#include "platform/runtime.h"

namespace vague::vesa2 {

State state;

namespace {

// Fields of the controller information block.
constexpr std::size_t kVersionMinor = 0x04;
constexpr std::size_t kVersionMajor = 0x05;
constexpr std::size_t kVideoModePtr = 0x0E;  // offset word, then segment word

// Fields of the mode information block.
constexpr std::size_t kModeAttributes = 0x00;
constexpr std::size_t kWinAAttributes = 0x02;
constexpr std::size_t kWinBAttributes = 0x03;
constexpr std::size_t kWinGranularity = 0x04;
constexpr std::size_t kBytesPerScanLine = 0x10;
constexpr std::size_t kXResolution = 0x12;
constexpr std::size_t kYResolution = 0x14;
constexpr std::size_t kBitsPerPixel = 0x19;
constexpr std::size_t kNumberOfBanks = 0x1A;
constexpr std::size_t kNumberOfImagePages = 0x1D;

// Window attribute bits.
constexpr std::uint8_t kWindowReadable = 0x02;
constexpr std::uint8_t kWindowWritable = 0x04;

constexpr std::uint16_t kEndOfList = 0xFFFF;
// The search queries entries at byte indices 0 to 65520 only.
constexpr std::uint32_t kLastListIndex = 0xFFF0;

constexpr std::uint8_t kContextAttr = 0x0C;  // light red on black
constexpr std::uint8_t kVesaAttr = 0x0E;     // yellow on black
constexpr std::uint8_t kArrowAttr = 0x0F;    // white on black
constexpr std::uint8_t kMessageAttr = 0x07;  // light grey on black

std::uint16_t InfoWord(const std::array<std::uint8_t, 512>& block, std::size_t at) {
    return std::uint16_t(block[at] | block[at + 1] << 8);
}
std::uint16_t ModeWord(std::size_t at) {
    return std::uint16_t(state.ModeInfo[at] | state.ModeInfo[at + 1] << 8);
}

// The entry at byte `index` of the mode list behind VideoModePtr. The list
// lives in real-mode memory, so the offset runs on within the segment.
std::uint16_t ListWord(std::uint32_t index) {
    std::uint16_t offset = InfoWord(state.VbeInfo, kVideoModePtr);
    std::uint16_t segment = InfoWord(state.VbeInfo, kVideoModePtr + 2);
    std::uint16_t at = std::uint16_t(offset + index);
    return std::uint16_t(*pc::RealPtr(segment, at) | *pc::RealPtr(segment, std::uint16_t(at + 1))
                                                         << 8);
}

const PString kModeSearch = "la recherche d'un mode vidéo"_cp;
const PString kBadModeInfo = "Information sur le mode vidéo ou mode vidéo incorrect"_cp;

}  // namespace

void Reset() {
    state = State{};
}

PString VesaStatusText() {
    std::uint16_t status = state.VesaStatus;
    if ((status & 0xFF) == bios::kVbeSupported)
        return "Aucune erreur!"_cp;
    if (status == 0)
        return "Erreur=0 ! Si vous lisez ce message, le programme est bogué"_cp;
    switch (status >> 8) {
        case 1:
            return "Appel de fonction échoué"_cp;
        case 2:
            return "Fonction non supporté par la carte vidéo ou l'écran"_cp;
        case 3:
            return "Fonction invalide dans ce mode vidéo"_cp;
        default:
            // The low byte is shown, not the high byte that was tested.
            return "Erreur VESA inconnue ("_cp + hexfmt::HexByte(std::uint8_t(status)) + ")";
    }
}

void VesaError(PStr<57> context, PStr<76> message) {
    using namespace textscr;
    TextMode3();
    textscr::state.TextAttr = kContextAttr;
    Write("Erreur "_cp);
    WriteAttr("VESA"_cp, kVesaAttr);
    Write(" lors de "_cp);
    Write(context);
    WriteLn(" :"_cp);
    WriteAttr("└> "_cp, kArrowAttr);
    textscr::state.TextAttr = kMessageAttr;
    Write(message);
    WriteLn("."_cp);
    NewLine();
    rt::DoHalt(1);
}

void CheckVesa(const PString& context) {
    if ((state.VesaStatus & 0xFF) != bios::kVbeSupported)
        VesaError(context, VesaStatusText());
}

void GetVbeInfo() {
    Regs r;
    r.ax = bios::Ax(bios::kVbe, bios::kVbeControllerInfo);
    r.buffer = state.VbeInfo.data();
    pc::Int10(r);
    state.VesaStatus = r.ax;
}

std::uint16_t GetCurrentMode() {
    Regs r;
    r.ax = bios::Ax(bios::kVbe, bios::kVbeCurrentMode);
    pc::Int10(r);
    state.VesaStatus = r.ax;
    return r.bx & 0x3FFF;
}

void GetModeInfo(std::uint16_t mode) {
    Regs r;
    r.ax = bios::Ax(bios::kVbe, bios::kVbeModeInfo);
    r.cx = mode;
    r.buffer = state.ModeInfo.data();
    pc::Int10(r);
    state.VesaStatus = r.ax;
    CheckVesa("la lecture des informations sur le mode vidéo "_cp + hexfmt::HexWord(mode));

    // The module's own bank count: one more than the whole 64 KiB units of
    // one screen, in 32 bits, kept as its low byte.
    std::uint8_t bits = state.ModeInfo[kBitsPerPixel];
    std::uint32_t bytes_per_pixel = bits == 15 ? 2 : bits / 8u;
    std::uint32_t screen =
        std::uint32_t(ModeWord(kXResolution)) * ModeWord(kYResolution) * bytes_per_pixel;
    state.ModeInfo[kNumberOfBanks] = std::uint8_t((screen >> 16) + 1);
}

std::uint16_t FindMode(std::uint16_t width, std::uint16_t height, std::uint8_t bits) {
    std::uint32_t index = 0;
    std::uint16_t mode = ListWord(index);
    bool found = false;
    for (;;) {
        // The first entry is queried before any end test.
        GetModeInfo(mode);
        found = (ModeWord(kModeAttributes) & 1) != 0 && ModeWord(kXResolution) == width &&
                ModeWord(kYResolution) == height && state.ModeInfo[kBitsPerPixel] == bits;
        if (found)
            break;
        // A list whose first entry is the end marker is empty: nothing behind
        // the marker is read.
        if (mode == kEndOfList)
            break;
        index += 2;
        mode = ListWord(index);
        if (mode == kEndOfList || index > kLastListIndex)
            break;
    }
    if (found)
        return mode;
    if (mode == kEndOfList) {
        PStr<20> size = IntToStr(width) + "x" + IntToStr(height) + "x" + IntToStr(bits);
        VesaError(kModeSearch, "Mode vidéo ("_cp + size + ") introuvable");
    }
    VesaError(kModeSearch, "La liste des modes est incorrecte"_cp);
}

bool InitGranularity() {
    std::uint16_t granularity = ModeWord(kWinGranularity);
    if (granularity == 0)
        return false;
    std::uint8_t shift = 0;
    while (granularity < 64) {
        granularity = std::uint16_t(granularity * 2);
        ++shift;
    }
    state.GranularityShift = shift;
    return true;
}

void InitModeWindows(std::uint16_t mode) {
    const PString context = "l'initialisation du mode vidéo "_cp + hexfmt::HexWord(mode);
    GetModeInfo(mode);
    if (!InitGranularity())
        VesaError(context, kBadModeInfo);

    std::uint8_t win_a = state.ModeInfo[kWinAAttributes];
    std::uint8_t win_b = state.ModeInfo[kWinBAttributes];
    if (win_a & kWindowReadable)
        state.ReadWindow = 0;
    else if (win_b & kWindowReadable)
        state.ReadWindow = 1;
    else
        VesaError(context, "Aucune fenêtre lisible"_cp);
    if (win_a & kWindowWritable)
        state.WriteWindow = 0;
    else if (win_b & kWindowWritable)
        state.WriteWindow = 1;
    else
        VesaError(context, "Aucune fenêtre écrisible"_cp);

    state.ReadBank = std::uint8_t(GetWindowPosition(state.ReadWindow));
    state.WriteBank = std::uint8_t(GetWindowPosition(state.WriteWindow));
    state.VisualPage = 0;
    state.ActivePage = 1;
    std::uint8_t image_pages = state.ModeInfo[kNumberOfImagePages];
    state.LastPage = image_pages + 1 <= 10 ? image_pages : 9;

    // The page table divides by the scan line length, so a mode without one
    // is refused as an unusable mode information block.
    std::uint16_t line = ModeWord(kBytesPerScanLine);
    if (line == 0)
        VesaError(context, kBadModeInfo);

    // 32-bit arithmetic as the program's longints have it: the products wrap
    // and the division is signed.
    std::uint32_t page_size = std::uint32_t(line) * ModeWord(kYResolution);
    state.PageSize = std::int32_t(page_size);
    std::uint32_t offset = 0;
    for (int page = 0; page <= state.LastPage; ++page) {
        std::int32_t signed_offset = std::int32_t(offset);
        state.PageTable[page].X = std::uint16_t(signed_offset % std::int32_t(line));
        state.PageTable[page].Y = std::uint16_t(signed_offset / std::int32_t(line));
        state.PageTable[page].Offset = signed_offset;
        offset += page_size;
    }
    state.VisualPageOffset = 0;
    state.ActivePageOffset = state.PageTable[state.ActivePage].Offset;
}

std::uint16_t GetWindowPosition(std::uint8_t window) {
    Regs r;
    r.ax = bios::Ax(bios::kVbe, bios::kVbeWindowControl);
    r.bx = std::uint16_t(0x0100 | window);  // BH=01h: return the position of window BL
    pc::Int10(r);
    state.VesaStatus = r.ax;
    return r.dx;
}

void Init() {
    GetVbeInfo();
    CheckVesa(
        "la lecture des information sur le VESA (Video Electronics Standarts Association)"_cp);
    std::uint8_t major = state.VbeInfo[kVersionMajor];
    std::uint8_t minor = state.VbeInfo[kVersionMinor];
    if ((major == 1 && minor < 2) || major < 1)
        VesaError("l'initialisation de l'unité Vesa2"_cp,
                  "Version du VESA 1.2 au minimum demandée"_cp);
    state.CurrentMode = GetCurrentMode();
    CheckVesa("la lecture du mode vidéo actuel"_cp);
    if (state.CurrentMode == 3) {
        state.CurrentMode = FindMode(320, 200, 8);
        GetModeInfo(state.CurrentMode);
    } else {
        InitModeWindows(state.CurrentMode);
    }
}

}  // namespace vague::vesa2
