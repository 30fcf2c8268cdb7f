#include "host/terminal/keys.h"

#include <cstdlib>

#include "platform/cp437.h"

namespace vague::host::term {

namespace {
using vague::scan::ScanOfAscii;
constexpr std::uint8_t kScanEsc = scan::kEsc, kScanBackspace = scan::kBackspace,
                       kScanTab = scan::kTab, kScanEnter = scan::kEnter, kScanF1 = scan::kF1,
                       kScanHome = scan::kHome, kScanUp = scan::kUp, kScanPgUp = scan::kPgUp,
                       kScanLeft = scan::kLeft, kScanRight = scan::kRight, kScanEnd = scan::kEnd,
                       kScanDown = scan::kDown, kScanPgDn = scan::kPgDn, kScanIns = scan::kIns,
                       kScanDel = scan::kDel;

// After ESC: the second byte of APC, DCS, OSC, PM and SOS.
constexpr bool IsStringIntroducer(std::uint8_t c) {
    return c == '_' || c == 'P' || c == ']' || c == '^' || c == 'X';
}

constexpr Keystroke Extended(std::uint8_t scan) {
    return {scan, 0};
}

// Alt+letter gives the letter's scan code and no character; Alt+1 ... Alt+0,
// Alt+- and Alt+= have codes of their own (78h-83h).
std::optional<Keystroke> AltKey(std::uint8_t c) {
    if (c >= 'a' && c <= 'z')
        return Extended(ScanOfAscii(std::uint8_t(c)));
    if (c >= 'A' && c <= 'Z')
        return Extended(ScanOfAscii(std::uint8_t(c)));
    if (c >= '1' && c <= '9')
        return Extended(std::uint8_t(0x78 + (c - '1')));
    if (c == '0')
        return Extended(0x81);
    if (c == '-')
        return Extended(0x82);
    if (c == '=')
        return Extended(0x83);
    return std::nullopt;
}

// The control characters as keys: Enter, Tab, Backspace, Ctrl+letter.
std::optional<Keystroke> ControlKey(std::uint8_t c) {
    switch (c) {
        case 0x0D:
        case 0x0A:  // some terminals send LF for Enter
            return Keystroke{kScanEnter, 0x0D};
        case 0x09:
            return Keystroke{kScanTab, 0x09};
        case 0x08:  // Backspace as BS (and Ctrl+H, which cannot be told apart)
        case 0x7F:  // Backspace as most terminals send it
            return Keystroke{kScanBackspace, 0x08};
        case 0x1C:
            return Keystroke{0x2B, 0x1C};  // Ctrl+backslash
        case 0x1D:
            return Keystroke{0x1B, 0x1D};  // Ctrl+]
        case 0x1E:
            return Keystroke{0x07, 0x1E};  // Ctrl+^
        case 0x1F:
            return Keystroke{0x0C, 0x1F};  // Ctrl+_
        default:
            break;
    }
    if (c >= 0x01 && c <= 0x1A)
        return Keystroke{ScanOfAscii(std::uint8_t('a' + c - 1)), c};
    return std::nullopt;
}

// The key of "CSI n ~" (and rxvt's "CSI n ^" / "CSI n @" with Ctrl / Shift).
std::optional<Keystroke> TildeKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return Extended(kScanHome);
        case 2:
            return Extended(kScanIns);
        case 3:
            return Extended(kScanDel);
        case 4:
        case 8:
            return Extended(kScanEnd);
        case 5:
            return Extended(kScanPgUp);
        case 6:
            return Extended(kScanPgDn);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return Extended(std::uint8_t(kScanF1 + n - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return Extended(std::uint8_t(kScanF1 + 5 + n - 17));
        default:
            return std::nullopt;
    }
}

// The key of a final letter of CSI or SS3: arrows, Home, End, F1-F4.
std::optional<Keystroke> LetterKey(std::uint8_t c) {
    switch (c) {
        case 'A':
        case 'a':  // rxvt: with Shift (CSI) or Ctrl (SS3)
            return Extended(kScanUp);
        case 'B':
        case 'b':
            return Extended(kScanDown);
        case 'C':
        case 'c':
            return Extended(kScanRight);
        case 'D':
        case 'd':
            return Extended(kScanLeft);
        case 'H':
            return Extended(kScanHome);
        case 'F':
            return Extended(kScanEnd);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return Extended(std::uint8_t(kScanF1 + c - 'P'));
        default:
            return std::nullopt;
    }
}
}  // namespace

int EscapeDelayMs(const char* escdelay) {
    if (escdelay && *escdelay) {
        char* end = nullptr;
        long v = std::strtol(escdelay, &end, 10);
        if (*end == '\0' && v >= 0 && v <= 10000)
            return int(v);
    }
    return 25;
}

Keystroke KeystrokeOfChar(std::uint8_t c) {
    if (c >= 0x20 && c <= 0x7E)
        return {ScanOfAscii(std::uint8_t(c)), c};
    if (auto key = ControlKey(c))
        return *key;
    if (c == 0x1B)
        return {kScanEsc, 0x1B};
    return {0, c};
}

bool KeyParser::waiting() const {
    if (buffer_.empty())
        return false;
    if (in_string_)
        return buffer_.size() == 1;  // a lone ESC in a string, settled once
    std::size_t length = 0;
    Keystroke key;
    return ParseOne(length, key) == Parse::kIncomplete;
}

void KeyParser::DropHeldAnswer() {
    skipping_ = false;
    in_string_ = false;
    string_escape_ = false;
}

bool KeyParser::TakeDeviceAttributes() {
    bool seen = device_attributes_;
    device_attributes_ = false;
    return seen;
}

std::optional<Keystroke> KeyParser::Next(bool escape_timed_out) {
    // The rest of a sequence waits for its end over any pause: an answer
    // may come in pieces far apart (DropHeldAnswer bounds the wait).
    if (skipping_ && !SkipRestOfSequence())
        return std::nullopt;
    if (in_string_ && !SkipRestOfString()) {
        // A string's body waits for its end over any pause.
        if (!escape_timed_out || buffer_.empty())
            return std::nullopt;
        // A lone ESC that may have begun the string's end (ST cut between
        // reads): the next byte tells. Never the Esc key on its own, which
        // would end the program for half of an answer.
        buffer_.clear();
        string_escape_ = true;
        return std::nullopt;
    }
    while (!buffer_.empty()) {
        std::size_t length = 0;
        Keystroke key;
        Parse result = ParseOne(length, key);
        if (result == Parse::kIncomplete) {
            if (!escape_timed_out)
                return std::nullopt;
            // Settle it: a lone ESC is the Esc key; anything longer that
            // never completed is dropped.
            if (buffer_.size() == 1 && buffer_[0] == '\x1B') {
                buffer_.clear();
                return Keystroke{kScanEsc, 0x1B};
            }
            if (buffer_.size() == 2 && IsStringIntroducer(std::uint8_t(buffer_[1]))) {
                // Typed, not an answer: read as any ESC and character are.
                std::optional<Keystroke> alt = AltKey(std::uint8_t(buffer_[1]));
                buffer_.erase(0, alt ? 2 : 1);
                return alt ? *alt : Keystroke{kScanEsc, 0x1B};
            }
            // A control sequence cut by a pause is the first part of an
            // answer (a key's bytes come in one write): its rest is no
            // typing either, when it comes.
            skipping_ = buffer_[0] == '\x1B' && buffer_[1] == '[';
            buffer_.clear();
            return std::nullopt;
        }
        if (result == Parse::kSkip && length >= 4 && buffer_[1] == '[' && buffer_[2] == '?' &&
            buffer_[length - 1] == 'c')
            device_attributes_ = true;
        buffer_.erase(0, length);
        if (result == Parse::kString) {
            in_string_ = true;
            if (!SkipRestOfString())
                return std::nullopt;
            continue;
        }
        if (result == Parse::kOverlong) {
            skipping_ = true;
            if (!SkipRestOfSequence())
                return std::nullopt;
            continue;
        }
        if (result == Parse::kKey)
            return key;
    }
    return std::nullopt;
}

bool KeyParser::SkipRestOfSequence() {
    // What is left of a control sequence too long to be a key: parameter
    // and intermediate bytes (20h-3Fh), then its final byte (40h-7Eh). Any
    // other byte ends it without being part of it.
    std::size_t i = 0;
    while (i < buffer_.size()) {
        auto c = std::uint8_t(buffer_[i]);
        if (c >= 0x20 && c <= 0x3F) {
            ++i;
            continue;
        }
        if (c >= 0x40 && c <= 0x7E)
            ++i;
        buffer_.erase(0, i);
        skipping_ = false;
        return true;
    }
    buffer_.clear();
    return false;
}

bool KeyParser::SkipRestOfString() {
    // The body of a string up to its end: ST (ESC \\) or BEL; CAN and SUB
    // cancel it, and any other ESC cuts it off and is read again.
    if (string_escape_ && !buffer_.empty()) {
        string_escape_ = false;
        in_string_ = false;
        if (buffer_[0] == '\\')
            buffer_.erase(0, 1);
        else
            buffer_.insert(0, 1, '\x1b');
        return true;
    }
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        char c = buffer_[i];
        if (c == '\x07' || c == '\x18' || c == '\x1a') {
            buffer_.erase(0, i + 1);
            in_string_ = false;
            return true;
        }
        if (c == '\x1b') {
            if (i + 1 >= buffer_.size()) {
                buffer_.erase(0, i);  // perhaps the first half of ST
                return false;
            }
            buffer_.erase(0, buffer_[i + 1] == '\\' ? i + 2 : i);
            in_string_ = false;
            return true;
        }
    }
    buffer_.clear();
    return false;
}

