// Fatal reports: the screen they leave, cell by cell, and the exit code.
#include <gtest/gtest.h>

#include <string>

#include "console/textscr.h"
#include "errors/errors.h"
#include "platform/pstring.h"
#include "support/test_pc.h"

namespace vague {
namespace {

using testing::TestPc;

// Fatal reports are raised on a virtual PC, and the text screen, attributes, cursor and exit code
// they leave are then compared cell by cell. The fixture resets and initialises the text screen
// and the error module before each test, because their state is global and outlives a test's PC. A
// test then raises its report inside RunToHalt, which hands back the exit code, and reads the
// screen through ExpectRow and ExpectBlankFrom.
constexpr std::uint8_t kRed = 0x0C, kWhite = 0x0F, kGrey = 0x07, kMagenta = 0x0D;

class FatalReport : public ::testing::Test {
  protected:
    void SetUp() override {
        textscr::Reset();
        errors::Reset();
        textscr::Init();
        errors::Init();
    }

    // Row `row` must read `text` followed by blanks; the cells of `text`
    // carry the attributes of `runs`, consecutive (length, attribute) pairs.
    void ExpectRow(int row, const std::string& text,
                   std::initializer_list<std::pair<int, std::uint8_t>> runs) {
        // The text must fit in 80 columns: a longer one would make the unsigned 80 - size() wrap
        // to a huge padding length.
        SCOPED_TRACE(::testing::Message() << "row " << row);
        EXPECT_EQ(pc.Row(row), text + std::string(80 - text.size(), ' '));
        int column = 0;
        for (auto [length, attr] : runs)
            for (int i = 0; i < length; ++i, ++column)
                ASSERT_EQ(pc.Attr(column, row), attr) << "column " << column;
        // Run lengths are counted by hand, so their sum is checked too; a short sum would leave
        // the last characters without an attribute check.
        ASSERT_EQ(column, int(text.size())) << "runs cover the text";
        for (; column < 80; ++column)
            ASSERT_EQ(pc.Attr(column, row), kGrey) << "column " << column;
    }

    void ExpectBlankFrom(int first_row) {
        for (int row = first_row; row < 25; ++row)
            ExpectRow(row, "", {});
    }

    // As a member it is built before SetUp runs, so the module initialisers already have a machine
    // to work on.
    TestPc pc;
};

const std::string kHead = std::string("Erreur lors de ");
// C0h is the corner character of code page 437. The escape ends at '>' because that is no hex
// digit.
const std::string kArrow = std::string("\xC0> ");

TEST_F(FatalReport, TwoLineReport) {
    int code = pc.RunToHalt(
        [] { errors::FatalError("chargement d'une image PCX", "Fichier introuvable"); });
    EXPECT_EQ(code, 1);
    std::string context = kHead + "chargement d'une image PCX :";
    ExpectRow(0, context, {{int(context.size()), kRed}});
    // The second run is 20 long: 19 characters of message and the full stop that the report adds.
    ExpectRow(1, kArrow + "Fichier introuvable.", {{3, kWhite}, {20, kGrey}});
    ExpectBlankFrom(2);
    EXPECT_EQ(pc.CursorColumn(), 0);
    // The report fills rows 0 and 1, and the cursor lands on row 3, so one blank row separates it
    // from what is printed next.
    EXPECT_EQ(pc.CursorRow(), 3);
    EXPECT_EQ(textscr::state.TextAttr, kGrey);
}

TEST_F(FatalReport, ThreeLineReportHaltsWithTheExitCodeSetBeforeIt) {
    // SetUp has already run Init, which sets the code to 1, so a result of 2 can only come from
    // this assignment.
    errors::state.ErrorExitCode = 2;
    int code = pc.RunToHalt([] {
        errors::FatalErrorDetail("chargement d'une image PCX", "Fichier introuvable",
                                 "fichier:'photo.pcx'"_cp);
    });
    EXPECT_EQ(code, 2);
    std::string context = kHead + "chargement d'une image PCX :";
    ExpectRow(0, context, {{int(context.size()), kRed}});
    ExpectRow(1, kArrow + "Fichier introuvable.", {{3, kWhite}, {20, kGrey}});
    ExpectRow(2, "(fichier:'photo.pcx')", {{21, kMagenta}});
    ExpectBlankFrom(3);
    EXPECT_EQ(pc.CursorColumn(), 0);
    EXPECT_EQ(pc.CursorRow(), 4);
    EXPECT_EQ(textscr::state.TextAttr, kGrey);
}

TEST_F(FatalReport, TextsAreCutToTheirRowAndEmptyTextsLeaveTheirPlaceEmpty) {
    const std::string a70(70, 'a'), m90(90, 'm'), d90(90, 'd');
    struct Case {
        const char* name;
        std::string context, message, detail;
        std::string row0, row1, row2;
    };
    // Each limit is what the fixed text leaves of 80 columns: 15 + 63 + 2 for the context, 3 + 76
    // + 1 for the message and 1 + 78 + 1 for the detail.
    const Case cases[] = {
        {"a context of 70 is cut to 63", a70, "x", "y", kHead + a70.substr(0, 63) + " :",
         kArrow + "x.", "(y)"},
        {"a message of 90 is cut to 76", "c", m90, "y",
         kHead + "c :", kArrow + m90.substr(0, 76) + ".", "(y)"},
        {"a detail of 90 is cut to 78", "c", "x", d90, kHead + "c :", kArrow + "x.",
         "(" + d90.substr(0, 78) + ")"},
        {"all empty", "", "", "", kHead + " :", kArrow + ".", "()"},
    };
    // The PC is kept from case to case, so a report must also clear away the longer rows of the
    // one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int code = pc.RunToHalt([&] {
            errors::FatalErrorDetail(PString(c.context), PString(c.message), PString(c.detail));
        });
        EXPECT_EQ(code, 1);
        // Every line fits one row: nothing wrapped, nothing scrolled.
        ExpectRow(0, c.row0, {{int(c.row0.size()), kRed}});
        ExpectRow(1, c.row1, {{3, kWhite}, {int(c.row1.size()) - 3, kGrey}});
        ExpectRow(2, c.row2, {{int(c.row2.size()), kMagenta}});
        ExpectBlankFrom(3);
        EXPECT_EQ(pc.CursorRow(), 4);
    }
}

TEST_F(FatalReport, ReportRaisedInGraphicsModeShowsOnAClearedTextScreen) {
    Regs r;
    r.ax = 0x0013;
    pc::Int10(r);
    pc.machine.graphics_memory()[100] = 9;
    // Leftovers in text memory from before the graphics mode.
    textscr::GotoXY(10, 20);
    textscr::Write("leftover");
    // An unusual attribute makes the check meaningful: blank cells must come out grey, not in the
    // colour that was current before the report.
    textscr::state.TextAttr = 0x5A;
    int code = pc.RunToHalt([] { errors::FatalError("test", "raison"); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(pc.machine.vga().mode(), 3);
    ExpectRow(0, kHead + "test :", {{21, kRed}});
    ExpectRow(1, kArrow + "raison.", {{3, kWhite}, {7, kGrey}});
    ExpectBlankFrom(2);
}

TEST_F(FatalReport, InitSetsExitCodeOne) {
    errors::Reset();
    EXPECT_EQ(errors::state.ErrorExitCode, 0);
    errors::Init();
    EXPECT_EQ(errors::state.ErrorExitCode, 1);
}

}  // namespace
}  // namespace vague
