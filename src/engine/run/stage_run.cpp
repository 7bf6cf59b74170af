// A run with overlapped stages (see stage_pipeline.h): the reading side on a
// thread of its own, the output side on the task's thread; and the output
// side's handling of one stage item, which the one-thread run shares.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/custom_ffmpeg.h"
#include "engine/run/encoder_worker.h"
#include "engine/run/stage_pipeline.h"
#include "engine/run/transcode_run.h"
#include "media/library_tables.h"
#include "media/log_capture.h"
#include "platform/cpu_load.h"
#include "platform/main_thread.h"
#include "platform/thread_priority.h"

bool TRun::CanOverlap() const {
  // The main thread keeps the one-thread run: its waits would have to serve
  // the calls the reading side hands to it.
  if (!task_.OverlapStages || platform::IsMainThread()) return false;
  // Which input to read next, the frame limits and the size limit depend on
  // what the outputs have written; with those the reading side has to wait
  // for the output side anyway.
  if (task_.inputFiles_.size() != 1 || task_.opt_.LimitFileSize) return false;
  if (std::any_of(std::begin(task_.opt_.MaxFrames), std::end(task_.opt_.MaxFrames),
                  [](int32_t m) { return m != INT32_MAX; }))
    return false;
  // Copying alone leaves nothing to overlap.
  return std::any_of(task_.outputStreams_.begin(), task_.outputStreams_.end(),
                     [](const auto& ost) { return ost->EncodingNeeded; });
}

void TRun::Emit(TStageItem& item, AVSubtitle* subtitle) {
  if (!stageQueue_) {
    if (subtitle) item.Subtitle = *subtitle;  // borrowed: the caller frees it
    RunStageItem(item);
    return;
  }
  if (!stageQueue_->Push(OwnedStageItem(item, subtitle))) throw TStageQueueClosed();
}

void TRun::RunStageItem(TStageItem& item) {
  TInputStream& ist = task_.run_.InputStreams[size_t(item.Input)];
  for (auto& entry : task_.outputStreams_) {
    TOutputStream& ost = *entry;
    if (ost.SourceIndex != item.Input) continue;
    TOutputFile& of = task_.outputFiles_[size_t(ost.FileIndex)];
    switch (item.Kind) {
      case TStageKind::Picture:
        if (!ost.EncodingNeeded) break;
        if (item.Filtered && item.Frame->sample_aspect_ratio.num)
          ost.EncoderAspect = item.Frame->sample_aspect_ratio;
        video_.Out(of, ost, ist, item);
        break;
      case TStageKind::Samples:
        if (ost.EncodingNeeded) audio_.Out(of, ost, ist, item);
        break;
      case TStageKind::Subtitle:
        if (ost.EncodingNeeded) writer_.EncodeSubtitle(of, ost, &item.Subtitle, item.Pts);
        break;
      case TStageKind::CopiedPacket:
        if (ost.StreamCopy) writer_.Copy(of, ost, ist, item.Packet, item.Pts);
        break;
      case TStageKind::StreamEnd:
        if (!ost.EncodingNeeded || !ost.EncoderOpen) break;
        if (ost.Type == AVMEDIA_TYPE_AUDIO) {
          audio_.Flush(of, ost);
          writer_.Drain(of, ost);
        } else if (ost.Type == AVMEDIA_TYPE_VIDEO) {
          writer_.Drain(of, ost);
        }
        break;
      case TStageKind::InputEnd:
      case TStageKind::Failure:
        return;
    }
  }
}

void TRun::RunOverlapped() {
  TStageQueue queue;
  stageQueue_ = &queue;
  std::vector<int> helpers = task_.run_.DecoderThreads;
  std::atomic<int> readerId{0};
  // The reading side ends with an InputEnd or a Failure item, or at once
  // when the queue is closed under it. Its thread takes the task thread's
  // priority (Linux threads inherit it).
  std::thread reader;
  try {
    reader = std::thread(CarryLogCapture([this, &queue, &readerId] { ReadingSide(queue, readerId); }));
  } catch (const std::system_error&) {
    // No second thread: the run goes on in one.
    stageQueue_ = nullptr;
    mapper_.OpenEncoders();
    mapper_.StartOutputs();
    ReadInputs();
    return;
  }
  // Each encoder gets a thread of its own, so that it is fed while this
  // side prepares what comes next and the other encoders work beside it.
  std::vector<std::unique_ptr<TEncoderWorker>> workers;
  // However this side ends, the other threads are told and awaited before
  // the run's tables go away.
  struct TJoin {
    TRun& run;
    TStageQueue& queue;
    std::thread& reader;
    std::vector<std::unique_ptr<TEncoderWorker>>& workers;
    ~TJoin() {
      queue.Close();
      reader.join();
      run.stageQueue_ = nullptr;
      workers.clear();  // each closes and joins its thread
      for (auto& entry : run.task_.outputStreams_) entry->Worker = nullptr;
    }
  } join{*this, queue, reader, workers};
  // The reading side decodes the first pictures meanwhile.
  mapper_.OpenEncoders();
  mapper_.StartOutputs();
  StartEncoderWorkers(workers, helpers);
  ServeOutputSide(queue, helpers, readerId);
}

