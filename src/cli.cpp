/*
 * Turns the command line into an Options value or one error message, and supplies the option list
 * and the help text. ParseCommandLine gives the arguments one by one to ParseOption, which passes
 * the recording's and the screensaver's names on to their own parsers; the first error ends the
 * parsing. Once all arguments are in, CheckOptions tests how they go together, so the order of the
 * options does not matter to it. The checks also complete the options: they can choose the
 * display, put start keys before the key script and fill in the program's parameters. An empty
 * error string means success throughout.
 */
#include "cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/cp437.h"
#include "platform/pstring.h"

namespace vague {

namespace {

// A decimal number without sign or blanks within [min, max].
bool ParseNumber(std::string_view text, std::uint64_t min, std::uint64_t max,
                 std::uint64_t& value) {
    if (text.empty())
        return false;
    // from_chars skips no blanks, takes no plus sign and, for an unsigned type, no minus either. A
    // number too large for 64 bits comes back as an error in ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The error is tested first because value is not set when nothing was parsed. The end test
    // refuses trailing characters: "35x" parses as 35, but end then points at the x.
    return ec == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

struct VbeName {
    const char* name;
    VbeVersion version;
};
// Both the parser of --vbe and ListOptions read this table, so a version added here is accepted
// and listed at once. The help text and the messages of --vbe spell the versions out and have to
// be changed by hand.
constexpr VbeName kVbeNames[] = {
    {"none", VbeVersion::kNone}, {"1.0", VbeVersion::k1_0}, {"1.1", VbeVersion::k1_1},
    {"1.2", VbeVersion::k1_2},   {"2.0", VbeVersion::k2_0}, {"3.0", VbeVersion::k3_0},
};

// A real-mode PC has 640 KiB of conventional memory, so no more can be free.
constexpr std::uint64_t kMaxMemoryBytes = 655360;
// The virtual refresh is 70 Hz: no more frames than that can be drawn.
constexpr std::uint64_t kMaxFps = 70;
// The largest side of a recorded APNG or GIF frame.
constexpr std::uint64_t kMaxRecordSide = 4096;

// No key script needs more: a million snapshots take under 10 MB.
constexpr std::size_t kMaxScriptFileBytes = 64u << 20;

// The script of --keys=@FILE: the file's text ("-": standard input).
bool ReadScriptFile(std::string_view name, std::string& text, std::string& error) {
    std::string path(name);
    bool from_stdin = path == "-";
    // This is "--keys=@" with nothing after the @; it gets its own message instead of a failed
    // fopen of an empty name.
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
        // The text grows by one buffer at a time, so the size need not be known beforehand; a pipe
        // on standard input works like a file.
        std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        text.append(buffer, n);
        // Tested after each block, so an endless input is stopped with at most one buffer more
        // than the limit in memory. A script of exactly 64 MiB still passes.
        if (text.size() > kMaxScriptFileBytes) {
            error = "the key script in " + shown + " is longer than 64 MiB";
            ok = false;
            break;
        }
        // fread returns a short count only at the end of the input or on an error, and ferror
        // tells the two apart. A file whose size is a multiple of 65536 ends with one more read,
        // which returns 0.
        if (n < sizeof buffer) {
            if (std::ferror(f)) {
                error = "cannot read " + shown + ": " + std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    // Errors inside the loop leave it by break rather than by return, so that the opened file is
    // closed on every path. Standard input was not opened here and stays open.
    if (!from_stdin)
        std::fclose(f);
    return ok;
}

// The recording's options. Returns true when `name` is one of them, with
// `error` set for a bad value.
bool ParseRecordOption(std::string_view name, std::string_view value, bool has_value,
                       RecordOptions& r, std::string& error) {
    // Returns true although the value is bad: true means that the name was recognised, and the
    // caller finds the failure in error. Returning false would let ParseOption go on and report an
    // unknown option.
    auto bad_value = [&](const std::string& expected) {
        error = "bad value '" + std::string(value) + "' for " + std::string(name) + " (" +
                expected + ")";
        return true;
    };
    // The target is set even when a value was wrongly given; the error ends the parsing, so that
    // setting comes back only together with an error message.
    auto flag = [&](bool& target) {
        if (has_value)
            error = "option " + std::string(name) + " takes no value";
        target = true;
        return true;
    };
    if (name == "--record") {
        if (!has_value || value.empty()) {
            error = "option --record needs a file (--record=FILE, - for standard output)";
            return true;
        }
        // The format is decided here, from the name alone, so an unusable extension is reported
        // before anything is run or written.
        std::optional<record::Format> format = record::FormatOf(value);
        if (!format)
            return bad_value("a name ending in .png, .apng, .gif, .y4m, .mp4, .webm or .mkv, or -");
        r.path = std::string(value);
        r.format = *format;
        return true;
    }
    if (name == "--record-size") {
        // Remembered apart from width and height, so that CheckRecordOptions can refuse a size
        // without a recording or for a format that does not scale, even when the size given equals
        // the default.
        r.has_size = true;
        if (value == "native") {
            r.width = 320;
            r.height = 200;
            return true;
        }
        // Splits at the first x. In "640x480x2" the second part is "480x2", which ParseNumber
        // refuses because of the characters after 480. The test for a missing x stands before the
        // substr calls that use its position, and w and h are read only after both parses
        // succeeded.
        std::size_t x = value.find('x');
        std::uint64_t w, h;
        if (!has_value || x == std::string_view::npos ||
            !ParseNumber(value.substr(0, x), 1, kMaxRecordSide, w) ||
            !ParseNumber(value.substr(x + 1), 1, kMaxRecordSide, h))
            return bad_value("native, or WIDTHxHEIGHT from 1x1 to 4096x4096");
        r.width = int(w);
        r.height = int(h);
        return true;
    }
    if (name == "--wave") {
        // The amplitude stands before the first comma and all the rest is the frequency, so
        // "30,2,1" fails on "2,1". The limits are those of kAmplitude and kFrequency in
        // wave_settings.h and must follow them.
        std::size_t comma = value.find(',');
        std::uint64_t a, f;
        if (!has_value || comma == std::string_view::npos ||
            !ParseNumber(value.substr(0, comma), 0, 319, a) ||
            !ParseNumber(value.substr(comma + 1), 1, 20, f))
            return bad_value("AMPLITUDE,FREQUENCY: amplitude 0 to 319, frequency 1 to 20");
        // From 30 the arrows step by 5 and stop at 0 and at 319.
        if (a % 5 != 0 && a != 319)
            return bad_value("the arrows change the amplitude by 5 from 30: 0, 5 ... 315, or 319");
        r.has_wave = true;
        r.wave_amplitude = int(a);
        r.wave_frequency = int(f);
        return true;
    }
    if (name == "--loop")
        return flag(r.loop);
    if (name == "--quiet")
        return flag(r.quiet);
    return false;
}

// An X window's id as frameworks pass it: decimal or 0x hexadecimal, not 0.
bool ParseWindowId(std::string_view text, std::uint64_t& id) {
    int base = 10;
    // "0x1f" loses its prefix and is read as 31 in base 16, since from_chars itself knows no
    // prefix. A bare "0x" is not longer than two characters, stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    // An X id is carried in 32 bits, so a larger number cannot name a window even though it fits
    // the 64-bit variable.
    return ec == std::errc() && end == text.data() + text.size() && id != 0 && id <= 0xffffffffu;
}

// The screensaver's options. Returns true when `name` is one of them, with
// `error` set for a bad value.
bool ParseSaverOption(std::string_view name, std::string_view value, bool has_value,
                      SaverOptions& s, std::string& error) {
    if (name == "--window-id") {
        if (!has_value || !ParseWindowId(value, s.window_id))
            error = "bad value '" + std::string(value) +
                    "' for --window-id (an X window: a number, decimal or 0x hexadecimal)";
        // Set whether or not the value was good; with a bad one the error stops ParseCommandLine
        // before any check looks at it.
        s.on = true;
        return true;
    }
    if (name == "--pictures") {
        if (!has_value || value.empty())
            error = "option --pictures needs a folder (--pictures=DIR)";
        s.pictures_dir = std::string(value);
        return true;
    }
    if (name == "--picture-seconds") {
        std::uint64_t n;
        if (!has_value || !ParseNumber(value, 1, 86400, n))
            error = "bad value '" + std::string(value) +
                    "' for --picture-seconds (seconds from 1 to 86400)";
        else
            s.picture_seconds = int(n);
        // Lets CheckSaverOptions see that the option was given at all, which the number cannot
        // show when it equals the default.
        s.has_picture_seconds = true;
        return true;
    }
    return false;
}

// The keys that take the animation from its start (30, 2) to --wave's
// settings: one arrow a step; the start key before them.
void AddStartKeys(const RecordOptions& r, host::KeyScript& script, std::size_t& keys) {
    // The keys are gathered in a list of their own first, so that their count is known and they go
    // in front of the script in one insertion, in the order typed.
    std::vector<host::KeyToken> tokens;
    auto key = [&](const char* name, int times) {
        for (int i = 0; i < times; ++i) {
            host::KeyToken t;
            // The optional is dereferenced without a test, so each name passed to key must be one
            // that KeyByName knows. A renamed key has to be changed here too.
            t.key = *host::KeyByName(name);
            tokens.push_back(t);
        }
    };
    // Enter answers the start screen. The arrows have to come after it, because only the animation
    // loop takes them as changes of the settings.
    key("Enter", 1);
    int a = r.wave_amplitude;
    // Works like StepsTo in wave_settings.h. For 319 there are 57 presses from 30 to 315 and one
    // more, which ChangeSetting cuts from 320 to 319: 58 in all. For 10 the result is (10 - 30) /
    // 5 = -4, so Left is pressed four times; for 30 it is 0 and no arrow is typed.
    int steps = a == 319 ? (315 - 30) / 5 + 1 : (a - 30) / 5;
    key(steps >= 0 ? "Right" : "Left", steps >= 0 ? steps : -steps);
    // One press changes the frequency by 1 from its start at 2: frequency 5 gives three times Up,
    // frequency 1 gives one Down.
    int f = r.wave_frequency - 2;
    key(f >= 0 ? "Up" : "Down", f >= 0 ? f : -f);
    // The count includes Enter: amplitude 10 and frequency 5 make 1 + 4 + 3 = 8 keys.
    keys = tokens.size();
    // Keys of the user's own --keys script stay and follow the start keys, so they act on a wave
    // that already has its settings.
    script.tokens.insert(script.tokens.begin(), tokens.begin(), tokens.end());
}

// What the recording's options ask of the others. Returns an error
// message or "".
std::string CheckRecordOptions(Options& o) {
    RecordOptions& r = o.record;
    // Handled before the format is looked at: past this block a given size always belongs to a
    // named file, whose format --record has set.
    if (r.path.empty()) {
        if (r.loop)
            return "--loop records one period of the wave: give --record=FILE";
        if (r.has_size)
            return "--record-size is for --record=FILE";
    }
    if (r.has_size && !record::ScalesFrames(r.format))
        return "--record-size is for APNG and GIF: y4m and videos keep 320x200 with a 4:3 aspect";
    if (r.loop) {
        if (o.display != Display::kHeadless && o.display != Display::kAuto)
            return "--loop records on the headless host: leave out --display or use "
                   "--display=headless";
        // Replaces kAuto as well, so CheckOptions, which looks at the display afterwards, treats
        // the run as headless. --loop together with --fps is therefore refused there.
        o.display = Display::kHeadless;
    }
    // With --display left out this test cannot fail, because the host is not chosen yet; only an
    // explicit terminal is refused.
    if (r.path == "-" && o.display == Display::kTerminal)
        return "--record=- writes the video to standard output, which the terminal host draws on";
    // --loop needs the start keys even without --wave, since nobody presses Enter in a headless
    // run. --wave works without a recording too: it then only types its arrows.
    if (r.has_wave || r.loop) {
        AddStartKeys(r, o.keys, r.loop_keys);
        o.has_keys = true;
    }
    if (r.loop) {
        // The script must outlast the period: the recorder ends the run.
        host::KeyToken wait;
        wait.kind = host::KeyToken::Kind::kWait;
        // One period is 256 / gcd(frequency, 256) frames: 128 at frequency 2, and 256 at most, for
        // an odd frequency. The 1024 refreshes leave four times the longest period.
        wait.refreshes = 4 * 256;
        o.keys.tokens.push_back(wait);
    }
    return "";
}

// One option, "--name=value" or "--name"; returns an error message or "".
std::string ParseOption(std::string_view arg, Options& o) {
    std::string_view name = arg;
    std::string_view value;
    bool has_value = false;
    // Only the first = separates, so a value may contain more of them: "--dump=a=b" names the
    // folder "a=b". has_value keeps "--keys=", an empty value, apart from "--keys", which has
    // none.
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
    }
    auto bad_value = [&](const char* expected) {
        return "bad value '" + std::string(value) + "' for " + std::string(name) + " (" + expected +
               ")";
    };
    auto needs_value = [&](const char* form) {
        return "option " + std::string(name) + " needs a value (" + form + ")";
    };

    if (name == "-h" || name == "--help" || name == "--version") {
        if (has_value)
            return "option " + std::string(name) + " takes no value";
        (name == "--version" ? o.version : o.help) = true;
        return "";
    }
    if (name == "--display") {
        if (!has_value)
            return needs_value("--display=window|terminal|headless");
        // No accepted word gives kAuto, so the checks below can take kAuto to mean that no display
        // was asked for. The same holds for --colors.
        if (value == "window")
            o.display = Display::kWindow;
        else if (value == "terminal")
            o.display = Display::kTerminal;
        else if (value == "headless")
            o.display = Display::kHeadless;
        else
            return bad_value("window, terminal or headless");
        return "";
    }
    if (name == "--keys") {
        if (!has_value)
            return needs_value("--keys=SCRIPT or --keys=@FILE");
        // Starts as the script itself; when the value begins with @, ReadScriptFile replaces it by
        // the file's contents. A literal script can therefore not begin with @.
        std::string text(value);
        std::string error;
        if (!value.empty() && value.front() == '@' && !ReadScriptFile(value.substr(1), text, error))
            return "--keys: " + error;
        host::KeyScript script;
        if (!host::ParseKeyScript(text, script, error))
            return "--keys: " + error;
        o.has_keys = true;
        // The whole script is replaced, so of several --keys the last one counts. o.keys is
        // touched only after the script has parsed without an error.
        o.keys = std::move(script);
        return "";
    }
    if (name == "--dump") {
        if (!has_value)
            return needs_value("--dump=DIR");
        if (value.empty())
            return bad_value("a folder");
        o.dump_dir = std::string(value);
        return "";
    }
    if (name == "--memory") {
        if (!has_value)
            return needs_value("--memory=BYTES");
        std::uint64_t n;
        if (!ParseNumber(value, 0, kMaxMemoryBytes, n))
            return bad_value("a number of bytes from 0 to 655360");
        o.machine.memory_bytes = std::uint32_t(n);
        return "";
    }
    if (name == "--vbe") {
        if (!has_value)
            return needs_value("--vbe=none|1.0|1.1|1.2|2.0|3.0");
        // The comparison is exact: "1.20" or "None" matches no entry and ends in the message
        // below.
        for (const VbeName& v : kVbeNames) {
            if (value == v.name) {
                o.machine.vbe = v.version;
                return "";
            }
        }
        return bad_value("none, 1.0, 1.1, 1.2, 2.0 or 3.0");
    }
    if (name == "--colors") {
        if (!has_value)
            return needs_value("--colors=truecolor|256|16");
        if (value == "truecolor")
            o.colors = TerminalColors::kTrueColor;
        else if (value == "256")
            o.colors = TerminalColors::k256;
        else if (value == "16")
            o.colors = TerminalColors::k16;
        else
            return bad_value("truecolor, 256 or 16");
        return "";
    }
    if (name == "--fps") {
        if (!has_value)
            return needs_value("--fps=N");
        std::uint64_t n;
        if (!ParseNumber(value, 1, kMaxFps, n))
            return bad_value("a number of frames a second from 1 to 70");
        o.fps = int(n);
        o.has_fps = true;
        return "";
    }
    // A true result ends the option here in either case: error is then the message, or empty when
    // the value was good. False means that the name is not the recording's and the search goes on.
    if (std::string error; ParseRecordOption(name, value, has_value, o.record, error))
        return error;
    if (std::string error; ParseSaverOption(name, value, has_value, o.saver, error))
        return error;
    // The converter's options.
    if (name == "--convert") {
        if (!has_value || value.empty())
            return needs_value("--convert=OUT.pcx");
        o.convert = true;
        o.convert_request.output = std::string(value);
        return "";
    }
    if (name == "--fit") {
        if (!has_value)
            return needs_value("--fit=cover|contain|stretch");
        if (value == "cover")
            o.convert_request.settings.fit = convert::FitMode::kCover;
        else if (value == "contain")
            o.convert_request.settings.fit = convert::FitMode::kContain;
        else if (value == "stretch")
            o.convert_request.settings.fit = convert::FitMode::kStretch;
        else
            return bad_value("cover, contain or stretch");
        // Set for "cover" too, although that is the default, because CheckConvertOptions refuses
        // any --fit beside --pcx-only.
        o.has_fit = true;
        return "";
    }
    if (name == "--dither") {
        if (!has_value)
            return needs_value("--dither=diffusion|none");
        if (value == "diffusion")
            o.convert_request.settings.dither = convert::DitherMode::kDiffusion;
        else if (value == "none")
            o.convert_request.settings.dither = convert::DitherMode::kNone;
        else
            return bad_value("diffusion or none");
        o.has_dither = true;
        return "";
    }
    if (name == "--pcx-only") {
        if (has_value)
            return "option --pcx-only takes no value";
        o.pcx_only = true;
        return "";
    }
    if (name == "--graphics") {
        if (!has_value)
            return needs_value("--graphics=auto|kitty|sixel|blocks");
        // Unlike --display and --colors, this option accepts "auto" as a word, so the value cannot
        // show whether it was given; has_graphics does.
        if (value == "auto")
            o.graphics = TerminalGraphics::kAuto;
        else if (value == "kitty")
            o.graphics = TerminalGraphics::kKitty;
        else if (value == "sixel")
            o.graphics = TerminalGraphics::kSixel;
        else if (value == "blocks")
            o.graphics = TerminalGraphics::kBlocks;
        else
            return bad_value("auto, kitty, sixel or blocks");
        o.has_graphics = true;
        return "";
    }
    return "unknown option '" + std::string(arg) + "'";
}

// --convert runs nothing: the options of a run do not go with it, and its
// one argument is the input, any file name of this system.
std::string CheckConvertOptions(Options& o) {
    if (!o.convert) {
        // Outside --convert, --fit and --dither are still valid, since a run converts pictures of
        // other formats as it opens them. They contradict only --pcx-only. When both are given,
        // the message names --fit.
        if (o.pcx_only && (o.has_fit || o.has_dither))
            return std::string(o.has_fit ? "--fit" : "--dither") +
                   " says how a picture is converted, and --pcx-only converts none";
        return "";
    }
    if (o.pcx_only)
        return "--pcx-only is for a run: --convert always converts";
    if (o.display != Display::kAuto || o.has_keys || !o.dump_dir.empty() ||
        o.colors != TerminalColors::kAuto || o.has_fps || o.has_graphics)
        return "--convert makes a picture and starts no run: --display, --keys, --dump, --colors, "
               "--fps and --graphics do not go with it";
    const RecordOptions& r = o.record;
    if (!r.path.empty() || r.has_size || r.loop || r.quiet || r.has_wave)
        return "--convert makes a picture and starts no run: --record, --record-size, --loop, "
               "--wave and --quiet do not go with it";
    // None and several are both refused, so the index 0 below is always there.
    if (o.program_args.size() != 1)
        return "--convert needs one picture to convert (INPUT, or - for standard input)";
    // The name is taken as it was typed. CheckOptions returns straight after this check, so
    // neither the code page nor the length limit of the program's image name applies to it.
    o.convert_request.input = o.program_args[0];
    return "";
}

// The screensaver draws the wave in a window of another program: a window
// of its own, the keyboard and the outputs of a run do not go with it. Its
// start keys (Enter and --wave's arrows) are typed at once.
std::string CheckSaverOptions(Options& o) {
    SaverOptions& s = o.saver;
    // Without -root or a window id only the picture options are out of place, and everything else
    // is left to the later checks.
    if (!s.on) {
        if (!s.pictures_dir.empty() || s.has_picture_seconds)
            return std::string(s.pictures_dir.empty() ? "--picture-seconds" : "--pictures") +
                   " is for the screensaver: add -root or --window-id=ID";
        return "";
    }
    // An explicit --display=window is allowed, as it asks for what is set below anyway.
    if (o.display != Display::kAuto && o.display != Display::kWindow)
        return "the screensaver draws in a window: leave out --display or use --display=window";
    // has_keys must still mean the user's own --keys here. AddStartKeys is followed by has_keys =
    // true, so this test has to run before any start keys are added.
    if (o.has_keys || !o.dump_dir.empty() || !o.record.path.empty() || o.record.loop ||
        o.record.has_size || o.record.quiet)
        return "the screensaver takes no keys and writes nothing: --keys, --dump, --record, "
               "--record-size, --loop and --quiet do not go with it";
    if (o.colors != TerminalColors::kAuto || o.has_fps || o.has_graphics)
        return "--colors, --fps and --graphics are for the terminal, not the screensaver";
    if (!s.pictures_dir.empty() && !o.program_args.empty())
        return "the screensaver shows either IMAGE or the pictures of --pictures=DIR, not both";
    if (o.program_args.size() > 1)
        return "the screensaver shows one IMAGE";
    o.display = Display::kWindow;
    // With --wave the recording's check types them (CheckRecordOptions).
    if (!o.record.has_wave)
        AddStartKeys(o.record, o.keys, o.record.loop_keys);
    o.has_keys = true;
    return "";
}

// What no single option shows: options that only one host uses, given
// with another host chosen explicitly; a snap without a folder for it; the
// program's parameters in code page 437, the first within its counted
// string. Returns an error message or "".
std::string CheckOptions(Options& o) {
    // A conversion starts no program, so it leaves before the checks of hosts and parameters, and
    // program_params stays untouched.
    if (o.convert)
        return CheckConvertOptions(o);
    if (std::string error = CheckConvertOptions(o); !error.empty())
        return error;
    // Has to come before CheckRecordOptions, which sets has_keys for --wave; in the other order a
    // screensaver with --wave would be refused for having keys.
    if (std::string error = CheckSaverOptions(o); !error.empty())
        return error;
    if (std::string error = CheckRecordOptions(o); !error.empty())
        return error;
    // Read only now, because the two checks before can have set the display: the screensaver to a
    // window, --loop to headless.
    bool terminal = o.display == Display::kTerminal;
    bool headless = o.display == Display::kHeadless;
    bool automatic = o.display == Display::kAuto;
    // With kAuto the host is not known yet, so an option for one host passes; the error is for a
    // display that was chosen and does not use it.
    if (!o.dump_dir.empty() && !headless && !automatic)
        return "--dump writes the snapshots of a headless run: use --display=headless";
    if (o.colors != TerminalColors::kAuto && !terminal && !automatic)
        return "--colors is for the terminal: use --display=terminal";
    if (o.has_fps && !terminal && !automatic)
        return "--fps is for the terminal: use --display=terminal";
    if (o.has_graphics && !terminal && !automatic)
        return "--graphics is for the terminal: use --display=terminal";
    // Looks at the finished script, so a snap is found wherever the user's script has it, also
    // when the script came from a file.
    if (o.keys.HasSnap() && o.dump_dir.empty())
        return "--keys: snap writes a snapshot into the folder of --dump=DIR, which is not given";
    o.program_params.clear();
    for (const std::string& arg : o.program_args) {
        // Code page 437 has one byte for each character, so the sizes tested below count
        // characters. An é takes two bytes in the UTF-8 argument and one here.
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
        std::size_t separator = name.find_last_of("/\\");
        // Only a dot in the last part of the path counts. In "old.dir/wave" the search starts at
        // the w and finds none, so .pcx will be added; "wave." has its dot and counts as having an
        // extension.
        std::size_t last = separator == std::string::npos ? 0 : separator + 1;
        bool has_extension = name.find('.', last) != std::string::npos;
        // With the limit of 255 that the help text gives, a name of 251 characters grows to 255
        // and fits, while one of 252 would need 256 and is refused.
        if (!has_extension && name.size() + 4 > kMaxImageNameChars) {
            return "the image name has no extension and is too long for the .pcx the program "
                   "adds (at most " +
                   std::to_string(kMaxImageNameChars - 4) + " characters without one)";
        }
    }
    return "";
}

}  // namespace

// Works in two passes: the options up to the first argument that is none, then everything after it
// as the program's own arguments. An error returns at once with the options read so far, so the
// caller must look at error before using them.
ParseResult ParseCommandLine(int argc, const char* const* argv) {
    ParseResult result;
    Options& o = result.options;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            // Steps over the "--" itself, so that it does not become the program's first argument.
            // What follows it is taken unchanged, even if it begins with a dash.
            ++i;
            break;
        }
        // The first argument that is not an option starts the program's own
        // command line; a lone "-" is not an option either.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        // The screensaver frameworks' own forms (xscreensaver and others).
        if (arg == "-root") {
            o.saver.on = o.saver.root = true;
            continue;
        }
        if (arg == "-window-id") {
            // The id is the next argument, not a part after =, so its presence is tested before
            // argv is read. The second ++i below then skips it; otherwise it would be taken for
            // the image name.
            if (i + 1 >= argc || !ParseWindowId(argv[i + 1], o.saver.window_id)) {
                result.error =
                    "option -window-id needs an X window (-window-id ID, decimal or "
                    "0x hexadecimal)";
                return result;
            }
            o.saver.on = true;
            ++i;
            continue;
        }
        std::string error = ParseOption(arg, o);
        if (!error.empty()) {
            result.error = error;
            return result;
        }
    }
    // Options after the image name are not parsed: in "wave.pcx --fps=20" both words go to the
    // program.
    for (; i < argc; ++i)
        o.program_args.emplace_back(argv[i]);
    // Runs after --help and --version as well, which only set their flags and do not end the
    // parsing.
    result.error = CheckOptions(o);
    return result;
}

// The options that ParseOption, ParseRecordOption and ParseSaverOption
// take, each with the values its parser accepts from a list; the test of
// the list parses every name and value of it.
std::vector<OptionInfo> ListOptions() {
    // Each row holds the name, the word for its value (empty when it takes none) and the values to
    // offer. Of the two flags, the rows whose value is a file set the first, those with a folder
    // the second. For --record-size the values are examples; its parser takes other sizes too.
    // -root and -window-id are not here because ParseCommandLine handles them itself.
    std::vector<OptionInfo> list = {
        {"--display", "HOST", {"window", "terminal", "headless"}},
        {"--keys", "SCRIPT", {}},
        {"--dump", "DIR", {}, false, true},
        {"--memory", "BYTES", {}},
        {"--vbe", "VERSION", {}},
        {"--colors", "MODE", {"truecolor", "256", "16"}},
        {"--fps", "N", {}},
        {"--graphics", "MODE", {"auto", "kitty", "sixel", "blocks"}},
        {"--record", "FILE", {}, true},
        {"--record-size", "SIZE", {"native", "640x480", "960x720", "1280x960"}},
        {"--loop", "", {}},
        {"--wave", "A,F", {}},
        {"--quiet", "", {}},
        {"--window-id", "ID", {}},
        {"--pictures", "DIR", {}, false, true},
        {"--picture-seconds", "N", {}},
        {"--convert", "OUT.pcx", {}, true},
        {"--fit", "MODE", {"cover", "contain", "stretch"}},
        {"--dither", "MODE", {"diffusion", "none"}},
        {"--pcx-only", "", {}},
        {"--help", "", {}},
        {"--version", "", {}},
    };
    for (OptionInfo& o : list) {
        if (o.name == "--vbe") {
            // Filled from the parser's own table, so the list cannot differ from what --vbe
            // accepts.
            for (const VbeName& v : kVbeNames)
                o.values.push_back(v.name);
        }
    }
    return list;
}

std::string HelpText() {
    return R"(Usage: vague [OPTION...] [--] [IMAGE]
  or:  vague --convert=OUT.pcx [--fit=MODE] [--dither=MODE] [--] INPUT
Shows IMAGE, a 320x200 PCX picture in 256 colours, on a virtual DOS PC and
animates it with a sine wave that travels up its rows. A picture in another
format (PNG, JPEG, GIF, BMP, WebP, TIFF, PNM, a PCX of another size) is
converted as the program opens it, unless --pcx-only is given.
Left/Right change the wave's amplitude, Up/Down its frequency, Esc ends.
IMAGE is at most 255 characters long (in code page 437), 251 without an
extension, so that the .pcx the program adds still fits.

Options:
  --display=window|terminal|headless
                     how to show the virtual PC (default: a window when there
                     is a graphical display, else the terminal when standard
                     input and output are terminals, else headless, which
                     then needs --keys or --dump)
  --keys=SCRIPT      keystrokes to type (in any host), tokens separated by
                     commas, blanks (spaces, tabs, line ends) around them
                     ignored: key names (Esc Enter Backspace Tab Space Left
                     Right Up Down Home End PgUp PgDn Ins Del F1..F10, in any
                     case), "text" (typed character by character; \" and \\
                     inside), wait:N (let N refreshes begin; all waits add up
                     to at most 1000000000000) and snap (write a snapshot,
                     needs --dump; at most 999999)
  --keys=@FILE       the script is the text of FILE (@- standard input)
  --dump=DIR         headless: write snapshots to DIR, made if missing and
                     refused if it holds snapshots already (000001.json ...
                     for each snap, final.json at the end, a PNG beside each
                     one of the graphics mode)
  --memory=BYTES     free memory of the virtual PC at start (default 560000)
  --vbe=VERSION      the VESA BIOS: none, 1.0, 1.1, 1.2, 2.0 or 3.0
                     (default 3.0)
  --colors=MODE      terminal: truecolor, 256 or 16 (default: what the
                     terminal says it can show)
  --fps=N            terminal: draw at most N frames a second (default 35)
  --graphics=MODE    terminal: the graphics screen in pixels with kitty or
                     sixel pictures, or in blocks (default auto: what the
                     terminal answers it shows, else blocks)
  --record=FILE      record every refresh of the picture into FILE, by its
                     extension: .png/.apng (animated PNG), .gif, .y4m or -
                     (YUV4MPEG2 on standard output), .mp4, .webm, .mkv (by
                     ffmpeg); written under a temporary name, renamed when
                     complete (also after Esc, a closed window or Ctrl+C)
  --record-size=SIZE APNG and GIF frames: native (320x200) or WIDTHxHEIGHT
                     (default 640x480, 4:3 by repeating pixels)
  --loop             headless, with --record: press the start key, record
                     one seamless period of the wave, then end
  --wave=A,F         start the animation and type the arrows that set the
                     amplitude A (0, 5 ... 315 or 319) and frequency F (1-20)
  --quiet            no progress line of a headless recording, no line about
                     a converted picture
  -root, -window-id ID, --window-id=ID
                     run as a screensaver in the X window ID (with -root:
                     $XSCREENSAVER_WINDOW, else the root window): no start
                     screen and no keys, the wave of --wave at once on IMAGE,
                     on each picture of --pictures in turn, or on the sample
  --pictures=DIR     the screensaver: the pictures of DIR (any format that
                     --convert reads), a new one every --picture-seconds
  --picture-seconds=N  the screensaver: seconds per picture (default 30)
  --convert=OUT.pcx  convert the picture INPUT (the argument after the options;
                     - for standard input) to OUT.pcx, a 320x200 PCX in 256
                     colours that vague shows, and exit; INPUT is a PNG,
                     JPEG, GIF, BMP, WebP, TIFF, PNM or PCX picture of any
                     size, at most 100000000 pixels; an OUT.pcx that exists
                     is replaced, but only by a complete picture
  --fit=MODE         how a picture is converted: cover (the default: fill the
                     4:3 screen and crop the rest), contain (all of it, with
                     bars) or stretch (the whole picture to the whole screen)
  --dither=MODE      how a picture is converted: diffusion (the default) or
                     none, for flat art
  --pcx-only         convert no picture: every file reaches the program as it
                     is, and anything but its PCX gets the program's report
  -h, --help         show this help and exit
  --version          show the version and exit
--colors, --fps and --graphics apply only when the terminal runs, --dump
only headless:
with another --display they are an error.

Exit status: the program's own (0 after Esc, 1 after a report on its screen,
2, 3, 5... the DOS error of a picture that cannot be opened, 100 and up a
run-time error); 64 a bad option; 69 no host can run (or no converter in
this build); 70 a fault of vague itself; 71 out of memory; 73 the dump folder
cannot be made or holds snapshots, the recording's file (or OUT.pcx) cannot
be made; 74 a snapshot or the recording cannot be written; 125 the key script
of a headless run is used up; 128+N the run was ended by signal N (130
Ctrl+C); 129 also
the display or the terminal went away. A headless run that ends with a
status other than 0 prints its last text screen on standard error.
--convert: 0 done, 65 INPUT is no picture that is converted (or damaged, cut
short, too large), 66 INPUT cannot be read.
)";
}

}  // namespace vague
