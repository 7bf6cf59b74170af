/*
 * Each read picks the ini location afresh: beside the program when that folder is writable,
 * otherwise in the user's configuration folder. It then reads one key. A missing or unusable value
 * has its default written back and returned, so the file gains the key on first use. Writes create
 * the ini's folder first. EnsureFolder serves both that folder and the stored output and snapshot
 * folders.
 */
#include "app/shell/settings.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "profiles/file_names.h"
#include "profiles/output_naming.h"
#include "skin/saved_skin.h"

namespace app {
namespace {

constexpr const char* kMissing = "Error";
constexpr const char* kIniName = "system.ini";

// XDG_CONFIG_HOME counts only when set and absolute, that is when it starts with '/'. Otherwise
// HOME is used: HOME=/home/u gives /home/u/.config/quvexa.
std::string ConfigFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
    return profiles::JoinPath(xdg, "quvexa");
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr) home = env;
  return profiles::JoinPath(profiles::JoinPath(home, ".config"), "quvexa");
}

// "Error" is the default passed to ReadString, so it marks a missing key; an empty value is
// rejected as well.
bool Usable(const std::string& value) { return !value.empty() && value != kMissing; }

}  // namespace

bool EnsureFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  // The error_code overload keeps failures from throwing. Success is judged by whether the folder
  // exists afterwards, so an already existing folder returns true.
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  return platform::IsExistingFolder(folder);
}

AppSettings::AppSettings(std::string programFolder, WritableCheck writable)
    : programFolder_(platform::WithTrailingSlash(programFolder)), writable_(std::move(writable)) {
  // An installed copy never writes beside its executable, even when run by a
  // user who could (root and /usr/bin).
  if (!writable_)
    writable_ = [](const std::string& folder) {
      return !platform::IsInstalledProgramFolder(folder) && ::access(folder.c_str(), W_OK) == 0;
    };
}

std::string AppSettings::IniPath() const {
  const std::string beside = programFolder_ + kIniName;
  // The writable check runs on every call, so the chosen location follows the folder's current
  // permissions.
  if (writable_(programFolder_)) return beside;
  return profiles::JoinPath(ConfigFolder(), kIniName);
}

bool AppSettings::IniExists() const { return platform::IsExistingFile(IniPath()); }

bool AppSettings::Write(const std::string& section, const std::string& key, const std::string& value) const {
  const std::string path = IniPath();
  // A failed folder creation is not checked here; it shows up as WriteString's result.
  EnsureFolder(profiles::ExtractFileDir(path));
  return platform::IniFile(path).WriteString(section, key, value);
}

std::string AppSettings::ReadOutputFolder() const {
  if (IniExists()) {
    const std::string stored = platform::IniFile(IniPath()).ReadString("OutPath", "OutPath", kMissing);
    // A stored folder that cannot be created falls through to the default, which then overwrites
    // the stored value.
    if (Usable(stored) && EnsureFolder(stored)) return stored;
  }
  const std::string fallback = profiles::DefaultOutputFolder();
  EnsureFolder(fallback);
  Write("OutPath", "OutPath", fallback);
  return fallback;
}

bool AppSettings::WriteOutputFolder(const std::string& folder) const {
  if (!platform::IsExistingFolder(folder)) return false;
  return Write("OutPath", "OutPath", folder);
}

std::string AppSettings::SkinValue() const { return skin::ReadSkinSetting(platform::IniFile(IniPath())); }

bool AppSettings::WriteSkinValue(const std::string& value) const {
  const std::string path = IniPath();
  EnsureFolder(profiles::ExtractFileDir(path));
  platform::IniFile ini(path);
  return skin::WriteSkinSetting(ini, value);
}

std::string AppSettings::ReadSnapshotFormat() const {
  if (IniExists()) {
    const std::string stored = platform::IniFile(IniPath()).ReadString("SnapShot", "Picture", kMissing);
    // The match is exact and case-sensitive: "jpg" is not accepted, so BMP is written back in its
    // place.
    for (const char* format : kSnapshotFormats)
      if (stored == format) return stored;
  }
  // Also reached when no ini exists yet, which creates the file holding BMP.
  Write("SnapShot", "Picture", "BMP");
  return "BMP";
}

bool AppSettings::WriteSnapshotFormat(const std::string& format) const {
  // Takes any string; ReadSnapshotFormat replaces an unlisted one with BMP on the next read.
  return Write("SnapShot", "Picture", format);
}

std::string AppSettings::ReadSnapshotFolder() const {
  if (IniExists()) {
    const std::string stored = platform::IniFile(IniPath()).ReadString("SnapShot", "Dir", kMissing);
    if (Usable(stored) && EnsureFolder(stored)) return stored;
  }
  // The default snapshot folder is a subfolder of the default output folder.
  const std::string fallback = profiles::JoinPath(profiles::DefaultOutputFolder(), "快照");
  EnsureFolder(fallback);
  Write("SnapShot", "Dir", fallback);
  return fallback;
}

bool AppSettings::WriteSnapshotFolder(const std::string& folder) const {
  if (!platform::IsExistingFolder(folder)) return false;
  return Write("SnapShot", "Dir", folder);
}

}  // namespace app
