// system.ini: first start, stored folders, fall-backs written back, and the
// user's configuration folder when the program folder is not writable.
#include "app/shell/settings.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app_test_support.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace {

using apptest::ScopedHome;

// A fresh ScopedHome and an empty program folder make a first start. There is no system.ini yet,
// so ReadOutputFolder falls back to Video_Directory under the home path, creates that folder and
// writes it into the OutPath key.
TEST(SettingsTest, FirstStartCreatesTheDefaultFolderAndTheFile) {
  ScopedHome home;
  const std::string program = testsupport::MakeTempSubdir("program");
  app::AppSettings settings(program);
  // This is checked before any read, because the read itself creates the file.
  ASSERT_FALSE(settings.IniExists());
  const std::string folder = settings.ReadOutputFolder();
  EXPECT_EQ(folder, home.Path() + "/Video_Directory");
  EXPECT_TRUE(platform::IsExistingFolder(folder));
  EXPECT_EQ(settings.IniPath(), program + "/system.ini");
  EXPECT_EQ(platform::IniFile(settings.IniPath()).ReadString("OutPath", "OutPath"), folder);
  // No skin is chosen yet, and reading the skin writes nothing.
  EXPECT_EQ(settings.SkinValue(), "Error");
  EXPECT_FALSE(platform::IniFile(settings.IniPath()).SectionExists("skin"));
}

TEST(SettingsTest, StoredFolderIsCreatedAndUnusableValuesFallBack) {
  ScopedHome home;
  const std::string program = testsupport::MakeTempSubdir("program");
  app::AppSettings settings(program);
  // A second IniFile on the same path writes system.ini directly, so each ReadOutputFolder call
  // sees values the settings object never wrote itself.
  platform::IniFile ini(settings.IniPath());

  const std::string wanted = home.Path() + "/a/b/c";
  ini.WriteString("OutPath", "OutPath", wanted);
  // A stored folder that does not exist yet is created with all its parents (a, b and c here) and
  // returned unchanged.
  EXPECT_EQ(settings.ReadOutputFolder(), wanted);
  EXPECT_TRUE(platform::IsExistingFolder(wanted));

  // The empty value and "Error" both count as unusable. Each is replaced by the default folder,
  // and the default is written back, so the next read finds a real path.
  for (const char* unusable : {"", "Error"}) {
    ini.WriteString("OutPath", "OutPath", unusable);
    EXPECT_EQ(settings.ReadOutputFolder(), home.Path() + "/Video_Directory") << unusable;
    EXPECT_EQ(ini.ReadString("OutPath", "OutPath"), home.Path() + "/Video_Directory");
  }
  // Only existing folders are stored.
  EXPECT_FALSE(settings.WriteOutputFolder(home.Path() + "/missing"));
  // This succeeds because the earlier read of wanted created the folder.
  EXPECT_TRUE(settings.WriteOutputFolder(wanted));
  EXPECT_EQ(ini.ReadString("OutPath", "OutPath"), wanted);
}

TEST(SettingsTest, SnapshotSettingsFallBackToBmpAndTheSnapshotFolder) {
  ScopedHome home;
  app::AppSettings settings(testsupport::MakeTempSubdir("program"));
  EXPECT_EQ(settings.ReadSnapshotFormat(), "BMP");
  platform::IniFile ini(settings.IniPath());
  EXPECT_EQ(ini.ReadString("SnapShot", "Picture"), "BMP");
  ini.WriteString("SnapShot", "Picture", "PNG");
  EXPECT_EQ(settings.ReadSnapshotFormat(), "PNG");
  ini.WriteString("SnapShot", "Picture", "TIFF");
  EXPECT_EQ(settings.ReadSnapshotFormat(), "BMP");
  EXPECT_EQ(ini.ReadString("SnapShot", "Picture"), "BMP");
  const std::string snapshots = settings.ReadSnapshotFolder();
  EXPECT_EQ(snapshots, home.Path() + "/Video_Directory/快照");
  EXPECT_TRUE(platform::IsExistingFolder(snapshots));
}

TEST(SettingsTest, UnwritableProgramFolderKeepsSettingsInTheConfigurationFolder) {
  ScopedHome home;
  const std::string program = testsupport::MakeTempSubdir("installed");
  // The second constructor argument answers whether a folder may be written. Answering false for
  // every path sends system.ini to .config/quvexa under the home path and leaves the program
  // folder without a file.
  app::AppSettings settings(program, [](const std::string&) { return false; });
  EXPECT_EQ(settings.IniPath(), home.Path() + "/.config/quvexa/system.ini");
  EXPECT_EQ(settings.ReadOutputFolder(), home.Path() + "/Video_Directory");
  EXPECT_TRUE(platform::IsExistingFile(home.Path() + "/.config/quvexa/system.ini"));
  EXPECT_FALSE(platform::IsExistingFile(program + "/system.ini"));

  // XDG_CONFIG_HOME, when set, takes the place of ~/.config.
  const std::string config = testsupport::MakeTempSubdir("config");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The object was built before the variable was set, yet IniPath follows it. The path is
  // therefore worked out from the environment at each call.
  EXPECT_EQ(settings.IniPath(), config + "/quvexa/system.ini");
}

TEST(SettingsTest, InstalledProgramFolderIsNeverWrittenEvenWhenWritable) {
  // An installed layout: <prefix>/bin beside <prefix>/share/quvexa, both
  // writable by the user who runs the test (root in CI, as with /usr/bin).
  ScopedHome home;
  // Cleared so the path falls back to .config under the home path, whatever an earlier test left
  // set.
  unsetenv("XDG_CONFIG_HOME");
  const std::string prefix = testsupport::MakeTempSubdir("prefix");
  std::filesystem::create_directories(prefix + "/bin");
  std::filesystem::create_directories(prefix + "/share/quvexa");
  // No checker is passed here. A bin folder beside share/quvexa still sends the file to the
  // configuration folder, even though bin is writable.
  app::AppSettings settings(prefix + "/bin");
  EXPECT_EQ(settings.IniPath(), home.Path() + "/.config/quvexa/system.ini");
  // This read is the step that would write the fall-back folder into system.ini, so it proves bin
  // stays untouched.
  settings.ReadOutputFolder();
  EXPECT_FALSE(platform::IsExistingFile(prefix + "/bin/system.ini"));
}

}  // namespace
