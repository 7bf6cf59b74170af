// The journal a batch keeps beside its outputs, so that a batch that was
// killed, stopped or had failures can be continued (--continue): a hidden
// file in the output folder naming, for each job, its input, the output it
// lands on and whether it finished, under a fingerprint of the arguments
// that decide the outputs. It is rewritten whole after every change, so a
// kill leaves the last complete version.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace cli {

inline constexpr const char* kJournalFileName = ".quvexa-convert.journal";
inline constexpr int kJournalVersion = 1;

struct TJournalJob {
  std::string Input;  // absolute, as JournalInputName makes it
  std::string Output;
  bool Finished = false;
};

struct TJournal {
  std::string Fingerprint;
  std::vector<TJournalJob> Jobs;
};

// The input as the journal names it: a local file by its absolute,
// normalised path, a URL as given.
std::string JournalInputName(const std::string& argument);
// What decides the outputs (type, choices, options, output folder, inputs)
// as 16 hexadecimal digits; the other options (jobs, logs, verbosity) do not
// change it.
std::string BatchFingerprint(const TCliOptions& options, const std::string& outputFolder);

std::string JournalText(const TJournal& journal);
enum class TJournalRead { Ok, Missing, UnknownVersion, Damaged };
TJournalRead ParseJournal(const std::string& text, TJournal& journal);

// What --continue takes over: for each input argument, the job the journal
// recorded for it (matched by JournalInputName, in order), if any.
using TCarriedJobs = std::vector<std::optional<TJournalJob>>;
// Reads the journal at path. When it cannot be used (missing, of another
// batch, of an unknown version, damaged), `message` gets the one line that
// says so and every input is converted anew; an unknown or damaged journal
// is first moved aside to path + ".set-aside".
TCarriedJobs ContinuedJobs(const TCliOptions& options, const std::string& path,
                           const std::string& fingerprint, std::string& message);

// The running batch's journal. Its calls come from the main thread and
// from the engine's terminate delivery.
class TBatchJournal {
 public:
  TBatchJournal(std::string path, std::string fingerprint);

  // Records the batch's jobs (replacing any earlier journal), or removes the
  // journal when there are none. False with an error when it cannot be written.
  bool Start(std::vector<TJournalJob> jobs, std::string& error);
  // The job finished with its output on `landed` (empty: where recorded).
  bool MarkFinished(size_t job, const std::string& landed, std::string& error);
  bool AllFinished() const;
  void Remove();

 private:
  bool WriteLocked(std::string& error);

  const std::string path_;
  // Guards journal_ and the file: each change is written under it, so the
  // file always holds the latest change. Nothing else is called under it.
  mutable std::mutex lock_;
  TJournal journal_;  // guarded by lock_
};

}  // namespace cli