std::size_t DeliverKeys(KeyParser& parser, Keyboard& keyboard, bool escape_timed_out) {
    std::size_t dropped = 0;
    while (auto key = parser.Next(escape_timed_out)) {
        if (!keyboard.Push(*key))
            ++dropped;
    }
    return dropped;
}

KeyParser::Parse KeyParser::ParseOne(std::size_t& length, Keystroke& key) const {
    auto c = static_cast<std::uint8_t>(buffer_[0]);
    if (c == 0x1B)
        return ParseEscape(length, key);
    if (c < 0x20 || c == 0x7F) {
        length = 1;
        if (auto k = ControlKey(c)) {
            key = *k;
            return Parse::kKey;
        }
        return Parse::kSkip;
    }
    if (c < 0x80) {
        length = 1;
        key = KeystrokeOfChar(c);
        return Parse::kKey;
    }
    // UTF-8: wait for the whole sequence, then convert it to code page 437.
    std::size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (need == 1) {
        length = 1;  // a stray continuation or invalid lead byte
        return Parse::kSkip;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= buffer_.size())
            return Parse::kIncomplete;
        if ((static_cast<std::uint8_t>(buffer_[i]) & 0xC0) != 0x80) {
            length = i;  // cut short: drop the broken part, keep what follows
            return Parse::kSkip;
        }
    }
    length = need;
    std::size_t used = 0;
    auto code_point = cp437::DecodeUtf8(std::string_view(buffer_).substr(0, need), used);
    if (!code_point)
        return Parse::kSkip;
    auto byte = cp437::FromUnicode(*code_point);
    if (!byte || *byte < 0x80)
        return Parse::kSkip;  // no such character in code page 437
    key = KeystrokeOfChar(*byte);
    return Parse::kKey;
}

