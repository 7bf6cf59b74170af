// Writing packets: encoder output to the stream's time base, bitstream
// filters, the monotonic-timestamp guard and the interleaving muxer.
#include "engine/run/packet_writer.h"

#include <algorithm>
#include <cstdio>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/run/encoder_worker.h"
#include "engine/run/report.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

using engine::Format;

namespace {

// Microseconds, the unit of the option start time and of the fallback position given to Copy.
constexpr AVRational kMicroseconds = {1, AV_TIME_BASE};

// Hands one packet (stream time base) to the muxer, keeping decoding
// timestamps increasing as muxers require: inputs with small backward steps
// would otherwise abort the whole conversion.
void Mux(TCustomFFmpeg* sender, AVFormatContext* ctx, TOutputStream& ost, AVPacket* pkt) {
  // The packet is tagged with the output stream's index here, so callers may pass packets still
  // numbered for another stream.
  pkt->stream_index = ost.Index;
  const int flags = ctx->oformat->flags;
  if (pkt->dts != AV_NOPTS_VALUE && ost.LastDts != kNoTime && !(flags & AVFMT_NOTIMESTAMPS)) {
    // Muxers flagged AVFMT_TS_NONSTRICT accept an equal dts, others need a strictly larger one;
    // e.g. LastDts 100 and an incoming dts 98 give minimum 101 (or 100 when non-strict), and the
    // packet is moved up to it.
    int64_t minimum = ost.LastDts + ((flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
    if (pkt->dts < minimum) {
      LogFmt(sender, llVerbose, "Non-monotonic timestamp %lld in output stream #%d.%d; using %lld",
             (long long)pkt->dts, ost.FileIndex, ost.Index, (long long)minimum);
      // pts is raised with dts so that it never lies before the corrected decoding time.
      if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < minimum) pkt->pts = minimum;
      pkt->dts = minimum;
    }
  }
  // LastDts follows the dts actually sent, corrected or not, so the next packet is measured
  // against it.
  if (pkt->dts != AV_NOPTS_VALUE) ost.LastDts = pkt->dts;
  // CurrentTime is the furthest end reached, in seconds: pts 9000 with duration 3000 in 1/90000
  // gives 0.133 s; the report takes the smallest of these over all streams as the output time.
  int64_t end = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  if (end != AV_NOPTS_VALUE) {
    double seconds = double(end + pkt->duration) * av_q2d(ost.St->time_base);
    if (seconds > ost.CurrentTime) ost.CurrentTime = seconds;
  }
  // The interleaving muxer takes over the packet's data reference, so the caller must not rely on
  // the packet's contents afterwards.
  int ret = lib::av_interleaved_write_frame(ctx, pkt);
  if (ret < 0) throw FFmpegException("av_interleaved_write_frame(): " + engine::LibraryErrorText(ret));
  // Counted only after a successful write; FinishOutputs keeps no output whose streams muxed
  // nothing.
  ++ost.PacketsMuxed;
}

// Passes one packet through a bitstream filter, appending what comes out to
// `next`. A failing filter ends the run with exitOnError, else the packet
// goes on unchanged.
void FilterPacket(TCustomFFmpeg* sender, bool exitOnError, const TOutputStream& ost, AVBSFContext* bsf,
                  av::Packet p, std::vector<av::Packet>& next) {
  // The copy is made before sending, because sending hands the packet's data to the filter; only
  // this copy is left to pass on when filtering fails.
  av::Packet original(lib::av_packet_clone(p.get()));
  int ret = lib::av_bsf_send_packet(bsf, p.get());
  if (ret >= 0) {
    // A filter may give none, one or several packets for one input, so everything it has ready is
    // collected.
    while (true) {
      av::Packet out(lib::av_packet_alloc());
      ret = lib::av_bsf_receive_packet(bsf, out.get());
      if (ret < 0) break;
      next.push_back(std::move(out));
    }
    // EAGAIN (the filter wants more input) and EOF are not failures; only other codes reach the
    // error path below.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) ret = 0;
  }
  if (ret >= 0) return;
  std::string text =
      Format("%s failed for stream %d, codec %s: %s", bsf->filter->name, ost.Index,
             ost.StreamCopy ? "copy" : (ost.Enc && ost.Enc->codec ? ost.Enc->codec->name : "copy"),
             engine::LibraryErrorText(ret).c_str());
  if (exitOnError) throw FFmpegException(text);
  Log(sender, llError, text);
  // If the clone itself failed, a null entry goes on, and the loops in Write skip it.
  next.push_back(std::move(original));  // the packet goes on unchanged
}

}  // namespace

void TPacketWriter::Write(TOutputFile& of, TOutputStream& ost, AVPacket* pkt) {
  // Without filters the packet goes straight to the muxer, still in the stream's time base.
  if (ost.Bsfs.empty()) {
    Mux(&task_, of.Ctx, ost, pkt);
    return;
  }
  AVRational streamTb = ost.St->time_base;
  // The filters work in BsfTimeBase; timestamps are converted back after the last filter.
  lib::av_packet_rescale_ts(pkt, streamTb, ost.BsfTimeBase);
  // Each filter's output becomes the next one's input.
  std::vector<av::Packet> current;
  current.emplace_back(lib::av_packet_clone(pkt));
  // The caller's packet is emptied here, as Write takes its data whether or not filtering
  // succeeds.
  lib::av_packet_unref(pkt);
  for (const av::Bsf& bsf : ost.Bsfs) {
    std::vector<av::Packet> next;
    for (av::Packet& p : current) {
      // Empty entries, from a clone that could not be made, are passed over.
      if (p) FilterPacket(&task_, task_.opt_.ExitOnError, ost, bsf.get(), std::move(p), next);
    }
    current = std::move(next);
  }
  // The last filter's output time base is the one the packets now carry.
  AVRational outTb = ost.Bsfs.back()->time_base_out;
  for (av::Packet& p : current) {
    if (!p) continue;  // a copy that could not be made (out of memory)
    lib::av_packet_rescale_ts(p.get(), outTb, streamTb);
    Mux(&task_, of.Ctx, ost, p.get());
    // Each packet is released right after muxing, not when the whole batch is done.
    p.reset();
  }
}

void TPacketWriter::ReceiveEncodedPackets(TOutputFile& of, TOutputStream& ost) {
  av::Packet pkt = av::NewPacket();
  while (true) {
    // One packet object is reused; WriteEncodedPacket unreferences it after every write, and the
    // loop ends on EAGAIN (encoder needs more frames) or EOF (fully drained).
    int ret = lib::avcodec_receive_packet(ost.Enc.get(), pkt.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) throw FFmpegException(EncodingFailureText(ost));
    // The encoder's pass statistics are appended to the stream's log file for each packet it
    // makes.
    if (ost.LogFile && ost.Enc->stats_out) std::fputs(ost.Enc->stats_out, ost.LogFile);
    WriteEncodedPacket(of, ost, pkt.get());
  }
}

void TPacketWriter::WriteEncodedPacket(TOutputFile& of, TOutputStream& ost, AVPacket* pkt) {
  // Sizes and quality are taken from the packet as the encoder made it, before rescaling and
  // before the filters can change it.
  if (ost.Type == AVMEDIA_TYPE_AUDIO)
    report_.AudioSize += pkt->size;
  else
    report_.VideoSize += pkt->size;
  report_.NoteEncodedPacket(ost, pkt);  // quality for the report, statistics file
  // Write expects the stream's time base, so encoder time is converted first.
  lib::av_packet_rescale_ts(pkt, ost.Enc->time_base, ost.St->time_base);
  Write(of, ost, pkt);
  lib::av_packet_unref(pkt);
  // FrameNumber counts written encoder packets; the report shows it and uses it for fps.
  ++ost.FrameNumber;
}

void TPacketWriter::Encode(TOutputFile& of, TOutputStream& ost, av::Frame frame) {
  // With an encoder thread the frame is handed over, and only the packets already finished are
  // written, without waiting.
  if (ost.Worker) {
    ost.Worker->Submit(std::move(frame));
    WriteWorkerPackets(of, ost, false);
    return;
  }
  // The aspect ratio is copied from each frame so the encoder follows changes within the stream.
  if (ost.Type == AVMEDIA_TYPE_VIDEO) ost.Enc->sample_aspect_ratio = frame->sample_aspect_ratio;
  const int ret = lib::avcodec_send_frame(ost.Enc.get(), frame.get());
  // The frame is released as soon as it is sent; the encoder keeps its own reference if it needs
  // one.
  frame.reset();
  if (ret < 0) throw FFmpegException(EncodingFailureText(ost));
  ReceiveEncodedPackets(of, ost);
}

void TPacketWriter::WriteWorkerPackets(TOutputFile& of, TOutputStream& ost, bool untilDrained) {
  std::vector<av::Packet> packets;
  do {
    packets.clear();
    // Without untilDrained this is one Collect call; with it, collecting repeats until a round
    // brings nothing.
    ost.Worker->Collect(packets, untilDrained);
    for (av::Packet& p : packets) {
      WriteEncodedPacket(of, ost, p.get());
      p.reset();
    }
  } while (untilDrained && !packets.empty());
}

void TPacketWriter::Drain(TOutputFile& of, TOutputStream& ost) {
  // A stream whose encoder never opened has nothing to drain.
  if (!ost.EncoderOpen) return;
  if (ost.Worker) {
    // A null frame is the end-of-stream signal for the thread, which is then read out to the end.
    ost.Worker->Submit(nullptr);
    WriteWorkerPackets(of, ost, true);
    return;
  }
  int ret = lib::avcodec_send_frame(ost.Enc.get(), nullptr);
  // EOF means the encoder was already flushed, so its remaining packets are still read; any other
  // error ends the drain quietly.
  if (ret < 0 && ret != AVERROR_EOF) return;
  ReceiveEncodedPackets(of, ost);
}

void TPacketWriter::Copy(TOutputFile& of, TOutputStream& ost, const TInputStream& ist, const AVPacket* pkt,
                         int64_t pts) {
  const TOptionState& o = task_.opt_;
  // Until the first packet is copied (FrameNumber 0), packets that are not keyframes are dropped
  // unless CopyInitialNonKeyframes is set; afterwards every packet goes through.
  if (ost.FrameNumber == 0 && !(pkt->flags & AV_PKT_FLAG_KEY) && !o.CopyInitialNonKeyframes) return;
  if (ost.Type == AVMEDIA_TYPE_AUDIO) {
    report_.AudioSize += pkt->size;
  } else if (ost.Type == AVMEDIA_TYPE_VIDEO) {
    report_.VideoSize += pkt->size;
    // SyncOpts counts copied video packets; VideoStats multiplies it by the encoder time base to
    // get its time.
    ost.SyncOpts += 1;
  }
  av::Packet out = av::ClonePacket(pkt);
  AVRational inTb = ist.St->time_base, outTb = ost.St->time_base;
  // The start time is subtracted so the output begins at zero: StartTime 2,000,000 µs in a 1/1000
  // time base is 2000, and an input pts of 5 s becomes 3000.
  int64_t start = lib::av_rescale_q(o.StartTime, kMicroseconds, outTb);
  out->stream_index = ost.Index;
  out->pts = pkt->pts != AV_NOPTS_VALUE ? lib::av_rescale_q(pkt->pts, inTb, outTb) - start : AV_NOPTS_VALUE;
  // A packet without its own dts takes the caller's position, given in µs.
  out->dts = (pkt->dts == AV_NOPTS_VALUE ? lib::av_rescale_q(pts, kMicroseconds, outTb)
                                         : lib::av_rescale_q(pkt->dts, inTb, outTb)) -
             start;
  out->duration = lib::av_rescale_q(pkt->duration, inTb, outTb);
  out->time_base = outTb;
  Write(of, ost, out.get());
  out.reset();
  ++ost.FrameNumber;
}
