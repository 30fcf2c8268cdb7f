/*
 * Turns the program's arguments into one Options value or the first error message, and builds the
 * help text from the same option table. ParseCommandLine looks each option up in kOptions and
 * hands its value to that row's parser, which judges it alone and stores it in Options. After the
 * last argument CheckOptions tests the options against each other and fills in what depends on
 * several of them, such as the display, the recording's size and the keys typed at the start.
 * Those checks learn what was typed from Options::given, which holds names from the table. For
 * parsers and checks alike, an empty string means success.
 */
#include "launch/cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "app/wave_settings.h"
#include "platform/cp437.h"
#include "platform/pstring.h"
#include "record/frame.h"

namespace vague::launch {

namespace {

// A decimal number without sign or blanks within [min, max].
bool ParseNumber(std::string_view text, std::uint64_t min, std::uint64_t max,
                 std::uint64_t& value) {
    if (text.empty())
        return false;
    // from_chars into an unsigned type takes no sign, no blanks and no 0x, and reports a number
    // too big for 64 bits as an error. It stops at the first character that is no digit, so "12a"
    // parses as 12 and only the test of end refuses it. A number outside [min, max] is still
    // written to value: callers use it only after true.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

// A real-mode PC has 640 KiB of conventional memory, so no more can be free.
constexpr std::uint64_t kMaxMemoryBytes = 655360;
// The virtual refresh is 70 Hz: no more frames than that can be drawn.
constexpr std::uint64_t kMaxFps = 70;
// The largest side of a recorded frame.
constexpr std::uint64_t kMaxRecordSide = 4096;
// The longest --duration: an hour.
constexpr std::uint64_t kMaxDurationMs = 3600000;

// SECONDS with at most three decimals ("3", "2.5", "0.125"), in
// milliseconds from 1 to `max_ms`.
bool ParseMilliseconds(std::string_view text, std::uint64_t max_ms, std::uint64_t& ms) {
    // For "2.5" the whole part is "2" and the fraction "5"; for "3" find gives npos, so substr
    // takes the entire text and the fraction stays empty.
    std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    // "3." is refused here, a dot promising decimals that do not come; ".5" is refused below,
    // because ParseNumber takes no empty whole part. Seven digits at most keep w * 1000 far from
    // overflow.
    if (whole.size() > 7 || fraction.size() > 3 ||
        (dot != std::string_view::npos && fraction.empty()))
        return false;
    std::uint64_t w = 0, f = 0;
    if (!ParseNumber(whole, 0, 9999999, w))
        return false;
    if (!fraction.empty() && !ParseNumber(fraction, 0, 999, f))
        return false;
    // Pads the fraction to three digits, so that it counts thousandths: in "2.5" f goes 5, 50, 500
    // and ms becomes 2500, while in "0.125" it is 125 already and the loop does not run.
    for (std::size_t i = fraction.size(); i < 3; ++i)
        f *= 10;
    ms = w * 1000 + f;
    return ms >= 1 && ms <= max_ms;
}

// BYTES, or a whole number of K (1000 bytes) or M (1000000 bytes).
bool ParseSize(std::string_view text, std::uint64_t& bytes) {
    // The unit doubles as the mark that a suffix was found: it stays 1 for plain bytes, and only
    // another value removes the last character. "2M" leaves "2" with unit 1000000; a bare "K"
    // leaves nothing, which ParseNumber refuses.
    std::uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k'))
        unit = 1000;
    else if (!text.empty() && (text.back() == 'M' || text.back() == 'm'))
        unit = 1000000;
    if (unit != 1)
        text.remove_suffix(1);
    std::uint64_t n;
    // Dividing the limit by the unit keeps n * unit at or below 2 to the 50th, so the product
    // cannot overflow: with M, n may be at most 1125899906. Zero is refused, as is "1.5M", since
    // only whole numbers pass.
    if (!ParseNumber(text, 1, (std::uint64_t(1) << 50) / unit, n))
        return false;
    bytes = n * unit;
    return true;
}

// No key script needs more: a million snapshots take under 10 MB.
constexpr std::size_t kMaxScriptFileBytes = 64u << 20;

// The script of --keys=@FILE: the file's text ("-": standard input).
bool ReadScriptFile(std::string_view name, std::string& text, std::string& error) {
    // The view need not end in a zero byte, which fopen wants, hence the copy. A file really
    // called "-" can still be named as "./-".
    std::string path(name);
    bool from_stdin = path == "-";
    if (path.empty()) {
        error = "give a file after @ (--keys=@FILE, or @- for standard input)";
        return false;
    }
    std::FILE* f = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string shown = from_stdin ? std::string("standard input") : path;
    text.clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        // A full buffer means there may be more to read; a short count means the end or an error,
        // and only ferror tells the two apart. The bytes of a short read are appended before that
        // test, so the tail of the file is kept.
        std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        text.append(buffer, n);
        // Tested after each block, so the text outgrows the limit by one buffer at most before
        // reading stops. This also ends the reading of an endless standard input.
        if (text.size() > kMaxScriptFileBytes) {
            error = "the key script in " + shown + " is longer than 64 MiB";
            ok = false;
            break;
        }
        if (n < sizeof buffer) {
            if (std::ferror(f)) {
                error = "cannot read " + shown + ": " + std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    // The failures inside the loop leave it with break instead of returning, so a file that was
    // opened is closed on every path. Standard input was not opened here and stays open.
    if (!from_stdin)
        std::fclose(f);
    return ok;
}

// Declared ahead because Parser names Option in its signature while Option holds a Parser.
struct Option;
// Parses `value` into the options; returns an error message or "".
using Parser = std::string (*)(const Option& self, std::string_view value, Options& o);

// One option of the command line. A row without a parser is one more line
// of --help for the option named above it.
struct Option {
    std::string_view name;                     // "--fps"
    std::string_view value_name;               // "N"; empty: a flag, which takes no value
    std::span<const std::string_view> values;  // the values it takes, when they are a list
    Owner owner;
    Parser parse;
    std::string_view help = {};            // one paragraph, wrapped by HelpText
    std::string_view synopsis = {};        // --help's left column; empty: NAME=VALUE
    bool file_value = false;               // the value names a file or a folder
    std::string_view missing = {};         // the message without a value, if not the usual one
    std::string (*help_from)() = nullptr;  // the help, made from another table
};

// The name comes from the row, so a parser that serves two rows, as the one of -window-id and
// --window-id does, reports the spelling the user typed.
std::string BadValue(const Option& self, std::string_view value, std::string_view expected) {
    return "bad value '" + std::string(value) + "' for " + std::string(self.name) + " (" +
           std::string(expected) + ")";
}

// "--graphics=auto|kitty|sixel|blocks", or "--fps=N".
std::string Form(const Option& self) {
    // A list of values takes precedence over value_name: --display has both and shows as its three
    // values, while --fps, without a list, shows as --fps=N.
    std::string form = std::string(self.name) + "=";
    if (self.values.empty())
        return form + std::string(self.value_name);
    for (std::size_t i = 0; i < self.values.size(); ++i)
        form += (i ? "|" : "") + std::string(self.values[i]);
    return form;
}

// Used where no value came at all and also by parsers that treat an empty value the same way, such
// as --record= and --convert=.
std::string NeedsValue(const Option& self) {
    if (!self.missing.empty())
        return std::string(self.missing);
    return "option " + std::string(self.name) + " needs a value (" + Form(self) + ")";
}

// "a, b or c" (or "a, b and c").
std::string Alternatives(std::span<const std::string_view> values, std::string_view last = " or ") {
    // Only the separator before the final item is `last`, so three values give "a, b or c", two
    // give "a or b", and a single one stands alone.
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += i + 1 == values.size() ? last : ", ";
        text += values[i];
    }
    return text;
}

// The index of `value` among the option's values, or nothing.
std::optional<std::size_t> Choice(const Option& self, std::string_view value) {
    // The comparison is exact, case included. The index found here selects from the kIs array in
    // the calling parser, so each list of names and its kIs must keep the same order and length; a
    // value added to one alone would pick the wrong setting or read past the end.
    for (std::size_t i = 0; i < self.values.size(); ++i) {
        if (value == self.values[i])
            return i;
    }
    return std::nullopt;
}

// ---- the options of every run -----------------------------------------

constexpr std::string_view kDisplays[] = {"window", "terminal", "headless"};
// There is no spelling for Display::kAuto: it is what remains when the option is not given, and
// the later checks read it as a free choice. CheckOptions also indexes kDisplays by the enum's
// value, so reordering the names affects more than this parser.
std::string ParseDisplay(const Option& self, std::string_view value, Options& o) {
    static constexpr Display kIs[] = {Display::kWindow, Display::kTerminal, Display::kHeadless};
    auto i = Choice(self, value);
    if (!i)
        return BadValue(self, value, Alternatives(self.values));
    o.display = kIs[*i];
    return "";
}

constexpr std::string_view kPaces[] = {"display", "exact"};
std::string ParsePace(const Option& self, std::string_view value, Options& o) {
    static constexpr host::PaceMode kIs[] = {host::PaceMode::kDisplay, host::PaceMode::kExact};
    auto i = Choice(self, value);
    if (!i)
        return BadValue(self, value, Alternatives(self.values));
    o.pace = kIs[*i];
    return "";
}

std::string ParseKeys(const Option&, std::string_view value, Options& o) {
    std::string text(value);
    std::string error;
    // ReadScriptFile runs only for a value that begins with @ and then replaces the text, so a
    // script typed directly and one from a file go through the same parser below. "@-" passes "-"
    // on, which is standard input.
    if (!value.empty() && value.front() == '@' && !ReadScriptFile(value.substr(1), text, error))
        return "--keys: " + error;
    host::KeyScript script;
    if (!host::ParseKeyScript(text, script, error))
        return "--keys: " + error;
    // Stored only when the whole script parsed, and as a whole: a second --keys replaces the first
    // one instead of adding to it.
    o.keys = std::move(script);
    return "";
}

// The upper bound keeps the conversion to 32 bits exact. The limit is also spelled out as text in
// the message, so the two have to change together.
std::string ParseMemory(const Option& self, std::string_view value, Options& o) {
    std::uint64_t n;
    if (!ParseNumber(value, 0, kMaxMemoryBytes, n))
        return BadValue(self, value, "a number of bytes from 0 to 655360");
    o.machine.memory_bytes = std::uint32_t(n);
    return "";
}

constexpr std::string_view kVbeVersions[] = {"none", "1.0", "1.1", "1.2", "2.0", "3.0"};
std::string ParseVbe(const Option& self, std::string_view value, Options& o) {
    static constexpr VbeVersion kIs[] = {VbeVersion::kNone, VbeVersion::k1_0, VbeVersion::k1_1,
                                         VbeVersion::k1_2,  VbeVersion::k2_0, VbeVersion::k3_0};
    auto i = Choice(self, value);
    if (!i)
        return BadValue(self, value, Alternatives(self.values));
    o.machine.vbe = kIs[*i];
    return "";
}

// "0, 5 ... 315 or 319": the amplitudes the arrows reach from the start.
std::string AmplitudesReached(std::string_view before_or) {
    // The arrows move in whole steps but stop at the maximum, which need not be a multiple of the
    // step: with a maximum of 319 and a step of 5, 319 - 319 % 5 gives 315 as the last full step,
    // and 319 follows on its own.
    const wave::Setting& a = wave::kAmplitude;
    return std::to_string(a.min) + ", " + std::to_string(a.min + a.step) + " ... " +
           std::to_string(a.max - a.max % a.step) + std::string(before_or) + " or " +
           std::to_string(a.max);
}

// A function rather than a literal in the table, so that the ranges in --help follow the wave's
// settings when those change.
std::string WaveHelp() {
    const wave::Setting& f = wave::kFrequency;
    return "start the animation and type the arrows that set the amplitude A (" +
           AmplitudesReached("") + ") and frequency F (" + std::to_string(f.min) + "-" +
           std::to_string(f.max) + ")";
}

// Declared here because kOptions takes its address, while the body stands after the table.
std::string RecordHelp();

std::string ParseWave(const Option& self, std::string_view value, Options& o) {
    const wave::Setting& a = wave::kAmplitude;
    const wave::Setting& f = wave::kFrequency;
    // Splits at the first comma; in "40,3,1" the second part is "3,1", which is no number, so
    // extra commas are refused. The limits of the settings are passed as unsigned numbers, which
    // relies on no minimum being negative.
    std::size_t comma = value.find(',');
    std::uint64_t amplitude, frequency;
    if (comma == std::string_view::npos ||
        !ParseNumber(value.substr(0, comma), a.min, a.max, amplitude) ||
        !ParseNumber(value.substr(comma + 1), f.min, f.max, frequency))
        return BadValue(self, value,
                        "AMPLITUDE,FREQUENCY: amplitude " + std::to_string(a.min) + " to " +
                            std::to_string(a.max) + ", frequency " + std::to_string(f.min) +
                            " to " + std::to_string(f.max));
    // An amplitude within the range may still be one on which no number of arrow presses lands. It
    // has to be refused here, because AddStartKeys later reaches the setting purely by typing
    // arrows.
    if (!wave::Reachable(a, int(amplitude)))
        return BadValue(self, value,
                        "the arrows change the amplitude by " + std::to_string(a.step) + " from " +
                            std::to_string(a.start) + ": " + AmplitudesReached(","));
    o.record.wave = RecordOptions::Wave{int(amplitude), int(frequency)};
    return "";
}

// ---- the terminal's --------------------------------------------------------

constexpr std::string_view kColorDepths[] = {"truecolor", "256", "16"};
// Without this option o.terminal.colors keeps its initial value; unlike --graphics, this list has
// no "auto" with which to ask for the default again.
std::string ParseColors(const Option& self, std::string_view value, Options& o) {
    static constexpr host::term::ColorDepth kIs[] = {host::term::ColorDepth::kTrueColor,
                                                     host::term::ColorDepth::k256,
                                                     host::term::ColorDepth::k16};
    auto i = Choice(self, value);
    if (!i)
        return BadValue(self, value, Alternatives(self.values));
    o.terminal.colors = kIs[*i];
    return "";
}

std::string ParseFps(const Option& self, std::string_view value, Options& o) {
    std::uint64_t n;
    if (!ParseNumber(value, 1, kMaxFps, n))
        return BadValue(self, value, "a number of frames a second from 1 to 70");
    o.terminal.fps = int(n);
    return "";
}

constexpr std::string_view kGraphicsModes[] = {"auto", "kitty", "sixel", "blocks"};
std::string ParseGraphics(const Option& self, std::string_view value, Options& o) {
    static constexpr host::term::GraphicsMode kIs[] = {
        host::term::GraphicsMode::kAuto, host::term::GraphicsMode::kKitty,
        host::term::GraphicsMode::kSixel, host::term::GraphicsMode::kBlocks};
    auto i = Choice(self, value);
    if (!i)
        return BadValue(self, value, Alternatives(self.values));
    o.terminal.graphics = kIs[*i];
    return "";
}

// ---- the headless host's -----------------------------------------------------

std::string ParseDump(const Option& self, std::string_view value, Options& o) {
    // An empty name would still count as a folder given, since CheckOptions only asks whether
    // dump_dir is set before it lets a snap through.
    if (value.empty())
        return BadValue(self, value, "a folder");
    o.dump_dir = std::string(value);
    return "";
}

// ---- the recorder's ----------------------------------------------------

std::string ParseRecord(const Option& self, std::string_view value, Options& o) {
    // CheckRecordOptions reads an empty path as "no recording", so an empty value must not get
    // through. Path and format are set together, after the name has proved to have a known format.
    if (value.empty())
        return NeedsValue(self);
    std::optional<record::Format> format = record::FormatOf(value);
    if (!format)
        return BadValue(self, value, "a name ending in " + record::ExtensionList() + ", or -");
    o.record.path = std::string(value);
    o.record.format = *format;
    return "";
}

std::string ParseRecordSize(const Option& self, std::string_view value, Options& o) {
    // "native" contains no x and would fail the split below, so it is taken first. Otherwise the
    // first lower-case x divides the value: "640x480" gives 640 and 480, and a side of 0 or above
    // 4096 is refused. Whether the sides suit the format is left to CheckRecordOptions, as
    // --record may come later on the command line.
    if (value == "native") {
        o.record.width = 320;
        o.record.height = 200;
        return "";
    }
    std::size_t x = value.find('x');
    std::uint64_t w, h;
    if (x == std::string_view::npos || !ParseNumber(value.substr(0, x), 1, kMaxRecordSide, w) ||
        !ParseNumber(value.substr(x + 1), 1, kMaxRecordSide, h))
        return BadValue(self, value, "native, or WIDTHxHEIGHT from 1x1 to 4096x4096");
    o.record.width = int(w);
    o.record.height = int(h);
    return "";
}

// Converts the time to refreshes in integers, adding half the divisor before dividing so as to
// round to the nearest. One second is about 70.09 refreshes and gives 70; 2.5 seconds are about
// 175.2 and give 175. The shortest time, 0.001 s, would round to 0, which the lower bound lifts to
// 1, so a duration that was given is never empty.
std::string ParseDuration(const Option& self, std::string_view value, Options& o) {
    std::uint64_t ms;
    if (!ParseMilliseconds(value, kMaxDurationMs, ms))
        return BadValue(self, value, "SECONDS, from 0.001 to 3600, at most three decimals");
    // In whole refreshes, the nearest: 70.086 a second.
    o.record.duration_refreshes =
        std::max<std::uint64_t>(1, (ms * timing::kDotClockHz + 500 * timing::kDotsPerFrame) /
                                       (1000 * timing::kDotsPerFrame));
    return "";
}

// ParseSize yields at least 1, so max_bytes tests as true in CheckRecordOptions whenever the
// option was given.
std::string ParseMaxSize(const Option& self, std::string_view value, Options& o) {
    std::uint64_t bytes;
    if (!ParseSize(value, bytes))
        return BadValue(self, value,
                        "BYTES, or a whole number with K (1000 bytes) or M (1000000 bytes)");
    o.record.max_bytes = bytes;
    return "";
}

// The value can be ignored in flags like this one: ParseCommandLine has refused "--loop=x" before
// the parser is called. That --loop needs --record is checked at the end, so the two may come in
// either order.
std::string ParseLoop(const Option&, std::string_view, Options& o) {
    o.record.loop = true;
    return "";
}

std::string ParseQuiet(const Option&, std::string_view, Options& o) {
    o.record.quiet = true;
    return "";
}

std::string ParsePcxOnly(const Option&, std::string_view, Options& o) {
    o.pcx_only = true;
    return "";
}

// ---- the screensaver's (the window's) ----------------------------------

// An X window's id as frameworks pass it: decimal or 0x hexadecimal, not 0.
bool ParseWindowId(std::string_view text, std::uint64_t& id) {
    int base = 10;
    // from_chars does not know the 0x prefix, so it is cut off here and base 16 is passed instead:
    // "0x1a" gives 26. A bare "0x" is too short for this branch and fails as a decimal number. A
    // leading zero alone does not mean octal: "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    // An X id has 32 bits at most, and 0 names no window; anything else that parses completely is
    // accepted without asking the X server.
    return ec == std::errc() && end == text.data() + text.size() && id != 0 && id <= 0xffffffffu;
}

std::string ParseRoot(const Option&, std::string_view, Options& o) {
    // saver.on is what CheckSaverOptions looks at, so both ways of asking for the screensaver,
    // this one and a window id, have to set it.
    o.saver.on = o.saver.root = true;
    return "";
}

std::string ParseWindowIdOption(const Option& self, std::string_view value, Options& o) {
    if (!ParseWindowId(value, o.saver.window_id))
        return BadValue(self, value, "an X window: a number, decimal or 0x hexadecimal");
    o.saver.on = true;
    return "";
}

std::string ParsePictures(const Option& self, std::string_view value, Options& o) {
    // CheckSaverOptions takes an empty pictures_dir to mean that the option was not given.
    if (value.empty())
        return BadValue(self, value, "a folder");
    o.saver.pictures_dir = std::string(value);
    return "";
}

std::string ParsePictureSeconds(const Option& self, std::string_view value, Options& o) {
    std::uint64_t n;
    if (!ParseNumber(value, 1, 86400, n))
        return BadValue(self, value, "seconds from 1 to 86400");
    o.saver.picture_seconds = int(n);
    return "";
}

// ---- the converter's ---------------------------------------------------

std::string ParseConvert(const Option& self, std::string_view value, Options& o) {
    if (value.empty())
        return NeedsValue(self);
    // Setting convert makes CheckOptions stop after the converter's own checks. The input is not
    // known yet: it is the argument after the options, and CheckConvertOptions fills it in.
    o.convert = true;
    o.convert_request.output = std::string(value);
    return "";
}

constexpr std::string_view kFits[] = {"cover", "contain", "stretch"};
// The setting lives in convert_request but is not confined to --convert: a run accepts it too, as
// long as --pcx-only does not rule out converting.
std::string ParseFit(const Option& self, std::string_view value, Options& o) {
    static constexpr convert::FitMode kIs[] = {convert::FitMode::kCover, convert::FitMode::kContain,
                                               convert::FitMode::kStretch};
    auto i = Choice(self, value);
    if (!i)
        return BadValue(self, value, Alternatives(self.values));
    o.convert_request.settings.fit = kIs[*i];
    return "";
}

constexpr std::string_view kDithers[] = {"diffusion", "none"};
std::string ParseDither(const Option& self, std::string_view value, Options& o) {
    static constexpr convert::DitherMode kIs[] = {convert::DitherMode::kDiffusion,
                                                  convert::DitherMode::kNone};
    auto i = Choice(self, value);
    if (!i)
        return BadValue(self, value, Alternatives(self.values));
    o.convert_request.settings.dither = kIs[*i];
    return "";
}

// ---- what every command line has -----------------------------------------

std::string ParseHelp(const Option&, std::string_view, Options& o) {
    // Only a flag: parsing goes on and the checks still run. With "--help --nonsense" the result
    // therefore has both help set and an error, and the caller decides which one counts.
    o.help = true;
    return "";
}

std::string ParseVersion(const Option&, std::string_view, Options& o) {
    o.version = true;
    return "";
}

// Every option, in the order of --help. The help of --record and --wave is
// made from the format table and the wave's settings.
const Option kOptions[] = {
    {"--display", "HOST", kDisplays, Owner::kRun, ParseDisplay,
     "how to show the virtual PC (default: a window when there is a graphical display, else the "
     "terminal when standard input and output are terminals, else headless, which then needs "
     "--keys or --dump)",
     "--display=window|terminal|headless"},
    {"--keys",
     "SCRIPT",
     {},
     Owner::kRun,
     ParseKeys,
     "keystrokes to type (in any host), tokens separated by commas, blanks (spaces, tabs, line "
     "ends) around them ignored: key names (Esc Enter Backspace Tab Space Left Right Up Down Home "
     "End PgUp PgDn Ins Del F1..F10, in any case), \"text\" (typed character by character; \\\" "
     "and \\\\ inside), wait:N (let N refreshes begin; all waits add up to at most "
     "1000000000000) and snap (write a snapshot, needs --dump; at most 999999)"},
    {"--keys",
     "@FILE",
     {},
     Owner::kRun,
     nullptr,
     "the script is the text of FILE (@- standard input)",
     "",
     true},
    {"--dump",
     "DIR",
     {},
     Owner::kHeadless,
     ParseDump,
     "headless: write snapshots to DIR, made if missing and refused if it holds snapshots "
     "already (000001.json ... for each snap, final.json at the end, a PNG beside each one of "
     "the graphics mode)",
     "",
     true},
    {"--memory",
     "BYTES",
     {},
     Owner::kRun,
     ParseMemory,
     "free memory of the virtual PC at start (default 560000)"},
    {"--vbe", "VERSION", kVbeVersions, Owner::kRun, ParseVbe,
     "the VESA BIOS: none, 1.0, 1.1, 1.2, 2.0 or 3.0 (default 3.0)"},
    {"--pace", "MODE", kPaces, Owner::kWindow, ParsePace,
     "window: display (the default) moves the virtual PC one refresh every N frames of the "
     "display, N the whole number nearest its rate over 70.086 Hz (60 refreshes a second at "
     "60 Hz, 72 at 144 Hz), so that every refresh is shown as long, with vsync; exact keeps the "
     "VGA's 70.086 Hz and shows the newest frame; display falls back to exact where the "
     "display's rate is unknown; the title says which is in force"},
    {"--colors", "MODE", kColorDepths, Owner::kTerminal, ParseColors,
     "terminal: truecolor, 256 or 16 (default: what the terminal says it can show)"},
    {"--fps",
     "N",
     {},
     Owner::kTerminal,
     ParseFps,
     "terminal: draw at most N frames a second (default 35)"},
    {"--graphics", "MODE", kGraphicsModes, Owner::kTerminal, ParseGraphics,
     "terminal: the graphics screen in pixels with kitty or sixel pictures, or in blocks "
     "(default auto: what the terminal answers it shows, else blocks)"},
    {"--record",
     "FILE",
     {},
     Owner::kRecord,
     ParseRecord,
     "",
     "",
     true,
     "option --record needs a file (--record=FILE, - for standard output)",
     RecordHelp},
    {"--record-size",
     "SIZE",
     {},
     Owner::kRecord,
     ParseRecordSize,
     "native (320x200) or WIDTHxHEIGHT (default 640x480, videos 1280x960, y4m native; 4:3 by "
     "repeating whole pixels)"},
    {"--duration",
     "SECONDS",
     {},
     Owner::kRecord,
     ParseDuration,
     "record that long: headless unless --display is given, press the start key, record, end; "
     "with --loop, the fewest whole periods that last at least that long"},
    {"--max-size",
     "SIZE",
     {},
     Owner::kRecord,
     ParseMaxSize,
     "at most SIZE bytes (or K, M: 1000, 1000000): encode again smaller (a smaller size, then "
     "every second, every third refresh; videos a bitrate), at most three times; status 73 and "
     "no file when it cannot fit"},
    {"--loop",
     "",
     {},
     Owner::kRecord,
     ParseLoop,
     "headless, with --record: press the start key, record one seamless period of the wave, "
     "then end"},
    {"--wave", "A,F", {}, Owner::kRun, ParseWave, "", "", false, "", WaveHelp},
    {"--quiet",
     "",
     {},
     Owner::kRun,
     ParseQuiet,
     "no progress line of a headless recording, no line about a converted picture"},
    {"-root",
     "",
     {},
     Owner::kWindow,
     ParseRoot,
     "run as a screensaver in the window that $XSCREENSAVER_WINDOW names, else in the root "
     "window: no start screen and no keys, the wave of --wave at once on IMAGE, on each picture "
     "of --pictures in turn, or on the sample"},
    {"-window-id",
     "ID",
     {},
     Owner::kWindow,
     ParseWindowIdOption,
     "the same in the X window ID (decimal or 0x hexadecimal), as previews of screensaver "
     "settings ask",
     "-window-id ID, --window-id=ID",
     false,
     "option -window-id needs an X window (-window-id ID, decimal or 0x hexadecimal)"},
    {"--window-id", "ID", {}, Owner::kWindow, ParseWindowIdOption, "", ""},
    {"--pictures",
     "DIR",
     {},
     Owner::kWindow,
     ParsePictures,
     "the screensaver: the pictures of DIR (any format that --convert reads), a new one every "
     "--picture-seconds",
     "",
     true},
    {"--picture-seconds",
     "N",
     {},
     Owner::kWindow,
     ParsePictureSeconds,
     "the screensaver: seconds per picture (default 30)"},
    {"--convert",
     "OUT.pcx",
     {},
     Owner::kConvert,
     ParseConvert,
     "convert the picture INPUT (the argument after the options; - for standard input) to "
     "OUT.pcx, a 320x200 PCX in 256 colours that vague shows, and exit; INPUT is a PNG, JPEG, "
     "GIF, BMP, WebP, TIFF, PNM or PCX picture of any size, at most 100000000 pixels; an OUT.pcx "
     "that exists is replaced, but only by a complete picture",
     "",
     true},
    {"--fit", "MODE", kFits, Owner::kConversion, ParseFit,
     "how a picture is converted: cover (the default: fill the 4:3 screen and crop the rest), "
     "contain (all of it, with bars) or stretch (the whole picture to the whole screen)"},
    {"--dither", "MODE", kDithers, Owner::kConversion, ParseDither,
     "how a picture is converted: diffusion (the default) or none, for flat art"},
    {"--pcx-only",
     "",
     {},
     Owner::kRun,
     ParsePcxOnly,
     "convert no picture: every file reaches the program as it is, and anything but its PCX "
     "gets the program's report"},
    {"-h", "", {}, Owner::kInfo, ParseHelp, "show this help and exit", "-h, --help"},
    {"--help", "", {}, Owner::kInfo, ParseHelp, "", ""},
    {"--version", "", {}, Owner::kInfo, ParseVersion, "show the version and exit"},
};

const Option* Find(std::string_view name) {
    // Rows without a parser only continue the help of the row above, so they are skipped; the
    // second --keys row would otherwise be a duplicate. Names must match in full, without
    // abbreviations. The checks use the result for names in Options::given without testing for
    // null, which holds because ParseCommandLine adds only names of rows found here.
    for (const Option& option : kOptions) {
        if (option.parse && option.name == name)
            return &option;
    }
    return nullptr;
}

// "FILE, by its extension: .png/.apng (animated PNG), ..." from the format
// table.
std::string RecordHelp() {
    // With the extensions png and apng an entry starts ".png/.apng", followed by its description
    // in brackets. The first entry follows the colon after a blank, the others after a comma.
    // Formats that this build lacks are listed as well, and marked.
    std::string help = "record every refresh of the picture into FILE, by its extension:";
    bool first = true;
    for (const record::FormatInfo& f : record::Formats()) {
        help += first ? " " : ", ";
        first = false;
        for (std::size_t i = 0; i < f.extensions.size(); ++i)
            help += (i ? "/." : ".") + std::string(f.extensions[i]);
        help += " (" + std::string(f.what);
        if (!f.tool.empty())
            help += ", by " + std::string(f.tool);
        if (!f.built)
            help += ", not in this build";
        help += ")";
    }
    help +=
        " or - (YUV4MPEG2 on standard output); written under a temporary name, renamed when "
        "complete (also after Esc, a closed window or Ctrl+C)";
    return help;
}

// ---- the checks across options ---------------------------------------------

// The keys that take the animation from its start to --wave's settings:
// the start key, then one arrow a step.
void AddStartKeys(RecordOptions& r, host::KeyScript& script) {
    std::vector<host::KeyToken> tokens;
    // KeyByName's result is used without a test, so the names passed below must be ones it knows.
    // A count of 0 adds nothing, which covers a setting that is already at its start value.
    auto key = [&](const char* name, int times) {
        for (int i = 0; i < times; ++i) {
            host::KeyToken t;
            t.key = *host::KeyByName(name);
            tokens.push_back(t);
        }
    };
    key("Enter", 1);
    if (r.wave) {
        // StepsTo gives a signed number of presses and the sign chooses the arrow: 2 for the
        // amplitude and -1 for the frequency type Enter, Right, Right, Down.
        int a = wave::StepsTo(wave::kAmplitude, r.wave->amplitude);
        key(a >= 0 ? "Right" : "Left", a >= 0 ? a : -a);
        int f = wave::StepsTo(wave::kFrequency, r.wave->frequency);
        key(f >= 0 ? "Up" : "Down", f >= 0 ? f : -f);
    }
    // Counted before the insertion, so loop_keys is the number of keys typed here and does not
    // include the user's own script. The keys go in front, so that the animation already runs with
    // its settings when that script begins. Each call puts in another set, so it must happen once
    // per run.
    r.loop_keys = tokens.size();
    script.tokens.insert(script.tokens.begin(), tokens.begin(), tokens.end());
}

// What the recording's options ask of the others. Returns an error
// message or "".
std::string CheckRecordOptions(Options& o) {
    RecordOptions& r = o.record;
    // Without --record, any option that belongs to a recording is an error. The function still
    // goes on after that, because --wave is open to every run and its arrows are added further
    // down.
    if (r.path.empty()) {
        std::string_view option = o.FirstGivenOf(Owner::kRecord);
        if (!option.empty())
            return std::string(option) + " is for a recording: give --record=FILE";
        r.loop = false;
    }
    const bool native = r.width == record::kNativeWidth && r.height == record::kNativeHeight;
    const bool video = record::NeedsTool(r.format);
    // Asks whether the option was typed and not whether the size differs from the default: someone
    // who asks for 640x480 in a video must get it. A format that is neither a video nor limited to
    // unscaled frames keeps the size RecordOptions starts with.
    if (!o.Given("--record-size")) {
        // Square pixels at 4:3: 640x480 for the pictures, 1280x960 for the
        // videos; the y4m stream is the exact 320x200 with its aspect.
        if (video) {
            r.width = 1280;
            r.height = 960;
        } else if (!record::ScalesFrames(r.format)) {
            r.width = record::kNativeWidth;
            r.height = record::kNativeHeight;
        }
    } else if (video && !native && (r.width % 2 || r.height % 2)) {
        return "--record-size of a video needs even sides (its colour has one sample for 2x2 "
               "pixels), or native";
    }
    if (r.max_bytes && (r.path == "-" || r.format == record::Format::kY4m))
        return "--max-size makes a file smaller, which a y4m stream cannot be: record a .gif, "
               ".png, .webp or a video";
    // A loop accepts an open choice of display and turns it into headless, but refuses another
    // display that was named. This comes before the test of the terminal below, which then sees
    // the display as settled for loops and for recordings of a given length.
    if (r.loop) {
        if (o.display != Display::kHeadless && o.display != Display::kAuto)
            return "--loop records on the headless host: leave out --display or use "
                   "--display=headless";
        o.display = Display::kHeadless;
    }
    // A recording of a given length runs headless unless a display is named.
    if (r.duration_refreshes && o.display == Display::kAuto)
        o.display = Display::kHeadless;
    if (r.path == "-" && o.display == Display::kTerminal)
        return "--record=- writes the video to standard output, which the terminal host draws on";
    if (r.wave || r.loop || r.duration_refreshes) {
        // --wave, --loop and --duration work without --keys, so there may be no script to put the
        // start keys into; an empty one is made then. The screensaver arrives with an empty script
        // already in place.
        if (!o.keys)
            o.keys.emplace();
        AddStartKeys(r, *o.keys);
    }
    if (r.loop || r.duration_refreshes) {
        // The script must outlast the recording: the recorder ends the run.
        host::KeyToken wait;
        wait.kind = host::KeyToken::Kind::kWait;
        // Four wave tables plus twice the length asked for; with --loop alone the second part is
        // 0. A duration of 70 refreshes adds 140. The wait goes after the user's keys, and the
        // margin matters because a headless run ends with status 125 once its script is used up.
        wait.refreshes = 4 * std::uint64_t(wave::kTableSize) + 2 * r.duration_refreshes.value_or(0);
        o.keys->tokens.push_back(wait);
    }
    return "";
}

// The screensaver draws the wave in a window of another program: the
// keyboard and the outputs of a run do not go with it. Its start keys
// (Enter and --wave's arrows) are typed at once.
std::string CheckSaverOptions(Options& o) {
    SaverOptions& s = o.saver;
    // The two options are named one by one and not found through their owner, because --pace has
    // the same owner and is valid for an ordinary window.
    if (!s.on) {
        for (std::string_view name : {"--pictures", "--picture-seconds"}) {
            if (o.Given(name))
                return std::string(name) + " is for the screensaver: add -root or --window-id=ID";
        }
        return "";
    }
    // Goes through what was typed, not through the values, so --keys with an empty script is
    // refused as well. --wave passes, since it belongs to every run, and it is how the screensaver
    // gets its settings.
    for (std::string_view name : o.given) {
        Owner owner = Find(name)->owner;
        if (name == "--keys" || name == "--dump" || owner == Owner::kRecord)
            return "the screensaver takes no keys and writes nothing: " + std::string(name) +
                   " does not go with it";
    }
    if (o.display != Display::kAuto && o.display != Display::kWindow)
        return "the screensaver draws in a window: leave out --display or use --display=window";
    if (!s.pictures_dir.empty() && !o.program_args.empty())
        return "the screensaver shows either IMAGE or the pictures of --pictures=DIR, not both";
    if (o.program_args.size() > 1)
        return "the screensaver shows one IMAGE";
    // Fixing the display here lets the host check in CheckOptions cover the screensaver too:
    // "-root --fps=20" is refused there, as --fps belongs to the terminal.
    o.display = Display::kWindow;
    // --keys has been refused above, so no typed script is lost.
    o.keys.emplace();
    // With --wave the recording's check types them (CheckRecordOptions).
    if (!o.record.wave)
        AddStartKeys(o.record, *o.keys);
    return "";
}

// --convert runs nothing: the options of a run do not go with it, and its
// one argument is the input, any file name of this system.
std::string CheckConvertOptions(Options& o) {
    // For an ordinary run --fit and --dither are allowed, because a picture in another format is
    // converted when it is opened. They contradict only --pcx-only.
    if (!o.convert) {
        std::string_view option = o.FirstGivenOf(Owner::kConversion);
        if (o.pcx_only && !option.empty())
            return std::string(option) +
                   " says how a picture is converted, and --pcx-only converts none";
        return "";
    }
    // The loop below would refuse --pcx-only too, as an option of a run; tested first, it gets a
    // message that says why.
    if (o.pcx_only)
        return "--pcx-only is for a run: --convert always converts";
    for (std::string_view name : o.given) {
        Owner owner = Find(name)->owner;
        if (owner != Owner::kConvert && owner != Owner::kConversion && owner != Owner::kInfo)
            return "--convert makes a picture and starts no run: " + std::string(name) +
                   " does not go with it";
    }
    // Exactly one: without an argument there is nothing to convert, and a second one would
    // otherwise be dropped silently. The name is passed on as typed, since CheckOptions returns
    // before it translates names to code page 437.
    if (o.program_args.size() != 1)
        return "--convert needs one picture to convert (INPUT, or - for standard input)";
    o.convert_request.input = o.program_args[0];
    return "";
}

// What no single option shows: options of a part that does not run; a
// snap without a folder for it; the program's parameters in code page
// 437, the first within its counted string. Returns an error message or "".
std::string CheckOptions(Options& o) {
    // Ends here for a conversion even when no error was found, and returns the empty string then:
    // the display, the key script and the length of the image name mean nothing to it.
    if (std::string error = CheckConvertOptions(o); !error.empty() || o.convert)
        return error;
    // Has to come before the recording's check: it provides the window display and the empty key
    // script, and with --wave it leaves the start keys to CheckRecordOptions. Swapped, those keys
    // would be wiped by the fresh script.
    if (std::string error = CheckSaverOptions(o); !error.empty())
        return error;
    if (std::string error = CheckRecordOptions(o); !error.empty())
        return error;
    // An option of one host, with another chosen explicitly.
    if (o.display != Display::kAuto) {
        // While the display is still open, options of different hosts may stand side by side, so
        // "--fps=20 --pace=exact" passes. By now the display may also have been set by --loop,
        // --duration or the screensaver, and then counts like a typed one. Taking 1 from the
        // enum's value to index kDisplays relies on Display numbering the three hosts from 1 in
        // that order.
        for (std::string_view name : o.given) {
            std::optional<Display> host = HostOf(Find(name)->owner);
            if (host && *host != o.display)
                return std::string(name) + " is for " + std::string(HostName(*host)) +
                       ": use --display=" + std::string(kDisplays[int(*host) - 1]);
        }
    }
    if (o.keys && o.keys->HasSnap() && !o.dump_dir)
        return "--keys: snap writes a snapshot into the folder of --dump=DIR, which is not given";
    o.program_params.clear();
    for (const std::string& arg : o.program_args) {
        // Translated before any length is measured: a letter such as é takes two bytes in UTF-8
        // but one in code page 437, and the limits below count the bytes the program receives.
        std::optional<std::string> cp437 = cp437::FromUtf8(arg);
        if (!cp437)
            return "'" + arg + "' has characters that code page 437 lacks";
        o.program_params.push_back(*cp437);
    }
    // The program reads its first parameter into a counted string: a longer
    // name would be cut short there and could name another file.
    if (!o.program_params.empty() && o.program_params[0].size() > kMaxImageNameChars) {
        return "the image name is longer than " + std::to_string(kMaxImageNameChars) +
               " characters";
    }
    // A name without an extension (no dot after its last slash or backslash, the rule
    // of the program's AddExtension) gets ".pcx" in the same string; one
    // that leaves no room for it would open "NAME.p" or "NAME.pc" instead.
    if (!o.program_params.empty()) {
        const std::string& name = o.program_params[0];
        // Only a dot in the last part of the path counts. In "pics.old/wave" the separator is at 8
        // and the search starts at 9, so there is no extension; "wave." does have one, as the dot
        // alone is enough.
        std::size_t separator = name.find_last_of("/\\");
        std::size_t last = separator == std::string::npos ? 0 : separator + 1;
        bool has_extension = name.find('.', last) != std::string::npos;
        // With the limit of 255, a name of 251 characters just has room for the four of ".pcx",
        // while one of 252 would need 256.
        if (!has_extension && name.size() + 4 > kMaxImageNameChars) {
            return "the image name has no extension and is too long for the .pcx the program "
                   "adds (at most " +
                   std::to_string(kMaxImageNameChars - 4) + " characters without one)";
        }
    }
    return "";
}

// ---- --help ----------------------------------------------------------------

constexpr std::size_t kHelpWidth = 79;
// The column where the help begins, counted from 0. It includes the two blanks before an option's
// name and at least one blank after its left part.
constexpr std::size_t kHelpColumn = 21;

// `text` wrapped at word boundaries to lines of at most kHelpWidth
// characters: the first after `first`, the others after `indent` blanks.
std::string Wrap(std::string_view text, std::string first, std::size_t indent) {
    std::string out;
    std::string line = std::move(first);
    // Kept apart from line.size(), because a line may already hold `first` or the indent without
    // having a word. It prevents a blank before the first word and a break in front of it, so a
    // word wider than the line stands on a line of its own.
    bool empty = true;  // no word on this line yet
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view word = text.substr(at, end - at);
        // Steps over the blank. After the last word this lands one past the end and stops the
        // loop. Several blanks in a row yield empty words, which are skipped, so they shrink to
        // one.
        at = end + 1;
        if (word.empty())
            continue;
        // The 1 is the blank before the word: a line of 75 characters takes a word of 3, making
        // 79, but one of 4 moves to the next line.
        if (!empty && line.size() + 1 + word.size() > kHelpWidth) {
            out += line + "\n";
            line = std::string(indent, ' ');
            empty = true;
        }
        if (!empty)
            line += ' ';
        line += word;
        empty = false;
    }
    return out + line + "\n";
}

// "--colors, --fps and --graphics" for the options of `owner` that parse.
std::string NamesOf(Owner owner) {
    std::vector<std::string_view> names;
    // Rows that only continue another option's help would repeat its name, hence the test for a
    // parser.
    for (const Option& option : kOptions) {
        if (option.owner == owner && option.parse)
            names.push_back(option.name);
    }
    return Alternatives(names, " and ");
}

std::string OptionLine(const Option& option, std::string_view help) {
    // The left part is the synopsis where a row has one, else NAME for a flag, else NAME=VALUE.
    std::string left =
        "  " + std::string(option.synopsis.empty() ? option.value_name.empty()
                                                         ? std::string(option.name)
                                                         : std::string(option.name) + "=" +
                                                               std::string(option.value_name)
                                                   : std::string(option.synopsis));
    // A left part of up to 20 characters shares the line with its help; a longer one gets a line
    // to itself and the help starts below it in the same column. "  --fps=N" has 9 characters and
    // is padded to 21, while --display with its three values goes alone.
    if (left.size() + 1 > kHelpColumn)
        return left + "\n" + Wrap(help, std::string(kHelpColumn, ' '), kHelpColumn);
    left.resize(kHelpColumn, ' ');
    return Wrap(help, left, kHelpColumn);
}

}  // namespace

// Owners that are not tied to one host give nothing, and the host check in CheckOptions lets their
// options pass with every display.
std::optional<Display> HostOf(Owner owner) {
    switch (owner) {
        case Owner::kWindow:
            return Display::kWindow;
        case Owner::kTerminal:
            return Display::kTerminal;
        case Owner::kHeadless:
            return Display::kHeadless;
        default:
            return std::nullopt;
    }
}

// Worded to follow "is for" in an error message. kAuto shares the headless wording only so that
// each value has an answer; HostOf never returns it.
std::string_view HostName(Display display) {
    switch (display) {
        case Display::kWindow:
            return "a window";
        case Display::kTerminal:
            return "the terminal";
        case Display::kHeadless:
        case Display::kAuto:
            break;
    }
    return "the headless host";
}

bool Options::Given(std::string_view name) const {
    // Compares the table's spelling, so -window-id and --window-id count as two names, and so do
    // -h and --help.
    for (std::string_view g : given) {
        if (g == name)
            return true;
    }
    return false;
}

// Searches in the order of the command line, so an error names the option the user typed first.
// With none of that owner the view is empty, which callers test with empty().
std::string_view Options::FirstGivenOf(Owner owner) const {
    for (std::string_view g : given) {
        if (Find(g)->owner == owner)
            return g;
    }
    return {};
}

ParseResult ParseCommandLine(int argc, const char* const* argv) {
    ParseResult result;
    Options& o = result.options;
    // Skips the program's own name; with an argc of 0 both loops simply do not run.
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            // break skips the loop's own increment, so the "--" is stepped over here. Everything
            // after it belongs to the program, even when it starts with a dash.
            ++i;
            break;
        }
        // The first argument that is not an option starts the program's own
        // command line; a lone "-" is not an option either.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        std::string_view name = arg;
        // Keeps "--keys=" (an empty value) apart from "--keys" (none): the first goes to the
        // parser as it is, the second takes the next argument.
        std::optional<std::string_view> value;
        // Splits at the first = only, so --record=a=b.gif names the file "a=b.gif".
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const Option* option = Find(name);
        if (!option) {
            result.error = "unknown option '" + std::string(arg) + "'";
            return result;
        }
        if (option->value_name.empty() && value) {
            result.error = "option " + std::string(name) + " takes no value";
            return result;
        }
        // "--name value", as getopt_long takes it: the next argument,
        // whatever it is.
        if (!option->value_name.empty() && !value) {
            if (i + 1 >= argc) {
                result.error = NeedsValue(*option);
                return result;
            }
            // Moves i on, so the value is not read again as an option. It may look like one:
            // "--dump --loop" takes "--loop" as the folder.
            value = std::string_view(argv[++i]);
        }
        // Flags get an empty text. The first error ends the parsing, with the options before it
        // already stored in the result.
        std::string error = option->parse(*option, value.value_or(""), o);
        if (!error.empty()) {
            result.error = error;
            return result;
        }
        // A repeated option is parsed each time but listed once. The table's name is stored
        // instead of the argument's text, which lets the checks look it up again and keeps the
        // view valid for as long as the program runs.
        if (!o.Given(option->name))
            o.given.push_back(option->name);
    }
    // All that is left goes to the program, options included: "pic.pcx --fps=20" gives two program
    // arguments and sets no frame rate.
    for (; i < argc; ++i)
        o.program_args.emplace_back(argv[i]);
    result.error = CheckOptions(o);
    return result;
}

