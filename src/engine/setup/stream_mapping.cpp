// Set-up of a run: which input stream feeds each output stream, stream copy
// or encoding, opening encoders and decoders, metadata, chapters, headers.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/paths/video_path.h"
#include "engine/setup/pass_files.h"
#include "engine/setup/stream_mapper.h"
#include "media/display_rotation.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"
#include "platform/thread_priority.h"

using engine::Format;

namespace {

// Returns "unknown" when the library has no name for the type, so the messages built with it never
// format a null pointer.
const char* TypeName(AVMediaType type) {
  const char* name = lib::av_get_media_type_string(type);
  return name ? name : "unknown";
}

// Checks every program of the context whose id matches, and is true as soon as one of them lists
// the stream index; a context with no programs gives false.
bool InProgram(AVFormatContext* ctx, int programId, int streamIndex) {
  for (unsigned p = 0; p < ctx->nb_programs; ++p) {
    AVProgram* program = ctx->programs[p];
    if (program->id != programId) continue;
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
      if (int(program->stream_index[k]) == streamIndex) return true;
  }
  return false;
}

// True at the first audio stream found in any input file, false when no input has one; only used
// to pick a clearer message for an output with no streams.
bool InputsHaveAudio(const std::vector<TInputFile>& inputs) {
  for (const TInputFile& file : inputs)
    for (unsigned i = 0; i < file.Ctx->nb_streams; ++i)
      if (file.Ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
  return false;
}

// The encoders copy the first-pass statistics with the library's
// allocator, which refuses blocks from this size on.
constexpr int64_t kMaxStatsSize = INT_MAX;

// Three outcomes, so the caller can give a memory error apart from a read error.
enum TLogRead { lrOk, lrNoMemory, lrFailed };

// Reads the whole first-pass log into text, in one buffer of its size.
TLogRead ReadLogFile(FILE* f, std::string& text) {
  // The size comes from seeking to the end and reading the position, then the file is rewound; a
  // failed seek or a negative position counts as lrFailed.
  if (fseeko(f, 0, SEEK_END) != 0) return lrFailed;
  const off_t size = ftello(f);
  if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) return lrFailed;
  // A log of kMaxStatsSize bytes or more is never read: it is reported as lrNoMemory, since the
  // encoder could not copy it anyway.
  if (int64_t(size) >= kMaxStatsSize) return lrNoMemory;
  try {
    // A failed allocation throws std::bad_alloc, which becomes lrNoMemory instead of leaving the
    // function.
    text.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return lrNoMemory;
  }
  // An empty file is lrOk with empty text; a read that returns fewer bytes than the size is
  // lrFailed.
  if (size > 0 && std::fread(text.data(), 1, size_t(size), f) != size_t(size)) return lrFailed;
  return lrOk;
}

// A subtitle encoder gets the styles (the ASS header) its decoder made,
// and counts in milliseconds as subtitles do.
void PrepareSubtitleEncoder(AVCodecContext* enc, const TInputStream& ist) {
  // A zero or negative numerator or denominator counts as unset, and the encoder then counts in
  // milliseconds (1/1000).
  if (enc->time_base.num <= 0 || enc->time_base.den <= 0) enc->time_base = AVRational{1, 1000};
  const AVCodecContext* dec = ist.Dec;
  // A header the encoder already has is kept; with no decoder, or a decoder without a header,
  // there is nothing to copy.
  if (enc->subtitle_header || !dec || !dec->subtitle_header || dec->subtitle_header_size <= 0) return;
  // One byte more than the header, zeroed by av_mallocz, so the copied header always ends in a
  // zero byte.
  enc->subtitle_header = static_cast<uint8_t*>(lib::av_mallocz(size_t(dec->subtitle_header_size) + 1));
  if (!enc->subtitle_header) throw FFmpegException("av_mallocz fail");
  std::memcpy(enc->subtitle_header, dec->subtitle_header, size_t(dec->subtitle_header_size));
  enc->subtitle_header_size = dec->subtitle_header_size;
}

}  // namespace

