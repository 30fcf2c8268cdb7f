#include "convert/hint.h"

#include <span>

#include "convert/convert.h"
#include "convert/picture_kind.h"

namespace vague::convert {

namespace {

// What the program demands of a header: ZSoft, version 5, run-length,
// 8 bits, 320 x 200.
bool IsProgramsPcx(const std::string& head) {
    if (head.size() < 12)
        return false;
    auto byte = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(head[i])); };
    auto word = [&](std::size_t i) { return byte(i) | byte(i + 1) << 8; };
    unsigned planes = head.size() > 65 ? byte(65) : 0;
    return byte(0) == 10 && byte(1) == 5 && byte(2) == 1 && ((byte(3) * planes) & 0xFF) == 8 &&
           word(8) == 319 && word(10) == 199;
}

// The output's name: the input's with .pcx for its extension, or with
// "-320x200" before it when it is a PCX already.
std::string OutputName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    std::string stem = dot == std::string::npos || dot <= start ? path : path.substr(0, dot);
    std::string extension = stem.size() < path.size() ? path.substr(stem.size() + 1) : "";
    for (char& c : extension)
        c = char(c | 0x20);
    return extension == "pcx" ? stem + "-320x200.pcx" : stem + ".pcx";
}

}  // namespace

std::string ShellWord(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '/' || c == '-' || c == '_' || c == '+' || c == ',' ||
                  c == ':' || c == '@' || c == '%' || (c & 0x80);
        plain = plain && ok;
    }
    if (plain && text[0] != '-')
        return text;
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string PictureHint(const std::string& path) {
    std::string head = ReadFileHead(path);
    PictureKind kind = DetectPictureKind(
        std::span(reinterpret_cast<const unsigned char*>(head.data()), head.size()));
    if (!kind.name || IsProgramsPcx(head))
        return {};
    std::string what = std::string(kind.name) == "PCX" ? "a PCX picture of another size or depth"
                                                       : std::string("a ") + kind.name + " picture";
    if (std::string(kind.name).starts_with("A"))
        what = std::string("an ") + kind.name + " picture";
    std::string line = "vague: " + path + " is " + what;
    if (!kind.convertible)
        return line + ", which vague cannot convert\n";
    if (!ConverterAvailable())
        return line + "; this build of vague has no converter\n";
    // A name that begins with "-" would read as an option: "./" keeps it a file.
    std::string input = path.starts_with("-") ? "./" + path : path;
    return line + "; convert it with:\n  vague --convert=" + ShellWord(OutputName(input)) + " " +
           ShellWord(input) + "\n";
}

}  // namespace vague::convert
