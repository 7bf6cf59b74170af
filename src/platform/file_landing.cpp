/*
 * Lands written files in one step. A writer creates a hidden temporary beside the target with
 * CreateTemporaryBeside, writes it, syncs it with SyncFile, and LandFile then moves it onto the
 * final name. With overwrite the move replaces the entry; without it a no-replace move takes the
 * first free name among the target and its numbered siblings. Temporary names carry the writer's
 * process id and a process-wide counter, so RemoveStaleTemporaries can tell which belong to
 * processes that are gone. NameHolder classifies an entry without following links.
 */
#include "platform/file_landing.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace platform {
namespace {

constexpr char kTemporaryPrefix[] = ".quvexa-";
constexpr char kTemporarySuffix[] = ".part";
// Numbered names tried before a landing gives up.
constexpr long kMaxNumberedNames = 100000;

// Shared by all threads; fetch_add gives each attempt in this process its own number, and the
// process id keeps the numbers apart between processes.
std::atomic<unsigned long> gTemporaryCounter{0};

std::string ErrnoText(int code) { return std::strerror(code); }

// Moves without replacing anything: false with EEXIST when the name is held.
bool MoveWithoutReplacing(const std::string& from, const std::string& to, int& code) {
  // RENAME_NOREPLACE checks and moves in one step and fails with EEXIST when the name is held.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  code = errno;
  // EINVAL and ENOSYS mean the kernel or file system lacks the flag; any other error is final.
  if (code != EINVAL && code != ENOSYS) return false;
  // A file system without the flag: a hard link fails on any entry at the
  // name, links and pipes included, and never follows one.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  code = errno;
  // EPERM or ENOTSUP means the file system has no hard links.
  if (code != EPERM && code != ENOTSUP) return false;
  // Neither (a FAT stick): the best that can be done is to look first.
  if (NameHolder(to) != TNameHolder::Nothing) {
    code = EEXIST;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  code = errno;
  return false;
}

std::string MoveFailure(const std::string& finalPath, int code) {
  if (code == ENOENT)
    return finalPath + ": the file being written or its folder was removed during the conversion";
  return finalPath + ": cannot move the finished file into place: " + ErrnoText(code);
}

}  // namespace

TNameHolder NameHolder(const std::string& path) {
  struct stat st {};
  // lstat keeps links unfollowed; an empty path or any lstat failure counts as Nothing.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return TNameHolder::Nothing;
  if (S_ISREG(st.st_mode)) return TNameHolder::RegularFile;
  if (S_ISLNK(st.st_mode)) return TNameHolder::SymbolicLink;
  if (S_ISDIR(st.st_mode)) return TNameHolder::Folder;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return TNameHolder::Pipe;
  // Anything not matched above, such as character or block devices, counts as Device.
  return TNameHolder::Device;
}

int CreateTemporaryBeside(const std::string& finalPath, std::string& tempPath, std::string& error) {
  const std::string folder = FolderPart(finalPath);
  // Only EEXIST leads to another number, for at most 1000 tries; O_EXCL with O_NOFOLLOW refuses
  // any existing entry, a link included.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    tempPath = folder + kTemporaryPrefix + std::to_string(long(::getpid())) + "-" +
               std::to_string(gTemporaryCounter.fetch_add(1)) + kTemporarySuffix;
    const int fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = finalPath + ": cannot create a file in its folder: " + ErrnoText(errno);
      tempPath.clear();
      return -1;
    }
  }
  error = finalPath + ": cannot find a free temporary name in its folder";
  tempPath.clear();
  return -1;
}

bool IsTemporaryName(const std::string& fileName, long& pid) {
  const size_t prefix = sizeof(kTemporaryPrefix) - 1, suffix = sizeof(kTemporarySuffix) - 1;
  if (fileName.size() <= prefix + suffix || fileName.compare(0, prefix, kTemporaryPrefix) != 0 ||
      fileName.compare(fileName.size() - suffix, suffix, kTemporarySuffix) != 0)
    return false;
  const std::string middle = fileName.substr(prefix, fileName.size() - prefix - suffix);
  const size_t dash = middle.find('-');
  // The middle must be digits, one dash, digits: "4321-7" passes, while "-7", "4321-", "43-2-1"
  // and "a-1" fail.
  if (dash == 0 || dash == std::string::npos || dash + 1 >= middle.size()) return false;
  if (middle.find_first_not_of("0123456789-") != std::string::npos ||
      middle.find('-', dash + 1) != std::string::npos)
    return false;
  // At most nine digits, so stol cannot overflow.
  if (dash > 9) return false;  // no process id is that long
  pid = std::stol(middle.substr(0, dash));
  return pid > 0;
}

int RemoveStaleTemporaries(const std::string& folder) {
  const std::string where = folder.empty() ? std::string(".") : folder;
  DIR* dir = ::opendir(where.c_str());
  if (!dir) return 0;
  int removed = 0;
  const long self = long(::getpid());
  while (const dirent* entry = ::readdir(dir)) {
    long pid = 0;
    if (!IsTemporaryName(entry->d_name, pid) || pid == self) continue;
    // Only a process that is gone: one we may not signal still runs.
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    // Only a regular file, links not followed, so a link or folder with a matching name is kept.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  // A folder that cannot be opened gives 0.
  return removed;
}

std::string NumberedSibling(const std::string& path, long n) {
  const std::string folder = FolderPart(path);
  const std::string file = FilePart(path);
  const size_t dot = file.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  std::string stem = file.substr(0, file.size() - ext.size());
  // "clip(New_3).mp4" with n = 4 gives "clip(New_4).mp4", not "clip(New_3)(New_4).mp4".
  if (const size_t marker = stem.find("(New_"); marker != std::string::npos) stem.resize(marker);
  return folder + stem + "(New_" + std::to_string(n) + ")" + ext;
}

bool LandFile(const std::string& tempPath, const std::string& finalPath, bool overwrite,
              std::string& landedPath, std::string& error) {
  landedPath.clear();
  if (overwrite) {
    const TNameHolder holder = NameHolder(finalPath);
    // Refused here with its own message before any move is tried.
    if (holder == TNameHolder::Folder || holder == TNameHolder::Device) {
      error = finalPath + (holder == TNameHolder::Folder ? ": is a folder; it is never replaced by a file"
                                                         : ": is a device; it is never replaced by a file");
      return false;
    }
    // rename replaces the entry itself: a link is not followed, and another
    // hard link of an old file keeps that file's bytes.
    if (::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
      error = MoveFailure(finalPath, errno);
      return false;
    }
    landedPath = finalPath;
    return true;
  }
  // n = 0 tries the final name itself, then siblings 1 to kMaxNumberedNames; only EEXIST moves on
  // to the next name.
  for (long n = 0; n <= kMaxNumberedNames; ++n) {
    const std::string candidate = n == 0 ? finalPath : NumberedSibling(finalPath, n);
    int code = 0;
    if (MoveWithoutReplacing(tempPath, candidate, code)) {
      landedPath = candidate;
      return true;
    }
    if (code != EEXIST) {
      error = MoveFailure(candidate, code);
      return false;
    }
  }
  error = finalPath + ": no free name for the finished file";
  return false;
}

// EINVAL and EROFS, from descriptors or file systems without sync, count as success.
bool SyncFile(int fd) { return ::fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS; }

}  // namespace platform
