// Opening inputs and creating outputs: demuxer and muxer choice, the
// records the openers take from the option state and what they leave for
// the files that follow, stream kinds, error texts.
#include <clocale>
#include <sys/stat.h>

#include "context_fixture.h"

namespace {

using enginetest::ContextTest;

// True when stat can read an entry at the path, so a folder or any other kind of entry also
// counts; the output tests use it to see whether a muxer has put a file on disk yet.
bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Both suites add nothing to ContextTest and only group the tests by name; gtest builds a new
// fixture for each test, so each test starts from its own task.
class InputTest : public ContextTest {};
class OutputTest : public ContextTest {};

// Options parsed before the first AddInput fill input 0's settings. Opening the file uses up the
// forced codec, so input 1's settings start without one, and they take the opened file's 320x240
// picture, 25 fps, 44100 Hz and two channels as their defaults.
TEST_F(InputTest, OpenedInputHandsItsPictureOnAndUsesUpForcedCodecs) {
  task.ParseOption("vcodec", "mpeg4");
  task.ParseOption("threads", "3");
  EXPECT_EQ(task.Options().InputSettings(0).VideoCodecName.value_or(""), "mpeg4");
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3())) << task.LastOpenError();
  const TInputSettings next = task.Options().InputSettings(1);
  EXPECT_EQ(next.FrameWidth, 320);
  EXPECT_EQ(next.FrameHeight, 240);
  EXPECT_EQ(next.AudioSampleRate, 44100);
  EXPECT_EQ(next.AudioChannels, 2);
  EXPECT_EQ(next.FrameRate.num / next.FrameRate.den, 25);
  EXPECT_FALSE(next.VideoCodecName.has_value());
  const TStreamSettings& streams = task.Options();
  // 320/240 gives the 4/3 that the shared stream settings are expected to hold, within 1e-4.
  EXPECT_NEAR(streams.FrameAspectRatio, 4.0 / 3.0, 1e-4);
  EXPECT_GT(task.TotalDuration, 1900000);
  ASSERT_NE(task.InputFormatContext(0), nullptr);
  // Only one input is open, so index 1 is expected to give null rather than a context.
  EXPECT_EQ(task.InputFormatContext(1), nullptr);
  // The thread count reaches the decoders of the streams that follow.
  for (const av::CodecContext& dec : task.InputFiles()[0].StreamCodecs) EXPECT_EQ(dec->thread_count, 3);
}

// Cropping needs a frame height to cut from, so before any input it throws. After the 240-line
// input it does not throw, and the next input's height is 240 - 10 = 230.
TEST_F(InputTest, CropWorksOnceTheInputGaveAFrameSize) {
  EXPECT_THROW(task.ParseOption("croptop", "10"), FFmpegException);
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  task.ParseOption("croptop", "10");
  EXPECT_EQ(task.Options().InputSettings(1).FrameHeight, 230);
}

// Every open here fails, so InputCount stays 0. A missing file's error begins with its path and ":
// ". A refused decoder name is not kept in input 0's settings. Naming an audio decoder for video
// gives a separate "Invalid decoder type" text.
TEST_F(InputTest, UnknownFormatsAndFilesAreRefused) {
  EXPECT_EQ(Failure([&] { AddInput(testsupport::AviMpeg4Mp3(), "f=xyz"); }), "Unknown input format: \"xyz\"");
  std::string missing = testsupport::TempPath("missing.avi");
  EXPECT_FALSE(AddInput(missing));
  EXPECT_EQ(task.LastOpenError().rfind(missing + ": ", 0), 0u) << task.LastOpenError();
  EXPECT_FALSE(AddInput(testsupport::AviMpeg4Mp3(), "vcodec=nosuchdecoder"));
  EXPECT_EQ(task.LastOpenError(), "Unknown decoder 'nosuchdecoder'");
  EXPECT_FALSE(task.Options().InputSettings(0).VideoCodecName.has_value());
  EXPECT_FALSE(AddInput(testsupport::AviMpeg4Mp3(), "vcodec=mp3"));
  EXPECT_EQ(task.LastOpenError(), "Invalid decoder type 'mp3'");
  EXPECT_EQ(task.InputCount(), 0);
}

