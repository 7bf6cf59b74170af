// The preview panel with the player on SDL's dummy drivers: opening paused on
// the first picture, snapshots named, saved and read back in each format,
// the snapshot settings with their fall-backs, the buttons and the seek bar.
#include "app/preview/preview_panel.h"

#include <chrono>
#include <fstream>

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "app/preview/preview_buttons.h"
#include "app/shell/settings.h"
#include "app_test_support.h"
#include "decoded_image.h"
#include "platform/ini_file.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/recording_outside.h"
#include "player/player.h"
#include "support/media_libraries.h"
#include "support/test_media.h"

namespace {

using apptest::App;

// Status text the panel must show after every saved snapshot; it is compared verbatim, so any
// change to the panel's wording has to be made here as well.
constexpr char kSnapshotText[] = "已经为您捕获视频快照，您可以点击“快照设置”按钮打开快照目录查看图片。";

// Asks the test-media support for a two-second 176x144 MPEG-4 AVI with one PCM audio stream, under
// a fixed name; later checks rely on these numbers, such as a duration above 1900000 and snapshot
// pictures of 176x144.
std::string Clip() {
  testsupport::MediaSpec spec;
  spec.container = "avi";
  spec.videoCodec = "mpeg4";
  spec.width = 176;
  spec.height = 144;
  spec.audioCodecs = {"pcm_s16le"};
  spec.seconds = 2.0;
  return testsupport::CachedMedia("panel_clip.avi", spec);
}

// Each test gets a new settings object rooted in a fresh temporary program folder, a shown panel
// whose hooks record into the fixture's fields, and a copy of the clip named a.avi, so snapshot
// names start with "a_".
class PreviewPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    testsupport::LoadPlayerLibraries();
    program = testsupport::MakeTempSubdir("program");
    settings = std::make_unique<app::AppSettings>(program);
    panel = std::make_unique<app::PreviewPanel>(*settings);
    app::PreviewPanel::Hooks hooks;
    // The hooks capture this. Members are destroyed in reverse order, which means log and status
    // would go before panel; TearDown therefore resets panel first so no hook can outlive what it
    // writes to.
    hooks.Log = [this](const std::string& line) { log.push_back(line); };
    hooks.ShowStatus = [this](const QString& text) { status = text; };
    hooks.FocusList = [this] { ++focusCalls; };
    // The hook reads the field each time it is called, so a test can clear rowSelected partway
    // through and change what the panel sees, as the Stop-button test does.
    hooks.RowSelected = [this] { return rowSelected; };
    panel->SetHooks(hooks);
    panel->show();
    // The clip under the name a user gave it.
    input = testsupport::MakeTempSubdir("inputs") + "/a.avi";
    // The panel is given a copy rather than the cached file, so the input carries the name a, from
    // which snapshot names a_1, a_2 and so on are built.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Clip()), QString::fromStdString(input)));
  }
  void TearDown() override {
    panel.reset();
    settings.reset();
  }

  // Serves main-thread work until done() holds or timeoutMs has passed, then evaluates done() once
  // more, so the result reports the final state rather than whether the deadline was reached.
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    platform::WaitServingMainThread([&] { return done() || std::chrono::steady_clock::now() > until; }, 5);
    return done();
  }
  // Opens the input and waits until its first picture is held.
  void OpenPaused() {
    panel->OpenPreview(QString::fromStdString(input));
    // Opening completes while the main thread is served; psPause is taken as the sign that the
    // first picture is held. On failure the collected log is printed to show why the open stalled.
    ASSERT_TRUE(WaitFor([&] { return panel->Player().State() == psPause; })) << ::testing::PrintToString(log);
  }
  // Default snapshot folder under the scoped home; saved paths and the stored Dir setting are
  // compared against it.
  std::string SnapshotFolder() const { return home.Path() + "/Video_Directory/快照"; }
  // Looks only inside the snapshot menu's submenus and returns the text of the first checked
  // entry, or an empty string when none is checked.
  QString CheckedFormat() const {
    for (QAction* a : panel->SnapshotMenu()->actions())
      if (a->menu())
        for (QAction* entry : a->menu()->actions())
          if (entry->isChecked()) return entry->text();
    return {};
  }
  // Matches exact text at the top level or one submenu deep and returns nullptr when nothing
  // matches; callers that call trigger() on the result directly assume the entry exists.
  QAction* MenuEntry(const QString& text) const {
    for (QAction* a : panel->SnapshotMenu()->actions()) {
      if (a->text() == text) return a;
      if (a->menu())
        for (QAction* entry : a->menu()->actions())
          if (entry->text() == text) return entry;
    }
    return nullptr;
  }
  // A new IniFile object on each call, so every read or write here goes to the settings file by
  // its path, the same one the panel uses.
  platform::IniFile Ini() const { return platform::IniFile(settings->IniPath()); }

  apptest::ScopedHome home;
  platform::RecordingOutside outside;
  apptest::FakeDialogs dialogs;
  std::string program, input;
  std::unique_ptr<app::AppSettings> settings;
  std::unique_ptr<app::PreviewPanel> panel;
  std::vector<std::string> log;
  QString status;
  int focusCalls = 0;
  // Starts true, so the Stop button acts by default; one test clears it to check that Stop is then
  // ignored.
  bool rowSelected = true;
};

