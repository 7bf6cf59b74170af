// The player opens the file a name names, whatever the name holds, in
// either locale.
#include <string>

#include <gtest/gtest.h>

#include "player_fixture.h"
#include "support/hostile_names.h"

namespace {

TEST_F(PlayerTest, TheNamedFileOpensWhateverItsNameHolds) {
  testsupport::FolderScope here(testsupport::HostileNamesFolder());
  for (const char* localeName : {"C.UTF-8", "C"}) {
    testsupport::LocaleScope locale(localeName);
    ASSERT_TRUE(locale.ok()) << localeName;
    for (const testsupport::HostileName& n : testsupport::HostileNames()) {
      SCOPED_TRACE(std::string(localeName) + ": " + n.name);
      opened = FileOpenRecord{};
      ASSERT_TRUE(Open(n.name, true)) << player->LastErrMsg();
      EXPECT_EQ(opened.frameWidth > 0, n.video) << opened.frameWidth;
      player->Stop(true);
    }
  }
}

}  // namespace
