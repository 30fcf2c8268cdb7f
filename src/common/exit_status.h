#pragma once
// The exit statuses that vague itself gives, beside the program's own (0
// after Esc, 1 after a report, the DOS error code of a picture that cannot
// be opened, 100 and up for a run-time error). The ones of sysexits.h are
// used where they fit; a run ended by a signal ends by that signal, which a
// shell shows as 128 + its number.

namespace vague::exit_status {

constexpr int kUsage = 64;         // a bad option or value on the command line
constexpr int kDataError = 65;     // --convert: the input is no picture that is converted
constexpr int kNoInput = 66;       // --convert: the input cannot be read
constexpr int kUnavailable = 69;   // the chosen host cannot run (no display, no terminal)
constexpr int kCannotCreate = 73;  // the dump folder cannot be made or holds another run's files;
                                   // --convert: the picture cannot be written
constexpr int kIoError = 74;       // a snapshot could not be written
constexpr int kInternal = 70;      // an unexpected fault of vague itself
constexpr int kOutOfMemory = 71;   // the system refused memory (sysexits' EX_OSERR)
constexpr int kScriptEnded = 125;  // headless: the key script was used up

}  // namespace vague::exit_status
