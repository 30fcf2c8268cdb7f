// Keys from a terminal's bytes: escape sequences of the common terminals,
// text in UTF-8, control keys, and the lone Esc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/keys.h"
#include "support/test_pc.h"

namespace vague::host::term {
namespace {

// Feeds a KeyParser bytes cut into chunks, one chunk for each read from the terminal, and compares
// the keystrokes with tables of scan code and character pairs. Most tests go through ExpectParses,
// which runs each row through Parse with a parser of its own. Where the state between reads
// matters, a test drives the parser by hand and looks at waiting() or buffered(). One test goes on
// through DeliverKeys into the keyboard of a test PC, to check what a full buffer drops.
struct Chunk {
    std::string bytes;
    bool timeout_after = false;  // the escape timeout passes after these bytes
};

// One parser serves all the chunks, so a sequence cut between two of them can be completed. Bytes
// still waiting after the last chunk give no keystroke: that is how a lone ESC without a timeout
// comes out as an empty list.
std::vector<Keystroke> Parse(const std::vector<Chunk>& chunks) {
    KeyParser parser;
    std::vector<Keystroke> keys;
    for (const Chunk& chunk : chunks) {
        parser.Feed(chunk.bytes);
        while (auto key = parser.Next(false))
            keys.push_back(*key);
        if (chunk.timeout_after) {
            // Next(false) has nothing more to give by now, so the timeout meets only the bytes
            // still undecided.
            while (auto key = parser.Next(true))
                keys.push_back(*key);
        }
    }
    return keys;
}

// A table of inputs, each read by read, and the keystrokes they give.
struct ParseCase {
    const char* name;
    std::vector<Chunk> input;
    std::vector<Keystroke> expected;
};
// A mismatch does not stop the loop: the remaining rows still run, and the trace tells which one
// failed.
void ExpectParses(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.input), c.expected);
    }
}

// Scan code first, then the character, which is 0 for keys that type none.
constexpr Keystroke kEsc{0x01, 0x1B}, kEnter{0x1C, 0x0D}, kBackspace{0x0E, 0x08}, kTab{0x0F, 0x09},
    kUp{0x48, 0}, kDown{0x50, 0}, kLeft{0x4B, 0}, kRight{0x4D, 0}, kHome{0x47, 0}, kEnd{0x4F, 0},
    kPgUp{0x49, 0}, kPgDn{0x51, 0}, kIns{0x52, 0}, kDel{0x53, 0};
// Right for F1 to F10 only, whose scan codes are consecutive: F(1) is 0x3B and F(10) is 0x44.
constexpr Keystroke F(int n) {
    return {std::uint8_t(0x3A + n), 0};
}

