// The output side's packets: frames handed to an encoder (or its thread),
// the packets it makes counted, noted for the report and written; copied
// packets; encoded subtitles; and every packet through the stream's
// bitstream filters and the interleaving muxer, with decoding times kept
// increasing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/av_handles.h"
#include "engine/transcode_types.h"

class TCustomFFmpeg;
class TReport;

class TPacketWriter {
 public:
  TPacketWriter(TCustomFFmpeg& task, TReport& report) : task_(task), report_(report) {}
  TPacketWriter(const TPacketWriter&) = delete;
  TPacketWriter& operator=(const TPacketWriter&) = delete;

  // Hands a frame to the stream's encoder, or to its thread, and writes the
  // packets that are ready; throws "Audio/Video encoding failed".
  void Encode(TOutputFile& of, TOutputStream& ost, av::Frame frame);
  // Sends end of stream to the encoder and writes the rest.
  void Drain(TOutputFile& of, TOutputStream& ost);
  // A packet of the input stream for a copying output (pts: the input
  // stream's position in µs, for a packet without its own time).
  void Copy(TOutputFile& of, TOutputStream& ost, const TInputStream& ist, const AVPacket* pkt, int64_t pts);
  // One decoded subtitle, encoded (twice for DVB: the picture, then its
  // clearing) and written.
  void EncodeSubtitle(TOutputFile& of, TOutputStream& ost, const AVSubtitle* sub, int64_t pts);
  // Passes a packet (in the stream's time base) through the stream's
  // bitstream filters and writes it interleaved; takes the packet's data.
  void Write(TOutputFile& of, TOutputStream& ost, AVPacket* pkt);

 private:
  // Receives every packet the encoder has ready and writes it.
  void ReceiveEncodedPackets(TOutputFile& of, TOutputStream& ost);
  // Counts, notes and writes one packet the encoder made (encoder time base).
  void WriteEncodedPacket(TOutputFile& of, TOutputStream& ost, AVPacket* pkt);
  // Writes what the stream's encoder thread made so far; untilDrained: all
  // of it, after the end was handed over.
  void WriteWorkerPackets(TOutputFile& of, TOutputStream& ost, bool untilDrained);

  TCustomFFmpeg& task_;
  TReport& report_;
};