TEST_F(InputTest, ProgramIdMustExist) {
  TInputOptions options;
  options.ProgramId = 5;
  // The TS file has no program 5, so the open fails with a fixed text.
  EXPECT_FALSE(AddInput(testsupport::TsMpeg2Mp2Jump(), &options));
  EXPECT_EQ(task.LastOpenError(), "Specified program id not found");
}

// A 1000000 start time gives TsOffset = -(1000000 + file start), with the start taken as 0 when
// the file reports none. For example, a file starting at 0 gives -1000000. The next input's start
// time is then cleared to 0.
TEST_F(InputTest, StartTimeSeeksAndSetsTheOffset) {
  TInputOptions options;
  options.StartTime = 1000000;
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3(), &options));
  const AVFormatContext* ctx = task.InputFormatContext(0);
  int64_t start = ctx->start_time == AV_NOPTS_VALUE ? 0 : ctx->start_time;
  EXPECT_EQ(task.InputFiles()[0].TsOffset, -(1000000 + start));
  EXPECT_EQ(task.Options().InputSettings(1).StartTime, 0);

  // With copyts the file keeps its own times; only itsoffset moves them.
  TCustomFFmpeg other;
  // A second, separate task with its own reset and quiet logging. Under copyts the ss=1 seek adds
  // nothing to the offset, so only itsoffset's 2.5 s gives 2500000.
  other.ResetTask();
  other.Verbose = -1;
  other.ParseOptionText("copyts<CRLF>itsoffset=2.5<CRLF>ss=1", true);
  ASSERT_TRUE(other.OpenInputFile(engine::Utf8ToWide(testsupport::TsMpeg2Mp2Jump())));
  EXPECT_EQ(other.InputFiles()[0].TsOffset, 2500000);
}

// The input has no video, so the AVI output gets a single audio stream even though the muxer can
// take video.
TEST_F(OutputTest, StreamKindsFollowTheMuxerAndTheInputs) {
  ASSERT_TRUE(AddInput(testsupport::Mp3Only()));
  ASSERT_TRUE(AddOutput(testsupport::TempPath("audio_only.avi"))) << task.LastOpenError();
  ASSERT_EQ(task.OutputStreams().size(), 1u);
  EXPECT_EQ(task.OutputStreams()[0]->Type, AVMEDIA_TYPE_AUDIO);
}