TEST_F(PreviewPanelTest, OpensPausedOnTheFirstPictureAndSetsTheSeekBar) {
  // A non-zero value is set first, so the later expectation of 0 shows that opening resets the
  // seek bar.
  panel->SeekBar()->setValue(100);
  OpenPaused();
  // The video area is expected at 313x190, not the clip's 176x144, and the seek bar's maximum of
  // 313 matches that width.
  EXPECT_EQ(panel->Video()->size(), QSize(313, 190));
  EXPECT_TRUE(panel->Video()->Screen()->isVisible());
  // The two-second clip must report more than 1900000, the same unit as the 1000000 seek used in
  // the button test.
  EXPECT_GT(panel->PreviewDuration(), 1900000);
  EXPECT_EQ(panel->SeekBar()->maximum(), 313);
  EXPECT_EQ(panel->SeekBar()->tickInterval(), 5);
  EXPECT_EQ(panel->SeekBar()->value(), 0);
  // Starts at -1 so that a pts left untouched by CurrentFrame fails the check.
  int64_t pts = -1;
  panel->Player().CurrentFrame(pts);
  EXPECT_EQ(pts, 0);

  panel->ClosePreview();
  EXPECT_FALSE(panel->Video()->Screen()->isVisible());
  EXPECT_EQ(panel->Player().State(), psStop);
}

TEST_F(PreviewPanelTest, TwoBmpSnapshotsAreNumberedAndShowTheDecodedPicture) {
  OpenPaused();  // no sounds/cam.wav yet
  const QString first = panel->TakeSnapshot();
  EXPECT_EQ(status, kSnapshotText);
  // No sound file exists yet, so nothing is recorded as played, yet the snapshot is still saved
  // and the status is shown.
  EXPECT_TRUE(outside.Calls().empty());  // no sound file, still saved

  QDir().mkpath(QString::fromStdString(program + "/sounds"));
  // The file only needs to exist; its path then appears in the recorder as "sound <path>".
  std::ofstream(program + "/sounds/cam.wav") << "RIFF";
  const QString second = panel->TakeSnapshot();
  // Numbering goes per base name in the default folder, in BMP when no format has been chosen:
  // a_1, then a_2.
  EXPECT_EQ(first.toStdString(), SnapshotFolder() + "/a_1.bmp");
  EXPECT_EQ(second.toStdString(), SnapshotFolder() + "/a_2.bmp");
  EXPECT_EQ(outside.Calls(), std::vector<std::string>({"sound " + program + "/sounds/cam.wav"}));
  // Taking a snapshot writes both the folder and the format back to the settings file.
  EXPECT_EQ(Ini().ReadString("SnapShot", "Dir"), SnapshotFolder());
  EXPECT_EQ(Ini().ReadString("SnapShot", "Picture"), "BMP");

  // The saved picture is the file's first picture, decoded independently.
  int width = 0, height = 0;
  // The first frame is decoded independently, with packed rows of width*3 bytes. A mean difference
  // below 2.0 allows small conversion rounding but catches a wrong frame.
  const auto frames = testsupport::DecodeVideoFrames(input, 1, &width, &height);
  ASSERT_EQ(frames.size(), 1u);
  const apptest::DecodedImage saved = apptest::DecodeBmp(second.toStdString());
  EXPECT_LT(apptest::MeanDifference(saved, frames[0].data(), width, height, width * 3), 2.0);
}

