/*
 * Builds, once per test program, a temporary folder of copies of a small AVI video and a WAV sound
 * under protocol- and URL-like names, and provides scopes that switch the current folder or C
 * locale and switch back.
 */
#include "support/hostile_names.h"

#include <clocale>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_media.h"

namespace testsupport {
namespace {

// A 160x120, one-second variant of the AVI spec, cached under its own name.
std::string SmallVideo() {
  MediaSpec spec = AviMpeg4Mp3Spec();
  spec.width = 160;
  spec.height = 120;
  spec.seconds = 1.0;
  return CachedMedia("hostile_video.avi", spec);
}

}  // namespace

const std::vector<HostileName>& HostileNames() {
  static const std::vector<HostileName> names = {
      {"Re:Zero 01.mp4", true}, {"file:b.mp4", true},     {"b.mp4", false},
      {"pipe:0.mp4", true},     {"http://x/a.mp4", true}, {"视频:01.mp4", true},
  };
  return names;
}

std::string HostileNamesFolder() {
  static const std::string folder = [] {
    namespace fs = std::filesystem;
    const std::string made = MakeTempSubdir("hostile");
    // Written under plain names and copied, so that the writer's own
    // handling of names plays no part.
    const std::string video = SmallVideo();
    const std::string sound = WavPcm();
    fs::create_directories(fs::path(made) / "http:" / "x");
    for (const HostileName& n : HostileNames())
      fs::copy_file(n.video ? video : sound, fs::path(made) / n.name);
    return made;
  }();
  return folder;
}

FolderScope::FolderScope(const std::string& folder) {
  saved_ = std::filesystem::current_path().string();
  std::filesystem::current_path(folder);
}

FolderScope::~FolderScope() { std::filesystem::current_path(saved_); }

// The queried name is copied at once because the next setlocale call may overwrite it; the
// destructor restores it whether or not name was accepted.
LocaleScope::LocaleScope(const char* name) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  saved_ = old ? old : "C";
  ok_ = std::setlocale(LC_ALL, name) != nullptr;
}

LocaleScope::~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }

}  // namespace testsupport