// Modifiers on arrows and function keys are ignored, while Shift+Tab keeps Tab's scan code with
// character 0. CR and LF are an Enter each, so a CR LF pair gives two. The literal for Alt+1 is in
// two pieces because a hex escape takes every hex digit after it: "\x1b1" would be one escape, not
// ESC and a 1. In the last row 233 is the code point of é, which code page 437 has at 0x82.
TEST(TerminalKeys, EveryCommonEncodingGivesTheBiosKeystroke) {
    ExpectParses({
        {"CSI arrows", {{"\x1b[A\x1b[B\x1b[C\x1b[D"}}, {kUp, kDown, kRight, kLeft}},
        {"SS3 arrows (application cursor keys)",
         {{"\x1bOA\x1bOB\x1bOC\x1bOD"}},
         {kUp, kDown, kRight, kLeft}},
        {"arrows with modifiers arrive as themselves",
         {{"\x1b[1;5A\x1b[1;2D\x1b[1;3C"}},
         {kUp, kLeft, kRight}},
        {"rxvt shifted and control arrows", {{"\x1b[a\x1bOd"}}, {kUp, kLeft}},
        {"Home and End, xterm", {{"\x1b[H\x1b[F\x1bOH\x1bOF"}}, {kHome, kEnd, kHome, kEnd}},
        {"Home and End, VT220 and rxvt",
         {{"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}},
         {kHome, kEnd, kHome, kEnd}},
        {"editing keys", {{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}}, {kIns, kDel, kPgUp, kPgDn}},
        {"rxvt editing keys with modifiers", {{"\x1b[5^\x1b[3@"}}, {kPgUp, kDel}},
        {"F1-F4 as SS3", {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}}, {F(1), F(2), F(3), F(4)}},
        {"F1-F5 as CSI n ~",
         {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}},
         {F(1), F(2), F(3), F(4), F(5)}},
        {"F6-F10 skip 16",
         {{"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}},
         {F(6), F(7), F(8), F(9), F(10)}},
        {"Linux console F1-F5",
         {{"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}},
         {F(1), F(2), F(3), F(4), F(5)}},
        {"modified F1 as CSI 1;2P", {{"\x1b[1;2P"}}, {F(1)}},
        {"F11 and F12 are dropped", {{"\x1b[23~a\x1b[24~"}}, {{0x1E, 'a'}}},
        {"keypad Enter in application mode", {{"\x1bOM"}}, {kEnter}},
        {"Enter as CR and as LF", {{"\r\n"}}, {kEnter, kEnter}},
        {"Backspace as DEL and as BS", {{"\x7f\x08"}}, {kBackspace, kBackspace}},
        {"Tab and Shift+Tab", {{"\t\x1b[Z"}}, {kTab, {0x0F, 0}}},
        {"Ctrl+letters", {{"\x01\x1a"}}, {{0x1E, 0x01}, {0x2C, 0x1A}}},
        {"US-layout scan codes",
         {{"aA1!z "}},
         {{0x1E, 'a'}, {0x1E, 'A'}, {0x02, '1'}, {0x02, '!'}, {0x2C, 'z'}, {0x39, ' '}}},
        {"Alt+letter and Alt+digit",
         {{"\x1bx\x1b"
           "1"}},
         {{0x2D, 0}, {0x78, 0}}},
        {"unknown and reply sequences are skipped whole",
         {{"\x1b[?2026;1$y\x1b[I\x1b[12;40R\x1b[200~b"}},
         {{0x30, 'b'}}},
        {"xterm modifyOtherKeys carries the character", {{"\x1b[27;5;233~"}}, {{0, 0x82}}},
    });
}

// Characters outside ASCII carry scan code 0 and their code page 437 byte: C3 A9 is é, so {0,
// 0x82}. In the last row C3 opens a two-byte character but "(" cannot continue it, so only C3 is
// lost and "(" is read again as a key.
TEST(TerminalKeys, Utf8TextArrivesInCodePage437) {
    ExpectParses({
        {"accented letters typed at a French keyboard",
         {{"\xc3\xa9\xc3\xa0\xc3\xa7"}},
         {{0, 0x82}, {0, 0x85}, {0, 0x87}}},
        {"a character cut between two reads", {{"\xc3"}, {"\xa9"}}, {{0, 0x82}}},
        {"a three-byte character in three reads", {{"\xe2"}, {"\x96"}, {"\x91"}}, {{0, 0xB0}}},
        {"a character code page 437 lacks is dropped",
         {{"\xe2\x82\xac"
           "e"}},
         {{0x12, 'e'}}},
        {"an invalid byte is dropped, the next key kept",
         {{"\xff\xc3(x"}},
         {{0x0A, '('}, {0x2D, 'x'}}},
    });
}

// ESC may be a key or the start of a sequence, and only the next byte or the timeout decides.
// After a timeout inside a sequence the parser must remember that it is still in one: "5C" ends
// the dropped "\x1b[1;" and is not typed, and q is the first key again.
TEST(TerminalKeys, ALoneEscWaitsForTheTimeoutAndSplitSequencesStayWhole) {
    ExpectParses({
        {"Esc alone is not a key before the timeout", {{"\x1b"}}, {}},
        {"Esc alone after the timeout", {{"\x1b", true}}, {kEsc}},
        {"a sequence split after ESC", {{"\x1b"}, {"[A"}}, {kUp}},
        {"a sequence split after CSI and in its parameters",
         {{"\x1b["}, {"1;"}, {"5"}, {"C"}},
         {kRight}},
        {"an SS3 sequence split", {{"\x1bO"}, {"P"}}, {F(1)}},
        {"Esc, timeout, then a sequence", {{"\x1b", true}, {"\x1b[B"}}, {kEsc, kDown}},
        {"two Esc keys at once", {{"\x1b\x1b", true}}, {kEsc, kEsc}},
        {"Esc before an arrow in the same read", {{"\x1b\x1b[D"}}, {kEsc, kLeft}},
        {"a cut-off sequence is dropped at the timeout with its rest, later keys kept",
         {{"\x1b[1;", true}, {"5Cq"}},
         {{0x10, 'q'}}},
        {"Esc then a character that is no Alt key", {{"\x1b."}}, {kEsc, {0x34, '.'}}},
    });
    // Next is not called here, so waiting() has to judge the buffered bytes themselves. ESC and
    // "\x1b[" are incomplete and need the timeout; with the A the key is ready and no timeout is
    // due.
    KeyParser parser;
    parser.Feed("\x1b");
    EXPECT_TRUE(parser.waiting());
    parser.Feed("[");
    EXPECT_TRUE(parser.waiting());
    parser.Feed("A");
    EXPECT_FALSE(parser.waiting());
}

TEST(TerminalKeys, APasteArrivesAsItsTextAndNoSequenceGrowsWithoutEnd) {
    // 5002 bytes with no final byte.
    const std::string endless_csi = "\x1b[" + std::string(5000, '1');
    ExpectParses({
        {"a bracketed paste: its marks are no keys",
         {{"\x1b[200~ab\x1b[201~"}},
         {{0x1E, 'a'}, {0x30, 'b'}}},
        {"paste marks split across reads", {{"\x1b[20"}, {"0~a\x1b[2"}, {"01~"}}, {{0x1E, 'a'}}},
        // As it would be if it came in one read: the long sequence ends at
        // its final byte (x), or at a byte that cannot be in it (Enter).
        {"an endless parameter list is skipped to its end, keys after it come",
         {{endless_csi}, {"xq"}},
         {{0x10, 'q'}}},
        {"the same in one read", {{endless_csi + "xq"}}, {{0x10, 'q'}}},
        {"a control character ends it and is typed",
         {{endless_csi}, {"22\ra"}},
         {{0x1C, 0x0D}, {0x1E, 'a'}}},
    });
    KeyParser parser;
    // Next runs before the size is checked: it finds no key, yet must not leave all 5002 bytes in
    // the buffer.
    parser.Feed(endless_csi);
    EXPECT_FALSE(parser.Next(false).has_value());
    EXPECT_LE(parser.buffered(), KeyParser::kMaxSequenceBytes) << "the bytes pile up";
}

// The delivery rule: every settled keystroke goes to the BIOS buffer, and
// one that finds it full is dropped there, never kept back in the parser.
TEST(TerminalKeys, APasteFillsTheBiosBufferAndTheRestIsDroppedSoEscComesNext) {
    testing::TestPc pc;
    Keyboard& keyboard = pc.machine.keyboard();
    KeyParser parser;
    parser.Feed(std::string(20000, 'a'));
    // The result is the number of keystrokes dropped, not delivered. The last argument says
    // whether the escape timeout has passed.
    EXPECT_EQ(DeliverKeys(parser, keyboard, false), 20000u - Keyboard::kCapacity);
    EXPECT_EQ(keyboard.size(), Keyboard::kCapacity);
    EXPECT_EQ(parser.buffered(), 0u) << "the paste waits in the parser";

    // The program reads what fits; the next key typed is the next one read.
    while (!keyboard.empty())
        keyboard.Read();
    parser.Feed("\x1b");
    // 0 here means that no key was settled; two lines on it means that Esc went in without loss.
    EXPECT_EQ(DeliverKeys(parser, keyboard, false), 0u);
    EXPECT_TRUE(keyboard.empty()) << "a lone ESC waits for the timeout";
    EXPECT_EQ(DeliverKeys(parser, keyboard, true), 0u);
    ASSERT_EQ(keyboard.size(), 1u);
    EXPECT_EQ(keyboard.Read(), kEsc);

    // An escape sequence cut by a full buffer is not split: the parser keeps
    // only what is incomplete.
    for (std::size_t i = 0; i < Keyboard::kCapacity; ++i)
        keyboard.Push({0x1E, 'a'});
    // The keyboard is full again. The Up sequence is complete, so it is dropped and counted; the
    // two bytes of the unfinished "\x1b[" stay.
    parser.Feed("\x1b[A\x1b[");
    EXPECT_EQ(DeliverKeys(parser, keyboard, false), 1u);
    EXPECT_EQ(parser.buffered(), 2u);
    keyboard.Clear();
    // Completes the kept bytes to Down. A size of 1 shows that the dropped Up does not come back
    // once there is room.
    parser.Feed("B");
    DeliverKeys(parser, keyboard, false);
    ASSERT_EQ(keyboard.size(), 1u);
    EXPECT_EQ(keyboard.Read(), kDown);
}

// Unset, empty, non-numeric and negative values all fall back to 25 ms. "0" is a valid delay, so
// it must be told apart from text that fails to parse.
TEST(TerminalKeys, EscapeDelayFollowsEscdelayWhenItIsANumber) {
    EXPECT_EQ(EscapeDelayMs(nullptr), 25);
    EXPECT_EQ(EscapeDelayMs(""), 25);
    EXPECT_EQ(EscapeDelayMs("100"), 100);
    EXPECT_EQ(EscapeDelayMs("0"), 0);
    EXPECT_EQ(EscapeDelayMs("ten"), 25);
    EXPECT_EQ(EscapeDelayMs("-5"), 25);
}

}  // namespace
}  // namespace vague::host::term
