// The built program end to end: exit statuses, messages, files written.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_jobs.h"
#include "profiles/file_names.h"
#include "profiles/option_lists.h"
#include "profiles/output_catalogue.h"
#include "program_checks.h"
#include "program_runner.h"
#include "support/test_media.h"

namespace {

using clitest::Describe;
using clitest::FilesIn;
using clitest::kCLocale;
using clitest::RunConvert;
using clitest::SmallInput;
using clitest::TProgramResult;

// Usage errors give status 2 and a hint naming "--help". "--help" itself prints the usage text at
// the very start of standard output with status 0.
TEST(CliProgram, UsageAndListings) {
  TProgramResult r = RunConvert({"--help"});
  EXPECT_EQ(r.Status, 0) << Describe(r);
  EXPECT_EQ(r.Out.rfind("Usage: quvexa-convert", 0), 0u) << r.Out;

  r = RunConvert({});
  EXPECT_EQ(r.Status, 2) << Describe(r);
  EXPECT_NE(r.Err.find("no input files"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("--help"), std::string::npos) << r.Err;

  // The codec name given is not a known one, so the refusal lists the known names, one on each
  // line indented by two spaces; the check finds one such entry.
  r = RunConvert({"--audio-codec", "MP4音频编码器", "a.avi"});
  EXPECT_EQ(r.Status, 2) << Describe(r);
  EXPECT_NE(r.Err.find("\n  MP3音频编码器\n"), std::string::npos) << r.Err;

  // Chinese captions come out whole under the C locale.
  r = RunConvert({"--list-types"}, kCLocale);
  EXPECT_EQ(r.Status, 0) << Describe(r);
  // A listing line for type 507 holds its code, caption, extension and a "yes" column, separated
  // by tabs.
  EXPECT_NE(r.Out.find("507\tPSP视频格式\t.mp4\tyes\n"), std::string::npos) << r.Out;
  r = RunConvert({"--list-options", "507"}, kCLocale);
  EXPECT_EQ(r.Status, 0) << Describe(r);
  // Options of a type are listed as lines that begin with two spaces and "* ".
  EXPECT_NE(r.Out.find("  * 320*240 (PSP所有固件版本适用)\n"), std::string::npos) << r.Out;
}

TEST(CliProgram, InfoDescribesAFileAndRefusesAMissingOne) {
  TProgramResult r = RunConvert({"--info", SmallInput()});
  EXPECT_EQ(r.Status, 0) << Describe(r);
  EXPECT_NE(r.Out.find("Format Name: avi\n"), std::string::npos) << r.Out;
  // The info text uses bare line feeds; no carriage return may reach standard output.
  EXPECT_EQ(r.Out.find('\r'), std::string::npos);

  // A missing file and 4096 bytes of garbage both give status 1, each with its own message on
  // standard error.
  r = RunConvert({"--info", testsupport::TempPath("nothing.avi")});
  EXPECT_EQ(r.Status, 1) << Describe(r);
  EXPECT_NE(r.Err.find("no such file"), std::string::npos) << r.Err;

  r = RunConvert({"--info", testsupport::GarbageFile("garbage.avi", 4096)});
  EXPECT_EQ(r.Status, 1) << Describe(r);
  EXPECT_NE(r.Err.find("无法识别的音频或视频文件！"), std::string::npos) << r.Err;
}

TEST(CliProgram, StreamCopyOfAChineseNamedFileUnderTheCLocale) {
  const std::string input = testsupport::ChineseNamed();
  const std::string folder = testsupport::MakeTempSubdir("copy");
  const std::vector<std::string> args = {
      "-t", "none", "--ext", "mkv", "--options", "vcodec=copy<CRLF>acodec=copy", "-o", folder, input};
  TProgramResult r = RunConvert(args, kCLocale);
  ASSERT_EQ(r.Status, 0) << Describe(r);
  // The output keeps the input's Chinese stem, and the "done" line holds the input and output
  // paths exactly.
  const std::string output = folder + "/测试视频.mkv";
  EXPECT_EQ(r.Out, "done    " + input + " -> " + output + "\n");
  const testsupport::MediaSummary copied = testsupport::ReadMedia(output);
  ASSERT_TRUE(copied.ok) << copied.error;
  EXPECT_EQ(copied.format, "matroska,webm");
  ASSERT_NE(copied.first(AVMEDIA_TYPE_VIDEO), nullptr);
  EXPECT_EQ(copied.first(AVMEDIA_TYPE_VIDEO)->codec, "mpeg4");
  ASSERT_NE(copied.first(AVMEDIA_TYPE_AUDIO), nullptr);
  EXPECT_EQ(copied.first(AVMEDIA_TYPE_AUDIO)->codec, "mp3");

  // Again: a new name; with --overwrite the same name once more.
  r = RunConvert(args, kCLocale);
  ASSERT_EQ(r.Status, 0) << Describe(r);
  EXPECT_NE(r.Out.find(folder + "/测试视频(New_1).mkv"), std::string::npos) << r.Out;
  std::vector<std::string> overwrite = args;
  overwrite.insert(overwrite.begin(), "--overwrite");
  r = RunConvert(overwrite, kCLocale);
  ASSERT_EQ(r.Status, 0) << Describe(r);
  EXPECT_NE(r.Out.find(" -> " + output + "\n"), std::string::npos) << r.Out;
  EXPECT_EQ(FilesIn(folder).size(), 2u);
}

// One missing, one good and one garbage input in the same batch. Any failed job makes the status
// 1, yet the good input is still converted, and it is the only file written.
TEST(CliProgram, FailedJobsGiveStatusOneAndTheOthersStillConvert) {
  const std::string folder = testsupport::MakeTempSubdir("mixed");
  const std::string missing = testsupport::TempPath("missing.avi");
  const std::string garbage = testsupport::GarbageFile("noise.avi", 4096);
  const TProgramResult r =
      RunConvert({"-t", "none", "--ext", "mkv", "--options", "vcodec=copy<CRLF>acodec=copy", "-o", folder,
                  missing, SmallInput(), garbage});
  EXPECT_EQ(r.Status, 1) << Describe(r);
  EXPECT_NE(r.Err.find("failed  " + missing + ": no such file\n"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("failed  " + garbage + ": 无法识别的音频或视频文件！"), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("done    " + SmallInput()), std::string::npos) << r.Out;
  // The exact comparison shows that FilesIn gives full paths and that neither failed input left a
  // file.
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{folder + "/small.mkv"});

  // A task that fails while converting reports its message.
  const TProgramResult bad = RunConvert(
      {"-t", "none", "--ext", "mkv", "--options", "vcodec=no_such_encoder", "-o", folder, SmallInput()});
  EXPECT_EQ(bad.Status, 1) << Describe(bad);
  EXPECT_NE(bad.Err.find("no_such_encoder"), std::string::npos) << bad.Err;
}

// Reading and decoding beside the encoders changes no byte of the file.
TEST(CliProgram, OneThreadWritesTheSameFile) {
  // The same AVI is encoded twice, with threads=2, over the same output path (hence --overwrite):
  // first normally, then with --one-thread. The bytes must match exactly.
  const std::string folder = testsupport::MakeTempSubdir("one_thread");
  std::vector<std::string> args = {"-t",          "none",
                                   "--ext",       "avi",
                                   "--options",   "vcodec=mpeg4<CRLF>acodec=libmp3lame<CRLF>threads=2",
                                   "--overwrite", "-o",
                                   folder,        testsupport::AviMpeg4Mp3()};
  const std::string output =
      folder + "/" + std::filesystem::path(testsupport::AviMpeg4Mp3()).stem().string() + ".avi";
  TProgramResult r = RunConvert(args);
  ASSERT_EQ(r.Status, 0) << Describe(r);
  const std::string overlapped = clitest::FileContents(output);
  args.insert(args.begin(), "--one-thread");
  r = RunConvert(args);
  ASSERT_EQ(r.Status, 0) << Describe(r);
  // The size floor keeps two empty or truncated files from passing as equal.
  EXPECT_GT(overlapped.size(), 10000u);
  EXPECT_TRUE(clitest::FileContents(output) == overlapped) << "the files differ";
}

// Without -o the output goes to ChildHome()/Video_Directory. The folder is removed first, so its
// existence afterwards proves the converter made it.
TEST(CliProgram, DefaultOutputFolderIsCreatedInHome) {
  const std::string folder = clitest::ChildHome() + "/Video_Directory";
  std::filesystem::remove_all(folder);
  const TProgramResult r =
      RunConvert({"-t", "none", "--ext", "mkv", "--options", "vcodec=copy<CRLF>acodec=copy", SmallInput()});
  ASSERT_EQ(r.Status, 0) << Describe(r);
  EXPECT_TRUE(std::filesystem::exists(folder + "/small.mkv"));
}

// The input lasts 2 s. A cut ending at 3 s is refused as a usage error (status 2) before any file
// is written. A cut from 1 s to 2 s gives about 1 000 000 µs, within 250 000 µs.
TEST(CliProgram, CutRangeConvertsThePartAndRefusesOneBeyondTheEnd) {
  const std::string input = testsupport::AviMpeg4Mp3();  // 2 s
  const std::string folder = testsupport::MakeTempSubdir("cut");
  TProgramResult r = RunConvert({"--cut", "00:00:00-00:00:03", "-o", folder, input});
  EXPECT_EQ(r.Status, 2) << Describe(r);
  EXPECT_NE(r.Err.find("截取时间设置错误，不允许停止时间大于时间长度！"), std::string::npos) << r.Err;
  EXPECT_TRUE(FilesIn(folder).empty());

  r = RunConvert({"-t", "512", "--cut", "00:00:01-00:00:02", "-o", folder, input});
  ASSERT_EQ(r.Status, 0) << Describe(r);
  const testsupport::MediaSummary cut =
      testsupport::ReadMedia(folder + "/" + std::filesystem::path(input).stem().string() + ".avi");
  ASSERT_TRUE(cut.ok) << cut.error;
  EXPECT_NEAR(cut.durationUs, 1'000'000, 250'000);
}

// Ctrl-C in the middle of a batch: the running conversion stops, the ones
// not started are reported, every file written is complete, status 130.
TEST(CliProgram, InterruptStopsTheBatchCleanly) {
  // Twelve copies of the small input with type 500. The test polls for up to 120 s until the first
  // "done" line appears, so that SIGINT falls in the middle of the batch rather than before any
  // job.
  const std::string folder = testsupport::MakeTempSubdir("interrupt");
  std::vector<std::string> args = {"-t", "500", "-o", folder};
  for (int i = 0; i < 12; ++i) args.push_back(SmallInput());
  clitest::TProgram program(args);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (program.OutputSoFar().find("done") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(program.OutputSoFar().find("done"), std::string::npos) << "no conversion finished";
  kill(program.Pid(), SIGINT);
  const TProgramResult r = program.Wait();
  // 130 is 128 + SIGINT (2). "stopped " marks the jobs the interrupt cut short or never began, and
  // every file left in the folder must read back whole.
  ASSERT_EQ(r.Status, 130) << Describe(r);
  EXPECT_NE(r.Out.find("stopped "), std::string::npos) << r.Out;
  for (const std::string& file : FilesIn(folder)) {
    const testsupport::MediaSummary written = testsupport::ReadMedia(file);
    EXPECT_TRUE(written.ok) << file << ": " << written.error;
  }
}

// Converts input with one type the chooser offers, with its defaults and
// the arguments extraArgs gives for the type, and checks what it wrote. A
// type whose encoders this build lacks is skipped.
void ConvertWithType(int32_t code, const std::string& input, const std::string& folderPrefix,
                     const std::vector<std::string>& extraArgs) {
  // The code always comes from SelectableTypeCodes, which takes it from OutputTypes().
  const profiles::TOutputType& type = *profiles::FindOutputType(code);
  const std::string folder = testsupport::MakeTempSubdir(folderPrefix + std::to_string(code));

  // The job is planned in-process only to learn the video and audio encoders the type would use.
  // The converter itself runs afterwards.
  cli::TCliOptions options = cli::ParseCommandLine({"-t", std::to_string(code), input}).Options;
  cli::TNameClaims claims;
  cli::TJobPlan job;
  // GTEST_SKIP only returns from this helper. The TEST_P bodies that call it do nothing after the
  // call, so the case ends as skipped.
  ASSERT_EQ(cli::BuildTypedJob(options, input, folder, -1, claims, job).Status, cli::bsOk);
  for (const std::string& encoder : {job.Output.VideoCodec, job.Output.AudioCodec})
    if (!encoder.empty() && !testsupport::EncoderAvailable(encoder))
      GTEST_SKIP() << "type " << code << ": encoder missing (" << encoder << ")";

  std::vector<std::string> args = {"-t", std::to_string(code), "-o", folder};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  args.push_back(input);
  const TProgramResult r = RunConvert(args);
  EXPECT_EQ(r.Status, 0) << Describe(r);
  const std::vector<std::string> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u) << Describe(r);
  // One file of the type's extension, always with sound, with video only for types that are not
  // audio-only, lasting about 1 s within 0.5 s.
  EXPECT_EQ(profiles::ExtractFileExt(files[0]), type.FileExtension);
  const testsupport::MediaSummary written = testsupport::ReadMedia(files[0]);
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_NE(written.first(AVMEDIA_TYPE_AUDIO), nullptr);
  EXPECT_EQ(written.count(AVMEDIA_TYPE_VIDEO), type.AudioOnly ? 0 : 1);
  EXPECT_NEAR(written.durationUs, 1'000'000, 500'000);
}

// Each type the chooser offers is a case of its own.
class EverySelectableType : public ::testing::TestWithParam<int32_t> {};

// With its defaults, from a short input.
TEST_P(EverySelectableType, ConvertsWithItsDefaults) {
  ConvertWithType(GetParam(), SmallInput(), "type", {});
}

// The same from a picture of odd width and height, its size kept wherever
// the type offers that.
TEST_P(EverySelectableType, ConvertsAnOddSizedInput) {
  // Width 321 and height 241 are both odd, which is hard for encoders that need even sizes.
  testsupport::MediaSpec spec = testsupport::AviMpeg4Mp3Spec();
  spec.width = 321;
  spec.height = 241;
  spec.seconds = 1.0;
  const std::string input = testsupport::CachedMedia("odd.avi", spec);
  const std::string keep = "保持原分辨率";
  const profiles::TTypeAssignment* assignment = profiles::FindAssignment(GetParam());
  bool keepsSize = false;
  // The size is kept only if the type's frame-size list holds the item named by keep; otherwise
  // the type's default size is used.
  if (assignment && assignment->Lists[profiles::olFrameSize].List) {
    const auto& items = assignment->Lists[profiles::olFrameSize].List->Items;
    keepsSize = std::find(items.begin(), items.end(), keep) != items.end();
  }
  ConvertWithType(GetParam(), input, "odd",
                  keepsSize ? std::vector<std::string>{"--size", keep} : std::vector<std::string>());
}

// The codes of all output types the chooser offers, in OutputTypes() order.
std::vector<int32_t> SelectableTypeCodes() {
  std::vector<int32_t> codes;
  for (const profiles::TOutputType& type : profiles::OutputTypes())
    if (profiles::IsChooserSelectable(type.Code)) codes.push_back(type.Code);
  return codes;
}

// Each instance is named by its type code, e.g. ".../507".
INSTANTIATE_TEST_SUITE_P(CliProgram, EverySelectableType, ::testing::ValuesIn(SelectableTypeCodes()),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return std::to_string(info.param);
                         });

}  // namespace
