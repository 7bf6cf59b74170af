// The job list's right-click menu and its commands on one row (the log, the
// output's folder, playing the output, converting again, media facts), the
// retry of every failed row, and the journal that keeps the list through a
// crash: its offer to restore at start and its upkeep.
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>

#include "app/dialogs/dialog_seams.h"
#include "app/dialogs/row_log_dialog.h"
#include "app/jobs/journal_keeper.h"
#include "app/preview/preview_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/open_outside.h"

namespace app {
namespace {

// The question shown at start when the journal holds unfinished rows; %1 takes the unfinished
// count that RestoreFromJournal passes in.
const QString kRestoreQuestion = QStringLiteral("上次的转换没有正常结束。是否恢复未完成的 %1 个文件？");

// True only for a row marked done whose landed output path is set and still names a regular file.
// The folder and play entries in the row menu are enabled by this test, so an output deleted or
// moved after conversion greys them out while the row itself stays done.
bool LandedFileExists(const JobRow& row) {
  return row.Status == kStatusDone && !row.LandedOutput.isEmpty() && QFileInfo(row.LandedOutput).isFile();
}

}  // namespace

// Builds a new menu for one row index, or for -1 when the click missed every row. An out-of-range
// index leaves every per-row entry present but disabled. The retry-all entry depends only on the
// whole table and the runner, so it also works from empty space.
QMenu* MainWindow::MakeRowMenu(int row) {
  const bool valid = row >= 0 && row < table_.Rows();
  auto* menu = new QMenu(this);
  menu->setObjectName("RowMenu");
  // Each action gets an object name so it can be found by name. Its triggered signal uses the menu
  // as context, so the connection ends when the menu is deleted.
  auto add = [menu](const char* name, const QString& caption, bool enabled, auto&& run) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, menu, run);
  };
  // r is null for an invalid index; each use below sits behind a short-circuiting "valid &&", so
  // it is never dereferenced then.
  const JobRow* r = valid ? &table_.Row(row) : nullptr;
  add("ShowRowLog", QStringLiteral("查看转换日志"), valid && !r->Log.isEmpty(),
      [this, row] { ShowRowLog(row); });
  add("OpenOutputFolderOfRow", QStringLiteral("打开输出文件所在目录"), valid && LandedFileExists(*r),
      [this, row] { OpenOutputFolderOf(row); });
  add("PlayOutputOfRow", QStringLiteral("播放输出文件"), valid && LandedFileExists(*r),
      [this, row] { PlayOutputOf(row); });
  add("RetryRow", QStringLiteral("重新转换"), valid && table_.Retryable(row), [this, row] { RetryRow(row); });
  // Media info works on the selected row, so the row is selected first. It is offered only while
  // the list is not busy, which is also when ShowRowMenu selects the clicked row.
  add("RowMediaInfo", QStringLiteral("媒体信息"), valid && !listBusy_, [this, row] {
    SelectRow(row);
    ShowMediaInfo();
  });
  menu->addSeparator();
  bool anyFailed = false;
  // Stops at the first failed row: with rows 2 and 5 failed, the loop ends after i = 2.
  for (int i = 0; i < table_.Rows() && !anyFailed; ++i) anyFailed = table_.Failed(i);
  // Refused while the runner is running. RetryFailed checks this again, because the state can
  // change between opening the menu and choosing the entry.
  add("RetryFailedRows", QStringLiteral("重新转换所有失败的文件"), anyFailed && !runner_->Running(),
      [this] { RetryFailed(); });
  return menu;
}

// The position is in viewport coordinates, so it is mapped to global coordinates for the popup.
void MainWindow::ShowRowMenu(const QPoint& position) {
  const QModelIndex at = jobList_->indexAt(position);
  // The clicked row becomes the selection, unless the list is busy, so later commands on the
  // selected row act on the row that was clicked.
  if (at.isValid() && !listBusy_) SelectRow(at.row());
  QMenu* menu = MakeRowMenu(at.isValid() ? at.row() : -1);
  // A new menu is made on every call and popup does not block, so deleting it on close keeps menus
  // from piling up under the window.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(jobList_->viewport()->mapToGlobal(position));
}

