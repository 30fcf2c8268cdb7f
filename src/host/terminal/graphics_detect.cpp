/*
 * Finds out how a terminal can show pictures, by asking it and reading the answers out of the same
 * stream that brings key presses. ProbeTerminal writes the queries and feeds what it reads to an
 * AnswerParser until the expected number of DA1 answers has come, time runs out, the caller
 * interrupts or the input fails. The parser keeps the answers and sets other input aside for the
 * caller. ChooseProtocol and CellSize then work from their arguments alone, without input or
 * output, and TmuxPassesThrough asks the tmux program separately.
 */
#include "host/terminal/graphics_detect.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vague::host::term {

namespace {
constexpr char kEsc = '\x1b';

// The kitty query: a one-pixel picture that is only checked (a=q), never
// stored, under an id of our own.
constexpr std::string_view kKittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// XTSMGRAPHICS: colour registers set to 256, then read; the largest sixel
// picture read.
constexpr std::string_view kSixelQueries = "\x1b[?1;3;256S\x1b[?1;1S\x1b[?2;4S";
constexpr std::string_view kCellQuery = "\x1b[16t";
// Sent last: terminals answer in order, so the DA1 answer tells that the ones before it have come
// or will not come.
constexpr std::string_view kDa1 = "\x1b[c";

// An empty number counts as 0: "1;;256" gives 1, 0, 256, and no text at all gives a single 0, so
// the result is never empty. Digits stop counting once a number reaches a million, which keeps int
// from overflowing.
std::vector<int> Numbers(std::string_view params) {
    std::vector<int> numbers(1, 0);
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            int& n = numbers.back();
            if (n < 1'000'000)
                n = n * 10 + (c - '0');
        } else if (c == ';' || c == ':') {
            if (numbers.size() >= 32)
                break;
            numbers.push_back(0);
        }
    }
    return numbers;
}

bool IsString(char kind) {
    return kind == '_' || kind == 'P' || kind == ']' || kind == '^' || kind == 'X';
}

bool IsParameter(std::uint8_t c) {
    return c >= 0x20 && c <= 0x3F;
}

// The monotonic clock, so that setting the system time cannot stretch or cut a deadline.
std::int64_t NowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}
}  // namespace

std::string TmuxPassthrough(std::string_view bytes) {
    std::string out = "\x1bPtmux;";
    out.reserve(bytes.size() + bytes.size() / 16 + 16);
    for (char c : bytes) {
        // An escape inside the passthrough is doubled, or tmux could take it for the end of the
        // string: ESC [ c goes out as ESC P tmux; ESC ESC [ c ESC \.
        if (c == kEsc)
            out += kEsc;
        out += c;
    }
    out += "\x1b\\";
    return out;
}

std::string GraphicsQueries(bool tmux) {
    std::string queries;
    queries += kKittyQuery;
    queries += kSixelQueries;
    queries += kCellQuery;
    queries += kDa1;
    if (!tmux)
        return queries;
    // tmux answers its own DA1 at once: the outer terminal's answers, when
    // they pass through, come after it.
    return TmuxPassthrough(queries) + std::string(kDa1);
}

// False only on a clear no: when tmux cannot be started, fails, runs out of time or prints
// nothing, the result is true.
bool TmuxPassesThrough(int timeout_ms) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return true;
    std::string format = "#{allow-passthrough}";
    std::string target;
    const char* pane = std::getenv("TMUX_PANE");
    std::vector<char*> argv = {const_cast<char*>("tmux"), const_cast<char*>("display-message"),
                               const_cast<char*>("-p")};
    if (pane && *pane) {
        target = pane;
        argv.push_back(const_cast<char*>("-t"));
        argv.push_back(target.data());
    }
    argv.push_back(format.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with the signals at their defaults, none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "tmux", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // With the parent's write end still open, read would never report the end of the child's
    // output.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return true;
    }
    std::string answer;
    std::int64_t deadline = NowMs() + timeout_ms;
    bool ended = false;
    for (;;) {
        std::int64_t left = deadline - NowMs();
        if (left <= 0)
            break;
        struct pollfd p = {fds[0], POLLIN, 0};
        int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[64];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        // Reads on after enough is kept, so that the child does not block on a full pipe.
        if (answer.size() < 64)
            answer.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    if (!ended)
        kill(pid, SIGKILL);  // a tmux that does not answer is not waited for
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return true;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    // A flag gives 0 or 1; a later tmux may name its choice (off, on, all).
    return answer != "0" && answer != "off";
}

