// Subtitle output path: a decoded subtitle is encoded into one packet (two
// for DVB subtitles: the picture and the packet that clears it) and written.
#include <algorithm>

#include "engine/custom_ffmpeg.h"
#include "engine/run/packet_writer.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

void TPacketWriter::EncodeSubtitle(TOutputFile& of, TOutputStream& ost, const AVSubtitle* sub, int64_t pts) {
  if (pts == kNoTime || pts == AV_NOPTS_VALUE) {
    if (task_.opt_.ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
    Log(&task_, llError, "Subtitle packets must have a pts");
    return;
  }
  AVCodecContext* enc = ost.Enc.get();
  if (!ost.SubtitleBuffer) {
    ost.SubtitleBuffer.reset(static_cast<uint8_t*>(lib::av_malloc(kSubtitleBufferSize)));
    if (!ost.SubtitleBuffer) throw FFmpegException("Subtitle encoding failed");
  }
  // Work on a copy of the timing so that other output streams of the same
  // input see the subtitle as decoded.
  AVSubtitle copy = *sub;
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  const int packets = dvb ? 2 : 1;
  const AVRational ms{1, 1000};
  const AVRational us{1, AV_TIME_BASE};
  copy.pts = pts - task_.opt_.StartTime + lib::av_rescale_q(copy.start_display_time, ms, us);
  copy.end_display_time -= copy.start_display_time;
  copy.start_display_time = 0;
  for (int i = 0; i < packets; ++i) {
    const unsigned rects = copy.num_rects;
    if (i == 1) copy.num_rects = 0;  // the second DVB packet clears the picture
    const int size = lib::avcodec_encode_subtitle(enc, ost.SubtitleBuffer.get(), kSubtitleBufferSize, &copy);
    copy.num_rects = rects;
    if (size < 0) throw FFmpegException("Subtitle encoding failed");
    if (size == 0) continue;
    av::Packet pkt(lib::av_packet_alloc());
    if (!pkt || lib::av_new_packet(pkt.get(), size) < 0) throw FFmpegException("Subtitle encoding failed");
    std::copy(ost.SubtitleBuffer.get(), ost.SubtitleBuffer.get() + size, pkt->data);
    const AVRational tb = ost.St->time_base;
    pkt->pts = lib::av_rescale_q(copy.pts, us, tb);
    if (dvb) pkt->pts += lib::av_rescale_q(i == 0 ? copy.start_display_time : copy.end_display_time, ms, tb);
    pkt->dts = pkt->pts;
    pkt->duration = lib::av_rescale_q(copy.end_display_time, ms, tb);
    pkt->flags |= AV_PKT_FLAG_KEY;
    pkt->time_base = tb;
    Write(of, ost, pkt.get());
    pkt.reset();
    ++ost.FrameNumber;
  }
}
