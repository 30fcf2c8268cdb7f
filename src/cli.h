#pragma once
// The command line of vague:
//   vague [OPTION...] [--] [IMAGE]
// Options come first; the first other argument, or everything after "--", is
// the program's own command line (its first parameter is the image name).
// Besides the options of the form --name[=value], the two that screensaver
// frameworks pass are taken as they pass them: -root and -window-id ID.
// Parsing returns a value and a message; the entry turns a message into a
// line on standard error and exit status 64. Besides each option's own
// value it refuses what a run would silently ignore: --dump, --colors and
// --fps with an explicitly chosen host that does not use them, a snap
// token without --dump, and an image name that the program could not hold
// whole (more than 255 characters of code page 437). The host chosen
// without --display is checked against --colors and --fps by MakeHost.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/command.h"
#include "host/core/key_script.h"
#include "platform/machine.h"
#include "platform/pstring.h"
#include "record/format.h"

namespace vague {

// The longest image name, in code page 437 characters: the program's
// counted strings hold 255.
constexpr std::size_t kMaxImageNameChars = PString::kMax;

enum class Display { kAuto, kWindow, kTerminal, kHeadless };
enum class TerminalColors { kAuto, kTrueColor, k256, k16 };
enum class TerminalGraphics { kAuto, kKitty, kSixel, kBlocks };

// --record=FILE and the options that go with it.
struct RecordOptions {
    std::string path;  // empty: no recording; "-": standard output
    record::Format format = record::Format::kApng;
    int width = 640;  // APNG and GIF frames (--record-size)
    int height = 480;
    bool has_size = false;
    bool loop = false;   // --loop: one period of the wave, then the end
    bool quiet = false;  // --quiet: no progress line
    bool has_wave = false;
    int wave_amplitude = 30;  // --wave=A,F
    int wave_frequency = 2;
    std::size_t loop_keys = 0;  // keystrokes typed before the animation settles
    int stream_fd = 1;          // where "-" writes (set by the entry)
};

// The screensaver (-root, -window-id ID, --window-id=ID): the wave at once
// in a window that another program made, with neither start screen nor
// keys, on the picture given, or on each picture of a folder in turn, or on
// the sample.
struct SaverOptions {
    bool on = false;
    bool root = false;            // -root: $XSCREENSAVER_WINDOW, else the root window
    std::uint64_t window_id = 0;  // the X window to draw in (0 with root: the root window)
    std::string pictures_dir;     // --pictures=DIR
    int picture_seconds = 30;     // --picture-seconds=N
    bool has_picture_seconds = false;
};

struct Options {
    Display display = Display::kAuto;
    bool has_keys = false;
    host::KeyScript keys;                           // --keys=SCRIPT, parsed
    std::string dump_dir;                           // --dump=DIR (headless)
    MachineSettings machine;                        // --memory=, --vbe=
    TerminalColors colors = TerminalColors::kAuto;  // --colors= (terminal)
    int fps = 35;                                   // --fps=N (terminal)
    bool has_fps = false;
    TerminalGraphics graphics = TerminalGraphics::kAuto;  // --graphics= (terminal)
    bool has_graphics = false;
    std::vector<std::string> program_args;    // as the shell gave them (UTF-8)
    std::vector<std::string> program_params;  // the same in code page 437
    bool help = false;
    bool version = false;
    RecordOptions record;
    SaverOptions saver;
    // --convert=OUT.pcx INPUT (with --fit=, --dither=): convert a picture
    // instead of a run; INPUT is the one argument after the options.
    bool convert = false;
    bool has_fit = false;
    bool has_dither = false;
    convert::ConvertRequest convert_request;
    // --pcx-only: every file reaches the program as it is on disk; without
    // it, a picture in another format is converted as the program opens it
    // (with --fit and --dither).
    bool pcx_only = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good
};

ParseResult ParseCommandLine(int argc, const char* const* argv);
std::string HelpText();

// Every option of the --name[=VALUE] form as a shell's completion needs it
// (the completions are generated from this list at build time).
struct OptionInfo {
    std::string_view name;                 // "--fps"
    std::string_view value_name;           // "N"; empty: the option takes no value
    std::vector<std::string_view> values;  // the values it takes, when they are a list
    bool file_value = false;               // the value is a file name
    bool folder_value = false;             // the value is a folder name
};
std::vector<OptionInfo> ListOptions();

}  // namespace vague
