#include "cli/cli_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "cli/cli_batch_records.h"
#include "cli/cli_inputs.h"
#include "cli/cli_jobs.h"
#include "cli/cli_option_text.h"
#include "cli/cli_progress.h"
#include "engine/transcoder.h"
#include "media/av_probe.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_waits.h"
#include "platform/code_page.h"
#include "platform/file_landing.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "profiles/output_naming.h"

namespace cli {
namespace {

std::atomic<int> gStopSignal{0};
std::atomic<int> gStopSignalCount{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signalNumber) {
  int none = 0;
  gStopSignal.compare_exchange_strong(none, signalNumber);
  gStopSignalCount.fetch_add(1);
  // The main thread may be inside a probe or an input's opening, waiting
  // for a server: those end at once, as do the tasks' reads.
  StopAllLibraryWaits();
}

// How often the main thread looks for signals while it waits, ms.
constexpr int kSignalPollMs = 20;
// How long the batch end may take to follow the last task's end after a stop.
constexpr auto kBatchEndGrace = std::chrono::seconds(10);

// Routes the logger's lines at warning level and above to the display for
// as long as it lives, delivered on the thread that logs.
// Without verbose only errors pass (the libraries warn about much that is
// harmless). Logs kept for files (keep) take the information lines too.
class TLogRoute {
 public:
  TLogRoute(TProgressDisplay& display, bool verbose, bool keep = false) {
    TFFLogger& logger = DefaultLogger();
    const TLogLevel shown = verbose ? llWarning : llError;
    logger.SetTriggerEventInMainThread(false);
    logger.SetLogLevel(keep ? llInfo : shown);
    logger.SetOnLog(
        [this, &display, shown](const void* sender, uint32_t, TLogLevel level, const std::string& message) {
          if (level > shown) return;
          if (level == llQuiet) {
            // A task's own failure: its "failed" line says it already.
            std::lock_guard<std::mutex> guard(tasksLock_);
            if (tasks_.count(sender)) return;
          }
          display.Message(message);
        });
  }
  ~TLogRoute() { DefaultLogger().SetOnLog(nullptr); }
  TLogRoute(const TLogRoute&) = delete;
  TLogRoute& operator=(const TLogRoute&) = delete;

  // A task whose end the display reports (its log sender).
  void AddTask(const void* task) {
    std::lock_guard<std::mutex> guard(tasksLock_);
    tasks_.insert(task);
  }

 private:
  std::mutex tasksLock_;  // guards tasks_; log lines come from any thread
  std::set<const void*> tasks_;
};

// Why an input that the probe could not load is refused.
std::string ProbeRefusal(const std::string& probeError) {
  const char* reason = IsTimedOutText(probeError) ? kTimedOutChinese : "无法识别的音频或视频文件！";
  return std::string(reason) + " (" + probeError + ")";
}

// The engine's task index -> the display's number of that job, for the
// tasks the engine holds now. Read on the engine's threads.
class TTaskKeys {
 public:
  void Set(std::vector<int> keys) {
    std::lock_guard<std::mutex> guard(lock_);
    keys_ = std::move(keys);
  }
  int Key(int taskIndex) const {
    std::lock_guard<std::mutex> guard(lock_);
    return taskIndex >= 0 && size_t(taskIndex) < keys_.size() ? keys_[size_t(taskIndex)] : -1;
  }

