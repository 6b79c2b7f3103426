#pragma once

// Where a save that replaces a file whole may write. Such a save writes a
// hidden file beside its target and renames it over the target's name, and a
// rename replaces whatever bears that name: a named pipe, a device, a socket
// or a file its owner made read-only would be gone, and a symbolic link would
// become a file. So before anything is written the chosen path is followed,
// one symbolic link at a time, to what it finally names, and only a regular
// file that may be written, or no file at all, is to be replaced.

#include <cstddef>
#include <functional>
#include <string>

namespace mero {

// Symbolic links followed before a save gives up, as the system's own limit.
constexpr int kMaxSaveLinkHops = 40;
// Longest part of the target's name kept in the name of the temporary file,
// so that ".{name}.XXXXXX" stays within the folder's name limit.
constexpr std::size_t kMaxTemporaryBaseName = 200;

struct SaveTarget
{
    // The file the save replaces or creates: the chosen path, or the file
    // its symbolic links lead to, so that the links stay as the user made them.
    std::string path;
    // Why nothing may be saved there, in the system's words ("not a regular
    // file", "Is a directory", "Permission denied", "Too many levels of
    // symbolic links"); empty when the save may go ahead.
    std::string refusal;
    bool refused() const { return !refusal.empty(); }
};

// Follows path to the file a save replaces, and says whether it may:
// - nothing there (also where a link leads nowhere): it is created there;
// - a regular file: replaced, unless it has no write permission at all (the
//   superuser is refused too: its owner made it read-only to keep it) or the
//   caller may not write it;
// - a folder: refused with "Is a directory";
// - anything else, a named pipe, a device or a socket: "not a regular file";
// - more than kMaxSaveLinkHops links in a row, a loop among them: refused.
// A path whose status cannot be read for another reason (a folder on the
// way that cannot be searched) is returned unrefused: creating the file
// beside it fails with the system's reason.
SaveTarget FindSaveTarget(const std::string& path);

// The folder that holds path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// The template (for mkostemp) of the temporary file a save writes before it
// renames it over target: hidden beside target, "{folder}/.{name}.XXXXXX",
// with the name cut to kMaxTemporaryBaseName however long the target's is.
std::string TemporaryBeside(const std::string& target);

// Why a ReplaceFile failed: the file or folder concerned (the chosen path, or
// the folder that would hold the temporary file) and the system's reason.
struct ReplaceFailure
{
    std::string file;
    std::string reason;
    bool failed() const { return !reason.empty(); }
};

// The one way a whole-file save replaces its file: the path is followed and
// judged by FindSaveTarget; write fills the hidden temporary file (mode 0600)
// beside the target and returns false with errno set when it cannot; the file
// is synced, closed, renamed over the target, and the folder is synced, so
// that the new name survives a power loss too (a folder that cannot be synced
// is no failure: the file is in place). On any failure before the rename the
// temporary file is removed and what the path led to stays as it was.
ReplaceFailure ReplaceFile(const std::string& path, const std::function<bool(int fd)>& write);

} // namespace mero
