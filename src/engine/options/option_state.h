// The option state of a conversion task: pending values that configure the
// next input the task opens, the next output and streams it creates, and the
// transcoding run, and the records the openers take from it. Only the task's own thread touches it (the
// caller's thread while the task is set up, the worker while it runs), so it has no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// File capacity of a task (the component creates tasks with 20) and the
// per-file stream capacity.
inline constexpr int kDefaultFileCapacity = 20;
inline constexpr int kMaxStreams = 20;
inline constexpr int64_t kNoTime = INT64_MIN;
inline constexpr int64_t kUnlimitedTime = INT64_MAX;

// Media type slots of per-kind arrays: video, audio, data, subtitle, attachment
// (the library's own AVMediaType numbering).
inline constexpr int kMediaTypeCount = 5;

struct TStreamMap {
  int32_t File = 0;
  int32_t Stream = 0;
  int32_t SyncFile = 0;
  int32_t SyncStream = 0;
};

struct TMetaDataMap {
  int32_t OutFile = 0;
  int32_t InFile = 0;
};

using TMatrix = std::vector<uint16_t>;  // 64 coefficients

// The option state is cut by who takes each value. Parsing writes the
// pending values; TOptionState keeps them together under their own names.

// Values of the whole run, read by the transcoding loop and the output
// paths; no opener reads or clears them.
struct TRunSettings {
  int32_t MaxFrames[4] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};  // video, audio, data, subtitle
  int32_t MeThreshold = 0;
  int32_t TopFieldFirst = -1;
  bool Deinterlace = false;
  bool LoopInput = false;
  bool QpHist = false;
  int64_t RecordingTime = kUnlimitedTime;
  bool HexDump = false, PktDump = false;
  std::string PassLogFilePrefix;
  int32_t VideoSyncMethod = -1;
  int32_t AudioSyncMethod = 0;
  float AudioDriftThreshold = 0.1f;
  bool Shortest = false;
  std::optional<std::string> VStatsFileName;
  bool VStatsBesideOutput = false;  // the name goes into the first output's folder
  int32_t CopyInitialNonKeyframes = 0;
  bool RateEmu = false;
  int32_t AudioVolume = 256;
  bool ExitOnError = false;
  bool InputSync = false;
  int64_t LimitFileSize = 0;
  float DtsDeltaThreshold = 10;
  int32_t SwsFlags = SWS_BICUBIC;
  std::vector<TStreamMap> StreamMaps;
  std::vector<TMetaDataMap> MetaDataMaps;
  // Set once a video hook was added (option vhook).
  bool VideoHookAdded = false;
  // Set once a target preset was applied (option target): the target
  // decides about interlaced coding, not the automatic deinterlacing.
  bool TargetApplied = false;
};

// Values the output streams created next take. Opening an input replaces
// the picture and sound values with the input's (TInputProperties); a new
// stream uses up its kind's codec choice, language and disabling.
struct TStreamSettings {
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  // FrameWidth and FrameHeight are the input's (after its turn, below),
  // not a size the options asked for: an encoder that cannot take that
  // size exactly gets the nearest smaller one it can.
  bool FrameSizeFromInput = false;
  float FrameAspectRatio = 0;
  int32_t FramePixFmt = -1;
  int32_t AudioSampleFmt = -1;
  int32_t FrameTopBand = 0, FrameBottomBand = 0, FrameLeftBand = 0, FrameRightBand = 0;
  AVRational FrameRate = {0, 0};
  float VideoQScale = 0;
  std::optional<TMatrix> IntraMatrix;
  std::optional<TMatrix> InterMatrix;
  std::optional<std::string> VideoRcOverride;
  bool VideoDisable = false;
  int32_t VideoDiscard = 0;
  std::optional<std::string> VideoCodecName;
  bool VideoStreamCopy = false;
  uint32_t VideoCodecTag = 0;
  std::string VideoLanguage;
  bool SameQuality = false;
  int32_t IntraDcPrecision = 8;
  std::string VideoFilters;
  bool IntraOnly = false;
  int32_t AudioSampleRate = 44100;
  float AudioQScale = -99999;
  bool AudioDisable = false;
  int32_t AudioChannels = 2;
  std::optional<std::string> AudioCodecName;
  bool AudioStreamCopy = false;
  uint32_t AudioCodecTag = 0;
  std::string AudioLanguage;
  bool SubtitleDisable = false;
  std::optional<std::string> SubtitleCodecName;
  bool SubtitleStreamCopy = false;
  std::string SubtitleLanguage;
  uint32_t SubtitleCodecTag = 0;
  bool DoPsnr = false;
  int32_t DoPass = 0;
  int32_t VideoGlobalHeader = 0;
  bool ForceFps = false;
  // Decoder and encoder threads of the streams that follow; 0 = the
  // library's automatic count.
  int32_t Threads = 0;
  // Bitstream filters in option order; a stream takes its kind's chain when
  // it is created. Contexts are made when the stream's parameters are known.
  std::vector<const AVBitStreamFilter*> VideoBsfChain, AudioBsfChain, SubtitleBsfChain;
  int32_t StreamIdMap[kMaxStreams] = {};
};

