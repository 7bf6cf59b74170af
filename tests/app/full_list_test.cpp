// A full list under a desktop session's usual open-file limit: every row
// keeps its engine task with its input open, so 501 rows must fit in 1024
// descriptors, the 502nd file is refused with the "list full" message, and
// the full list still converts.
#include <sys/resource.h>
#include <unistd.h>

#include <QListWidget>
#include <QStringList>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/dialogs/format_chooser.h"
#include "app/dialogs/options_dialog.h"
#include "app/jobs/batch_runner.h"
#include "app/jobs/job_creation.h"
#include "app/preview/preview_panel.h"
#include "app/shell/main_window.h"
#include "app_test_support.h"
#include "engine/transcoder.h"
#include "platform/recording_outside.h"
#include "support/media_libraries.h"

namespace {

// The soft RLIMIT_NOFILE lowered to a value for the test's lifetime.
class ScopedOpenFileLimit {
 public:
  explicit ScopedOpenFileLimit(rlim_t soft) {
    ok_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0 && saved_.rlim_max >= soft;
    if (!ok_) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~ScopedOpenFileLimit() {
    if (ok_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST(FullListTest, FiveHundredAndOneRowsFitInADesktopOpenFileLimit) {
  apptest::App();
  testsupport::LoadConverterLibraries();
  apptest::ScopedHome home;
  apptest::FakeDialogs dialogs;
  platform::RecordingOutside outside;
  ScopedOpenFileLimit limit(1024);
  if (!limit.Ok()) GTEST_SKIP() << "the hard open-file limit is below 1024";

  // Hard links of one short clip: 501 inputs for the price of one.
  const std::string clip = apptest::SmallClip(0.2);
  const std::string inputs = testsupport::MakeTempSubdir("full");
  QStringList files;
  for (int i = 0; i <= app::JobTable::kSlotCount; ++i) {
    const std::string path = inputs + "/clip" + std::to_string(i) + ".avi";
    ASSERT_EQ(link(clip.c_str(), path.c_str()), 0) << path;
    files << QString::fromStdString(path);
  }
  const QString extra = files.takeLast();

  auto window = std::make_unique<app::MainWindow>(testsupport::MakeTempSubdir("program"));
  window->show();
  app::FormatChooser* chooser = window->Chooser();
  app::OptionsDialog* options = window->Options();
  apptest::WhenShown(chooser, [chooser] {
    chooser->List(0)->setCurrentRow(526 - 500);
    chooser->Next();
  });
  apptest::WhenShown(options, [options] { options->Confirm(); });
  window->AddDroppedFiles(files);
  ASSERT_EQ(window->Table().Rows(), app::JobTable::kSlotCount) << window->LogText().join("\n").toStdString();
  // Only the row selected at the end, the last one added, is previewed.
  EXPECT_EQ(window->SelectedRow(), app::JobTable::kSlotCount - 1);
  EXPECT_EQ(window->Preview()->OpenFile(), files.first());
  EXPECT_EQ(window->Engine().TasksCount(), app::JobTable::kSlotCount);
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.Texts().join("\n").toStdString();

  window->AddDroppedFiles({extra});
  EXPECT_EQ(window->Table().Rows(), app::JobTable::kSlotCount);
  EXPECT_EQ(dialogs.Texts(), QStringList({app::kTableFullMessage}));

  // The batch re-creates all 501 tasks, converts the first row, and stops.
  window->findChild<QToolButton*>("btnStart")->click();
  ASSERT_TRUE(window->Runner().Running()) << dialogs.Texts().join("\n").toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->Table().Row(0).Status == "完成"; }, 60000));
  window->findChild<QToolButton*>("btnStop")->click();  // the question is answered "确定"
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->Runner().Running(); }, 60000));
  EXPECT_EQ(window->Table().Row(0).Status, "完成");
  EXPECT_EQ(window->Engine().TasksCount(), 0);
  window->close();
}

}  // namespace
