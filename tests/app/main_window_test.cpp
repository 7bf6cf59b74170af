// The main window: start-up, adding jobs through the chooser and the
// options dialog, the list's remove, move and clear rules, dropped files,
// and closing.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "app/dialogs/format_chooser.h"
#include "app/dialogs/options_dialog.h"
#include "app/preview/preview_panel.h"
#include "app/shell/main_window.h"
#include "app_test_support.h"
#include "engine/ffmpeg.h"
#include "engine/transcoder.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/recording_outside.h"
#include "support/media_libraries.h"
#include "support/test_media.h"

namespace {

using app::JobTable;
using apptest::App;
using apptest::FakeDialogs;

// A copy of a clip under another name in a folder of its own.
std::string CopyAs(const std::string& source, const std::string& folder, const std::string& name) {
  // Any earlier copy is removed first because QFile::copy does not overwrite an existing file. A
  // failed copy fails the test through the EXPECT, but the path is still returned.
  const std::string path = folder + "/" + name;
  QFile::remove(QString::fromStdString(path));
  EXPECT_TRUE(QFile::copy(QString::fromStdString(source), QString::fromStdString(path)));
  return path;
}

// Gives each test a new main window over a temporary program folder and input folder. The members
// home, dialogs and outside are built before SetUp runs, so they already exist when the window is
// created.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    testsupport::LoadConverterLibraries();
    program = testsupport::MakeTempSubdir("program");
    inputs = testsupport::MakeTempSubdir("inputs");
    // The window gets the program folder, and system.ini is read from and written to there, as the
    // tests below check.
    window = std::make_unique<app::MainWindow>(program);
  }
  void TearDown() override {
    // The window is null only if SetUp stopped before creating it. Closing before reset lets the
    // window's close handling run while the object still exists.
    if (window) window->close();
    window.reset();
  }

  // Answers the chooser with a type of the first page and the options
  // dialog with `configure` followed by "确定".
  void AnswerChoice(int code, std::function<void(app::OptionsDialog&)> configure = {}) {
    // Both answers are registered before the add call that shows the dialogs, so each one acts
    // when its dialog appears during that call.
    app::FormatChooser* chooser = window->Chooser();
    app::OptionsDialog* options = window->Options();
    apptest::WhenShown(chooser, [chooser, code] {
      // The code is a row index offset by 500 into the first page's list: 507 selects row 7, 512
      // selects row 12 and 500 selects row 0.
      chooser->List(0)->setCurrentRow(code - 500);
      chooser->Next();
    });
    apptest::WhenShown(options, [options, configure] {
      // An empty std::function is skipped, so the dialog's defaults are confirmed unchanged.
      if (configure) configure(*options);
      options->Confirm();
    });
  }
  // Queues the file for the fake open dialog, registers both dialog answers, then runs the
  // single-file add.
  void AddOne(const std::string& file, int code, std::function<void(app::OptionsDialog&)> configure = {}) {
    dialogs.files.push_back(QString::fromStdString(file));
    AnswerChoice(code, std::move(configure));
    window->AddOneFile();
  }
  // Reads one column's display text for every row, in row order, so a test can compare a whole
  // column with one QStringList.
  QStringList Column(int column) const {
    QStringList cells;
    const JobTable& table = window->Table();
    for (int row = 0; row < table.Rows(); ++row)
      cells << table.data(table.index(row, column), Qt::DisplayRole).toString();
    return cells;
  }
  template <typename T>
  T* Child(const char* name) const {
    // findChild searches all descendants by object name. EXPECT_NE is used because gtest's ASSERT
    // macros need a function that returns void, and on a miss the failure names the child.
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  bool Enabled(const char* name) const { return Child<QWidget>(name)->isEnabled(); }

  // home.Path() is the base of the default output folder Video_Directory that the tests expect.
  apptest::ScopedHome home;
  FakeDialogs dialogs;
  // outside records each open request as "open <path>" in Calls() and answers with the result
  // given to SetResult.
  platform::RecordingOutside outside;
  std::string program;
  std::string inputs;
  std::unique_ptr<app::MainWindow> window;
};

