/*
 * Writes a file whole or not at all: the text goes into a temporary file created beside the path,
 * is written in a loop that retries interrupted writes, is synced to the disk and only then landed
 * on the path, and on any failure the temporary file is unlinked.
 */
#include "cli/cli_atomic_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/file_landing.h"

namespace cli {

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  std::string temp;
  const int fd = platform::CreateTemporaryBeside(path, temp, error);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns zero sets no errno, so it is reported as a full disk.
      error = std::string("cannot write ") + temp + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      break;
    }
    written += size_t(n);
  }
  const bool synced = written == text.size() && platform::SyncFile(fd);
  if (written == text.size() && !synced) error = "cannot write " + temp + " to the disk";
  ::close(fd);
  std::string landed;
  if (synced && platform::LandFile(temp, path, true, landed, error)) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace cli
