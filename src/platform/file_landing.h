// Writing a file so that nobody ever sees half of it: the bytes go into a
// hidden temporary file beside the final name, and the finished file is
// moved onto that name in one step. Until that moment a file that held the
// name stays whole, also when the writer fails or is killed; a kill leaves
// only the temporary file, which the next writer in that folder removes.
//
// Names are the file system's bytes. Nothing here follows a symbolic link
// at the final name: a link, a pipe or any other entry there is either
// replaced as an entry (the file it points to stays untouched) or left alone.
#pragma once

#include <string>

namespace platform {

// What holds a name on disk, the entry itself (links not followed).
enum class TNameHolder {
  Nothing,
  RegularFile,
  SymbolicLink,  // dangling or not
  Pipe,          // a FIFO or a socket
  Device,
  Folder,
};
TNameHolder NameHolder(const std::string& path);

// A hidden temporary name for `finalPath` in its folder, carrying this
// process's id: "<folder>/.quvexa-<pid>-<n>.part".
// Creates the file exclusively (never through a link), mode 0666 less the
// umask, and returns its descriptor (close-on-exec), or -1 with `error`.
int CreateTemporaryBeside(const std::string& finalPath, std::string& tempPath, std::string& error);

// True for a name that CreateTemporaryBeside makes; `pid` gets its process id.
bool IsTemporaryName(const std::string& fileName, long& pid);

// Removes the temporary files in `folder` whose process no longer runs.
// Those of a live process (this one included) are never touched. Returns
// how many were removed.
int RemoveStaleTemporaries(const std::string& folder);

// Moves the finished temporary file onto `finalPath`. With `overwrite` a
// regular file, a symbolic link or a pipe at that name is replaced as an
// entry (a link's target keeps its bytes); a folder or a device is never
// replaced. Without it the name is only taken when nothing holds it, and
// never replaces what appeared meanwhile: the next free name
// stem + "(New_" N ")" + ext is taken instead (a stem that already carries
// "(New_" is numbered from the part before it). `landedPath` gets the name
// used. On failure the temporary file is left where it is and `error` says
// why in English.
bool LandFile(const std::string& tempPath, const std::string& finalPath, bool overwrite,
              std::string& landedPath, std::string& error);

// The numbered names LandFile tries: stem + "(New_" n ")" + ext, where the
// stem stops at an earlier "(New_" of the file name.
std::string NumberedSibling(const std::string& path, long n);

// Writes the file's data to the disk before it is moved into place, so a
// power cut cannot leave an empty file under the final name.
bool SyncFile(int fd);

}  // namespace platform
