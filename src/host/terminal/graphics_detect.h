#pragma once
// Which picture protocol a terminal speaks, asked once at the start.
//
// The questions go out in one write, the answer to the primary device
// attributes (DA1) last, as every terminal answers DA1 and answers in
// order: the kitty graphics query (a=q, answered "OK" by a terminal that
// shows kitty pictures), XTSMGRAPHICS to raise the sixel colour registers
// to 256 and to read them and the largest sixel picture, the cell size in
// pixels (CSI 16 t), then DA1 (whose attribute 4 is sixel). The answers are
// read until DA1's or a timeout that allows for a slow link (an answer that
// never comes costs one timeout, never a hang); whatever else arrives
// meanwhile (keys typed by the user) is handed on to the key decoder.
// Inside tmux every question is wrapped in tmux's passthrough, so only the
// outer terminal answers, and only when tmux lets it through; a DA1 of its
// own follows, which tmux answers itself at once. tmux is asked first
// whether it lets them through (its allow-passthrough): when it does not,
// nothing is asked, and when it does, the reading ends at the second DA1
// answer, the outer terminal's.

#include <string>
#include <string_view>

namespace vague::host::term {

enum class GraphicsMode { kAuto, kKitty, kSixel, kBlocks };  // --graphics=
enum class Protocol { kBlocks, kKitty, kSixel };             // what is drawn

struct GraphicsAnswers {
    bool finished = false;      // DA1's answer came (the last one expected)
    int device_attributes = 0;  // DA1 answers read (tmux's own and the terminal's)
    bool sixel = false;         // DA1 lists attribute 4
    bool kitty = false;         // the kitty query was answered OK
    int color_registers = 0;    // sixel colour registers, 0 when not told
    int max_width = 0;          // the largest sixel picture, 0 when not told
    int max_height = 0;
    int cell_width = 0;  // a cell in pixels (CSI 16 t), 0 when not told
    int cell_height = 0;
};

// The bytes of every question, wrapped for tmux with `tmux` (then followed
// by a DA1 for tmux itself).
std::string GraphicsQueries(bool tmux);

// Inside tmux: false when tmux says that it keeps passthrough sequences from
// the terminal (allow-passthrough off); true when it lets them through, and
// when it cannot be told (a tmux older than the option passes everything).
// Asks `tmux display-message` for the pane of TMUX_PANE, for at most
// `timeout_ms`.
bool TmuxPassesThrough(int timeout_ms);

// Wraps `bytes` in tmux's passthrough: DCS "tmux;", every ESC doubled, ST.
std::string TmuxPassthrough(std::string_view bytes);

// Reads the answers as they come, in reads cut anywhere.
class AnswerParser {
  public:
    // The longest answer kept while its end has not come; a longer one is
    // no answer of ours and is dropped.
    static constexpr std::size_t kMaxAnswerBytes = 512;

    void Feed(std::string_view bytes);
    bool finished() const { return answers_.finished; }
    const GraphicsAnswers& answers() const { return answers_; }
    // The bytes that were no answer (keys), in order; taking clears them.
    // After the end, whatever is held back (a sequence not yet complete)
    // counts as such bytes too.
    std::string TakeOther();
    // Ends the reading: bytes held back go to the other bytes.
    void Finish();

  private:
    // Length of the sequence at `buffer_` start, 0 when it is incomplete.
    // `overlong`: longer than any answer (then 2, its introducer).
    std::size_t Sequence(bool& answer, bool& overlong) const;
    // Drops the rest of an overlong sequence; false when the bytes ran out
    // before its end.
    bool SkipOverlong();
    void Interpret(std::string_view sequence);

    GraphicsAnswers answers_;
    std::string buffer_;
    std::string other_;
    char skipping_ = 0;  // the kind of overlong sequence being skipped
};

// The protocol to draw with. `probed`: the answers are the terminal's (not
// an empty set for a terminal that was not asked). A cell size is needed:
// auto without one keeps half blocks.
Protocol ChooseProtocol(GraphicsMode mode, const GraphicsAnswers& answers, bool probed);

// The cell size in pixels: the answer, else the pixel size of the window
// (TIOCGWINSZ) divided by the cells, else 0 x 0.
void CellSize(const GraphicsAnswers& answers, int pixel_width, int pixel_height, int columns,
              int rows, int& cell_width, int& cell_height);

// Asks the terminal (in raw mode) and reads its answers for at most
// `timeout_ms`, or until `interrupted` (when given) says so after a signal.
// Bytes that were no answer are appended to `other`.
GraphicsAnswers ProbeTerminal(int in_fd, int out_fd, bool tmux, int timeout_ms, std::string& other,
                              bool (*interrupted)() = nullptr);

}  // namespace vague::host::term