// With no system.ini, the window makes Video_Directory under home, creates the folder, and writes
// it to system.ini along with BMP for the snapshot picture.
TEST_F(MainWindowTest, FirstStartWithoutSettings) {
  EXPECT_EQ(window->objectName(), "TForm1");
  EXPECT_EQ(window->windowTitle(), "Quvexa");
  EXPECT_EQ(window->minimumSize(), QSize(851, 588));
  const std::string folder = home.Path() + "/Video_Directory";
  EXPECT_EQ(Child<QLineEdit>("OutputFolderEdit")->text().toStdString(), folder);
  EXPECT_TRUE(Child<QLineEdit>("OutputFolderEdit")->isReadOnly());
  EXPECT_TRUE(platform::IsExistingFolder(folder));
  EXPECT_EQ(platform::IniFile(program + "/system.ini").ReadString("OutPath", "OutPath"), folder);
  EXPECT_EQ(platform::IniFile(program + "/system.ini").ReadString("SnapShot", "Picture"), "BMP");

  // Toolbar captions, hints and the enabled states of an empty list.
  const std::vector<std::pair<const char*, const char*>> hints = {
      {"btnAdd", "添加要转换的视频音频文件"}, {"btnRemove", "从列表中删除选中的文件"},
      {"btnClear", "清空转换列表"},           {"btnStart", "开始转换视频"},
      {"btnPause", "暂停视频转换"},           {"btnStop", "停止视频转换"},
      {"btnSkin", "更换软件外观皮肤"},        {"btnHelp", "软件帮助"}};
  for (const auto& [name, hint] : hints) EXPECT_EQ(Child<QToolButton>(name)->statusTip(), hint) << name;
  // With an empty list only btnAdd, Button10 and Button11 are enabled. The other controls wait for
  // rows.
  EXPECT_TRUE(Enabled("btnAdd"));
  for (const char* off : {"btnRemove", "btnClear", "btnStart", "btnPause", "btnStop", "Button12", "Button13"})
    EXPECT_FALSE(Enabled(off)) << off;
  EXPECT_TRUE(Enabled("Button10"));
  EXPECT_TRUE(Enabled("Button11"));
  QList<QAction*> adds = Child<QToolButton>("btnAdd")->menu()->actions();
  ASSERT_EQ(adds.size(), 2);
  EXPECT_EQ(adds[0]->text(), "添加一个视频文件");
  EXPECT_EQ(adds[1]->text(), "添加多个视频文件");
  QList<QAction*> skins = Child<QToolButton>("btnSkin")->menu()->actions();
  // There are seventeen skin entries. FolderButtonsHelpAndSkinMenu triggers the one at index 9.
  ASSERT_EQ(skins.size(), 17);
  EXPECT_EQ(skins.first()->text(), "微软MSN皮肤");
  EXPECT_EQ(skins.last()->text(), "XP绿色皮肤");

  // The settings boxes and their defaults.
  EXPECT_EQ(Child<QComboBox>("AfterAllAction")->currentText(), "打开文件夹查看转换的文件");
  EXPECT_EQ(Child<QComboBox>("ExistingFileAction")->currentText(), "自动生成相应的新文件名");
  EXPECT_EQ(Child<QComboBox>("CpuUsage")->currentText(), "正常转换");
  EXPECT_EQ(Child<QComboBox>("SimultaneousCount")->currentText(), "1个文件");
  // The CPU and simultaneous-count boxes hold their defaults but stay hidden.
  EXPECT_TRUE(Child<QComboBox>("CpuUsage")->isHidden());
  EXPECT_TRUE(Child<QComboBox>("SimultaneousCount")->isHidden());
}

