/*
 * Opens a media file through the media libraries, or adopts a format context opened elsewhere, and
 * turns it into plain records: file size, stream and program counts, the first stream index of
 * each kind, and per-file and per-stream details. LoadFile and AttachContext both begin with
 * CheckLibraries and CloseFile, so any earlier context is released before the new one is stored.
 * UpdateInfo then recomputes every cached value from the context, and CloseFile runs it again to
 * reset them. The query methods read formatContext_ directly and report through ReportError when
 * nothing is loaded. TAVProbe adds a preferred stream, its start time and an owned decoding state,
 * and releases that state before the file.
 */
#include "media/av_probe.h"

#include <climits>
#include <mutex>

#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"
#include "media/library_waits.h"
#include "media/media_text.h"
#include "media/probe_text.h"
#include "media/wide_protocol.h"
#include "platform/paths.h"

namespace {

// Maps the libraries' "no value" marker to -1, which the records use for unknown; every other
// value passes through unchanged, including 0 and negatives.
int64_t KnownOrMinusOne(int64_t value) { return value == AV_NOPTS_VALUE ? -1 : value; }

// Saturates instead of truncating, so a 5,000,000,000 bit/s rate becomes INT32_MAX (2,147,483,647)
// rather than a wrapped value.
int32_t ClampToInt32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

// A time base that can be used to convert: a zero denominator becomes the
// numerator, or 1 when that is zero too. The stream itself is left alone,
// since an attached context may be in use by its owner.
AVRational UsableTimeBase(AVRational tb) {
  // For example, {1000, 0} becomes {1000, 1000} and {0, 0} becomes {0, 1}, so av_rescale_q never
  // divides by a zero denominator.
  if (tb.den == 0) tb.den = tb.num != 0 ? tb.num : 1;
  return tb;
}

}  // namespace

TCustomAVProbe::~TCustomAVProbe() { TCustomAVProbe::CloseFile(); }

// Every reported problem is both kept for LastErrMsg and logged, after the library level is
// translated to the logger's scale.
void TCustomAVProbe::ReportError(int libraryLevel, const std::string& text) {
  lastErrMsg_ = text;
  Log(this, LibraryLevelToLogLevel(libraryLevel), text);
}

void TCustomAVProbe::CheckLibraries() {
  static const struct {
    TLibraryKind kind;
    const char* text;
  } kNeeded[] = {
      {lkAVCodec, "LibAVCodec not loaded."},
      {lkAVFormat, "LibAVFormat not loaded."},
      {lkAVUtil, "LibAVUtil not loaded."},
      {lkSwScale, "LibSwScale not loaded."},
  };
  // The libraries are checked in table order, so the message names only the first missing one, and
  // it is logged before the exception leaves LoadFile or AttachContext.
  for (const auto& n : kNeeded) {
    if (!FFLoader().LibraryLoaded(n.kind)) {
      ReportError(AV_LOG_ERROR, n.text);
      throw TAVProbeLibraryError(n.text);
    }
  }
}

bool TCustomAVProbe::LoadFile(const std::wstring& fileName, const std::string& formatName) {
  CheckLibraries();
  // Closing before any step that can fail means a failed load never leaves the previous file
  // loaded.
  CloseFile();

  const AVInputFormat* format = nullptr;
  if (!formatName.empty()) {
    format = lib::av_find_input_format(formatName.c_str());
    // An unknown forced format fails before anything is opened; the message is kept in LastErrMsg
    // but is not logged.
    if (!format) {
      lastErrMsg_ = "Unknown input format: " + formatName;
      return false;
    }
  }

  // File names in our texts are UTF-8, like every other text the
  // application shows, so a name the locale cannot hold stays readable.
  const std::string shownName = Utf8(ShownName(fileName));
  const std::string libraryName = ToLibraryFileName(fileName);
  // The opener ties the waits to the process's stop and gives a URL the
  // network read time-out.
  AVFormatContext* context = nullptr;
  int ret = OpenInputByLibraryName(&context, libraryName, format, nullptr);
  if (ret < 0) {
    ReportError(AV_LOG_ERROR, InputErrorText(shownName, libraryName, ret));
    // The context was never stored in formatContext_, so this call only resets the cached info.
    CloseFile();
    return false;
  }
  formatContext_ = context;
  // Only contexts opened here are owned, and so only these are closed by CloseFile.
  ownsContext_ = true;

  // Stream info fills the codec parameters that UpdateInfo and the stream queries read. If it
  // fails, CloseFile closes the new context because ownsContext_ is already set.
  if (lib::avformat_find_stream_info(formatContext_, nullptr) < 0) {
    lastErrMsg_ = shownName + ": could not find codec parameters";
    CloseFile();
    return false;
  }

  UpdateInfo();
  // This is set last because CloseFile clears it, so a forced format is reported only after a
  // successful load.
  forcedFormat_ = formatName;
  return true;
}