// Flattens the streams of all input files into one list in file order; each file records where its
// streams begin, so stream i of file f is at FirstStream + i (files with 2 and 3 streams: stream 2
// of file 1 is at 2 + 2 = 4). The list is cleared first, so each call rebuilds it and resets each
// file's end-of-input state.
void TStreamMapper::BuildInputStreams() {
  const TOptionState& o = task_.opt_;
  std::vector<TInputStream>& ists = task_.run_.InputStreams;
  ists.clear();
  for (size_t f = 0; f < task_.inputFiles_.size(); ++f) {
    TInputFile& file = task_.inputFiles_[f];
    file.FirstStream = int(ists.size());
    file.Eof = file.NoPacket = false;
    file.StreamReadEnd.assign(size_t(file.StreamCount), kNoTime);
    for (int i = 0; i < file.StreamCount; ++i) {
      TInputStream ist;
      ist.FileIndex = int(f);
      ist.StreamIndex = i;
      ist.St = file.Ctx->streams[i];
      ist.Dec = file.StreamCodecs[size_t(i)].get();
      ist.ForcedDecoder = file.ForcedDecoders[size_t(i)];
      // Under rate emulation each stream keeps the wall-clock time it started at.
      if (o.RateEmu) ist.Start = lib::av_gettime();
      ists.push_back(std::move(ist));
    }
  }
}

// With no stream maps nothing is checked; otherwise there must be exactly one map per output
// stream, in the same order, and both the source and the sync stream of each map must exist, or it
// throws.
void TStreamMapper::CheckStreamMaps(const std::function<int(int, int)>& findInput) {
  const TOptionState& o = task_.opt_;
  if (o.StreamMaps.empty()) return;
  if (o.StreamMaps.size() != task_.outputStreams_.size())
    throw FFmpegException("Number of stream maps must match number of output streams");
  for (const TStreamMap& m : o.StreamMaps) {
    if (findInput(m.File, m.Stream) < 0)
      throw FFmpegException(Format("Could not find input stream #%d.%d", m.File, m.Stream));
    if (findInput(m.SyncFile, m.SyncStream) < 0)
      throw FFmpegException(Format("Could not find sync stream #%d.%d", m.SyncFile, m.SyncStream));
  }
}

// Order matters: the input streams are built, outputs without streams are rejected, the maps are
// checked, every output stream gets a source, and only then are metadata and copy or encoding set
// up; the deinterlace decision comes last, after all streams are set up.
void TStreamMapper::MapStreams() {
  std::vector<TInputStream>& ists = task_.run_.InputStreams;
  BuildInputStreams();
  for (size_t f = 0; f < task_.outputFiles_.size(); ++f) {
    TOutputFile& file = task_.outputFiles_[f];
    // Shared output files are skipped here.
    if (file.Shared) continue;
    if (file.Ctx->nb_streams == 0) {
      // The output's layout is dumped to the log before the throw, so the log shows the empty
      // output.
      lib::av_dump_format(file.Ctx, int(f), file.LibraryName.c_str(), 1);
      // The usual cause: a sound-only output from a video without sound.
      if (!InputsHaveAudio(task_.inputFiles_))
        throw FFmpegException("The input has no sound (no audio stream): there is nothing to convert");
      throw FFmpegException(Format("Output file #%d does not contain any stream", int(f)));
    }
  }

  // Gives -1 for a file or stream index out of range, else the flat index built by
  // BuildInputStreams.
  const std::function<int(int, int)> findInput = [&](int file, int stream) -> int {
    if (file < 0 || file >= int(task_.inputFiles_.size())) return -1;
    if (stream < 0 || stream >= task_.inputFiles_[size_t(file)].StreamCount) return -1;
    return task_.inputFiles_[size_t(file)].FirstStream + stream;
  };
  CheckStreamMaps(findInput);
  for (size_t n = 0; n < task_.outputStreams_.size(); ++n) {
    TOutputStream& ost = *task_.outputStreams_[n];
    const int source = PickSource(n, findInput);
    ost.SourceIndex = source;
    // The chosen input is no longer idle, so the automatic pick for a later output stream of the
    // same kind prefers another input stream.
    ists[size_t(source)].Idle = false;
  }

  for (auto& entry : task_.outputStreams_) {
    TOutputStream& ost = *entry;
    TInputStream& ist = ists[size_t(ost.SourceIndex)];
    // AV_DICT_DONT_OVERWRITE: keys the output stream already has keep their values.
    lib::av_dict_copy(&ost.St->metadata, ist.St->metadata, AV_DICT_DONT_OVERWRITE);
    ost.St->disposition = ist.St->disposition;
    if (!ost.StreamCopy) {
      // An encoded stream is an ordinary video: a cover picture becomes a
      // one-picture video (muxers take covers only as images), and turned
      // pictures come out upright, so no turn is recorded.
      ost.St->disposition &= ~(AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS);
      lib::av_dict_set(&ost.St->metadata, "rotate", nullptr, 0);
    }
    if (ost.StreamCopy) {
      SetupCopy(ost, ist);
    } else {
      // Set before SetupEncode, because SetupVideoEncode clears bits_per_raw_sample again when it
      // converts the picture.
      ost.Enc->bits_per_raw_sample = ist.St->codecpar->bits_per_raw_sample;
      ost.Enc->chroma_sample_location = ist.St->codecpar->chroma_location;
      SetupEncode(ost, ist);
    }
    if (ost.Type == AVMEDIA_TYPE_VIDEO) {
      const AVCodecParameters* par = ost.St->codecpar;
      int w = ost.StreamCopy ? par->width : ost.Enc->width;
      int h = ost.StreamCopy ? par->height : ost.Enc->height;
      // Six bytes per pixel plus 200: for 1920x1080, 6 * 2073600 + 200 = 12441800. The buffer size
      // only grows, and a size of INT_MAX or more is ignored.
      int64_t size = 6LL * w * h + 200;
      if (size > task_.run_.BitBufferSize && size < INT_MAX) task_.run_.BitBufferSize = int(size);
    }
  }

  video_.DecideAutoDeinterlace();
}

