// quvexa-lock: switches the start-up password of Quvexa on and off for every
// user of the machine, by writing or removing the lock file that the window
// program reads (and never writes). The file holds
//   [Check_PsP]
//   ps=<the password, each byte exclusive-or the program's key>
// and is readable by everyone and writable by root alone.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "app/dialogs/password_scramble.h"
#include "platform/outside.h"

namespace {

constexpr char kUsage[] =
    "Usage: quvexa-lock on | off | status\n"
    "Switches the start-up password of Quvexa on and off for every user.\n"
    "  on      asks for the password twice and writes the lock file\n"
    "  off     removes the lock file: Quvexa starts without a password\n"
    "  status  tells whether the lock is on\n"
    "The lock file is /etc/quvexa/lock.ini (QUVEXA_LOCK_FILE names another).\n"
    "The password may hold letters, digits, blanks and the signs of an\n"
    "English keyboard. Writing and removing the file needs root.\n";

int Fail(const std::string& message) {
  std::cerr << "quvexa-lock: " << message << "\n";
  return 1;
}

// One line from the terminal without echo, or from standard input when it
// is not a terminal (scripts). False at the end of input.
bool ReadPassword(const char* prompt, std::string* line) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::cerr << prompt << std::flush;
    if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= tcflag_t(~ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  const bool got = static_cast<bool>(std::getline(std::cin, *line));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return got;
}

// Printable ASCII: the same bytes in every locale the program may run
// under, and none that the lock file could not hold.
bool Storable(const std::string& password) {
  for (unsigned char c : password)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Written beside the file under a new name, owned by root with mode 0644,
// then renamed over it: a reader never sees half a file, and a link in the
// file's place is replaced rather than followed.
int WriteLockFile(const std::string& path, const std::string& value) {
  const std::string folder = Folder(path);
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    return Fail("cannot create " + folder + ": " + std::strerror(errno));
  const std::string temp = path + ".new-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail("cannot write " + temp + ": " + std::strerror(errno));
  const std::string text =
      "[" + std::string(platform::kLockSection) + "]\n" + platform::kLockKey + "=" + value + "\n";
  bool ok = ::fchown(fd, 0, 0) == 0 && ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  const int error = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const std::string reason = std::strerror(error != 0 ? error : errno);
    ::unlink(temp.c_str());
    return Fail("cannot write " + path + ": " + reason);
  }
  std::cout << "The start-up password of Quvexa is on (" << path << ").\n";
  return 0;
}

int On(const std::string& path) {
  std::string first, second;
  if (!ReadPassword("New password: ", &first) || !ReadPassword("The same password again: ", &second))
    return Fail("no password given; the lock is unchanged");
  if (first != second) return Fail("the two passwords differ; the lock is unchanged");
  if (first.empty()) return Fail("the password is empty; the lock is unchanged");
  if (!Storable(first))
    return Fail(
        "use only letters, digits, blanks and the signs of an English keyboard; the lock is unchanged");
  return WriteLockFile(path, app::ScrambleBytes(first));
}

int Off(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno != ENOENT) return Fail("cannot remove " + path + ": " + std::strerror(errno));
    std::cout << "The start-up password of Quvexa was already off (no " << path << ").\n";
    return 0;
  }
  std::cout << "The start-up password of Quvexa is off.\n";
  return 0;
}

int Status(const std::string& path) {
  const bool on = platform::ReadLockFileAt(path).exists;
  std::cout << "The start-up password of Quvexa is " << (on ? "on" : "off") << " (" << path << ").\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc == 2 ? argv[1] : "";
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  const std::string path = platform::LockFilePath();
  if (command == "status") return Status(path);
  if (command == "on" || command == "off") {
    if (::geteuid() != 0) return Fail("only root may change the lock (run it with sudo)");
    return command == "on" ? On(path) : Off(path);
  }
  std::cerr << kUsage;
  return 2;
}
