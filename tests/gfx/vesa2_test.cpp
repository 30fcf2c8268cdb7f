// The VESA module: its start-up against the virtual BIOS, every way it can
// fail (screen and exit code), the mode search over lists of any shape, and
// the window, bank and page set-up of a banked mode.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/textscr.h"
#include "errors/hexfmt.h"
#include "gfx/vesa2.h"
#include "platform/cp437.h"
#include "platform/pstring.h"
#include "platform/vbe.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TestPc;
using testing::TestPcOptions;

// The VESA module is driven against a virtual BIOS whose modes, mode list, statuses and window
// positions each test arranges. A test rebuilds the PC with Start where it needs a fresh one,
// prepares the BIOS, and runs module code inside RunToHalt, which returns the exit code or -1 when
// the code comes back without halting. The result is then read from the module's global state,
// from the screen or from the BIOS call counters. BIOS settings have to follow Start, which
// replaces the BIOS, and a direct FindMode call follows GetVbeInfo.
constexpr std::uint8_t kRed = 0x0C, kYellow = 0x0E, kWhite = 0x0F, kGrey = 0x07;

// Code page 437 has one byte per character, so the size of the result is also its width in screen
// columns, which the padding and attribute checks rely on.
std::string Cp(std::string_view utf8) {
    return *cp437::FromUtf8(utf8);
}

// A packed-pixel mode drawn through a 64 KiB window A that reads and writes.
Vbe::ModeFields Mode(std::uint16_t width, std::uint16_t height, std::uint8_t bits) {
    Vbe::ModeFields f;
    // Bit 0 of the attributes says that the mode is supported; the search skips a mode without it.
    // In the window byte below, bit 0 means the window exists, bit 1 that it can be read and bit 2
    // that it can be written, so 07h is all three.
    f.attributes = 0x001B;
    f.win_a = 0x07;
    f.granularity_kb = f.win_size_kb = 64;
    f.win_a_segment = 0xA000;
    f.width = width;
    f.height = height;
    f.bits = bits;
    // 15-bit pixels take two bytes, while 15 / 8 would give one. For 4 bits the division gives a
    // line length of 0.
    f.bytes_per_line = std::uint16_t(width * (bits == 15 ? 2 : bits / 8));
    f.memory_model = 0x04;
    f.banks = 1;
    return f;
}

TestPcOptions WithVbe(VbeVersion version) {
    TestPcOptions o;
    o.machine.vbe = version;
    return o;
}

// A virtual PC with the modules that the VESA start-up uses in their
// initialised state, as the program's start-up leaves them.
class Vesa2 : public ::testing::Test {
  protected:
    void Start(TestPcOptions options = {}) {
        // The old PC is destroyed before the new one is built. Assigning make_unique directly
        // would construct the second while the first still exists.
        pc_.reset();
        pc_ = std::make_unique<TestPc>(options);
        // The modules keep their state in globals, which a new PC does not clear. vesa2 is only
        // reset, not initialised, because its start-up is what the tests run themselves.
        textscr::Reset();
        hexfmt::Reset();
        vesa2::Reset();
        textscr::Init();
        hexfmt::Init();
    }
    void SetUp() override { Start(); }

    TestPc& pc() { return *pc_; }
    // The reference belongs to the current PC and dangles after the next Start, so it is fetched
    // anew at each use.
    Vbe& bios() { return pc_->machine.vbe(); }

    // Runs `body` and expects the VESA report with `context` and `message`
    // (UTF-8, as the screen shows them) and exit code 1.
    void ExpectReport(const std::function<void()>& body, std::string_view context,
                      std::string_view message) {
        // The assertion leaves only this helper when it fails; the calling test goes on.
        ASSERT_EQ(pc().RunToHalt(body), 1);
        std::string head = "Erreur VESA lors de " + Cp(context) + " :";
        std::string arrow = Cp("└> ") + Cp(message) + ".";
        EXPECT_EQ(pc().Row(0), head + std::string(80 - head.size(), ' '));
        EXPECT_EQ(pc().Row(1), arrow + std::string(80 - arrow.size(), ' '));
        for (int row = 2; row < 25; ++row)
            EXPECT_EQ(pc().Row(row), std::string(80, ' ')) << "row " << row;
        for (int column = 0; column < int(head.size()); ++column) {
            // "Erreur " takes columns 0 to 6, so the word VESA stands in columns 7 to 10 and is
            // the only yellow part of the row.
            bool vesa = column >= 7 && column < 11;
            ASSERT_EQ(pc().Attr(column, 0), vesa ? kYellow : kRed) << "column " << column;
        }
        for (int column = 0; column < int(arrow.size()); ++column)
            ASSERT_EQ(pc().Attr(column, 1), column < 3 ? kWhite : kGrey) << "column " << column;
        EXPECT_EQ(pc().CursorColumn(), 0);
        EXPECT_EQ(pc().CursorRow(), 3);
    }