void TStreamMapper::OpenCodecs(bool overlapped) {
  const TOptionState& o = task_.opt_;
  std::vector<TInputStream>& ists = task_.run_.InputStreams;
  // An overlapped run opens its encoders on the output side while the
  // reading side already decodes: the decoders take a while to fill their
  // threads with the first pictures, and opening the encoders takes about
  // as long, so the two overlap. The decoders open first either way: a
  // subtitle encoder takes its styles from its decoder.
  OpenDecoders(overlapped);
  // Here, before a reading side touches the decoders.
  for (auto& entry : task_.outputStreams_)
    if (entry->Type == AVMEDIA_TYPE_SUBTITLE && entry->EncodingNeeded)
      PrepareSubtitleEncoder(entry->Enc.get(), ists[size_t(entry->SourceIndex)]);
  if (!overlapped) OpenEncoders();

  for (TInputStream& ist : ists) {
    AVRational rate = ist.St->avg_frame_rate;
    int delay = ist.St->codecpar->video_delay;
    // A decoder delay starts the clock that many frames early, in microseconds: delay 2 at 25/1
    // gives -2 * 1000000 * 1 / 25 = -80000; with no rate or no delay it starts at 0.
    ist.Pts = rate.num && rate.den && delay ? -int64_t(delay) * 1000000 * rate.den / rate.num : 0;
    ist.NextPts = kNoTime;
    ist.IsStart = true;
  }

  // Each metadata map must name an existing output and input file, else it throws; since keys are
  // not overwritten, an earlier map wins for a key two maps share.
  for (const TMetaDataMap& m : o.MetaDataMaps) {
    if (m.OutFile < 0 || m.OutFile >= int(task_.outputFiles_.size()))
      throw FFmpegException(
          Format("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile, m.InFile));
    if (m.InFile < 0 || m.InFile >= int(task_.inputFiles_.size()))
      throw FFmpegException(
          Format("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile, m.InFile));
    lib::av_dict_copy(&task_.outputFiles_[size_t(m.OutFile)].Ctx->metadata,
                      task_.inputFiles_[size_t(m.InFile)].Ctx->metadata, AV_DICT_DONT_OVERWRITE);
  }

  CopyChapters();
  // An overlapped run starts its outputs later, after its own encoders are open.
  if (!overlapped) StartOutputs();
}

// Every non-shared output gets the chapters of each input that has any, in input order, shifted to
// the start time and cut to the recording length.
void TStreamMapper::CopyChapters() {
  const TOptionState& o = task_.opt_;
  // Chapters of the inputs, cut to the recorded range.
  for (TInputFile& in : task_.inputFiles_) {
    if (!in.Ctx->nb_chapters) continue;
    for (TOutputFile& of : task_.outputFiles_) {
      if (of.Shared) continue;
      for (unsigned c = 0; c < in.Ctx->nb_chapters; ++c) {
        const AVChapter* ch = in.Ctx->chapters[c];
        // The start of the recorded range within this input, in the chapter's own time base.
        int64_t offset = lib::av_rescale_q(o.StartTime - in.TsOffset, AV_TIME_BASE_Q, ch->time_base);
        int64_t limit = o.RecordingTime == kUnlimitedTime
                            ? INT64_MAX
                            : lib::av_rescale_q(o.RecordingTime, AV_TIME_BASE_Q, ch->time_base);
        // A chapter that ends before the recorded range begins is left out.
        if (ch->end < offset) continue;
        // The first chapter that starts after the recorded range ends stops this input's chapters
        // for this output.
        if (limit != INT64_MAX && ch->start > limit + offset) break;
        auto* out = static_cast<AVChapter*>(lib::av_mallocz(sizeof(AVChapter)));
        if (!out) throw FFmpegException("av_mallocz fail");
        out->id = ch->id;
        out->time_base = ch->time_base;
        // With time base 1/1000, offset 5000 and limit 10000, a chapter 3000..20000 becomes
        // 0..min(10000, 15000) = 0..10000.
        out->start = std::max<int64_t>(0, ch->start - offset);
        out->end = limit == INT64_MAX ? ch->end - offset : std::min(limit, ch->end - offset);
        lib::av_dict_copy(&out->metadata, ch->metadata, 0);
        // The list grows by one entry per chapter; when it cannot grow, the new chapter is freed
        // before the throw and the output keeps its old list.
        auto** list = static_cast<AVChapter**>(
            lib::av_realloc(of.Ctx->chapters, sizeof(AVChapter*) * (of.Ctx->nb_chapters + 1)));
        if (!list) {
          lib::av_dict_free(&out->metadata);
          lib::av_free(out);
          throw FFmpegException("av_mallocz fail");
        }
        of.Ctx->chapters = list;
        of.Ctx->chapters[of.Ctx->nb_chapters++] = out;
      }
    }
  }
}

// The source comes from the stream map at the same position, else from the input picked when the
// stream was made, else from the automatic pick; each way also sets the sync stream.
int TStreamMapper::PickSource(size_t n, const std::function<int(int, int)>& findInput) {
  const TOptionState& o = task_.opt_;
  std::vector<TInputStream>& ists = task_.run_.InputStreams;
  TOutputStream& ost = *task_.outputStreams_[n];
  TOutputFile& of = task_.outputFiles_[size_t(ost.FileIndex)];
  int source = -1;
  if (!o.StreamMaps.empty()) {
    const TStreamMap& m = o.StreamMaps[n];
    source = findInput(m.File, m.Stream);
    // CheckStreamMaps has already made sure this map's source exists, so source is a valid index
    // here.
    AVMediaType inType = ists[size_t(source)].St->codecpar->codec_type;
    if (inType != ost.Type) {
      lib::av_dump_format(of.Ctx, ost.FileIndex, of.LibraryName.c_str(), 1);
      throw FFmpegException(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.File,
                                   m.Stream, TypeName(inType), ost.FileIndex, ost.Index, TypeName(ost.Type)));
    }
    // A mapped stream syncs to the stream its map names, which may differ from its source.
    ost.SyncIndex = findInput(m.SyncFile, m.SyncStream);
  } else if (ost.SourceFile >= 0) {
    // Picked when the stream was made.
    source = findInput(ost.SourceFile, ost.SourceStream);
    if (source < 0)
      throw FFmpegException(Format("Could not find input stream #%d.%d", ost.SourceFile, ost.SourceStream));
    ost.SyncIndex = source;
  } else {
    // The idle stream of that kind with the most frames; ties go to the
    // first. A still picture attached to the file (cover art) counts only
    // when there is nothing else.
    int64_t bestFrames = -1;
    for (size_t k = 0; k < ists.size(); ++k) {
      TInputStream& ist = ists[k];
      if (!ist.Idle || ist.St->discard == AVDISCARD_ALL || ist.St->codecpar->codec_type != ost.Type) continue;
      if (o.ProgramId &&
          !InProgram(task_.inputFiles_[size_t(ist.FileIndex)].Ctx.get(), o.ProgramId, ist.StreamIndex))
        continue;
      // An unknown (negative) frame count counts as 0; adding 2^40 to every stream that is not
      // cover art makes any such stream outrank any cover art, whatever the counts. The strict
      // comparison keeps the first on ties.
      int64_t frames = std::max<int64_t>(0, ist.St->nb_frames);
      if (!(ist.St->disposition & AV_DISPOSITION_ATTACHED_PIC)) frames += int64_t(1) << 40;
      if (frames > bestFrames) {
        bestFrames = frames;
        source = int(k);
      }
    }
    // With no idle candidate and no program chosen, the last non-discarded stream of the kind is
    // taken, even one already feeding another output.
    if (source < 0 && o.ProgramId == 0) {
      for (size_t k = 0; k < ists.size(); ++k)
        if (ists[k].St->discard != AVDISCARD_ALL && ists[k].St->codecpar->codec_type == ost.Type)
          source = int(k);
    }
    if (source < 0) {
      lib::av_dump_format(of.Ctx, ost.FileIndex, of.LibraryName.c_str(), 1);
      throw FFmpegException(Format("Could not find input stream matching output stream #%d.%d (%s)",
                                   ost.FileIndex, ost.Index, TypeName(ost.Type)));
    }
    ost.SyncIndex = source;
  }
  return source;
}

// Bitstream filters start from the final codec parameters, so they come before the headers.
void TStreamMapper::StartOutputs() {
  for (auto& entry : task_.outputStreams_) InitBitstreamFilters(*entry);
  WriteHeaders();
  LogStreamMapping();
  // The encoder may have refused the aspect it was given.
  for (auto& entry : task_.outputStreams_)
    if (entry->Enc) entry->EncoderAspect = entry->Enc->sample_aspect_ratio;
}

// Rejects copying where the options need decoded frames, then takes over the source's codec
// parameters, tag, side data, time base and rates.
void TStreamMapper::SetupCopy(TOutputStream& ost, TInputStream& ist) {
  const AVCodecParameters* in = ist.St->codecpar;
  // Extradata close to INT_MAX bytes is refused before anything is copied.
  if (in->extradata_size > INT_MAX - 8) throw FFmpegException("icodec.extradata_size is invalid (too large)");
  if (ost.Type == AVMEDIA_TYPE_VIDEO) {
    if (task_.HookRelay)
      throw FFmpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
    if (task_.opt_.VideoHookAdded)
      throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
    int previewFlags;
    {
      // The preview flags are read under the preview lock that guards them.
      std::lock_guard<std::mutex> guard(PreviewLock());
      previewFlags = task_.PreviewFlags;
    }
    if (previewFlags)
      throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
  } else if (ost.Type == AVMEDIA_TYPE_AUDIO) {
    // Any volume other than 256 needs decoded samples, so it cannot go with a copy.
    if (task_.opt_.AudioVolume != 256)
      throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
  } else if (ost.Type != AVMEDIA_TYPE_SUBTITLE) {
    throw FFmpegException("invalid codec_type of output stream");
  }
  AVCodecParameters* out = ost.St->codecpar;
  // Saved first: copying the parameters overwrites the output's tag.
  uint32_t requestedTag = ost.Enc->codec_tag;
  if (lib::avcodec_parameters_copy(out, in) < 0) throw FFmpegException("av_mallocz fail");
  // Keep the source's tag only where the muxer would read it as the same codec.
  const AVOutputFormat* fmt = task_.outputFiles_[size_t(ost.FileIndex)].Ctx->oformat;
  // A tag asked for on the encoder context wins; otherwise the source's tag is cleared only when
  // this container's tag table reads it as another codec yet has its own tag for the source codec,
  // so the muxer chooses the tag.
  if (requestedTag) {
    out->codec_tag = requestedTag;
  } else if (fmt->codec_tag && in->codec_tag &&
             lib::av_codec_get_id(fmt->codec_tag, in->codec_tag) != in->codec_id &&
             lib::av_codec_get_tag(fmt->codec_tag, in->codec_id) != 0) {
    out->codec_tag = 0;
  }
  // What the stream says about its display (a recorded turn above all)
  // stays with the copied pictures.
  for (int i = 0; i < ist.St->nb_side_data; ++i) {
    const AVPacketSideData& data = ist.St->side_data[i];
    uint8_t* copy = lib::av_stream_new_side_data(ost.St, data.type, data.size);
    if (!copy) throw FFmpegException("av_mallocz fail");
    std::memcpy(copy, data.data, data.size);
  }
  ost.St->time_base = ist.St->time_base;
  ost.St->avg_frame_rate = ist.St->avg_frame_rate;
  ost.St->r_frame_rate = ist.St->r_frame_rate;
  if (ost.Type == AVMEDIA_TYPE_VIDEO) {
    // The option state describes the upright picture; copied pictures stay
    // as stored, so a quarter turn's pixel shape is turned back.
    AVRational& sar = ost.St->sample_aspect_ratio;
    // Under a quarter turn a 4:3 pixel shape becomes 3:4.
    if (sar.num && RotationSwapsSize(StreamDisplayRotation(ist.St))) sar = AVRational{sar.den, sar.num};
    // A set stream aspect goes into the codec parameters; an unset one is taken from them.
    if (ost.St->sample_aspect_ratio.num)
      out->sample_aspect_ratio = ost.St->sample_aspect_ratio;
    else
      ost.St->sample_aspect_ratio = out->sample_aspect_ratio;
  } else if (ost.Type == AVMEDIA_TYPE_AUDIO) {
    // MP3 with a block alignment of 1, and AC3 with any, get no block alignment in the output.
    if ((out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) || out->codec_id == AV_CODEC_ID_AC3)
      out->block_align = 0;
  }
}

// Audio and subtitles only need decoding and encoding marked; video is set up by SetupVideoEncode;
// any other kind throws. Two-pass flags on the encoder bring in the pass files.
void TStreamMapper::SetupEncode(TOutputStream& ost, TInputStream& ist) {
  AVCodecContext* enc = ost.Enc.get();
  const AVCodecParameters* in = ist.St->codecpar;
  switch (ost.Type) {
    case AVMEDIA_TYPE_VIDEO:
      SetupVideoEncode(ost, ist);
      break;
    case AVMEDIA_TYPE_AUDIO:
      if (enc->sample_fmt != AV_SAMPLE_FMT_NONE && enc->ch_layout.nb_channels > 0) {
        // The FIFO starts at 1024 samples, only when the sample format and channel count are
        // known; OpenEncoders makes it again once the encoder is open.
        ost.Fifo.reset(lib::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
        if (!ost.Fifo) throw FFmpegException("av_fifo_alloc fail");
      }
      ost.ReformatPair = -1;
      // Resampling is needed when the sample rates differ or AudioSyncMethod is above 1.
      ost.AudioResample = enc->sample_rate != in->sample_rate || task_.opt_.AudioSyncMethod > 1;
      ost.EncodingNeeded = true;
      ist.DecodingNeeded = true;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      ost.EncodingNeeded = true;
      ist.DecodingNeeded = true;
      break;
    default:
      throw FFmpegException("invalid codec_type of output stream");
  }

  if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) SetupPasses(ost);
}

void TStreamMapper::SetupVideoEncode(TOutputStream& ost, TInputStream& ist) {
  AVCodecContext* enc = ost.Enc.get();
  const AVCodecParameters* in = ist.St->codecpar;
  if (enc->pix_fmt == AV_PIX_FMT_NONE)
    throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
  const TOptionState& o = task_.opt_;
  // A stream with a recorded turn goes through the filter graph, which
  // turns its pictures upright; sizes and bands are those of the
  // upright picture.
  const int rotation = StreamDisplayRotation(ist.St);
  // A 1920x1080 stream with a quarter turn is shown as 1080 wide and 1920 high.
  const bool graph = task_.useVideoFilters_ || rotation != 0;
  const int shownW = RotationSwapsSize(rotation) ? in->height : in->width;
  const int shownH = RotationSwapsSize(rotation) ? in->width : in->height;
  ost.TopBand = o.FrameTopBand;
  ost.BottomBand = o.FrameBottomBand;
  ost.LeftBand = o.FrameLeftBand;
  ost.RightBand = o.FrameRightBand;
  if (ost.SizeFromInput) video_.FitSizeToEncoder(ost, shownW, shownH);
  // The originals are taken after FitSizeToEncoder, so they hold the bands as it left them.
  ost.OriginalTopBand = ost.TopBand;
  ost.OriginalBottomBand = ost.BottomBand;
  ost.OriginalLeftBand = ost.LeftBand;
  ost.OriginalRightBand = ost.RightBand;
  ost.VideoCrop = ost.TopBand || ost.BottomBand || ost.LeftBand || ost.RightBand;
  // Bands are cut from the shown picture: 1920 wide with left and right bands of 10 leaves 1900.
  int inW = shownW - ost.LeftBand - ost.RightBand;
  int inH = shownH - ost.TopBand - ost.BottomBand;
  AVPixelFormat inFmt = AVPixelFormat(in->format);
  // Conversion is needed when the encoder's size or pixel format differs from the cut input.
  ost.VideoResample = enc->width != inW || enc->height != inH || enc->pix_fmt != inFmt;
  if (ost.VideoResample) {
    ost.ResampleFrame.reset(lib::av_frame_alloc());
    if (!ost.ResampleFrame) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
    ost.ResampleFrame->format = enc->pix_fmt;
    ost.ResampleFrame->width = enc->width;
    ost.ResampleFrame->height = enc->height;
    if (lib::av_frame_get_buffer(ost.ResampleFrame.get(), 0) < 0)
      throw FFmpegException("Cannot allocate temp picture, check pix fmt");
    int64_t flags = o.SwsFlags;
    // The scaler options may override the flags; if it has none, the option state's flags stay.
    // Either way they are stored back in the option state.
    lib::av_opt_get_int(task_.optionContext_->Scaler, "sws_flags", 0, &flags);
    task_.opt_.SwsFlags = int32_t(flags);
    // With no positive input size or no known pixel format no scaler is made, and the next line
    // throws.
    if (inW > 0 && inH > 0 && inFmt != AV_PIX_FMT_NONE)
      ost.ImgResampleCtx.reset(lib::sws_getContext(inW, inH, inFmt, enc->width, enc->height, enc->pix_fmt,
                                                   int(flags), nullptr, nullptr, nullptr));
    if (!ost.ImgResampleCtx) throw FFmpegException("Cannot get resampling context");
    // Without a filter graph there is no turn, so the stored size is the original size.
    if (!graph) {
      ost.OriginalWidth = in->width;
      ost.OriginalHeight = in->height;
    }
    // After conversion the source's raw sample depth no longer holds.
    enc->bits_per_raw_sample = 0;
  }
  ost.ResampleWidth = inW;
  ost.ResampleHeight = inH;
  ost.ResamplePixFmt = inFmt;
  ost.EncodingNeeded = true;
  ist.DecodingNeeded = true;
  if (graph && video_.ConfigureFilters(ist, ost) < 0) throw FFmpegException("Error opening filters!");
}

// The stream's number is its position among all output streams, which keeps the pass files of
// different streams apart.
void TStreamMapper::SetupPasses(TOutputStream& ost) {
  AVCodecContext* enc = ost.Enc.get();
  int number = 0;
  for (auto& other : task_.outputStreams_) {
    if (other.get() == &ost) break;
    ++number;
  }
  const TOutputFile& of = task_.outputFiles_[size_t(ost.FileIndex)];
  const std::string prefix =
      !task_.opt_.PassLogFilePrefix.empty()
          ? task_.opt_.PassLogFilePrefix
          : engine::DefaultPassLogPrefix(of.Landing ? of.Landing->FinalPath() : std::string());
  const AVCodec* encoder = ost.Encoder ? ost.Encoder : lib::avcodec_find_encoder(enc->codec_id);
  std::vector<std::string> passFiles =
      engine::PreparePassFiles(encoder, &ost.EncoderOptions, prefix, number, ost.LogFileName);
  // The first pass writes a new log; the second reads the whole log into StatsIn, and stats_in
  // points into that string, so StatsIn must not change while the encoder uses it.
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    ost.PassFiles = std::move(passFiles);
    ost.LogFile = engine::CreatePassLog(ost.LogFileName);
    if (!ost.LogFile)
      throw FFmpegException(Format("Cannot write log file %s for pass-1 encoding", ost.LogFileName.c_str()));
  } else {
    FILE* f = std::fopen(ost.LogFileName.c_str(), "rb");
    if (!f)
      throw FFmpegException(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding",
                                   ost.LogFileName.c_str()));
    std::string text;
    const TLogRead result = ReadLogFile(f, text);
    // The file is closed before the result is checked, so every path closes it.
    std::fclose(f);
    if (result == lrNoMemory)
      throw FFmpegException(
          Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
                 ost.LogFileName.c_str()));
    if (result == lrFailed)
      throw FFmpegException(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding",
                                   ost.LogFileName.c_str()));
    ost.StatsIn = std::move(text);
    enc->stats_in = ost.StatsIn.data();
  }
}
