/*
 * Keeps owned AVPacket nodes in a deque under lock_: Put moves a packet's reference into a new
 * node, Get hands the front node back, and changed_ wakes consumers blocked in Get, while the
 * optional taken_ signal is notified when a node leaves or the queue aborts. The flush packet is
 * recognised only by its data pointer, so Put, Get and Flush rebuild or null that pointer instead
 * of moving references.
 */
#include "player/packet_queue.h"

#include "player/wake_signal.h"

const char kFlushPacketData[] = "FLUSH";

void MakeFlushPacket(AVPacket* pkt) {
  pkt->data = reinterpret_cast<uint8_t*>(const_cast<char*>(kFlushPacketData));
  pkt->size = 0;
  pkt->buf = nullptr;
}

bool IsFlushPacket(const AVPacket* pkt) {
  return pkt->data == reinterpret_cast<const uint8_t*>(kFlushPacketData);
}

void TPacketQueue::Init() {
  Flush();
  {
    std::lock_guard<std::mutex> guard(lock_);
    abort_ = false;
  }
  AVPacket* flush = lib::av_packet_alloc();
  // Without memory the queue stays empty, holding no flush packet.
  if (!flush) return;
  MakeFlushPacket(flush);
  Put(flush);
  lib::av_packet_free(&flush);
}

int TPacketQueue::Put(AVPacket* pkt) {
  AVPacket* node = lib::av_packet_alloc();
  if (!node) return -1;
  if (IsFlushPacket(pkt)) {
    MakeFlushPacket(node);
  } else {
    lib::av_packet_move_ref(node, pkt);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    packets_.push_back(node);
    // Size counts the overhead as well: a 1000-byte packet adds 1072.
    size_ += node->size + kPacketNodeOverhead;
  }
  changed_.notify_one();
  return 0;
}

int TPacketQueue::Get(AVPacket* pkt, bool block) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (abort_) return -1;
    if (!packets_.empty()) {
      AVPacket* node = packets_.front();
      packets_.pop_front();
      size_ -= node->size + kPacketNodeOverhead;
      // The lock is released before taken_ is notified and before the packet is moved, so neither
      // runs under lock_.
      guard.unlock();
      if (taken_) taken_->Notify();
      lib::av_packet_unref(pkt);
      if (IsFlushPacket(node)) {
        MakeFlushPacket(pkt);
        node->data = nullptr;
      } else {
        lib::av_packet_move_ref(pkt, node);
      }
      lib::av_packet_free(&node);
      return 1;
    }
    if (!block) return 0;
    // waiting_ counts consumers blocked here; Waiting() reads it.
    ++waiting_;
    changed_.wait(guard);
    --waiting_;
  }
}

void TPacketQueue::Abort() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    abort_ = true;
  }
  changed_.notify_all();
  if (taken_) taken_->Notify();
}

bool TPacketQueue::AbortRequested() const {
  std::lock_guard<std::mutex> guard(lock_);
  return abort_;
}

void TPacketQueue::Flush() {
  std::deque<AVPacket*> old;
  {
    std::lock_guard<std::mutex> guard(lock_);
    old.swap(packets_);
    size_ = 0;
  }
  for (AVPacket* node : old) {
    if (IsFlushPacket(node)) node->data = nullptr;
    lib::av_packet_free(&node);
  }
}

void TPacketQueue::End() {
  if (!lib::av_packet_free) return;  // libraries gone: nothing can be queued
  Abort();
  Flush();
}

int TPacketQueue::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return int(packets_.size());
}

int64_t TPacketQueue::Size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return size_;
}

int TPacketQueue::Waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_;
}