    std::unique_ptr<TestPc> pc_;
};

// A list of `count` entries of mode 101h (640x480x8, no match for 320x200x8),
// with `last` at byte index `at` when given.
std::vector<std::uint16_t> LongList(std::size_t count, std::size_t at = 0,
                                    std::uint16_t entry = 0) {
    // None of these filler entries matches the wanted size, so the search must walk on through
    // them.
    std::vector<std::uint16_t> list(count, 0x101);
    // An entry of 0 means that nothing is replaced. The position is a byte index, as the module
    // counts it, and two bytes make one entry: 65520 is element 32760.
    if (entry != 0)
        list[at / 2] = entry;
    return list;
}

TEST_F(Vesa2, EveryFailureOfTheStartUpEndsInItsReportWithExitCode1) {
    struct Case {
        const char* name;
        VbeVersion version;
        std::function<void(Vbe&)> setup;
        const char* context;
        const char* message;
    };
    const Vbe::ModeBlock no_granularity = [] {
        Vbe::ModeFields f = Mode(640, 480, 8);
        f.granularity_kb = 0;
        return f.Build();
    }();
    // With these bits 05h is a window that can only be written and 03h one that can only be read.
    // Giving both windows the same value leaves the mode without one of the two directions.
    auto windows = [](std::uint8_t a, std::uint8_t b) {
        Vbe::ModeFields f = Mode(640, 480, 8);
        f.win_a = a;
        f.win_b = b;
        return f.Build();
    };
    // These are exactly 57 characters, the length at which the report cuts a context, so the text
    // ends in the middle of the parenthesis.
    const char* const kInfoContext = "la lecture des information sur le VESA (Video Electronics";
    const Case cases[] = {
        {"controller query fails", VbeVersion::k3_0,
         [](Vbe& v) { v.SetFunctionStatus(0x00, 0x0100); }, kInfoContext,
         "Appel de fonction échoué"},
        {"no VBE at all", VbeVersion::kNone, [](Vbe&) {}, kInfoContext,
         "Erreur VESA inconnue (0h)"},
        {"version 1.1", VbeVersion::k1_1, [](Vbe&) {}, "l'initialisation de l'unité Vesa2",
         "Version du VESA 1.2 au minimum demandée"},
        {"version 1.0", VbeVersion::k1_0, [](Vbe&) {}, "l'initialisation de l'unité Vesa2",
         "Version du VESA 1.2 au minimum demandée"},
        {"current-mode query fails", VbeVersion::k3_0,
         [](Vbe& v) { v.SetFunctionStatus(0x03, 0x0300); }, "la lecture du mode vidéo actuel",
         "Fonction invalide dans ce mode vidéo"},
        {"a listed mode fails during the search, though a later one matches", VbeVersion::k3_0,
         [](Vbe& v) { v.SetModeStatus(0x101, 0x0200); },
         "la lecture des informations sur le mode vidéo 101h",
         "Fonction non supporté par la carte vidéo ou l'écran"},
        {"the current mode's query fails", VbeVersion::k3_0,
         [](Vbe& v) {
             // A current mode that is not the text mode is set up as it stands, without a search,
             // so the failing query is the one for 105h. Status 0700h has no text of its own, and
             // the message shows its low byte, 0h.
             v.SetCurrentMode(0x0105);
             v.SetModeStatus(0x105, 0x0700);
         },
         "la lecture des informations sur le mode vidéo 105h", "Erreur VESA inconnue (0h)"},
        {"the search reaches the end marker", VbeVersion::k3_0,
         [](Vbe& v) {
             v.SetModeList({0x101, 0x10D, 0x10E, 0x10F, 0xFFFF});
         },
         "la recherche d'un mode vidéo", "Mode vidéo (320x200x8) introuvable"},
        {"the search passes byte index 65520", VbeVersion::k3_0,
         [](Vbe& v) { v.SetModeList(LongList(32762)); }, "la recherche d'un mode vidéo",
         "La liste des modes est incorrecte"},
        {"granularity 0", VbeVersion::k3_0,
         [&](Vbe& v) {
             // Mode 101h becomes the current one so that start-up goes on to its windows, where
             // the granularity is needed.
             v.SetCurrentMode(0x0101);
             v.SetModeInfo(0x101, no_granularity);
         },
         "l'initialisation du mode vidéo 101h",
         "Information sur le mode vidéo ou mode vidéo incorrect"},
        {"a current mode the BIOS does not know answers 014Fh and leaves no block",
         VbeVersion::k3_0, [](Vbe& v) { v.SetCurrentMode(0x0013); },
         "l'initialisation du mode vidéo 13h",
         "Information sur le mode vidéo ou mode vidéo incorrect"},
        {"no readable window", VbeVersion::k3_0,
         [&](Vbe& v) {
             v.SetCurrentMode(0x0101);
             v.SetModeInfo(0x101, windows(0x05, 0x05));
         },
         "l'initialisation du mode vidéo 101h", "Aucune fenêtre lisible"},
        {"no writable window", VbeVersion::k3_0,
         [&](Vbe& v) {
             v.SetCurrentMode(0x0101);
             v.SetModeInfo(0x101, windows(0x03, 0x03));
         },
         "l'initialisation du mode vidéo 101h", "Aucune fenêtre écrisible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start comes before the case's setup because it replaces the BIOS that the setup changes.
        Start(WithVbe(c.version));
        c.setup(bios());
        ExpectReport([] { vesa2::Init(); }, c.context, c.message);
    }
}

TEST_F(Vesa2, TheTwoUnguardedCasesEndInAReportInsteadOfReadingOnOrDividingByZero) {
    // A list that starts with its end marker, which this BIOS answers as a
    // mode: the search stops there and never finds the matching mode that
    // stands behind the marker.
    Vbe::ModeFields ghost = Mode(640, 480, 8);
    // Giving FFFFh a mode block makes the BIOS answer it like a real mode. The first list entry is
    // queried before it is compared with the end marker, so this block is in fact read.
    bios().SetModeInfo(0xFFFF, ghost.Build());
    bios().SetModeList({0xFFFF, Vbe::kOemMode320x200, 0xFFFF});
    ExpectReport([] { vesa2::Init(); }, "la recherche d'un mode vidéo",
                 "Mode vidéo (320x200x8) introuvable");
    EXPECT_EQ(bios().calls(0x01), 1u) << "only the marker was queried";

    // A mode with windows and a granularity but no scan line length.
    Start();
    Vbe::ModeFields flat = Mode(640, 480, 8);
    // The page table divides page offsets by the line length to get X and Y, so a length of 0 has
    // to be refused first. Two further pages give the table something to divide.
    flat.bytes_per_line = 0;
    flat.image_pages = 2;
    bios().SetModeInfo(0x101, flat.Build());
    bios().SetCurrentMode(0x0101);
    ExpectReport([] { vesa2::Init(); }, "l'initialisation du mode vidéo 101h",
                 "Information sur le mode vidéo ou mode vidéo incorrect");
}

TEST_F(Vesa2, TheReportCutsTheContextTo57AndTheMessageTo76Characters) {
    PString context(std::string(60, 'c'));
    PString message(std::string(80, 'm'));
    ASSERT_EQ(pc().RunToHalt([&] { vesa2::VesaError(context, message); }), 1);
    // The row is exactly full: 20 characters of fixed text, 57 of context and 3 for the ending,
    // whose last blank is the 80th column.
    EXPECT_EQ(pc().Row(0), "Erreur VESA lors de " + std::string(57, 'c') + " : ");
    EXPECT_EQ(pc().Row(1), Cp("└> ") + std::string(76, 'm') + ".");
    EXPECT_EQ(pc().CursorRow(), 3);

    Start();
    ExpectReport([] { vesa2::VesaError("", ""); }, "", "");
}

TEST_F(Vesa2, VersionCheckComparesTheTwoBytesAsPlainNumbers) {
    struct Case {
        std::uint8_t major, minor;
        bool passes;
    };
    // The major number decides first, so 2.0 passes although its minor number is below 2. Bytes
    // are not read as decimal digits: 1.20h passes with a minor number of 32, and 10h.0 counts as
    // version 16.
    const Case cases[] = {
        {1, 1, false}, {1, 2, true},  {2, 0, true},    {3, 0, true},    {0, 9, false},
        {0, 0, false}, {1, 0, false}, {1, 0x20, true}, {2, 0xFF, true}, {0x10, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        Start();
        Vbe::ControllerBlock block = bios().controller_block();
        // The version is a little-endian word at offset 4 of the controller block, so the minor
        // number comes first.
        block[4] = c.minor;
        block[5] = c.major;
        bios().SetControllerBlock(block);
        if (c.passes) {
            // RunToHalt gives -1 when the body returns without halting.
            EXPECT_EQ(pc().RunToHalt([] { vesa2::Init(); }), -1);
        } else {
            ExpectReport([] { vesa2::Init(); }, "l'initialisation de l'unité Vesa2",
                         "Version du VESA 1.2 au minimum demandée");
        }
    }
}

TEST_F(Vesa2, StatusTextsAndTheSuccessRule) {
    struct Case {
        std::uint16_t status;
        const char* text;
        bool success;
    };
    // Only the low byte decides success: 4Fh passes whatever the high byte says, so 014Fh counts
    // as no error. For the rest the high byte picks the text, and a status without one is shown by
    // its low byte, as 0412h is with 12h.
    const Case cases[] = {
        {0x004F, "Aucune erreur!", true},
        {0x014F, "Aucune erreur!", true},
        {0xFF4F, "Aucune erreur!", true},
        {0x0000, "Erreur=0 ! Si vous lisez ce message, le programme est bogué", false},
        {0x0100, "Appel de fonction échoué", false},
        {0x0200, "Fonction non supporté par la carte vidéo ou l'écran", false},
        {0x0300, "Fonction invalide dans ce mode vidéo", false},
        {0x0500, "Erreur VESA inconnue (0h)", false},
        {0x0412, "Erreur VESA inconnue (12h)", false},
        {0xFF0A, "Erreur VESA inconnue (0Ah)", false},
        {0x4F00, "Erreur VESA inconnue (0h)", false},  // a BIOS without VBE
        {0x0001, "Erreur VESA inconnue (1h)", false},  // high byte 0, but not 0 as a whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Start();
        // The status is planted directly, without a BIOS call, so values that this BIOS would not
        // answer can be tried too.
        vesa2::state.VesaStatus = c.status;
        EXPECT_EQ(vesa2::VesaStatusText().str(), Cp(c.text));
        int code = pc().RunToHalt([] { vesa2::CheckVesa("ctx"); });
        EXPECT_EQ(code, c.success ? -1 : 1);
        if (!c.success) {
            // Only the start of the row is compared, since the report adds a full stop after the
            // text.
            EXPECT_EQ(pc().Row(1).substr(0, 3 + Cp(c.text).size()), Cp("└> ") + Cp(c.text));
        }
    }
}

TEST_F(Vesa2, CurrentModeLosesBits14And15) {
    struct Case {
        std::uint16_t bx, mode;
    };
    // The result is the BIOS value masked with 3FFFh. In VBE bit 14 marks a linear frame buffer
    // and bit 15 that memory was not cleared; neither is part of the mode number, and with them
    // left in 4101h would not equal 101h.
    const Case cases[] = {
        {0x0003, 0x0003}, {0xC003, 0x0003}, {0x4101, 0x0101},
        {0x8105, 0x0105}, {0xFFFF, 0x3FFF}, {0x4000, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bx);
        Start();
        bios().SetCurrentMode(c.bx);
        EXPECT_EQ(vesa2::GetCurrentMode(), c.mode);
        EXPECT_EQ(vesa2::state.VesaStatus, 0x004F);
    }
}

TEST_F(Vesa2, StartUpInTextModeFindsThe320x200ModeAndLeavesTheWindowsAlone) {
    struct Case {
        VbeVersion version;
        std::uint8_t major;
    };
    for (const Case& c :
         {Case{VbeVersion::k1_2, 1}, Case{VbeVersion::k2_0, 2}, Case{VbeVersion::k3_0, 3}}) {
        SCOPED_TRACE(int(c.major));
        Start(WithVbe(c.version));
        bios().SetCurrentMode(0xC003);  // text mode, with the two top bits set
        // Had start-up read the window position, ReadBank would be 5. It must stay 0, as the mode
        // found is not set up here.
        bios().set_window_position(0, 0x0105);
        ASSERT_EQ(pc().RunToHalt([] { vesa2::Init(); }), -1);
        EXPECT_EQ(vesa2::state.CurrentMode, Vbe::kOemMode320x200);
        // Multi-byte fields of the mode block are little-endian: the width is the word at 12h.
        EXPECT_EQ(vesa2::state.ModeInfo[0x12] | vesa2::state.ModeInfo[0x13] << 8, 320);
        EXPECT_EQ(vesa2::state.ModeInfo[0x19], 8);
        // 320 * 200 is 64000 bytes, less than one 64 KiB unit, so the count is 0 + 1.
        EXPECT_EQ(vesa2::state.ModeInfo[0x1A], 1) << "the module's bank count";
        EXPECT_EQ(vesa2::state.VbeInfo[5], c.major);
        EXPECT_EQ(bios().calls(0x05), 0u) << "no window set-up";
        EXPECT_EQ(vesa2::state.ReadBank, 0);
        EXPECT_EQ(vesa2::state.ActivePage, 0);
        EXPECT_EQ(vesa2::state.PageSize, 0);
    }
}

TEST_F(Vesa2, StartUpInAnotherModePreparesThatModesWindowsAndPages) {
    bios().SetCurrentMode(0x4101);  // 640x480x8 of a 4 MiB card, bit 14 set
    // The bank kept in the state is the low byte of the position, so 0203h must come back as 03h.
    bios().set_window_position(0, 0x0203);
    ASSERT_EQ(pc().RunToHalt([] { vesa2::Init(); }), -1);
    const vesa2::State& s = vesa2::state;
    EXPECT_EQ(s.CurrentMode, 0x0101);
    EXPECT_EQ(s.GranularityShift, 0);
    EXPECT_EQ(s.ReadWindow, 0);
    EXPECT_EQ(s.WriteWindow, 0);
    EXPECT_EQ(s.ReadBank, 0x03);
    EXPECT_EQ(s.WriteBank, 0x03);
    // The table has room for ten pages, so the last page stops at 9 although the card has more.
    EXPECT_EQ(s.LastPage, 9) << "a 4 MiB card holds 13 such pages";
    EXPECT_EQ(s.PageSize, 640 * 480);
    EXPECT_EQ(s.ActivePageOffset, 640 * 480);
    EXPECT_EQ(s.PageTable[9].Y, 9 * 480);
    // 307200 bytes hold four whole 64 KiB units, and one is added for the rest.
    EXPECT_EQ(s.ModeInfo[0x1A], 5);
}

// The mode search over installed lists. Modes 200h-20Fh are the fixture's own.
TEST_F(Vesa2, ModeSearchTakesTheFirstSupportedModeOfTheRightSizeAndDepth) {
    struct Entry {
        std::uint16_t mode;
        Vbe::ModeFields fields;
    };
    Vbe::ModeFields unsupported = Mode(320, 200, 8);
    // This is the usual 001Bh with bit 0 cleared; size and depth still match, so only the support
    // bit can make the search pass it over.
    unsupported.attributes = 0x001A;
    struct Case {
        const char* name;
        std::vector<Entry> modes;
        std::vector<std::uint16_t> list;
        std::uint16_t found;  // 0: the report "introuvable"
        std::uint32_t queries;
    };
    // The query counts show where the search stops. The first entry is queried before any
    // comparison with the marker, so even an empty list costs one query; later entries are
    // compared with FFFFh first.
    const Case cases[] = {
        {"a matching first entry after one query",
         {{0x200, Mode(320, 200, 8)}, {0x201, Mode(320, 200, 8)}},
         {0x200, 0x201, 0xFFFF},
         0x200,
         1},
        {"bit 0 clear is passed over",
         {{0x200, unsupported}, {0x201, Mode(320, 200, 8)}},
         {0x200, 0x201, 0xFFFF},
         0x201,
         2},
        {"15 and 16 bits do not match 8",
         {{0x200, Mode(320, 200, 15)}, {0x201, Mode(320, 200, 16)}, {0x202, Mode(320, 200, 8)}},
         {0x200, 0x201, 0x202, 0xFFFF},
         0x202,
         3},
        {"width and height must both match",
         {{0x200, Mode(320, 240, 8)}, {0x201, Mode(640, 200, 8)}, {0x202, Mode(200, 320, 8)}},
         {0x200, 0x201, 0x202, 0xFFFF},
         0,
         3},
        {"the marker ends the list and is not queried",
         {{0x200, Mode(640, 480, 8)}, {0x201, Mode(320, 200, 8)}},
         {0x200, 0xFFFF, 0x201, 0xFFFF},
         0,
         1},
        {"an empty list whose marker is no mode",
         {{0x201, Mode(320, 200, 8)}},
         {0xFFFF, 0x201, 0xFFFF},
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        // The built-in modes are removed, so a match can come only from the modes of the case.
        bios().ForgetModes();
        for (const Entry& e : c.modes)
            bios().SetModeInfo(e.mode, e.fields.Build());
        bios().SetModeList(c.list);
        // FindMode walks the list that the controller information leads to, so this query has to
        // come after the list is installed. Init is not used, as it would run a search of its own
        // and spoil the query count.
        vesa2::GetVbeInfo();
        if (c.found != 0) {
            std::uint16_t mode = 0;
            // RunToHalt returns only the exit code, so the mode found is carried out through a
            // captured variable.
            ASSERT_EQ(pc().RunToHalt([&] { mode = vesa2::FindMode(320, 200, 8); }), -1);
            EXPECT_EQ(mode, c.found);
        } else {
            ExpectReport([] { vesa2::FindMode(320, 200, 8); }, "la recherche d'un mode vidéo",
                         "Mode vidéo (320x200x8) introuvable");
        }
        EXPECT_EQ(bios().calls(0x01), c.queries);
    }
}

TEST_F(Vesa2, ModeSearchOverTheBiosListNamesTheSizeItLookedFor) {
    struct Case {
        VbeVersion version;
        std::uint16_t width, height;
        std::uint8_t bits;
        std::uint16_t found;  // 0: not on this card
    };
    // The last row holds the largest values the parameters can take; its message must show them as
    // unsigned numbers.
    const Case cases[] = {
        {VbeVersion::k3_0, 640, 480, 8, 0x101},   {VbeVersion::k3_0, 1280, 1024, 24, 0x11B},
        {VbeVersion::k1_2, 1280, 1024, 24, 0},    {VbeVersion::k1_2, 800, 600, 4, 0x102},
        {VbeVersion::k3_0, 65535, 65535, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Start(WithVbe(c.version));
        vesa2::GetVbeInfo();
        if (c.found) {
            std::uint16_t mode = 0;
            ASSERT_EQ(pc().RunToHalt([&] { mode = vesa2::FindMode(c.width, c.height, c.bits); }),
                      -1);
            EXPECT_EQ(mode, c.found);
        } else {
            std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                               std::to_string(c.bits);
            ExpectReport([&] { vesa2::FindMode(c.width, c.height, c.bits); },
                         "la recherche d'un mode vidéo", "Mode vidéo (" + size + ") introuvable");
        }
    }
}

TEST_F(Vesa2, ModeSearchReadsAListWithoutEndMarkerUpToByteIndex65522Only) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> list;
        std::uint16_t found;  // 0: a report
        const char* message;  // when no mode is found
        std::uint32_t queries;
    };
    // Byte index 65520 is element 32760, so 32761 queries reach it. The word at 65522 is still
    // read, but only to see whether it is the end marker: a marker there gives the plain not-found
    // report, and a matching mode there is ignored.
    const Case cases[] = {
        {"no marker up to byte index 65522", LongList(32762), 0,
         "La liste des modes est incorrecte", 32761},
        {"a marker at byte index 65522 still ends the list", LongList(32762, 65522, 0xFFFF), 0,
         "Mode vidéo (320x200x8) introuvable", 32761},
        {"a match at byte index 65520 is the last one queried",
         LongList(32762, 65520, Vbe::kOemMode320x200), Vbe::kOemMode320x200, nullptr, 32761},
        {"a match at byte index 65522 is never queried",
         LongList(32762, 65522, Vbe::kOemMode320x200), 0, "La liste des modes est incorrecte",
         32761},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        bios().SetModeList(c.list);
        vesa2::GetVbeInfo();
        if (c.found) {
            std::uint16_t mode = 0;
            ASSERT_EQ(pc().RunToHalt([&] { mode = vesa2::FindMode(320, 200, 8); }), -1);
            EXPECT_EQ(mode, c.found);
        } else {
            ExpectReport([] { vesa2::FindMode(320, 200, 8); }, "la recherche d'un mode vidéo",
                         c.message);
        }
        EXPECT_EQ(bios().calls(0x01), c.queries);
    }
}

TEST_F(Vesa2, NumberOfBanksIsOneMoreThanTheWhole64KiBUnitsOfAScreen) {
    struct Case {
        std::uint16_t width, height;
        std::uint8_t bits, banks;
    };
    // A screen of exactly 65536 bytes, 256x256x8, already counts as 2. 15 bits count as two bytes
    // a pixel and 4 bits as none, which leaves 1. The count comes from the width, not the line
    // length: in the last row the line length is cut to FFFCh, which would give FCh instead of
    // F9h.
    const Case cases[] = {
        {320, 200, 8, 1},         {640, 480, 8, 5},   {640, 480, 15, 10},  {1024, 768, 8, 13},
        {640, 480, 4, 1},         {640, 480, 24, 15}, {1024, 768, 32, 49}, {256, 256, 8, 2},
        {65535, 65535, 32, 0xF9},  // the 32-bit product wraps to FFF80004h: FFF8h + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.bits));
        Start();
        Vbe::ModeFields f = Mode(c.width, c.height, c.bits);
        // A value that no row expects shows that the module overwrites the BIOS's bank count with
        // its own.
        f.banks = 0x77;
        bios().SetModeInfo(0x200, f.Build());
        ASSERT_EQ(pc().RunToHalt([] { vesa2::GetModeInfo(0x200); }), -1);
        EXPECT_EQ(vesa2::state.ModeInfo[0x1A], c.banks);
        EXPECT_EQ(vesa2::state.ModeInfo[0x12] | vesa2::state.ModeInfo[0x13] << 8, c.width);
    }
}

TEST_F(Vesa2, GranularityShiftDoublesUpTo64) {
    struct Case {
        std::uint16_t granularity_kb;
        bool ok;
        std::uint8_t shift;
    };
    // The shift is the number of doublings until the granularity reaches at least 64: 3 goes
    // through 6, 12, 24 and 48 to 96, which makes 5. Zero would never get there, so it is refused
    // and the old shift stays.
    const Case cases[] = {
        {64, true, 0}, {128, true, 0}, {65535, true, 0}, {32, true, 1}, {16, true, 2},
        {4, true, 4},  {1, true, 6},   {3, true, 5},     {63, true, 1}, {0, false, 0x55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.granularity_kb);
        vesa2::Reset();
        vesa2::state.GranularityShift = 0x55;
        // The granularity is the little-endian word at offset 4. InitGranularity works from the
        // stored block alone, so it is filled by hand here and no BIOS query is needed.
        vesa2::state.ModeInfo[4] = std::uint8_t(c.granularity_kb);
        vesa2::state.ModeInfo[5] = std::uint8_t(c.granularity_kb >> 8);
        EXPECT_EQ(vesa2::InitGranularity(), c.ok);
        EXPECT_EQ(vesa2::state.GranularityShift, c.shift);
    }
}

TEST_F(Vesa2, WindowsAreChosenForReadingAndWritingWithWindowAFirst) {
    struct Case {
        const char* name;
        std::uint8_t win_a, win_b;
        std::uint8_t read, write;
    };
    // Window A is taken for a direction when it can serve it, otherwise B. In the last row A
    // exists but can neither be read nor written, so both directions go to B.
    const Case cases[] = {
        {"A reads and writes, B absent", 0x07, 0x00, 0, 0},
        {"both read and write", 0x07, 0x07, 0, 0},
        {"read-only A, write-only B", 0x03, 0x05, 0, 1},
        {"write-only A, read-only B", 0x05, 0x03, 1, 0},
        {"only B, both ways", 0x01, 0x07, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        Vbe::ModeFields f = Mode(640, 480, 8);
        f.win_a = c.win_a;
        f.win_b = c.win_b;
        f.granularity_kb = 4;
        bios().SetModeInfo(0x200, f.Build());
        // The two windows get different low bytes, so the banks below show which window was asked
        // for its position.
        bios().set_window_position(0, 0x0111);
        bios().set_window_position(1, 0x0222);
        // The statuses of the window queries are not tested, only kept.
        bios().SetFunctionStatus(0x05, 0x0100);
        ASSERT_EQ(pc().RunToHalt([] { vesa2::InitModeWindows(0x200); }), -1);
        EXPECT_EQ(vesa2::state.ReadWindow, c.read);
        EXPECT_EQ(vesa2::state.WriteWindow, c.write);
        // The bank must be that of the chosen window: with a read-only A and a write-only B,
        // reading starts at 11h and writing at 22h.
        EXPECT_EQ(vesa2::state.ReadBank, c.read ? 0x22 : 0x11);
        EXPECT_EQ(vesa2::state.WriteBank, c.write ? 0x22 : 0x11);
        EXPECT_EQ(vesa2::state.GranularityShift, 4);
        EXPECT_EQ(vesa2::state.VesaStatus, 0x0100);
    }
}

TEST_F(Vesa2, PageTableHoldsAtMostTenPages) {
    struct Case {
        std::uint8_t image_pages;
        std::uint8_t last_page;
    };
    // The mode block gives the number of pages beyond the first, so it equals the index of the
    // last page until the table's limit of 9 takes over.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {9, 9}, {10, 9}, {200, 9}, {255, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.image_pages));
        Start();
        Vbe::ModeFields f = Mode(640, 480, 8);
        f.image_pages = c.image_pages;
        bios().SetModeInfo(0x101, f.Build());
        ASSERT_EQ(pc().RunToHalt([] { vesa2::InitModeWindows(0x101); }), -1);
        const vesa2::State& s = vesa2::state;
        EXPECT_EQ(s.LastPage, c.last_page);
        EXPECT_EQ(s.VisualPage, 0);
        // The active page is 1 even when the mode has page 0 alone. Its table entry is then still
        // zero, so the active offset falls back to the start of memory.
        EXPECT_EQ(s.ActivePage, 1);
        EXPECT_EQ(s.PageSize, 640 * 480);
        EXPECT_EQ(s.VisualPageOffset, 0);
        EXPECT_EQ(s.ActivePageOffset, c.last_page >= 1 ? 640 * 480 : 0);
        for (int page = 0; page < 10; ++page) {
            SCOPED_TRACE(page);
            // Entries past the last page must keep the zeros left by the reset.
            bool filled = page <= c.last_page;
            EXPECT_EQ(s.PageTable[page].X, 0);
            EXPECT_EQ(s.PageTable[page].Y, filled ? 480 * page : 0);
            EXPECT_EQ(s.PageTable[page].Offset, filled ? 640 * 480 * page : 0);
        }
    }
}

TEST_F(Vesa2, PageArithmeticWrapsIn32BitsWithoutOverflowing) {
    // 65535 bytes a line and 65535 lines: one page is FFFE0001h bytes, which
    // as a signed longint is -131071; the offsets wrap on from there.
    Vbe::ModeFields f = Mode(640, 480, 8);
    f.bytes_per_line = 0xFFFF;
    f.height = 0xFFFF;
    f.image_pages = 9;
    bios().SetModeInfo(0x200, f.Build());
    ASSERT_EQ(pc().RunToHalt([] { vesa2::InitModeWindows(0x200); }), -1);
    const vesa2::State& s = vesa2::state;
    // 65535 * 65535 is FFFE0001h, which is 2^32 - 131071, so the signed value is -131071.
    EXPECT_EQ(s.PageSize, -131071);
    EXPECT_EQ(s.PageTable[1].Offset, -131071);
    // Signed division: -131071 = -2 * 65535 - 1, as the processor divides.
    EXPECT_EQ(s.PageTable[1].Y, 0xFFFE);
    // The quotient is cut toward zero to -2 and the remainder is -1. Kept in 16 bits these become
    // FFFEh for Y and FFFFh for X.
    EXPECT_EQ(s.PageTable[1].X, 0xFFFF);
    // Page 2 starts at twice the page size, FFFC0002h in 32 bits, which still reads as a negative
    // number.
    EXPECT_EQ(s.PageTable[2].Offset, -262142);
    EXPECT_EQ(s.ActivePageOffset, -131071);
}

}  // namespace
}  // namespace vague