// The streamid option gives output stream 0 the id 0x1E0. Once the output is made, the map entry
// reads 0 again, so the next output starts fresh. The thread count reaches the encoder, and the 25
// fps input gives a time base denominator of 25.
TEST_F(OutputTest, AviOutputGetsTheMuxerDefaultsAndFreshOptionValues) {
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  task.ParseOption("streamid", "0:0x1E0");
  task.ParseOption("threads", "2");
  ASSERT_TRUE(AddOutput(testsupport::TempPath("defaults.avi"))) << task.LastOpenError();
  const auto& streams = task.OutputStreams();
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]->Type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(streams[1]->Type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(streams[0]->St->id, 0x1E0);
  const TStreamSettings& next = task.Options();
  EXPECT_EQ(next.StreamIdMap[0], 0);
  EXPECT_EQ(streams[0]->Enc->codec_id, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(streams[0]->Enc->width, 320);
  EXPECT_EQ(streams[0]->Enc->thread_count, 2);
  EXPECT_EQ(streams[0]->Enc->time_base.den, 25);
  EXPECT_EQ(streams[1]->Enc->sample_rate, 44100);
}

// The unknown forced format fails the output and stays set, so the next output fails with the same
// text. After UseOutputFormat the name must decide the muxer, and a name with no extension fails.
// None of these failures leave an output or a stream behind.
TEST_F(OutputTest, MuxerChoiceErrors) {
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  EXPECT_FALSE(AddOutput(testsupport::TempPath("x.avi"), "f=nosuch"));
  EXPECT_EQ(task.LastOpenError(), "Requested output format 'nosuch' is not a suitable output format");
  // A forced format whose muxer was not found stays for the next output.
  EXPECT_FALSE(AddOutput(testsupport::TempPath("y.avi")));
  EXPECT_EQ(task.LastOpenError(), "Requested output format 'nosuch' is not a suitable output format");
  EXPECT_EQ(task.Options().OutputSettings().FileFormat, "nosuch");
  task.Options().UseOutputFormat();
  std::string noExtension = testsupport::TempPath("noextension");
  EXPECT_FALSE(AddOutput(noExtension));
  EXPECT_EQ(task.LastOpenError(), "Unable to find a suitable output format for '" + noExtension + "'");
  EXPECT_FALSE(AddOutput(testsupport::TempPath("bad.avi"), "vcodec=nosuchencoder"));
  EXPECT_EQ(task.LastOpenError(), "new_video_stream fail: Unknown encoder 'nosuchencoder'");
  EXPECT_EQ(task.OutputCount(), 0);
  EXPECT_TRUE(task.OutputStreams().empty());
  // The forced format is used with any file name.
  ASSERT_TRUE(AddOutput(testsupport::TempPath("forced.avi"), "f=mp3")) << task.LastOpenError();
  EXPECT_STREQ(task.OutputFormatContext(0)->oformat->name, "mp3");
}

// 44000 Hz is not a rate mp2 offers, so the encoder's nearest rate, 44100, is used.
TEST_F(OutputTest, SampleRateSnapsToTheEncodersNearest) {
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  TOutputOptions options;
  options.AudioCodec = "mp2";
  options.AudioSampleRate = 44000;
  options.DisableVideo = true;
  ASSERT_TRUE(AddOutput(testsupport::TempPath("rate.mkv"), &options)) << task.LastOpenError();
  ASSERT_EQ(task.OutputStreams().size(), 1u);
  EXPECT_EQ(task.OutputStreams()[0]->Enc->sample_rate, 44100);
}

// Stream 1 is the audio stream. The record's 128000 wins over the text's ab=64000.
TEST_F(OutputTest, RecordFieldsOverrideTheOptionText) {
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  TOutputOptions options;
  options.AudioBitrate = 128000;
  options.ExtraOptions = "ab=64000";
  ASSERT_TRUE(AddOutput(testsupport::TempPath("bitrate.mkv"), &options));
  EXPECT_EQ(task.OutputStreams()[1]->Enc->bit_rate, 128000);
}

TEST_F(OutputTest, AnAudioBitRateLeavesTheVideoEncodersDefault) {
  // The test is skipped, not failed, when the build has no libx264 encoder.
  if (!lib::avcodec_find_encoder_by_name("libx264")) GTEST_SKIP() << "no libx264 in this build";
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  TOutputOptions options;
  options.VideoCodec = "libx264";
  options.AudioCodec = "mp2";
  options.AudioBitrate = 96000;
  ASSERT_TRUE(AddOutput(testsupport::TempPath("abr.mkv"), &options)) << task.LastOpenError();
  // The audio bit rate must not reach the video encoder, which keeps 0.
  EXPECT_EQ(task.OutputStreams()[0]->Enc->bit_rate, 0);  // constant quality, the encoder's default
  EXPECT_EQ(task.OutputStreams()[1]->Enc->bit_rate, 96000);
}

// With no codec in the record, the text's vcodec decides. The second task gets the same text plus
// a record codec of mjpeg, and the record wins. OpenOutputFile's positive result means the output
// was made.
TEST_F(OutputTest, CodecDefaultsComeFromTheRecordThenTheText) {
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  TOutputOptions options;
  options.ExtraOptions = "vcodec=mpeg4";
  ASSERT_TRUE(AddOutput(testsupport::TempPath("deftext.mkv"), &options));
  EXPECT_EQ(task.OutputStreams()[0]->Enc->codec_id, AV_CODEC_ID_MPEG4);

  TCustomFFmpeg other;
  other.ResetTask();
  other.Verbose = -1;
  ASSERT_TRUE(other.OpenInputFile(engine::Utf8ToWide(testsupport::AviMpeg4Mp3())));
  options.VideoCodec = "mjpeg";
  other.ApplyOutputOptions(options);
  ASSERT_GT(other.OpenOutputFile(engine::Utf8ToWide(testsupport::TempPath("defrecord.mkv")), false), 0);
  EXPECT_EQ(other.OutputStreams()[0]->Enc->codec_id, AV_CODEC_ID_MJPEG);
}

// The output's first video stream takes the leading vcodec line. Each newvideo line then adds a
// stream with the vcodec named before it, which gives mpeg4, mpeg4, mjpeg.
TEST_F(OutputTest, ExtraStreamsTakeTheCodecLinesInOrder) {
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  TOutputOptions options;
  options.ExtraOptions = "vcodec=mpeg4<CRLF>newvideo<CRLF>vcodec=mjpeg<CRLF>newvideo";
  ASSERT_TRUE(AddOutput(testsupport::TempPath("extra.mkv"), &options)) << task.LastOpenError();
  std::vector<AVCodecID> video;
  for (const auto& ost : task.OutputStreams())
    if (ost->Type == AVMEDIA_TYPE_VIDEO) video.push_back(ost->Enc->codec_id);
  EXPECT_EQ(video, (std::vector<AVCodecID>{AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MJPEG}));
}

// Twenty outputs are accepted and the twenty-first is refused with the limit in the text.
// ReleaseAll without a run leaves no file at either end of the range.
TEST_F(OutputTest, OutputLimitAndEmptyOutputsAreDeletedOnRelease) {
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  std::string folder = testsupport::MakeTempSubdir("limit");
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(AddOutput(folder + "/out" + std::to_string(i) + ".mkv", "vcodec=copy<CRLF>acodec=copy"));
  EXPECT_FALSE(AddOutput(folder + "/out20.mkv"));
  EXPECT_EQ(task.LastOpenError(), "max output files 20 reached");
  // Nothing is created before the task runs.
  EXPECT_FALSE(Exists(folder + "/out0.mkv"));
  task.ReleaseAll();
  EXPECT_FALSE(Exists(folder + "/out0.mkv"));
  EXPECT_FALSE(Exists(folder + "/out19.mkv"));
}

// A name the "C" locale cannot hold goes to the libraries the wide way, for
// reading and for writing.
TEST_F(OutputTest, ChineseNamesUnderTheCLocale) {
  std::string input = testsupport::ChineseNamed();
  // The locale is restored before any ASSERT, because a failing ASSERT returns from the test and
  // would leave the "C" locale set for later tests. error holds Run's text after a full run, or
  // else the open error.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  std::string output = testsupport::TempPath("输出文件.mkv");
  bool opened = AddInput(input);
  bool created = opened && AddOutput(output, "vcodec=copy<CRLF>acodec=copy");
  std::string error = opened && created ? Run() : task.LastOpenError();
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(opened) << error;
  ASSERT_TRUE(created) << error;
  EXPECT_EQ(error, "");
  testsupport::MediaSummary in = testsupport::ReadMedia(input), out = testsupport::ReadMedia(output);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.videoFrames(), in.videoFrames());
}

