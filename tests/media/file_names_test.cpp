// The probe opens the file a name names, whatever the name holds, in either
// locale; a URL is opened only when the caller says it is one, and a silent
// server cannot hold the probe for ever.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "media/av_probe.h"
#include "media/library_waits.h"
#include "media/wide_protocol.h"
#include "platform/code_page.h"
#include "platform/main_thread.h"
#include "support/hostile_names.h"
#include "support/media_libraries.h"
#include "support/silent_server.h"
#include "support/watchdog.h"

namespace {

// Every hostile name is tried under a UTF-8 locale and under the plain C locale. For each one, the
// stream count, the name the probe keeps and the File Name line of the info text must all match.
TEST(FileNames, TheProbeOpensTheNamedFileInEitherLocale) {
  testsupport::LoadConverterLibraries();
  testsupport::FolderScope here(testsupport::HostileNamesFolder());
  for (const char* localeName : {"C.UTF-8", "C"}) {
    testsupport::LocaleScope locale(localeName);
    // A missing locale fails the test for that locale instead of skipping it.
    ASSERT_TRUE(locale.ok()) << localeName;
    for (const testsupport::HostileName& n : testsupport::HostileNames()) {
      // The loop covers many cases, so each failure is labelled with its locale and name.
      SCOPED_TRACE(std::string(localeName) + ": " + n.name);
      const std::wstring name = platform::Widen(n.name);
      TAVProbe probe;
      ASSERT_TRUE(probe.LoadFile(name)) << probe.LastErrMsg();
      EXPECT_EQ(probe.VideoStreamCount(), n.video ? 1 : 0);
      EXPECT_EQ(probe.FileName(), name);
      // The info text uses CRLF line ends and shows the name in its narrow form, n.name.
      EXPECT_NE(probe.InfoText().find("File Name: " + n.name + "\r\n"), std::string::npos);
    }
  }
}

class SilentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::LoadConverterLibraries();
    ASSERT_TRUE(server.Listening());
  }
  // The timeout and the stop of all waits are set through free functions, not on a probe. Putting
  // both back keeps the stop issued by this test from reaching later tests of the program.
  void TearDown() override {
    SetNetworkTimeoutSeconds(0);
    ResumeLibraryWaits();
  }
  testsupport::SilentServer server;
};

TEST_F(SilentServerTest, TheProbeOfAUrlTimesOutAndAStopOfAllWaitsEndsItAtOnce) {
  SetNetworkTimeoutSeconds(1);
  TAVProbe probe;
  {
    // The first load is guarded by a 60-second limit, so a probe that ignored the 1 s timeout is
    // reported instead of hanging the run.
    testsupport::Watchdog watchdog("probe of a silent server", 60);
    // UrlName marks the string as a URL; without it the name would be opened as a file.
    EXPECT_FALSE(probe.LoadFile(UrlName(platform::Widen(server.Url("a.mp4")))));
  }
  EXPECT_TRUE(IsTimedOutText(probe.LastErrMsg())) << probe.LastErrMsg();
  EXPECT_NE(probe.LastErrMsg().find("no answer for 1 s"), std::string::npos) << probe.LastErrMsg();

  // With a one-hour timeout, the second load can end only through StopAllLibraryWaits, not by
  // timing out.
  SetNetworkTimeoutSeconds(3600);
  testsupport::Watchdog watchdog("probe of a silent server after a stop", 60);
  bool loaded = true;
  std::atomic<bool> done{false};
  std::thread prober([&] {
    loaded = probe.LoadFile(UrlName(platform::Widen(server.Url("b.mp4"))));
    done = true;
  });
  while (server.Connections() < 2) std::this_thread::yield();
  StopAllLibraryWaits();
  // The probe's log line travels through the main thread.
  platform::WaitServingMainThread([&] { return done.load(); }, 5);
  prober.join();
  EXPECT_FALSE(loaded);
  EXPECT_NE(probe.LastErrMsg().find("stopped"), std::string::npos) << probe.LastErrMsg();
}

}  // namespace
