// A task converts the file a name names, into the file its output names,
// whatever the names hold and in either locale; a task waiting for a silent
// server ends when it is stopped.
#include <atomic>
#include <string>
#include <thread>

#include "context_fixture.h"
#include "convert_support.h"
#include "media/library_waits.h"
#include "media/wide_protocol.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "support/hostile_names.h"
#include "support/silent_server.h"
#include "support/watchdog.h"

namespace {

using enginetest::ContextTest;

using FileNamesTest = ContextTest;

TEST(FileNames, AConversionReadsTheNamedFileIntoTheNamedOutput) {
  const std::string folder = testsupport::HostileNamesFolder();
  testsupport::FolderScope here(folder);
  TOutputOptions copy;
  copy.ExtraOptions = "vcodec=copy<CRLF>acodec=copy";
  int count = 0;
  for (const char* localeName : {"C.UTF-8", "C"}) {
    testsupport::LocaleScope locale(localeName);
    ASSERT_TRUE(locale.ok()) << localeName;
    for (const testsupport::HostileName& n : testsupport::HostileNames()) {
      SCOPED_TRACE(std::string(localeName) + ": " + n.name);
      // "file:N.mkv" is that file, not "N.mkv".
      const std::string output = "file:" + std::to_string(++count) + ".mkv";
      ASSERT_EQ(converttest::Convert(n.name, output, copy).error, "");
      const testsupport::MediaSummary written = testsupport::ReadMedia(folder + "/" + output);
      ASSERT_TRUE(written.ok) << written.error;
      EXPECT_EQ(written.count(AVMEDIA_TYPE_VIDEO), n.video ? 1 : 0);
      EXPECT_FALSE(platform::IsExistingFile(folder + "/" + std::to_string(count) + ".mkv"));
    }
  }
}

TEST_F(FileNamesTest, ATaskWaitingForASilentServerEndsWhenStopped) {
  testsupport::SilentServer server;
  ASSERT_TRUE(server.Listening());
  SetNetworkTimeoutSeconds(3600);  // only the stop can end the wait
  testsupport::Watchdog watchdog("a stopped open of a silent server", 60);
  std::atomic<bool> done{false};
  bool opened = true;
  std::thread opener([&] {
    opened = task.OpenInputFile(UrlName(platform::Widen(server.Url("a.mp4"))));
    done = true;
  });
  EXPECT_TRUE(server.WaitForConnection());
  task.RequestStop(false);
  platform::WaitServingMainThread([&] { return done.load(); }, 5);
  opener.join();
  SetNetworkTimeoutSeconds(0);
  EXPECT_FALSE(opened);
  EXPECT_NE(task.LastOpenError().find("stopped while opening"), std::string::npos) << task.LastOpenError();
}

}  // namespace
