/*
 * Reads, writes and matches the batch journal. JournalText writes a version header, a fingerprint
 * line, one tab-separated line per job with escaped names, and an "end N" count line; ParseJournal
 * accepts only that exact shape, so a file cut short fails either the count or the final newline
 * check and is read as damaged. ContinuedJobs pairs input arguments with journal jobs of the same
 * name, and TBatchJournal keeps the running journal under a mutex, writing it whole after each
 * change.
 */
#include "cli/cli_journal.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "cli/cli_atomic_file.h"
#include "cli/cli_inputs.h"

namespace cli {
namespace {

constexpr std::string_view kHeader = "quvexa-convert journal ";

// Tabs and line ends separate the journal's fields and lines: in names they
// (and the escape character itself) are written as %XX.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char code[4];
      // Upper-case hex, which Unescaped requires: a tab becomes %09 and a percent sign %25.
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

bool Unescaped(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A % needs two more characters, and they must be upper-case hex digits, so "a%4" and "%0a"
    // both make the line damaged.
    if (i + 2 >= text.size()) return false;
    const std::string hex = text.substr(i + 1, 2);
    if (hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
    out += char(std::stoi(hex, nullptr, 16));
    i += 2;
  }
  return true;
}

// FNV-1a, 64 bits: stable across builds and runs, unlike std::hash.
std::string Fnv1a(const std::string& text) {
  // The 64-bit FNV offset basis and prime: each byte is XORed in, then the hash is multiplied.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // On failure the path is kept as given; lexically_normal folds "./" and "a/.." without looking
  // at the disk.
  return ec ? path : absolute.lexically_normal().string();
}

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be read gives an empty string, which ParseJournal reports as damaged.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool ParseJobLine(const std::string& line, TJournalJob& job) {
  const size_t first = line.find('\t');
  // A job line has exactly two tabs (state, input, output); a missing tab or a third one rejects
  // it.
  const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
  if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos) return false;
  const std::string state = line.substr(0, first);
  if (state != "finished" && state != "pending") return false;
  job.Finished = state == "finished";
  return Unescaped(line.substr(first + 1, second - first - 1), job.Input) &&
         Unescaped(line.substr(second + 1), job.Output) && !job.Input.empty() && !job.Output.empty();
}

}  // namespace

std::string JournalInputName(const std::string& argument) {
  return IsUrlArgument(argument) ? argument : AbsolutePath(argument);
}

// Each field ends with a NUL, so "ab" then "c" hashes differently from "a" then "bc"; an empty
// pick still adds a field, which keeps every field in its place.
std::string BatchFingerprint(const TCliOptions& o, const std::string& outputFolder) {
  std::string text;
  auto add = [&text](const std::string& field) {
    text += field;
    text += '\0';
  };
  add(o.HasType ? std::to_string(o.TypeCode) : "none");
  add(o.Extension);
  add(AbsolutePath(outputFolder));
  add(o.Overwrite ? "overwrite" : "");
  for (const std::optional<std::string>& pick : o.Picks) add(pick ? "=" + *pick : "");
  add(std::string(o.HorizontalFlip ? "h" : "") + (o.VerticalFlip ? "v" : "") + (o.Negative ? "n" : ""));
  if (o.HasCut)
    for (const std::string& time : o.CutTimes) add(time);
  add(o.ExtraOptions);
  for (const std::string& file : o.Files) add(JournalInputName(file));
  return Fnv1a(text);
}

std::string JournalText(const TJournal& journal) {
  std::ostringstream out;
  out << kHeader << kJournalVersion << "\n";
  out << "fingerprint " << journal.Fingerprint << "\n";
  for (const TJournalJob& job : journal.Jobs)
    out << (job.Finished ? "finished" : "pending") << "\t" << Escaped(job.Input) << "\t"
        << Escaped(job.Output) << "\n";
  out << "end " << journal.Jobs.size() << "\n";
  return out.str();
}

