#pragma once
// Vesa2: the program's talk with the VESA BIOS Extension (INT 10h AH=4Fh).
// Its initialisation step demands a VBE of version 1.2 or later, reads the
// current mode and then either finds the 320x200 mode with 256 colours in the
// BIOS's mode list (when the current mode is text mode 3) or prepares the
// windows, banks and page table of the current mode. It reads the controller
// and mode information blocks into its own buffers and follows VideoModePtr
// in real-mode memory.
//
// Every failure ends the program in the module's own report: "Erreur VESA
// lors de " + context + " :" and "└> " + message + ".", on a cleared text
// screen, with exit code 1. A call counts as successful when AL is 4Fh.

#include <array>
#include <cstdint>

#include "platform/pstring.h"

namespace vague::vesa2 {

struct PageEntry {
    std::uint16_t X = 0;      // byte column in its scan line where the page starts
    std::uint16_t Y = 0;      // scan line where it starts
    std::int32_t Offset = 0;  // its first byte, from the start of video memory
};

struct State {
    std::uint16_t VesaStatus = 0;  // AX of the latest VBE call
    std::array<std::uint8_t, 512> VbeInfo{};
    std::uint16_t CurrentMode = 0;
    std::array<std::uint8_t, 256> ModeInfo{};
    std::uint8_t ReadWindow = 0;  // 0 window A, 1 window B
    std::uint8_t WriteWindow = 0;
    std::uint8_t GranularityShift = 0;
    std::uint8_t WriteBank = 0;
    std::uint8_t ReadBank = 0;
    std::uint8_t VisualPage = 0;
    std::uint8_t ActivePage = 0;
    std::uint8_t LastPage = 0;
    std::int32_t VisualPageOffset = 0;
    std::int32_t ActivePageOffset = 0;
    std::int32_t PageSize = 0;
    std::array<PageEntry, 10> PageTable{};
};
extern State state;

void Reset();
void Init();  // the start-up sequence; may end the program

PString VesaStatusText();
[[noreturn]] void VesaError(PStr<57> context, PStr<76> message);
void CheckVesa(const PString& context);
void GetVbeInfo();
std::uint16_t GetCurrentMode();
void GetModeInfo(std::uint16_t mode);
std::uint16_t FindMode(std::uint16_t width, std::uint16_t height, std::uint8_t bits);
bool InitGranularity();
void InitModeWindows(std::uint16_t mode);
std::uint16_t GetWindowPosition(std::uint8_t window);

}  // namespace vague::vesa2
