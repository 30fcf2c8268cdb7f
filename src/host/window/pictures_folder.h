#pragma once
// Where the window's F12 screenshots go: the user's pictures folder, as
// `xdg-user-dir PICTURES` (package xdg-user-dirs) reports it, else the
// current folder. The tool is started with an argument list, never through
// a shell, and its answer is taken only when it is an absolute path of an
// existing folder other than the home folder (xdg-user-dir answers with the
// home folder when no pictures folder is set). A tool that is missing,
// fails, or says nothing within two seconds means the current folder.

#include <string>

namespace vague::host {

// The pictures folder, or "" for the current folder.
std::string PicturesFolder();

}  // namespace vague::host