void MainWindow::ShowRowLog(int row) {
  if (row < 0 || row >= table_.Rows()) return;
  // One log dialog is created on first use and then reused. Each call replaces its text with this
  // row's input path and log, and brings the dialog to the front.
  if (rowLog_ == nullptr) rowLog_ = new RowLogDialog(this);
  rowLog_->SetLog(table_.Row(row).InputPath, table_.Row(row).Log);
  rowLog_->show();
  rowLog_->raise();
  rowLog_->activateWindow();
}

void MainWindow::OpenOutputFolderOf(int row) {
  // Checks only that the path is set, not that the file still exists as PlayOutputOf does. The
  // folder opened is the output's absolute parent directory.
  if (row < 0 || row >= table_.Rows() || table_.Row(row).LandedOutput.isEmpty()) return;
  OpenOrTell(this, QFileInfo(table_.Row(row).LandedOutput).absolutePath().toStdString(),
             OpenWhat::OutputFolder);
}

void MainWindow::PlayOutputOf(int row) {
  if (row < 0 || row >= table_.Rows() || !LandedFileExists(table_.Row(row))) return;
  // The output is loaded into the preview before play is pressed, so playback starts on this file.
  preview_->OpenPreview(table_.Row(row).LandedOutput);
  preview_->PlayClicked();
}

// Range and retry checks are left to the runner.
void MainWindow::RetryRow(int row) { runner_->Retry(row); }

void MainWindow::RetryFailed() {
  if (runner_->Running()) return;
  // RequeueFailed returns how many rows went back; the status message appears only when at least
  // one did.
  const int count = runner_->RequeueFailed();
  if (count > 0)
    statusBar()->showMessage(
        QStringLiteral("%1 个转换失败的文件已放回“准备”，点击“转换”重新转换。").arg(count));
}

void MainWindow::ResumeJournal() {
  // Only the window that gets the lock reads or keeps the journal. Without the lock it logs and
  // returns before Start.
  if (!journal_->TakeLock()) {
    AppendLog("Another Quvexa window keeps the job list journal; this window keeps none.");
    return;
  }
  const JournalRead read = journal_->Journal().Read();
  // Missing leaves nothing to restore. Damaged or unknown-version files are set aside, with the
  // reason and the new name logged. Ok offers the restore.
  switch (read.Status) {
    case JournalStatus::Missing:
      break;
    case JournalStatus::Damaged:
    case JournalStatus::UnknownVersion: {
      const QString aside = journal_->Journal().SetAside();
      AppendLog(("Job list journal not used (" + read.Problem + "); set aside as " + aside).toStdString());
      break;
    }
    case JournalStatus::Ok:
      RestoreFromJournal(read.Contents);
      break;
  }
  // Reached in all three cases, after any restore has been offered and carried out.
  journal_->Start();
}

void MainWindow::RestoreFromJournal(const JournalContents& contents) {
  const int unfinished = contents.UnfinishedCount();
  // Declining the question also returns with the list unchanged.
  if (unfinished == 0) return;  // everything had finished: nothing to offer
  if (!Dialogs().Message(this, MessageIcon::Question, QStringLiteral("Quvexa"),
                         kRestoreQuestion.arg(unfinished), MessageButtons::RestoreOrNot))
    return;
  JobCreation::RestoreResult restored;
  // The restore runs inside AddSeveral and fills restored through the reference capture. Files
  // that could not be restored are then listed one per line.
  AddSeveral([&] { restored = creation_->Restore(contents); });
  if (!restored.Missing.isEmpty())
    Inform(this, QStringLiteral("提示"),
           QStringLiteral("以下文件已不存在或无法打开，没有恢复：\n%1").arg(restored.Missing.join('\n')));
}

}  // namespace app
