// Fuzz target: any bytes as a terminal's answers to the graphics questions,
// through the AnswerParser, and through the key decoder as answers that come
// too late.
//
// The first byte seeds the cutting of the rest into chunks of 1 to 16
// bytes. The answers read and the bytes handed on to the key decoder must be
// the same as when all the bytes come at once, the parser must never hold
// more than its longest answer, and the key decoder, fed the same bytes in
// the same chunks, must settle everything at the escape timeout and, with
// a held answer given up, read the next key typed.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/graphics_detect.h"
#include "host/terminal/keys.h"

namespace {

using vague::host::term::AnswerParser;
using vague::host::term::GraphicsAnswers;

bool Same(const GraphicsAnswers& a, const GraphicsAnswers& b) {
    return a.finished == b.finished && a.device_attributes == b.device_attributes &&
           a.sixel == b.sixel && a.kitty == b.kitty && a.color_registers == b.color_registers &&
           a.max_width == b.max_width && a.max_height == b.max_height &&
           a.cell_width == b.cell_width && a.cell_height == b.cell_height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::uint32_t state = data[0] * 2654435761u + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    AnswerParser whole;
    whole.Feed(bytes);
    whole.Finish();
    std::string whole_other = whole.TakeOther();

    AnswerParser chunked;
    vague::host::term::KeyParser keys;
    std::string chunked_other;
    std::size_t at = 0;
    while (at < bytes.size()) {
        state = state * 1103515245u + 12345u;
        std::size_t n = 1 + (state >> 16) % 16;
        std::string_view chunk = bytes.substr(at, n);
        at += n;
        chunked.Feed(chunk);
        chunked_other += chunked.TakeOther();
        keys.Feed(chunk);
        while (keys.Next(false)) {
        }
        if (keys.buffered() > AnswerParser::kMaxAnswerBytes + 64)
            std::abort();
    }
    chunked.Finish();
    chunked_other += chunked.TakeOther();
    if (!Same(whole.answers(), chunked.answers()) || whole_other != chunked_other)
        std::abort();
    for (int i = 0; i < 64 && (keys.buffered() != 0 || keys.waiting()); ++i) {
        while (keys.Next(true)) {
        }
    }
    if (keys.buffered() != 0 || keys.waiting())
        std::abort();
    // An answer whose end never came, once given up, holds no key typed
    // after it.
    keys.DropHeldAnswer();
    keys.Feed(" ");
    std::optional<vague::Keystroke> space = keys.Next(false);
    if (keys.holding_answer() || !space || !(*space == vague::host::term::KeystrokeOfChar(' ')))
        std::abort();
    return 0;
}