// Measures the sequence at the front of buffer_, which must not be empty: the result is its
// length, or 0 while more bytes are needed. `answer` tells Feed to interpret it rather than pass
// it on; with `overlong` the length is only a sign to start skipping.
std::size_t AnswerParser::Sequence(bool& answer, bool& overlong) const {
    answer = false;
    overlong = false;
    const std::size_t size = buffer_.size();
    if (buffer_[0] != kEsc)
        return 1;
    if (size < 2)
        return 0;
    // The end of the sequence (one past its last byte), 0 while it has not
    // come; one longer than any answer is skipped to its end, found the
    // same way by SkipOverlong however the bytes are cut.
    auto settle = [&](std::size_t end) -> std::size_t {
        if (end == 0 && size > kMaxAnswerBytes)
            end = size;
        if (end > kMaxAnswerBytes) {
            overlong = true;
            return 2;
        }
        return end;
    };
    char kind = buffer_[1];
    if (IsString(kind)) {
        std::size_t end = 0;
        // An escape as the last byte so far leaves the end open, as the next byte may make it ST.
        // Followed by something other than a backslash, it cuts the string off and stays in the
        // buffer for the next sequence.
        for (std::size_t i = 2; i < size && end == 0; ++i) {
            if (buffer_[i] == '\x07' && kind == ']')
                end = i + 1;
            else if (buffer_[i] == kEsc && i + 1 < size)
                end = buffer_[i + 1] == '\\' ? i + 2 : i;  // ST, or cut off
            else if (buffer_[i] == kEsc)
                break;
        }
        end = settle(end);
        // Every whole string counts, even of a kind Interpret ignores, so it does not end up among
        // the key presses.
        answer = end > 0 && !overlong;
        return end;
    }
    if (kind == '[') {
        std::size_t i = 2;
        while (i < size && IsParameter(std::uint8_t(buffer_[i])))
            ++i;
        std::size_t end = settle(i < size ? i + 1 : 0);
        if (end == 0 || overlong)
            return end;
        char final_byte = buffer_[i];
        // For ESC [ ? 62 ; 4 c, i is 7, the length 8 and params "?62;4". The ? and the final byte
        // tell answers from keys such as ESC [ A.
        std::string_view params(buffer_.data() + 2, i - 2);
        bool is_private = !params.empty() && params[0] == '?';
        if (is_private && (final_byte == 'c' || final_byte == 'S'))
            answer = true;
        else if (final_byte == 't' && !is_private && params.size() > 1 &&
                 (params[0] == '4' || params[0] == '6') && params[1] == ';')
            answer = true;
        return end;
    }
    // Any other escape (a key with Alt, an SS3 key) is no answer: the key
    // decoder reads it from here.
    return 1;
}

// Drops bytes up to the end of the sequence whose kind is in skipping_. True once the end is
// found, with the bytes after it left in the buffer; false when more input is needed.
bool AnswerParser::SkipOverlong() {
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        auto c = std::uint8_t(buffer_[i]);
        std::size_t end;
        if (skipping_ == '[') {
            if (IsParameter(c))
                continue;
            end = i + 1;
        } else if (c == 0x07 && skipping_ == ']') {
            end = i + 1;
        } else if (c == 0x1B) {
            if (i + 1 >= buffer_.size()) {
                buffer_.erase(0, i);  // perhaps the first half of ST
                return false;
            }
            end = buffer_[i + 1] == '\\' ? i + 2 : i;
        } else {
            continue;
        }
        buffer_.erase(0, end);
        skipping_ = 0;
        return true;
    }
    buffer_.clear();
    return false;
}

