#pragma once
// Files the program writes for its user (snapshots, screenshots,
// recordings), written so that nothing else is touched and nothing half
// written is left behind:
// - the data goes first into a new temporary file beside the target (a
//   hidden name, made with O_CREAT | O_EXCL, so a symbolic link planted
//   under that name is never followed);
// - only when every byte is written and the file is closed is it linked
//   under its name; link() fails when the name exists, whatever it is (a
//   file of another run, a planted symbolic link), so no file is ever
//   replaced; then the temporary is removed;
// - on any failure the temporary is removed and the reason (strerror) is
//   in the error.
// The temporary's name is the target's, shortened where it must be to fit
// the folder's longest name, so any valid name can be written.
// Where the file system has no hard links, the name is first taken by an
// exclusive create and the temporary renamed over that empty file.

#include <string>
#include <string_view>

namespace vague::common {

// Writes `data` as the new file `path`. Returns false with `error` set
// ("cannot write PATH: REASON") when the file cannot be made, and when
// `path` already exists.
bool WriteNewFile(const std::string& path, std::string_view data, std::string& error);

// Whether a file written by the program may take the name `path`: nothing
// there, or a regular file (replaced, its permissions kept). Anything else
// (a folder, a device, a FIFO, a socket, a symbolic link) is refused, false
// with `error` set: a device or a FIFO would otherwise be replaced by a
// file and its reader kept waiting, and a link is never followed (nor is
// /dev/stdout, a link, replaced by a file).
bool CheckReplaceable(const std::string& path, std::string& error);

// Writes `data` as the file `path`, replacing the file of that name if
// there is one, but only with a complete one: the temporary is renamed over
// it once every byte is written and synced, so a failure leaves the old
// file as it was (and no file where there was none). The name must pass
// CheckReplaceable; a file replaced keeps its permissions.
bool WriteReplacingFile(const std::string& path, std::string_view data, std::string& error);

// For a file written as it grows (a recording): checks the name as
// CheckReplaceable does, then opens a new temporary beside `path`
// (".NAME.XXXXXX", exclusive, close-on-exec, with the permissions of the
// file it will replace, or of any file the user creates) and sets
// `temporary` to its name. Returns its descriptor, or -1 with `error` set.
// The caller renames it over `path` when complete, or removes it.
int CreateTemporaryBeside(const std::string& path, std::string& temporary, std::string& error);

}  // namespace vague::common
