// Opening what a run's set-up mapped: decoders, encoders, bitstream
// filters, the headers, and the mapping in the log.
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/run/report.h"
#include "engine/setup/output_open.h"
#include "engine/setup/stream_mapper.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"
#include "media/log_capture.h"
#include "platform/thread_priority.h"

using engine::Format;

namespace {

// Returns "unknown" when the library has no name for the type, so the messages built with it never
// format a null pointer.
const char* TypeName(AVMediaType type) {
  const char* name = lib::av_get_media_type_string(type);
  return name ? name : "unknown";
}

}  // namespace

// Opens under the codec lock, so that no other codec starts threads
// meanwhile: the threads that appear are this codec's, and their lines go to
// the task's log until the codecs close.
int TStreamMapper::OpenCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options,
                             std::vector<int>* started) {
  // The threads present before and after avcodec_open2 are compared under the codec lock, so the
  // difference is the threads this open started. They join the task's log capture and the run's
  // codec threads even when the open fails, and the caller gets them through started if it asks.
  // The open's result is returned unchanged.
  std::vector<int> made;
  int ret;
  {
    std::lock_guard<std::mutex> guard(CodecLock());
    const std::vector<int> before = platform::ProcessThreadIds();
    ret = lib::avcodec_open2(context, codec, options);
    made = platform::ThreadIdsNotIn(before);
  }
  AdoptLibraryThreads(made, task_.LogCapture());
  task_.run_.CodecThreads.insert(task_.run_.CodecThreads.end(), made.begin(), made.end());
  if (started) *started = std::move(made);
  return ret;
}

// Each output stream that needs encoding gets its encoder (the chosen one, else the default for
// its codec id) opened with a copy of its options, so EncoderOptions stays as it was.
void TStreamMapper::OpenEncoders() {
  for (auto& entry : task_.outputStreams_) {
    TOutputStream& ost = *entry;
    if (!ost.EncodingNeeded) continue;
    const AVCodec* codec = ost.Encoder ? ost.Encoder : lib::avcodec_find_encoder(ost.Enc->codec_id);
    if (!codec) {
      // The mapping goes to the log before the error, so it shows which stream lacked an encoder.
      LogStreamMapping();
      std::string text = Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                                ost.Enc->codec_id, ost.FileIndex, ost.Index, TypeName(ost.Type));
      Log(&task_, llError, text);
      throw FFmpegException(text);
    }
    AVDictionary* options = nullptr;
    lib::av_dict_copy(&options, ost.EncoderOptions, 0);
    const int ret = OpenCodec(ost.Enc.get(), codec, &options);
    // The copy holds whatever options the encoder did not take; it is freed either way.
    lib::av_dict_free(&options);
    if (ret < 0) {
      std::string text = Format(
          "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such as "
          "bit_rate, "
          "rate, width or height. Please check error log message to find out more detail information.",
          ost.FileIndex, ost.Index, TypeName(ost.Type));
      Log(&task_, llError, text);
      throw FFmpegException(text);
    }
    ost.EncoderOpen = true;
    task_.run_.OpenedEncoders.push_back(ost.Enc.get());
    // The report counts the extradata of every opened encoder.
    report_.ExtraSize += ost.Enc->extradata_size;
    if (lib::avcodec_parameters_from_context(ost.St->codecpar, ost.Enc.get()) < 0)
      throw FFmpegException("avcodec_parameters_from_context failed");
    // The stream takes the encoder's settled parameters and time base only after opening, since
    // opening can change them.
    ost.St->time_base = ost.Enc->time_base;
    if (ost.Type == AVMEDIA_TYPE_VIDEO) {
      ost.St->avg_frame_rate = ost.FrameRate;
      ost.St->sample_aspect_ratio = ost.Enc->sample_aspect_ratio;
    }
    // The FIFO is dropped and made again with the encoder's final sample format and channel count.
    if (ost.Type == AVMEDIA_TYPE_AUDIO && ost.Fifo && ost.Enc->sample_fmt != AV_SAMPLE_FMT_NONE) {
      // The encoder may have settled on another format or layout.
      ost.Fifo.reset();
      ost.Fifo.reset(lib::av_audio_fifo_alloc(ost.Enc->sample_fmt, ost.Enc->ch_layout.nb_channels, 1024));
      if (!ost.Fifo) throw FFmpegException("av_fifo_alloc fail");
    }
  }
}

// Each input stream that needs decoding gets its decoder (the forced one, else the default for its
// codec id) opened with no options.
void TStreamMapper::OpenDecoders(bool lowerThreads) {
  // A run that overlaps its stages lowers the decoders' threads (started by
  // the opening, under the codec lock, so no other codec starts threads
  // meanwhile; this run's encoders open after its decoders).
  for (TInputStream& ist : task_.run_.InputStreams) {
    if (!ist.DecodingNeeded) continue;
    AVMediaType type = ist.St->codecpar->codec_type;
    const AVCodec* codec =
        ist.ForcedDecoder ? ist.ForcedDecoder : lib::avcodec_find_decoder(ist.St->codecpar->codec_id);
    if (!codec)
      throw FFmpegException(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                                   ist.St->codecpar->codec_id, ist.FileIndex, ist.StreamIndex,
                                   TypeName(type)));
    std::vector<int> started;
    const int ret = OpenCodec(ist.Dec, codec, nullptr, &started);
    // Threads are lowered and recorded before the result is checked, so they are also handled when
    // the open fails.
    if (lowerThreads) {
      platform::LowerThreadsPriority(started, kHelperNicenessStep);
      task_.run_.DecoderThreads.insert(task_.run_.DecoderThreads.end(), started.begin(), started.end());
    }
    if (ret < 0)
      throw FFmpegException(Format("Error while opening decoder for input stream #%d.%d (%s)", ist.FileIndex,
                                   ist.StreamIndex, TypeName(type)));
    ist.DecoderOpen = true;
    task_.run_.OpenedDecoders.push_back(ist.Dec);
  }
}

