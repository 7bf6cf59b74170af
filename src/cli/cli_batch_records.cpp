/*
 * Ties a batch's journal and per-input logs together. The constructor fixes the log names, the
 * journal path and the fingerprint; Open prepares the log folder and reads the carried jobs; Start
 * writes the planned and carried jobs into the journal; the job and input calls then mark finishes
 * and write logs. JobEnded and JobRefused map a job number to its input through plannedInputs_, so
 * before Start they write no log.
 */
#include "cli/cli_batch_records.h"

#include <filesystem>
#include <system_error>

#include "cli/cli_task_logs.h"
#include "platform/paths.h"
#include "profiles/file_names.h"

namespace cli {

TBatchRecords::TBatchRecords(const TCliOptions& options, const std::string& outputFolder,
                             TProgressDisplay& display)
    : options_(options),
      display_(display),
      logNames_(LogFileNames(options.Files)),
      journalPath_(profiles::JoinPath(outputFolder, kJournalFileName)),
      fingerprint_(BatchFingerprint(options, outputFolder)),
      journal_(journalPath_, fingerprint_),
      carried_(options.Files.size()) {}

bool TBatchRecords::Open(std::string& error) {
  if (!options_.LogDir.empty()) {
    std::error_code ec;
    // The result of create_directories is not tested: the folder counts as made if it exists
    // afterwards, which also covers one that was already there, and ec only supplies the message.
    std::filesystem::create_directories(std::filesystem::path(options_.LogDir), ec);
    if (!platform::IsExistingFolder(options_.LogDir)) {
      error = "cannot create the log folder " + options_.LogDir + ": " + ec.message();
      return false;
    }
  }
  if (options_.Continue) {
    std::string message;
    carried_ = ContinuedJobs(options_, journalPath_, fingerprint_, message);
    if (!message.empty()) display_.Message(message);
  }
  return true;
}

const TJournalJob* TBatchRecords::Carried(size_t input) const {
  return input < carried_.size() && carried_[input] ? &*carried_[input] : nullptr;
}

void TBatchRecords::Start(const std::vector<std::string>& plannedOutputs, std::vector<size_t> plannedInputs,
                          const std::vector<size_t>& skippedInputs) {
  plannedInputs_ = std::move(plannedInputs);
  std::vector<TJournalJob> jobs;
  for (size_t k = 0; k < plannedOutputs.size() && k < plannedInputs_.size(); ++k)
    jobs.push_back({JournalInputName(options_.Files[plannedInputs_[k]]), plannedOutputs[k], false});
  for (const size_t input : skippedInputs)
    if (const TJournalJob* carried = Carried(input)) jobs.push_back(*carried);
  std::string error;
  if (!journal_.Start(std::move(jobs), error)) display_.Message(error);
}

void TBatchRecords::JobEnded(size_t job, const TTerminateInfo& info, const std::vector<std::string>& log,
                             const std::string& landed) {
  // Only a finished job without an exception is marked in the journal; the log is written in every
  // case.
  if (info.Finished && !info.Exception) {
    std::string error;
    if (!journal_.MarkFinished(job, landed, error)) display_.Message(error);
  }
  if (job < plannedInputs_.size()) WriteLog(plannedInputs_[job], log, ResultLine(info));
}

void TBatchRecords::JobRefused(size_t job, const std::vector<std::string>& log, const std::string& reason) {
  if (job < plannedInputs_.size()) WriteLog(plannedInputs_[job], log, "failed: " + reason);
}

void TBatchRecords::InputRefused(size_t input, const std::string& reason) {
  WriteLog(input, {}, "failed: " + reason);
}

void TBatchRecords::Finish(bool clean) {
  if (clean && journal_.AllFinished()) journal_.Remove();
}

void TBatchRecords::WriteLog(size_t input, const std::vector<std::string>& log, const std::string& result) {
  if (options_.LogDir.empty() || input >= logNames_.size()) return;
  std::string error;
  if (!WriteTaskLog(profiles::JoinPath(options_.LogDir, logNames_[input]), log, result, error))
    display_.Message(error);
}

}  // namespace cli