// Takes only whole sequences that Sequence marked as answers, and relies on its checks: a CSI has
// a final byte, and one ending in c or S starts its parameters with ?.
void AnswerParser::Interpret(std::string_view s) {
    char kind = s[1];
    if (kind == '_') {
        // ESC _ G keys ; message ESC \ : "OK" from a terminal with kitty
        // pictures, an error code otherwise.
        std::string_view body = s.substr(2);
        if (body.size() >= 2 && body.substr(body.size() - 2) == "\x1b\\")
            body.remove_suffix(2);
        if (body.empty() || body[0] != 'G')
            return;
        std::size_t semicolon = body.find(';');
        if (semicolon == std::string_view::npos)
            return;
        std::string_view keys = body.substr(1, semicolon - 1);
        std::string_view message = body.substr(semicolon + 1);
        if (keys.find("i=31") != std::string_view::npos && message.substr(0, 2) == "OK")
            answers_.kitty = true;
        return;
    }
    if (kind != '[')
        return;
    char final_byte = s.back();
    std::string_view params = s.substr(2, s.size() - 3);
    if (final_byte == 'c') {
        std::vector<int> n = Numbers(params.substr(1));
        // The first number is the terminal's class, so the search for 4, sixel, starts at the
        // second: ESC [ ? 62 ; 4 c has it.
        for (std::size_t i = 1; i < n.size(); ++i) {
            if (n[i] == 4)
                answers_.sixel = true;
        }
        answers_.finished = true;
        if (answers_.device_attributes < 1'000'000)
            ++answers_.device_attributes;
    } else if (final_byte == 'S') {
        // CSI ? item ; status ; values S, status 0 for success.
        std::vector<int> n = Numbers(params.substr(1));
        if (n.size() >= 3 && n[1] == 0) {
            if (n[0] == 1)
                answers_.color_registers = n[2];
            else if (n[0] == 2 && n.size() >= 4) {
                answers_.max_width = n[2];
                answers_.max_height = n[3];
            }
        }
    } else if (final_byte == 't') {
        std::vector<int> n = Numbers(params);
        // Height comes before width: ESC [ 6 ; 16 ; 8 t means cells 8 wide and 16 high.
        if (n.size() >= 3 && n[0] == 6 && n[1] > 0 && n[2] > 0) {
            answers_.cell_height = n[1];
            answers_.cell_width = n[2];
        }
    }
}

// Input may be cut anywhere: an unfinished sequence stays in buffer_ until the next call or
// Finish.
void AnswerParser::Feed(std::string_view bytes) {
    buffer_.append(bytes);
    if (skipping_ && !SkipOverlong())
        return;
    std::size_t at = 0;
    while (at < buffer_.size()) {
        if (buffer_[at] != kEsc) {
            std::size_t next = buffer_.find(kEsc, at);
            if (next == std::string::npos)
                next = buffer_.size();
            other_.append(buffer_, at, next - at);
            at = next;
            continue;
        }
        buffer_.erase(0, at);
        at = 0;
        bool answer = false, overlong = false;
        std::size_t length = Sequence(answer, overlong);
        if (length == 0)
            return;
        if (overlong) {
            // No answer of ours is that long: skipped to its end.
            skipping_ = buffer_[1];
            // Removes the two opening bytes, or SkipOverlong would take the sequence's own escape
            // for its end.
            buffer_.erase(0, 2);
            if (!SkipOverlong())
                return;
            continue;
        }
        if (answer)
            Interpret(std::string_view(buffer_).substr(0, length));
        else
            other_.append(buffer_, 0, length);
        at = length;
    }
    buffer_.clear();
}

