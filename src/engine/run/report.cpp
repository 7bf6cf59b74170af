// Progress report and statistics: the status line, the progress event, the
// closing size summary, the quantizer histogram, PSNR and the per-frame
// statistics file. Also the path states' lifetime.
#include "engine/run/report.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/paths/output_paths.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"

using engine::Format;

namespace {

// Decibels from a mean squared error already divided by 255² per sample: 1e-4 gives 40 dB.
double Psnr(double d) { return -10.0 * std::log10(d); }

// Quantizer of the last encoded picture (lambda units -> qp), -1 when copied
// or not known yet.
float StreamQuality(const TOutputStream& ost) {
  // -1 also stands for a stream that has no noted packet yet.
  if (ost.StreamCopy || !ost.Path || !ost.Path->LastQuality.Valid) return -1;
  // Quality is kept in lambda units; dividing by FF_QP2LAMBDA gives a quantizer, e.g. 2950 / 118 =
  // 25.0.
  return float(ost.Path->LastQuality.Quality) / float(FF_QP2LAMBDA);
}

}  // namespace

// ---- path state lifetime ----------------------------------------------------

TStreamPathState::~TStreamPathState() {
  if (ConvData) {
    // ConvData's first entry holds the buffer of all planes, so that is freed before the pointer
    // array itself.
    lib::av_freep(&ConvData[0]);
    lib::av_freep(&ConvData);
  }
}

TStreamPathState& StreamPathState(TOutputStream& ost) {
  // The state is made on first use, so code that only reads it must check Path for null, as
  // StreamQuality does.
  if (!ost.Path) ost.Path = std::make_shared<TStreamPathState>();
  return *ost.Path;
}

TTaskPathState& TaskPathState(TRunState& run) {
  if (!run.Paths) run.Paths = std::make_shared<TTaskPathState>();
  return *run.Paths;
}

// ---- per packet ---------------------------------------------------------------

