/*
 * Builds the window from its panels, reads the output folder and snapshot settings, then creates
 * JobCreation and BatchRunner with hooks, lambdas that reach back into the window's controls, so
 * those classes never touch widgets themselves. Commands from the buttons and the list act on the
 * row that SelectedRow reports and on table_. listBusy_ is the shared flag that keeps a selection
 * change from opening the preview while rows are added, removed or moved. Drags, drops, clicks and
 * viewport resizes arrive through eventFilter. ShutDown runs once, from closeEvent or the
 * destructor, and detaches the runner before it closes the preview and stops the engine.
 */
#include "app/shell/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/dialogs/dialog_seams.h"
#include "app/dialogs/format_chooser.h"
#include "app/dialogs/media_info.h"
#include "app/dialogs/media_info_dialog.h"
#include "app/dialogs/options_dialog.h"
#include "app/dialogs/password_lock.h"
#include "app/jobs/journal_keeper.h"
#include "app/jobs/path_delegate.h"
#include "app/preview/preview_panel.h"
#include "app/shell/open_outside.h"
#include "app/shell/type_icons.h"
#include "engine/transcoder.h"
#include "media/ffmpeg_logger.h"
#include "platform/code_page.h"
#include "platform/log_sink.h"
#include "platform/outside.h"
#include "platform/paths.h"
#include "profiles/option_lists.h"
#include "skin/progress_cell.h"
#include "skin/skin_menu.h"

namespace app {
namespace {

// The designed client size: the constructor makes it the minimum and the starting size, and
// PreferredWidth never returns less than kClientWidth.
constexpr int kClientWidth = 851;
constexpr int kClientHeight = 588;

// Keeps only URLs that name an existing local regular file, so folders, remote URLs and vanished
// files fall out. Null data, or data without URLs, gives an empty list, which callers read as
// nothing to add.
QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files << url.toLocalFile();
  return files;
}

}  // namespace

