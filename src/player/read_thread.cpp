// Opening a playback, the read thread that fills the packet queues, and
// seeking.
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "media/ffmpeg_loader.h"
#include "media/library_waits.h"
#include "media/media_text.h"
#include "media/wide_protocol.h"
#include "platform/code_page.h"
#include "platform/main_thread.h"
#include "player/player_core.h"

namespace {

// Lets a blocking open or read inside the libraries return once the playback
// must end, or the whole process stops its waits.
int InterruptCallback(void* opaque) {
  // A non-zero result makes the library abandon its blocking call.
  return static_cast<TPlayback*>(opaque)->abortRequest.load() || LibraryWaitsStopped() ? 1 : 0;
}

// Capture inputs are told apart by the demuxer's name.
bool IsCaptureFormat(const char* name) {
  return std::strcmp(name, "vfwcap") == 0 || std::strcmp(name, "vfwcapture") == 0;
}

}  // namespace

// Runs on the main thread: builds the record, starts the read thread and blocks until it reports.
// openStatus is 0 while opening, 1 when open, -1 when failed and -2 once the read thread has
// released everything.
bool TPlayerCore::OpenPlayback(const std::wstring& fileName, bool paused) {
  // Stop(true) ran before: no playback may be left here.
  if (Current()) {
    RecordError("A playback is still open.");
    return false;
  }
  // Non-throwing new turns a failed allocation into an error result instead of an exception.
  std::unique_ptr<TPlayback> made(new (std::nothrow) TPlayback());
  if (!made) {
    RecordError("av_mallocz() failed.");
    return false;
  }
  TPlayback* is = made.get();
  is->owner = this;
  // openedPaused marks a paused opening; CancelOpenedPaused clears it when the user resumes.
  if (paused) {
    is->paused = true;
    is->openedPaused = 1;
  }
  is->fileName = fileName;
  is->left = is->top = 0;
  {
    std::lock_guard<std::mutex> guard(is->pictLock);
    // The frame timer starts at the current time in seconds; av_gettime gives microseconds.
    is->frameTimer = double(lib::av_gettime()) / 1000000.0;
  }
  is->openedAt = lib::av_gettime();
  try {
    // If the thread cannot be started, the record is freed when made goes out of scope.
    is->readThread = std::thread([this, is] { ReadThread(is); });
  } catch (const std::system_error&) {
    RecordError("SDL_CreateThread() failed.");
    return false;
  }
  // Waits with no limit; on the main thread queued main-thread calls are served meanwhile, so a
  // handler can run during the open.
  WaitUntil([is] { return is->openStatus.load() != 0; }, -1);
  if (is->openStatus.load() == 1) {
    // Only a playback without video and with display enabled gets a non-zero audio display mode.
    if (!is->hasVideo && !face_.disableDisplay_) is->audioDisplayMode = 1;
    // Ownership passes to playback_ only after a successful open, so Current() never sees a
    // half-opened record.
    playback_ = std::move(made);
    try {
      is->refreshThread = std::thread([this, is] { RefreshThread(is); });
    } catch (const std::system_error&) {
      // No refresh: the pictures never advance, but stopping still works.
      Log(&face_, llError, "SDL_CreateThread() failed.");
    }
    return true;
  }
  // On failure the read thread still closes streams and input; once openStatus leaves -1 it has
  // reached -2, so the join below does not wait long.
  WaitUntil([is] { return is->openStatus.load() != -1; }, -1);
  if (is->readThread.joinable()) is->readThread.join();
  made.reset();
  // Clears the last reported position and sets seekDoneEvent_, so no waiter stays blocked on a
  // seek of the failed file.
  ResetPlaybackState();
  return false;
}

void TPlayerCore::ResetPlaybackState() {
  lastPositionReported_ = INT64_MIN;
  SetAndWake(seekDoneEvent_);
}

