// Subtitle tracks of the input through every output type: they never make a
// conversion fail; Matroska keeps them, MP4 and MOV carry them as mov_text,
// other containers leave them out and say so.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_jobs.h"
#include "profiles/file_names.h"
#include "profiles/output_catalogue.h"
#include "program_checks.h"
#include "program_runner.h"
#include "support/test_media.h"

namespace {

using clitest::Describe;
using clitest::FilesIn;
using clitest::RunConvert;
using clitest::TProgramResult;

// 1 s of small video and sound with a SubRip and an ASS track, in Matroska.
std::string TwoSubtitleTracks() {
  testsupport::MediaSpec spec;
  spec.container = "matroska";
  spec.videoCodec = "mpeg4";
  spec.audioCodecs = {"libmp3lame"};
  spec.width = 160;
  spec.height = 120;
  spec.seconds = 1.0;
  spec.textSubtitleCodec = "subrip";
  spec.moreTextSubtitleCodecs = {"ass"};
  // The file is cached under this name, so every test asking for it reuses one copy.
  return testsupport::CachedMedia("two_subtitles.mkv", spec);
}

std::vector<std::string> SubtitleCodecs(const testsupport::MediaSummary& media) {
  std::vector<std::string> codecs;
  for (const testsupport::StreamSummary& s : media.streams)
    if (s.type == AVMEDIA_TYPE_SUBTITLE) codecs.push_back(s.codec);
  return codecs;
}

// Every output type, not just those the chooser offers, converts the two-track input with -v. A
// type whose encoders are missing is passed over with continue, so the other types still run.
TEST(CliSubtitles, EveryTypeConvertsAnInputWithTwoTextTracks) {
  const std::string input = TwoSubtitleTracks();
  for (const profiles::TOutputType& type : profiles::OutputTypes()) {
    SCOPED_TRACE("type " + std::to_string(type.Code));
    const std::string folder = testsupport::MakeTempSubdir("subtitles" + std::to_string(type.Code));
    cli::TCliOptions options = cli::ParseCommandLine({"-t", std::to_string(type.Code), input}).Options;
    cli::TNameClaims claims;
    cli::TJobPlan job;
    ASSERT_EQ(cli::BuildTypedJob(options, input, folder, -1, claims, job).Status, cli::bsOk);
    bool missing = false;
    for (const std::string& encoder : {job.Output.VideoCodec, job.Output.AudioCodec})
      if (!encoder.empty() && !testsupport::EncoderAvailable(encoder)) missing = true;
    if (missing) continue;

    const TProgramResult r = RunConvert({"-v", "-t", std::to_string(type.Code), "-o", folder, input});
    ASSERT_EQ(r.Status, 0) << Describe(r);
    const std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u) << Describe(r);
    const testsupport::MediaSummary written = testsupport::ReadMedia(files[0]);
    ASSERT_TRUE(written.ok) << written.error;
    const std::string ext = profiles::ExtractFileExt(files[0]);
    std::vector<std::string> expected;
    if (ext == ".mkv") expected = {"subrip", "ass"};
    // MP4 and MOV types that are audio-only expect no subtitles at all, so they fall into the
    // "left out" check below.
    if ((ext == ".mp4" || ext == ".mov") && !type.AudioOnly) expected = {"mov_text", "mov_text"};
    EXPECT_EQ(SubtitleCodecs(written), expected);
    for (const testsupport::StreamSummary& s : written.streams)
      if (s.type == AVMEDIA_TYPE_SUBTITLE) {
        // At least 3 packets per kept track shows the cues were carried, not just the track
        // header.
        EXPECT_GE(s.packets, 3);
      }
    if (expected.empty()) {
      // #0.2 and #0.3 are the SubRip and ASS tracks of input 0, after its video and audio streams.
      EXPECT_NE(r.Err.find("Subtitle stream #0.2 (subrip) is left out"), std::string::npos) << r.Err;
      EXPECT_NE(r.Err.find("Subtitle stream #0.3 (ass) is left out"), std::string::npos) << r.Err;
    }
    // For MP4 the first cue's text is decoded back, to show that conversion to mov_text kept the
    // words.
    if (ext == ".mp4" && expected.size() == 2) {
      const std::vector<testsupport::SubtitleEvent> events = testsupport::DecodeSubtitles(files[0]);
      bool found = false;
      for (const testsupport::SubtitleEvent& e : events)
        if (e.text.find(testsupport::SubtitleEventText(0)) != std::string::npos) found = true;
      EXPECT_TRUE(found);
    }
  }
}

// A DVD bitmap track is copied where the container holds it and left out
// elsewhere.
TEST(CliSubtitles, BitmapTracksAreCopiedWhereTheContainerHoldsThem) {
  const std::string input = testsupport::WithBitmapSubtitle();
  const struct {
    int Code;
    bool Kept;
  } cases[] = {{521, true}, {519, true}, {523, false}, {512, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.Code));
    const std::string folder = testsupport::MakeTempSubdir("bitmap" + std::to_string(c.Code));
    const TProgramResult r = RunConvert({"-v", "-t", std::to_string(c.Code), "-o", folder, input});
    ASSERT_EQ(r.Status, 0) << Describe(r);
    const std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(SubtitleCodecs(testsupport::ReadMedia(files[0])),
              c.Kept ? std::vector<std::string>{"dvd_subtitle"} : std::vector<std::string>());
    // The "left out" message must appear exactly when the track is not kept.
    EXPECT_EQ(r.Err.find("(dvd_subtitle) is left out") == std::string::npos, c.Kept) << r.Err;
  }
}

}  // namespace
