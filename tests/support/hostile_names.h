// Files whose names the media libraries would take for something else (a
// protocol, standard input, a URL), for tests that every opener opens the
// file the name names; and the scopes those tests run in.
//
//   testsupport::FolderScope here(testsupport::HostileNamesFolder());
//   for (const testsupport::HostileName& n : testsupport::HostileNames()) ... open n.name ...
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct HostileName {
  std::string name;  // relative to HostileNamesFolder()
  bool video;        // the file has a video stream (else sound only)
};

// "Re:Zero 01.mp4", "file:b.mp4" (video and sound; beside it a "b.mp4" of
// sound only, which an opener that strips "file:" would take), "pipe:0.mp4",
// "http://x/a.mp4" (in a folder "http:"), "视频:01.mp4" and "b.mp4" itself.
// Each holds small MPEG-4 video and MP3 sound in AVI, or PCM sound in WAV.
const std::vector<HostileName>& HostileNames();
// The folder they are in; made once per test program.
std::string HostileNamesFolder();

// Makes folder the current one for the scope.
class FolderScope {
 public:
  explicit FolderScope(const std::string& folder);
  ~FolderScope();
  FolderScope(const FolderScope&) = delete;
  FolderScope& operator=(const FolderScope&) = delete;

 private:
  std::string saved_;
};

// Switches the C library's locale (LC_ALL) for the scope.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name);
  ~LocaleScope();
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

}  // namespace testsupport