// Owns the format context and packet for its whole life and frees them itself. The cleanup below
// runs both after a failed open and after the playback aborts.
void TPlayerCore::ReadThread(TPlayback* is) {
  AVFormatContext* ic = lib::avformat_alloc_context();
  AVPacket* pkt = lib::av_packet_alloc();
  const std::string shownName = platform::Utf8(ShownName(is->fileName));
  if (!ic || !pkt) {
    SetLastErrMsg("av_mallocz() failed.");
  } else if (OpenInput(is, ic, shownName)) {
    // Open is reported before reading starts, so OpenPlayback returns while packets are still to
    // come.
    is->openStatus = 1;
    Wake();  // the opening waits for this
    ReadPackets(is, pkt, shownName);
    // After the read loop ends, the thread stays until the playback is aborted, so the stream
    // cleanup below happens only as the playback ends.
    WaitForPlayback(is, [is] { return is->abortRequest.load(); });
  }
  // An opening that never reached 1 is marked failed and the opener is woken.
  if (is->openStatus != 1) {
    is->openStatus = -1;
    Wake();
  }
  if (is->audioStream >= 0) StreamComponentClose(is, is->audioStream);
  if (is->videoStream >= 0) StreamComponentClose(is, is->videoStream);
  if (is->subtitleStream >= 0) StreamComponentClose(is, is->subtitleStream);
  if (ic) CloseInputByLibraryName(&ic);
  is->ic = nullptr;
  if (pkt) lib::av_packet_free(&pkt);
  // -2 tells the waiting opener that cleanup is finished and the thread can be joined.
  if (is->openStatus == -1) {
    is->openStatus = -2;
    Wake();
  }
}

// Opens the input and its streams; false (with LastErrMsg) when there is
// nothing to play. A failed open leaves ic null (the opener freed it).
bool TPlayerCore::OpenInput(TPlayback* is, AVFormatContext*& ic, const std::string& shownName) {
  const std::string libraryName = ToLibraryFileName(is->fileName);
  ic->interrupt_callback.callback = InterruptCallback;
  ic->interrupt_callback.opaque = is;
  AVDictionary* opts = nullptr;
  // A video size option is passed only when both frame dimensions are set; the framerate option 25
  // is always passed.
  if (face_.frameWidth_ > 0 && face_.frameHeight_ > 0)
    lib::av_dict_set(&opts, "video_size",
                     (std::to_string(face_.frameWidth_) + "x" + std::to_string(face_.frameHeight_)).c_str(),
                     0);
  lib::av_dict_set(&opts, "framerate", "25", 0);
  const int err = OpenInputByLibraryName(&ic, libraryName, nullptr, &opts);
  lib::av_dict_free(&opts);
  if (err < 0) {
    // Nulling ic keeps the cleanup in ReadThread from closing it again.
    ic = nullptr;  // freed by the opener
    SetLastErrMsg(InputErrorText(shownName, libraryName, err));
    return false;
  }
  is->ic = ic;
  if (lib::avformat_find_stream_info(ic, nullptr) < 0) {
    SetLastErrMsg(shownName + ": could not find codec parameters");
    return false;
  }
  // Probing may have reached the end of a short input; the flag is cleared so the read loop does
  // not treat the file as finished.
  if (ic->pb) ic->pb->eof_reached = 0;
  is->imageSequence = std::strcmp(ic->iformat->name, "image2") == 0;
  is->captureInput = IsCaptureFormat(ic->iformat->name);
  // Without a start time, startTime keeps its initial value; an unknown duration is stored as -1,
  // which Seek treats as no limit.
  if (ic->start_time != AV_NOPTS_VALUE) is->startTime = ic->start_time;
  is->duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;
  OpenStreams(is);
  // Subtitles alone are not enough to play.
  if (is->videoStream < 0 && is->audioStream < 0) {
    SetLastErrMsg(shownName + ": could not open codecs, no stream to play.");
    return false;
  }
  return true;
}

