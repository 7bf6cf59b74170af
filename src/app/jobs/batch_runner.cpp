/*
 * Drives a batch of the job table through the engine. Start or Retry chooses the rows, and
 * StartRows rebuilds the engine tasks through the hooks, mapping each task to its row in
 * taskRows_. The engine's progress and terminate callbacks, installed by Attach, update the table
 * and the status text. Terminate records are queued and handled one at a time on the main thread.
 * A record with a negative task index ends the batch in EndBatch, which resets the controls, runs
 * the after-all action and emits BatchEnded. Pause, StartOrResume and Stop follow the paused_,
 * running_ and stopped_ flags.
 */
#include "app/jobs/batch_runner.h"

#include <algorithm>

#include <QMetaObject>
#include <QPointer>

extern "C" {
#include <libavformat/avformat.h>
}

#include "app/dialogs/dialog_seams.h"
#include "app/jobs/input_end_note.h"
#include "app/shell/open_outside.h"
#include "engine/transcoder.h"
#include "media/error_text.h"
#include "platform/outside.h"

namespace app {

BatchRunner::BatchRunner(TTranscoder& engine, JobTable& table, QWidget* window, Hooks hooks)
    : engine_(engine), table_(table), window_(window), hooks_(std::move(hooks)) {}

BatchRunner::~BatchRunner() { Detach(); }

void BatchRunner::Attach() {
  attached_ = true;
  // Progress is handled directly wherever the engine calls it, with no queuing as there is for
  // terminations.
  engine_.SetOnProgress([this](TCustomTranscoder*, PProgressInfo info) { HandleProgress(*info); });
  // Terminate events come from a delivery thread: their records are copied
  // and handled on the main thread in the order the engine raised them.
  QPointer<BatchRunner> self(this);
  engine_.SetOnTerminate([self](TCustomTranscoder*, const TTerminateInfo& info) {
    // The QPointer makes a callback that arrives after the runner is destroyed do nothing.
    if (self.isNull()) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, info] {
          // attached_ is checked again on the main thread, so records queued before Detach are
          // dropped.
          if (!self.isNull() && self->attached_) self->HandleTerminate(info);
        },
        Qt::QueuedConnection);
  });
}

void BatchRunner::Detach() {
  attached_ = false;
  engine_.SetOnCustomHook(nullptr);
  engine_.SetOnProgress(nullptr);
  engine_.SetOnTerminate(nullptr);
}

void BatchRunner::StartOrResume() {
  if (!paused_) {
    Start();
    return;
  }
  paused_ = false;
  hooks_.ApplyControls(BatchControls::Running);
  progress_.Resume();
  engine_.Resume();
}

void BatchRunner::Start() {
  if (running_ || table_.Rows() == 0) return;
  std::vector<int> rows;
  for (int row = 0; row < table_.Rows(); ++row)
    if (!table_.OnlyReadyNext() || table_.Row(row).Status == kStatusReady) rows.push_back(row);
  // Nothing waits in "准备": the whole list converts again, as always.
  if (rows.empty())
    for (int row = 0; row < table_.Rows(); ++row) rows.push_back(row);
  StartRows(rows);
}

void BatchRunner::StartRows(const std::vector<int>& rows) {
  stopped_ = false;
  const JobCreation::RebuildResult rebuilt = hooks_.RebuildTasks(rows);
  if (!rebuilt.Ok) {
    Dialogs().Message(
        window_, MessageIcon::Warning, QStringLiteral("Quvexa"),
        QStringLiteral("无法开始转换：文件“%1”不能再打开，请检查它是否还在原来的位置。\n\n原因：%2")
            .arg(QString::fromStdString(rebuilt.FileName), QString::fromStdString(rebuilt.Error)));
    return;
  }
  table_.SetOnlyReadyNext(false);
  table_.ResetForBatch(rebuilt.TaskRows);
  taskRows_ = rebuilt.TaskRows;
  std::vector<int64_t> durations;
  for (int task = 0; task < engine_.TasksCount(); ++task) {
    const AVFormatContext* input = engine_.InputFormatContext(task, 0);
    // -1 marks an unknown length, which BatchProgress leaves out of the totals.
    durations.push_back(input != nullptr ? input->duration : -1);
  }
  progress_.Start(std::move(durations));
  converted_ = failed_ = 0;
  engine_.SetThreadPriority(TThreadPriority(hooks_.CpuUsage()));
  running_ = true;
  hooks_.ApplyControls(BatchControls::Running);
  // One more task than Simultaneous() starts, capped at the task count: a setting of 2 with 5
  // tasks starts 3, and with 2 tasks starts 2.
  int count = hooks_.Simultaneous() + 1;
  if (count > engine_.TasksCount()) count = engine_.TasksCount();
  engine_.StartTask(count);
}

