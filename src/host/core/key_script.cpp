/*
 * Parsing cuts the script at commas into views of the caller's string, then reads each part as
 * quoted text, snap, wait or key name and stops at the first fault. The player walks the resulting
 * list with two pieces of state, the index of the next token and the refresh that holds it back.
 * Take moves both; HeldUntil and Finished only read them.
 */
#include "host/core/key_script.h"

#include <cctype>
#include <charconv>
#include <string>

#include "platform/cp437.h"

namespace vague::host {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast matters: UTF-8 bytes from 80h up may be negative as char, and tolower is undefined
    // for those.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One quoted text, `token` with its quotes, into keystrokes.
bool ParseText(std::string_view token, std::vector<KeyToken>& out, std::string& error) {
    std::string utf8;
    bool closed = false;
    // Starts behind the opening quote. Scanning byte by byte is sound because no byte of a
    // multi-byte UTF-8 character equals a quote or a backslash.
    for (std::size_t i = 1; i < token.size(); ++i) {
        char c = token[i];
        if (closed) {
            error = "text after the closing quote in " + std::string(token);
            return false;
        }
        if (c == '"') {
            closed = true;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= token.size() || (token[i + 1] != '"' && token[i + 1] != '\\')) {
                error = "in " + std::string(token) + ": only \\\" and \\\\ may follow a backslash";
                return false;
            }
            // Steps over the backslash, so an escaped quote is added as text and never reaches the
            // closing test above.
            c = token[++i];
        }
        utf8 += c;
    }
    if (!closed) {
        error = "unterminated text " + std::string(token);
        return false;
    }
    // Converted as a whole, since one character may span several bytes: é is two bytes in UTF-8
    // but one keystroke.
    std::optional<std::string> bytes = cp437::FromUtf8(utf8);
    if (!bytes) {
        error = "text " + std::string(token) + " has characters that code page 437 lacks";
        return false;
    }
    for (char b : *bytes) {
        std::uint8_t c = static_cast<std::uint8_t>(b);
        if (c == 0) {
            error = "text " + std::string(token) + " holds a NUL, which no key types";
            return false;
        }
        KeyToken t;
        t.key = {scan::ScanOfAscii(c), c};
        out.push_back(t);
    }
    return true;
}

// Blanks around a token: spaces, tabs and line ends (a script read from a
// file may spread over lines).
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Splits at commas outside quoted texts; blanks around a token are dropped.
bool Split(std::string_view text, std::vector<std::string_view>& tokens, std::string& error) {
    std::size_t start = 0;
    bool quoted = false;
    // Runs one past the end so that the last token is closed like the others; "Esc," therefore
    // yields a second, empty token, which the parser rejects.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (!quoted && text[i] == ',')) {
            if (quoted) {
                error = "unterminated text " + std::string(text.substr(start));
                return false;
            }
            tokens.push_back(TrimBlanks(text.substr(start, i - start)));
            start = i + 1;
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else if (quoted && text[i] == '\\' && i + 1 < text.size()) {
            // Skips the escaped character, so in "a\",b" neither the inner quote nor the comma
            // ends the token.
            ++i;
        }
    }
    return true;
}

}  // namespace

std::optional<Keystroke> KeyByName(std::string_view name) {
    return scan::Named(Lower(name));
}

// On a fault the tokens parsed before it stay in `script`, so its content counts only when this
// returns true.
bool ParseKeyScript(std::string_view text, KeyScript& script, std::string& error) {
    script.tokens.clear();
    if (TrimBlanks(text).empty())
        return true;
    std::vector<std::string_view> parts;
    std::uint64_t waited = 0;
    std::size_t snaps = 0;
    if (!Split(text, parts, error))
        return false;
    for (std::string_view part : parts) {
        if (part.empty()) {
            error = "empty token in the key script";
            return false;
        }
        // Tested before lowering the case: "Esc" in quotes types three characters with their case
        // kept, while bare Esc is the key.
        if (part.front() == '"') {
            if (!ParseText(part, script.tokens, error))
                return false;
            continue;
        }
        std::string lower = Lower(part);
        if (lower == "snap") {
            if (++snaps > kMaxSnaps) {
                error = "more than " + std::to_string(kMaxSnaps) + " snap tokens";
                return false;
            }
            script.tokens.push_back({KeyToken::Kind::kSnap, {}, 0});
            continue;
        }
        if (lower.rfind("wait:", 0) == 0) {
            std::string_view digits = std::string_view(lower).substr(5);
            std::uint64_t n = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            // The end check refuses trailing characters, as in wait:5x; a number too large for 64
            // bits comes back through `ec`.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
                error = "bad wait " + std::string(part) + " (wait:N, N a number of refreshes)";
                return false;
            }
            // The total is capped (this one alone may be past the cap): the
            // virtual clock counts in dots, and refreshes far beyond any use
            // would overflow it.
            if (n > kMaxWaitRefreshes - waited) {
                error = "the waits add up to more than " + std::to_string(kMaxWaitRefreshes) +
                        " refreshes (at " + std::string(part) + ")";
                return false;
            }
            waited += n;
            script.tokens.push_back({KeyToken::Kind::kWait, {}, n});
            continue;
        }
        std::optional<Keystroke> key = KeyByName(part);
        if (!key) {
            error = "unknown key '" + std::string(part) + "' in the key script";
            return false;
        }
        script.tokens.push_back({KeyToken::Kind::kKey, *key, 0});
    }
    return true;
}

void KeyScriptPlayer::Take(Keyboard& keyboard, std::uint64_t refresh,
                           const std::function<void()>& snap) {
    while (next_ < script_.tokens.size() && refresh >= hold_until_) {
        const KeyToken& token = script_.tokens[next_];
        switch (token.kind) {
            case KeyToken::Kind::kKey:
                // Leaves `next_` alone, so the same key is tried again at the next call.
                if (keyboard.full())
                    return;
                keyboard.Push(token.key);
                break;
            case KeyToken::Kind::kWait:
                // Counted from the call that takes the token: wait:3 taken at refresh 10 holds the
                // rest until 13, and wait:0 lets the loop go on at once.
                hold_until_ = refresh + token.refreshes;
                break;
            case KeyToken::Kind::kSnap:
                if (snap)
                    snap();
                break;
        }
        ++next_;
    }
}

std::optional<std::uint64_t> KeyScriptPlayer::HeldUntil(std::uint64_t refresh) const {
    if (refresh < hold_until_)
        return hold_until_;
    return std::nullopt;
}

bool KeyScriptPlayer::Finished(std::uint64_t refresh) const {
    // The second test covers a script that ends in a wait, which is finished only once that wait
    // has run out.
    return next_ == script_.tokens.size() && refresh >= hold_until_;
}

}  // namespace vague::host
