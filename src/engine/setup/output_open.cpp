// Creating an output file: muxer choice, the kinds of stream it carries,
// metadata, opening the file for writing and the muxing parameters; and
// closing outputs when the task is released. The open reads its output
// record (TOutputSettings).
#include "engine/setup/output_open.h"

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/options/option_applier.h"
#include "engine/setup/pass_files.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"
#include "media/wide_protocol.h"
#include "platform/file_landing.h"

using engine::Format;

namespace {

bool MuxerHasOption(const AVOutputFormat* fmt, const char* name) {
  return fmt->priv_class &&
         lib::av_opt_find2((void*)&fmt->priv_class, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr);
}

// Why a name cannot receive an output even with overwriting, or "".
std::string UnreplaceableName(const std::string& diskPath) {
  switch (platform::NameHolder(diskPath)) {
    case platform::TNameHolder::Folder:
      return "is a folder; an output is only ever written as a regular file";
    case platform::TNameHolder::Device:
      return "is a device; an output is only ever written as a regular file";
    default:
      return std::string();
  }
}

// Seconds (mux delay, preload) as microseconds for the muxer's int fields,
// in float as the delay was always computed; values from option text or
// records may be anything ("1e30", "inf").
int ClampedMicroseconds(float seconds) { return engine::SaturatingInt(seconds * 1000000.0f); }

}  // namespace

// The muxer the record forces, else the one the name suggests; nullptr with
// the task's open error set.
const AVOutputFormat* TOutputCreator::ChooseMuxer(const TOutputSettings& s, const std::string& libraryName,
                                                  const std::string& displayName) {
  if (s.FileFormat.empty()) {
    const AVOutputFormat* fmt = lib::av_guess_format(nullptr, libraryName.c_str(), nullptr);
    if (!fmt)
      task_.openError_ = Format("Unable to find a suitable output format for '%s'", displayName.c_str());
    return fmt;
  }
  // The forced format is used up by the open that finds its muxer; an
  // unknown one stays and fails the next open too.
  const AVOutputFormat* fmt = lib::av_guess_format(s.FileFormat.c_str(), nullptr, nullptr);
  if (!fmt) {
    task_.openError_ =
        Format("Requested output format '%s' is not a suitable output format", s.FileFormat.c_str());
    return nullptr;
  }
  task_.opt_.UseOutputFormat();
  return fmt;
}

// Why the output may not be written at its name, or "".
std::string TOutputCreator::RefusedOutputName(const AVOutputFormat* fmt, const std::string& libraryName,
                                              const std::string& displayName, bool overwrite) const {
  // Never write onto an input of the task, whatever the name: a hard link,
  // a bind mount or another spelling of the same file.
  const std::string diskPath = DiskPathOfLibraryName(libraryName);
  const platform::TFileIdentity existing = platform::FileIdentity(diskPath);
  for (const TInputFile& in : task_.inputFiles_) {
    if (existing.SameFileAs(in.Identity))
      return Format("%s: the output is the input file %s; an input is never overwritten", displayName.c_str(),
                    engine::WideToUtf8(in.FileName).c_str());
  }
  // Nothing at the name is written through: a link or a pipe there is
  // replaced as an entry when the output lands (or, without overwriting,
  // the output takes another name); a folder or a device never is.
  if (overwrite && !diskPath.empty()) {
    if (const std::string why = UnreplaceableName(diskPath); !why.empty()) return displayName + ": " + why;
  }
  // A feed server output would need a server outside the program.
  if (std::string(fmt->name) == "ffm" && libraryName.compare(0, 5, "http:") == 0)
    return Format("%s: feed outputs are not supported", displayName.c_str());
  return std::string();
}

