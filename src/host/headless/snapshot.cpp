/*
 * Turns the machine's current screen into snapshot files. WriteSnapshot stores the picture first
 * in graphics mode, then the JSON built by SnapshotJson, which refers to the picture by name
 * alone. The naming functions form a pair with the folder check: a name made by
 * NumberedSnapshotName must pass IsSnapshotFileName, or FindSnapshotFile would overlook that file
 * in a used folder.
 */
#include "host/headless/snapshot.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "common/output_file.h"
#include "host/core/video_view.h"
#include "host/pixels/png_writer.h"
#include "platform/cp437.h"

namespace vague::host {

namespace {
// A JSON string of glyphs: only the quote and the backslash need escapes,
// since every byte's glyph is a printable character.
void AppendJsonString(std::string& out, const std::string& utf8) {
    out += '"';
    for (char c : utf8) {
        // Testing single bytes works on UTF-8, since the bytes of a multi-byte character are all
        // 80h or above and never equal a quote or backslash.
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
    char head[128];
    // The fixed text takes 50 characters and four ints at most 11 each, 94 in all, so the buffer
    // cannot cut the line short.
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
            // High digit first: attribute 1Fh is written as 1F, background before foreground.
            out += kHex[a >> 4];
            out += kHex[a & 15];
        }
        out += row < kLastRow ? "\",\n" : "\"\n";
    }
    out += " ]}\n";
    return out;
}

std::string NumberedSnapshotName(int number) {
    char name[16];
    // Pads with zeros, so 42 gives 000042; a seventh digit would break the order by name.
    std::snprintf(name, sizeof name, "%06d", number);
    return name;
}

bool IsSnapshotFileName(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string_view stem = name.substr(0, dot), extension = name.substr(dot);
    if (extension != ".json" && extension != ".png")
        return false;
    if (stem == "final")
        return true;
    // all_of is true for an empty range, so without the first test a file called just ".json"
    // would count as a snapshot.
    return !stem.empty() &&
           std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool FindSnapshotFile(const std::string& dir, std::string& found) {
    std::error_code ec;
    std::vector<std::string> names;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (IsSnapshotFileName(name))
            names.push_back(name);
    }
    if (names.empty())
        return false;
    // Directory order is unspecified; the minimum makes the reported name repeatable, with
    // numbered names before "final".
    found = *std::min_element(names.begin(), names.end());
    return true;
}

bool WriteSnapshot(const Machine& machine, const std::string& dir, const std::string& name,
                   std::string& error) {
    VideoView view(machine);
    std::string image_name = name + ".png";
    std::string image_path = dir + "/" + image_name;
    if (view.graphics()) {
        // What the screen shows: the pixels through the pixel mask.
        auto frame = std::make_unique<CapturedFrame>();
        view.Capture(*frame);
        // A failure here returns before the JSON is written, so no JSON names a picture that was
        // not stored.
        if (!WritePalettePng(image_path, video::kGraphicsWidth, video::kGraphicsHeight,
                             frame->pixels.data(), frame->palette.data(), error))
            return false;
    }
    std::string json = SnapshotJson(machine, image_name);
    if (!common::WriteNewFile(dir + "/" + name + ".json", json, error)) {
        // A picture without the file that names it is no snapshot.
        if (view.graphics())
            ::unlink(image_path.c_str());
        return false;
    }
    return true;
}

}  // namespace vague::host