void TCustomAVProbe::AttachContext(AVFormatContext* context) {
  CheckLibraries();
  CloseFile();
  // ownsContext_ is cleared so that a later CloseFile forgets this context without freeing it.
  ownsContext_ = false;
  formatContext_ = context;
  UpdateInfo();
}

void TCustomAVProbe::UpdateInfo() {
  // Everything starts at -1, so an unloaded probe, including the call from CloseFile, reports each
  // value as unknown.
  fileSize_ = -1;
  streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  audioStreamIndex_ = videoStreamIndex_ = subtitleStreamIndex_ = -1;
  if (!formatContext_) return;

  int64_t size = formatContext_->pb ? lib::avio_size(formatContext_->pb) : 0;
  // The I/O layer's size is used when it is positive. Otherwise the name is looked up on disk, and
  // a name that is not an existing file keeps the 0 or negative size the I/O layer gave.
  if (size > 0) {
    fileSize_ = size;
  } else {
    std::wstring name = FileName();
    fileSize_ = platform::IsExistingFile(name) ? platform::FileSizeOnDisk(name) : size;
  }

  streamCount_ = int32_t(formatContext_->nb_streams);
  programCount_ = int32_t(formatContext_->nb_programs);
  // Counts become 0 only once a context exists, so 0 means "none of that kind" while -1 means
  // "nothing loaded".
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  for (unsigned i = 0; i < formatContext_->nb_streams; ++i) {
    switch (formatContext_->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        ++videoStreamCount_;
        // Only the first stream of a kind sets the index: a file with video at 2 and 4 gets
        // VideoStreamIndex 2 and VideoStreamCount 2.
        if (videoStreamIndex_ < 0) videoStreamIndex_ = int32_t(i);
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++audioStreamCount_;
        if (audioStreamIndex_ < 0) audioStreamIndex_ = int32_t(i);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++subtitleStreamCount_;
        if (subtitleStreamIndex_ < 0) subtitleStreamIndex_ = int32_t(i);
        break;
      default:
        break;
    }
  }
}

void TCustomAVProbe::CloseFile() {
  forcedFormat_.clear();
  // Attached contexts are only dropped; freeing them is left to whoever opened them.
  if (formatContext_ && ownsContext_) CloseInputByLibraryName(&formatContext_);
  formatContext_ = nullptr;
  ownsContext_ = false;
  // The call is virtual, so in a live TAVProbe the override also recomputes the preferred stream
  // and start time from the now empty context.
  UpdateInfo();
}

std::wstring TCustomAVProbe::FileName() const {
  if (!formatContext_ || !formatContext_->url) return std::wstring();
  return FromLibraryFileName(formatContext_->url);
}

std::string TCustomAVProbe::FormatName() const {
  if (!formatContext_ || !formatContext_->iformat || !formatContext_->iformat->name) return std::string();
  return formatContext_->iformat->name;
}

std::string TCustomAVProbe::FormatLongName() const {
  if (!formatContext_ || !formatContext_->iformat || !formatContext_->iformat->long_name)
    return std::string();
  return formatContext_->iformat->long_name;
}

