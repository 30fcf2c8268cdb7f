#pragma once
// Keys from a terminal: the bytes a terminal sends for each key, turned into
// PC keystrokes as a US-layout BIOS reports them (scan code set 1 and the
// character code in code page 437).
//
// Understood: printable text in UTF-8 (converted to code page 437, so é and
// à typed at a French keyboard arrive as 82h and 85h); the control keys
// (Enter as CR or LF, Backspace as DEL or BS, Tab, Ctrl+letter); the cursor
// and editing keys and F1-F10 in every common form: CSI (ESC [ A, ESC [ 1;5A,
// ESC [ 2~ ..., the rxvt and Linux console variants) and SS3 (ESC O A, ESC O P
// ...); Alt+letter or digit as ESC and the key. Modifiers on the cursor and
// function keys are ignored: the key arrives as itself. F11 and F12 are
// dropped, as the BIOS read that the program uses never reports them.
//
// A lone ESC is ambiguous until more bytes come or none do: the parser keeps
// it (and any incomplete sequence) until the caller says that the escape
// timeout has passed. Unknown sequences are skipped whole, and so is a
// control sequence longer than any key's (kMaxSequenceBytes), so that a
// stream of parameter bytes cannot grow the parser without end. A bracketed
// paste arrives as its text: its start and end marks (CSI 200 ~, CSI 201 ~)
// are no keys. The answers a terminal gives to the host's questions are no
// keys either: control sequences with a private marker or parameters no key
// has (CSI ? ... c, CSI 6 ; h ; w t) and strings (APC, DCS, OSC, PM, SOS, up
// to ST or BEL), skipped whole even when they come late and in pieces; a
// string's ESC and introducer alone at the escape timeout were Alt and the
// key. A control sequence cut off by the escape timeout is the start of an
// answer that comes in pieces (a key's bytes come at once): it is dropped,
// and its rest (parameters and final byte) too, whenever that comes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace vague::host::term {

// Milliseconds to wait after a lone ESC: ESCDELAY when it is a number (as
// ncurses reads it), else 25.
int EscapeDelayMs(const char* escdelay);

// The keystroke of a code page 437 character typed as text: the US-layout
// scan code for the ASCII characters, 0 for the others (as the BIOS gives for
// characters typed with Alt and the keypad).
Keystroke KeystrokeOfChar(std::uint8_t cp437);

class KeyParser {
  public:
    // The longest escape sequence kept waiting for its end; a key's is at
    // most a dozen bytes (xterm's CSI 27 ; 8 ; 1114111 ~ is the longest).
    static constexpr std::size_t kMaxSequenceBytes = 32;

    void Feed(std::string_view bytes) { buffer_.append(bytes); }

    // The next keystroke from the bytes fed so far. Returns nullopt when the
    // bytes are used up or end in an incomplete sequence; with
    // `escape_timed_out`, an incomplete sequence is settled instead (a lone
    // ESC becomes the Esc key, a cut-off sequence is dropped with its rest).
    std::optional<Keystroke> Next(bool escape_timed_out = false);

    // True when the bytes end in an incomplete sequence that only more bytes
    // or the escape timeout can settle.
    bool waiting() const;
    std::size_t buffered() const { return buffer_.size(); }

    // True while the parser swallows what comes as the rest of an answer
    // (a string not yet ended, a control sequence cut by a pause), over any
    // pause. DropHeldAnswer gives it up, so that what follows is typing
    // again: the host calls it when the answer has taken too long.
    bool holding_answer() const { return skipping_ || in_string_ || string_escape_; }
    void DropHeldAnswer();
    // True once an answer to the primary device attributes (CSI ? ... c)
    // was skipped since the last call: the terminal has answered every
    // question asked before it.
    bool TakeDeviceAttributes();

  private:
    // kOverlong: a control sequence past kMaxSequenceBytes, skipped up to
    // its final byte even when that comes in a later read.
    // kString: the start of a string sequence, whose body is skipped.
    enum class Parse { kKey, kSkip, kIncomplete, kOverlong, kString };
    Parse ParseOne(std::size_t& length, Keystroke& key) const;
    Parse ParseEscape(std::size_t& length, Keystroke& key) const;

    // Drops the rest of an overlong sequence; false when the bytes ran out
    // before its end.
    bool SkipRestOfSequence();
    // Drops the body of a string sequence up to its end; false when the
    // bytes ran out first.
    bool SkipRestOfString();

    std::string buffer_;
    bool skipping_ = false;
    bool in_string_ = false;      // inside a string sequence's body
    bool string_escape_ = false;  // ... whose last byte was an ESC, now dropped
    bool device_attributes_ = false;
};

// Moves every keystroke the parser can settle into the BIOS buffer. One that
// finds the buffer full is dropped, as the BIOS drops a key typed into a full
// buffer: the parser keeps no backlog, so the keys typed after a long paste
// (Esc) are the next ones the program reads once it has room. Returns the
// number of keystrokes dropped.
std::size_t DeliverKeys(KeyParser& parser, Keyboard& keyboard, bool escape_timed_out);

}  // namespace vague::host::term