// The filters run as a chain: each one starts from the parameters and time base the previous one
// ends with. Each context belongs to ost.Bsfs as soon as it is made, before it is set up, so one
// that fails to set up is still owned.
void TStreamMapper::InitBitstreamFilters(TOutputStream& ost) {
  const AVCodecParameters* par = ost.St->codecpar;
  AVRational tb = ost.St->time_base;
  ost.BsfTimeBase = tb;
  for (const AVBitStreamFilter* filter : ost.BsfChain) {
    AVBSFContext* made = nullptr;
    if (lib::av_bsf_alloc(filter, &made) < 0)
      throw FFmpegException(Format("Error initializing bitstream filter %s", filter->name));
    ost.Bsfs.emplace_back(made);
    AVBSFContext* bsf = made;
    lib::avcodec_parameters_copy(bsf->par_in, par);
    bsf->time_base_in = tb;
    int ret = lib::av_bsf_init(bsf);
    if (ret < 0)
      throw FFmpegException(Format("Error initializing bitstream filter %s: %s", filter->name,
                                   engine::LibraryErrorText(ret).c_str()));
    par = bsf->par_out;
    tb = bsf->time_base_out;
  }
  if (!ost.Bsfs.empty()) {
    // The stream takes the last filter's parameters, but a stream aspect that is set wins over the
    // filters'.
    lib::avcodec_parameters_copy(ost.St->codecpar, par);
    if (ost.Type == AVMEDIA_TYPE_VIDEO && ost.St->sample_aspect_ratio.num)
      ost.St->codecpar->sample_aspect_ratio = ost.St->sample_aspect_ratio;
  }
}

// Opens the outputs for writing, then writes the header of each non-shared output; when every
// non-shared output is RTP, the session description of all of them goes to the log.
void TStreamMapper::WriteHeaders() {
  TOutputCreator(task_).OpenForWriting();
  bool allRtp = true;
  for (size_t f = 0; f < task_.outputFiles_.size(); ++f) {
    TOutputFile& of = task_.outputFiles_[f];
    if (of.Shared) continue;
    int ret = lib::avformat_write_header(of.Ctx, &of.MuxerOptions);
    if (ret < 0) {
      LogStreamMapping();
      std::string text =
          Format("Could not write header for output file #%d (incorrect codec parameters ?)", int(f));
      Log(&task_, llError, text + ": " + engine::LibraryErrorText(ret));
      throw FFmpegException(text);
    }
    of.HeaderWritten = true;
    // Shared outputs do not count, so they never stop the description.
    if (std::strcmp(of.Ctx->oformat->name, "rtp") != 0) allRtp = false;
  }
  if (allRtp && !task_.outputFiles_.empty()) {
    std::vector<AVFormatContext*> contexts;
    for (TOutputFile& of : task_.outputFiles_)
      if (!of.Shared) contexts.push_back(of.Ctx);
    char sdp[2048] = {};
    lib::av_sdp_create(contexts.data(), int(contexts.size()), sdp, sizeof sdp);
    Log(&task_, llInfo, "SDP:\r\n" + engine::Trim(sdp));
  }
}

// The output layouts are always dumped; the lines of the mapping only when Verbose is not
// negative, with the sync stream shown only when it differs from the source.
void TStreamMapper::LogStreamMapping() {
  for (size_t f = 0; f < task_.outputFiles_.size(); ++f)
    if (!task_.outputFiles_[f].Shared)
      lib::av_dump_format(task_.outputFiles_[f].Ctx, int(f), task_.outputFiles_[f].LibraryName.c_str(), 1);
  if (task_.Verbose < 0) return;
  Log(&task_, llVerbose, "Stream mapping:");
  for (auto& entry : task_.outputStreams_) {
    const TOutputStream& ost = *entry;
    if (ost.SourceIndex < 0) continue;
    const TInputStream& ist = task_.run_.InputStreams[size_t(ost.SourceIndex)];
    std::string line = Format("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.StreamIndex, ost.FileIndex,
                              ost.Index, TypeName(ost.Type));
    if (ost.SyncIndex >= 0 && ost.SyncIndex != ost.SourceIndex) {
      const TInputStream& sync = task_.run_.InputStreams[size_t(ost.SyncIndex)];
      line += Format(" [sync #%d.%d (%s)]", sync.FileIndex, sync.StreamIndex,
                     TypeName(sync.St->codecpar->codec_type));
    }
    Log(&task_, llVerbose, line);
  }
}