TFileStreamInfo TCustomAVProbe::FileStreamInfo() {
  TFileStreamInfo info;
  if (!formatContext_) {
    ReportError(AV_LOG_WARNING, "file not loaded.");
    return info;
  }
  AVFormatContext* ic = formatContext_;
  // Both file times are in AV_TIME_BASE units (microseconds), as the record expects.
  info.StartTime = KnownOrMinusOne(ic->start_time);
  info.Duration = KnownOrMinusOne(ic->duration);
  info.BitRate = ClampToInt32(ic->bit_rate);

  // The container's time stamp, year and track live in its metadata today;
  // absent ones read as 0, as the container fields did.
  info.TimeStamp = 0;
  std::string created = MetadataValue(ic->metadata, "creation_time", "");
  int64_t us = 0;
  // With its duration flag 0, av_parse_time reads a date into microseconds since the epoch, and
  // dividing by 1,000,000 gives seconds. An unparsable or non-positive result leaves TimeStamp at
  // 0.
  if (!created.empty() && lib::av_parse_time(&us, created.c_str(), 0) == 0 && us > 0)
    info.TimeStamp = us / 1000000;
  std::string year = MetadataValue(ic->metadata, "date", "");
  // "year" is read only when "date" is absent or empty.
  if (year.empty()) year = MetadataValue(ic->metadata, "year", "");
  info.Year = probetext::LeadingNumber(year.c_str());
  info.Track = probetext::LeadingNumber(MetadataValue(ic->metadata, "track", "").c_str());

  info.Title = MetadataValue(ic->metadata, "title", "");
  info.Author = MetadataValue(ic->metadata, "author", "");
  info.Copyright = MetadataValue(ic->metadata, "copyright", "");
  info.Comment = MetadataValue(ic->metadata, "comment", "");
  info.Album = MetadataValue(ic->metadata, "album", "");
  info.Genre = MetadataValue(ic->metadata, "genre", "");
  return info;
}

AVStream* TCustomAVProbe::StreamFor(int index, int mediaType, TStreamInfoCommon& info) {
  const bool audio = mediaType == AVMEDIA_TYPE_AUDIO;
  if (!formatContext_) {
    ReportError(AV_LOG_WARNING, "file not loaded.");
    return nullptr;
  }
  if (index < 0) {
    // A negative index picks the first stream of the requested kind as found by UpdateInfo; -1
    // there means the file has none.
    index = audio ? audioStreamIndex_ : videoStreamIndex_;
    if (index < 0) {
      ReportError(AV_LOG_ERROR, audio ? "no audio stream." : "no video stream.");
      return nullptr;
    }
  }
  // Only the upper bound needs checking, because the index is non-negative at this point.
  if (index >= int(formatContext_->nb_streams)) {
    ReportError(AV_LOG_ERROR, "stream index #" + std::to_string(index) + " is invalid.");
    return nullptr;
  }
  AVStream* st = formatContext_->streams[index];
  // The stream must be of the requested kind, so an audio index passed to VideoStreamInfo fails
  // rather than reading audio parameters as video.
  if (st->codecpar->codec_type != mediaType) {
    ReportError(AV_LOG_ERROR, "stream #" + std::to_string(index) +
                                  (audio ? " is not audio stream." : " is not video stream."));
    return nullptr;
  }

  info.Language = MetadataValue(st->metadata, "language", "");
  info.Description = CodecDescription(st->codecpar, false);
  AVRational tb = UsableTimeBase(st->time_base);
  // The raw values stay in the stream's time base, while the µs copies are rescaled: 90000 ticks
  // in {1, 90000} become 1,000,000 µs. Unknown values keep the record's -1.
  if (st->start_time != AV_NOPTS_VALUE) {
    info.StreamStart = st->start_time;
    info.StartTime = lib::av_rescale_q(st->start_time, tb, AV_TIME_BASE_Q);
  }
  if (st->duration != AV_NOPTS_VALUE) {
    info.StreamDuration = st->duration;
    info.Duration = lib::av_rescale_q(st->duration, tb, AV_TIME_BASE_Q);
  }
  return st;
}

TAudioStreamInfo TCustomAVProbe::AudioStreamInfo(int index) {
  TAudioStreamInfo info;
  AVStream* st = StreamFor(index, AVMEDIA_TYPE_AUDIO, info);
  // When StreamFor fails it has already reported why, and the record is returned with its
  // defaults.
  if (!st) return info;
  const AVCodecParameters* par = st->codecpar;
  info.BitRate = ClampToInt32(par->bit_rate);
  info.Channels = par->ch_layout.nb_channels;
  info.SampleRate = par->sample_rate;
  info.SampleFormat = par->format;
  return info;
}

