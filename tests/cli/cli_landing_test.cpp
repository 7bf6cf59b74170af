// The converter's outputs reach their names only when finished: a kill, a
// failure or a second converter in the same folder never costs a file.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_landing.h"
#include "program_checks.h"
#include "program_runner.h"
#include "support/test_media.h"

namespace {

using clitest::Describe;
using clitest::FileContents;
using clitest::kCopy;
using clitest::RunConvert;
using clitest::TProgramResult;
using clitest::With;

struct TFolderContents {
  std::vector<std::string> Visible;    // full paths
  std::vector<std::string> Temporary;  // our hidden temporary files
};

TFolderContents Contents(const std::string& folder) {
  TFolderContents contents;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename();
    long pid = 0;
    if (name == cli::kJournalFileName) continue;  // not an output
    if (platform::IsTemporaryName(name, pid))
      contents.Temporary.push_back(entry.path());
    else
      contents.Visible.push_back(entry.path());
  }
  return contents;
}

void ExpectWhole(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const testsupport::MediaSummary written = testsupport::ReadMedia(file);
    EXPECT_TRUE(written.ok) << file << ": " << written.error;
  }
}

// Killed at once in the middle of a batch: every name holds a whole file
// (or nothing), and the next run in that folder removes what the dead
// process left under its temporary names.
TEST(CliLanding, AKilledBatchLeavesOnlyWholeFilesAndTheNextRunSweepsUp) {
  testsupport::MediaSpec spec = testsupport::AviMpeg4Mp3Spec();
  spec.seconds = 6.0;
  const std::string input = testsupport::CachedMedia("six.avi", spec);
  const std::string folder = testsupport::MakeTempSubdir("killed");
  std::vector<std::string> args = {"-t", "500", "-o", folder};
  for (int i = 0; i < 8; ++i) args.push_back(input);
  clitest::TProgram program(args);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (Contents(folder).Temporary.empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(program.Pid(), SIGKILL), 0);
  program.Wait();

  const TFolderContents left = Contents(folder);
  EXPECT_LT(left.Visible.size(), 8u);
  ExpectWhole(left.Visible);

  const TProgramResult next = RunConvert(With(kCopy, {"-o", folder, testsupport::AviMpeg4Mp3()}));
  ASSERT_EQ(next.Status, 0) << Describe(next);
  EXPECT_TRUE(Contents(folder).Temporary.empty());
}

// --overwrite keeps the old file until the new one is finished: a job that
// fails once its output is set up leaves it as it was.
TEST(CliLanding, AFailedOverwriteKeepsTheOldFile) {
  const std::string folder = testsupport::MakeTempSubdir("keep");
  const std::string input = testsupport::AviMpeg4Mp3();
  const std::string output = folder + "/" + std::filesystem::path(input).stem().string() + ".mp4";
  { std::ofstream(output) << "the old file"; }
  // MP4 holds no A-law sound: the header cannot be written.
  const TProgramResult r = RunConvert(
      {"-t", "none", "--ext", "mp4", "--overwrite", "--options", "acodec=pcm_alaw", "-o", folder, input});
  EXPECT_NE(r.Status, 0) << Describe(r);
  EXPECT_EQ(FileContents(output), "the old file");
  EXPECT_TRUE(Contents(folder).Temporary.empty());
}

// Two converters at once in one folder, same inputs, no overwriting: both
// results survive under their own names.
TEST(CliLanding, TwoConvertersInOneFolderKeepEachOthersFiles) {
  const std::string folder = testsupport::MakeTempSubdir("twice");
  const std::vector<std::string> args = With(kCopy, {"-o", folder, testsupport::AviMpeg4Mp3()});
  clitest::TProgram first(args), second(args);
  const TProgramResult a = first.Wait(), b = second.Wait();
  ASSERT_EQ(a.Status, 0) << Describe(a);
  ASSERT_EQ(b.Status, 0) << Describe(b);
  const TFolderContents contents = Contents(folder);
  EXPECT_EQ(contents.Visible.size(), 2u);
  EXPECT_TRUE(contents.Temporary.empty());
  ExpectWhole(contents.Visible);
}

}  // namespace

namespace {

// A batch far larger than the open-file limit: no input or output stays open
// for a job that waits its turn, and memory stays that of a short batch.
TEST(CliBatch, ABatchOfAnySizeRunsWithinTheLimitsOfAFewJobs) {
  const std::string input = clitest::SmallInput();
  // Under the address sanitizer freed memory waits in a quarantine that
  // would count as use.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const clitest::TEnvironment env = {
      {"ASAN_OPTIONS",
       std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}};
  auto run = [&](int count, const std::string& folder) {
    std::vector<std::string> args = With(kCopy, {"-o", folder});
    for (int i = 0; i < count; ++i) args.push_back(input);
    clitest::TProgram program(args, env, clitest::soFile, 64);
    return program.Wait(1200);
  };
  const TProgramResult one = run(1, testsupport::MakeTempSubdir("one"));
  ASSERT_EQ(one.Status, 0) << Describe(one);
  const std::string folder = testsupport::MakeTempSubdir("many");
  const TProgramResult many = run(300, folder);
  ASSERT_EQ(many.Status, 0) << Describe(many).substr(0, 4000);
  EXPECT_EQ(Contents(folder).Visible.size(), 300u);
  EXPECT_LT(double(many.PeakKilobytes), 1.25 * double(one.PeakKilobytes))
      << one.PeakKilobytes << " kB for one file, " << many.PeakKilobytes << " kB for 300";
}

}  // namespace