// A muxer that writes files of its own (a playlist and its segments) makes
// their names from the output's, and opens them with the library's own
// protocols, on the wide road too.
TEST_F(OutputTest, AMuxerThatWritesItsOwnFilesUnderAChineseName) {
  // The same save-and-restore order as above. The playlist muxer names its first segment from the
  // playlist's name with 0 added, so 列表0.ts must exist.
  const std::string folder = testsupport::MakeTempSubdir("播放列表输出");
  std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  const std::string output = folder + "/列表.m3u8";
  bool opened = AddInput(testsupport::AviMpeg4Mp3());
  bool created = opened && AddOutput(output, "vcodec=copy<CRLF>acodec=copy");
  std::string error = opened && created ? Run() : task.LastOpenError();
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(created) << error;
  EXPECT_EQ(error, "");
  EXPECT_TRUE(Exists(folder + "/列表0.ts"));
  testsupport::MediaSummary out = testsupport::ReadMedia(output);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_GT(out.videoFrames(), 0);
}

}  // namespace

namespace {

using enginetest::ContextTest;

class OutputRecordTest : public ContextTest {};

TEST_F(OutputRecordTest, MetadataFieldsReachTheFile) {
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  std::string out = testsupport::TempPath("tagged.mkv");
  TOutputOptions options;
  options.ExtraOptions = "vcodec=copy<CRLF>acodec=copy<CRLF>metadata=comment=from text";
  options.Metadata.Title = "标题";
  options.Metadata.Year = 2009;
  options.Metadata.Timestamp = 25569.0 + 1.0;  // one day after 1970-01-01, local time
  ASSERT_TRUE(AddOutput(out, &options)) << task.LastOpenError();
  ASSERT_EQ(Run(), "");
  testsupport::MediaSummary result = testsupport::ReadMedia(out);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.metadata["title"], "标题");
  // The muxer may store the key as "comment" or "COMMENT". Joining the two values checks that the
  // text reached exactly one of them.
  EXPECT_EQ(result.metadata["comment"] + result.metadata["COMMENT"], "from text");
  // Exactly one of the three year-style keys must hold the record's year.
  EXPECT_EQ(result.metadata.count("year") + result.metadata.count("date") + result.metadata.count("YEAR"),
            1u);
}