TVideoStreamInfo TCustomAVProbe::VideoStreamInfo(int index) {
  TVideoStreamInfo info;
  AVStream* st = StreamFor(index, AVMEDIA_TYPE_VIDEO, info);
  if (!st) return info;
  const AVCodecParameters* par = st->codecpar;
  info.BitRate = ClampToInt32(par->bit_rate);
  info.Height = par->height;
  info.Width = par->width;
  info.PixelFormat = par->format;
  // Sample aspect of the coded picture, else the container's. Without one
  // (or without a height) the display aspect is unknown rather than a
  // division by zero.
  AVRational sar = par->sample_aspect_ratio;
  // The codec's sample aspect is used first; a zero or negative part falls back to the stream's.
  if (sar.num <= 0 || sar.den <= 0) sar = st->sample_aspect_ratio;
  // For 720×576 with a 16:15 sample aspect: 16/15 × 720 / 576 ≈ 1.333. Without a usable aspect or
  // height, DisplayAspect stays -1.
  if (sar.num > 0 && sar.den > 0 && par->height > 0)
    info.DisplayAspect = float(av_q2d(sar) * par->width / par->height);
  info.FrameRateNum = st->r_frame_rate.num;
  info.FrameRateDen = st->r_frame_rate.den;
  return info;
}

// ---- TAVProbe ----------------------------------------------------------------

TAVProbe::~TAVProbe() { TAVProbe::CloseFile(); }

void TAVProbe::UpdateInfo() {
  TCustomAVProbe::UpdateInfo();
  // Video wins over audio; with neither, the preferred stream is -1.
  preferredStream_ = VideoStreamIndex() >= 0 ? VideoStreamIndex() : AudioStreamIndex();
  startTime_ = 0;
  AVFormatContext* ic = FormatContext();
  if (!ic) return;
  int64_t start = AV_NOPTS_VALUE;
  // A stream's start_time is in that stream's time base, while the file's is in microseconds, so
  // the unit of StartTime depends on which branch ran.
  if (preferredStream_ >= 0)
    start = ic->streams[preferredStream_]->start_time;
  else
    start = ic->start_time;
  // An unknown start leaves StartTime at 0.
  if (start != AV_NOPTS_VALUE) startTime_ = start;
}

void TAVProbe::CloseFile() {
  // The decoding state is released first, while the file it was made from is still open.
  ReleaseDecoding();
  preferredStream_ = -1;
  startTime_ = 0;
  TCustomAVProbe::CloseFile();
}

void TAVProbe::ReleaseDecoding() {
  if (codecContext_) {
    // Only the codec context is freed under CodecLock; the frame and picture buffer are freed
    // without it. Each free call also nulls the member it frees.
    std::lock_guard<std::mutex> guard(CodecLock());
    lib::avcodec_free_context(&codecContext_);
  }
  if (frame_) lib::av_frame_free(&frame_);
  if (pictureBuffer_) lib::av_freep(&pictureBuffer_);
}

void TAVProbe::SetCodecContext(AVCodecContext* context) {
  // Setting the current pointer again does nothing, so it is not freed while still in use. Any
  // other value frees the old context, and the probe takes ownership of the new one.
  if (codecContext_ == context) return;
  if (codecContext_) {
    std::lock_guard<std::mutex> guard(CodecLock());
    lib::avcodec_free_context(&codecContext_);
  }
  codecContext_ = context;
}

void TAVProbe::SetFrame(AVFrame* frame) {
  if (frame_ == frame) return;
  // The same rule as SetCodecContext: the old frame is freed only when a different pointer
  // replaces it.
  if (frame_) lib::av_frame_free(&frame_);
  frame_ = frame;
}

void TAVProbe::SetPictureBuffer(uint8_t* buffer) {
  if (pictureBuffer_ == buffer) return;
  // av_freep matches the av_malloc allocation the header requires, and nulls the member before the
  // new buffer is stored.
  if (pictureBuffer_) lib::av_freep(&pictureBuffer_);
  pictureBuffer_ = buffer;
}
