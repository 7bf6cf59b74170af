// The converter converts the file each argument names, whatever the name
// holds, in either locale; an argument is a URL only with a scheme and "//"
// and no such file, and a URL whose server stays silent neither holds the
// converter against a signal nor for ever.
#include <signal.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/library_waits.h"
#include "profiles/file_names.h"
#include "program_checks.h"
#include "program_runner.h"
#include "support/hostile_names.h"
#include "support/silent_server.h"

namespace {

using clitest::Describe;
using clitest::TProgramResult;

// Converts every hostile name in one batch, once under a UTF-8 locale and once under kCLocale.
// Each output must be found under the name with its folder taken off and its extension changed to
// ".mkv", with a video stream exactly where the HostileName entry says the source has one.
TEST(CliNames, EachArgumentIsTheFileItNamesInEitherLocale) {
  const clitest::TEnvironment utf8Locale = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", ""}};
  testsupport::FolderScope here(testsupport::HostileNamesFolder());
  for (const clitest::TEnvironment* env : {&utf8Locale, &clitest::kCLocale}) {
    // at() throws if an environment lacks "LANG", so both environments in the list must define it.
    SCOPED_TRACE(env->at("LANG"));
    // A fresh folder for each locale, so that the count at the end sees only the files of this
    // pass.
    const std::string folder = testsupport::MakeTempSubdir("names");
    std::vector<std::string> args = {
        "-t", "none", "--ext", "mkv", "--options", "vcodec=copy<CRLF>acodec=copy", "-o", folder};
    for (const testsupport::HostileName& n : testsupport::HostileNames()) args.push_back(n.name);
    const TProgramResult r = clitest::RunConvert(args, *env);
    EXPECT_EQ(r.Status, 0) << Describe(r);
    for (const testsupport::HostileName& n : testsupport::HostileNames()) {
      const std::string output =
          folder + "/" + profiles::ChangeFileExt(profiles::ExtractFileName(n.name), ".mkv");
      const testsupport::MediaSummary written = testsupport::ReadMedia(output);
      ASSERT_TRUE(written.ok) << n.name << " -> " << output << ": " << written.error;
      EXPECT_EQ(written.count(AVMEDIA_TYPE_VIDEO), n.video ? 1 : 0) << n.name;
    }
    // An equal count shows the batch wrote nothing beyond the one file per name read above.
    EXPECT_EQ(clitest::FilesIn(folder).size(), testsupport::HostileNames().size()) << Describe(r);
  }
}

// The first converter is stopped with SIGTERM while it waits on the silent server and must exit
// with 128 + SIGTERM, that is 143. The second is left alone and must give up by itself with status
// 1, with the English timeout message and kTimedOutChinese.
TEST(CliNames, AUrlOfASilentServerEndsOnSigtermAndTimesOutWhenLeftAlone) {
  testsupport::SilentServer server;
  ASSERT_TRUE(server.Listening());
  const std::string folder = testsupport::MakeTempSubdir("silent");
  clitest::TProgram stopped({"-o", folder, server.Url("a.mp4")});
  // Waiting for the connection makes the signal arrive while the converter is blocked on the
  // server, not before it opens the URL.
  EXPECT_TRUE(server.WaitForConnection());
  kill(stopped.Pid(), SIGTERM);
  TProgramResult r = stopped.Wait(60);
  EXPECT_EQ(r.Status, 128 + SIGTERM) << Describe(r);

  // The 120 s wait leaves ample room beyond the 15 s timeout that the message below names.
  r = clitest::TProgram({"-o", folder, server.Url("b.mp4")}).Wait(120);
  EXPECT_EQ(r.Status, 1) << Describe(r);
  EXPECT_NE(r.Err.find(server.Url("b.mp4") + ": no answer for 15 s, timed out"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(kTimedOutChinese), std::string::npos) << r.Err;
  // Neither run, stopped or timed out, may leave an output behind.
  EXPECT_TRUE(clitest::FilesIn(folder).empty());
}

}  // namespace