// Without strict=experimental the experimental encoder is refused, with a message that starts with
// a fixed two-line text. The libvorbis hint is expected only when that encoder exists. Adding the
// option lets the same record make the output.
TEST_F(OutputRecordTest, ExperimentalEncodersNeedTheStrictOption) {
  if (!lib::avcodec_find_encoder_by_name("vorbis")) GTEST_SKIP() << "no vorbis encoder";
  ASSERT_TRUE(AddInput(testsupport::AviMpeg4Mp3()));
  TOutputOptions options;
  options.AudioCodec = "vorbis";
  options.DisableVideo = true;
  EXPECT_FALSE(AddOutput(testsupport::TempPath("experimental.mkv"), &options));
  std::string expected =
      "new_audio_stream fail: encoder 'vorbis' is experimental and might produce bad results.\r\n"
      "Add '-strict experimental' if you want to use it.";
  EXPECT_EQ(task.LastOpenError().substr(0, expected.size()), expected);
  if (lib::avcodec_find_encoder_by_name("libvorbis")) {
    EXPECT_NE(task.LastOpenError().find("Or use the non experimental encoder 'libvorbis'."),
              std::string::npos);
  }
  options.ExtraOptions = "strict=experimental";
  EXPECT_TRUE(AddOutput(testsupport::TempPath("experimental.mkv"), &options)) << task.LastOpenError();
}

// With the record flag set, the preset, filter and newvideo lines are skipped without error, yet
// ar=8000 still reaches input 0's settings.
TEST_F(OutputRecordTest, TextSkipsLinesThatOnlyTheRecordSteps) {
  // Presets, filters and new-stream lines belong to the record's own steps.
  EXPECT_NO_THROW(
      task.ParseOptionText("vpre=nosuchpreset<CRLF>vf=scale=10:10<CRLF>newvideo<CRLF>ar=8000", true));
  EXPECT_FALSE(task.Options().OutputSettings().HasVideoFilters);
  EXPECT_EQ(task.Options().InputSettings(0).AudioSampleRate, 8000);
  // An empty vstats value makes a default file name whose base has the length of the template
  // shown and starts with "vstats_".
  task.ParseOption("vstats", "");
  ASSERT_TRUE(task.Options().VStatsFileName.has_value());
  const std::string& name = *task.Options().VStatsFileName;
  std::string base = name.substr(name.rfind('/') + 1);
  EXPECT_EQ(base.size(), std::string("vstats_hhnnss.log").size()) << name;
  EXPECT_EQ(base.rfind("vstats_", 0), 0u);
}

}  // namespace