 private:
  mutable std::mutex lock_;
  std::vector<int> keys_;  // guarded by lock_
};

// Runs the tasks the engine holds until their batch has ended. The first
// signal stops the batch: running tasks finish their outputs, the others
// report themselves. A second one also has the running tasks skip
// draining their encoders. Either way the batch end follows the tasks' own
// reports, and the outputs are closed properly. False when the batch end
// did not follow a stop in time.
bool RunRound(TTranscoder& transcoder, int jobs, const std::atomic<bool>& batchEnded) {
  transcoder.StartTask(jobs);
  int handled = 0;
  // Stopped, and every task has reported: should the batch end itself not
  // follow, it is not waited for for ever.
  std::chrono::steady_clock::time_point allEnded;
  auto batchEndOverdue = [&] {
    if (handled == 0) return false;
    for (int i = 0; i < transcoder.TasksCount(); ++i)
      if (!transcoder.TaskTerminated(i)) return false;
    const auto now = std::chrono::steady_clock::now();
    if (allEnded == std::chrono::steady_clock::time_point()) allEnded = now;
    return now - allEnded > kBatchEndGrace;
  };
  while (!batchEnded.load()) {
    bool overdue = false;
    platform::WaitServingMainThread(
        [&] { return batchEnded.load() || StopSignalCount() > handled || (overdue = batchEndOverdue()); },
        kSignalPollMs);
    if (overdue) return false;
    const int signals = StopSignalCount();
    if (signals > 0 && handled == 0) transcoder.Stop(false);
    if (signals > 1 && handled < 2) {
      for (int i = 0; i < transcoder.TasksCount(); ++i) transcoder.SkipTaskFlush(i);
    }
    handled = signals;
  }
  return true;
}

// Lets go of the tasks of an ended batch (and so of their files); false
// when the engine still works.
bool ClearEndedTasks(TTranscoder& transcoder) {
  if (!transcoder.AllDone() && transcoder.Working()) return false;
  try {
    transcoder.ClearTasks();
    return true;
  } catch (const std::exception&) {
    return false;  // left to the component's destructor
  }
}

std::string OutputFolderFor(const TCliOptions& options) {
  return options.OutputDir.empty() ? profiles::DefaultOutputFolder() : options.OutputDir;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;  // writes in progress complete
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int StopSignal() { return gStopSignal.load(); }

int StopSignalCount() { return gStopSignalCount.load(); }

void ResetStopSignal() {
  gStopSignal.store(0);
  gStopSignalCount.store(0);
  ResumeLibraryWaits();
}

std::string InputRefusal(const std::string& path) {
  if (IsUrlArgument(path)) return std::string();
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return "no such file";
  if (S_ISREG(info.st_mode)) return std::string();
  if (S_ISDIR(info.st_mode)) return "is a folder, not a file";
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
    return "is a pipe, not a file: a conversion reads its input more than once, so save it to a file first";
  return "is a device, not a file";
}

int TerminalColumns(int fd) {
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool LoadConverterLibraries(std::string& error) {
  TFFmpegLoader& loader = FFLoader();
  if (loader.LibrariesLoaded(kConverterLibraries)) return true;
  loader.SetLibraryPath(platform::MediaLibraryFolder());
  if (loader.LoadLibraries(kConverterLibraries)) return true;
  error = loader.LastError();
  return false;
}

int RunInfo(const std::string& fileName, std::ostream& out, std::ostream& err) {
  TProgressDisplay display(out, err, false, 80);
  TLogRoute route(display, false);
  const std::string refusal = InputRefusal(fileName);
  if (!refusal.empty()) {
    err << kProgramName << ": "
        << ShownText(refusal == "no such file" ? "no such file: " + fileName : fileName + ": " + refusal)
        << "\n";
    return kExitFailed;
  }
  std::string error;
  if (!LoadConverterLibraries(error)) {
    err << kProgramName << ": cannot load the media libraries: " << error << "\n";
    return kExitFailed;
  }
  TAVProbe probe;
  if (!probe.LoadFile(InputName(fileName))) {
    err << kProgramName << ": " << ShownText(fileName + ": " + ProbeRefusal(probe.LastErrMsg())) << "\n";
    return kExitFailed;
  }
  std::string text = ShownText(probe.InfoText());
  std::erase(text, '\r');
  out << text;
  if (!text.empty() && text.back() != '\n') out << "\n";
  out.flush();
  return kExitOk;
}

namespace {

// Shows the engine's progress and task ends on the display, the engine's
// task indices turned into the display's numbers; sets batchEnded at the
// batch end.
void ConnectDisplay(TTranscoder& transcoder, TProgressDisplay& display, TTaskKeys& keys,
                    std::atomic<bool>& batchEnded, TBatchRecords& records) {
  transcoder.SetTriggerEventInMainThread(false);
  transcoder.SetOnProgress([&display, &keys](TCustomTranscoder*, PProgressInfo info) {
    TProgressInfo shown = *info;
    shown.TaskIndex = keys.Key(info->TaskIndex);
    if (shown.TaskIndex >= 0) display.Progress(shown);
  });
  transcoder.SetOnTerminate(
      [&display, &batchEnded, &transcoder, &keys, &records](TCustomTranscoder*, const TTerminateInfo& info) {
        if (info.TaskIndex < 0) {
          batchEnded.store(true);
          return;
        }
        // The task has ended: its note is final.
        std::string landed;
        const std::vector<std::wstring> names = transcoder.TaskLandedOutputNames(info.TaskIndex);
        if (!names.empty()) landed = platform::Utf8(names.front());
        TTerminateInfo shown = info;
        shown.TaskIndex = keys.Key(info.TaskIndex);
        display.Terminated(shown, transcoder.TaskInputEndNote(info.TaskIndex), landed);
        if (shown.TaskIndex >= 0)
          records.JobEnded(size_t(shown.TaskIndex), info, transcoder.TaskLog(info.TaskIndex), landed);
      });
}

// The planned jobs, each with its input's place among the arguments, and
// the inputs whose jobs a continued batch had finished.
struct TBatchPlan {
  std::vector<TJobPlan> Jobs;
  std::vector<size_t> Inputs;
  std::vector<size_t> Skipped;
};

// The job finished in the batch being continued and its output is still there.
bool AlreadyDone(const TJournalJob* carried) {
  return carried != nullptr && carried->Finished &&
         platform::NameHolder(carried->Output) == platform::TNameHolder::RegularFile;
}

// Every job is planned first, so that a wrong option stops the run before
// anything is converted. Nothing stays open for a planned job: its input
// is opened when its turn comes, so that a batch of any size runs within
// the limits of open files and memory of a few jobs. False for an option
// value the dialog refuses, which is a wrong command line (said on err).
bool PlanJobs(const TCliOptions& options, const std::string& outputFolder, TTranscoder& transcoder,
              TProgressDisplay& display, std::ostream& err, TBatchRecords& records, TBatchPlan& plan) {
  // Every input is taken before any output is named, so that no output
  // lands on an input of this run; so are the names a continued batch
  // recorded, which stay its jobs' names.
  TNameClaims claims;
  for (size_t i = 0; i < options.Files.size(); ++i) {
    if (!IsUrlArgument(options.Files[i])) claims.Claim(options.Files[i]);
    if (const TJournalJob* carried = records.Carried(i)) claims.Claim(carried->Output);
  }

  bool optionTextChecked = false;
  for (size_t i = 0; i < options.Files.size() && StopSignal() == 0; ++i) {
    const std::string& file = options.Files[i];
    const TJournalJob* carried = records.Carried(i);
    auto refuse = [&](const std::string& reason) {
      display.Refused(file, reason);
      records.InputRefused(i, reason);
    };
    if (AlreadyDone(carried)) {
      display.AlreadyDone(file, carried->Output);
      plan.Skipped.push_back(i);
      continue;
    }
    const std::string refusal = InputRefusal(file);
    if (!refusal.empty()) {
      refuse(refusal);
      continue;
    }
    TAVProbe& probe = transcoder.AVProbe();
    if (!probe.LoadFile(InputName(file))) {
      if (StopSignal() != 0) break;  // interrupted, not refused
      refuse(ProbeRefusal(probe.LastErrMsg()));
      continue;
    }
    const int64_t duration = probe.FileStreamInfo().Duration;
    probe.CloseFile();

    TJobPlan job;
    const TBuildResult built = options.HasType
                                   ? BuildTypedJob(options, file, outputFolder, duration, claims, job)
                                   : BuildUntypedJob(options, file, outputFolder, claims, job);
    if (built.Status == bsRefused) {
      err << kProgramName << ": " << built.Message << "\n";
      return false;
    }
    if (built.Status != bsOk) {
      refuse(built.Message);
      continue;
    }
    if (carried) {
      job.OutputFileName = carried->Output;
      if (!job.Output.FileName.empty()) job.Output.FileName = platform::Widen(carried->Output);
    }
    if (!optionTextChecked) {
      // Once, before anything starts: the record is the type's for every job.
      optionTextChecked = true;
      const std::string typeName = options.HasType ? "type " + std::to_string(options.TypeCode) : "";
      for (const std::string& warning : OptionTextWarnings(job.Output, typeName)) display.Message(warning);
    }
    plan.Jobs.push_back(std::move(job));
    plan.Inputs.push_back(i);
  }
  return true;
}

// Adds the planned jobs from next on to the engine, as many as run at once,
// and returns their display numbers; next moves past the jobs taken (also
// those the engine refused, which the display reports).
std::vector<int> AddRound(const TCliOptions& options, const std::vector<TJobPlan>& planned, size_t& next,
                          TTranscoder& transcoder, TProgressDisplay& display, TLogRoute& route,
                          TBatchRecords& records) {
  const size_t perRound = size_t(std::max(1, options.Jobs));
  std::vector<int> roundKeys;
  while (next < planned.size() && roundKeys.size() < perRound) {
    const int key = int(next);
    const TJobPlan& job = planned[next++];
    const int task = transcoder.AddTask(InputName(job.SourceFileName), &job.Input);
    if (task < 0 && StopSignal() != 0) break;
    if (task < 0) {
      const std::string reason = "打开文件失败: " + transcoder.LastErrMsg();
      display.Refused(job.SourceFileName, reason);
      records.JobRefused(size_t(key), {}, reason);
      continue;
    }
    if (!transcoder.SetOutputFile(task, platform::Widen(job.OutputFileName), &job.Output)) {
      const std::string reason = "不能进行正常转换: " + transcoder.LastErrMsg();
      const std::vector<std::string> log = transcoder.TaskLog(task);
      transcoder.RemoveTask(task);
      display.Refused(job.SourceFileName, reason);
      records.JobRefused(size_t(key), log, reason);
      continue;
    }
    // The engine's remarks on every multi-frame packet are for --verbose.
    transcoder.SetTaskVerbose(task, options.Verbose ? 1 : 0);
    transcoder.SetTaskOverlapStages(task, !options.OneThread);
    if (const void* sender = transcoder.TaskLogSender(task)) route.AddTask(sender);
    display.AddJob(key, job.SourceFileName, job.OutputFileName);
    roundKeys.push_back(key);
  }
  return roundKeys;
}

}  // namespace

int RunConversions(const TCliOptions& options, std::ostream& out, std::ostream& err, bool terminal,
                   int columns) {
  const std::string outputFolder = OutputFolderFor(options);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(outputFolder), ec);
  if (!platform::IsExistingFolder(outputFolder)) {
    err << kProgramName << ": cannot create the output folder " << outputFolder << ": " << ec.message()
        << "\n";
    return kExitFailed;
  }

  // Declared in this order so that the engine (and its threads) is gone
  // before the batch's records and the log route, and all of them before
  // the display they write to.
  TProgressDisplay display(out, err, terminal, columns);
  TLogRoute route(display, options.Verbose, !options.LogDir.empty());
  TTaskKeys keys;
  TBatchRecords records(options, outputFolder, display);
  TTranscoder transcoder;
  std::string recordsError;
  if (!records.Open(recordsError)) {
    err << kProgramName << ": " << recordsError << "\n";
    return kExitFailed;
  }

  if (!transcoder.AVLibLoaded() && !transcoder.LoadAVLib(platform::Widen(platform::MediaLibraryFolder()))) {
    err << kProgramName << ": cannot load the media libraries: " << transcoder.LastErrMsg() << "\n";
    return kExitFailed;
  }

  std::atomic<bool> batchEnded{false};
  ConnectDisplay(transcoder, display, keys, batchEnded, records);
  TBatchPlan plan;
  if (!PlanJobs(options, outputFolder, transcoder, display, err, records, plan)) return kExitUsage;
  const std::vector<TJobPlan>& planned = plan.Jobs;
  std::vector<std::string> outputs;
  for (const TJobPlan& job : planned) outputs.push_back(job.OutputFileName);
  records.Start(outputs, plan.Inputs, plan.Skipped);

  size_t next = 0;
  if (StopSignal() == 0 && !planned.empty()) {
    display.Start();
    // As many jobs at a time as run at once; the next ones are added when
    // those have ended.
    while (next < planned.size() && StopSignal() == 0) {
      const std::vector<int> roundKeys =
          AddRound(options, planned, next, transcoder, display, route, records);
      if (roundKeys.empty()) continue;
      keys.Set(roundKeys);
      batchEnded.store(false);
      const bool ended = RunRound(transcoder, options.Jobs, batchEnded);
      keys.Set({});
      if (!ended || !ClearEndedTasks(transcoder)) break;
    }
  }
  // Jobs a stop kept from starting say so, as the engine's own do.
  for (; next < planned.size(); ++next) {
    display.AddJob(int(next), planned[next].SourceFileName, planned[next].OutputFileName);
    TTerminateInfo notRun;
    notRun.TaskIndex = int(next);
    notRun.Finished = false;
    display.Terminated(notRun);
    records.JobEnded(next, notRun, {}, std::string());
  }
  display.Finish();
  records.Finish(StopSignal() == 0 && display.FailedCount() == 0 && display.StoppedCount() == 0);
  ClearEndedTasks(transcoder);
  transcoder.SetOnProgress(nullptr);
  transcoder.SetOnTerminate(nullptr);

  if (StopSignal() != 0) return kExitSignalBase + StopSignal();
  if (display.FailedCount() > 0 || display.StoppedCount() > 0) return kExitFailed;
  return kExitOk;
}

}  // namespace cli
