// The main window's widgets: the toolbar, the job list and the settings
// row, made once by the constructor.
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
#include "app/jobs/path_delegate.h"
#include "app/preview/preview_panel.h"
#include "app/shell/main_window.h"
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

// A drop-down button whose menu took the mouse never hears that the pointer
// left it: once the menu has closed, it is told where the pointer is, so
// that it does not keep its hover frame.
void ForgetHoverWhenMenuCloses(QToolButton* button) {
  // aboutToHide fires while the menu still holds the mouse, so the check is deferred.
  QObject::connect(button->menu(), &QMenu::aboutToHide, button, [button] {
    // A zero-delay timer runs the check after the menu has gone, when the cursor position is
    // final.
    QTimer::singleShot(0, button, [button] {
      // Sets the hover flag from the real cursor position; the button keeps its hover frame only
      // when the pointer is still over it.
      button->setAttribute(Qt::WA_UnderMouse, button->rect().contains(button->mapFromGlobal(QCursor::pos())));
      button->update();
    });
  });
}

}  // namespace

// A fixed toolbar of 32 px icons with captions below; its context menu is suppressed, so it cannot
// be hidden.
void MainWindow::BuildToolbar() {
  QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(32, 32));
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  // Makes one button with the common look and appends it, so the order of the calls below is the
  // left-to-right order on the bar.
  auto button = [this, bar](const char* name, const QString& caption, ToolPicture picture,
                            const QString& hint) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(ToolIcon(picture, 32));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(64);
    b->setStatusTip(hint);
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
  };
  addButton_ =
      button("btnAdd", QStringLiteral("添加"), ToolPicture::Add, QStringLiteral("添加要转换的视频音频文件"));
  // The add button has no clicked handler: with InstantPopup, a click opens this menu, whose two
  // entries run the two add commands.
  auto* addMenu = new QMenu(addButton_);
  addMenu->setObjectName("AddMenu");
  QAction* addOne = addMenu->addAction(QStringLiteral("添加一个视频文件"));
  addOne->setObjectName("AddOneFile");
  QAction* addMany = addMenu->addAction(QStringLiteral("添加多个视频文件"));
  addMany->setObjectName("AddManyFiles");
  connect(addOne, &QAction::triggered, this, &MainWindow::AddOneFile);
  connect(addMany, &QAction::triggered, this, &MainWindow::AddManyFiles);
  addButton_->setMenu(addMenu);
  addButton_->setPopupMode(QToolButton::InstantPopup);

  removeButton_ = button("btnRemove", QStringLiteral("移除"), ToolPicture::Remove,
                         QStringLiteral("从列表中删除选中的文件"));
  clearButton_ =
      button("btnClear", QStringLiteral("清空"), ToolPicture::Clear, QStringLiteral("清空转换列表"));
  bar->addSeparator();
  startButton_ =
      button("btnStart", QStringLiteral("转换"), ToolPicture::Start, QStringLiteral("开始转换视频"));
  pauseButton_ =
      button("btnPause", QStringLiteral("暂停"), ToolPicture::Pause, QStringLiteral("暂停视频转换"));
  stopButton_ = button("btnStop", QStringLiteral("停止"), ToolPicture::Stop, QStringLiteral("停止视频转换"));
  bar->addSeparator();
  skinButton_ =
      button("btnSkin", QStringLiteral("皮肤"), ToolPicture::Skin, QStringLiteral("更换软件外观皮肤"));
  auto* skinMenu = new QMenu(skinButton_);
  skinMenu->setObjectName("SkinMenu");
  // The chosen value is written to the settings before SkinChosen is emitted, so whoever applies
  // the skin reads it back already stored.
  skin::BuildSkinMenu(skinMenu, settings_.SkinValue(), [this](const std::string& value) {
    settings_.WriteSkinValue(value);
    emit SkinChosen(QString::fromStdString(value));
  });
  skinButton_->setMenu(skinMenu);
  skinButton_->setPopupMode(QToolButton::InstantPopup);
  helpButton_ = button("btnHelp", QStringLiteral("帮助"), ToolPicture::Help, QStringLiteral("软件帮助"));
  auto* helpMenu = new QMenu(helpButton_);
  helpMenu->setObjectName("HelpMenu");
  QAction* help = helpMenu->addAction(QStringLiteral("帮助系统?"));
  // An application-wide F1 shortcut; adding the action to the window as well lets F1 work while
  // the help menu is closed.
  help->setShortcut(QKeySequence(Qt::Key_F1));
  help->setShortcutContext(Qt::ApplicationShortcut);
  addAction(help);
  connect(help, &QAction::triggered, this, &MainWindow::OpenHelp);
  QAction* update = helpMenu->addAction(QStringLiteral("网上升级..."));
  // The update entry only emits UpdateRequested; the window does nothing else with it.
  connect(update, &QAction::triggered, this, &MainWindow::UpdateRequested);
  helpButton_->setMenu(helpMenu);
  helpButton_->setPopupMode(QToolButton::InstantPopup);

  // Only these three buttons open menus, so only they can lose track of the pointer.
  for (QToolButton* b : {addButton_, skinButton_, helpButton_}) ForgetHoverWhenMenuCloses(b);

  connect(removeButton_, &QToolButton::clicked, this, &MainWindow::RemoveSelected);
  connect(clearButton_, &QToolButton::clicked, this, &MainWindow::ClearList);
  connect(startButton_, &QToolButton::clicked, this, [this] { runner_->StartOrResume(); });
  connect(pauseButton_, &QToolButton::clicked, this, [this] { runner_->Pause(); });
  connect(stopButton_, &QToolButton::clicked, this, [this] { runner_->Stop(); });
  // These stay off until the first row is added (SetIdleWithRows) or a batch changes state
  // (ApplyBatchControls).
  for (QToolButton* b : {removeButton_, clearButton_, startButton_, pauseButton_, stopButton_})
    b->setEnabled(false);
}