// The status column stays in sight: the columns fill the list's width
// without a horizontal scroll bar, and follow it when it changes (as when
// the vertical scroll bar comes with the rows).
TEST_F(MainWindowTest, JobListColumnsFitTheList) {
  // The window is shown and exposed so the viewport has its real width before column widths are
  // summed.
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTableView* list = window->JobList();
  auto checkFits = [list] {
    // processEvents lets pending layout and resize events run before the widths are read.
    QCoreApplication::processEvents();
    int total = 0;
    for (int column = 0; column < JobTable::ColumnCount; ++column) total += list->columnWidth(column);
    // The widths must add up exactly to the viewport width: a smaller sum leaves empty space, and
    // a larger one brings the horizontal scroll bar checked next.
    EXPECT_EQ(total, list->viewport()->width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // No column may be squeezed below its header's size hint while the columns are fitted.
    for (int column = 0; column < JobTable::ColumnCount; ++column)
      EXPECT_GE(list->columnWidth(column), list->horizontalHeader()->sectionSizeHint(column)) << column;
  };
  checkFits();
  // At the window's own size and font, even with a vertical scroll bar, a
  // file name of 24 characters shows whole, the start of its folder left out.
  window->setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
  QCoreApplication::processEvents();
  const QString name = QStringLiteral("holiday_2023_clip_25.mp4");
  // The shortened text is an ellipsis and slash before the name, plus 8 pixels of margin. The
  // vertical scroll bar's width is taken off the column in case it appears.
  const int needed = list->fontMetrics().horizontalAdvance(QStringLiteral("…/") + name) + 8;
  EXPECT_GE(list->columnWidth(JobTable::ColSource) - list->verticalScrollBar()->sizeHint().width(), needed);
  // At the width the window asks for, a 30-character Chinese name shows whole.
  window->resize(window->PreferredWidth(), window->height());
  const QString chinese = QStringLiteral("二零二六年春节全家福聚会录像第一部分高清剪辑版本.mp4");
  QCoreApplication::processEvents();
  EXPECT_GE(list->columnWidth(JobTable::ColSource) - list->verticalScrollBar()->sizeHint().width(),
            list->fontMetrics().horizontalAdvance(QStringLiteral("…/") + chinese) + 8);
  window->setFont(QFont());
  // Narrowing by 20 and then widening by 200 checks that the columns follow both a shrinking and a
  // growing list.
  list->setFixedWidth(list->width() - 20);
  checkFits();
  list->setFixedWidth(list->width() + 200);
  checkFits();
}

// A drop-down button keeps no hover frame once its menu has closed with the
// pointer elsewhere: the menu took the mouse, so no leave event came.
TEST_F(MainWindowTest, DropDownButtonsForgetTheHoverWhenTheirMenuCloses) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  for (const char* name : {"btnAdd", "btnSkin", "btnHelp"}) {
    QToolButton* button = Child<QToolButton>(name);
    // The under-mouse state is set by hand, as a pointer arriving would set it, so the test can
    // see it cleared.
    button->setAttribute(Qt::WA_UnderMouse, true);  // the pointer came onto it
    // The real pointer is moved away from the button before the menu opens, so no leave event ever
    // reaches the button.
    QCursor::setPos(window->mapToGlobal(QPoint(700, 400)));
    // showMenu does not return until the menu closes, so this timer, armed first, hides the menu
    // after 30 ms and lets showMenu return.
    QTimer::singleShot(30, button->menu(), [button] { button->menu()->hide(); });
    button->showMenu();
    QTest::qWait(30);
    // Once the menu is gone, the button must no longer report underMouse, even though no leave
    // event came.
    EXPECT_FALSE(button->underMouse()) << name;
  }
}