// For each format entry, the test checks the stored setting, the file extension, that the file
// decodes, and that the picture has the clip's 176x144 size rather than the 313x190 of the video
// area.
TEST_F(PreviewPanelTest, EachFormatFromTheMenuDecodesToThePictureSize) {
  OpenPaused();
  const struct {
    const char* entry;
    const char* stored;
    const char* extension;
    apptest::DecodedImage (*decode)(const std::string&);
  } cases[] = {{"JPG图片", "JPG", ".jpg", apptest::DecodeJpeg},
               {"GIF图片", "GIF", ".gif", apptest::DecodeGif},
               {"PNG图片", "PNG", ".png", apptest::DecodePng}};
  for (const auto& c : cases) {
    QAction* entry = MenuEntry(QString::fromUtf8(c.entry));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_EQ(Ini().ReadString("SnapShot", "Picture"), c.stored);
    const std::string path = panel->TakeSnapshot().toStdString();
    // Each format starts again at a_1, because the files already saved have other extensions.
    EXPECT_EQ(path, SnapshotFolder() + "/a_1" + c.extension);
    const apptest::DecodedImage image = c.decode(path);
    ASSERT_TRUE(image.ok) << path;
    EXPECT_EQ(image.width, 176);
    EXPECT_EQ(image.height, 144);
    EXPECT_EQ(CheckedFormat(), QString::fromUtf8(c.entry));
  }
}

TEST_F(PreviewPanelTest, UnknownOrMissingSettingsFallBackAndAreWrittenBack) {
  OpenPaused();
  // PNG is chosen first, so a BMP result afterwards must come from falling back on the unknown
  // value, not from an earlier choice.
  MenuEntry("PNG图片")->trigger();
  // These values are written between calls; the expectations below show that TakeSnapshot reads
  // the settings again at each call.
  Ini().WriteString("SnapShot", "Picture", "TIFF");
  Ini().WriteString("SnapShot", "Dir", "Error");
  const std::string path = panel->TakeSnapshot().toStdString();
  // "TIFF" falls back to BMP and "Error" falls back to the default folder; both fallbacks are
  // stored again, and the menu marks BMP.
  EXPECT_EQ(path, SnapshotFolder() + "/a_1.bmp");
  EXPECT_EQ(Ini().ReadString("SnapShot", "Picture"), "BMP");
  EXPECT_EQ(Ini().ReadString("SnapShot", "Dir"), SnapshotFolder());
  EXPECT_EQ(CheckedFormat(), "BMP图片");

  // A stored folder that is missing is created.
  const std::string chosen = home.Path() + "/shots/new";
  // This folder does not exist yet; the snapshot call creates it and saves a_1.bmp there.
  Ini().WriteString("SnapShot", "Dir", chosen);
  EXPECT_EQ(panel->TakeSnapshot().toStdString(), chosen + "/a_1.bmp");
}

TEST_F(PreviewPanelTest, NothingOpenSavesNothingAndAFailedOpenGoesToTheLog) {
  // The sound file is present, so an empty call list afterwards shows that nothing is played while
  // no file is open.
  QDir().mkpath(QString::fromStdString(program + "/sounds"));
  std::ofstream(program + "/sounds/cam.wav") << "RIFF";
  EXPECT_TRUE(panel->TakeSnapshot().isEmpty());
  EXPECT_TRUE(status.isEmpty());
  EXPECT_TRUE(outside.Calls().empty());
  EXPECT_TRUE(QDir(QString::fromStdString(SnapshotFolder())).isEmpty());

  const std::string garbage = testsupport::GarbageFile("panel_garbage.avi", 4096);
  panel->OpenPreview(QString::fromStdString(garbage));
  ASSERT_FALSE(log.empty());
  // A failed open passes the player's own error message to the Log hook as the last line.
  EXPECT_EQ(log.back(), panel->Player().LastErrMsg());
  EXPECT_FALSE(panel->Video()->Screen()->isVisible());
  EXPECT_TRUE(panel->TakeSnapshot().isEmpty());
}