void TPlayerCore::OpenStreams(TPlayback* is) {
  AVFormatContext* ic = is->ic;
  // Everything is discarded until its decoder opens. Among the streams of
  // one kind the library's choice wins: the most frames seen while probing.
  for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
  int video = -1, audio = -1, subtitle = -1;
  // Audio is chosen in relation to the chosen video stream, and subtitles to the video stream or
  // else the audio stream. A disabled kind stays -1.
  if (!openingDisableVideo_) video = lib::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (!face_.disableAudio_) audio = lib::av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
  if (!openingDisableVideo_)
    subtitle =
        lib::av_find_best_stream(ic, AVMEDIA_TYPE_SUBTITLE, -1, video >= 0 ? video : audio, nullptr, 0);
  // soundOnly follows the chosen video stream, not whether its decoder later opens.
  is->soundOnly = video < 0;
  if (audio >= 0) StreamComponentOpen(is, audio);
  if (video >= 0) StreamComponentOpen(is, video);
  if (subtitle >= 0) StreamComponentOpen(is, subtitle);
}

// Whether the packet queues have room for more.
bool TPlayerCore::ReaderWantsMore(TPlayback* is) const {
  // True while the total queued bytes stay within kMaxQueueBytes and at least one open stream runs
  // short. Audio is measured in bytes, video and subtitles by packet count. Once the total exceeds
  // the limit nothing more is read, even with one queue empty.
  const int64_t queued = is->audioq.Size() + is->videoq.Size() + is->subtitleq.Size();
  return queued <= kMaxQueueBytes && ((is->audioStream >= 0 && is->audioq.Size() <= kMinAudioQueueBytes) ||
                                      (is->videoStream >= 0 && is->videoq.Count() <= kMinFramesQueued) ||
                                      (is->subtitleStream >= 0 && is->subtitleq.Count() <= kMinFramesQueued));
}

// At the end of the input: an empty packet lets the decoder give out its
// delayed pictures (and later tells the video thread that nothing follows).
void TPlayerCore::QueueEndOfInput(TPlayback* is, AVPacket* pkt) {
  // readEof is set even without video; only a video stream gets the empty packet.
  is->readEof = true;
  if (is->videoStream < 0) return;
  lib::av_packet_unref(pkt);
  pkt->data = nullptr;
  pkt->size = 0;
  pkt->stream_index = is->videoStream;
  is->videoq.Put(pkt);
  // Wakes waits on decoded pictures, since the decoder can now give out its last ones.
  SetAndWake(frameDecodedEvent_);
}

// The read loop: fills the queues until the playback ends or the input
// fails for good. Its pauses end early for a stop, a seek or a pause.
void TPlayerCore::ReadPackets(TPlayback* is, AVPacket* pkt, const std::string& shownName) {
  AVFormatContext* ic = is->ic;
  bool eof = false;
  // A rest of the loop ends early for an abort, a seek request or a changed pause state.
  auto hasWork = [is] { return is->abortRequest || is->seekRequest || is->paused != is->lastPaused; };
  while (!is->abortRequest) {
    // The input is told of a pause change only when it differs from lastPaused.
    if (is->paused != is->lastPaused) {
      is->lastPaused = is->paused;
      if (is->lastPaused)
        is->readPauseResult = lib::av_read_pause(ic);
      else
        lib::av_read_play(ic);
    }
    // Read with acquire ordering, so the seek fields written before the request are visible here.
    if (is->seekRequest.load(std::memory_order_acquire)) {
      ExecuteSeek(is);
      // After a seek the earlier end of input no longer holds.
      eof = false;
      is->readEof = false;
    }
    // Full queues: the loop waits for room or for work instead of reading on.
    if (!ReaderWantsMore(is)) {
      WaitForPlayback(is, [&] { return hasWork() || ReaderWantsMore(is); });
      continue;
    }
    // At the end, another empty packet is queued on each 10 ms turn until a seek or stop.
    // endReached is set once all queues have drained.
    if (eof || (ic->pb && lib::avio_feof(ic->pb))) {
      QueueEndOfInput(is, pkt);
      Rest(is, 10, hasWork);
      if (is->audioq.Size() + is->videoq.Size() + is->subtitleq.Size() == 0) is->endReached = true;
      continue;
    }
    is->insideRead = true;
    const int ret = lib::av_read_frame(ic, pkt);
    is->insideRead = false;
    // An abort during the read drops its result.
    if (is->abortRequest) break;
    if (ret < 0) {
      // EAGAIN means no data yet, not an error; the read is retried after a short rest.
      if (ret == AVERROR(EAGAIN)) {
        Rest(is, 10, hasWork);
        continue;
      }
      // Waiters on decoded pictures are woken so they do not block on a read that failed.
      if (is->videoStream >= 0) SetAndWake(frameDecodedEvent_);
      // Only the first read failure is logged until a seek resets the flag; image sequences log
      // none.
      if (!is->imageSequence && !is->readErrorReported) {
        is->readErrorReported = true;
        if (ret == AVERROR_EOF)
          Log(&face_, llInfo, "reach end of file: " + shownName);
        else
          LogFmt(&face_, llError, "error #%d while reading file: %s", ret, shownName.c_str());
      }
      if (ret == AVERROR_EOF) {
        eof = true;
        is->readEof = true;
      }
      // A non-EOF error with the I/O error flag set ends the loop; other errors are retried after
      // 100 ms. EOF is not retried: the next turn queues the end of input.
      if (ret != AVERROR_EOF && ic->pb && ic->pb->error) break;
      if (ret != AVERROR_EOF) Rest(is, 100, hasWork);
      continue;
    }
    // Packets of streams not opened are dropped; the packet is unreferenced after each turn,
    // whether queued or not.
    if (pkt->stream_index == is->audioStream)
      is->audioq.Put(pkt);
    else if (pkt->stream_index == is->videoStream)
      is->videoq.Put(pkt);
    else if (pkt->stream_index == is->subtitleStream)
      is->subtitleq.Put(pkt);
    lib::av_packet_unref(pkt);
  }
}