TEST_F(MainWindowTest, FolderButtonsHelpAndSkinMenu) {
  const std::string chosen = testsupport::MakeTempSubdir("chosen");
  // The fake folder dialog has one queued answer. The second click finds none and acts as a
  // cancel.
  dialogs.folders.push_back(QString::fromStdString(chosen));
  Child<QPushButton>("BrowseButton")->click();
  EXPECT_EQ(dialogs.folderTitles, QStringList({"选择输出文件存放目录"}));
  EXPECT_EQ(Child<QLineEdit>("OutputFolderEdit")->text().toStdString(), chosen);
  EXPECT_EQ(platform::IniFile(program + "/system.ini").ReadString("OutPath", "OutPath"), chosen);
  Child<QPushButton>("BrowseButton")->click();  // cancelled: nothing changes
  // The cancelled browse keeps the earlier choice in the window's state.
  EXPECT_EQ(window->State().OutputFolder, chosen);

  Child<QPushButton>("OpenFolderButton")->click();
  window->OpenHelp();
  // Both opens go through outside: the folder by its path, and the help as index.html under the
  // program's help folder.
  EXPECT_EQ(outside.Calls(),
            std::vector<std::string>({"open " + chosen, "open " + program + "/help/index.html"}));
  // Without a program to open them the user is told, with the path.
  outside.SetResult(false);
  dialogs.messages.clear();
  Child<QPushButton>("OpenFolderButton")->click();
  window->OpenHelp();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].Text,
            "无法打开文件夹“" + QString::fromStdString(chosen) + "”：系统中没有可以打开文件夹的程序。");
  EXPECT_TRUE(dialogs.messages[1].Text.contains(QString::fromStdString(program + "/help/index.html")));
  outside.SetResult(true);

  QString chosenSkin;
  QObject::connect(window.get(), &app::MainWindow::SkinChosen,
                   [&chosenSkin](const QString& v) { chosenSkin = v; });
  // Triggering skin entry 9 emits SkinChosen with skin1 and stores it in system.ini.
  Child<QToolButton>("btnSkin")->menu()->actions().at(9)->trigger();
  EXPECT_EQ(chosenSkin, "skin1");
  EXPECT_EQ(platform::IniFile(program + "/system.ini").ReadString("skin", "SetSkin"), "skin1");
}

