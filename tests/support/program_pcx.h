#pragma once
// Loads a PCX file with the program's own reader, as its start-up does:
// the probe (which must give 320 x 200 x 8), then the load into a screen
// image; the result is the indices and what the DAC holds afterwards.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "image/bufread.h"
#include "image/pcx.h"
#include "platform/cp437.h"
#include "support/test_pc.h"

namespace vague::testing {

struct ProgramPicture {
    int halt = -1;  // -1: loaded; else the exit code of the report
    std::uint16_t width = 0, height = 0;
    std::uint8_t bits = 0;
    std::vector<std::uint8_t> indices;  // 64000
    std::array<std::uint8_t, 768> dac{};
    std::string report;  // the first two rows of the text screen, after a report

    // The colour that pixel (x, y) shows, each DAC level as 8 bits.
    std::array<int, 3> Rgb(int x, int y) const {
        std::uint8_t i = indices[std::size_t(y) * 320 + std::size_t(x)];
        return {dac[3 * i] * 255 / 63, dac[3 * i + 1] * 255 / 63, dac[3 * i + 2] * 255 / 63};
    }
};

inline ProgramPicture LoadWithProgram(const std::filesystem::path& path) {
    ProgramPicture p;
    const PString name(path.string());
    {
        TestPc pc;
        errors::Init();
        bufread::Reset();
        pcx::Reset();
        p.halt = pc.RunToHalt([&] { pcx::ReadPcxSize(name, p.width, p.height, p.bits); });
        if (p.halt != -1 || p.width != 320 || p.height != 200 || p.bits != 8) {
            p.report = "the probe gave " + std::to_string(p.width) + " x " +
                       std::to_string(p.height) + " x " + std::to_string(p.bits);
            if (p.halt == -1)
                p.halt = 1;
            return p;
        }
    }
    TestPc pc;
    errors::Init();
    bufread::Reset();
    pcx::Reset();
    p.indices.assign(64000, 0);
    p.halt = pc.RunToHalt([&] { pcx::LoadPcx(p.indices, name); });
    p.report = cp437::ToUtf8(pc.Row(0)) + " / " + cp437::ToUtf8(pc.Row(1));
    p.dac = pc.machine.vga().dac();
    return p;
}

}  // namespace vague::testing
