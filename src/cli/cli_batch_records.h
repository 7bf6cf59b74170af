// What a batch writes besides its outputs: its journal in the output folder
// (cli_journal.h) and, with --log-dir, a log per input (cli_task_logs.h).
// Planned jobs are numbered as the display numbers them; inputs by their
// place among the arguments. Calls come from the main thread and from the
// engine's terminate delivery; a failure to write is said on the display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_journal.h"
#include "cli/cli_options.h"
#include "cli/cli_progress.h"

namespace cli {

class TBatchRecords {
 public:
  TBatchRecords(const TCliOptions& options, const std::string& outputFolder, TProgressDisplay& display);

  // Before planning: makes the log folder and, with --continue, reads the
  // journal (saying on the display when it cannot be used). False with an
  // error when the log folder cannot be made.
  bool Open(std::string& error);
  // The job the journal recorded for the input, when continuing.
  const TJournalJob* Carried(size_t input) const;

  // After planning: the planned jobs (each with its input's place) and the
  // inputs skipped as already done go into the journal, written at once.
  void Start(const std::vector<std::string>& plannedOutputs, std::vector<size_t> plannedInputs,
             const std::vector<size_t>& skippedInputs);
  // A planned job ended (the terminate record of its task, the task's log
  // and the name its output landed on), or never became a task.
  void JobEnded(size_t job, const TTerminateInfo& info, const std::vector<std::string>& log,
                const std::string& landed);
  void JobRefused(size_t job, const std::vector<std::string>& log, const std::string& reason);
  // An input that never became a job.
  void InputRefused(size_t input, const std::string& reason);
  // The batch has ended; a clean one (nothing failed or stopped) removes
  // its journal once every job in it finished.
  void Finish(bool clean);

 private:
  void WriteLog(size_t input, const std::vector<std::string>& log, const std::string& result);

  const TCliOptions& options_;
  TProgressDisplay& display_;
  const std::vector<std::string> logNames_;  // per input
  const std::string journalPath_;
  const std::string fingerprint_;
  TBatchJournal journal_;
  TCarriedJobs carried_;               // per input; set by Open
  std::vector<size_t> plannedInputs_;  // per planned job; set by Start
};

}  // namespace cli
