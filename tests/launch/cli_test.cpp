// The command line: options into Options, the program's own arguments, and
// the errors that end a run with status 64.
#include "launch/cli.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "support/parse_args.h"
#include "support/run_vague.h"
#include "version.h"

namespace vague::launch {
namespace {

using host::term::ColorDepth;
using host::term::GraphicsMode;

// Takes the list by value: the tables below are const, so each call parses its own copy and leaves
// the case as it was.
ParseResult Parse(std::vector<std::string> args) {
    return testing::ParseArgs(std::move(args));
}

// The names of a script's keystrokes, in order, blank-separated.
std::string KeyNames(const host::KeyScript& script) {
    // Waits, snaps and keys other than these six leave no trace in the result, so a match proves
    // the order of the listed keys and not the absence of others. Tokens Enter, wait, Right give
    // "Enter Right".
    std::string names;
    for (const host::KeyToken& t : script.tokens) {
        if (t.kind != host::KeyToken::Kind::kKey)
            continue;
        for (const char* name : {"Enter", "Left", "Right", "Up", "Down", "Esc"}) {
            // KeyByName's result is dereferenced unchecked, so a name added to this list must be
            // one it knows. The blank goes in front of every name but the first, which keeps the
            // result free of a trailing one.
            if (t.key == *host::KeyByName(name))
                names += (names.empty() ? "" : " ") + std::string(name);
        }
    }
    return names;
}

// Each row is parsed by itself and must give no error; its check then sees only the options. A new
// option needs a row here for what it accepts and one in the next test for what it refuses.
TEST(CommandLine, OptionsComeFirstAndTheRestIsTheProgramsCommandLine) {
    struct Case {
        // The arguments without the program's own name; the first row passes none at all to see
        // the defaults.
        std::vector<std::string> args;
        std::function<void(const Options&)> check;
    };
    using Args = std::vector<std::string>;
    // Several rows sit right at a limit that the next test crosses by one: 655360 bytes of memory,
    // 70 and 1 frames a second, 255 characters of image name. The name with a folder has 200 + 3 +
    // 48 + 2 = 253 characters; it passes because its last part has an extension, so no ".pcx" has
    // to fit behind it.
    const Case cases[] = {
        {{},
         [](const Options& o) {
             EXPECT_EQ(o.display, Display::kAuto);
             // No script at all, which differs from the empty script that "--keys=" gives further
             // down.
             EXPECT_FALSE(o.keys);
             EXPECT_EQ(o.machine.memory_bytes, 560000u);
             EXPECT_EQ(o.machine.vbe, VbeVersion::k3_0);
             // Unset rather than a default depth, so a depth the user chose can be told from none.
             EXPECT_FALSE(o.terminal.colors);
             EXPECT_EQ(o.terminal.fps, 35);
             EXPECT_TRUE(o.program_args.empty());
         }},
        {{"photo.pcx", "--help", "x"},
         [](const Options& o) {
             // The first argument that is no option ends the options, so this --help is passed on
             // and not acted on.
             EXPECT_FALSE(o.help) << "after the image name everything is the program's";
             EXPECT_EQ(o.program_args, (Args{"photo.pcx", "--help", "x"}));
         }},
        {{"--display=headless", "--", "--keys=Esc"},
         [](const Options& o) {
             // The "--" itself is dropped: only what stands behind it reaches program_args, even
             // when it looks like an option.
             EXPECT_EQ(o.display, Display::kHeadless);
             EXPECT_FALSE(o.keys);
             EXPECT_EQ(o.program_args, (Args{"--keys=Esc"}));
         }},
        {{"-", "a"},
         [](const Options& o) {
             // A lone dash counts as an argument, not as an option, and so ends the options like
             // an image name.
             EXPECT_EQ(o.program_args, (Args{"-", "a"}));
         }},
        {{"--display=window"}, [](const Options& o) { EXPECT_EQ(o.display, Display::kWindow); }},
        {{"--display=terminal", "--colors=256", "--fps=70"},
         [](const Options& o) {
             EXPECT_EQ(o.display, Display::kTerminal);
             EXPECT_EQ(o.terminal.colors, ColorDepth::k256);
             EXPECT_EQ(o.terminal.fps, 70);
         }},
        {{"--display=terminal", "--graphics=sixel", "--graphics=kitty"},
         [](const Options& o) {
             EXPECT_EQ(o.terminal.graphics, GraphicsMode::kKitty) << "the last one counts";
             // Given() answers whether the option stood on the command line, whatever value it
             // ended up with.
             EXPECT_TRUE(o.Given("--graphics"));
         }},
        {{"--graphics=blocks"},
         [](const Options& o) { EXPECT_EQ(o.terminal.graphics, GraphicsMode::kBlocks); }},
        {{"--graphics=auto"},
         [](const Options& o) { EXPECT_EQ(o.terminal.graphics, GraphicsMode::kAuto); }},
        {{"--colors=truecolor", "--colors=16", "--fps=1"},
         [](const Options& o) {
             EXPECT_EQ(o.terminal.colors, ColorDepth::k16) << "the last one counts";
             EXPECT_EQ(o.terminal.fps, 1);
         }},
        {{"--keys=wait:9,snap,\"a,b\",Esc", "--dump=out dir", "img"},
         [](const Options& o) {
             // An ASSERT inside a check returns from the lambda only. It has to come before the
             // dereferences below, which need a script to be there.
             ASSERT_TRUE(o.keys);
             // wait, snap, a, the comma, b, Esc
             EXPECT_EQ(o.keys->tokens.size(), 6u);
             // A wait is one token that carries its count, not nine tokens.
             EXPECT_EQ(o.keys->tokens[0].refreshes, 9u);
             EXPECT_EQ(o.dump_dir, "out dir");
             EXPECT_EQ(o.program_args, (Args{"img"}));
         }},
        {{"--keys="},
         [](const Options& o) {
             // An empty value is a script with no tokens: present, yet empty.
             ASSERT_TRUE(o.keys);
             EXPECT_TRUE(o.keys->tokens.empty());
         }},
        {{"--memory=0"}, [](const Options& o) { EXPECT_EQ(o.machine.memory_bytes, 0u); }},
        {{"--memory=655360"}, [](const Options& o) { EXPECT_EQ(o.machine.memory_bytes, 655360u); }},
        {{"--vbe=none"}, [](const Options& o) { EXPECT_EQ(o.machine.vbe, VbeVersion::kNone); }},
        {{"--vbe=1.0"}, [](const Options& o) { EXPECT_EQ(o.machine.vbe, VbeVersion::k1_0); }},
        {{"--vbe=1.1"}, [](const Options& o) { EXPECT_EQ(o.machine.vbe, VbeVersion::k1_1); }},
        {{"--vbe=1.2"}, [](const Options& o) { EXPECT_EQ(o.machine.vbe, VbeVersion::k1_2); }},
        {{"--vbe=2.0"}, [](const Options& o) { EXPECT_EQ(o.machine.vbe, VbeVersion::k2_0); }},
        {{"--vbe=3.0"}, [](const Options& o) { EXPECT_EQ(o.machine.vbe, VbeVersion::k3_0); }},
        {{"-h"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
        {{"--help"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
        {{"--version"}, [](const Options& o) { EXPECT_TRUE(o.version); }},
        // Options of one host are taken when the host is chosen
        // automatically: they apply if that host runs.
        {{"--colors=16", "--fps=20", "--keys=Esc"},
         [](const Options& o) {
             // The display stays automatic: giving a terminal option does not choose the terminal.
             EXPECT_EQ(o.display, Display::kAuto);
             EXPECT_EQ(o.terminal.colors, ColorDepth::k16);
             EXPECT_TRUE(o.Given("--fps"));
         }},
        {{"--keys=snap", "--dump=out"}, [](const Options& o) { EXPECT_TRUE(o.keys->HasSnap()); }},
        {{"--display=window", "--keys=Right,Esc"},
         [](const Options& o) { EXPECT_EQ(o.keys->tokens.size(), 2u); }},
        // The image name in code page 437: 255 characters fit the
        // program's counted string, whatever their length in UTF-8.
        // Without an extension, the ".pcx" the program adds must fit too.
        {{std::string(251, 'a') + ".pcx"},
         [](const Options& o) { EXPECT_EQ(o.program_params[0], std::string(251, 'a') + ".pcx"); }},
        {{std::string(251, 'a')},
         [](const Options& o) { EXPECT_EQ(o.program_params[0], std::string(251, 'a')); }},
        {{std::string(200, 'a') + ".d/" + std::string(48, 'b') + ".x"},
         [](const Options& o) { EXPECT_EQ(o.program_params[0].size(), 253u); }},
        {{[] {
             // 251 characters of two bytes plus ".pcx" make 506 bytes of UTF-8 but 255 in code
             // page 437. The row fails if the length is ever measured before the conversion.
             std::string name;
             for (int i = 0; i < 251; ++i)
                 name += "\u00e9";  // two bytes of UTF-8, one character
             return name + ".pcx";
         }()},
         [](const Options& o) {
             // 0x82 is the e with an acute accent in code page 437: program_params holds the
             // converted text, one byte a character.
             EXPECT_EQ(o.program_params[0], std::string(251, '\x82') + ".pcx");
         }},
        {{"photo-\u00e9t\u00e9.pcx", std::string(300, 'b')},
         [](const Options& o) {
             // The second parameter has 300 characters and still passes, so the limit of 255 must
             // be applied to the first one alone.
             EXPECT_EQ(o.program_params, (Args{"photo-\x82t\x82.pcx", std::string(300, 'b')}))
                 << "only the first parameter is the program's counted string";
         }},
        // The screensaver, as frameworks start it: a window, the start key
        // typed once (and --wave's arrows once), no other keys.
        {{"-root"},
         [](const Options& o) {
             EXPECT_TRUE(o.saver.on && o.saver.root);
             // Zero stands for no window given, which is why an explicit "-window-id 0" is an
             // error in the next test.
             EXPECT_EQ(o.saver.window_id, 0u);
             EXPECT_EQ(o.display, Display::kWindow);
             // value_or turns a missing script into an empty one, so the comparison fails with a
             // readable message where a plain dereference would be undefined.
             EXPECT_EQ(KeyNames(o.keys.value_or(host::KeyScript{})), "Enter");
         }},
        {{"-window-id", "0x1a00007", "--wave=40,3", "pic.pcx"},
         [](const Options& o) {
             EXPECT_EQ(o.saver.window_id, 0x1a00007u);
             EXPECT_FALSE(o.saver.root);
             // The start key has to come before the arrows of --wave. The script is made by the
             // parser here, as the arguments hold no --keys.
             EXPECT_EQ(KeyNames(o.keys.value_or(host::KeyScript{})), "Enter Right Right Up")
                 << "each key once";
             EXPECT_EQ(o.program_args, (Args{"pic.pcx"}));
         }},
        {{"--window-id=27262983", "--pictures=dir", "--picture-seconds=5"},
         [](const Options& o) {
             // The same number as 0x1a00007 in the row above, now in decimal: 27262976 + 7. The
             // two rows also cover both spellings, one dash with the next argument and two dashes
             // with "=".
             EXPECT_EQ(o.saver.window_id, 27262983u);
             EXPECT_EQ(o.saver.pictures_dir, "dir");
             EXPECT_EQ(o.saver.picture_seconds, 5);
             EXPECT_TRUE(o.program_args.empty());
         }},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        ParseResult r = Parse(c.args);
        // Stops the whole test at the first row that fails to parse, so that no check reads the
        // options of a refused command line. A failure inside a check, by contrast, lets the next
        // rows run.
        ASSERT_EQ(r.error, "");
        c.check(r.options);
    }
}

// Each row is wrong in one way, and the message must contain the given fragment, usually the
// option or the refused value. Only a part is compared, so the rest of the wording can change
// freely.
TEST(CommandLine, BadOptionsAndValuesAreErrorsThatNameThem) {
    struct Case {
        std::vector<std::string> args;
        const char* in_message;
    };
    // Sums behind the rows: the two waits are each below the cap of 1000000000000 but add up to
    // 1200000000000, so the total is what counts. A name of 252 characters fits by itself, yet
    // needs 256 with ".pcx"; "pics.d/" and 246 more make 253, or 257 with it. The window
    // 0x100000000 is the first number past 32 bits.
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"-x"}, "-x"},
        {{"--display"}, "needs a value"},
        {{"--display=sdl"}, "sdl"},
        {{"--keys"}, "needs a value"},
        {{"--keys=Escape"}, "Escape"},
        {{"--keys=\"abc"}, "unterminated"},
        {{"--dump"}, "needs a value"},
        {{"--dump="}, "--dump"},
        {{"--memory=-1"}, "-1"},
        {{"--memory=655361"}, "655361"},
        {{"--memory=12k"}, "12k"},
        {{"--memory="}, "--memory"},
        {{"--vbe=4.0"}, "4.0"},
        {{"--vbe=1"}, "--vbe"},
        {{"--colors=mono"}, "mono"},
        {{"--fps=0"}, "--fps"},
        {{"--fps=71"}, "71"},
        {{"--help=yes"}, "takes no value"},
        {{"--version=1"}, "takes no value"},
        {{"--display=window", "--dump=out"}, "headless"},
        {{"--dump=out", "--display=terminal"}, "headless"},
        {{"--fps=5", "--bogus", "img"}, "--bogus"},
        // Options that the chosen host would ignore.
        {{"--display=window", "--colors=256"}, "--colors is for the terminal"},
        {{"--display=headless", "--fps=10"}, "--fps is for the terminal"},
        {{"--fps=10", "--display=window"}, "--fps is for the terminal"},
        {{"--display=headless", "--graphics=sixel"}, "--graphics is for the terminal"},
        {{"--graphics=png"}, "png"},
        {{"--graphics"}, "--graphics=auto|kitty|sixel|blocks"},
        // A snap has nowhere to go without --dump.
        {{"--keys=Enter,snap"}, "snap writes a snapshot into the folder of --dump=DIR"},
        {{"--display=headless", "--keys=snap"}, "--dump=DIR"},
        {{"--display=terminal", "--keys=snap"}, "--dump=DIR"},
        // Key scripts: blanks that are not separators, waits past the cap.
        {{"--keys=Enter Esc"}, "Enter Esc"},
        {{"--keys=wait:600000000000,wait:600000000000"}, "more than 1000000000000 refreshes"},
        {{"--keys=@"}, "give a file after @"},
        {{"--keys=@/nonexistent/script"}, "cannot read /nonexistent/script: No such file"},
        // An image name that the program's counted string cannot hold.
        {{std::string(256, 'a')}, "the image name is longer than 255 characters"},
        {{"--", std::string(100, 'a') + std::string(156, 'b')}, "longer than 255"},
        // A name the program would extend to "NAME.p" or "NAME.pc", or whose
        // only dot is in a folder's name.
        {{std::string(252, 'a')}, "too long for the .pcx"},
        {{std::string(254, 'a')}, "too long for the .pcx"},
        {{std::string(255, 'a')}, "too long for the .pcx"},
        {{"pics.d/" + std::string(246, 'a')}, "too long for the .pcx"},
        {{"\u65e5.pcx"}, "code page 437 lacks"},
        // The screensaver's window and what does not go with it.
        {{"-window-id"}, "-window-id needs an X window"},
        {{"-window-id", "0"}, "bad value '0' for -window-id (an X window"},
        {{"-window-id", "0x100000000"}, "bad value '0x100000000' for -window-id"},
        {{"--window-id=0x"}, "--window-id"},
        {{"--window-id=12a"}, "--window-id"},
        {{"-root", "--display=terminal"}, "the screensaver draws in a window"},
        {{"-root", "--keys=Esc"}, "the screensaver takes no keys"},
        {{"-root", "--record=w.gif"}, "the screensaver takes no keys"},
        {{"-root", "--fps=10"}, "--fps is for the terminal"},
        {{"-root", "--pictures=d", "pic.pcx"}, "not both"},
        {{"-root", "a.pcx", "b.pcx"}, "one IMAGE"},
        {{"--pictures=d"}, "--pictures is for the screensaver"},
        {{"--picture-seconds=5"}, "--picture-seconds is for the screensaver"},
        {{"-root", "--picture-seconds=0"}, "--picture-seconds"},
        {{"-root", "--pictures="}, "bad value '' for --pictures (a folder)"},
    };
    for (const Case& c : cases) {
        // Names the row by its first argument, so every row needs at least one. The cut at 60
        // keeps the names of 250 and more characters out of the trace.
        SCOPED_TRACE(c.args[0].substr(0, 60));
        ParseResult r = Parse(c.args);
        // find("") succeeds at position 0 of any string, so an empty fragment would accept every
        // error. This branch makes it mean that there must be none.
        if (*c.in_message == '\0')
            EXPECT_EQ(r.error, "");
        else
            EXPECT_NE(r.error.find(c.in_message), std::string::npos) << "error: " << r.error;
    }
}

// A value after "=" or as the next argument, as getopt_long reads them;
// "--" and the first argument that is no option still end the options.
TEST(CommandLine, AValueFollowsAfterAnEqualsSignOrAsTheNextArgument) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::function<void(const Options&)> check;
    };
    const Case cases[] = {
        {{"--fps", "20", "img"},
         [](const Options& o) {
             EXPECT_EQ(o.terminal.fps, 20);
             EXPECT_EQ(o.program_args, (Args{"img"}));
         }},
        {{"--display", "headless", "--keys", "Enter,Esc", "--memory", "1000"},
         [](const Options& o) {
             EXPECT_EQ(o.display, Display::kHeadless);
             EXPECT_EQ(o.keys->tokens.size(), 2u);
             EXPECT_EQ(o.machine.memory_bytes, 1000u);
         }},
        // The next argument is the value whatever it looks like.
        {{"--dump", "--keys=x"},
         [](const Options& o) {
             // --dump has swallowed the next argument, so that text must not be parsed a second
             // time as an option; the empty o.keys proves it.
             EXPECT_EQ(o.dump_dir, "--keys=x");
             EXPECT_FALSE(o.keys);
         }},
        {{"--dump", "-"}, [](const Options& o) { EXPECT_EQ(o.dump_dir, "-"); }},
        // A flag takes none: what follows is the image.
        {{"--quiet", "img"},
         [](const Options& o) {
             EXPECT_TRUE(o.record.quiet);
             EXPECT_EQ(o.program_args, (Args{"img"}));
         }},
        {{"--", "--fps", "20"},
         [](const Options& o) {
             EXPECT_EQ(o.program_args, (Args{"--fps", "20"}));
         }},
        {{"img", "--fps", "20"},
         [](const Options& o) {
             // Given() must not be fooled by the same text among the program's arguments.
             EXPECT_FALSE(o.Given("--fps"));
             EXPECT_EQ(o.program_args, (Args{"img", "--fps", "20"}));
         }},
        {{"--wave", "60,4", "--record", "x.gif", "--record-size", "native"},
         [](const Options& o) {
             // The value "60,4" is split at the comma, and the first number is the amplitude.
             EXPECT_EQ(o.record.wave->amplitude, 60);
             EXPECT_EQ(o.record.path, "x.gif");
             // The word "native" is turned into a width in pixels by the parser, so later code
             // finds a number.
             EXPECT_EQ(o.record.width, 320);
         }},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        ParseResult r = Parse(c.args);
        ASSERT_EQ(r.error, "");
        c.check(r.options);
    }
    // As the last argument the option has nothing to take its value from. These messages are
    // compared whole, since they show the user the form to type.
    EXPECT_EQ(Parse({"--fps"}).error, "option --fps needs a value (--fps=N)");
    EXPECT_EQ(Parse({"--graphics"}).error,
              "option --graphics needs a value (--graphics=auto|kitty|sixel|blocks)");
    // --record has wording of its own because its value is a file, with a dash for standard
    // output.
    EXPECT_EQ(Parse({"--record"}).error,
              "option --record needs a file (--record=FILE, - for standard output)");
}

// The option table is the one list: every option it lists is in --help,
// parses, and names its values when one is refused; the list that shell
// completions will read says which take a file.
TEST(OptionTable, HelpParsingAndTheListAgree) {
    const std::string help = HelpText();
    std::vector<OptionInfo> options = ListOptions();
    // With an empty list the loop below would pass without testing anything.
    ASSERT_FALSE(options.empty());
    for (const OptionInfo& info : options) {
        SCOPED_TRACE(std::string(info.name));
        // An option of one dash (-window-id ID) shows its value after a blank.
        const bool one_dash = info.name.size() > 1 && info.name[1] != '-';
        // The blank in front and the character behind pin down the whole name: " --record=" is not
        // found in " --record-size=". A flag has nothing behind it to search for.
        EXPECT_NE(help.find(" " + std::string(info.name) +
                            (info.value_name.empty() ? ""
                             : one_dash              ? " "
                                                     : "=")),
                  std::string::npos);
        if (info.value_name.empty()) {
            // Tried only on options without a value name; the same text behind an option that
            // takes a value might be accepted.
            EXPECT_EQ(Parse({std::string(info.name) + "=x"}).error,
                      "option " + std::string(info.name) + " takes no value");
            continue;
        }
        std::string error = Parse({std::string(info.name) + "=no such value"}).error;
        // Without a fixed list of values the text may be legal, as a folder name is for --dump, so
        // nothing more can be asked of the error.
        if (info.values.empty())
            continue;
        EXPECT_NE(error.find("bad value 'no such value' for " + std::string(info.name)),
                  std::string::npos)
            << error;
        for (std::string_view value : info.values) {
            // The refusal has to offer every value of the list, so a value added to the table but
            // not to the message fails here.
            EXPECT_NE(error.find(value), std::string::npos) << error;
            // Looks only for "bad value", in the form with two arguments. An option given alone
            // can still be refused for other reasons, as --pictures is without the screensaver.
            EXPECT_EQ(Parse({std::string(info.name), std::string(value)}).error.find("bad value"),
                      std::string::npos);
        }
    }
    // Returns a copy. An unknown name is recorded as a failure and gives a default entry, so the
    // remaining lookups still run.
    auto find = [&](std::string_view name) {
        for (const OptionInfo& info : options) {
            if (info.name == name)
                return info;
        }
        ADD_FAILURE() << name;
        return OptionInfo{};
    };
    EXPECT_TRUE(find("--dump").file_value);
    EXPECT_TRUE(find("--record").file_value);
    EXPECT_FALSE(find("--fps").file_value);
    // The owner is the host an option belongs to; the messages "is for the terminal" and
    // "headless" in the tests above follow the same division.
    EXPECT_EQ(find("--colors").owner, Owner::kTerminal);
    EXPECT_EQ(find("--dump").owner, Owner::kHeadless);
}

// --keys=@FILE: the file's text is the script, over as many lines as it
// likes; @- reads standard input.
// The list the shell completions are made from: every name is an option
// of the parser, and every value it offers is one the option takes.
TEST(CommandLine, TheCompletionsListOnlyWhatTheParserTakes) {
    for (const OptionInfo& o : ListOptions()) {
        std::string name(o.name);
        SCOPED_TRACE(name);
        // One argument for each listed value, the bare name for a flag, or the name with "=" when
        // the value is free. An option with the values a and b gives "name=a" and "name=b".
        std::vector<std::string> values;
        for (std::string_view v : o.values)
            values.push_back(name + "=" + std::string(v));
        if (o.value_name.empty())
            values.push_back(name);
        else if (o.values.empty())
            values.push_back(name + "=");
        for (const std::string& arg : values) {
            ParseResult r = Parse({arg});
            EXPECT_EQ(r.error.find("unknown option"), std::string::npos) << arg << ": " << r.error;
            // A free value was left empty above, and some options rightly refuse that, as --dump
            // does. So "bad value" counts as a failure only for the listed values.
            if (!o.values.empty()) {
                EXPECT_EQ(r.error.find("bad value"), std::string::npos) << arg << ": " << r.error;
            }
        }
    }
}

TEST(CommandLine, AKeyScriptCanComeFromAFileOrStandardInput) {
    testing::TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the parser opens it. The script mixes line feeds, a tab and a carriage return around
    // the commas, and ends in a newline that must not become a key.
    std::ofstream(dir / "demo.keys") << "Enter,\n\twait:2, snap,\r\n\"a b\",\nEsc\n";
    // The script contains a snap, which is an error without --dump.
    ParseResult r = Parse({"--keys=@" + (dir / "demo.keys").string(), "--dump=out"});
    ASSERT_EQ(r.error, "");
    // Blanks around the separators vanish, but the one inside the quotes is a key of its own.
    EXPECT_EQ(r.options.keys->tokens.size(), 7u);  // Enter, wait, snap, a, space, b, Esc
    EXPECT_EQ(r.options.keys->tokens[1].refreshes, 2u);

    std::ofstream(dir / "bad.keys") << "Enter,\nEscape\n";
    r = Parse({"--keys=@" + (dir / "bad.keys").string()});
    // The name is quoted without the newlines around it, so they were removed before the lookup.
    EXPECT_NE(r.error.find("unknown key 'Escape'"), std::string::npos) << r.error;

    // The whole program, its script on standard input.
    std::string command =
        "printf 'Enter,\\nEsc\\n' | " + testing::ShellQuote(VAGUE_BINARY) +
        " --display=headless --keys=@- " +
        testing::ShellQuote(std::string(VAGUE_SOURCE_DIR) + "/examples/sample.pcx") +
        " >/dev/null 2>&1";
    // The shell reports the status of the last command in the pipe, which is the program. It
    // arrives in the form of wait(), so WIFEXITED must hold before the exit code means anything.
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(CommandLine, TheProgramAnswersHelpVersionAndBadOptions) {
    auto help = testing::RunVague({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // rfind from position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(help.out.rfind("Usage: vague [OPTION...] [--] [IMAGE]\n", 0), 0u);
    // The binary's output equals the text linked into this test, with nothing before or after it.
    EXPECT_EQ(help.out, HelpText());
    EXPECT_EQ(help.err, "");
    // The help reads in an 80-column terminal, every line whole.
    std::istringstream lines(help.out);
    // The length is in bytes, so a character of several bytes would use up more than one of the
    // 79.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;

    auto version = testing::RunVague({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("vague ") + Version() + "\n");
    // A release's version, or one between releases with the commits since
    // it and the commit: both are Debian versions, and the package has it.
    EXPECT_TRUE(std::regex_match(
        Version(), std::regex(R"([0-9]+\.[0-9]+\.[0-9]+(\+git[0-9]+\.g[0-9a-f]{7,})?)")))
        << Version();

    auto bad = testing::RunVague({"--vbe=9", "photo.pcx"});
    // Status 64 comes with an empty standard output: a refused command line must put nothing into
    // a pipe.
    EXPECT_EQ(bad.exit_code, 64);
    EXPECT_EQ(bad.out, "");
    // The program adds its name in front of the parser's error and a hint behind it; both lines
    // are compared whole.
    EXPECT_EQ(bad.err,
              "vague: bad value '9' for --vbe (none, 1.0, 1.1, 1.2, 2.0 or 3.0)\n"
              "Try 'vague --help' for more information.\n");
}

}  // namespace
}  // namespace vague::launch