std::string HelpText() {
    std::string help = R"(Usage: vague [OPTION...] [--] [IMAGE]
  or:  vague --convert=OUT.pcx [--fit=MODE] [--dither=MODE] [--] INPUT
)";
    help += Wrap(
        "Shows IMAGE, a 320x200 PCX picture in 256 colours, on a virtual DOS PC and animates it "
        "with a sine wave that travels up its rows. A picture in another format (PNG, JPEG, GIF, "
        "BMP, WebP, TIFF, PNM, a PCX of another size) is converted as the program opens it, "
        "unless --pcx-only is given.",
        "", 0);
    help += Wrap("Left/Right change the wave's amplitude, Up/Down its frequency, Esc ends.", "", 0);
    help += Wrap(
        "IMAGE is at most 255 characters long (in code page 437), 251 without an extension, so "
        "that the .pcx the program adds still fits.",
        "", 0);
    help +=
        Wrap("An option's value follows it after = or as the next argument (--fps=20 or --fps 20).",
             "", 0);
    help += "\nOptions:\n";
    for (const Option& option : kOptions) {
        // These rows exist so that Find knows the second spelling; the synopsis of the row before
        // each already shows both.
        if (option.name == "--help" || option.name == "--window-id")
            continue;  // on the line of -h, of -window-id
        // A row with help_from has its text made now from another table, and its own help stays
        // empty.
        help +=
            OptionLine(option, option.help_from ? option.help_from() : std::string(option.help));
    }
    // The names come from the table, so a new option of the terminal or the headless host appears
    // in this sentence by itself.
    help += Wrap(NamesOf(Owner::kTerminal) + " apply only when the terminal runs, " +
                     NamesOf(Owner::kHeadless) +
                     " only headless: with another --display they are an error.",
                 "", 0);
    help += "\n";
    help += Wrap(
        "Exit status: the program's own (0 after Esc, 1 after a report on its screen, 2, 3, "
        "5... the DOS error of a picture that cannot be opened, 100 and up a run-time error); 64 "
        "a bad option; 69 no host can run (or no converter in this build, or a module that is "
        "cut short or of another build); 70 a fault of vague itself; 71 out of memory; 73 the "
        "dump folder cannot be made or holds snapshots, the recording's file (or OUT.pcx) "
        "cannot be made, or made to fit --max-size; 74 a snapshot or the recording cannot be "
        "written; 125 the key script "
        "of a headless run is used up; 128+N the run was ended by signal N (130 Ctrl+C); 129 "
        "also the display or the terminal went away. A headless run that ends with a status "
        "other than 0 prints its last text screen on standard error.",
        "", 0);
    help += Wrap(
        "--convert: 0 done, 65 INPUT is no picture that is converted (or damaged, cut short, too "
        "large), 66 INPUT cannot be read.",
        "", 0);
    return help;
}

std::vector<OptionInfo> ListOptions() {
    std::vector<OptionInfo> list;
    for (const Option& option : kOptions) {
        // Leaves out the rows that only continue a help text, so each name is listed once. Second
        // spellings such as --window-id do stay in, unlike in HelpText.
        if (!option.parse)
            continue;
        OptionInfo info;
        info.name = option.name;
        info.value_name = option.value_name;
        info.values.assign(option.values.begin(), option.values.end());
        info.file_value = option.file_value;
        info.owner = option.owner;
        list.push_back(std::move(info));
    }
    return list;
}

}  // namespace vague::launch