void TPlayerCore::ExecuteSeek(TPlayback* is) {
  { std::lock_guard<std::mutex> gate(is->seekGate); }
  AVFormatContext* ic = is->ic;
  const int64_t target = is->seekPos;
  // A relative seek bounds the search: a forward one (seekRel > 0) sets a lower bound, a backward
  // one an upper bound. Example: target 10000000 with seekRel 2000000 gives minTs 8000002 and no
  // upper bound.
  const int64_t minTs = is->seekRel > 0 ? target - is->seekRel + 2 : INT64_MIN;
  const int64_t maxTs = is->seekRel < 0 ? target - is->seekRel - 2 : INT64_MAX;
  int ret = lib::avformat_seek_file(ic, -1, minTs, target, maxTs, is->seekFlags);
  // If the ranged seek fails, a plain seek is tried, then one in the other direction by flipping
  // the backward flag.
  if (ret < 0) ret = lib::av_seek_frame(ic, -1, target, is->seekFlags);
  if (ret < 0) ret = lib::av_seek_frame(ic, -1, target, is->seekFlags ^ AVSEEK_FLAG_BACKWARD);
  if (ret < 0) {
    LogFmt(&face_, llError, "%s: error while seeking", platform::Utf8(is->fileName).c_str());
    if (is->videoStream >= 0) SetAndWake(frameDecodedEvent_);
  } else {
    // Each open queue is emptied and given a flush packet so its decoder drops what came before
    // the seek; if the packet cannot be allocated, the queues are still emptied.
    AVPacket* flush = lib::av_packet_alloc();
    if (flush) MakeFlushPacket(flush);
    if (is->audioStream >= 0) {
      is->audioq.Flush();
      if (flush) is->audioq.Put(flush);
    }
    if (is->subtitleStream >= 0) {
      is->subtitleq.Flush();
      if (flush) is->subtitleq.Put(flush);
    }
    if (is->videoStream >= 0) {
      is->videoFlushSeen = false;
      is->videoq.Flush();
      if (flush) is->videoq.Put(flush);
      // Reset so a wait for a decoded picture waits for one from after the seek.
      frameDecodedEvent_.Reset();
    }
    lib::av_packet_free(&flush);
  }
  // End and error flags are cleared whether or not the seek worked; seekDone and seekDoneEvent_
  // release anyone waiting for it.
  is->readErrorReported = false;
  is->endReached = false;
  is->endReported = false;
  is->seekRequest = false;
  is->seekDone = true;
  SetAndWake(seekDoneEvent_);
  // As after probing, the I/O context's end-of-file flag is cleared.
  if (ic->pb) ic->pb->eof_reached = 0;
}