TEST_F(MainWindowTest, PspWorkedExampleReachesTheEngine) {
  const std::string input = CopyAs(apptest::SmallClip(), inputs, "a.avi");
  window->show();
  // 507 selects row 7 of the first page, which the checks below show gives an MP4 target with
  // default options.
  AddOne(input, 507);
  // On failure the window's log is printed, showing why the file was not added.
  ASSERT_EQ(window->Table().Rows(), 1) << window->LogText().join("\n").toStdString();
  EXPECT_EQ(Column(JobTable::ColSource), QStringList({QString::fromStdString(input)}));
  EXPECT_EQ(Column(JobTable::ColSourceFormat), QStringList({"AVI"}));
  EXPECT_EQ(Column(JobTable::ColTargetFormat), QStringList({"MP4"}));
  EXPECT_EQ(Column(JobTable::ColTime), QStringList({"0"}));
  EXPECT_EQ(Column(JobTable::ColStatus), QStringList({"准备"}));
  // A new row becomes the selected row, and its file becomes the preview file.
  EXPECT_EQ(window->SelectedRow(), 0);
  EXPECT_EQ(window->State().PreviewFile, input);
  EXPECT_TRUE(window->LogText().contains("装入成功."));

  const app::JobSlot& slot = window->Table().Slot(0);
  // A used slot reads Full. ListTest shows freed slots reading kong.
  EXPECT_EQ(slot.SlotState, "Full");
  const TOutputOptions& out = slot.Output;
  // The output goes to Video_Directory under home, with the input's base name and the target's
  // extension: a.avi gives a.mp4.
  const std::string expectedOutput = home.Path() + "/Video_Directory/a.mp4";
  EXPECT_EQ(platform::Utf8(out.FileName), expectedOutput);
  EXPECT_EQ(out.AudioCodec, "aac");
  EXPECT_EQ(out.AudioChannels, 2);
  EXPECT_EQ(out.AudioSampleRate, 24000);
  EXPECT_EQ(out.AudioBitrate, 128000);
  EXPECT_EQ(out.VideoCodec, "");
  EXPECT_EQ(out.VideoBitrate, 512000);
  EXPECT_EQ(out.FrameSize, "320*240 (PSP所有固件版本适用)");
  EXPECT_EQ(out.FrameRate, "29.97");
  EXPECT_EQ(out.AspectRatio, "4:3");
  EXPECT_EQ(out.AudioVolume, -1);
  EXPECT_FALSE(out.DisableVideo);
  // With no cut range chosen, StartTime stays 0 and RecordingTime stays unset.
  // CutRangeOfASingleFileReachesBothRecords sets both.
  EXPECT_EQ(out.StartTime, 0);
  EXPECT_EQ(out.RecordingTime, kUnsetTime);
  EXPECT_EQ(out.Target, 0);
  EXPECT_EQ(out.TargetNorm, 0);
  EXPECT_EQ(platform::Utf8(slot.Input.FileName), input);
  EXPECT_EQ(slot.Input.FileFormat, "");
  EXPECT_EQ(slot.Input.StartTime, 0);

  // The engine holds the task with that output.
  TTranscoder& engine = window->Engine();
  // Each added row has one task in the engine, and that task has one output.
  ASSERT_EQ(engine.TasksCount(), 1);
  ASSERT_EQ(engine.Task(0)->OutputCount(), 1);
  const AVFormatContext* output = engine.Task(0)->OutputFormatContext(0);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(std::string(output->url), "file:" + expectedOutput);  // a file, whatever its name holds

  // Toolbar and list buttons in the state with rows.
  for (const char* on : {"btnRemove", "btnClear", "btnStart", "Button10", "Button11", "Button12", "Button13"})
    EXPECT_TRUE(Enabled(on)) << on;

  // The same file again with the first output on disk: a numbered name.
  QFile(QString::fromStdString(expectedOutput)).open(QIODevice::WriteOnly);
  // An empty file now sits at the first output path, written by the temporary QFile that was
  // closed when it was destroyed. This add of the same input must therefore pick the numbered name
  // a(New_1).mp4.
  AddOne(input, 507);
  ASSERT_EQ(window->Table().Rows(), 2);
  EXPECT_EQ(platform::Utf8(window->Table().Slot(1).Output.FileName),
            home.Path() + "/Video_Directory/a(New_1).mp4");
}

TEST_F(MainWindowTest, CutRangeOfASingleFileReachesBothRecords) {
  const std::string input = CopyAs(apptest::SmallClip(3.0), inputs, "cut.avi");
  // A 3-second clip is used, with the cut box ticked, start 01 and stop 02 seconds.
  AddOne(input, 512, [](app::OptionsDialog& options) {
    options.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
    options.TimeEdit(profiles::ctStartSeconds)->setText("01");
    options.TimeEdit(profiles::ctStopSeconds)->setText("02");
  });
  ASSERT_EQ(window->Table().Rows(), 1);
  // Times are in microseconds. Start 01 gives 1000000 in Input.StartTime, and stop 02 minus start
  // 01 gives a recording time of 1 second, also 1000000.
  EXPECT_EQ(window->Table().Slot(0).Input.StartTime, 1000000);
  EXPECT_EQ(window->Table().Slot(0).Output.RecordingTime, 1000000);
  // Row 12 gives mpeg4 with the DX50 tag, and the same row gives AVI targets elsewhere.
  EXPECT_EQ(window->Table().Slot(0).Output.VideoCodec, "mpeg4");
  EXPECT_EQ(window->Table().Slot(0).Output.VideoTag, "DX50");
}

