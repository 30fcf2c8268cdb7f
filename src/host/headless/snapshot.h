#pragma once
// Snapshots of the virtual PC's screen, the files of --dump=DIR.
//
// Text mode (3) is one JSON file:
//   {"mode": 3, "cursor": [COLUMN, ROW], "cursor_lines": [START, END],
//    "text": [25 strings of 80 characters], "attr": [25 strings of 160 hex digits]}
// with the characters as their screen glyphs in UTF-8, the cursor from the
// BIOS data area and the cursor lines as the CRTC registers 0Ah and 0Bh hold
// them (bit 5 of START hides the cursor). Mode 13h is
//   {"mode": 19, "image": "NAME.png"}
// beside a 320x200 8-bit palette PNG of A000:0000 whose palette is the DAC,
// each 6-bit component v written as (v << 2) | (v >> 4).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace vague::host {

// The JSON text of a snapshot; for mode 13h it names `image_name`.
std::string SnapshotJson(const Machine& machine, const std::string& image_name);

// The name of the snapshot of a `snap` token, its number in six digits
// (000001 for the first), so that a plain glob lists them in order; a
// script holds at most 999999 of them.
std::string NumberedSnapshotName(int number);

// NNN.json, NNN.png (any number of digits), final.json, final.png: the
// names a run writes.
bool IsSnapshotFileName(std::string_view name);

// Whether `dir` holds a file of a snapshot's name (another run's), with
// the first such name in `found`.
bool FindSnapshotFile(const std::string& dir, std::string& found);

// Writes DIR/NAME.json, and before it DIR/NAME.png in mode 13h, as new
// files (see output_file.h: no file is replaced, no link followed, nothing
// half written is left). Returns false with `error` set ("cannot write
// PATH: REASON") when a file cannot be written.
bool WriteSnapshot(const Machine& machine, const std::string& dir, const std::string& name,
                   std::string& error);

}  // namespace vague::host
