#include "host/snapshot.h"

#include <cstdio>

#include "host/png_writer.h"
#include "platform/cp437.h"

namespace vague::host {

namespace {
// A JSON string of glyphs: only the quote and the backslash need escapes,
// since every byte's glyph is a printable character.
void AppendJsonString(std::string& out, const std::string& utf8) {
    out += '"';
    for (char c : utf8) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}
}  // namespace

std::array<std::uint8_t, 768> ExpandDac(const std::array<std::uint8_t, 768>& dac) {
    // Repeating the top bits maps 0 to 0 and 63 to 255, evenly in between.
    std::array<std::uint8_t, 768> rgb{};
    for (std::size_t i = 0; i < dac.size(); ++i) {
        std::uint8_t v = dac[i] & 0x3F;
        rgb[i] = std::uint8_t((v << 2) | (v >> 4));
    }
    return rgb;
}

std::string SnapshotJson(const Machine& machine, const std::string& image_name) {
    const Machine& m = machine;
    std::string out;
    if (m.vga().mode() == 0x13) {
        out = "{\"mode\": 19, \"image\": ";
        AppendJsonString(out, image_name);
        out += "}\n";
        return out;
    }
    char head[128];
    std::snprintf(head, sizeof head,
                  "{\"mode\": 3, \"cursor\": [%d, %d], \"cursor_lines\": [%d, %d],\n",
                  *m.At(mem::kBdaCursorColumn), *m.At(mem::kBdaCursorRow), m.vga().cursor_start(),
                  m.vga().cursor_end());
    out = head;
    const std::uint8_t* text = m.At(mem::kText);
    out += " \"text\": [\n";
    for (int row = 0; row < 25; ++row) {
        std::string chars;
        for (int col = 0; col < 80; ++col)
            chars += char(text[row * 160 + col * 2]);
        out += "  ";
        AppendJsonString(out, cp437::GlyphsToUtf8(chars));
        out += row < 24 ? ",\n" : "\n";
    }
    out += " ],\n \"attr\": [\n";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int row = 0; row < 25; ++row) {
        out += "  \"";
        for (int col = 0; col < 80; ++col) {
            std::uint8_t a = text[row * 160 + col * 2 + 1];
            out += kHex[a >> 4];
            out += kHex[a & 15];
        }
        out += row < 24 ? "\",\n" : "\"\n";
    }
    out += " ]}\n";
    return out;
}

bool WriteSnapshot(const Machine& machine, const std::string& dir, const std::string& name,
                   std::string& error) {
    const Machine& m = machine;
    std::string image_name = name + ".png";
    if (m.vga().mode() == 0x13) {
        auto palette = ExpandDac(m.vga().dac());
        if (!WritePalettePng(dir + "/" + image_name, 320, 200, m.At(mem::kGraphics), palette.data(),
                             error))
            return false;
    }
    std::string json = SnapshotJson(machine, image_name);
    std::string path = dir + "/" + name + ".json";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(json.data(), 1, json.size(), f) == json.size();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace vague::host
