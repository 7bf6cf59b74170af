// The video path of a run. On the reading side: a decoded picture is
// pre-processed before it reaches any output (deinterlacing, the custom hook
// or the video hooks). On the output side: a picture for an encoding output
// stream is kept in step with the output clock (pictures doubled or
// dropped), cut to the crop bands, scaled to the encoder's picture, shown
// as a preview and encoded. At set-up it builds the filter graph between
// an input and an output stream and fits the encoder's size.
#pragma once

#include <cstdint>

#include "engine/run/stage_pipeline.h"
#include "engine/transcode_types.h"

class TCustomFFmpeg;
class TPacketWriter;
class TReport;

class TVideoPath {
 public:
  TVideoPath(TCustomFFmpeg& task, TPacketWriter& writer, TReport& report)
      : task_(task), writer_(writer), report_(report) {}
  TVideoPath(const TVideoPath&) = delete;
  TVideoPath& operator=(const TVideoPath&) = delete;

  // ---- set-up ----
  // Builds the video filter graph between ist and ost; 0 or -1.
  int ConfigureFilters(TInputStream& ist, TOutputStream& ost);
  // An encoder size taken from the input that the encoder cannot take
  // exactly becomes the nearest smaller one it can (logged); the rest of
  // the picture is cut off at the right and bottom when the size is the
  // whole picture inside the bands, else scaled away.
  void FitSizeToEncoder(TOutputStream& ost, int shownWidth, int shownHeight);
  // Whether interlaced input pictures are deinterlaced for this run.
  void DecideAutoDeinterlace();

  // ---- reading side ----
  // Before a decoded picture reaches any output: deinterlace, hooks.
  void PreProcess(TInputStream& ist, AVFrame* frame);

  // ---- output side ----
  // One decoded (pre-processed, filtered) picture (a Picture item) for `ost`.
  void Out(TOutputFile& of, TOutputStream& ost, TInputStream& ist, const TStageItem& item);

 private:
  // How many times the picture goes to the encoder: 0 drops it, more
  // doubles it (the video sync method, counted for the report).
  int64_t SyncFrames(const TOutputFile& of, TOutputStream& ost, int64_t pts);
  // A picture whose size or format changed since the scaler was made:
  // bands and scaler follow (without a scaler the run fails).
  void FollowSizeChange(TOutputStream& ost, const TInputStream& ist, const AVFrame* frame);
  // At most once per preview interval: the picture (pts in µs, the
  // frameNumber-th decoded) as a bitmap to the preview relay or the preview
  // window, as PreviewFlags ask.
  void Preview(const AVFrame* picture, int64_t pts, int64_t frameNumber);

  TCustomFFmpeg& task_;
  TPacketWriter& writer_;
  TReport& report_;
};
