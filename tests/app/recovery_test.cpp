// Nothing of a list is lost: its journal and the restore after a crash (a
// window killed with SIGKILL in the middle of a batch included), each row's
// log and menu, and failed rows converted again.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QStatusBar>

#include "app/dialogs/row_log_dialog.h"
#include "app/jobs/job_journal.h"
#include "app/jobs/journal_keeper.h"
#include "batch_fixture.h"
#include "platform/paths.h"

namespace {

using apptest::BatchTest;
using apptest::SmallClip;

// Every test in this file reads and writes the journal at this path.
std::string JournalPath() { return platform::JobListJournalPath(); }

// Returns the read status together with the contents; it is called repeatedly to poll a running
// child.
app::JournalRead ReadJournal() { return app::JobJournal(QString::fromStdString(JournalPath())).Read(); }

// Hidden files are listed too, so names starting with a dot are counted.
QStringList Entries(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

// Modification time in nanoseconds, or -1 when stat fails; e.g. 2 s and 5 ns gives 2000000005.
// Tests use it to show a file was not written again.
int64_t MtimeNs(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
}

TEST(JournalFile, RecordsRoundTripAndUnusableJournalsAreRefused) {
  app::JournalContents contents;
  app::JournalRow row;
  // Non-ASCII text, a space and a colon in the name check that the path survives encoding.
  row.Input.FileName = L"/媒体/假期 片段:1.avi";
  row.Input.StartTime = 1500000;
  row.Output.FileName = L"/输出/假期.mp4";
  row.Output.VideoCodec = "mpeg4";
  row.Output.AudioVolume = 384;
  row.Output.MuxDelay = 0.7f;
  // The kUnsetTime marker must come back unchanged.
  row.Output.RecordingTime = kUnsetTime;
  row.Output.Metadata.Title = "标题";
  row.InputPath = QString::fromStdWString(row.Input.FileName);
  row.Finished = true;
  row.LandedOutput = "/输出/假期.mp4";
  // The second row is default-constructed with only InputPath set; it reads back unfinished, which
  // makes UnfinishedCount 1.
  contents.Rows = {row, app::JournalRow{}};
  contents.Rows[1].InputPath = "/b.avi";
  const QByteArray bytes = app::JournalToJson(contents).toJson();

  const app::JournalRead read = app::JournalFromJson(bytes);
  ASSERT_EQ(read.Status, app::JournalStatus::Ok) << read.Problem.toStdString();
  ASSERT_EQ(read.Contents.Rows.size(), 2u);
  const app::JournalRow& back = read.Contents.Rows[0];
  EXPECT_EQ(back.Input.FileName, row.Input.FileName);
  EXPECT_EQ(back.Input.StartTime, 1500000);
  EXPECT_EQ(back.Output.VideoCodec, "mpeg4");
  EXPECT_EQ(back.Output.AudioVolume, 384);
  EXPECT_FLOAT_EQ(back.Output.MuxDelay, 0.7f);
  EXPECT_EQ(back.Output.RecordingTime, kUnsetTime);
  EXPECT_EQ(back.Output.Metadata.Title, "标题");
  EXPECT_TRUE(back.Finished);
  EXPECT_EQ(back.LandedOutput, row.LandedOutput);
  EXPECT_FALSE(read.Contents.Rows[1].Finished);
  EXPECT_EQ(read.Contents.UnfinishedCount(), 1);

  QByteArray future = bytes;
  // This relies on QJsonDocument::toJson's indented output writing "version": 1 with a space after
  // the colon.
  future.replace("\"version\": 1", "\"version\": 7");
  EXPECT_EQ(app::JournalFromJson(future).Status, app::JournalStatus::UnknownVersion);
  QByteArray wrongKind = bytes;
  wrongKind.replace("\"AudioVolume\": 384", "\"AudioVolume\": \"loud\"");
  // A wrong value type, bytes cut in half and a top-level array each count as Damaged; an unknown
  // version has its own status.
  EXPECT_EQ(app::JournalFromJson(wrongKind).Status, app::JournalStatus::Damaged);
  EXPECT_EQ(app::JournalFromJson(bytes.left(bytes.size() / 2)).Status, app::JournalStatus::Damaged);
  EXPECT_EQ(app::JournalFromJson("[]").Status, app::JournalStatus::Damaged);
}

class RecoveryTest : public BatchTest {
 protected:
  // The window as the program starts it: journal offered, then kept.
  void Restart(std::vector<bool> answers = {}) {
    // The old window is closed before a new one with a fresh program folder is built; answers are
    // queued before ResumeJournal because that call may ask.
    if (window) window->close();
    window.reset();
    for (bool answer : answers) dialogs.answers.push_back(answer);
    window = std::make_unique<app::MainWindow>(testsupport::MakeTempSubdir("program"));
    window->show();
    window->ResumeJournal();
  }
  void WriteJournal(const QByteArray& bytes) {
    QFile file(QString::fromStdString(JournalPath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // The caller owns the returned menu; -1 asks for the menu with no row.
  std::unique_ptr<QMenu> Menu(int row) { return std::unique_ptr<QMenu>(window->MakeRowMenu(row)); }
  static QAction* Item(QMenu& menu, const char* name) { return menu.findChild<QAction*>(name); }
};

// A journal of three rows: one had finished, one had not, one's input is
// gone. Restoring brings back the first two with their own records; the
// next batch converts only the unfinished one and leaves the finished
// file as it was.
TEST_F(RecoveryTest, RestoresTheUnfinishedRowsWithTheirChoices) {
  // Each row gets type code 526, which restored rows must keep.
  AddRows({"done.avi", "left.avi", "gone.avi"}, 1.0, 526);
  app::JournalContents contents = app::JournalContentsOf(window->Table());
  const std::string finished = output + "/done.wav";
  // A copied clip stands in for the finished output; its modification time is taken later to show
  // the next batch leaves it alone.
  QFile::copy(QString::fromStdString(SmallClip(1.0)), QString::fromStdString(finished));
  contents.Rows[0].Finished = true;
  contents.Rows[0].LandedOutput = QString::fromStdString(finished);
  contents.Rows[1].Output.AudioVolume = 128;  // a choice of its own
  const QByteArray bytes = app::JournalToJson(contents).toJson();
  ASSERT_TRUE(QFile::remove(QString::fromStdString(inputs + "/gone.avi")));
  window->close();
  window.reset();
  // The journal is written only after the close, since a clean close removes it, as the end of
  // this test checks.
  WriteJournal(bytes);
  const int64_t finishedTime = MtimeNs(finished);

  Restart({true});
  ASSERT_GE(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].Text, "上次的转换没有正常结束。是否恢复未完成的 2 个文件？");
  // The second message has to name the input that no longer exists.
  EXPECT_TRUE(dialogs.messages[1].Text.contains("gone.avi")) << dialogs.messages[1].Text.toStdString();
  ASSERT_EQ(window->Table().Rows(), 2);
  EXPECT_EQ(Statuses(), QStringList({"完成", "准备"}));
  EXPECT_EQ(window->Table().Slot(1).Output.AudioVolume, 128);
  EXPECT_EQ(window->Table().Row(1).TypeCode, 526);
  EXPECT_EQ(window->Table().Row(0).LandedOutput.toStdString(), finished);
  // After restoring, the journal is written again with one unfinished row.
  EXPECT_EQ(ReadJournal().Contents.UnfinishedCount(), 1);  // kept from now on

  Button("btnStart")->click();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Statuses(), QStringList({"完成", "完成"}));
  EXPECT_EQ(MtimeNs(finished), finishedTime);
  EXPECT_TRUE(platform::IsExistingFile(output + "/left.wav"));
  window->close();
  EXPECT_FALSE(platform::IsExistingFile(JournalPath()));  // a clean close
}

TEST_F(RecoveryTest, DecliningRemovesTheJournalAndUnusableOnesAreSetAside) {
  AddRows({"one.avi"}, 1.0, 526);
  const QByteArray bytes = app::JournalToJson(app::JournalContentsOf(window->Table())).toJson();
  window->close();
  WriteJournal(bytes);
  // Declining leaves the table empty and removes the journal.
  Restart({false});
  EXPECT_EQ(window->Table().Rows(), 0);
  EXPECT_FALSE(platform::IsExistingFile(JournalPath()));

  const QString folder = QFileInfo(QString::fromStdString(JournalPath())).absolutePath();
  for (const QByteArray& unusable :
       {QByteArray("{\"format\": \"quvexa-joblist\", \"version\": 9, \"rows\": []}"), bytes.left(40)}) {
    window->close();
    WriteJournal(unusable);
    const size_t asked = dialogs.messages.size();
    Restart();
    EXPECT_EQ(dialogs.messages.size(), asked);  // nothing to ask
    EXPECT_EQ(window->Table().Rows(), 0);
    EXPECT_TRUE(window->LogText().join('\n').contains("set aside"))
        << window->LogText().join('\n').toStdString();
  }
  // Each unusable journal is kept under its own name containing ".unusable-".
  EXPECT_EQ(Entries(folder).filter(".unusable-").size(), 2) << Entries(folder).join(' ').toStdString();
}

// A failed row and a finished one: the menu offers what makes sense for
// each, the log tells why the row failed, and the failed row converts
// again on its own.
TEST_F(RecoveryTest, RowMenuLogAndRetryOfFailedRows) {
  AddRows({"good.avi"}, 1.0, 526);
  app::JobSlot failing = window->Table().Slot(0);
  failing.Output.FileName = platform::Widen(output + "/bad.mp3");
  failing.Output.AudioCodec = "libmp3lame";
  // The second row copies the first row's settings but asks for MP3 with 7 channels, so it fails
  // while the first succeeds.
  failing.Output.AudioChannels = 7;  // refused when the encoder opens
  app::JobRow row = window->Table().Row(0);
  row.InputPath = QString::fromStdString(inputs + "/bad.avi");
  QFile::copy(QString::fromStdString(SmallClip(1.0)), row.InputPath);
  failing.Input.FileName = platform::Widen(row.InputPath.toStdString());
  ASSERT_EQ(window->Table().Append(row, failing.Input, failing.Output), 1);
  Button("btnStart")->click();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(window->statusBar()->currentMessage().contains("1 个文件转换失败"));

  // Finished row 0 offers its log, folder and playback but no retry; failed row 1 is the reverse;
  // with no row, only the row log is disabled.
  auto menu = Menu(0);
  EXPECT_TRUE(Item(*menu, "ShowRowLog")->isEnabled());
  EXPECT_TRUE(Item(*menu, "OpenOutputFolderOfRow")->isEnabled());
  EXPECT_TRUE(Item(*menu, "PlayOutputOfRow")->isEnabled());
  EXPECT_FALSE(Item(*menu, "RetryRow")->isEnabled());
  EXPECT_TRUE(Item(*menu, "RowMediaInfo")->isEnabled());
  EXPECT_TRUE(Item(*menu, "RetryFailedRows")->isEnabled());
  menu = Menu(1);
  EXPECT_TRUE(Item(*menu, "ShowRowLog")->isEnabled());
  EXPECT_FALSE(Item(*menu, "OpenOutputFolderOfRow")->isEnabled());
  EXPECT_FALSE(Item(*menu, "PlayOutputOfRow")->isEnabled());
  EXPECT_TRUE(Item(*menu, "RetryRow")->isEnabled());
  menu = Menu(-1);
  EXPECT_FALSE(Item(*menu, "ShowRowLog")->isEnabled());
  EXPECT_TRUE(Item(*menu, "RetryFailedRows")->isEnabled());

  Item(*Menu(1), "ShowRowLog")->trigger();
  ASSERT_NE(window->RowLog(), nullptr);
  const QString log = window->RowLog()->Text();
  EXPECT_TRUE(log.contains("转换失败")) << log.toStdString();
  EXPECT_TRUE(log.contains("error")) << log.toStdString();
  // CopyAll puts the exact log text on the clipboard.
  window->RowLog()->CopyAll();
  EXPECT_EQ(QApplication::clipboard()->text(), log);

  Item(*Menu(0), "OpenOutputFolderOfRow")->trigger();
  ASSERT_FALSE(outside.Calls().empty());
  EXPECT_EQ(outside.Calls().back(), "open " + output);

  const std::string good = output + "/good.wav";
  const int64_t goodTime = MtimeNs(good);
  // Only failed rows go back to the ready state.
  Item(*Menu(-1), "RetryFailedRows")->trigger();
  EXPECT_EQ(Statuses(), QStringList({"完成", "准备"}));
  Button("btnStart")->click();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(MtimeNs(good), goodTime);  // the finished row did not run again
  // The settings are unchanged, so the row fails again.
  EXPECT_TRUE(window->Table().Failed(1));
}

// The child: the real window with a journal and a batch of several rows,
// left running until the parent kills it. It lives in the parent's home.
TEST(RecoveryChild, RunsABatchUntilKilled) {
  // Skipped unless the parent test sets the variable, so a normal run does nothing here.
  if (std::getenv("QUVEXA_RECOVERY_HOME") == nullptr) GTEST_SKIP() << "run by KilledWindowIsRestored";
  // Calling TestBody directly skips the fixture's SetUp, so the body builds the application,
  // libraries, inputs and window itself.
  struct Child : BatchTest {
    void TestBody() override {
      // HOME points at the parent's home, so the child keeps its journal where the parent polls
      // it.
      setenv("HOME", std::getenv("QUVEXA_RECOVERY_HOME"), 1);
      apptest::App();
      testsupport::LoadConverterLibraries();
      inputs = testsupport::MakeTempSubdir("child_inputs");
      window = std::make_unique<app::MainWindow>(testsupport::MakeTempSubdir("program"));
      window->show();
      window->ResumeJournal();
      AddRows({"a.avi", "b.avi", "c.avi", "d.avi", "e.avi"}, 3.0, 526);
      Button("btnStart")->click();
      // A long wait that keeps the batch running; the parent kills the child well before it ends.
      QTest::qWait(600000);
    }
  } child;
  child.TestBody();
}

TEST_F(RecoveryTest, KilledWindowIsRestored) {
  window->close();
  window.reset();
  // The child runs the same test binary again under a filter, so the process starts afresh rather
  // than continuing a forked copy of this one.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QUVEXA_RECOVERY_HOME", home.Path().c_str(), 1);
    char self[4096] = {};
    // readlink does not write a terminating zero; the zeroed buffer and the size minus one keep
    // one in place. Exit code 127 marks a failed start.
    if (::readlink("/proc/self/exe", self, sizeof self - 1) < 0) _exit(127);
    ::execl(self, self, "--gtest_filter=RecoveryChild.*", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed once the journal records a finished row and unfinished ones.
  const bool midBatch = QTest::qWaitFor(
      [] {
        const app::JournalRead read = ReadJournal();
        // Five rows with some finished and some not means the batch was stopped midway.
        return read.Status == app::JournalStatus::Ok && read.Contents.Rows.size() == 5 &&
               read.Contents.UnfinishedCount() > 0 && read.Contents.UnfinishedCount() < 5;
      },
      apptest::kBatchTimeoutMs);
  ::kill(pid, SIGKILL);
  // The child is reaped before midBatch is asserted, so it is collected even when that check
  // fails.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(midBatch);
  // The journal as it stood at the kill, used to compare each restored row.
  const app::JournalRead killed = ReadJournal();
  ASSERT_EQ(killed.Status, app::JournalStatus::Ok);

  Restart({true});
  ASSERT_EQ(window->Table().Rows(), 5);
  for (int row = 0; row < 5; ++row) {
    const app::JournalRow& before = killed.Contents.Rows[size_t(row)];
    // Each restored row is ready or finished according to its journal record and keeps its output
    // name.
    EXPECT_EQ(window->Table().Row(row).Status, before.Finished ? "完成" : "准备") << row;
    EXPECT_EQ(window->Table().Slot(row).Output.FileName, before.Output.FileName) << row;
  }
  Button("btnStart")->click();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Statuses(), QStringList({"完成", "完成", "完成", "完成", "完成"}));
  // Every row's landed output must exist as a file after the second run.
  for (int row = 0; row < 5; ++row)
    EXPECT_TRUE(QFileInfo(window->Table().Row(row).LandedOutput).isFile()) << row;
  // The killed run's unfinished output went with the next run in its folder.
  EXPECT_TRUE(Entries(QString::fromStdString(output)).filter(".part").isEmpty())
      << Entries(QString::fromStdString(output)).join(' ').toStdString();
}

}  // namespace
