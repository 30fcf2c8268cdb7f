// The exit echo: the last text screen printed when a run ends.
#include <gtest/gtest.h>

#include <cstring>

#include "host/core/exit_echo.h"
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

TEST(ExitEcho, InGraphicsModeTheTeletypesTextIsReadBackAndPicturesLeftOut) {
    testing::TestPc pc;
    Put(pc, 0, 0, "hidden", 0x07);
    pc.machine.vga().SetMode(0x13);
    EXPECT_EQ(RenderExitEcho(pc.machine, true), "") << "a black screen: nothing";
    // A font whose every glyph is distinct (the machine's ROM font may be
    // anything; the reading must not depend on it).
    for (int c = 0; c < 256; ++c) {
        for (int y = 0; y < 8; ++y)
            pc.machine.Byte(mem::kFont8 + c * 8 + y) =
                std::uint8_t(y == 3 ? c : (y == 0 ? 0x81 : 0));
    }
    // A picture in rows 0-7 (pixel rows 0-63): several colours a cell.
    std::uint8_t* g = pc.machine.graphics_memory();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 320; ++x)
            g[y * 320 + x] = std::uint8_t(1 + (x + y) % 5);
    // A solid area in row 9: one colour, every pixel set, is no text.
    for (int y = 72; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            g[y * 320 + x] = 9;
    pc.machine.Byte(mem::kBdaCursorRow) = 12;
    pc.machine.Byte(mem::kBdaCursorColumn) = 0;
    for (char c : std::string("Runtime error 100 at 0000:0000.\r\nAu revoir"))
        pc.machine.vga().Teletype(std::uint8_t(c), 15);
    EXPECT_EQ(RenderExitEcho(pc.machine, false), "Runtime error 100 at 0000:0000.\nAu revoir\n");
    EXPECT_EQ(RenderExitEcho(pc.machine, true, term::ColorDepth::k16),
              "\x1b[0;97mRuntime error 100 at 0000:0000.\x1b[0m\n\x1b[0;97mAu revoir\x1b[0m\n");
}

}  // namespace
}  // namespace vague::host
