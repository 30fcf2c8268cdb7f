/*
 * Saves the virtual screen as JSON, with a palette PNG beside it in graphics mode. SnapshotJson
 * builds the text without touching the disk, and WriteSnapshot writes the files. Both look at the
 * machine's mode themselves, so the machine must not change between the two steps.
 */
#include "host/snapshot.h"

#include <cstdio>

#include "host/png_writer.h"
#include "host/video_view.h"
#include "platform/cp437.h"

namespace vague::host {

namespace {
// A JSON string of glyphs: only the quote and the backslash need escapes,
// since every byte's glyph is a printable character.
void AppendJsonString(std::string& out, const std::string& utf8) {
    out += '"';
    // Going byte by byte is right for UTF-8: the bytes of a multi-byte character are all 80h or
    // above and cannot match either test.
    for (char c : utf8) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}
}  // namespace

std::string SnapshotJson(const Machine& machine, const std::string& image_name) {
    VideoView view(machine);
    std::string out;
    if (view.graphics()) {
        out = "{\"mode\": 19, \"image\": ";
        AppendJsonString(out, image_name);
        out += "}\n";
        return out;
    }
    // Large enough for any values: 50 fixed characters and four 32-bit ints of at most 11
    // characters make 94, plus the terminator.
    char head[128];
    std::snprintf(head, sizeof head,
                  "{\"mode\": 3, \"cursor\": [%d, %d], \"cursor_lines\": [%d, %d],\n",
                  view.bios_cursor_column(), view.bios_cursor_row(), view.cursor_start_register(),
                  view.cursor_end_register());
    out = head;
    constexpr int kLastRow = video::kTextRows - 1;
    out += " \"text\": [\n";
    for (int row = 0; row <= kLastRow; ++row) {
        std::string chars;
        for (int col = 0; col < video::kTextColumns; ++col)
            chars += char(view.Char(col, row));
        out += "  ";
        AppendJsonString(out, cp437::GlyphsToUtf8(chars));
        // JSON allows no comma after the last element.
        out += row < kLastRow ? ",\n" : "\n";
    }
    out += " ],\n \"attr\": [\n";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int row = 0; row <= kLastRow; ++row) {
        out += "  \"";
        for (int col = 0; col < video::kTextColumns; ++col) {
            std::uint8_t a = view.Attr(col, row);
            // High digit first: attribute 1Fh becomes "1F", so column c starts at digit 2 * c.
            out += kHex[a >> 4];
            out += kHex[a & 15];
        }
        out += row < kLastRow ? "\",\n" : "\"\n";
    }
    out += " ]}\n";
    return out;
}

bool WriteSnapshot(const Machine& machine, const std::string& dir, const std::string& name,
                   std::string& error) {
    VideoView view(machine);
    std::string image_name = name + ".png";
    // The picture goes first, so a failed PNG write returns before any JSON that names it is
    // written. A failed JSON write leaves the new PNG in place.
    if (view.graphics()) {
        auto palette = view.DacRgb8();
        if (!WritePalettePng(dir + "/" + image_name, video::kGraphicsWidth, video::kGraphicsHeight,
                             view.pixels().data(), palette.data(), error))
            return false;
    }
    std::string json = SnapshotJson(machine, image_name);
    std::string path = dir + "/" + name + ".json";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(json.data(), 1, json.size(), f) == json.size();
    // Buffered data may reach the disk only at the close, so a full disk can show up here after a
    // complete fwrite. The file is closed after a short write too.
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace vague::host