MainWindow::MainWindow(const std::string& programFolder, QWidget* parent)
    : QMainWindow(parent), settings_(programFolder), engine_(std::make_unique<TTranscoder>()) {
  setObjectName("TForm1");
  setWindowTitle(QStringLiteral("Quvexa"));
  // settings_ is declared before state_ and engine_, so it is already built when its program
  // folder is copied here.
  state_.ProgramFolder = settings_.ProgramFolder();
  state_.Choice.OutputFileName.clear();

  // The toolbar and the list panel must exist before the steps below use addButton_, jobList_ and
  // the combo boxes; BuildListPanel also puts table_ under jobList_ as its model.
  BuildToolbar();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  preview_ = new PreviewPanel(settings_, central);
  preview_->setFixedWidth(329);
  top->addWidget(preview_);
  top->addWidget(BuildListPanel(), 1);
  layout->addLayout(top, 1);
  layout->addWidget(BuildSettingsPanel());
  setCentralWidget(central);
  statusBar()->setObjectName("StatusBar1");
  statusBar()->setSizeGripEnabled(true);
  statusBar()->showMessage(QStringLiteral("欢迎使用 Quvexa 视频音频转换器"));

  // The designed size is the smallest. At its first showing the window
  // grows to what a typical Chinese file name needs, where the screen has
  // the room; the job list takes whatever the user adds by resizing.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  // Centres the designed size, not the current frame, on the screen's free area; showEvent may
  // widen the window later.
  if (QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));

  // Creation order of the window's state: slots, settings, defaults,
  // open-dialog filters (made on use), snapshot settings.
  table_.Clear();
  state_.OutputFolder = settings_.ReadOutputFolder();
  outputFolderEdit_->setText(QString::fromStdString(state_.OutputFolder));
  // The after-all box starts on aaOpenFolder, the CPU box on the last of its four entries and the
  // count box on its first entry, one file at a time.
  afterAll_->setCurrentIndex(aaOpenFolder);
  cpuUsage_->setCurrentIndex(3);
  simultaneous_->setCurrentIndex(0);
  preview_->LoadSnapshotSettings();
  listBusy_ = false;
  // The preview reaches the window only through these four hooks: log a line, show a status text,
  // give focus back to the job list, and ask whether a row is selected.
  preview_->SetHooks({[this](const std::string& line) { AppendLog(line); },
                      [this](const QString& text) { statusBar()->showMessage(text); },
                      [this] { jobList_->setFocus(); }, [this] { return SelectedRow() >= 0; }});

  JobCreation::Hooks hooks;
  hooks.ChooseOutput = [this] { return ChooseOutput(); };
  hooks.Log = [this](const std::string& line) { AppendLog(line); };
  hooks.ClearLog = [this] { log_.clear(); };
  hooks.RowAdded = [this](int row) { RowAdded(row); };
  // JobCreation shares engine_, table_ and state_ with the window; it asks for an output format
  // through ChooseOutput and reports each new row through RowAdded.
  creation_ = std::make_unique<JobCreation>(*engine_, table_, state_, this, std::move(hooks));

  BatchRunner::Hooks batch;
  // The runner reads the window's combo boxes and the output folder only through these hooks, at
  // the moment it needs them, so it sees whatever is set when a batch starts.
  batch.RebuildTasks = [this](const std::vector<int>& rows) { return creation_->RebuildTasks(rows); };
  batch.ApplyControls = [this](BatchControls state) { ApplyBatchControls(state); };
  batch.SelectedRow = [this] { return SelectedRow(); };
  batch.AfterAll = [this] { return afterAll_->currentIndex(); };
  batch.CpuUsage = [this] { return cpuUsage_->currentIndex(); };
  batch.Simultaneous = [this] { return simultaneous_->currentIndex(); };
  batch.OutputFolder = [this] { return outputFolderEdit_->text().toStdString(); };
  batch.ShowStatus = [this](const QString& text) { statusBar()->showMessage(text); };
  runner_ = std::make_unique<BatchRunner>(*engine_, table_, this, std::move(batch));
  // The journal is parented to the window, so Qt deletes it with the window; its write failures
  // only reach the log.
  journal_ = new JournalKeeper(table_, QString::fromStdString(platform::JobListJournalPath()), this);
  connect(journal_, &JournalKeeper::WriteFailed, this, [this](const QString& reason) {
    AppendLog("Cannot write the job list journal: " + reason.toStdString());
  });
  runner_->Attach();
  // A batch end is passed on only while another window is active, so the desktop notification does
  // not fire while the user is looking at the list.
  connect(runner_.get(), &BatchRunner::BatchEnded, this, [this](int converted, int failed) {
    if (!isActiveWindow()) emit BatchEndedInBackground(converted, failed);
  });
  ConnectLogger();

  // The dialogs, in the program's creation order after the main window.
  lock_ = new PasswordLock(this);
  chooser_ = new FormatChooser(state_, this);
  options_ = new OptionsDialog(state_, this);
  mediaInfo_ = new MediaInfoDialog(this);
}

// Safe after closeEvent: ShutDown returns at once when shutDown_ is already set.
MainWindow::~MainWindow() { ShutDown(); }

void MainWindow::ConnectLogger() {
  // The looks log below the logger: their lines join the libraries' here.
  platform::SetLogSink([](platform::LogSeverity severity, const std::string& line) {
    // Error lines keep their level and every other severity is logged as a warning.
    Log(nullptr, severity == platform::LogSeverity::Error ? llError : llWarning, line);
  });
  // Each logger line becomes "#thread.level: message"; thread 7 at level 2 with "open failed"
  // gives "#7.2: open failed". The hook is cleared in ShutDown because it captures this.
  DefaultLogger().SetOnLog(
      [this](const void*, uint32_t threadId, TLogLevel level, const std::string& message) {
        AppendLog("#" + std::to_string(threadId) + "." + std::to_string(int(level)) + ": " + message);
      });
}

// The log lives only in memory, in log_; ClearLog empties it and LogText reads it.
void MainWindow::AppendLog(const std::string& line) { log_ << QString::fromStdString(line); }

bool MainWindow::Unlock() { return lock_->Unlock(); }

bool MainWindow::ChooseOutput() { return chooser_->ChooseAndConfigure(*options_); }

int MainWindow::SelectedRow() const {
  const QModelIndexList rows = jobList_->selectionModel()->selectedRows();
  // The list allows a single selection, so the first selected row is the only one; -1 when none is
  // selected.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void MainWindow::SelectRow(int row) {
  // An out-of-range row, such as -1, clears the selection instead of selecting.
  if (row < 0 || row >= table_.Rows()) {
    jobList_->clearSelection();
    return;
  }
  jobList_->selectRow(row);
  // Also moves the current index, so keyboard navigation continues from the selected row.
  jobList_->setCurrentIndex(table_.index(row, 0));
}