void TRun::KeepHelperClass(THelperClassKeeper& keeper, std::vector<int> helpers, int readerId,
                           int outputNiceness) {
  if (!keeper.Due(task_.LoadSource.Now())) return;
  const THelperClassKeeper::TMove move = keeper.Next(task_.LoadSource.Sample());
  if (move == THelperClassKeeper::TMove::None) return;
  helpers.push_back(readerId);
  // The output side's niceness changes only on the task's own thread,
  // which ends with the task.
  if (move == THelperClassKeeper::TMove::ToIdle) {
    platform::MoveThreadsToIdleClass(helpers);
    // This side too makes way for the picture encoder: the encoder's queue
    // holds enough for it to prepare the next pictures in the encoder's
    // pauses.
    if (task_.OnWorkerThread()) platform::LowerCurrentThreadPriority(kHelperNicenessStep);
    outcome_.HelpersWentIdle = true;
    return;
  }
  if (!platform::MoveThreadsOutOfIdleClass(helpers)) keeper.Stop();
  if (task_.OnWorkerThread()) platform::SetCurrentThreadNiceness(outputNiceness);
  ++outcome_.HelperReturns;
}

void TRun::ReadingSide(TStageQueue& queue, std::atomic<int>& readerId) {
  readerId = platform::CurrentThreadId();
  platform::LowerCurrentThreadPriority(kHelperNicenessStep);
  TStageItem last;
  try {
    ReadInputs();
    // Done with the decoders: closing them (their threads, their
    // pictures) overlaps the output side's last pictures. What is
    // queued keeps its own references.
    CloseDecoders(task_.run_.InputStreams);
    last.Kind = TStageKind::InputEnd;
  } catch (const TStageQueueClosed&) {
    return;
  } catch (...) {
    last.Kind = TStageKind::Failure;
    last.Error = std::current_exception();
  }
  queue.Push(std::move(last));
}

void TRun::StartEncoderWorkers(std::vector<std::unique_ptr<TEncoderWorker>>& workers,
                               std::vector<int>& helpers) {
  for (auto& entry : task_.outputStreams_) {
    TOutputStream& ost = *entry;
    if (!ost.EncodingNeeded || !ost.EncoderOpen) continue;
    if (ost.Type != AVMEDIA_TYPE_VIDEO && ost.Type != AVMEDIA_TYPE_AUDIO) continue;
    try {
      workers.push_back(std::make_unique<TEncoderWorker>(ost));
    } catch (const std::system_error&) {
      continue;  // no thread: this encoder is fed by this side
    }
    ost.Worker = workers.back().get();
    if (ost.Type == AVMEDIA_TYPE_AUDIO) helpers.push_back(ost.Worker->ThreadId());
  }
}

void TRun::ServeOutputSide(TStageQueue& queue, const std::vector<int>& helpers,
                           const std::atomic<int>& readerId) {
  THelperClassKeeper keeper(task_.HelperClass, task_.LoadSource.CanLeaveIdle(), task_.run_.Began);
  const int outputNiceness = platform::CurrentThreadNiceness();

  for (;;) {
    task_.SafePoint();  // a paused task waits here too, holding no lock
    TStageItem item;
    // Waiting in slices: a starved reading side is noticed even while it
    // sends nothing.
    const TStageQueue::TPopped popped = queue.PopFor(item, std::chrono::milliseconds(kLoadWatchSliceMs));
    if (readerId != 0) KeepHelperClass(keeper, helpers, readerId, outputNiceness);
    if (popped == TStageQueue::TPopped::TimedOut) continue;
    if (popped == TStageQueue::TPopped::Closed || item.Kind == TStageKind::InputEnd) break;
    if (item.Kind == TStageKind::Failure) std::rethrow_exception(item.Error);
    {
      const TStageItemOwner owner(item);
      // A stop that must not wait leaves what is queued, as the one-thread
      // run leaves what the decoders hold.
      if (!(task_.skipFlush_ && task_.StopRequested())) RunStageItem(item);
    }
    report_.IfDue(0);
  }
}