TEST_F(MainWindowTest, CancelledChooserAndUnreadableFilesAddNothing) {
  const std::string input = CopyAs(apptest::SmallClip(), inputs, "a.avi");
  dialogs.files.push_back(QString::fromStdString(input));
  // The chooser's Button2 cancels the add: no row and no task follow.
  apptest::WhenShown(window->Chooser(),
                     [this] { window->Chooser()->findChild<QPushButton*>("Button2")->click(); });
  window->AddOneFile();
  EXPECT_EQ(window->Table().Rows(), 0);
  EXPECT_EQ(window->Engine().TasksCount(), 0);

  // The one queued file was used by the call above, so the open dialog returns nothing this time.
  window->AddOneFile();  // the open dialog cancelled
  EXPECT_EQ(window->Table().Rows(), 0);

  // 8192 bytes of garbage named .avi: the extension alone does not get a file into the list.
  const std::string noise = testsupport::GarbageFile("noise.avi", 8192);
  AddOne(noise, 500);
  EXPECT_EQ(window->Table().Rows(), 0);
  // The one message names the file under the 提示 caption. The log marks the failure with a line
  // starting "***", with an empty line on each side.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].Text, "无法识别的音频或视频文件！" + QString::fromStdString(noise));
  EXPECT_EQ(dialogs.messages[0].Caption, "提示");
  const QStringList& log = window->LogText();
  const int failed = int(log.indexOf(QRegularExpression("^\\*\\*\\*文件打开失败 .+")));
  // A result above 0 rules out both a missing line (-1) and a match on the first line, so
  // log[failed - 1] exists.
  ASSERT_GT(failed, 0) << log.join("\n").toStdString();
  EXPECT_EQ(log[failed - 1], "");
  EXPECT_EQ(log[failed + 1], "");
}

TEST_F(MainWindowTest, SeveralFilesShareOneChoiceAndSkipUnreadableOnes) {
  const std::string x = CopyAs(apptest::SmallClip(), inputs, "x.avi");
  const std::string y = CopyAs(apptest::SmallClip(), inputs, "y.mkv");
  const std::string noise = testsupport::GarbageFile("z.avi", 8192);
  // One list of three files is answered by one chooser and options pass, with the unreadable file
  // in the middle.
  dialogs.fileLists.push_back(
      {QString::fromStdString(x), QString::fromStdString(noise), QString::fromStdString(y)});
  AnswerChoice(512, [](app::OptionsDialog& options) {
    // The single choice covers every file, and the cut box is disabled for it.
    EXPECT_FALSE(options.findChild<QCheckBox*>("CheckBox1")->isEnabled());
  });
  window->AddManyFiles();
  // Processed from the last file to the first; the unreadable one is skipped.
  EXPECT_EQ(Column(JobTable::ColSource), QStringList({QString::fromStdString(y), QString::fromStdString(x)}));
  // Numbers follow row order, not the order in which the files were picked.
  EXPECT_EQ(Column(JobTable::ColNumber), QStringList({"1", "2"}));
  EXPECT_EQ(Column(JobTable::ColTargetFormat), QStringList({"AVI", "AVI"}));
  EXPECT_EQ(platform::Utf8(window->Table().Slot(0).Output.FileName), home.Path() + "/Video_Directory/y.avi");
  EXPECT_EQ(platform::Utf8(window->Table().Slot(1).Output.FileName), home.Path() + "/Video_Directory/x.avi");
  // Only the unreadable file raised a message, and only the two readable files got tasks.
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(window->Engine().TasksCount(), 2);

  // Two inputs with one name write two outputs, not one.
  const std::string other = testsupport::MakeTempSubdir("other");
  // The same base name comes from another folder. No conversion has been started, so the New_1
  // name comes from the name the table already holds rather than from a file on disk.
  const std::string x2 = CopyAs(apptest::SmallClip(), other, "x.avi");
  dialogs.fileLists.push_back({QString::fromStdString(x2)});
  AnswerChoice(512);
  window->AddManyFiles();
  ASSERT_EQ(window->Table().Rows(), 3);
  EXPECT_EQ(platform::Utf8(window->Table().Slot(2).Output.FileName),
            home.Path() + "/Video_Directory/x(New_1).avi");
}