TJournalRead ParseJournal(const std::string& text, TJournal& journal) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // getline drops the final newline, so text.back() checks that the last line is complete; the
  // empty check comes first, which keeps back() off an empty text.
  if (lines.empty() || text.back() != '\n' || lines[0].rfind(kHeader, 0) != 0) return TJournalRead::Damaged;
  if (lines[0] != std::string(kHeader) + std::to_string(kJournalVersion)) {
    // For example "quvexa-convert journal 2" is an unknown version, and "quvexa-convert journal x"
    // is damaged.
    const std::string version = lines[0].substr(kHeader.size());
    const bool number = !version.empty() && version.find_first_not_of("0123456789") == std::string::npos;
    return number ? TJournalRead::UnknownVersion : TJournalRead::Damaged;
  }
  if (lines.size() < 3 || lines[1].rfind("fingerprint ", 0) != 0) return TJournalRead::Damaged;
  TJournal read;
  // 12 is the length of "fingerprint ".
  read.Fingerprint = lines[1].substr(12);
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    TJournalJob job;
    if (!ParseJobLine(lines[i], job)) return TJournalRead::Damaged;
    read.Jobs.push_back(std::move(job));
  }
  if (lines.back() != "end " + std::to_string(read.Jobs.size())) return TJournalRead::Damaged;
  journal = std::move(read);
  return TJournalRead::Ok;
}

TCarriedJobs ContinuedJobs(const TCliOptions& options, const std::string& path,
                           const std::string& fingerprint, std::string& message) {
  TCarriedJobs carried(options.Files.size());
  const std::string start = std::string(kProgramName) + ": --continue: ";
  std::error_code ec;
  // symlink_status makes a dangling link count as an existing journal, so it is read as damaged
  // and set aside rather than skipped.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    message = start + "no journal " + path + " to continue from; converting every file";
    return carried;
  }
  TJournal journal;
  const TJournalRead read = ParseJournal(ReadWholeFile(path), journal);
  if (read != TJournalRead::Ok) {
    const std::string aside = path + ".set-aside";
    std::filesystem::rename(path, aside, ec);
    message = start + "the journal " + path +
              (read == TJournalRead::UnknownVersion ? " is of an unknown version" : " is damaged") +
              (ec ? " (and cannot be moved aside: " + ec.message() + ")" : "; set aside as " + aside) +
              ", converting every file";
    return carried;
  }
  if (journal.Fingerprint != fingerprint) {
    message = start + "the journal " + path + " is of a batch with other arguments; converting every file";
    return carried;
  }
  // Each journal job is used at most once and inputs take them in argument order, so an input
  // given twice gets the first and then the second matching job.
  std::vector<bool> taken(journal.Jobs.size(), false);
  for (size_t i = 0; i < options.Files.size(); ++i) {
    const std::string input = JournalInputName(options.Files[i]);
    for (size_t j = 0; j < journal.Jobs.size(); ++j) {
      if (taken[j] || journal.Jobs[j].Input != input) continue;
      taken[j] = true;
      carried[i] = journal.Jobs[j];
      break;
    }
  }
  return carried;
}

TBatchJournal::TBatchJournal(std::string path, std::string fingerprint) : path_(std::move(path)) {
  journal_.Fingerprint = std::move(fingerprint);
}

bool TBatchJournal::Start(std::vector<TJournalJob> jobs, std::string& error) {
  std::lock_guard<std::mutex> guard(lock_);
  journal_.Jobs = std::move(jobs);
  // An empty batch writes no journal and removes any journal left from an earlier run.
  if (!journal_.Jobs.empty()) return WriteLocked(error);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  return true;
}

bool TBatchJournal::MarkFinished(size_t job, const std::string& landed, std::string& error) {
  std::lock_guard<std::mutex> guard(lock_);
  // A job number outside the journal is ignored and reported as success.
  if (job >= journal_.Jobs.size()) return true;
  journal_.Jobs[job].Finished = true;
  if (!landed.empty()) journal_.Jobs[job].Output = landed;
  return WriteLocked(error);
}

bool TBatchJournal::AllFinished() const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const TJournalJob& job : journal_.Jobs)
    if (!job.Finished) return false;
  return true;
}

void TBatchJournal::Remove() {
  std::lock_guard<std::mutex> guard(lock_);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

bool TBatchJournal::WriteLocked(std::string& error) {
  if (WriteFileAtomically(path_, JournalText(journal_), error)) return true;
  error = "cannot write the journal " + path_ + ": " + error;
  return false;
}

}  // namespace cli
