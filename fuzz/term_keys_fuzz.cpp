// Fuzz target: any bytes as what a terminal sends, through the terminal
// host's KeyParser.
//
// The first byte seeds the cutting of the rest into chunks of 1 to 16
// bytes, fed one by one as reads from a terminal come. After each chunk the
// parser gives every key it can. The keys must be the same as when all the
// bytes come at once: where a read ends must not change what was typed. At
// the end the escape timeout settles what is left, after which nothing may
// remain. Each call must make progress, so that no input loops forever.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/terminal/keys.h"

namespace {

using vague::Keystroke;
using vague::host::term::KeyParser;

// Takes every key the parser gives, then with the timeout settles the rest.
void Drain(KeyParser& parser, std::vector<Keystroke>& keys, bool timeout) {
    for (;;) {
        std::size_t before = parser.buffered();
        std::optional<Keystroke> key = parser.Next(timeout);
        if (key) {
            if (parser.buffered() >= before)
                std::abort();  // a key must use up bytes
            keys.push_back(*key);
            continue;
        }
        if (!timeout && parser.buffered() != before)
            continue;  // skipped an unknown sequence
        if (timeout && parser.buffered() != 0) {
            if (parser.buffered() >= before)
                std::abort();  // the timeout settles something each time
            continue;
        }
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::uint32_t state = data[0] * 2654435761u + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyParser whole;
    whole.Feed(bytes);
    std::vector<Keystroke> whole_keys;
    Drain(whole, whole_keys, false);
    Drain(whole, whole_keys, true);
    if (whole.buffered() != 0 || whole.waiting())
        std::abort();

    KeyParser chunked;
    std::vector<Keystroke> chunked_keys;
    std::size_t at = 0;
    while (at < bytes.size()) {
        state = state * 1103515245u + 12345u;
        std::size_t n = 1 + (state >> 16) % 16;
        chunked.Feed(bytes.substr(at, n));
        at += n;
        Drain(chunked, chunked_keys, false);
    }
    Drain(chunked, chunked_keys, true);
    if (chunked.buffered() != 0 || chunked.waiting())
        std::abort();
    if (chunked_keys != whole_keys)
        std::abort();
    return 0;
}
