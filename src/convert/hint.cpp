#include "convert/hint.h"

#include <span>

#include "convert/convert.h"
#include "convert/picture_kind.h"

namespace vague::convert {

namespace {

// The output's name: the input's with .pcx for its extension.
std::string OutputName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    return (dot == std::string::npos || dot <= start ? path : path.substr(0, dot)) + ".pcx";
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
    // A PCX of another kind gets the program's own report on its header,
    // which says what is wrong with it; the hint is for other formats.
    if (!kind.name || std::string(kind.name) == "PCX")
        return {};
    std::string what = std::string("a ") + kind.name + " picture";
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