void BatchRunner::Retry(int row) {
  if (!table_.Retryable(row)) return;
  // A retry during a running batch only requeues the row; when idle, it starts a batch of that row
  // alone.
  table_.Requeue(row);
  if (!running_) StartRows({row});
}

// Failed rows are requeued without starting a batch; the returned count tells the caller how many.
int BatchRunner::RequeueFailed() {
  int count = 0;
  for (int row = 0; row < table_.Rows(); ++row) {
    if (!table_.Failed(row)) continue;
    table_.Requeue(row);
    ++count;
  }
  return count;
}

int BatchRunner::RowOf(int task) const {
  // Rows are found by task index through taskRows_. A task outside the current batch gives -1, as
  // does any task after EndBatch clears the list.
  return task >= 0 && task < int(taskRows_.size()) ? taskRows_[size_t(task)] : -1;
}

void BatchRunner::KeepLog(int task, int row, const TTerminateInfo& info) {
  QStringList lines;
  for (const std::string& line : engine_.TaskLog(task)) lines << QString::fromStdString(line);
  // A task the stop kept from starting wrote nothing: the row keeps the
  // log of its last conversion.
  if (lines.isEmpty() && !info.Finished && !info.Exception) return;
  // One closing line records how the task ended: done with the output path, failed with the
  // engine's message, or stopped.
  if (info.Finished)
    lines << QStringLiteral("转换完成：%1").arg(table_.Row(row).LandedOutput);
  else if (info.Exception)
    lines << QStringLiteral("转换失败：%1").arg(QString::fromStdString(info.ExceptionMsg));
  else
    lines << QStringLiteral("转换已停止");
  table_.SetLog(row, std::move(lines));
}

void BatchRunner::Pause() {
  if (!running_ || paused_) return;
  paused_ = true;
  hooks_.ApplyControls(BatchControls::Paused);
  progress_.Pause();
  engine_.Pause();
  // Only rows showing converting switch to paused; finished and waiting rows keep their status.
  for (int row = 0; row < table_.Rows(); ++row)
    if (table_.Row(row).Status == kStatusConverting) table_.SetStatus(row, kStatusPaused);
}

void BatchRunner::Stop() {
  if (!running_) return;
  if (!Dialogs().Message(window_, MessageIcon::Information, QStringLiteral("提示信息"), kStopQuestion,
                         MessageButtons::OkCancel))
    return;
  // The batch may have ended while the question was open: the window is
  // idle then, and there is nothing left to stop.
  if (!running_) return;
  // stopped_ tells EndBatch to mark converting and paused rows as stopped.
  paused_ = false;
  stopped_ = true;
  hooks_.ApplyControls(BatchControls::Running);  // with "停止" off once stopped
  engine_.Stop(true);
}

void BatchRunner::HandleProgress(const TProgressInfo& info) {
  const int row = RowOf(info.TaskIndex);
  if (row < 0 || row >= table_.Rows()) return;
  // The percentage is of the input's time, so 30 s of 120 s gives 25. With no total, the bar keeps
  // its value while the time and status still update.
  if (info.TotalDuration > 0) table_.SetProgress(row, int(info.CurrentDuration * 100 / info.TotalDuration));
  table_.SetTime(row, QString::number(info.CurrentDuration / 1000000) + QStringLiteral("   (秒)"));
  table_.SetStatus(row, kStatusConverting);
  // The task index is passed, not the row, because BatchProgress is indexed by task like its
  // durations list.
  progress_.Reached(info.TaskIndex, info.CurrentDuration);
  hooks_.ShowStatus(progress_.Text());
}