void MainWindow::AddOneFile() {
  // Ignored while the add button is off, as during a batch, so a shortcut or a queued drop cannot
  // add rows then.
  if (!addButton_->isEnabled()) return;
  // true prepares the cut range for a single file; the several-file roads pass false.
  options_->PrepareCutRange(true);
  creation_->AddOneJob();
}

void MainWindow::AddManyFiles() {
  if (!addButton_->isEnabled()) return;
  options_->PrepareCutRange(false);
  AddSeveral([this] { creation_->AddManyJobs(); });
}

void MainWindow::AddDroppedFiles(const QStringList& files) {
  if (files.isEmpty() || !addButton_->isEnabled()) return;
  options_->PrepareCutRange(false);
  // files is captured by reference, which holds because AddSeveral runs add before returning.
  AddSeveral([this, &files] { creation_->AddFiles(files); });
}

void MainWindow::AddSeveral(const std::function<void()>& add) {
  // Each added row is selected in turn; opening the preview for every one
  // would stop and start the player once per file (a full list of 501
  // rows took 40 s), so only the row selected at the end is previewed.
  const int before = table_.Rows();
  listBusy_ = true;
  add();
  listBusy_ = false;
  const int row = SelectedRow();
  // Nothing is previewed when add added no rows (a cancelled dialog, say) or left no row selected.
  if (table_.Rows() != before && row >= 0) preview_->OpenPreview(table_.Row(row).InputPath);
}

void MainWindow::RowAdded(int row) {
  // Each new row starts at 0 % and is selected; under listBusy_ that selection does not open the
  // preview.
  table_.SetProgress(row, 0);
  SelectRow(row);
  jobList_->setFocus();
  SetIdleWithRows();
}

void MainWindow::SetIdleWithRows() {
  // Does not touch addButton_, pauseButton_ or stopButton_; those follow ApplyBatchControls.
  for (QWidget* w : std::initializer_list<QWidget*>{removeButton_, clearButton_, startButton_, upButton_,
                                                    downButton_, listRemoveButton_, listClearButton_,
                                                    browseButton_, existingAction_, simultaneous_, cpuUsage_})
    w->setEnabled(true);
}

void MainWindow::JobListSelectItem() {
  // While a batch runs, the remove buttons stay off even though the selection changed.
  if (!runner_->Running()) {
    removeButton_->setEnabled(true);
    listRemoveButton_->setEnabled(true);
  }
  preview_->SeekBar()->setValue(0);
  const int row = SelectedRow();
  if (row < 0) return;
  // PreviewFile is recorded even under listBusy_, when only the preview itself is put off.
  state_.PreviewFile = table_.Row(row).InputPath.toStdString();
  if (!listBusy_) preview_->OpenPreview(table_.Row(row).InputPath);
}

void MainWindow::JobListClick() {
  // Runs on every mouse release in the viewport; a click on empty space has already cleared the
  // selection in eventFilter, so the preview closes.
  if (SelectedRow() < 0) preview_->ClosePreview();
}

void MainWindow::RemoveSelected() {
  const int row = SelectedRow();
  if (row < 0) {
    Inform(this, QStringLiteral("提示"), QStringLiteral("请先选择您需要删除的项目！"));
    return;
  }
  // listBusy_ keeps the selection changes made by the removal and the clear below from reopening
  // the preview.
  listBusy_ = true;
  preview_->ClosePreview();
  // Keep the engine's tasks aligned with the rows.
  if (table_.Row(row).Status == kStatusReady && engine_->TasksCount() >= table_.Rows()) {
    try {
      engine_->RemoveTask(row);
    } catch (const std::exception&) {
    }
  }
  table_.Remove(row);
  // The row that moved into the removed one's place is not selected (the
  // remove buttons are off), so it is not highlighted either.
  jobList_->selectionModel()->clear();
  listBusy_ = false;
  removeButton_->setEnabled(false);
  listRemoveButton_->setEnabled(false);
  // Once the row is gone, the remaining row count decides which list controls stay on.
  const bool rows = table_.Rows() > 0;
  upButton_->setEnabled(rows);
  downButton_->setEnabled(rows);
  listClearButton_->setEnabled(rows);
  clearButton_->setEnabled(rows);
  startButton_->setEnabled(rows);
  preview_->ClosePreview();
}

