#include "host/core/key_script.h"

#include <cctype>
#include <charconv>
#include <string>

#include "platform/cp437.h"

namespace vague::host {

namespace {

struct NamedKey {
    const char* name;
    Keystroke key;
};

// Scan codes of set 1 and the character codes a PC BIOS gives for them;
// the extended keys have character code 0.
constexpr NamedKey kNamedKeys[] = {
    {"esc", {0x01, 0x1B}}, {"enter", {0x1C, 0x0D}}, {"backspace", {0x0E, 0x08}},
    {"tab", {0x0F, 0x09}}, {"space", {0x39, 0x20}}, {"left", {0x4B, 0}},
    {"right", {0x4D, 0}},  {"up", {0x48, 0}},       {"down", {0x50, 0}},
    {"home", {0x47, 0}},   {"end", {0x4F, 0}},      {"pgup", {0x49, 0}},
    {"pgdn", {0x51, 0}},   {"ins", {0x52, 0}},      {"del", {0x53, 0}},
    {"f1", {0x3B, 0}},     {"f2", {0x3C, 0}},       {"f3", {0x3D, 0}},
    {"f4", {0x3E, 0}},     {"f5", {0x3F, 0}},       {"f6", {0x40, 0}},
    {"f7", {0x41, 0}},     {"f8", {0x42, 0}},       {"f9", {0x43, 0}},
    {"f10", {0x44, 0}},
};

// The set-1 scan code of the US-layout key that types an ASCII character;
// 0 for characters that no key of that layout types (accented letters, which
// a DOS keyboard driver of another layout or Alt+number would give).
std::uint8_t ScanOfCharacter(std::uint8_t c) {
    struct Key {
        std::uint8_t scan;
        char plain, shifted;
    };
    static constexpr Key kKeys[] = {
        {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
        {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
        {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
        {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
        {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
        {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
        {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
        {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
        {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
        {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
    };
    for (const Key& k : kKeys) {
        if (c == std::uint8_t(k.plain) || c == std::uint8_t(k.shifted))
            return k.scan;
    }
    return 0;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One quoted text, `token` with its quotes, into keystrokes.
bool ParseText(std::string_view token, std::vector<KeyToken>& out, std::string& error) {
    std::string utf8;
    bool closed = false;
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
            c = token[++i];
        }
        utf8 += c;
    }
    if (!closed) {
        error = "unterminated text " + std::string(token);
        return false;
    }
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
        t.key = {ScanOfCharacter(c), c};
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
            ++i;
        }
    }
    return true;
}

}  // namespace

std::optional<Keystroke> KeyByName(std::string_view name) {
    std::string lower = Lower(name);
    for (const NamedKey& k : kNamedKeys) {
        if (lower == k.name)
            return k.key;
    }
    return std::nullopt;
}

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
                if (keyboard.full())
                    return;
                keyboard.Push(token.key);
                break;
            case KeyToken::Kind::kWait:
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
    return next_ == script_.tokens.size() && refresh >= hold_until_;
}

}  // namespace vague::host