TEST_F(MainWindowTest, DroppedLocalFilesAreAddedAndOtherDropsIgnored) {
  const std::string x = CopyAs(apptest::SmallClip(), inputs, "dropped.avi");
  window->show();
  QWidget* viewport = window->JobList()->viewport();

  QMimeData web;
  // A URL that is not a local file: the drag-enter is refused, and a drop of it adds no row.
  web.setUrls({QUrl("https://example.invalid/a.avi")});
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &refused);
  EXPECT_FALSE(refused.isAccepted());
  QDropEvent ignoredDrop(QPointF(10, 10), Qt::CopyAction, &web, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &ignoredDrop);
  // qWait lets any queued add run before the row count is checked.
  QTest::qWait(20);
  EXPECT_EQ(window->Table().Rows(), 0);

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(x))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // The chooser answer is registered only for the local-file drop. Row 16 gives FLV.
  AnswerChoice(516);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
  QCoreApplication::sendEvent(viewport, &drop);
  // The add finishes after the drop event returns, so the test waits up to 20 seconds for the row.
  EXPECT_TRUE(QTest::qWaitFor([this] { return window->Table().Rows() == 1; }, 20000));
  EXPECT_EQ(Column(JobTable::ColTargetFormat), QStringList({"FLV"}));
  // Dropped files go straight to the chooser without the open-file dialog.
  EXPECT_EQ(dialogs.openCalls, 0);
}

// Starts each test with three rows, one, two and three, added with chooser row 12. paths holds
// them in the order they were added.
class ListTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    window->show();
    for (const char* name : {"one.avi", "two.avi", "three.avi"}) {
      paths << QString::fromStdString(CopyAs(apptest::SmallClip(), inputs, name));
      AddOne(paths.last().toStdString(), 512);
    }
    ASSERT_EQ(window->Table().Rows(), 3);
    ASSERT_EQ(window->Engine().TasksCount(), 3);
  }
  // Reads slots 0 to 2 directly, so the tests can check that slots move with their rows.
  QStringList SlotInputs() const {
    QStringList names;
    for (int i = 0; i < 3; ++i)
      names << QString::fromStdString(platform::Utf8(window->Table().Slot(i).Input.FileName));
    return names;
  }
  QStringList paths;
};

TEST_F(ListTest, RemoveKeepsRowsSlotsAndTasksAligned) {
  window->SelectRow(1);
  // Button12 removes the selected row, like btnRemove.
  Child<QPushButton>("Button12")->click();
  EXPECT_EQ(Column(JobTable::ColSource), QStringList({paths[0], paths[2]}));
  EXPECT_EQ(Column(JobTable::ColNumber), QStringList({"1", "2"}));
  EXPECT_EQ(SlotInputs().mid(0, 2), QStringList({paths[0], paths[2]}));
  // Slots close up behind the removal, leaving slot 2 free as kong. The test also expects slot 500
  // to read DELETED.
  EXPECT_EQ(window->Table().Slot(2).SlotState, "kong");
  EXPECT_EQ(window->Table().Slot(500).SlotState, "DELETED");
  EXPECT_EQ(window->Engine().TasksCount(), 2);
  // After a removal nothing is selected, so both remove buttons go off while start stays on.
  EXPECT_FALSE(Enabled("btnRemove"));
  EXPECT_FALSE(Enabled("Button12"));
  EXPECT_TRUE(Enabled("btnStart"));
  // The row that took the removed one's place is not highlighted either.
  EXPECT_EQ(window->SelectedRow(), -1);
  EXPECT_TRUE(window->JobList()->selectionModel()->selectedIndexes().isEmpty());

  // Nothing selected: the hint, and nothing changes.
  window->SelectRow(-1);
  // btnRemove is off with no selection, so it is enabled by hand. The click then meets the
  // no-selection case and shows the hint.
  Child<QToolButton>("btnRemove")->setEnabled(true);
  Child<QToolButton>("btnRemove")->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].Text, "请先选择您需要删除的项目！");
  EXPECT_EQ(window->Table().Rows(), 2);

  // Row 0 is selected again before each removal because a removal clears the selection.
  window->SelectRow(0);
  window->RemoveSelected();
  window->SelectRow(0);
  window->RemoveSelected();
  EXPECT_EQ(window->Table().Rows(), 0);
  // Once the list is empty, Button10 and Button11 are off too, unlike at first start, where they
  // are on with an empty list.
  for (const char* off : {"btnClear", "btnStart", "Button10", "Button11", "Button13"})
    EXPECT_FALSE(Enabled(off)) << off;
}