void NotePacketQuality(TOutputStream& ost, const AVPacket* pkt) {
  size_t size = 0;
  // The side data holds a little-endian 32-bit quality, a picture type byte, an error count byte,
  // two unused bytes, then the 64-bit errors from offset 8.
  const uint8_t* data = lib::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
  if (!data || size < 6) return;
  TPacketQuality& q = StreamPathState(ost).LastQuality;
  q.Valid = true;
  q.Quality =
      int(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
  q.PictType = data[4];
  // At most four errors are taken, and one only if its eight bytes are all there; with 16 bytes
  // and a count of 3, only Error[0] is copied and the rest stay 0.
  const int errors = std::min<int>(data[5], 4);
  for (int i = 0; i < 4; ++i) {
    q.Error[i] = 0;
    if (i < errors && size >= size_t(8 + 8 * (i + 1))) std::memcpy(&q.Error[i], data + 8 + 8 * i, 8);
  }
}

// ---- the report ----------------------------------------------------------------

void TReport::Start() { timerStart_ = lastReportTime_ = lib::av_gettime(); }

void TReport::IfDue(int fileIndex) {
  const int64_t now = lib::av_gettime();
  // lastReportTime_ moves only when a report is printed, so the next one is due a full interval
  // after it.
  if (now - lastReportTime_ < task_.ReportInterval.load()) return;
  lastReportTime_ = now;
  Print(fileIndex, false);
}

void TReport::NoteEncodedPacket(TOutputStream& ost, const AVPacket* pkt) {
  NotePacketQuality(ost, pkt);
  if (ost.Type == AVMEDIA_TYPE_VIDEO && task_.opt_.VStatsFileName) VideoStats(ost, pkt->size);
}

void TReport::VideoStats(const TOutputStream& ost, int frameSize) {
  // The file is opened on the first video packet; with VStatsBesideOutput it goes into the folder
  // of the first output's final path, and failing to open it ends the run.
  if (!vstatsFile_) {
    std::string name = *task_.opt_.VStatsFileName;
    const std::vector<TOutputFile>& outputs = task_.outputFiles_;
    if (task_.opt_.VStatsBesideOutput && !outputs.empty() && outputs[0].Landing)
      name = platform::FolderPart(outputs[0].Landing->FinalPath()) + name;
    vstatsFile_.reset(std::fopen(name.c_str(), "w"));
    if (!vstatsFile_) throw FFmpegException("fopen fail: " + name);
  }
  if (ost.Type != AVMEDIA_TYPE_VIDEO) return;
  AVCodecContext* enc = ost.Enc.get();
  const TPacketQuality q = ost.Path ? ost.Path->LastQuality : TPacketQuality();
  std::string line = Format("frame= %5d q= %2.1f ", int(ost.FrameNumber), double(q.Quality) / FF_QP2LAMBDA);
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    line +=
        Format("PSNR= %6.2f ", Psnr(double(q.Error[0]) / (double(enc->width) * enc->height * 255.0 * 255.0)));
  line += Format("f_size= %6d ", frameSize);
  double ti = ost.SyncOpts * av_q2d(enc->time_base);
  // The floor keeps the average below from dividing by zero at the start.
  if (ti < 0.01) ti = 0.01;
  // The bit rate of this one picture as if every picture were its size: 5000 bytes at 1/25 is 5000
  // × 8 × 25 / 1000 = 1000 kbit/s.
  const double bitrate = double(frameSize) * 8 / av_q2d(enc->time_base) / 1000.0;
  const double avgBitrate = double(VideoSize) * 8 / ti / 1000.0;
  line += Format("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 double(VideoSize) / 1024, ti, bitrate, avgBitrate);
  line += Format("type= %c\n", lib::av_get_picture_type_char(AVPictureType(q.PictType)));
  std::fputs(line.c_str(), vstatsFile_.get());
}

int64_t TReport::TotalSize() const {
  const std::vector<TOutputFile>& outputs = task_.outputFiles_;
  int64_t totalSize = 0;
  if (!outputs.empty() && outputs[0].Ctx && outputs[0].Ctx->pb) {
    AVIOContext* pb = outputs[0].Ctx->pb;
    // avio_size fails on outputs that cannot seek; the current write position is then the size,
    // and 0 when that fails too.
    totalSize = lib::avio_size(pb);
    if (totalSize < 0) totalSize = lib::avio_seek(pb, 0, SEEK_CUR);
    if (totalSize < 0) totalSize = 0;
  } else if (!outputs.empty() && outputs[0].WrittenSize > 0) {
    // After LandOutput the context has no I/O left, so the size recorded there is used.
    totalSize = outputs[0].WrittenSize;  // closed once it was finished
  }
  return totalSize;
}

void TReport::Print(int fileIndex, bool last) {
  const int64_t totalSize = TotalSize();
  std::string line;
  // 1e10 stands for "no stream time yet"; the loop keeps the smallest positive CurrentTime.
  double ti = 1e10;
  float quality = -1;
  int fps = -1;
  int frameNumber = -1;
  bool haveVideo = false;
  for (const auto& entry : task_.outputStreams_) {
    const TOutputStream& ost = *entry;
    if (ost.Type == AVMEDIA_TYPE_VIDEO) {
      // Only the first video stream fills the picture fields; each later one adds just its
      // quantizer.
      if (haveVideo) {
        line += Format("q=%2.1f ", double(StreamQuality(ost)));
      } else {
        haveVideo = true;
        // Nothing to tell before the first picture came out of the encoder;
        // the final report is always given.
        if (ost.FrameNumber < 1 && !last) return;
        AddPictureFields(ost, last, line, quality, fps, frameNumber);
      }
    }
    // The stream's output time.
    if (ost.CurrentTime > 0 && ost.CurrentTime < ti) ti = ost.CurrentTime;
  }
  if (ti < 0.01) ti = 0.01;
  // No stream had a time yet, so the output time is taken as 0.01 s.
  if (ti >= 1e10) ti = 0.01;
  Deliver(fileIndex, last, line, totalSize, ti, quality, fps, frameNumber);
}

void TReport::AddPictureFields(const TOutputStream& ost, bool last, std::string& line, float& quality,
                               int& fps, int& frameNumber) {
  const AVCodecContext* enc = ost.Enc.get();
  const float q = StreamQuality(ost);
  const double t = double(lib::av_gettime() - timerStart_) / 1000000.0;
  frameNumber = int(ost.FrameNumber);
  // Rounded to the nearest whole frame rate, and 0 in the first second: 250 frames in 9.8 s give
  // 26.
  fps = t > 1 ? int(std::trunc(frameNumber / t + 0.5)) : 0;
  quality = q;
  line += Format("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, double(q));
  if (last) line += "L";
  if (task_.opt_.QpHist) {
    // The histogram grows by one per report, not per picture; only its first 32 bins are printed,
    // each as one hex digit of log2(count + 1): a count of 7 prints 3, 1000 prints A.
    const long qp = std::lrint(q);
    if (qp >= 0 && qp < 52) ++qpHistogram_[qp];
    for (int j = 0; j < 32; ++j)
      line += Format("%X", int(std::lrint(std::log2(double(qpHistogram_[j]) + 1))));
  }
  if (!enc || ost.StreamCopy || !(enc->flags & AV_CODEC_FLAG_PSNR) || frameNumber <= 0) return;
  const char planes[3] = {'Y', 'U', 'V'};
  double errorSum = 0, scaleSum = 0;
  line += "PSNR=";
  for (int j = 0; j < 3; ++j) {
    // The last report uses the encoder's errors summed over all pictures, so its scale is
    // multiplied by the frame count; other reports use the last picture's errors.
    double error = last ? double(enc->error[j]) : double(ost.Path ? ost.Path->LastQuality.Error[j] : 0);
    double scale = double(enc->width) * enc->height * 255.0 * 255.0;
    if (last) scale *= frameNumber;
    // U and V are taken as a quarter of the picture's area; the combined * value divides the
    // summed errors by the summed scales.
    if (j) scale /= 4;
    errorSum += error;
    scaleSum += scale;
    line += Format("%c:%2.2f ", planes[j], Psnr(error / scale));
  }
  line += Format("*:%2.2f ", Psnr(errorSum / scaleSum));
}

void TReport::Deliver(int fileIndex, bool last, std::string& line, int64_t totalSize, double ti,
                      float quality, int fps, int frameNumber) {
  TCustomFFmpeg& task = task_;
  // Without a relay or verbose output the line is only built for the final report.
  if (task.ProgressRelay || task.Verbose > 0 || last) {
    // kbit/s over the output time: 1,250,000 bytes in 10 s give 1000 kbit/s.
    const double bitRate = double(totalSize) * 8 / ti / 1000.0;
    line += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(totalSize) / 1024, ti, bitRate);
    if (FramesDuplicated || FramesDropped) {
      line += Format(" dup=%lld drop=%lld", (long long)FramesDuplicated, (long long)FramesDropped);
      // With a relay the line is not logged on its own, so the dup/drop figures are logged once
      // after each change.
      if (DupDropChanged && task.Verbose >= 0 && task.ProgressRelay) {
        DupDropChanged = false;
        Log(&task, llVerbose, line);
      }
    }
    if (task.ProgressRelay) {
      TProgressInfo info;
      info.TaskIndex = task.TaskIndex;
      info.FileIndex = fileIndex;
      info.TotalDuration = task.TotalDuration;
      info.CurrentDuration = int64_t(ti * 1000000.0);
      info.TotalSize = totalSize;
      info.BitRate = float(bitRate);
      info.Quality = quality;
      info.FPS = fps;
      info.FrameNumber = frameNumber;
      task.ProgressRelay(task, info);
    } else if (task.Verbose >= 0) {
      Log(&task, llVerbose, line);
    }
  }
  if (last && task.Verbose >= 0) {
    const double raw = double(VideoSize + AudioSize + ExtraSize);
    // The container's share over the streams' payload, in percent, and 0 when no payload was
    // counted.
    const double overhead = raw > 0 ? 100.0 * (double(totalSize) - raw) / raw : 0.0;
    LogFmt(&task, llVerbose, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
           double(VideoSize) / 1024, double(AudioSize) / 1024, double(ExtraSize) / 1024, overhead);
  }
}
