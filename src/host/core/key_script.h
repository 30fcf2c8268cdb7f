#pragma once
// The --keys script and its player. A script is a list of tokens separated
// by commas; blanks (spaces, tabs, line ends) around a token are dropped,
// and a script of blanks only is empty. A token is a key name
// (case-insensitive: Esc Enter Backspace Tab Space Left Right Up Down Home
// End PgUp PgDn Ins Del F1..F10), a quoted text ("photo", UTF-8, typed as
// code page 437 characters one by one, with the escapes \" and \\ inside;
// blanks inside the quotes are typed), wait:N (let N refreshes begin before
// the next token) or snap (write a snapshot).
//
// The waits of one script add up to at most kMaxWaitRefreshes (the virtual
// clock counts refreshes in dots of the VGA's clock, 359200 a refresh, in 64
// bits), and it holds at most kMaxSnaps snap tokens (their snapshots are
// numbered in six digits).
//
// The player takes tokens, in order, each time the program calls the
// keyboard service: a keystroke only while the BIOS buffer has room for it,
// a wait holds the rest back until N more refreshes have begun.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace vague::host {

struct KeyToken {
    enum class Kind { kKey, kWait, kSnap };
    Kind kind = Kind::kKey;
    Keystroke key;                // kKey
    std::uint64_t refreshes = 0;  // kWait
    bool operator==(const KeyToken&) const = default;
};

struct KeyScript {
    std::vector<KeyToken> tokens;
    bool HasSnap() const {
        for (const KeyToken& t : tokens) {
            if (t.kind == KeyToken::Kind::kSnap)
                return true;
        }
        return false;
    }
};

// 10^12 refreshes, some 450 years at 70 Hz: far beyond any use, and
// 10^12 * 359200 dots stays far below 2^64.
constexpr std::uint64_t kMaxWaitRefreshes = 1'000'000'000'000ull;
constexpr std::size_t kMaxSnaps = 999'999;

// The keystroke of a key name, as a US-layout BIOS reports it.
std::optional<Keystroke> KeyByName(std::string_view name);

// Parses `text`; on a fault returns false with `error` naming the token.
bool ParseKeyScript(std::string_view text, KeyScript& script, std::string& error);

class KeyScriptPlayer {
  public:
    explicit KeyScriptPlayer(KeyScript script) : script_(std::move(script)) {}

    // A call of the keyboard service at refresh `refresh` (the number of
    // refreshes begun so far): takes tokens until one must wait, pushing
    // keystrokes into `keyboard` and calling `snap` for each snapshot.
    void Take(Keyboard& keyboard, std::uint64_t refresh, const std::function<void()>& snap);

    // The refresh until which a wait holds the rest back, if one does.
    std::optional<std::uint64_t> HeldUntil(std::uint64_t refresh) const;
    // Every token taken and no wait left.
    bool Finished(std::uint64_t refresh) const;

  private:
    KeyScript script_;
    std::size_t next_ = 0;
    std::uint64_t hold_until_ = 0;
};

}  // namespace vague::host
