// The preview's picture area on a real X server (run under xvfb-run with
// the xcb platform; skipped elsewhere): a window that covered the paused
// picture leaves nothing behind when it goes.
#include <chrono>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/preview/preview_panel.h"
#include "app/shell/settings.h"
#include "app_test_support.h"
#include "platform/main_thread.h"
#include "player/player.h"
#include "support/media_libraries.h"
#include "support/test_media.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done() && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::ProcessPendingMessages();
    QTest::qWait(10);
  }
  return done();
}

// What the X server shows of the widget, sampled on a grid.
std::vector<QRgb> OnScreen(QWidget* widget) {
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  const QImage image =
      widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
  std::vector<QRgb> samples;
  for (int y = 10; y < image.height(); y += 20)
    for (int x = 10; x < image.width(); x += 20) samples.push_back(image.pixel(x, y) & 0xffffff);
  return samples;
}

TEST(PreviewOnX, ACoverOverThePausedPictureLeavesNothingBehind) {
  apptest::App();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (xcb platform)";
  testsupport::LoadPlayerLibraries();
  testsupport::MediaSpec spec;
  spec.container = "avi";
  spec.videoCodec = "mpeg4";
  spec.width = 176;
  spec.height = 144;
  spec.seconds = 2.0;
  const std::string clip = testsupport::CachedMedia("x_preview_clip.avi", spec);
  apptest::ScopedHome home;
  app::AppSettings settings(testsupport::MakeTempSubdir("program"));
  app::PreviewPanel panel(settings);
  panel.move(40, 40);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.OpenPreview(QString::fromStdString(clip));
  ASSERT_TRUE(WaitFor([&] { return panel.Player().State() == psPause; }));
  QWidget* area = panel.Video();
  std::vector<QRgb> shown;
  // The first picture once it is on the screen (not black everywhere).
  ASSERT_TRUE(WaitFor([&] {
    shown = OnScreen(area);
    return std::count(shown.begin(), shown.end(), QRgb(0)) < int(shown.size());
  }));
  QTest::qWait(200);
  shown = OnScreen(area);

  QWidget cover;
  cover.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  cover.setStyleSheet("background: #ff00ff;");
  cover.setGeometry(QRect(area->mapToGlobal(QPoint(0, 0)), area->size()));
  cover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
  QTest::qWait(200);
  cover.hide();
  EXPECT_TRUE(WaitFor([&] { return OnScreen(area) == shown; }, 3000));
  panel.ClosePreview();
}

}  // namespace
