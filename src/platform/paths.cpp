/*
 * Finds where the program reads and writes its files, and offers path helpers over "/"-separated
 * strings and stat(). Read-only resources are looked for beside the executable, then under the
 * parent's share/quvexa/. When neither exists, the folder beside the executable is returned.
 * Written files go beside the executable only for a writable folder that is not an installed copy;
 * otherwise they go to a quvexa folder under the XDG config, cache or state folder, created on
 * demand. The wide-string overloads go through Utf8() to the narrow ones.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/code_page.h"

namespace platform {

std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  for (;;) {
    // readlink() writes no terminating NUL and truncates silently, so a result that fills the
    // buffer may be cut short; the buffer then doubles (4096, 8192, …) and the call is repeated. A
    // failed readlink yields "./", a folder relative to the working directory.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "./";
    if (size_t(n) < buf.size()) return FolderPart(std::string(buf.data(), size_t(n)));
    buf.resize(buf.size() * 2);
  }
}

namespace {

// Where an installed copy keeps what it only reads, relative to the prefix.
constexpr const char* kSharedDataFolder = "share/quvexa/";

// The folder that holds the program folder, with its trailing "/".
std::string ParentFolder(const std::string& programFolder) {
  // Trailing slashes are stripped first so that FolderPart() yields the parent: "/opt/q/bin/"
  // becomes "/opt/q/bin" and then "/opt/q/". A folder with no slash left, such as "bin/", gives an
  // empty part and so "/".
  std::string folder = programFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string parent = FolderPart(folder);
  return parent.empty() ? std::string("/") : parent;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty $HOME is treated like an unset one; the password entry is looked up next, and "/tmp"
  // is used when that fails too.
  if (home && *home) return home;
  std::vector<char> buf(16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/tmp";
}

// A base folder variable of the XDG layout; relative values are invalid
// there and are ignored like an unset one.
std::string XdgFolder(const char* variable, const char* homeRelative) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return WithTrailingSlash(value);
  return WithTrailingSlash(HomeFolder()) + homeRelative;
}

// mkdir -p with mode 0700 for the folders it makes.
bool MakeFolders(const std::string& folder) {
  // The search starts after the first character so that the root "/" is never made. Each prefix
  // ending before a slash is created in turn: "/home/u/.cache/quvexa/" makes "/home", "/home/u",
  // "/home/u/.cache" and "/home/u/.cache/quvexa". A last component without a trailing slash is not
  // made.
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also holds for a file of that name, so the final test confirms that the whole path
  // really is a folder.
  return IsExistingFolder(folder);
}

}  // namespace

std::string ResourceFolderFor(const std::string& programFolder, const std::string& name) {
  const std::string beside = WithTrailingSlash(programFolder) + name + "/";
  if (IsExistingFolder(beside)) return beside;
  const std::string shared = ParentFolder(programFolder) + kSharedDataFolder + name + "/";
  if (IsExistingFolder(shared)) return shared;
  // When neither folder exists, the one beside the executable is returned anyway, even though it
  // is missing.
  return beside;
}

std::string ResourceFolder(const std::string& name) { return ResourceFolderFor(ExecutableFolder(), name); }

std::string MediaLibraryFolder() { return MediaLibraryFolderFor(ExecutableFolder()); }

std::string MediaLibraryFolderFor(const std::string& programFolder) {
  return ResourceFolderFor(programFolder, "LibAV");
}

std::string HelpPageFor(const std::string& programFolder) {
  const std::string beside = WithTrailingSlash(programFolder) + "help/index.html";
  if (IsExistingFile(beside)) return beside;
  const std::string shared = ParentFolder(programFolder) + kSharedDataFolder + "help/index.html";
  if (IsExistingFile(shared)) return shared;
  return beside;
}

bool IsInstalledProgramFolder(const std::string& programFolder) {
  static const char* const kSystemFolders[] = {
      "/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/", "/usr/games/"};
  const std::string folder = WithTrailingSlash(programFolder);
  // The comparison is on the spelling only, after a "/" is added: "/usr/bin" matches, but
  // "/usr//bin/" or a linked folder does not.
  for (const char* system : kSystemFolders)
    if (folder == system) return true;
  return IsExistingFolder(ParentFolder(folder) + kSharedDataFolder);
}

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config/"); }

std::string UserCacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache/"); }

std::string UserStateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state/"); }

std::string WrittenFilePathFor(const std::string& programFolder, const std::string& fileName,
                               TUserFolderKind kind) {
  const std::string folder = WithTrailingSlash(programFolder);
  // The installed test comes first, so a system folder that the user can write to is still never
  // written into. access() checks with the real user and group IDs.
  if (!IsInstalledProgramFolder(folder) && ::access(folder.c_str(), W_OK) == 0) return folder + fileName;
  const std::string userFolder = (kind == ufConfig ? UserConfigFolder() : UserCacheFolder()) + "quvexa/";
  MakeFolders(userFolder);
  return userFolder + fileName;
}

std::string SettingsFilePath() { return WrittenFilePathFor(ExecutableFolder(), "system.ini", ufConfig); }

std::string UpdateFilePath() { return WrittenFilePathFor(ExecutableFolder(), "update.ini", ufCache); }

std::string JobListJournalPath() {
  const std::string folder = UserStateFolder() + "quvexa/";
  MakeFolders(folder);
  return folder + "joblist.json";
}

std::string WithTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

std::wstring WithTrailingSlash(const std::wstring& path) {
  if (path.empty() || path.back() == L'/') return path;
  return path + L"/";
}

std::string FolderPart(const std::string& path) {
  // The slash is kept with the folder: "a/b.txt" gives "a/" here and "b.txt" from FilePart(). A
  // path without a slash has an empty folder part and is all file part.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FilePart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::wstring FolderPart(const std::wstring& path) {
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring FilePart(const std::wstring& path) {
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool IsExistingFile(const std::string& path) {
  struct stat st;
  // An empty path is rejected before stat() is reached. Pipes, devices and sockets count as files
  // here.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsExistingFile(const std::wstring& path) { return IsExistingFile(Utf8(path)); }

TFileIdentity FileIdentity(const std::string& path) {
  TFileIdentity identity;
  struct stat st;
  // A failed stat leaves every field at its default, so SameFileAs() is false for this identity
  // against any other.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return identity;
  identity.Known = true;
  identity.Regular = S_ISREG(st.st_mode);
  identity.Device = uint64_t(st.st_dev);
  identity.Inode = uint64_t(st.st_ino);
  return identity;
}

bool IsExistingFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSizeOnDisk(const std::string& path) {
  struct stat st;
  // Anything other than a folder reports st_size, including special files whose size may not mean
  // a length.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

int64_t FileSizeOnDisk(const std::wstring& path) { return FileSizeOnDisk(Utf8(path)); }

}  // namespace platform