// The streams of each kind the muxer and the inputs call for; "" or the
// failure. A stream that cannot be made consumes its kind's codec choice,
// so the next output does not inherit the failing name.
std::string TOutputCreator::AddOutputStreamKinds(int fileIndex, const AVOutputFormat* fmt,
                                                 const TOutputSettings& s, bool join) {
  bool useVideo = fmt->video_codec != AV_CODEC_ID_NONE || s.VideoChosen;
  bool useAudio = fmt->audio_codec != AV_CODEC_ID_NONE || s.AudioChosen;
  bool useSubtitle = fmt->subtitle_codec != AV_CODEC_ID_NONE || s.SubtitleChosen;
  if (!task_.inputFiles_.empty()) {
    bool hasVideo = false, hasAudio = false, hasSubtitle = false;
    size_t inspected = join ? 1 : task_.inputFiles_.size();
    for (size_t f = 0; f < inspected; ++f) {
      const AVFormatContext* in = task_.inputFiles_[f].Ctx.get();
      for (unsigned i = 0; i < in->nb_streams; ++i) {
        switch (in->streams[i]->codecpar->codec_type) {
          case AVMEDIA_TYPE_VIDEO:
            hasVideo = true;
            break;
          case AVMEDIA_TYPE_AUDIO:
            hasAudio = true;
            break;
          case AVMEDIA_TYPE_SUBTITLE:
            hasSubtitle = true;
            break;
          default:
            break;
        }
      }
    }
    useVideo = useVideo && hasVideo;
    useAudio = useAudio && hasAudio;
    useSubtitle = useSubtitle && hasSubtitle;
  }
  if (s.AudioDisable) useAudio = false;
  if (s.VideoDisable) useVideo = false;
  if (s.SubtitleDisable) useSubtitle = false;
  auto add = [&](AVMediaType type, void (TOutputCreator::*create)(int), const char* what) {
    try {
      (this->*create)(fileIndex);
      return std::string();
    } catch (const FFmpegException& e) {
      task_.opt_.DropStreamChoice(type);
      return Format("new_%s_stream fail: %s", what, e.what());
    }
  };
  std::string error;
  if (useVideo && !(error = add(AVMEDIA_TYPE_VIDEO, &TOutputCreator::NewVideoStream, "video")).empty())
    return error;
  if (useAudio && !(error = add(AVMEDIA_TYPE_AUDIO, &TOutputCreator::NewAudioStream, "audio")).empty())
    return error;
  // Subtitles nobody chose follow the inputs' tracks as far as the
  // container holds them (subtitle_streams.cpp).
  if (useSubtitle && s.SubtitleChosen)
    return add(AVMEDIA_TYPE_SUBTITLE, &TOutputCreator::NewSubtitleStream, "subtitle");
  if (!s.SubtitleChosen && !s.SubtitleDisable) {
    try {
      AddSubtitleStreams(fileIndex, join);
    } catch (const FFmpegException& e) {
      return Format("new_subtitle_stream fail: %s", e.what());
    }
  }
  return std::string();
}

// Creation time, metadata and the muxing values of the record.
void TOutputCreator::SetOutputParameters(TOutputFile& file, const AVOutputFormat* fmt,
                                         const TOutputSettings& s) {
  AVFormatContext* ctx = file.Ctx;
  ctx->max_delay = ClampedMicroseconds(s.MuxMaxDelay);
  ctx->flags |= AVFMT_FLAG_NONBLOCK;
  lib::av_dict_copy(&file.MuxerOptions, task_.optionContext_->MuxerPrivate, 0);
  if (MuxerHasOption(fmt, "preload"))
    lib::av_dict_set_int(&file.MuxerOptions, "preload", ClampedMicroseconds(s.MuxPreload), 0);
  if (s.LoopOutput >= 0 && MuxerHasOption(fmt, "loop"))
    lib::av_dict_set_int(&file.MuxerOptions, "loop", s.LoopOutput, 0);
  TOptionApplier(task_).CopyRecordedOptions(ctx, task_.optionContext_->Format, AV_OPT_FLAG_ENCODING_PARAM);
}

// A joined output: every further input writes into the first output's file.
void TOutputCreator::ShareJoinedOutput(AVFormatContext* ctx, const std::wstring& fileName,
                                       const std::string& libraryName) {
  task_.join_ = true;
  int64_t total = 0;
  bool known = false;
  for (const TInputFile& in : task_.inputFiles_)
    if (in.Ctx->duration != AV_NOPTS_VALUE && in.Ctx->duration > 0) {
      total += in.Ctx->duration;
      known = true;
    }
  task_.TotalDuration = known ? total : -1;
  for (size_t i = 1; i < task_.inputFiles_.size() && int(task_.outputFiles_.size()) < task_.fileCapacity_;
       ++i) {
    TOutputFile shared;
    shared.Ctx = ctx;
    shared.FileName = fileName;
    shared.LibraryName = libraryName;
    shared.Shared = true;
    std::lock_guard<std::mutex> guard(task_.filesLock_);
    task_.outputFiles_.push_back(std::move(shared));
  }
}

