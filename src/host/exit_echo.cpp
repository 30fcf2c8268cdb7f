#include "host/exit_echo.h"

#include "platform/cp437.h"

namespace vague::host {

std::string RenderExitEcho(const Machine& machine, bool /*ansi_colors*/) {
    // Plain text for now: colours follow with the terminal host.
    std::string out;
    const std::uint8_t* text = machine.At(mem::kText);
    int last = -1;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            std::uint8_t c = text[row * 160 + col * 2];
            if (c != 0x20 && c != 0x00)
                last = row;
        }
    }
    for (int row = 0; row <= last; ++row) {
        std::string line;
        for (int col = 0; col < 80; ++col)
            line += char(text[row * 160 + col * 2]);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\0'))
            line.pop_back();
        out += cp437::GlyphsToUtf8(line) + "\n";
    }
    return out;
}

}  // namespace vague::host
