#include "app/jobs/batch_runner.h"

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
  engine_.SetOnProgress([this](TCustomTranscoder*, PProgressInfo info) { HandleProgress(*info); });
  // Terminate events come from a delivery thread: their records are copied
  // and handled on the main thread in the order the engine raised them.
  QPointer<BatchRunner> self(this);
  engine_.SetOnTerminate([self](TCustomTranscoder*, const TTerminateInfo& info) {
    if (self.isNull()) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, info] {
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
  stopped_ = false;
  const JobCreation::RebuildResult rebuilt = hooks_.RebuildTasks();
  if (!rebuilt.Ok) {
    Dialogs().Message(
        window_, MessageIcon::Warning, QStringLiteral("Quvexa"),
        QStringLiteral("无法开始转换：文件“%1”不能再打开，请检查它是否还在原来的位置。\n\n原因：%2")
            .arg(QString::fromStdString(rebuilt.FileName), QString::fromStdString(rebuilt.Error)));
    return;
  }
  table_.ResetForBatch();
  std::vector<int64_t> durations;
  for (int task = 0; task < engine_.TasksCount(); ++task) {
    const AVFormatContext* input = engine_.InputFormatContext(task, 0);
    durations.push_back(input != nullptr ? input->duration : -1);
  }
  progress_.Start(std::move(durations));
  converted_ = failed_ = 0;
  engine_.SetThreadPriority(TThreadPriority(hooks_.CpuUsage()));
  running_ = true;
  hooks_.ApplyControls(BatchControls::Running);
  int count = hooks_.Simultaneous() + 1;
  if (count > table_.Rows()) count = table_.Rows();
  engine_.StartTask(count);
}

void BatchRunner::Pause() {
  if (!running_ || paused_) return;
  paused_ = true;
  hooks_.ApplyControls(BatchControls::Paused);
  progress_.Pause();
  engine_.Pause();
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
  paused_ = false;
  stopped_ = true;
  hooks_.ApplyControls(BatchControls::Running);  // with "停止" off once stopped
  engine_.Stop(true);
}

void BatchRunner::HandleProgress(const TProgressInfo& info) {
  const int row = info.TaskIndex;
  if (row < 0 || row >= table_.Rows()) return;
  if (info.TotalDuration > 0) table_.SetProgress(row, int(info.CurrentDuration * 100 / info.TotalDuration));
  table_.SetTime(row, QString::number(info.CurrentDuration / 1000000) + QStringLiteral("   (秒)"));
  table_.SetStatus(row, kStatusConverting);
  progress_.Reached(row, info.CurrentDuration);
  hooks_.ShowStatus(progress_.Text());
}

void BatchRunner::HandleTerminate(const TTerminateInfo& info) {
  pending_.push_back(info);
  if (handling_) return;
  handling_ = true;
  while (!pending_.empty()) {
    const TTerminateInfo next = pending_.front();
    pending_.pop_front();
    if (next.TaskIndex < 0) {
      EndBatch();
      continue;
    }
    const int row = next.TaskIndex;
    if (next.Finished && row < table_.Rows()) {
      table_.SetProgress(row, 100);
      // The length reached at the end, to the nearest second: the last
      // report's time is that of the last picture's start.
      const int64_t reached = progress_.ReachedAt(row);
      if (reached > 0)
        table_.SetTime(row, QString::number((reached + 500000) / 1000000) + QStringLiteral("   (秒)"));
      table_.SetWarning(row, InputEndWarningOf(engine_, row));
      table_.SetStatus(row, kStatusDone);
      progress_.Finished(row);
      ++converted_;
      hooks_.ShowStatus(progress_.Text());
    }
    if (next.Exception) {
      ++failed_;
      // The common failures in Chinese, with the engine's own words below.
      const QString reason = QString::fromStdString(WindowFailureText(next.ExceptionMsg));
      const QString file = row < table_.Rows() ? table_.Row(row).InputPath : QString();
      table_.SetFailureReason(row, reason);
      Dialogs().Message(window_, MessageIcon::Warning, QStringLiteral("Quvexa"),
                        QStringLiteral("文件“%1”转换失败。\n\n%2").arg(file, reason));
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
    if (selected >= 0 && selected < table_.Rows() && table_.Row(selected).FailureReason.isEmpty())
      table_.SetStatus(selected, kStatusDone);
  }
  try {
    engine_.ClearTasks();
  } catch (const std::exception&) {
    // Tasks still winding down are cleared by the next start.
  }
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
  hooks_.ShowStatus(
      QStringLiteral("转换结束：%1 个文件转换完成，%2 个文件转换失败。").arg(converted_).arg(failed_));
  emit BatchEnded(converted_, failed_);
}

}  // namespace app