// Reads the option state only through its output record (the streams it
// creates read the stream settings); what the open uses up of the state are
// the TOptionState steps named below.
int TOutputCreator::Open(const std::wstring& fileName, bool join, bool overwrite) {
  const std::string displayName = engine::WideToUtf8(fileName);
  if (task_.join_) {
    task_.openError_ = "Cannot join more than one output file.";
    return -1;
  }
  if (int(task_.outputFiles_.size()) >= task_.fileCapacity_) {
    task_.openError_ = Format("max output files %d reached", task_.fileCapacity_);
    return -1;
  }
  const TOutputSettings s = task_.opt_.OutputSettings();
  task_.useVideoFilters_ = s.HasVideoFilters;
  const std::string libraryName = ToLibraryFileName(fileName);
  const AVOutputFormat* fmt = ChooseMuxer(s, libraryName, displayName);
  if (!fmt) return -1;
  if (std::string refused = RefusedOutputName(fmt, libraryName, displayName, overwrite); !refused.empty()) {
    task_.openError_ = refused;
    return -1;
  }

  AVFormatContext* ctx = nullptr;
  if (lib::avformat_alloc_output_context2(&ctx, fmt, nullptr, libraryName.c_str()) < 0 || !ctx)
    throw FFmpegException("avformat_alloc_context failed");
  av::OutputFormat owned(ctx);

  const int fileIndex = int(task_.outputFiles_.size());
  {
    TOutputFile file;
    file.OwnedCtx = std::move(owned);
    file.Ctx = ctx;
    file.FileName = fileName;
    file.LibraryName = libraryName;
    file.Overwrite = overwrite;
    file.Landing = std::make_unique<TOutputLanding>(DiskPathOfLibraryName(libraryName), overwrite);
    std::lock_guard<std::mutex> guard(task_.filesLock_);
    task_.outputFiles_.push_back(std::move(file));
  }
  auto fail = [&](const std::string& error) {
    task_.openError_ = error;
    TOutputFile& file = task_.outputFiles_[size_t(fileIndex)];
    for (size_t i = task_.outputStreams_.size(); i-- > 0;) {
      if (task_.outputStreams_[i]->FileIndex != fileIndex) continue;
      task_.outputStreams_[i]->Enc.reset();
      lib::av_dict_free(&task_.outputStreams_[i]->EncoderOptions);
      task_.outputStreams_.erase(task_.outputStreams_.begin() + long(i));
    }
    lib::av_dict_free(&file.MuxerOptions);
    TOutputFile dropped;  // its context goes with it, after the lock
    {
      std::lock_guard<std::mutex> guard(task_.filesLock_);
      dropped = std::move(task_.outputFiles_.back());
      task_.outputFiles_.pop_back();
    }
    return -1;
  };

  if (std::string error = AddOutputStreamKinds(fileIndex, fmt, s, join); !error.empty()) return fail(error);

  if (s.RecordingTimestamp) {
    std::time_t t = std::time_t(s.RecordingTimestamp);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    lib::av_dict_set(&ctx->metadata, "creation_time", text, 0);
  }
  for (size_t i = s.Metadata.size(); i-- > 0;)
    lib::av_dict_set(&ctx->metadata, s.Metadata[i].first.c_str(), s.Metadata[i].second.c_str(), 0);
  task_.opt_.UseMetadata();

  if ((fmt->flags & AVFMT_NEEDNUMBER) && !lib::av_filename_number_test(ctx->url))
    return fail(displayName + ": Number syntax expected in filename");

  SetOutputParameters(task_.outputFiles_[size_t(fileIndex)], fmt, s);
  task_.opt_.UseStreamIds();
  if (join && task_.inputFiles_.size() > 1) ShareJoinedOutput(ctx, fileName, libraryName);
  return int(task_.outputFiles_.size());
}

int TCustomFFmpeg::OpenOutputFile(const std::wstring& fileName, bool join, bool overwrite) {
  return TOutputCreator(*this).Open(fileName, join, overwrite);
}

void TOutputCreator::OpenForWriting() {
  for (TOutputFile& of : task_.outputFiles_) {
    if (of.Shared || of.IoOpen) continue;
    std::string error;
    const int ret = of.Landing->Open(of.Ctx, of.LibraryName, error);
    if (ret < 0) {
      const std::string name = engine::WideToUtf8(of.FileName);
      std::string text = error.empty() ? name + ": " + engine::LibraryErrorText(ret) : error;
      Log(&task_, llError, text);
      throw FFmpegException(text);
    }
    of.IoOpen = true;
  }
}

void TOutputCreator::CloseOutputs() {
  for (auto& ost : task_.outputStreams_) {
    if (!ost->PassFiles.empty() && size_t(ost->FileIndex) < task_.outputFiles_.size() &&
        !task_.outputFiles_[size_t(ost->FileIndex)].Complete)
      engine::RemovePassFiles(ost->PassFiles);
    if (ost->Enc) {
      std::lock_guard<std::mutex> guard(CodecLock());
      ost->Enc.reset();
    }
    lib::av_dict_free(&ost->EncoderOptions);
  }
  task_.outputStreams_.clear();
  // Detached first: readers on other threads see no output from here on.
  std::vector<TOutputFile> files;
  {
    std::lock_guard<std::mutex> guard(task_.filesLock_);
    files.swap(task_.outputFiles_);
  }
  for (TOutputFile& file : files) {
    if (file.Shared || !file.Ctx) continue;
    if (file.Landing) file.Landing->Close(file.Ctx);
    lib::av_dict_free(&file.MuxerOptions);
    // The muxer may still close files of its own here, through the landing.
    file.OwnedCtx.reset();
    file.Ctx = nullptr;
    // Only a complete output stays: whatever a task that failed, never
    // started, or wrote no packet made is not left behind.
    if (file.Landing) file.Landing->Discard();
    file.Landing.reset();
  }
}
