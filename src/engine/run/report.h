// The report of one run: the counters of the closing summary, the progress
// line and event (at most every ReportInterval), the quantizer histogram,
// PSNR, and the per-picture statistics file. Used by the run's output side
// only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

class TCustomFFmpeg;
struct TOutputStream;

class TReport {
 public:
  explicit TReport(TCustomFFmpeg& task) : task_(task) {}
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // The run's clock starts; the first report is due one interval later.
  void Start();
  // The progress report when one is due (fileIndex: the input being read).
  void IfDue(int fileIndex);
  // The progress report; the last one (fileIndex -1) adds the summary.
  void Print(int fileIndex, bool last);
  // For every encoded packet, before it is written: remembers its quality
  // statistics and writes the statistics-file line.
  void NoteEncodedPacket(TOutputStream& ost, const AVPacket* pkt);

  // Counters of the closing summary, kept by the output side.
  int64_t VideoSize = 0, AudioSize = 0, ExtraSize = 0;
  int64_t FramesDuplicated = 0, FramesDropped = 0;
  bool DupDropChanged = false;

 private:
  struct TFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  // Per-picture statistics line after a picture was encoded.
  void VideoStats(const TOutputStream& ost, int frameSize);
  // The first output's size so far (or its final size once closed).
  int64_t TotalSize() const;
  // The picture part of the line: frame, fps, q, histogram, PSNR.
  void AddPictureFields(const TOutputStream& ost, bool last, std::string& line, float& quality, int& fps,
                        int& frameNumber);
  void Deliver(int fileIndex, bool last, std::string& line, int64_t totalSize, double time, float quality,
               int fps, int frameNumber);

  TCustomFFmpeg& task_;
  int64_t timerStart_ = 0, lastReportTime_ = 0;  // wall clock, µs
  int64_t qpHistogram_[52] = {};
  std::unique_ptr<FILE, TFileCloser> vstatsFile_;
};