// A sequence still unfinished, such as the lone escape of the Esc key, is handed back as input;
// the rest of an overlong one is dropped.
void AnswerParser::Finish() {
    if (!skipping_)
        other_ += buffer_;
    skipping_ = 0;
    buffer_.clear();
}

std::string AnswerParser::TakeOther() {
    std::string taken;
    taken.swap(other_);
    return taken;
}

// A mode other than auto wins without a look at the answers. With auto, kitty goes before sixel,
// and 0 colour registers means the terminal gave no number.
Protocol ChooseProtocol(GraphicsMode mode, const GraphicsAnswers& answers, bool probed) {
    switch (mode) {
        case GraphicsMode::kBlocks:
            return Protocol::kBlocks;
        case GraphicsMode::kKitty:
            return Protocol::kKitty;
        case GraphicsMode::kSixel:
            return Protocol::kSixel;
        case GraphicsMode::kAuto:
            break;
    }
    // Auto draws real pixels only with a cell size from the terminal's own answer; the size
    // CellSize can work out from the window does not count here.
    if (!probed || answers.cell_width <= 0 || answers.cell_height <= 0)
        return Protocol::kBlocks;
    if (answers.kitty)
        return Protocol::kKitty;
    // Fewer than 256 registers cannot show the picture's palette.
    if (answers.sixel && (answers.color_registers == 0 || answers.color_registers >= 256))
        return Protocol::kSixel;
    return Protocol::kBlocks;
}

// The terminal's own answer goes first, then the window's pixels over its cells, rounded down
// (1285 over 80 columns gives 16). 0 by 0 means unknown, which PlaceGraphics turns into scale 0.
void CellSize(const GraphicsAnswers& answers, int pixel_width, int pixel_height, int columns,
              int rows, int& cell_width, int& cell_height) {
    if (answers.cell_width > 0 && answers.cell_height > 0) {
        cell_width = answers.cell_width;
        cell_height = answers.cell_height;
    } else if (pixel_width > 0 && pixel_height > 0 && columns > 0 && rows > 0 &&
               pixel_width / columns > 0 && pixel_height / rows > 0) {
        cell_width = pixel_width / columns;
        cell_height = pixel_height / rows;
    } else {
        cell_width = 0;
        cell_height = 0;
    }
}

GraphicsAnswers ProbeTerminal(int in_fd, int out_fd, bool tmux, int timeout_ms, std::string& other,
                              bool (*interrupted)()) {
    AnswerParser parser;
    std::string queries = GraphicsQueries(tmux);
    // In tmux, tmux's own DA1 answer comes first, the terminal's last.
    const int expected = tmux ? 2 : 1;
    std::size_t written = 0;
    std::int64_t deadline = NowMs() + timeout_ms;
    while (parser.answers().device_attributes < expected && !(interrupted && interrupted())) {
        std::int64_t left = deadline - NowMs();
        if (left <= 0)
            break;
        struct pollfd fds[2] = {{in_fd, POLLIN, 0}, {out_fd, POLLOUT, 0}};
        // Output is watched only while query bytes are left; afterwards it would nearly always be
        // ready and the loop would spin.
        nfds_t count = written < queries.size() ? 2 : 1;
        int ready = poll(fds, count, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (count == 2 && (fds[1].revents & POLLOUT)) {
            ssize_t n = write(out_fd, queries.data() + written, queries.size() - written);
            if (n > 0)
                written += std::size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[1024];
            ssize_t n = read(in_fd, buffer, sizeof buffer);
            if (n > 0)
                parser.Feed(std::string_view(buffer, std::size_t(n)));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    // Must come before TakeOther, or the bytes of a half-read sequence would be lost to the
    // caller.
    parser.Finish();
    other += parser.TakeOther();
    GraphicsAnswers answers = parser.answers();
    // The parser sets `finished` at the first DA1 answer, which in tmux is only tmux's own, so it
    // is worked out again from the count.
    answers.finished = answers.device_attributes >= expected;
    return answers;
}

}  // namespace vague::host::term
