#pragma once
// Files: the small file operations of the image input. A default extension
// for a name whose last path component has none, an open that returns the
// I/O result code instead of failing, a test whether a file can be opened,
// the French text of an I/O result code, and the fatal report of a failed
// open (its exit code is the I/O result code).
//
// Path components are separated by "\" as on DOS and by "/" as on this
// system, so the dot of a directory name never counts as an extension.
// OpenFile and FileExists set the runtime's open mode and leave it set.

#include <cstdint>

#include "platform/pstring.h"
#include "platform/runtime_file.h"

namespace vague::files {

struct State {};
extern State state;

void Reset();
void Init();

// Gives `Name` the extension `Ext` (with or without its dot, cut to 4
// characters) when its last path component has none; the result is cut to
// 255 characters.
void AddExtension(PString& Name, PStr<4> Ext);
// AddExtension, bind, open mode := Mode, open with 1-byte records. Returns the
// I/O result code of the open; F is open only when it is 0.
std::uint8_t OpenFile(rt::File& F, std::uint8_t Mode, PString& Name, PStr<4> Ext);
// True when `Name` (no extension added) opens for reading; it is closed again.
bool FileExists(PString Name);
PString DosErrorText(std::uint8_t Code);
// Returns when Code is 0; otherwise ErrorExitCode := Code and the report
// "Erreur lors de <Context> :", the code's text, "(fichier:'<FileName>')".
void CheckFileError(std::uint8_t Code, PStr<63> Context, PStr<68> FileName);

}  // namespace vague::files
