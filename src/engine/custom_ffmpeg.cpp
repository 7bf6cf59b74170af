/*
 * Runs the lifetime and bookkeeping of a conversion task. The constructor bounds how many files it
 * takes, ResetTask returns it to a fresh option state between tasks, and ReleaseAll and
 * CloseCodecs free what a run opened. The option calls only forward to a TOptionApplier built on
 * the task. Each reader here that another thread may call copies or indexes the file lists and the
 * outcome under filesLock_. Freeing goes through the media libraries, so the destructor and
 * ResetTask first check that those are still loaded.
 */
#include "engine/custom_ffmpeg.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "engine/engine_util.h"
#include "engine/options/option_applier.h"
#include "engine/run/transcode_run.h"
#include "engine/setup/input_open.h"
#include "engine/setup/output_open.h"
#include "media/ffmpeg_loader.h"
#include "media/library_tables.h"

// Clamped, so 0 gives 1 and 1000 gives 512.
TCustomFFmpeg::TCustomFFmpeg(int fileCapacity) : fileCapacity_(std::clamp(fileCapacity, 1, 512)) {}

TCustomFFmpeg::~TCustomFFmpeg() {
  RequestStop(true);
  // Freeing needs the libraries; the stop request above comes first so the run is asked to end
  // before its files are released.
  if (FFLoader().LibrariesLoaded(kConverterLibraries)) {
    ReleaseAll();
    optionContext_.reset();
  } else {
    // The libraries are gone: nothing can be freed through them any more.
    (void)optionContext_.release();
  }
}

// Without the libraries nothing is reset, not even the flags below.
void TCustomFFmpeg::ResetTask() {
  if (!FFLoader().LibrariesLoaded(kConverterLibraries)) return;
  ReleaseAll();
  opt_ = TOptionState();
  optionContext_.reset();
  optionContext_ = std::make_unique<TOptionContext>();
  join_ = false;
  useVideoFilters_ = false;
  openError_.clear();
  defaultsList_.clear();
  skipFlush_ = false;
  {
    std::lock_guard<std::mutex> guard(filesLock_);
    outcome_ = TRunOutcome();
  }
  ResetRunState();
  // -1 means unknown; OpenInputFile raises it to the longest input's duration.
  TotalDuration = -1;
}

// The option calls hand over to the option applier (option_applier.h).
void TCustomFFmpeg::ParseOptionText(const std::string& text, bool includeCodecs) {
  TOptionApplier(*this).ParseOptionText(text, includeCodecs);
}
void TCustomFFmpeg::ApplyInputOptions(const TInputOptions& options) {
  TOptionApplier(*this).ApplyInputOptions(options);
}
void TCustomFFmpeg::ApplyOutputOptions(const TOutputOptions& options) {
  TOptionApplier(*this).ApplyOutputOptions(options);
}
void TCustomFFmpeg::CreateExtraStreams(const TOutputOptions& options) {
  TOptionApplier(*this).CreateExtraStreams(options);
}

const AVFormatContext* TCustomFFmpeg::InputFormatContext(int fileIndex) const {
  std::lock_guard<std::mutex> guard(filesLock_);
  if (fileIndex < 0 || fileIndex >= int(inputFiles_.size())) return nullptr;
  return inputFiles_[size_t(fileIndex)].Ctx.get();
}

const AVFormatContext* TCustomFFmpeg::OutputFormatContext(int fileIndex) const {
  std::lock_guard<std::mutex> guard(filesLock_);
  if (fileIndex < 0 || fileIndex >= int(outputFiles_.size())) return nullptr;
  return outputFiles_[size_t(fileIndex)].Ctx;
}

int TCustomFFmpeg::InputCount() const {
  std::lock_guard<std::mutex> guard(filesLock_);
  return int(inputFiles_.size());
}

int TCustomFFmpeg::OutputCount() const {
  std::lock_guard<std::mutex> guard(filesLock_);
  return int(outputFiles_.size());
}

void TCustomFFmpeg::ReleaseAll() {
  // Outputs close before inputs, and run_ is replaced only at the end, after its paths have been
  // reset.
  TOutputCreator(*this).CloseOutputs();
  TInputOpener(*this).CloseInputs();
  run_.Paths.reset();
  ReleaseVideoHooks();
  // The window belongs to the conversion: it goes with the task's files.
  previewWindow_.Close();
  opt_.VStatsFileName.reset();
  run_ = TRunState();
}

void TCustomFFmpeg::CloseCodecs() {
  // Encoders close before decoders; the run's lists of opened codecs and threads are then emptied,
  // and the library threads are handed back with the log capture.
  CloseEncoders(outputStreams_);
  CloseDecoders(run_.InputStreams);
  run_.OpenedEncoders.clear();
  run_.OpenedDecoders.clear();
  run_.DecoderThreads.clear();
  ReleaseLibraryThreads(run_.CodecThreads, LogCapture().get());
  run_.CodecThreads.clear();
}

TRunOutcome TCustomFFmpeg::Outcome() const {
  std::lock_guard<std::mutex> guard(filesLock_);
  return outcome_;
}
