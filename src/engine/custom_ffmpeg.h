// TCustomFFmpeg: the transcoding context of one conversion task. It holds
// the option state, the opened inputs and outputs and the working tables of
// a run; TTaskRunner supplies the thread, pause/stop and the relays. It
// coordinates: the option rules are TOptionApplier's (option_applier.h),
// opening an input is TInputOpener's (input_open.h), creating an output and
// its streams TOutputCreator's (output_open.h), and the run is its stages'
// (transcode_run.h), which hand the task their outcome as the run ends.
//
// Threads: everything except the TTaskRunner state runs on one thread at a
// time: the caller's thread while the task is set up (options, inputs,
// outputs), then the worker thread while it runs (Transcode, CloseCodecs,
// ReleaseAll). The component never touches a running task's tables.
// Every codec open and close takes CodecLock().
// The input and output lists and the outcome are the exception: the main
// thread may ask for the opened files (InputFormatContext, the counts) while
// the worker closes them at the end of its run, and for the outcome at any
// time, so filesLock_ guards the lists themselves and the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/option_records.h"
#include "engine/options/option_state.h"
#include "engine/paths/preview_window.h"
#include "engine/paths/video_hooks.h"
#include "engine/run/helper_class.h"
#include "engine/run/run_outcome.h"
#include "engine/run/stage_pipeline.h"
#include "engine/task_runner.h"
#include "engine/transcode_types.h"

class TCustomFFmpeg : public TTaskRunner {
 public:
  // fileCapacity: inputs and outputs the task accepts (1 to 512).
  explicit TCustomFFmpeg(int fileCapacity = kDefaultFileCapacity);
  ~TCustomFFmpeg() override;

  // Releases everything, restores the default option state and a fresh
  // option context, clears the run flags. Requires the libraries.
  void ResetTask();

  // ---- options ----
  // One row of the option table (option_table.h) per name; a name without
  // a row goes to the option applier's SetGenericOption.
  void ParseOption(const std::string& name, const std::string& value);
  // Lines "name=value" separated by line breaks or "<CRLF>"; names are
  // lower-cased. acodec/vcodec/scodec/s only when includeCodecs.
  void ParseOptionText(const std::string& text, bool includeCodecs);
  // Presets, targets and the libraries' generic options are the option
  // applier's (option_applier.h).
  // The task's video hooks (option vhook, video_hooks.h): Add loads and
  // configures one and turns the hooks on for the run; Release releases
  // them all and turns them off.
  bool AddVideoHook(const std::string& commandLine);
  void ReleaseVideoHooks();
  // The task's preview window (preview_window.h): its calls wait for the
  // main thread, so never make them holding PreviewLock().
  TPreviewWindow& PreviewWindow() { return previewWindow_; }

  // ---- option records ----
  // The input record's ExtraOptions, FileFormat, StartTime and ProgramId, in
  // that order; then the caller opens the input.
  void ApplyInputOptions(const TInputOptions& options);
  // The output record's defaults, target, codecs, presets, option text and
  // fields, frame size and filters; then the caller opens the output.
  void ApplyOutputOptions(const TOutputOptions& options);
  // After the output opened: the "newaudio"/"newvideo"/"newsubtitle" lines.
  void CreateExtraStreams(const TOutputOptions& options);

  // ---- files ----
  // false with LastOpenError() set; throws FFmpegException for an unknown
  // forced format and allocation failures.
  bool OpenInputFile(const std::wstring& fileName);
  // The new output file count, or -1 with LastOpenError() set.
  int OpenOutputFile(const std::wstring& fileName, bool join, bool overwrite = false);

  // The opened file, or nullptr; safe to ask from any thread. The context
  // stays valid until the task closes its files: at the end of its run, or
  // when it is reset or destroyed.
  const AVFormatContext* InputFormatContext(int fileIndex) const;
  const AVFormatContext* OutputFormatContext(int fileIndex) const;
  const std::string& LastOpenError() const { return openError_; }

  int InputCount() const override;
  int OutputCount() const override;

  // ---- the run (task body) ----
  // For a stop that must not wait: the run skips draining the decoders and
  // encoders at its end and only writes the trailers. Any thread; takes
  // effect with a stop request (RequestStop).
  void SkipFlush() { skipFlush_ = true; }
  // Whether a run on a worker thread overlaps its stages: reading and
  // decoding on a thread of their own, ahead of the output side (see
  // stage_pipeline.h). The outputs are the same either way. Set before the
  // run starts.
  bool OverlapStages = true;
  // Where an overlapped run puts its helper threads (stage_pipeline.h). Set
  // before the run starts.
  THelperClass HelperClass = THelperClass::IdleWhenQuiet;
  // Where an overlapped run reads the clock and the machine's load for
  // that (helper_class.h). Set before the run starts.
  TLoadSource LoadSource = TLoadSource::System();
  // What the last run left for its readers (run_outcome.h): how it ran, the
  // inputs that ended early, the names its outputs landed on. A copy, safe
  // to ask from any thread.
  TRunOutcome Outcome() const;
  void Transcode() override;
  void CloseCodecs() override;
  void ReleaseAll() override;

  // ---- read access for tests and the component ----
  TOptionState& Options() { return opt_; }
  const TOptionState& Options() const { return opt_; }
  TOptionContext* OptionContext() { return optionContext_.get(); }
  const std::vector<std::unique_ptr<TOutputStream>>& OutputStreams() const { return outputStreams_; }
  const std::vector<TInputFile>& InputFiles() const { return inputFiles_; }
  const std::vector<TOutputFile>& OutputFiles() const { return outputFiles_; }

 protected:
  // The stages of a run work on the task's tables (transcode_run.h).
  friend class TRun;
  friend class TStreamMapper;
  friend class TAudioPath;
  friend class TVideoPath;
  friend class TPacketWriter;
  friend class TReport;

  TOptionState opt_;
  std::unique_ptr<TOptionContext> optionContext_;
  TRunState run_;
  // Guards the membership of inputFiles_ and outputFiles_ (and TFFmpeg's
  // probes) and the last run's outcome against readers on other threads.
  // The thread that owns the task reads the lists without it; they change
  // only on that thread, and the closing of the files detaches them under
  // the lock first. Taken alone, never held while calling out.
  mutable std::mutex filesLock_;
  std::vector<TInputFile> inputFiles_;                         // changed under filesLock_
  std::vector<TOutputFile> outputFiles_;                       // changed under filesLock_
  std::vector<std::unique_ptr<TOutputStream>> outputStreams_;  // creation (= file) order
  TRunOutcome outcome_;                                        // guarded by filesLock_
  std::string openError_;
  bool join_ = false;
  bool useVideoFilters_ = false;
  // name=value lines of the output being configured: the def_ defaults and
  // every codec/preset/size/filter line of its option text, in order.
  std::vector<std::pair<std::string, std::string>> defaultsList_;
  // Channel layout of the last audio input stream opened (for new audio streams).
  AVChannelLayout inputLayout_{};
  // Video hooks of the task (option vhook) and its preview window; used by
  // the task's thread (video_hooks.cpp, preview_window.h).
  TVideoHooks videoHooks_;
  TPreviewWindow previewWindow_;

 private:
  // The handlers of the option table (options_table.cpp) and the option
  // rules they and the option calls use (option_applier.h).
  friend struct TOptionHandlers;
  friend class TOptionApplier;

  // The input side (input_open.h).
  friend class TInputOpener;

  // The output side (output_open.h).
  friend class TOutputCreator;

  int fileCapacity_;
  std::atomic<bool> skipFlush_{false};
};
