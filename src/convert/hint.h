#pragma once
// Hint: the line the program adds on standard error, after its own report
// and the exit echo, when the file it was given is a picture but not one it
// loads: what the file is and the command that converts it, e.g.
//   vague: photo.jpg is a JPEG picture; convert it with:
//     vague --convert=photo.pcx photo.jpg
// Empty when the file is not a picture that is known, or is a PCX: the
// program's report on a PCX header already says what is wrong with it.

#include <string>

namespace vague::convert {

std::string PictureHint(const std::string& path);

// `text` as one shell word: unchanged when it holds only characters that
// no shell treats specially, else in single quotes.
std::string ShellWord(const std::string& text);

}  // namespace vague::convert