QWidget* MainWindow::BuildListPanel() {
  auto* group = new QGroupBox(QStringLiteral("转换列表"), this);
  group->setObjectName("GroupBox2");
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(6, 6, 6, 6);
  jobList_ = new QTableView(group);
  jobList_->setObjectName("JobList");
  // table_ is a member built before this call, so the model outlives the view.
  jobList_->setModel(&table_);
  jobList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  jobList_->setSelectionMode(QAbstractItemView::SingleSelection);
  jobList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  jobList_->setShowGrid(true);
  jobList_->setWordWrap(false);
  jobList_->setTextElideMode(Qt::ElideMiddle);
  jobList_->verticalHeader()->setVisible(false);
  jobList_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Fixed rows of 20 px; the row number column is hidden.
  jobList_->verticalHeader()->setDefaultSectionSize(20);
  jobList_->horizontalHeader()->setHighlightSections(false);
  jobList_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The columns' floors come from their captions and contents, not from the
  // header's general minimum.
  jobList_->horizontalHeader()->setMinimumSectionSize(16);
  // Runs once here with the viewport's starting width; later resizes come through eventFilter.
  FitJobListColumns();
  // The file name column and the progress column get their own painting; the rest use the default
  // delegate.
  jobList_->setItemDelegateForColumn(JobTable::ColSource, new PathDelegate(jobList_));
  jobList_->setItemDelegateForColumn(JobTable::ColProgress, new skin::ProgressCellDelegate(jobList_));
  // The viewport filter gets resizes, mouse presses and releases, and drags and drops; the list's
  // own filter gets look and font changes.
  jobList_->viewport()->installEventFilter(this);
  // A new look or font changes what the captions need.
  jobList_->installEventFilter(this);
  // Drops are taken on the viewport, and DropOnly means rows cannot be dragged out of or within
  // the list.
  jobList_->viewport()->setAcceptDrops(true);
  jobList_->setDragDropMode(QAbstractItemView::DropOnly);
  // Every selection change, including those made by SelectRow and clearSelection, reaches
  // JobListSelectItem.
  connect(jobList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::JobListSelectItem);
  connect(jobList_, &QTableView::doubleClicked, this, &MainWindow::ShowMediaInfo);
  jobList_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Right-clicks go to ShowRowMenu with the position, instead of a default menu.
  connect(jobList_, &QTableView::customContextMenuRequested, this, &MainWindow::ShowRowMenu);
  layout->addWidget(jobList_, 1);

  auto* buttons = new QHBoxLayout;
  // Buttons are appended in call order; the stretch added before the info button pushes it to the
  // right edge.
  auto listButton = [group, buttons](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, group);
    b->setObjectName(name);
    b->setMinimumWidth(70);
    buttons->addWidget(b);
    return b;
  };
  upButton_ = listButton("Button10", QStringLiteral("上移"));
  downButton_ = listButton("Button11", QStringLiteral("下移"));
  listRemoveButton_ = listButton("Button12", QStringLiteral("移除"));
  listClearButton_ = listButton("Button13", QStringLiteral("清空"));
  buttons->addStretch(1);
  infoButton_ = listButton("Button14", QStringLiteral("信息"));
  layout->addLayout(buttons);
  connect(infoButton_, &QPushButton::clicked, this, &MainWindow::ShowMediaInfo);
  connect(upButton_, &QPushButton::clicked, this, &MainWindow::MoveUp);
  connect(downButton_, &QPushButton::clicked, this, &MainWindow::MoveDown);
  connect(listRemoveButton_, &QPushButton::clicked, this, &MainWindow::RemoveSelected);
  connect(listClearButton_, &QPushButton::clicked, this, &MainWindow::ClearList);
  // Both start off; RowAdded and the selection switch them on.
  listRemoveButton_->setEnabled(false);
  listClearButton_->setEnabled(false);
  return group;
}

