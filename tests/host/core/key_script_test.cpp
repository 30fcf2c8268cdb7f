// The --keys script: its parser and the player that types it as the
// program calls the keyboard service.
#include "host/core/key_script.h"

#include <gtest/gtest.h>

#include "support/test_pc.h"

namespace vague::host {
namespace {

using Kind = KeyToken::Kind;

// Builds the token for one keystroke, scan code first and character second. The wait count stays
// 0, because only a wait token carries one. Keys without a character, such as the arrows and F1,
// are told apart by their scan code alone and pass 0 for ch.
KeyToken Key(std::uint8_t scan, std::uint8_t ch) {
    return {Kind::kKey, {scan, ch}, 0};
}
// The keystroke is left zeroed; only the number of refreshes matters in a wait.
KeyToken Wait(std::uint64_t n) {
    return {Kind::kWait, {}, n};
}
KeyToken Snap() {
    return {Kind::kSnap, {}, 0};
}

TEST(KeyScript, ParsesNamesTextsWaitsAndSnaps) {
    struct Case {
        const char* script;
        std::vector<KeyToken> tokens;
    };
    // Names match in any case, and a quoted text gives one key token for each character, with the
    // scan code of the US key that types it. A script that is empty or all blanks is valid and
    // gives no tokens, unlike an empty item between commas, which the next test expects to be
    // refused.
    const Case cases[] = {
        {"", {}},
        {"Esc", {Key(0x01, 0x1B)}},
        {"esc,ESC,eSc", {Key(0x01, 0x1B), Key(0x01, 0x1B), Key(0x01, 0x1B)}},
        {"Enter,Backspace,Tab,Space",
         {Key(0x1C, 0x0D), Key(0x0E, 0x08), Key(0x0F, 0x09), Key(0x39, 0x20)}},
        {"Left,Right,Up,Down", {Key(0x4B, 0), Key(0x4D, 0), Key(0x48, 0), Key(0x50, 0)}},
        {"Home,End,PgUp,PgDn,Ins,Del",
         {Key(0x47, 0), Key(0x4F, 0), Key(0x49, 0), Key(0x51, 0), Key(0x52, 0), Key(0x53, 0)}},
        {"F1,F10", {Key(0x3B, 0), Key(0x44, 0)}},
        {"wait:9,snap,SNAP,Wait:0", {Wait(9), Snap(), Snap(), Wait(0)}},
        {"\"aZ1\"", {Key(0x1E, 'a'), Key(0x2C, 'Z'), Key(0x02, '1')}},
        // Accented letters are typed as their code page 437 bytes; no key
        // of a US layout gives them, so their scan code is 0.
        {"\"été\"", {Key(0, 0x82), Key(0x14, 't'), Key(0, 0x82)}},
        {R"("a,b")", {Key(0x1E, 'a'), Key(0x33, ','), Key(0x30, 'b')}},
        {R"("\"\\")", {Key(0x28, '"'), Key(0x2B, '\\')}},
        {R"("")", {}},
        {" Right , snap ", {Key(0x4D, 0), Snap()}},
        // Tabs and line ends are blanks too (a script read from a file);
        // blanks inside quotes are typed.
        {"\tRight,\tsnap\t", {Key(0x4D, 0), Snap()}},
        {"Enter,\nwait:2 ,\r\n Esc\n", {Key(0x1C, 0x0D), Wait(2), Key(0x01, 0x1B)}},
        {"\" a\t\"", {Key(0x39, ' '), Key(0x1E, 'a'), Key(0, '\t')}},
        {" \t\r\n", {}},
        // The waits may add up to the cap exactly.
        {"wait:999999999999,wait:1", {Wait(999'999'999'999), Wait(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        KeyScript script;
        std::string error;
        ASSERT_TRUE(ParseKeyScript(c.script, script, error)) << error;
        EXPECT_EQ(script.tokens, c.tokens);
    }
}

TEST(KeyScript, RejectsBadTokensWithAMessageNamingThem) {
    struct Case {
        const char* script;
        const char* in_message;
    };
    // Each in_message is a fragment the error has to contain, so the wording around it is free to
    // change. The cap applies to the running sum: 999999999999 + 2 is 1000000000001, one past it,
    // and the message must name the wait that crossed it, here wait:2. A number of twenty nines
    // does not fit in 64 bits at all.
    const Case cases[] = {
        {"Escape", "Escape"},
        {"F11", "F11"},
        {"Right,,Left", "empty"},
        {"Right,", "empty"},
        {"wait:", "wait:"},
        {"wait:x", "wait:x"},
        {"wait:-1", "wait:-1"},
        {"wait:5s", "wait:5s"},
        {"wait:99999999999999999999", "wait:"},
        {"\"abc", "unterminated"},
        {"\"abc\"d", "after the closing quote"},
        {R"("a\b")", "backslash"},
        {"\"日本\"", "code page 437"},
        {"snap:1", "snap:1"},
        {"Right,\t,Left", "empty"},
        {"Page Up", "Page Up"},
        // Waits that add up past the virtual clock's reach: one alone, or
        // many whose sum would wrap the count of dots.
        {"wait:1000000000001", "more than 1000000000000 refreshes"},
        {"wait:999999999999,wait:2", "wait:2"},
        {"wait:18446744073709551615,wait:18446744073709551615", "more than 1000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        KeyScript script;
        std::string error;
        EXPECT_FALSE(ParseKeyScript(c.script, script, error));
        EXPECT_NE(error.find(c.in_message), std::string::npos) << error;
    }
}

TEST(KeyScript, HoldsAtMost999999Snaps) {
    // Their snapshots are numbered in six digits.
    std::string script = "snap";
    // The count starts at 1 because the string already holds the first snap, so the script ends up
    // with exactly kMaxSnaps of them.
    for (std::size_t i = 1; i < kMaxSnaps; ++i)
        script += ",snap";
    KeyScript parsed;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(script, parsed, error)) << error;
    EXPECT_EQ(parsed.tokens.size(), 999'999u);
    EXPECT_TRUE(parsed.HasSnap());
    // One more makes 1000000, which would need a seventh digit.
    EXPECT_FALSE(ParseKeyScript(script + ",snap", parsed, error));
    EXPECT_NE(error.find("more than 999999 snap"), std::string::npos) << error;
}

// The player on a bare keyboard: what it pushes at each service call.
class PlayerTest : public ::testing::Test {
  protected:
    // A bad script is reported with EXPECT_TRUE, since the ASSERT macros return without a value
    // and cannot be used in a function that returns one.
    KeyScriptPlayer Player(const char* text) {
        KeyScript script;
        std::string error;
        EXPECT_TRUE(ParseKeyScript(text, script, error)) << error;
        return KeyScriptPlayer(script);
    }
    // Stands for one call of the keyboard service during the given refresh. The callback only
    // counts, so a test can tell at which call a snap was reached.
    void Take(KeyScriptPlayer& player, std::uint64_t refresh) {
        player.Take(keyboard(), refresh, [this] { ++snaps_; });
    }
    Keyboard& keyboard() { return pc_.machine.keyboard(); }

    // GoogleTest builds a new fixture for each test, so each one starts with its own machine and a
    // count of 0.
    testing::TestPc pc_;
    int snaps_ = 0;
};

TEST_F(PlayerTest, KeysAreTakenOnlyWhileTheBufferHasRoom) {
    // Twenty keys meet a buffer that holds 15, which leaves five in the script. Two reads make
    // room for two more, and after the Clear the last three go in and the snap behind them runs.
    auto player = Player("\"abcdefghijklmnopqrst\",snap");
    Take(player, 0);
    EXPECT_EQ(keyboard().size(), 15u);
    EXPECT_EQ(snaps_, 0) << "the snap waits behind the keys that did not fit";
    keyboard().Read();
    keyboard().Read();
    // The refresh is still 0: here room in the buffer, not time, decides how far the script
    // advances.
    Take(player, 0);
    EXPECT_EQ(keyboard().size(), 15u);
    EXPECT_FALSE(player.Finished(0));
    keyboard().Clear();
    Take(player, 0);
    EXPECT_EQ(keyboard().size(), 3u);
    EXPECT_EQ(snaps_, 1);
    EXPECT_TRUE(player.Finished(0));
}

TEST_F(PlayerTest, AWaitHoldsTheRestUntilItsRefreshesHaveBegun) {
    auto player = Player("snap,wait:3,Right,wait:1,snap");
    Take(player, 10);
    EXPECT_EQ(snaps_, 1);
    EXPECT_TRUE(keyboard().empty());
    // The wait counts from the refresh at which the player reached it: 10 + 3 = 13.
    EXPECT_EQ(player.HeldUntil(10), 13u);
    Take(player, 12);
    EXPECT_TRUE(keyboard().empty()) << "two of three refreshes are not enough";
    // Right goes in at refresh 13, and the same call reaches wait:1, which then holds the last
    // snap until 14.
    Take(player, 13);
    EXPECT_EQ(keyboard().size(), 1u);
    EXPECT_EQ(snaps_, 1);
    EXPECT_FALSE(player.Finished(13)) << "the last wait still holds";
    Take(player, 14);
    EXPECT_EQ(snaps_, 2);
    EXPECT_TRUE(player.Finished(14));
    EXPECT_FALSE(player.HeldUntil(14).has_value());
}

TEST_F(PlayerTest, ATrailingWaitKeepsTheScriptGoing) {
    auto player = Player("wait:2");
    Take(player, 0);
    // The wait began at refresh 0 and ends at 2. Finished compares the refresh it is given with
    // that end, so no further Take is needed for the answer to change.
    EXPECT_FALSE(player.Finished(1));
    EXPECT_TRUE(player.Finished(2));
}

}  // namespace
}  // namespace vague::host
