/*
 * Names, creates and removes the statistics files of a two-pass encoding. PreparePassFiles fixes
 * the names of a stream's files, including those the encoder writes itself, and returns the list
 * that RemovePassFiles later deletes; CreatePassLog opens only our own log.
 */
#include "engine/setup/pass_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/engine_util.h"
#include "media/library_tables.h"
#include "platform/paths.h"

namespace engine {

std::string DefaultPassLogPrefix(const std::string& outputDiskPath) {
  if (outputDiskPath.empty()) return "ffmpeg2pass";
  return platform::FolderPart(outputDiskPath) + "ffmpeg2pass";
}

std::vector<std::string> PreparePassFiles(const AVCodec* encoder, AVDictionary** encoderOptions,
                                          const std::string& prefix, int number, std::string& logFileName) {
  // Prefix "/v/ffmpeg2pass" and stream 0 give "/v/ffmpeg2pass-0.log", cut to at most 1023
  // characters.
  logFileName = Format("%s-%d.log", prefix.c_str(), number).substr(0, 1023);
  std::vector<std::string> files{logFileName};
  // The "stats" option is searched on the encoder's private class without an instance of it.
  const bool ownStatistics =
      encoder && encoder->priv_class &&
      lib::av_opt_find2((void*)&encoder->priv_class, "stats", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr);
  if (!ownStatistics) return files;
  const AVDictionaryEntry* chosen = lib::av_dict_get(*encoderOptions, "stats", nullptr, 0);
  const std::string stats =
      chosen ? std::string(chosen->value) : Format("%s-%d.encoder.log", prefix.c_str(), number);
  // Writing the default name into the options makes the encoder use exactly the name listed for
  // removal.
  if (!chosen) lib::av_dict_set(encoderOptions, "stats", stats.c_str(), 0);
  // The encoder writes these itself, the first two while it runs.
  for (const char* suffix : {".temp", ".mbtree.temp", "", ".mbtree"}) files.push_back(stats + suffix);
  return files;
}

FILE* CreatePassLog(const std::string& name) {
  // O_NOFOLLOW refuses a link as the last part of the name; O_TRUNC empties an existing log.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  // A name that opens but is not a regular file, such as a FIFO, is refused and its descriptor
  // closed.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

void RemovePassFiles(const std::vector<std::string>& files) {
  for (const std::string& name : files) {
    struct stat st {};
    // lstat keeps links from being followed; names that do not exist are skipped.
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(name.c_str());
  }
}

}  // namespace engine
