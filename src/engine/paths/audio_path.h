// The audio path of a run's output side: one decoded block of sound of an
// input stream for an encoding output stream. The samples are kept in step
// with the output clock (audio sync method), converted to the encoder's
// layout, rate and format, collected in the stream's FIFO and handed to the
// encoder in whole encoder frames. Its state lives in the output stream (the
// FIFO, the resampler, the path state of output_paths.h).
#pragma once

#include <cstdint>

#include "engine/run/stage_pipeline.h"
#include "engine/transcode_types.h"

class TCustomFFmpeg;
class TPacketWriter;

class TAudioPath {
 public:
  TAudioPath(TCustomFFmpeg& task, TPacketWriter& writer) : task_(task), writer_(writer) {}
  TAudioPath(const TAudioPath&) = delete;
  TAudioPath& operator=(const TAudioPath&) = delete;

  // One decoded audio frame of `ist` (a Samples item) for `ost`.
  void Out(TOutputFile& of, TOutputStream& ost, TInputStream& ist, const TStageItem& item);
  // End of stream: hands what the path still holds (the FIFO's rest) to the
  // encoder. The encoder's own drain is the writer's.
  void Flush(TOutputFile& of, TOutputStream& ost);

 private:
  // The audio sync: the input samples to drop from the front of the block
  // (the whole block when it is all late); silence in front or a drift
  // correction otherwise.
  int Synchronise(TOutputStream& ost, TInputStream& ist, const AVFrame* frame, int64_t pts);
  // Hands whole encoder frames from the FIFO to the encoder (at the end of
  // the stream also the rest).
  void EncodeFifo(TOutputFile& of, TOutputStream& ost, bool last);

  TCustomFFmpeg& task_;
  TPacketWriter& writer_;
};

// The volume factor (volume / 256) with clipping, in the frame's format.
void ApplyVolume(AVFrame* frame, int volume);
