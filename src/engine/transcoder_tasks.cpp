// The component's calls on one task of its list, so that its users need
// not reach into the transcoding context.
#include "engine/ffmpeg.h"
#include "engine/transcoder.h"

static_assert(size_t(TCustomTranscoder::kTaskLogLines) == TTaskRunner::kLogLines);

void TCustomTranscoder::SetTaskVerbose(int taskIndex, int verbose) {
  if (TFFmpeg* task = Task(taskIndex)) task->Verbose = verbose;
}

void TCustomTranscoder::SetTaskOverlapStages(int taskIndex, bool overlap) {
  if (TFFmpeg* task = Task(taskIndex)) task->OverlapStages = overlap;
}

// An index without a task counts as terminated, so a caller polling this to wait for every task
// never waits on a slot that will never report.
bool TCustomTranscoder::TaskTerminated(int taskIndex) const {
  const TFFmpeg* task = Task(taskIndex);
  return task == nullptr || task->Terminated();
}

void TCustomTranscoder::SkipTaskFlush(int taskIndex) {
  if (TFFmpeg* task = Task(taskIndex)) task->SkipFlush();
}

std::vector<std::wstring> TCustomTranscoder::TaskLandedOutputNames(int taskIndex) const {
  const TFFmpeg* task = Task(taskIndex);
  return task != nullptr ? task->Outcome().LandedNames : std::vector<std::wstring>();
}

std::string TCustomTranscoder::TaskInputEndNote(int taskIndex) const {
  const TFFmpeg* task = Task(taskIndex);
  return task != nullptr ? task->Outcome().InputEndNote : std::string();
}

const void* TCustomTranscoder::TaskLogSender(int taskIndex) const {
  // The sender is the task's runner object itself, and a null pointer for an index without a task,
  // so it can be compared with the sender of each log line to pick out that task's own lines.
  return static_cast<const TTaskRunner*>(Task(taskIndex));
}

std::vector<std::string> TCustomTranscoder::TaskLog(int taskIndex) const {
  // Read outside batchLock_: the capture's lock is taken alone.
  std::shared_ptr<TLogCapture> capture;
  {
    // Only the capture pointer is copied under the lock. The shared pointer keeps the capture
    // alive for the Lines() call even if the task is removed in the meantime.
    std::lock_guard<std::mutex> guard(batchLock_);
    if (tasks_.ValidIndex(taskIndex)) capture = tasks_.Task(taskIndex).LogCapture();
  }
  return capture ? capture->Lines() : std::vector<std::string>();
}
