// The batch: "转换" rebuilds the engine's tasks from the job slots and
// starts them (or resumes a paused batch), "暂停" pauses, "停止" stops
// after a question. The engine's progress and terminate events become the
// rows' time, progress and status; the batch end returns the window to idle
// and runs the after-all action.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/jobs/batch_progress.h"
#include "app/jobs/job_creation.h"
#include "app/jobs/job_table.h"
#include "engine/engine_events.h"

class QWidget;
class TTranscoder;

namespace app {

enum class BatchControls { Running, Paused, Idle };

// "全部文件转换完毕后：" items.
enum AfterAllAction { aaNothing = 0, aaPowerOff = 1, aaOpenFolder = 2 };

inline const QString kStopQuestion = QStringLiteral("您确实要终止目前的转换工作吗？");

class BatchRunner : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<JobCreation::RebuildResult(const std::vector<int>& rows)> RebuildTasks;
    std::function<void(BatchControls)> ApplyControls;
    std::function<int()> SelectedRow;   // -1 without a selection
    std::function<int()> AfterAll;      // AfterAllAction
    std::function<int()> CpuUsage;      // 0 idle .. 3 normal
    std::function<int()> Simultaneous;  // files at once - 1
    std::function<std::string()> OutputFolder;
    std::function<void(const QString&)> ShowStatus;  // status-bar text
  };

  BatchRunner(TTranscoder& engine, JobTable& table, QWidget* window, Hooks hooks);
  ~BatchRunner() override;

  // Connects / disconnects the engine's progress and terminate events.
  // Terminate records already queued for the main thread when Detach runs
  // are dropped: a closed window neither touches its rows nor runs the
  // after-all action.
  void Attach();
  void Detach();

  // "转换": starts a batch, or resumes a paused one. A batch converts every
  // row; after rows were put back to "准备" (JobTable::Requeue) it converts
  // only the rows in "准备".
  void StartOrResume();
  // "重新转换" of one failed or stopped row: while idle it converts at once,
  // alone; during a batch it waits in "准备" for the next one.
  void Retry(int row);
  // "重新转换所有失败的文件": every failed row back to "准备"; the number.
  int RequeueFailed();
  void Pause();
  // Asks, then stops with waiting (the window keeps serving its events).
  void Stop();

  bool Paused() const { return paused_; }
  bool Stopped() const { return stopped_; }
  // From a start until the batch-end event has been handled.
  bool Running() const { return running_; }

  void HandleProgress(const TProgressInfo& info);
  void HandleTerminate(const TTerminateInfo& info);

 signals:
  // After the batch-end event: how many rows finished and how many failed.
  void BatchEnded(int converted, int failed);

 private:
  void Start();
  void StartRows(const std::vector<int>& rows);
  void EndBatch();
  // The row of an engine task of this batch, or -1.
  int RowOf(int task) const;
  // A task's log, with its end, kept with its row.
  void KeepLog(int task, int row, const TTerminateInfo& info);

  TTranscoder& engine_;
  JobTable& table_;
  QWidget* window_;
  Hooks hooks_;
  bool paused_ = false;   // PausedFlag
  bool stopped_ = false;  // StoppedFlag
  bool running_ = false;
  bool attached_ = false;
  // Terminate records waiting for the main thread, handled one after
  // another in the engine's order even when a message box nests a loop.
  std::deque<TTerminateInfo> pending_;
  bool handling_ = false;
  BatchProgress progress_;
  std::vector<int> taskRows_;  // the row of each engine task of the batch
  int converted_ = 0;
  int failed_ = 0;
};

}  // namespace app