TEST_F(PreviewPanelTest, ButtonsDriveThePlayer) {
  OpenPaused();
  // Play and Pause each call FocusList once, hence the count of 2; their state change is checked
  // immediately, with no waiting.
  QTest::mouseClick(panel->findChild<app::ImageButton*>("PlayButton"), Qt::LeftButton);
  EXPECT_EQ(panel->Player().State(), psResume);
  QTest::mouseClick(panel->findChild<app::ImageButton*>("PauseButton"), Qt::LeftButton);
  EXPECT_EQ(panel->Player().State(), psPause);
  EXPECT_EQ(focusCalls, 2);

  auto* mute = panel->findChild<app::ImageButton*>("MuteButton");
  QTest::mouseClick(mute, Qt::LeftButton);
  EXPECT_TRUE(panel->Player().Mute());
  // The mute button's glyph follows the player's mute state on each click.
  EXPECT_EQ(mute->Glyph(), app::PreviewGlyph::Muted);
  QTest::mouseClick(mute, Qt::LeftButton);
  EXPECT_FALSE(panel->Player().Mute());
  EXPECT_EQ(mute->Glyph(), app::PreviewGlyph::Sound);

  // Stop returns to the start, paused; without a selected row it does nothing.
  panel->Player().Seek(0, true, 1000000);
  QTest::mouseClick(panel->findChild<app::ImageButton*>("StopButton"), Qt::LeftButton);
  // The result of Stop is only reached after waiting, unlike Play and Pause.
  ASSERT_TRUE(WaitFor([&] { return panel->Player().State() == psPause; }));
  int64_t pts = -1;
  panel->Player().CurrentFrame(pts);
  EXPECT_EQ(pts, 0);
  // With no row selected, Stop is ignored and the player stays in psResume.
  rowSelected = false;
  panel->Player().Resume();
  QTest::mouseClick(panel->findChild<app::ImageButton*>("StopButton"), Qt::LeftButton);
  EXPECT_EQ(panel->Player().State(), psResume);
}

TEST_F(PreviewPanelTest, ReleasingTheSeekBarPlaysFromThatPosition) {
  OpenPaused();
  QSlider* bar = panel->SeekBar();
  // The point three quarters across, e.g. 234 of a 313-pixel bar, must land at a value above 200.
  const QPoint at(bar->width() * 3 / 4, bar->height() / 2);
  QTest::mousePress(bar, Qt::LeftButton, {}, at);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
  EXPECT_GT(bar->value(), 200);
  EXPECT_EQ(panel->Player().State(), psResume);
  // Example: a duration of 2000000 with value 235 out of 313 gives 2000000*235/313 = 1501597.
  const int64_t target = panel->PreviewDuration() * bar->value() / bar->maximum();
  // The picture moves to the key picture before the target, then on.
  ASSERT_TRUE(WaitFor([&] {
    int64_t pts = -1;
    panel->Player().CurrentFrame(pts);
    // The 500000 margin allows for playback restarting at the key picture before the target.
    return pts >= target - 500000;
  })) << target;
}

TEST_F(PreviewPanelTest, SnapshotMenuFoldersAndHighlightedButtons) {
  // Opening the folder creates it when it is missing and passes it to the recorder as "open
  // <folder>".
  MenuEntry("打开快照目录")->trigger();
  EXPECT_EQ(outside.Calls(), std::vector<std::string>({"open " + SnapshotFolder()}));
  EXPECT_TRUE(platform::IsExistingFolder(SnapshotFolder()));

  // No folder is queued in the fake dialogs, so the chooser returns nothing and the stored Dir
  // stays unchanged.
  MenuEntry("设置快照目录")->trigger();  // cancelled
  EXPECT_EQ(dialogs.folderTitles, QStringList({"选择快照文件存放目录"}));
  EXPECT_EQ(Ini().ReadString("SnapShot", "Dir"), SnapshotFolder());
  const std::string chosen = testsupport::MakeTempSubdir("chosen");
  // The queued folder answers the next chooser, and it is stored as Dir.
  dialogs.folders.push_back(QString::fromStdString(chosen));
  MenuEntry("设置快照目录")->trigger();
  EXPECT_EQ(Ini().ReadString("SnapShot", "Dir"), chosen);

  // The highlighted pictures differ from the resting ones, and muted from sound.
  for (auto glyph : {app::PreviewGlyph::Play, app::PreviewGlyph::Sound, app::PreviewGlyph::Muted})
    EXPECT_NE(app::PreviewButtonPicture(glyph, false).toImage(),
              app::PreviewButtonPicture(glyph, true).toImage());
  // The resting Sound and Muted pictures must differ as well.
  EXPECT_NE(app::PreviewButtonPicture(app::PreviewGlyph::Sound, false).toImage(),
            app::PreviewButtonPicture(app::PreviewGlyph::Muted, false).toImage());
  auto* play = panel->findChild<app::ImageButton*>("PlayButton");
  // Sending enter and leave events directly toggles the button's Hot state without moving a real
  // pointer.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(play, &enter);
  EXPECT_TRUE(play->Hot());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(play, &leave);
  EXPECT_FALSE(play->Hot());
}

}  // namespace
