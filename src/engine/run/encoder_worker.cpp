// The encoder thread of an overlapped run (see encoder_worker.h).
#include "engine/run/encoder_worker.h"

#include <cstdio>

#include "engine/custom_ffmpeg.h"
#include "engine/run/stage_pipeline.h"
#include "media/library_tables.h"
#include "media/log_capture.h"
#include "platform/thread_priority.h"

TEncoderWorker::TEncoderWorker(TOutputStream& ost)
    : ost_(ost),
      capacity_(ost.Type == AVMEDIA_TYPE_VIDEO ? size_t(EncoderQueuePictures(ost.Enc.get()))
                                               : size_t(kEncoderQueueFrames)) {
  thread_ = std::thread(CarryLogCapture([this] { Run(); }));
  std::unique_lock<std::mutex> guard(lock_);
  // Waits until Run has stored its thread id, so ThreadId is valid once the constructor returns.
  changed_.wait(guard, [&] { return threadId_ != 0; });
}

TEncoderWorker::~TEncoderWorker() {
  Close();
  if (thread_.joinable()) thread_.join();
  Close();  // what the thread made after the first close
}

void TEncoderWorker::RethrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void TEncoderWorker::Submit(av::Frame frame) {
  std::unique_lock<std::mutex> guard(lock_);
  // Blocks while the queue is full, and wakes when a slot frees or the worker closes or fails.
  changed_.wait(guard, [&] { return closed_ || failure_ || frames_.size() < capacity_; });
  if (closed_ || failure_) {
    const std::exception_ptr failure = failure_;
    guard.unlock();
    // The frame is freed outside the lock, before the failure is rethrown.
    frame.reset();
    if (failure) std::rethrow_exception(failure);
    throw FFmpegException("the encoder's thread has ended");
  }
  frames_.push_back(std::move(frame));
  guard.unlock();
  changed_.notify_all();
}

void TEncoderWorker::Collect(std::vector<av::Packet>& packets, bool untilDrained) {
  std::unique_lock<std::mutex> guard(lock_);
  if (untilDrained) changed_.wait(guard, [&] { return closed_ || failure_ || drained_; });
  // What the encoder made before it failed goes out first, as it would have
  // without the thread; the failure follows with the next call.
  if (packets_.empty()) {
    RethrowFailure();
    // A closed worker that never drained and did not fail cannot deliver the rest of the stream.
    if (untilDrained && !drained_) throw FFmpegException("the encoder's thread has ended");
  }
  for (av::Packet& p : packets_) packets.push_back(std::move(p));
  packets_.clear();
}

void TEncoderWorker::Close() {
  // Freed below, outside the lock.
  std::deque<av::Frame> frames;
  std::deque<av::Packet> packets;
  {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    // Swapping takes the queued frames and packets out, so they are freed outside the lock when
    // this method returns.
    frames.swap(frames_);
    packets.swap(packets_);
  }
  changed_.notify_all();
}

void TEncoderWorker::Run() {
  // Sound is little work and never holds the pictures back.
  if (ost_.Type == AVMEDIA_TYPE_AUDIO) platform::LowerCurrentThreadPriority(kHelperNicenessStep);
  {
    std::lock_guard<std::mutex> guard(lock_);
    threadId_ = platform::CurrentThreadId();
  }
  changed_.notify_all();
  for (;;) {
    av::Frame frame;
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return closed_ || !frames_.empty(); });
      // Frames still queued at close stay in frames_ and are freed by Close.
      if (closed_) return;
      frame = std::move(frames_.front());
      frames_.pop_front();
    }
    // Wakes a Submit waiting for room in the queue.
    changed_.notify_all();
    // An empty frame is the end of the stream: once it is sent and the packets are taken, the
    // thread ends.
    const bool drain = !frame;
    try {
      Encode(std::move(frame));
    } catch (...) {
      // The stored failure ends the thread, and every later Submit and Collect rethrows it.
      Fail();
      return;
    }
    if (drain) return;
  }
}

void TEncoderWorker::Encode(av::Frame frame) {
  const bool drain = !frame;
  // The picture carries the shape the output side decided on.
  if (frame && ost_.Type == AVMEDIA_TYPE_VIDEO) ost_.Enc->sample_aspect_ratio = frame->sample_aspect_ratio;
  int ret = lib::avcodec_send_frame(ost_.Enc.get(), frame.get());
  frame.reset();
  // AVERROR_EOF on the end means the encoder was already flushed; the receive loop below then
  // finds EOF and marks it drained.
  if (ret < 0 && !(drain && ret == AVERROR_EOF)) {
    if (!drain) throw FFmpegException(EncodingFailureText(ost_));
    // An encoder that refuses the end has nothing more to give.
    std::lock_guard<std::mutex> guard(lock_);
    drained_ = true;
    changed_.notify_all();
    return;
  }
  av::Packet pkt;
  for (;;) {
    // A new packet is made only after the last one was queued, so a packet left empty by EAGAIN is
    // used again.
    if (!pkt) pkt = av::NewPacket();
    ret = lib::avcodec_receive_packet(ost_.Enc.get(), pkt.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) throw FFmpegException(EncodingFailureText(ost_));
    // The first-pass statistics go to the log file only from this thread, one write per packet.
    if (ost_.LogFile && ost_.Enc->stats_out) std::fputs(ost_.Enc->stats_out, ost_.LogFile);
    std::lock_guard<std::mutex> guard(lock_);
    packets_.push_back(std::move(pkt));
  }
  if (drain) {
    std::lock_guard<std::mutex> guard(lock_);
    drained_ = true;
  }
  changed_.notify_all();
}

void TEncoderWorker::Fail() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    failure_ = std::current_exception();
  }
  changed_.notify_all();
}
