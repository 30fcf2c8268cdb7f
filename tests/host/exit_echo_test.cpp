// The exit echo: the last text screen printed when a run ends.
#include <gtest/gtest.h>

#include <cstring>

#include "host/exit_echo.h"
#include "support/test_pc.h"

namespace vague::host {
namespace {

void Put(testing::TestPc& pc, int column, int row, const char* cp437, std::uint8_t attr) {
    std::uint8_t* text = pc.machine.text_memory();
    for (std::size_t i = 0; i < std::strlen(cp437); ++i) {
        text[row * 160 + (column + int(i)) * 2] = std::uint8_t(cp437[i]);
        text[row * 160 + (column + int(i)) * 2 + 1] = attr;
    }
}

TEST(ExitEcho, PlainRowsFromFirstToLastWithTrailingBlanksTrimmed) {
    testing::TestPc pc;
    EXPECT_EQ(RenderExitEcho(pc.machine, false), "") << "an empty screen echoes nothing";
    Put(pc, 0, 2, "Erreur lors de l'ouverture", 0x4F);
    Put(pc, 4, 4, "fichier:\x82t\x82.pcx   ", 0x07);  // été, then blanks
    Put(pc, 0, 5, "\x01\x00", 0x07);                  // ☺ and a NUL
    Put(pc, 0, 7, "    ", 0x47);                      // blanks on red
    EXPECT_EQ(RenderExitEcho(pc.machine, false, term::ColorDepth::k16),
              "Erreur lors de l'ouverture\n"
              "\n"
              "    fichier:été.pcx\n"
              "\u263A\n");
}

TEST(ExitEcho, AnsiColoursFollowTheAttributesAndResetAtEveryLineEnd) {
    testing::TestPc pc;
    Put(pc, 0, 0, "Ab", 0x4F);   // white on red
    Put(pc, 2, 0, "c", 0x0A);    // light green on black
    Put(pc, 0, 1, "   ", 0x1E);  // blanks on blue: a visible bar
    EXPECT_EQ(RenderExitEcho(pc.machine, true, term::ColorDepth::k16),
              "\x1b[0;97;41mAb\x1b[0;92;40mc\x1b[0m\n"
              "\x1b[0;93;44m   \x1b[0m\n");
    EXPECT_EQ(RenderExitEcho(pc.machine, true, term::ColorDepth::kTrueColor)
                  .rfind("\x1b[0;38;2;255;255;255;48;2;170;0;0mAb\x1b[0;", 0),
              0u);
}

TEST(ExitEcho, GraphicsModeEchoesNothing) {
    testing::TestPc pc;
    Put(pc, 0, 0, "hidden", 0x07);
    pc.machine.vga().SetMode(0x13);
    EXPECT_EQ(RenderExitEcho(pc.machine, true), "");
}

}  // namespace
}  // namespace vague::host
