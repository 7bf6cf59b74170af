// The real window with a batch to run: rows added as a user adds them,
// the statuses, and waits for the batch's end.
#pragma once

#include <QFile>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/dialogs/format_chooser.h"
#include "app/dialogs/options_dialog.h"
#include "app/shell/main_window.h"
#include "app_test_support.h"
#include "platform/code_page.h"
#include "platform/recording_outside.h"
#include "support/media_libraries.h"
#include "support/test_media.h"

namespace apptest {

// Two minutes per wait, since batches convert real clips with the media libraries.
constexpr int kBatchTimeoutMs = 120000;

// Member order matters: home and dialogs are built before the window in SetUp, so HOME is
// redirected and the fake dialogs installed before the window exists, and both outlive it.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ensures the QApplication exists before any widget is made.
    apptest::App();
    testsupport::LoadConverterLibraries();
    inputs = testsupport::MakeTempSubdir("inputs");
    window = std::make_unique<app::MainWindow>(testsupport::MakeTempSubdir("program"));
    window->show();
    output = home.Path() + "/Video_Directory";
  }
  void TearDown() override {
    // Closed before reset so its close handling runs while the fake dialogs and home are still in
    // place.
    if (window) window->close();
    window.reset();
  }
  // Adds the clip under each name as the given type, with the defaults.
  void AddRows(const std::vector<std::string>& names, double seconds, int code) {
    for (const std::string& name : names) {
      const std::string path = inputs + "/" + name;
      // QFile::copy does not overwrite, so each name should be new in the fresh inputs folder.
      QFile::copy(QString::fromStdString(SmallClip(seconds)), QString::fromStdString(path));
      AddFile(path, code);
    }
    // Checks at least as many rows as names, and prints the window's log on failure.
    ASSERT_GE(window->Table().Rows(), int(names.size())) << window->LogText().join("\n").toStdString();
  }
  void AddFile(const std::string& path, int code) {
    // The queued path answers the open-file dialog that AddOneFile shows.
    dialogs.files.push_back(QString::fromStdString(path));
    app::FormatChooser* chooser = window->Chooser();
    app::OptionsDialog* options = window->Options();
    // Registered before AddOneFile because both dialogs are modal; the timers fire inside their
    // loops. The chooser's first row stands for code 500, so code 503 selects row 3.
    apptest::WhenShown(chooser, [chooser, code] {
      chooser->List(0)->setCurrentRow(code - 500);
      chooser->Next();
    });
    apptest::WhenShown(options, [options] { options->Confirm(); });
    window->AddOneFile();
  }
  QStringList Statuses() const {
    QStringList statuses;
    for (int row = 0; row < window->Table().Rows(); ++row) statuses << window->Table().Row(row).Status;
    return statuses;
  }
  QString Status(int row) const { return window->Table().Row(row).Status; }
  // qWaitFor keeps serving events while polling and returns false on timeout.
  bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kBatchTimeoutMs); }
  bool WaitForEnd() {
    // A batch that never started counts as ended at once.
    return WaitFor([this] { return !window->Runner().Running(); });
  }
  QToolButton* Button(const char* name) const { return window->findChild<QToolButton*>(name); }

  apptest::ScopedHome home;
  apptest::FakeDialogs dialogs;
  platform::RecordingOutside outside;
  std::string inputs;
  std::string output;
  std::unique_ptr<app::MainWindow> window;
};

}  // namespace apptest