void MainWindow::ClearList() {
  // The pending options are reset before the engine is asked, so they are reset even when the
  // clear is refused.
  profiles::ResetPendingOptions(state_.Choice);
  try {
    engine_->ClearTasks();
  } catch (const std::exception&) {
    return;  // a batch is still running
  }
  preview_->ClosePreview();
  table_.Clear();
  addButton_->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{removeButton_, clearButton_, startButton_, upButton_,
                                                    downButton_, listRemoveButton_, listClearButton_})
    w->setEnabled(false);
}

void MainWindow::MoveUp() {
  listBusy_ = true;
  const int row = SelectedRow();
  // The top row cannot move up; listBusy_ keeps the reselection of the moved row from reopening
  // the preview.
  if (row > 0 && table_.MoveUp(row)) {
    SelectRow(row - 1);
    jobList_->setFocus();
  }
  listBusy_ = false;
}

void MainWindow::MoveDown() {
  listBusy_ = true;
  const int row = SelectedRow();
  // The lower bound is left to table_.MoveDown, which returns false for the last row.
  if (row >= 0 && table_.MoveDown(row)) {
    SelectRow(row + 1);
    jobList_->setFocus();
  }
  listBusy_ = false;
}

// Idle turns the list and settings controls on; any other state turns them off. Start stays
// available in every state but Running, pause only in Running, and stop in any non-idle state
// until the runner reports it has stopped.
void MainWindow::ApplyBatchControls(BatchControls state) {
  const bool idle = state == BatchControls::Idle;
  for (QWidget* w :
       std::initializer_list<QWidget*>{addButton_, removeButton_, clearButton_, listClearButton_, upButton_,
                                       downButton_, browseButton_, existingAction_, simultaneous_, cpuUsage_})
    w->setEnabled(idle);
  if (!idle) listRemoveButton_->setEnabled(false);
  // When idle, list-remove follows the selection instead of being switched on blindly.
  if (idle) listRemoveButton_->setEnabled(SelectedRow() >= 0);
  startButton_->setEnabled(state != BatchControls::Running);
  pauseButton_->setEnabled(state == BatchControls::Running);
  stopButton_->setEnabled(!idle && !runner_->Stopped());
}

void MainWindow::BrowseOutputFolder() {
  const QString folder =
      Dialogs().ChooseFolder(this, QStringLiteral("选择输出文件存放目录"), outputFolderEdit_->text());
  // A cancelled dialog returns an empty text and changes nothing.
  if (folder.isEmpty()) return;
  outputFolderEdit_->setText(folder);
  state_.OutputFolder = folder.toStdString();
  // The folder goes to the edit, to state_ and to the settings file, so the next start reads it
  // back in the constructor.
  settings_.WriteOutputFolder(state_.OutputFolder);
}

void MainWindow::OpenOutputFolder() {
  OpenOrTell(this, outputFolderEdit_->text().toStdString(), OpenWhat::OutputFolder);
}

// Returns without a message when no row is selected, the input file is gone, or the media library
// cannot be loaded; the library is loaded on first use and kept.
void MainWindow::ShowMediaInfo() {
  const int row = SelectedRow();
  if (row < 0) return;
  const std::string path = table_.Row(row).InputPath.toStdString();
  if (!platform::IsExistingFile(path)) return;
  if (!engine_->AVLibLoaded() &&
      !engine_->LoadAVLib(platform::Widen(platform::MediaLibraryFolderFor(state_.ProgramFolder))))
    return;
  mediaInfo_->SetInfo(ReadMediaInfo(engine_->AVProbe(), path));
  mediaInfo_->exec();
}

void MainWindow::OpenHelp() {
  OpenOrTell(this, platform::HelpPageFor(settings_.ProgramFolder()), OpenWhat::HelpPage);
}

