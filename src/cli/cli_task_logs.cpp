/*
 * Gives each task a log file and writes it. LogFileNames derives one unique ".log" name per input,
 * ResultLine says how a task ended, and WriteTaskLog joins the task's lines with that result and
 * hands the text to WriteFileAtomically.
 */
#include "cli/cli_task_logs.h"

#include <set>

#include "cli/cli_atomic_file.h"

namespace cli {
namespace {

// The last part of a path or URL; "input" when it has none.
std::string LastPart(std::string name) {
  while (!name.empty() && name.back() == '/') name.pop_back();
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // Trailing slashes are gone by now, so "dir/clip.mp4/" gives "clip.mp4"; "/", "." or ".." give
  // "input".
  if (name.empty() || name == "." || name == "..") return "input";
  return name;
}

}  // namespace

std::vector<std::string> LogFileNames(const std::vector<std::string>& inputs) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const std::string& input : inputs) {
    const std::string base = LastPart(input);
    std::string name = base + ".log";
    // A repeated base is numbered from 2: "a.mp4.log", then "a.mp4 (2).log", "a.mp4 (3).log".
    for (int n = 2; taken.count(name) != 0; ++n) name = base + " (" + std::to_string(n) + ").log";
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

std::string ResultLine(const TTerminateInfo& info) {
  // An exception outranks Finished.
  if (info.Exception) return "failed: " + info.ExceptionMsg;
  return info.Finished ? "finished" : "stopped";
}

bool WriteTaskLog(const std::string& path, const std::vector<std::string>& lines, const std::string& result,
                  std::string& error) {
  std::string text;
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    text += line + "\n";
  }
  text += result + "\n";
  if (WriteFileAtomically(path, text, error)) return true;
  error = "cannot write the log " + path + ": " + error;
  return false;
}

}  // namespace cli