// Values the file opened next takes, input or output alike; the openers
// use up what belongs to one file (TOptionState's Use... steps).
struct TFileSettings {
  std::string FileFormat;
  bool PgmyuvCompat = false;
  float MuxPreload = 0.5f;
  float MuxMaxDelay = 0.7f;
  int32_t LoopOutput = -1;
  int64_t StartTime = 0;           // an input's start; what is left after the inputs is the run's
  int64_t RecordingTimestamp = 0;  // seconds since 1970-01-01 UTC
  int64_t InputTsOffset = 0;
  // Per input file (index = file about to be opened) and stream.
  std::vector<std::vector<double>> InputTsScale;
  std::vector<std::pair<std::string, std::string>> Metadata;
  bool CopyTs = false;    // also the run's
  int32_t ProgramId = 0;  // an input's program; what is left after the inputs is the run's
  int32_t VideoChannel = 0;
  std::optional<std::string> VideoStandard;
};

// What an input open reads of the option state, taken as one record
// before the open (TOptionState::InputSettings).
struct TInputSettings {
  std::string FileFormat;  // forced demuxer; "" = probed
  bool PgmyuvCompat = false;
  // Forced decoders by name; they also decide the codec ids the demuxer reports.
  std::optional<std::string> VideoCodecName, AudioCodecName, SubtitleCodecName;
  bool VideoDisable = false, AudioDisable = false, SubtitleDisable = false;
  int32_t VideoDiscard = 0;
  // Parameters of capture and raw demuxers.
  int32_t AudioSampleRate = 0, AudioChannels = 0;
  AVRational FrameRate = {0, 0};
  int32_t FrameWidth = 0, FrameHeight = 0, FramePixFmt = -1;
  int32_t VideoChannel = 0;
  std::optional<std::string> VideoStandard;
  int32_t ProgramId = 0;
  int64_t StartTime = 0;
  int64_t TsOffset = 0;
  bool CopyTs = false;
  std::vector<double> TsScale;  // by stream, kMaxStreams entries
  int32_t Threads = 0;
};

// What an opened input hands to the outputs that follow: its picture (the
// last video stream's, as shown) and its sound (the last audio stream's).
struct TInputProperties {
  bool HasVideo = false;
  int32_t FrameWidth = 0, FrameHeight = 0, FramePixFmt = -1;
  float FrameAspectRatio = 0;
  AVRational FrameRate = {0, 0};
  bool HasAudio = false;
  int32_t AudioChannels = 0, AudioSampleRate = 0;  // 0: the stream does not say
  int32_t AudioSampleFmt = -1;
};

// What an output open reads of the option state, taken as one record
// before the open (TOptionState::OutputSettings). The streams it creates
// read the stream settings themselves.
struct TOutputSettings {
  std::string FileFormat;  // forced muxer; "" = guessed from the name
  bool HasVideoFilters = false;
  // A codec or copy chosen for the kind.
  bool VideoChosen = false, AudioChosen = false, SubtitleChosen = false;
  bool VideoDisable = false, AudioDisable = false, SubtitleDisable = false;
  int64_t RecordingTimestamp = 0;
  std::vector<std::pair<std::string, std::string>> Metadata;
  float MuxMaxDelay = 0, MuxPreload = 0;
  int32_t LoopOutput = -1;
};

struct TOptionState : TRunSettings, TStreamSettings, TFileSettings {
  // ---- what an input open takes (input_open.cpp) ----
  // The record for the input about to be opened as input `index`.
  TInputSettings InputSettings(size_t index) const;
  // The forced format belongs to the open that reads it, whatever its outcome.
  void UseInputFormat() { FileFormat.clear(); }
  // Decoder choices and the capture channel: used by every open that got
  // past its format, opened or not.
  void UseDecoderChoices();
  void UseProgram() { ProgramId = 0; }
  // Once the input was read and positioned.
  void UseStartTime() { StartTime = 0; }
  void AdoptInputProperties(const TInputProperties& input);

  // ---- what an output open takes (output_open.cpp) ----
  TOutputSettings OutputSettings() const;
  // The forced format, once its muxer was found (an unknown one stays and
  // fails the next open too).
  void UseOutputFormat() { FileFormat.clear(); }
  // A stream of the kind that could not be made: the next output does not
  // inherit the failing choice.
  void DropStreamChoice(AVMediaType type);
  // Once the output has its metadata and streams.
  void UseMetadata() { Metadata.clear(); }
  void UseStreamIds();
};

// Storage for options that go to the libraries' own option tables. Holds one
// codec context per media type, a format context and a scaler context; they
// only keep values that are copied into the real contexts later. Private
// options of encoders and muxers (which no generic context publishes) are
// kept as dictionaries and handed over when the codec or muxer opens.
class TOptionContext {
 public:
  TOptionContext();  // requires the converter libraries
  ~TOptionContext();
  TOptionContext(const TOptionContext&) = delete;
  TOptionContext& operator=(const TOptionContext&) = delete;

  std::vector<std::string> RecordedOptionNames;
  // (context, name) for every generic option value actually set on that
  // context, so that copying a recorded name takes only values the user
  // gave for that kind (an audio bit rate must not replace a video
  // encoder's own default).
  std::vector<std::pair<const void*, std::string>> SetOn;
  AVCodecContext* Codec[kMediaTypeCount] = {};
  AVFormatContext* Format = nullptr;
  SwsContext* Scaler = nullptr;
  AVDictionary* EncoderPrivate[kMediaTypeCount] = {};  // by the encoder's media type
  AVDictionary* MuxerPrivate = nullptr;
};
