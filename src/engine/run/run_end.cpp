// The end of a run: the trailers, each finished output moved onto its name,
// the codecs closed, the run's working state freed and its outcome handed
// to the task.
#include <cstdio>
#include <mutex>

#include "engine/custom_ffmpeg.h"
#include "engine/engine_util.h"
#include "engine/run/transcode_run.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"
#include "platform/code_page.h"
#include "platform/file_landing.h"

using engine::Format;

TRun::~TRun() {
  // The working state is freed before the outcome is handed over, and the outcome moves under
  // filesLock_ so that readers of the task see all of it at once.
  FreeWorkingState();
  std::lock_guard<std::mutex> guard(task_.filesLock_);
  task_.outcome_ = std::move(outcome_);
}

void TRun::FreeWorkingState() {
  for (auto& entry : task_.outputStreams_) {
    TOutputStream& ost = *entry;
    ost.Bsfs.clear();
    ost.Fifo.reset();
    ost.Resampler.reset();
    ost.ImgResampleCtx.reset();
    ost.ResampleFrame.reset();
    if (ost.LogFile) std::fclose(ost.LogFile);
    // Nulled after closing so that a second pass closes nothing twice.
    ost.LogFile = nullptr;
    // An encoder that never opened is not closed by CloseEncoders, so its link to the stream's
    // statistics buffer is cut here.
    if (ost.Enc && !ost.EncoderOpen) ost.Enc->stats_in = nullptr;
    ost.SubtitleBuffer.reset();
    ost.Path.reset();
  }
  for (TInputStream& ist : task_.run_.InputStreams) {
    // The links into the filter graph are cleared before the graph is freed.
    ist.FilterIn = ist.FilterOut = nullptr;
    ist.FilterGraph.reset();
    ist.FilterFrame.reset();
    ist.DecodedFrame.reset();
  }
  task_.run_.Packet.reset();
}

std::string TRun::FinishOutputs() {
  std::string failure;
  for (TOutputFile& of : task_.outputFiles_) {
    // Shared outputs, outputs without a header and outputs already finished are skipped, so
    // calling this again does nothing more.
    if (of.Shared || !of.HeaderWritten || of.TrailerWritten) continue;
    int ret = lib::av_write_trailer(of.Ctx);
    // Marked even when the trailer fails, so that it is not tried again.
    of.TrailerWritten = true;
    // Buffered bytes go out now, so that a full disk shows here.
    if (ret >= 0 && of.Ctx->pb) {
      lib::avio_flush(of.Ctx->pb);
      // A write error hit during the flush shows only in pb->error.
      ret = of.Ctx->pb->error;
    }
    const std::string name = engine::WideToUtf8(of.FileName);
    if (ret < 0) {
      // Only the first failure is reported; the other outputs are still finished.
      if (failure.empty())
        failure = Format("Error writing %s: %s", name.c_str(), engine::LibraryErrorText(ret).c_str());
      continue;
    }
    int64_t packets = 0;
    for (const auto& ost : task_.outputStreams_)
      if (task_.outputFiles_[size_t(ost->FileIndex)].Ctx == of.Ctx) packets += ost->PacketsMuxed;
    if (packets == 0) {
      // Nothing to play: not kept, and a failure unless the user stopped it.
      if (!task_.StopRequested() && failure.empty())
        failure = Format(
            "Nothing was written to %s: no packet reached the output (the start time lies beyond "
            "the input's end, the duration is 0, or nothing could be decoded)",
            name.c_str());
      continue;
    }
    std::string landing;
    if (!LandOutput(of, landing)) {
      if (failure.empty()) failure = landing;
      continue;
    }
    // Complete is set only for an output that was written, had packets and reached its name.
    of.Complete = true;
  }
  return failure;
}

bool TRun::LandOutput(TOutputFile& of, std::string& failure) {
  // The size is taken before Close, which ends the I/O that TotalSize would otherwise read.
  if (of.Ctx->pb) of.WrittenSize = lib::avio_size(of.Ctx->pb);
  of.Landing->Close(of.Ctx);
  const std::string name = engine::WideToUtf8(of.FileName);
  // The name may have changed hands while the file was written: an input
  // that took it is never replaced.
  if (of.Overwrite && of.Landing->Local()) {
    // The file now under the final name is compared with every input's identity at landing time,
    // not only when the run started.
    const platform::TFileIdentity now = platform::FileIdentity(of.Landing->FinalPath());
    for (const TInputFile& in : task_.inputFiles_) {
      if (now.SameFileAs(in.Identity)) {
        failure = Format("%s: the output is the input file %s; an input is never overwritten", name.c_str(),
                         engine::WideToUtf8(in.FileName).c_str());
        of.Landing->Discard();
        return false;
      }
    }
  }
  std::string landed, error;
  if (!of.Landing->Land(landed, error)) {
    failure = error;
    return false;
  }
  const std::wstring landedName = landed.empty() ? std::wstring() : platform::Widen(landed);
  if (!landed.empty() && landed != of.Landing->FinalPath())
    LogFmt(&task_, llWarning, "%s was taken while the conversion ran; the output is %s", name.c_str(),
           landed.c_str());
  // The output's position in outputFiles_ indexes LandedNames, which grows as needed; an empty
  // entry means Land gave no name.
  const size_t index = size_t(&of - task_.outputFiles_.data());
  if (outcome_.LandedNames.size() <= index) outcome_.LandedNames.resize(index + 1);
  outcome_.LandedNames[index] = landedName;
  if (landed.empty()) return true;
  // Renaming takes filesLock_, and every entry sharing this context gets the landed name.
  std::lock_guard<std::mutex> guard(task_.filesLock_);
  for (TOutputFile& other : task_.outputFiles_)
    if (other.Ctx == of.Ctx) other.FileName = landedName;
  return true;
}

void CloseDecoders(std::vector<TInputStream>& inputs) {
  for (TInputStream& ist : inputs) {
    if (!ist.DecoderOpen) continue;
    // CodecLock keeps codec opening and closing on one thread at a time.
    std::lock_guard<std::mutex> guard(CodecLock());
    lib::avcodec_close(ist.Dec);
    ist.DecoderOpen = false;
  }
}

void CloseEncoders(const std::vector<std::unique_ptr<TOutputStream>>& outputs) {
  for (const auto& entry : outputs) {
    TOutputStream& ost = *entry;
    if (!ost.Enc) continue;
    // Cut for every encoder, opened or not, before any close.
    ost.Enc->stats_in = nullptr;  // owned by the stream
    if (!ost.EncoderOpen) continue;
    std::lock_guard<std::mutex> guard(CodecLock());
    lib::avcodec_close(ost.Enc.get());
    ost.EncoderOpen = false;
  }
}