TEST_F(ListTest, MovesCarryTheSelectionWithoutReloadingThePreview) {
  window->SelectRow(2);
  // Selecting a row opens its file in the preview.
  EXPECT_EQ(window->Preview()->OpenFile(), paths[2]);
  window->SelectRow(0);
  EXPECT_EQ(window->Preview()->OpenFile(), paths[0]);
  Child<QPushButton>("Button10")->click();  // the first row cannot go up
  EXPECT_EQ(Column(JobTable::ColSource), paths);

  // Button11 moves the selected row down one: one, two, three becomes two, one, three, and the
  // selection follows to row 1.
  Child<QPushButton>("Button11")->click();
  EXPECT_EQ(Column(JobTable::ColSource), QStringList({paths[1], paths[0], paths[2]}));
  EXPECT_EQ(SlotInputs(), QStringList({paths[1], paths[0], paths[2]}));
  EXPECT_EQ(window->SelectedRow(), 1);
  EXPECT_EQ(window->State().PreviewFile, paths[0].toStdString());
  // The preview still holds the moved file without reopening it, and ListBusy is false again once
  // the move ends.
  EXPECT_EQ(window->Preview()->OpenFile(), paths[0]);
  EXPECT_FALSE(window->ListBusy());

  window->SelectRow(2);
  Child<QPushButton>("Button11")->click();  // the last row cannot go down
  EXPECT_EQ(Column(JobTable::ColSource), QStringList({paths[1], paths[0], paths[2]}));
  // Button10 moves row 2 up to row 1: two, one, three becomes two, three, one, and the selection
  // follows.
  Child<QPushButton>("Button10")->click();
  EXPECT_EQ(SlotInputs(), QStringList({paths[1], paths[2], paths[0]}));
  EXPECT_EQ(window->SelectedRow(), 1);

  // A click on empty space deselects and closes the preview.
  QWidget* viewport = window->JobList()->viewport();
  // A click 5 pixels above the viewport's bottom edge lands below the three rows, on empty space.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() - 5));
  EXPECT_EQ(window->SelectedRow(), -1);
  EXPECT_TRUE(window->Preview()->OpenFile().isEmpty());
}

TEST_F(ListTest, ClearFreesEverySlotAndTask) {
  Child<QToolButton>("btnClear")->click();
  EXPECT_EQ(window->Table().Rows(), 0);
  EXPECT_EQ(window->Engine().TasksCount(), 0);
  // Every one of the kSlotCount slots is freed, not only the three that were used.
  for (int slot = 0; slot < JobTable::kSlotCount; ++slot)
    ASSERT_EQ(window->Table().Slot(slot).SlotState, "kong");
  EXPECT_TRUE(Enabled("btnAdd"));
  for (const char* off :
       {"btnRemove", "btnClear", "btnStart", "Button10", "Button11", "Button12", "Button13"})
    EXPECT_FALSE(Enabled(off)) << off;
}

TEST_F(MainWindowTest, AFullTableRefusesTheAdd) {
  // Fill every slot directly; job creation must then refuse.
  for (int i = 0; i < JobTable::kSlotCount; ++i) window->Table().Append({}, {}, {});
  // A file is queued, yet the open dialog is never called, because the full-table check runs
  // before it.
  dialogs.files.push_back(QString::fromStdString(apptest::SmallClip()));
  window->AddOneFile();
  EXPECT_EQ(dialogs.openCalls, 0);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].Text, app::kTableFullMessage);
  EXPECT_EQ(window->Table().Rows(), JobTable::kSlotCount);
}

}  // namespace