KeyParser::Parse KeyParser::ParseEscape(std::size_t& length, Keystroke& key) const {
    const std::size_t size = buffer_.size();
    if (size == 1)
        return Parse::kIncomplete;
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer_[i]); };
    std::uint8_t kind = at(1);
    if (kind == 'O') {
        // SS3: one more byte names the key.
        if (size < 3)
            return Parse::kIncomplete;
        length = 3;
        std::uint8_t c = at(2);
        if (c == 'M') {
            key = Keystroke{kScanEnter, 0x0D};  // keypad Enter
            return Parse::kKey;
        }
        if (auto k = LetterKey(c)) {
            key = *k;
            return Parse::kKey;
        }
        return Parse::kSkip;
    }
    if (kind == '[') {
        // The Linux console's F1-F5: ESC [ [ A ... ESC [ [ E.
        if (size >= 3 && at(2) == '[') {
            if (size < 4)
                return Parse::kIncomplete;
            length = 4;
            std::uint8_t c = at(3);
            if (c >= 'A' && c <= 'E') {
                key = Extended(std::uint8_t(kScanF1 + c - 'A'));
                return Parse::kKey;
            }
            return Parse::kSkip;
        }
        // CSI: parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, a final
        // byte 40h-7Eh. Only the first two numeric parameters matter here
        // (the key and its modifiers); the third is the character of
        // xterm's "CSI 27 ; modifiers ; code ~".
        int params[3] = {0, 0, 0};
        int count = 0;
        bool private_marker = false;
        std::size_t i = 2;
        for (; i < size; ++i) {
            std::uint8_t c = at(i);
            if (c >= '0' && c <= '9') {
                if (count < 3 && params[count] < 100000)
                    params[count] = params[count] * 10 + (c - '0');
            } else if (c == ';' || c == ':') {
                ++count;
            } else if (c >= 0x3C && c <= 0x3F) {
                private_marker = true;
            } else if (c >= 0x20 && c <= 0x2F) {
                private_marker = true;  // an intermediate byte: no key of ours
            } else {
                break;
            }
        }
        if (i >= size) {
            if (size <= kMaxSequenceBytes)
                return Parse::kIncomplete;
            length = size;  // no key is that long: skip it, to its end
            return Parse::kOverlong;
        }
        std::uint8_t final_byte = at(i);
        length = i + 1;
        if (i > kMaxSequenceBytes && final_byte >= 0x40 && final_byte <= 0x7E)
            return Parse::kSkip;  // as it would be if it came in pieces
        if (final_byte < 0x40 || final_byte > 0x7E) {
            length = i;  // not a sequence after all: drop what was read
            return Parse::kSkip;
        }
        if (private_marker)
            return Parse::kSkip;
        std::optional<Keystroke> k;
        if (final_byte == '~' || final_byte == '^' || final_byte == '@') {
            if (params[0] == 27 && count >= 2 && final_byte == '~') {
                // xterm's modifyOtherKeys: the character itself.
                int code = params[2];
                if (code < 0x80)
                    k = KeystrokeOfChar(std::uint8_t(code));
                else if (auto byte = cp437::FromUnicode(char32_t(code)))
                    k = KeystrokeOfChar(*byte);
            } else {
                k = TildeKey(params[0]);
            }
        } else if (final_byte == 'Z') {
            k = Extended(kScanTab);  // Shift+Tab
        } else if (params[0] <= 1) {
            // Letters carry no number but xterm's "1" before modifiers; any
            // other (a cursor position report, CSI row ; column R) is no key.
            k = LetterKey(final_byte);
        }
        if (!k)
            return Parse::kSkip;
        key = *k;
        return Parse::kKey;
    }
    if (IsStringIntroducer(kind)) {
        // A string (APC, DCS, OSC, PM, SOS): a terminal's answer, never a
        // key, skipped whole however it is cut into reads. ESC and the
        // introducer alone, with nothing after them by the escape timeout,
        // were Alt and the key.
        if (size == 2)
            return Parse::kIncomplete;
        length = 2;
        return Parse::kString;
    }
    if (kind == 0x1B) {
        // ESC ESC: the first is a key of its own (the second may begin a
        // sequence).
        length = 1;
        key = Keystroke{kScanEsc, 0x1B};
        return Parse::kKey;
    }
    // ESC and a character at once: Alt with that key.
    if (auto k = AltKey(kind)) {
        length = 2;
        key = *k;
        return Parse::kKey;
    }
    // Anything else: Esc, then the byte on its own.
    length = 1;
    key = Keystroke{kScanEsc, 0x1B};
    return Parse::kKey;
}

}  // namespace vague::host::term
