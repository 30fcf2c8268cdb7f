#pragma once
// What the browser host needs to know about the page, without a browser:
// which physical key a KeyboardEvent's `code` names (as the USB HID usage
// that keymap.h translates into BIOS keystrokes), the name under which an
// uploaded picture is given to the program, and the colour layout of the
// canvas's pixels.
//
// `code` names the key by its place on a US keyboard whatever the layout
// ("KeyQ" is the key that types a on AZERTY), which is what a PC's scan
// code says too; the layout's characters come from the event's `key`.

#include <cstdint>
#include <string>
#include <string_view>

namespace vague::host::web {

// The HID usage of a KeyboardEvent `code` ("KeyA" 04h, "ArrowUp" 52h), 0
// for codes the PC keyboard has no key for.
int UsageOfKeyCode(std::string_view code);

// The name under which a picture the user chose (its file name, UTF-8) is
// written for the program and given as its first parameter: the name
// itself when the program can take it (its characters in code page 437, no
// folder separator, short enough for the program's counted string), else
// "image" with the name's extension when that one is usable, else
// "image.pcx". Never empty, never "." or "..", never a path.
std::string UploadName(std::string_view utf8_name);

// Pixels 0xAARRGGBB (the rasteriser's) into the byte order R, G, B, A of a
// canvas's ImageData.
void ToCanvasBytes(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out);

}  // namespace vague::host::web
