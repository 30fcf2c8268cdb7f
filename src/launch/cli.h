#pragma once
// The command line of vague:
//   vague [OPTION...] [--] [IMAGE]
// Options come first; the first other argument, or everything after "--", is
// the program's own command line (its first parameter is the image name).
// An option's value follows it after "=" or as the next argument
// (--fps=20, --fps 20), as getopt_long reads them. The screensaver's
// options are also taken as screensaver frameworks pass them: -root and
// -window-id ID.
//
// Every option is one row of a table (cli.cpp): its name, its value and the
// values it takes, the part of vague it belongs to (a host, the recorder,
// the converter), its parser and its help. Parsing, the refusal of an option
// that the chosen host would ignore, --help and ListOptions (for shell
// completions) all read that table.
//
// Parsing returns a value and a message; the entry turns a message into a
// line on standard error and exit status 64. Besides each option's own
// value it refuses what a run would silently ignore: an option of one host
// with another host chosen explicitly, a snap token without --dump, the
// recorder's and the converter's options without --record and --convert,
// and an image name that the program could not hold whole (more than 255
// characters of code page 437). The host chosen without --display is
// checked against the options of the others by MakeHost (select.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/command.h"
#include "host/core/key_script.h"
#include "host/core/pacing.h"
#include "host/terminal/terminal.h"
#include "platform/machine.h"
#include "platform/pstring.h"
#include "record/format.h"

namespace vague::launch {

// The longest image name, in code page 437 characters: the program's
// counted strings hold 255.
constexpr std::size_t kMaxImageNameChars = PString::kMax;

enum class Display { kAuto, kWindow, kTerminal, kHeadless };

// The part of vague an option belongs to: an option of a host is refused
// when another host runs, one of the recorder without --record, and every
// option of a run (kRun and the hosts' and the recorder's) with --convert.
// How a picture is converted (kConversion) goes with --convert and with a
// run, whose pictures are converted as the program opens them, but not
// with --pcx-only.
enum class Owner { kInfo, kRun, kWindow, kTerminal, kHeadless, kRecord, kConvert, kConversion };

// The host that an owner is, if it is one.
std::optional<Display> HostOf(Owner owner);
// "the terminal", "a window", "the headless host".
std::string_view HostName(Display display);

// --record=FILE and the options that go with it.
struct RecordOptions {
    std::string path;  // empty: no recording; "-": standard output
    record::Format format = record::Format::kApng;
    int width = 640;  // the frames (--record-size; set for the format when not given)
    int height = 480;
    std::optional<std::uint64_t> duration_refreshes;  // --duration=SECONDS, in refreshes
    std::optional<std::uint64_t> max_bytes;           // --max-size=SIZE
    bool loop = false;   // --loop: one period of the wave, then the end
    bool quiet = false;  // --quiet: no progress line
    struct Wave {
        int amplitude, frequency;
    };
    std::optional<Wave> wave;   // --wave=A,F
    std::size_t loop_keys = 0;  // keystrokes typed before the animation settles
    int stream_fd = 1;          // where "-" writes (set by the entry)
};

// The screensaver (-root, -window-id ID, --window-id=ID): the wave at once
// in a window that another program made, with neither start screen nor
// keys, on the picture given, or on each picture of a folder in turn, or on
// the sample (saver.h).
struct SaverOptions {
    bool on = false;
    bool root = false;            // -root: $XSCREENSAVER_WINDOW, else the root window
    std::uint64_t window_id = 0;  // the X window to draw in (0 with root: the root window)
    std::string pictures_dir;     // --pictures=DIR
    int picture_seconds = 30;     // --picture-seconds=N
};

struct Options {
    Display display = Display::kAuto;
    std::optional<host::KeyScript> keys;  // --keys=SCRIPT, parsed
    std::optional<std::string> dump_dir;  // --dump=DIR (headless)
    MachineSettings machine;              // --memory=, --vbe=
    // --colors=, --fps=, --graphics= (terminal); the script is set when
    // the host is made.
    host::TerminalSettings terminal;
    host::PaceMode pace = host::PaceMode::kDisplay;  // --pace= (window)
    std::vector<std::string> program_args;           // as the shell gave them (UTF-8)
    std::vector<std::string> program_params;         // the same in code page 437
    bool help = false;
    bool version = false;
    RecordOptions record;
    SaverOptions saver;
    // --convert=OUT.pcx INPUT (with --fit=, --dither=): convert a picture
    // instead of a run; INPUT is the one argument after the options.
    bool convert = false;
    convert::ConvertRequest convert_request;
    // --pcx-only: every file reaches the program as it is on disk; without
    // it, a picture in another format is converted as the program opens it
    // (with --fit and --dither).
    bool pcx_only = false;
    // The options given, by name, in their order (each once).
    std::vector<std::string_view> given;

    bool Given(std::string_view name) const;
    // The first option given that belongs to `owner`, or "".
    std::string_view FirstGivenOf(Owner owner) const;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good
};

ParseResult ParseCommandLine(int argc, const char* const* argv);
std::string HelpText();

// Every option as a shell's completion needs it.
struct OptionInfo {
    std::string_view name;                 // "--fps"
    std::string_view value_name;           // "N"; empty: the option takes no value
    std::vector<std::string_view> values;  // the values it takes, when they are a list
    bool file_value = false;               // the value is a file or folder name
    Owner owner = Owner::kRun;
};
std::vector<OptionInfo> ListOptions();

}  // namespace vague::launch
