#include "cli/cli_inputs.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "media/wide_protocol.h"
#include "platform/code_page.h"

namespace cli {
namespace {

// "scheme://": a letter, then letters, digits, "+", "-" or ".".
bool HasUrlScheme(const std::string& text) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr char kSchemeCharacters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
  if (text.empty() || !std::strchr(kLetters, text[0])) return false;
  const size_t length = std::strspn(text.c_str(), kSchemeCharacters);
  return text.compare(length, 3, "://") == 0;
}

}  // namespace

bool IsUrlArgument(const std::string& argument) {
  if (!HasUrlScheme(argument)) return false;
  // The name itself, not what a link at its end points to: a dangling link
  // is a file that is there.
  struct stat info {};
  if (::lstat(argument.c_str(), &info) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

std::wstring InputName(const std::string& argument) {
  const std::wstring name = platform::Widen(argument);
  return IsUrlArgument(argument) ? UrlName(name) : name;
}

}  // namespace cli
