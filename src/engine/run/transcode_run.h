// One run of a task: set-up, the loop and the end. The reading side reads
// packets from the inputs in output-time order, corrects their timestamps,
// decodes them (the pictures pre-processed and filtered) and hands what the
// outputs need on as stage items (stage_pipeline.h); the output side hands
// each item to the audio path, the video path or the packet writer. In the
// one-thread run both sides are one loop; an overlapped run puts the
// reading side on a thread of its own (stage_run.cpp). At the end the
// decoders and encoders are drained and the trailers written.
//
// A run lives for one Transcode() call; it owns the stages, the report and
// its outcome (run_outcome.h), and works on the tables of its task
// (transcode_types.h). However it ends, its working state is freed and its
// outcome handed to the task when it goes (run_end.cpp).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/paths/audio_path.h"
#include "engine/paths/video_path.h"
#include "engine/run/encoder_worker.h"
#include "engine/run/helper_class.h"
#include "engine/run/packet_writer.h"
#include "engine/run/report.h"
#include "engine/run/run_outcome.h"
#include "engine/run/stage_pipeline.h"
#include "engine/setup/stream_mapper.h"

class TCustomFFmpeg;
struct TInputStream;
struct TOutputFile;
struct TOutputStream;

class TRun {
 public:
  explicit TRun(TCustomFFmpeg& task)
      : task_(task),
        report_(task),
        writer_(task, report_),
        audio_(task, writer_),
        video_(task, writer_, report_),
        mapper_(task, video_, report_) {}
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;
  ~TRun();

  // Maps the streams, opens the codecs, runs the loop to the trailers and
  // the final report; throws FFmpegException.
  void Execute();

 private:
  // ---- reading side (transcode_loop.cpp) ----
  // Reads, decodes and emits until the inputs end or a stop, then flushes
  // the decoders (unless told to skip it).
  void ReadInputs();
  // The input to read next: the one whose output stream lags most (or,
  // with isync, whose input is furthest behind); -1 when the reading ends.
  int NextInputFile(bool overlapped) const;
  // Where the file's and the stream's packets have reached.
  void NoteReadEnd(TInputFile& file, const AVPacket* pkt);
  // The file's offset and scale, and its timestamp jumps taken out.
  void CorrectTimestamps(TInputFile& file, TInputStream& ist, AVPacket* pkt);
  // One packet of an input stream (nullptr: its end); -1 on a decoding error.
  int ProcessPacket(TInputStream& ist, const AVPacket* pkt);
  int DecodeSubtitle(TInputStream& ist, const AVPacket* pkt);
  int DecodeFrames(TInputStream& ist, const AVPacket* pkt);
  // Not decoded: the clock advances by the packet's length.
  void AdvanceUndecoded(TInputStream& ist, const AVPacket* pkt);
  void HandleDecodedFrame(TInputStream& ist, AVFrame* frame);
  // Hands the pictures the filter graph of ist has ready to its encoding
  // outputs; at the end of the stream (flush) the graph first gets its end,
  // so that pictures it holds back come out too.
  void DeliverFilteredPictures(TInputStream& ist, bool flush);
  // The hand-over of one item from the reading side: at once, or queued
  // when overlapped (a subtitle is then taken from `subtitle`).
  void Emit(TStageItem& item, AVSubtitle* subtitle = nullptr);
  int InputIndex(const TInputStream& ist) const;

  // ---- output side (stage_run.cpp) ----
  void RunStageItem(TStageItem& item);

  // ---- the end (run_end.cpp) ----
  // Trailers, flushed: marks the outputs that are complete; returns the
  // first failure ("" for none).
  std::string FinishOutputs();
  // Moves a finished output onto its name and notes the name it landed on;
  // false with `failure` set.
  bool LandOutput(TOutputFile& of, std::string& failure);
  // Frees the working state of the stages in the task's tables.
  void FreeWorkingState();
  // After the run: the inputs that ended well before their stated duration
  // are logged and noted in the outcome (input_end.cpp).
  void NoteEarlyInputEnds();

  // ---- overlapped stages (stage_run.cpp) ----
  bool CanOverlap() const;
  void RunOverlapped();
  // The reading thread: ReadInputs, then the decoders closed, ending with
  // an InputEnd or a Failure item, or at once when the queue was closed.
  void ReadingSide(TStageQueue& queue, std::atomic<int>& readerId);
  // A thread for each open audio and video encoder (none when no thread
  // can be made); the sound encoders' threads join the helpers.
  void StartEncoderWorkers(std::vector<std::unique_ptr<TEncoderWorker>>& workers, std::vector<int>& helpers);
  // The output side of an overlapped run: takes the items in order until
  // the reading side is done, keeping the helpers' scheduling class.
  void ServeOutputSide(TStageQueue& queue, const std::vector<int>& helpers, const std::atomic<int>& readerId);
  // Samples the machine's load when the keeper wants it, and moves the
  // helper threads (the decoders' and sound encoders' and the reading
  // thread) between the scheduling classes as it decides; the output side
  // goes nicer beside idle helpers and back to `outputNiceness` after them.
  void KeepHelperClass(THelperClassKeeper& keeper, std::vector<int> helpers, int readerId,
                       int outputNiceness);

  TCustomFFmpeg& task_;
  TReport report_;
  TPacketWriter writer_;
  TAudioPath audio_;
  TVideoPath video_;
  TStreamMapper mapper_;
  // The queue to the output side while the run overlaps its stages, else
  // null. Set and cleared by the task's thread while no reading side runs.
  TStageQueue* stageQueue_ = nullptr;
  // Filled on the task's thread as the run goes; the task gets it when the
  // run ends.
  TRunOutcome outcome_;
};

// Close the decoders and the encoders still open, each under CodecLock():
// the reading side its decoders once it is done, the task all of them after
// the run (run_end.cpp).
void CloseDecoders(std::vector<TInputStream>& inputs);
void CloseEncoders(const std::vector<std::unique_ptr<TOutputStream>>& outputs);
