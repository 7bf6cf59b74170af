// The records the openers take from the option state, and what each open
// uses up of it or leaves in it.
#include "engine/options/option_state.h"

TInputSettings TOptionState::InputSettings(size_t index) const {
  TInputSettings s;
  s.FileFormat = FileFormat;
  s.PgmyuvCompat = PgmyuvCompat;
  s.VideoCodecName = VideoCodecName;
  s.AudioCodecName = AudioCodecName;
  s.SubtitleCodecName = SubtitleCodecName;
  s.VideoDisable = VideoDisable;
  s.AudioDisable = AudioDisable;
  s.SubtitleDisable = SubtitleDisable;
  s.VideoDiscard = VideoDiscard;
  s.AudioSampleRate = AudioSampleRate;
  s.AudioChannels = AudioChannels;
  s.FrameRate = FrameRate;
  s.FrameWidth = FrameWidth;
  s.FrameHeight = FrameHeight;
  s.FramePixFmt = FramePixFmt;
  s.VideoChannel = VideoChannel;
  s.VideoStandard = VideoStandard;
  s.ProgramId = ProgramId;
  s.StartTime = StartTime;
  s.TsOffset = InputTsOffset;
  s.CopyTs = CopyTs;
  // An input index with no stored scales gets kMaxStreams zeros; with scales for inputs 0 and 1
  // only, input 2 gets the zero vector.
  s.TsScale = index < InputTsScale.size() ? InputTsScale[index] : std::vector<double>(kMaxStreams, 0.0);
  s.Threads = Threads;
  return s;
}

// The capture channel is reset with the three forced decoders, so none of them carries over to the
// next input.
void TOptionState::UseDecoderChoices() {
  VideoChannel = 0;
  VideoCodecName.reset();
  AudioCodecName.reset();
  SubtitleCodecName.reset();
}

void TOptionState::AdoptInputProperties(const TInputProperties& input) {
  // Video values are replaced outright, frame rate included, and the size is marked as the
  // input's, so a later encoder may round it down to a size it supports.
  if (input.HasVideo) {
    FrameWidth = input.FrameWidth;
    FrameHeight = input.FrameHeight;
    FrameAspectRatio = input.FrameAspectRatio;
    FramePixFmt = input.FramePixFmt;
    FrameSizeFromInput = true;
    FrameRate = input.FrameRate;
  }
  if (input.HasAudio) {
    // A zero channel count or rate means the stream does not say, so the earlier value stays; the
    // sample format is replaced either way.
    if (input.AudioChannels > 0) AudioChannels = input.AudioChannels;
    if (input.AudioSampleRate > 0) AudioSampleRate = input.AudioSampleRate;
    AudioSampleFmt = input.AudioSampleFmt;
  }
}

TOutputSettings TOptionState::OutputSettings() const {
  TOutputSettings s;
  s.FileFormat = FileFormat;
  s.HasVideoFilters = !VideoFilters.empty();
  // A kind counts as chosen through its copy flag or any forced codec name.
  s.VideoChosen = VideoStreamCopy || VideoCodecName;
  s.AudioChosen = AudioStreamCopy || AudioCodecName;
  s.SubtitleChosen = SubtitleStreamCopy || SubtitleCodecName;
  s.VideoDisable = VideoDisable;
  s.AudioDisable = AudioDisable;
  s.SubtitleDisable = SubtitleDisable;
  s.RecordingTimestamp = RecordingTimestamp;
  s.Metadata = Metadata;
  s.MuxMaxDelay = MuxMaxDelay;
  s.MuxPreload = MuxPreload;
  s.LoopOutput = LoopOutput;
  return s;
}

// Other media types leave the state as it is.
void TOptionState::DropStreamChoice(AVMediaType type) {
  if (type == AVMEDIA_TYPE_VIDEO) {
    VideoCodecName.reset();
    VideoStreamCopy = false;
  } else if (type == AVMEDIA_TYPE_AUDIO) {
    AudioCodecName.reset();
    AudioStreamCopy = false;
  } else if (type == AVMEDIA_TYPE_SUBTITLE) {
    SubtitleCodecName.reset();
    SubtitleStreamCopy = false;
  }
}

void TOptionState::UseStreamIds() {
  for (int32_t& id : StreamIdMap) id = 0;
}
