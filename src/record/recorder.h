#pragma once
// --record=FILE: a host that wraps the chosen one (window, terminal,
// headless) and records every refresh of mode 13h, whether or not that host
// managed to present it.
//
// The machine asks its host for time and input; video memory changes only
// while the program runs, between those calls. So at each call, before
// forwarding it and again after it, the recorder looks which refreshes have
// begun since it last looked (refresh n begins at n * 359200 dots) and
// records them with the memory and the DAC as they are. A refresh that
// shows what the one before showed costs a comparison and no copy; a new
// picture is copied (64000 bytes and the DAC) into a queue that a worker
// thread encodes, so a host on the real clock never waits for the encoder.
// On the virtual clock the queue is kept short instead (the program waits
// for the encoder), as nothing is lost by waiting there.
//
// Finish completes the file first (every frame so far, whatever ended the
// run: Esc, a closed window, a signal, the end of the key script), then
// forwards. A write that fails ends the run with its reason (74), and the
// temporary file is removed: nothing partial is left under the name. An
// encoder that stalls (ffmpeg no longer reading, or never ending) still
// lets an end signal end the run: the encoder then has less than a second
// to finish before it is stopped and its file dropped, and a second signal
// (Ctrl+C pressed twice) waits for that end rather than leave ffmpeg and
// its temporary file behind.
//
// A whole-run recording starts at the first refresh that shows the
// picture: refreshes of one colour before it (the cleared screen before
// the picture is drawn) are left out, unless nothing else is ever shown.
// With --duration it ends the run (status 0) once it holds that many
// refreshes.
//
// With --loop the recording starts once the keys of the start screen and
// of --wave have been taken and the first frame drawn with the final
// settings is on the screen, holds exactly one period of the wave (or,
// with --duration, the fewest whole periods that last that long) and then
// ends the run (status 0).

#include <memory>
#include <string>

#include "host/core/host.h"
#include "record/encoder.h"

namespace vague::record {

struct RecorderSettings {
    EncoderSettings encoder;
    bool wait_for_encoder = true;  // virtual clock: the program waits when it runs ahead
    bool progress = false;         // the progress line on standard error
    bool loop = false;
    std::size_t loop_keys = 0;             // keystrokes typed before the loop starts
    std::uint64_t loop_refreshes = 0;      // one period of the wave, or whole periods
    std::uint64_t duration_refreshes = 0;  // without --loop: the length (0: the whole run)
    std::uint64_t max_bytes = 0;           // --max-size (fit.h), 0: any size
};

// A size for people: "812 bytes", "45.3 kB", "2.41 MB" (powers of 1000).
std::string SizeText(std::uint64_t bytes);

std::unique_ptr<host::Host> MakeRecordingHost(std::unique_ptr<host::Host> inner,
                                              const RecorderSettings& settings);

}  // namespace vague::record