QWidget* MainWindow::BuildSettingsPanel() {
  auto* group = new QGroupBox(QStringLiteral("输出设置"), this);
  group->setObjectName("GroupBox3");
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel(QStringLiteral("输出文件存放目录："), group), 0, 0);
  outputFolderEdit_ = new QLineEdit(group);
  outputFolderEdit_->setObjectName("OutputFolderEdit");
  // Read-only: the folder changes only through BrowseOutputFolder.
  outputFolderEdit_->setReadOnly(true);
  grid->addWidget(outputFolderEdit_, 0, 1, 1, 3);
  browseButton_ = new QPushButton(QStringLiteral("浏览..."), group);
  browseButton_->setObjectName("BrowseButton");
  openButton_ = new QPushButton(QStringLiteral("打开"), group);
  openButton_->setObjectName("OpenFolderButton");
  grid->addWidget(browseButton_, 0, 4);
  grid->addWidget(openButton_, 0, 5);

  grid->addWidget(new QLabel(QStringLiteral("如果输出文件存在："), group), 1, 0);
  existingAction_ = new QComboBox(group);
  existingAction_->setObjectName("ExistingFileAction");
  // Index 0 makes a new name and index 1 overwrites; the handler below maps the index to that
  // choice.
  existingAction_->addItems({QStringLiteral("自动生成相应的新文件名"), QStringLiteral("直接覆盖该文件")});
  grid->addWidget(existingAction_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("全部文件转换完毕后："), group), 1, 2, Qt::AlignRight);
  afterAll_ = new QComboBox(group);
  afterAll_->setObjectName("AfterAllAction");
  // The item order gives the index that the batch runner reads through its AfterAll hook.
  afterAll_->addItems({QStringLiteral("无任何操作"), QStringLiteral("直接关闭计算机"),
                       QStringLiteral("打开文件夹查看转换的文件")});
  grid->addWidget(afterAll_, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  // Present but not shown: their defaults hold.
  simultaneous_ = new QComboBox(group);
  simultaneous_->setObjectName("SimultaneousCount");
  // Ten entries for one to ten files: index n − 1 stands for n files.
  for (int n = 1; n <= 10; ++n) simultaneous_->addItem(QString::number(n) + QStringLiteral("个文件"));
  simultaneous_->hide();
  cpuUsage_ = new QComboBox(group);
  cpuUsage_->setObjectName("CpuUsage");
  cpuUsage_->addItems({QStringLiteral("闲置时进行"), QStringLiteral("CPU占用最低"),
                       QStringLiteral("CPU占用一般"), QStringLiteral("正常转换")});
  cpuUsage_->hide();

  connect(browseButton_, &QPushButton::clicked, this, &MainWindow::BrowseOutputFolder);
  connect(openButton_, &QPushButton::clicked, this, &MainWindow::OpenOutputFolder);
  connect(existingAction_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Any index other than 1 picks a new name; the choice goes only into state_ and is not written
    // to the settings.
    state_.ExistingFileAction = index == 1 ? profiles::efOverwrite : profiles::efNewName;
  });
  return group;
}

}  // namespace app