void BatchRunner::HandleTerminate(const TTerminateInfo& info) {
  pending_.push_back(info);
  // A call made while an earlier record is still being handled only queues its record. The outer
  // loop handles it afterwards, so records are processed in arrival order.
  if (handling_) return;
  handling_ = true;
  while (!pending_.empty()) {
    const TTerminateInfo next = pending_.front();
    pending_.pop_front();
    if (next.TaskIndex < 0) {
      EndBatch();
      continue;
    }
    const int task = next.TaskIndex;
    const int row = RowOf(task);
    if (row < 0 || row >= table_.Rows()) continue;
    if (next.Finished) {
      table_.SetProgress(row, 100);
      // The length reached at the end, to the nearest second: the last
      // report's time is that of the last picture's start.
      const int64_t reached = progress_.ReachedAt(task);
      if (reached > 0)
        table_.SetTime(row, QString::number((reached + 500000) / 1000000) + QStringLiteral("   (秒)"));
      table_.SetWarning(row, InputEndWarningOf(engine_, task));
      const std::vector<std::wstring> landed = engine_.TaskLandedOutputNames(task);
      if (!landed.empty()) table_.SetLandedOutput(row, QString::fromStdWString(landed.front()));
      table_.SetStatus(row, kStatusDone);
      progress_.Finished(task);
      ++converted_;
      hooks_.ShowStatus(progress_.Text());
    }
    // The finished and exception flags are checked independently, so a record carrying both is
    // counted under each.
    if (next.Exception) {
      ++failed_;
      // The common failures in Chinese, with the engine's own words below.
      const QString reason = QString::fromStdString(WindowFailureText(next.ExceptionMsg));
      table_.SetFailureReason(row, reason);
    }
    KeepLog(task, row, next);
    if (next.Exception) {
      Dialogs().Message(window_, MessageIcon::Warning, QStringLiteral("Quvexa"),
                        QStringLiteral("文件“%1”转换失败。\n\n%2")
                            .arg(table_.Row(row).InputPath, table_.Row(row).FailureReason));
    }
  }
  handling_ = false;
}

void BatchRunner::EndBatch() {
  running_ = false;
  paused_ = false;
  hooks_.ApplyControls(BatchControls::Idle);
  if (stopped_) {
    for (int row = 0; row < table_.Rows(); ++row) {
      const QString& status = table_.Row(row).Status;
      if (status == kStatusConverting || status == kStatusPaused) table_.SetStatus(row, kStatusStopped);
    }
  } else {
    // A failed row keeps its status: it did not finish.
    const int selected = hooks_.SelectedRow();
    const bool inBatch = std::find(taskRows_.begin(), taskRows_.end(), selected) != taskRows_.end();
    // Without a stop, the selected row is set to done if it took part and did not fail.
    if (inBatch && table_.Row(selected).FailureReason.isEmpty()) table_.SetStatus(selected, kStatusDone);
  }
  try {
    engine_.ClearTasks();
  } catch (const std::exception&) {
    // Tasks still winding down are cleared by the next start.
  }
  // The after-all action runs at the end of every batch, stopped batches included.
  switch (hooks_.AfterAll()) {
    case aaPowerOff:
      platform::TheOutside().PowerOff();
      break;
    case aaOpenFolder:
      OpenOrTell(window_, hooks_.OutputFolder(), OpenWhat::OutputFolder);
      break;
    default:
      break;
  }
  taskRows_.clear();
  QString summary =
      QStringLiteral("转换结束：%1 个文件转换完成，%2 个文件转换失败。").arg(converted_).arg(failed_);
  if (failed_ > 0) summary += QStringLiteral("右击列表可查看失败的原因或重新转换。");
  hooks_.ShowStatus(summary);
  emit BatchEnded(converted_, failed_);
}

}  // namespace app
