// Moving a finished file onto its name: never through a link, never over
// what appeared meanwhile unless asked, and leftovers of dead writers only.
#include "platform/file_landing.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace {

using platform::TNameHolder;

// Opens, writes and closes the file in one statement, so the whole text is on disk before any
// later Read of the same path.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Copies the whole stream buffer into a string; a missing file gives an empty string rather than
// an error.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A finished temporary file beside `finalPath` holding `text`.
std::string Finished(const std::string& finalPath, const std::string& text) {
  std::string temp, error;
  // Creates the temporary in the same folder as finalPath and fills temp with its name; a negative
  // descriptor comes with the reason in error.
  const int fd = platform::CreateTemporaryBeside(finalPath, temp, error);
  EXPECT_GE(fd, 0) << error;
  EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  ::close(fd);
  return temp;
}

// Each test gets a fresh folder from MakeTempSubdir, so names such as a.mp4 start out free.
class FileLanding : public ::testing::Test {
 protected:
  std::string folder = testsupport::MakeTempSubdir("landing");
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  // Lands a finished temporary onto finalName. landed receives the name actually used, which
  // differs from finalName when the name is taken and overwrite is false. A failure's reason goes
  // to lastError for assertion messages.
  bool Land(const std::string& finalName, const std::string& text, bool overwrite, std::string& landed) {
    std::string error;
    const bool ok =
        platform::LandFile(Finished(Path(finalName), text), Path(finalName), overwrite, landed, error);
    if (!ok) lastError = error;
    return ok;
  }
  std::string lastError;
};

TEST_F(FileLanding, ATakenNameGetsTheNextFreeNumberUnlessOverwriting) {
  std::string landed;
  ASSERT_TRUE(Land("a.mp4", "first", false, landed));
  EXPECT_EQ(landed, Path("a.mp4"));
  // Another writer holds the first numbered name, so the next landing must skip taken numbers
  // instead of counting its own landings: 1 is taken, so 2 is used.
  Write(Path("a(New_1).mp4"), "someone else's");
  ASSERT_TRUE(Land("a.mp4", "second", false, landed));
  EXPECT_EQ(landed, Path("a(New_2).mp4"));
  // A name that is already numbered counts from its stem.
  ASSERT_TRUE(Land("a(New_2).mp4", "third", false, landed));
  // The stem of a(New_2).mp4 is a, and numbers 1 and 2 are taken, so the result is a(New_3).mp4
  // rather than a name with a second suffix.
  EXPECT_EQ(landed, Path("a(New_3).mp4"));
  EXPECT_EQ(Read(Path("a.mp4")), "first");
  EXPECT_EQ(Read(Path("a(New_1).mp4")), "someone else's");

  // With overwrite the taken name itself is replaced and no number is added.
  ASSERT_TRUE(Land("a.mp4", "replaced", true, landed));
  EXPECT_EQ(landed, Path("a.mp4"));
  EXPECT_EQ(Read(Path("a.mp4")), "replaced");
}

// Links and pipes are entries: overwriting replaces the entry and never
// writes through it; without overwriting they hold the name like a file.
TEST_F(FileLanding, LinksAndPipesAreReplacedAsEntriesNeverWrittenThrough) {
  // The target sits in another folder, so any write through a link would show in its content at
  // the end.
  const std::string outside = testsupport::MakeTempSubdir("outside") + "/target.mp4";
  Write(outside, "precious");
  ASSERT_EQ(::symlink(outside.c_str(), Path("link.mp4").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent/dangling.mp4", Path("dangling.mp4").c_str()), 0);
  // The hard link shares its contents with outside, so only replacing the folder entry keeps
  // "precious" unchanged.
  ASSERT_EQ(::link(outside.c_str(), Path("hard.mp4").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo.mp4").c_str(), 0600), 0);

  std::string landed;
  ASSERT_TRUE(Land("dangling.mp4", "new", false, landed));
  EXPECT_EQ(landed, Path("dangling(New_1).mp4"));
  for (const char* name : {"link.mp4", "dangling.mp4", "hard.mp4", "fifo.mp4"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Land(name, "new", true, landed)) << lastError;
    EXPECT_EQ(platform::NameHolder(Path(name)), TNameHolder::RegularFile);
    EXPECT_EQ(Read(Path(name)), "new");
  }
  // The unchanged text proves that neither the symbolic nor the hard link was written through.
  EXPECT_EQ(Read(outside), "precious");
}

TEST_F(FileLanding, FoldersAndDevicesAreNeverReplacedAndAMissingFolderFails) {
  ASSERT_EQ(::mkdir(Path("dir.mp4").c_str(), 0700), 0);
  std::string landed, error;
  const std::string temp = Finished(Path("dir.mp4"), "x");
  EXPECT_FALSE(platform::LandFile(temp, Path("dir.mp4"), true, landed, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  // Even with overwrite, a device in the target's place is refused.
  EXPECT_FALSE(platform::LandFile(temp, "/dev/null", true, landed, error));
  EXPECT_NE(error.find("is a device"), std::string::npos) << error;
  // Without overwriting the folder only holds the name.
  ASSERT_TRUE(platform::LandFile(temp, Path("dir.mp4"), false, landed, error)) << error;
  EXPECT_EQ(landed, Path("dir(New_1).mp4"));

  // Deleting the temporary before landing stands for another process removing it; the error names
  // that case.
  const std::string gone = Finished(Path("b.mp4"), "y");
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  EXPECT_FALSE(platform::LandFile(gone, Path("b.mp4"), false, landed, error));
  EXPECT_NE(error.find("was removed during the conversion"), std::string::npos) << error;
}

TEST_F(FileLanding, OnlyTheTemporaryFilesOfDeadProcessesAreRemoved) {
  // The child makes a temporary and exits without finishing or removing it, which leaves the
  // leftover of a dead writer.
  const pid_t child = ::fork();
  if (child == 0) {
    std::string temp, error;
    const int fd = platform::CreateTemporaryBeside(Path("x.mkv"), temp, error);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit status 0 means the child's CreateTemporaryBeside succeeded, so exactly one dead writer's
  // file exists.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string mine = Finished(Path("y.mkv"), "live");
  // The name follows the temporary pattern but carries process id 1, which this test treats as a
  // live writer.
  Write(Path(".quvexa-1-0.part"), "pid 1 always runs");
  Write(Path("keep.part"), "not ours");

  // Only the child's file is removed: mine has a live writer, process 1 is running, and keep.part
  // does not match the pattern.
  EXPECT_EQ(platform::RemoveStaleTemporaries(folder), 1);
  EXPECT_EQ(Read(mine), "live");
  EXPECT_EQ(Read(Path(".quvexa-1-0.part")), "pid 1 always runs");
  EXPECT_EQ(Read(Path("keep.part")), "not ours");
  long pid = 0;
  // IsTemporaryName takes the writer's process id out of the name; a file made here must carry
  // this process's id.
  EXPECT_TRUE(platform::IsTemporaryName(platform::FilePart(mine), pid));
  EXPECT_EQ(pid, long(::getpid()));
  // A name with no number in it is rejected.
  EXPECT_FALSE(platform::IsTemporaryName(".quvexa-.part", pid));
}

}  // namespace