// Each column except the file name gets the larger of its header's size hint and the width of a
// typical widest content plus margins; the file name column keeps JobTable's default floor.
std::array<int, JobTable::ColumnCount> MainWindow::JobListColumnFloors() const {
  // What each short column usually shows at its widest.
  static const char* const kContents[JobTable::ColumnCount] = {"500",         "",     "MPEG",     "MPEG",
                                                               "9999   (秒)", "100%", "转换中..."};
  auto floors = JobTable::DefaultColumnFloors();
  const QFontMetrics metrics(jobList_->font());
  // Focus-frame margin on both sides plus a pixel each, plus 2: a margin of 2 gives 2 × (2 + 1) +
  // 2 = 8 px.
  const int margins =
      2 * (jobList_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, jobList_) + 1) + 2;
  for (int column = 0; column < JobTable::ColumnCount; ++column) {
    if (column == JobTable::ColSource) continue;
    const int content = metrics.horizontalAdvance(QString::fromUtf8(kContents[column])) + margins;
    floors[size_t(column)] = std::max(jobList_->horizontalHeader()->sectionSizeHint(column), content);
  }
  return floors;
}

// Grows the window by exactly what the file name column lacks: at width 851 with a 300 px column
// and 500 px needed, it returns 851 + 500 − 300 = 1051.
int MainWindow::PreferredWidth() const {
  // A 30-character name: 26 Chinese characters and ".mp4".
  static const QString kTypicalName = QStringLiteral("二零二六年春节全家福聚会录像第一部分高清剪辑版本.mp4");
  const int needed = jobList_->fontMetrics().horizontalAdvance(QStringLiteral("…/") + kTypicalName) + 8 +
                     jobList_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, jobList_);
  // The file name column gets every pixel the window grows by.
  return std::max(kClientWidth, width() + needed - jobList_->columnWidth(JobTable::ColSource));
}

// Only the first showing resizes. The width is capped at the screen's free width less the frame,
// and the window grows equally on both sides without passing the left edge: growing from 851 to
// 1051 moves it 100 px left.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (grownToNames_) return;
  grownToNames_ = true;
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect room = screen->availableGeometry();
  const int grown = std::min(PreferredWidth(), room.width() - (frameGeometry().width() - width()));
  if (grown <= width()) return;
  const int left = std::max(room.left(), x() - (grown - width()) / 2);
  setGeometry(left, y(), grown, height());
}

void MainWindow::FitJobListColumns() {
  // JobTable shares the viewport's width among the columns, never below their floors; the viewport
  // width changes with the scroll bar.
  const auto widths = JobTable::FittedColumnWidths(jobList_->viewport()->width(), JobListColumnFloors());
  for (int column = 0; column < JobTable::ColumnCount; ++column)
    jobList_->setColumnWidth(column, widths[size_t(column)]);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // jobList_ itself is watched only for look and font changes; everything else comes from its
  // viewport.
  if (watched == jobList_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange))
    FitJobListColumns();
  if (watched == jobList_->viewport()) {
    switch (event->type()) {
      case QEvent::Resize:
        // Also when the vertical scroll bar comes or goes with the rows.
        FitJobListColumns();
        break;
      case QEvent::MouseButtonPress: {
        // A click on empty space deselects, as in other list controls.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press outside every cell clears the selection; the release that follows then closes
        // the preview through JobListClick.
        if (!jobList_->indexAt(mouse->position().toPoint()).isValid()) jobList_->clearSelection();
        break;
      }
      case QEvent::MouseButtonRelease:
        JobListClick();
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // A drag is accepted only while adding is allowed and it carries at least one local file.
        if (addButton_->isEnabled() && !LocalFiles(drag->mimeData()).isEmpty()) {
          drag->acceptProposedAction();
        } else {
          drag->ignore();
        }
        // Handled here in full, so the view's own drag handling never sees it.
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = LocalFiles(drop->mimeData());
        // A drop with no local files is refused and consumed.
        if (files.isEmpty()) {
          drop->ignore();
          return true;
        }
        drop->acceptProposedAction();
        // Added once the drag-and-drop hand-shake with the file manager is over.
        QMetaObject::invokeMethod(
            this, [this, files] { AddDroppedFiles(files); }, Qt::QueuedConnection);
        return true;
      }
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// shutDown_ makes this run once, whichever of closeEvent and the destructor comes first.
void MainWindow::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  // First, since the waits below serve queued calls: a task that ends now
  // no longer touches its row or runs the after-all action.
  runner_->Detach();
  // A clean close: nothing is left to restore.
  journal_->Finish();
  // The preview is closed before the engine is stopped, and the logger hook is cleared last, since
  // it captures this.
  preview_->ClosePreview();
  engine_->Stop(true);
  DefaultLogger().SetOnLog(nullptr);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  ShutDown();
  // The base class then accepts the close.
  QMainWindow::closeEvent(event);
}

}  // namespace app
