// What a batch records besides its outputs: the journal that --continue
// goes on from, and the logs of --log-dir.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_checks.h"
#include "program_runner.h"
#include "support/temp_dir.h"
#include "support/test_media.h"

namespace {

using clitest::Describe;
using clitest::FileContents;
using clitest::FilesIn;
using clitest::kCopy;
using clitest::RunConvert;
using clitest::TProgramResult;
using clitest::With;

// The contents and modification time of a file, compared before and after a rerun to show the file
// was not written again.
struct TFileState {
  std::string bytes;
  timespec modified{};
};

TFileState StateOf(const std::string& path) {
  struct stat info {};
  // The result of stat is not checked. For a file stat cannot reach, info stays zeroed, so the
  // time reads as zero.
  stat(path.c_str(), &info);
  return {FileContents(path), info.st_mtim};
}

// The outputs the journal text records as finished.
std::vector<std::string> FinishedOutputs(const std::string& journal) {
  std::vector<std::string> outputs;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("finished\t", 0) == 0) outputs.push_back(line.substr(line.rfind('\t') + 1));
  return outputs;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Each search resumes one past the previous match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string LastLine(std::string text) {
  // One trailing newline is dropped first, so "a\nb\n" gives "b". With no newline left, rfind
  // returns npos, and npos plus one wraps to zero, giving the whole text.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);  // from the start when there is one line
}

// Killed once the journal says a job finished: the rerun with --continue
// converts only the rest, into the names the journal recorded, and leaves
// the finished files as they were.
TEST(CliContinue, AKilledBatchGoesOnWithWhatWasLeft) {
  // The first input lasts one second and the other two six, so the first job can finish while
  // later ones are still running when the kill comes.
  testsupport::MediaSpec spec = testsupport::AviMpeg4Mp3Spec();
  spec.seconds = 1.0;
  std::vector<std::string> inputs = {testsupport::CachedMedia("first.avi", spec)};
  spec.seconds = 6.0;
  for (const char* name : {"second.avi", "third.avi"}) inputs.push_back(testsupport::CachedMedia(name, spec));
  const std::string folder = testsupport::MakeTempSubdir("continued");
  const std::string journal = folder + "/" + cli::kJournalFileName;
  const std::vector<std::string> args = With({"-t", "500", "-o", folder}, inputs);

  clitest::TProgram program(args);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Polls the journal every 2 ms until it records a finished job, for up to two minutes.
  while (FinishedOutputs(FileContents(journal)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // SIGKILL leaves the program no way to tidy up, so the journal stays as it was at that moment.
  ASSERT_EQ(kill(program.Pid(), SIGKILL), 0);
  program.Wait();
  const std::vector<std::string> finished = FinishedOutputs(FileContents(journal));
  ASSERT_FALSE(finished.empty());
  // If every job had already finished, nothing would be left to continue, so the test stops here.
  ASSERT_LT(finished.size(), inputs.size()) << "the batch ended before it was killed";
  std::map<std::string, TFileState> before;
  for (const std::string& output : finished) before[output] = StateOf(output);

  // The same arguments plus --continue. Each finished job prints "(already done)", and each input,
  // whether done earlier or now, prints a done line.
  const TProgramResult r = RunConvert(With(args, {"--continue"}));
  ASSERT_EQ(r.Status, 0) << Describe(r);
  EXPECT_EQ(Count(r.Out, " (already done)\n"), finished.size()) << r.Out;
  EXPECT_EQ(Count(r.Out, "done    "), inputs.size()) << r.Out;
  for (const auto& [output, state] : before) {
    const TFileState now = StateOf(output);
    EXPECT_EQ(now.bytes, state.bytes) << output;
    // Times equal to the nanosecond, together with equal bytes, show that the finished outputs
    // were not written again.
    EXPECT_EQ(now.modified.tv_sec, state.modified.tv_sec) << output;
    EXPECT_EQ(now.modified.tv_nsec, state.modified.tv_nsec) << output;
  }
  // Once the continued batch completes, no journal is left in the folder.
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(FilesIn(folder).size(), inputs.size());  // no "(New_1)" twins, no temporary files
}

TEST(CliContinue, ADamagedJournalIsSetAsideWithAMessage) {
  const std::string folder = testsupport::MakeTempSubdir("damaged");
  const std::string journal = folder + "/" + cli::kJournalFileName;
  { std::ofstream(journal) << "quvexa-convert journal 1\nfingerprint 0\nfinished\n"; }
  // The journal's finished line carries none of its fields, so it reads as damaged.
  const TProgramResult r = RunConvert(With(kCopy, {"--continue", "-o", folder, clitest::SmallInput()}));
  ASSERT_EQ(r.Status, 0) << Describe(r);
  EXPECT_EQ(Count(r.Err, " is damaged; set aside as "), 1u) << r.Err;
  EXPECT_EQ(Count(r.Out, "done    "), 1u) << r.Out;
  // The damaged journal is kept byte for byte under the .set-aside name, and the batch runs from
  // the start.
  EXPECT_EQ(FileContents(journal + ".set-aside"), "quvexa-convert journal 1\nfingerprint 0\nfinished\n");
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// Two inputs of one name: two logs, each ending with its own result.
TEST(CliLogDir, OneLogPerInputEndingWithItsResult) {
  const std::string folder = testsupport::MakeTempSubdir("logged");
  std::filesystem::create_directories(folder + "/a");
  std::filesystem::create_directories(folder + "/b");
  // Both inputs are named clip.avi in different folders. The second log gets " (2)", so neither
  // log overwrites the other.
  std::filesystem::copy_file(clitest::SmallInput(), folder + "/a/clip.avi");
  { std::ofstream(folder + "/b/clip.avi") << "not a media file"; }
  const std::string logs = folder + "/logs";
  const TProgramResult r = RunConvert(With(
      kCopy, {"-o", folder + "/out", "--log-dir", logs, folder + "/a/clip.avi", folder + "/b/clip.avi"}));
  // The status is 1 because one of the two inputs is not a media file.
  EXPECT_EQ(r.Status, 1) << Describe(r);
  const std::string converted = FileContents(logs + "/clip.avi.log");
  const std::string refused = FileContents(logs + "/clip.avi (2).log");
  // The log holds the libraries' info lines, here the one naming a matroska output.
  EXPECT_NE(converted.find("\ninfo: Output #0, matroska"), std::string::npos) << converted;
  EXPECT_EQ(LastLine(converted), "finished") << converted;
  EXPECT_EQ(LastLine(refused).rfind("failed: ", 0), 0u) << refused;
  EXPECT_EQ(FilesIn(logs).size(), 2u);
}

TEST(CliJournal, NamesOfAnyBytesComeBackAndOtherVersionsAreToldFromDamage) {
  // A tab, a percent sign and a newline inside the names test that the journal text carries any
  // bytes and reads them back unchanged.
  const cli::TJournal written{
      "00ff", {{"/in/a\tb%.avi", "/out/line\nend.mkv", true}, {"/in/c.avi", "/out/c.mkv", false}}};
  cli::TJournal read;
  ASSERT_EQ(cli::ParseJournal(cli::JournalText(written), read), cli::TJournalRead::Ok);
  EXPECT_EQ(read.Fingerprint, "00ff");
  ASSERT_EQ(read.Jobs.size(), 2u);
  EXPECT_EQ(read.Jobs[0].Input, "/in/a\tb%.avi");
  EXPECT_EQ(read.Jobs[0].Output, "/out/line\nend.mkv");
  EXPECT_TRUE(read.Jobs[0].Finished);
  EXPECT_FALSE(read.Jobs[1].Finished);
  std::string text = cli::JournalText(written);
  // Cutting off the last four bytes counts as damage. Changing the number after the journal
  // heading gives UnknownVersion instead.
  EXPECT_EQ(cli::ParseJournal(text.substr(0, text.size() - 4), read), cli::TJournalRead::Damaged);
  text.replace(text.find(" 1\n"), 3, " 9\n");
  EXPECT_EQ(cli::ParseJournal(text, read), cli::TJournalRead::UnknownVersion);
}

}  // namespace
