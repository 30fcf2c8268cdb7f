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

#include "platform/machine.h"

namespace vague::host {

// The JSON text of a snapshot; for mode 13h it names `image_name`.
std::string SnapshotJson(const Machine& machine, const std::string& image_name);

// Writes DIR/NAME.json, and DIR/NAME.png in mode 13h. Returns false with
// `error` set when a file cannot be written.
bool WriteSnapshot(const Machine& machine, const std::string& dir, const std::string& name,
                   std::string& error);

}  // namespace vague::host
