// The set-up of a run: the input-stream table, which input stream feeds
// each output stream, stream copy or encoding with the encoder's
// parameters, the decoders, encoders, bitstream filters, metadata,
// chapters and headers. A run maps first, decides whether it overlaps its
// stages, then opens; an overlapped run opens its encoders and starts its
// outputs on its output side.
#pragma once

#include <functional>

#include "engine/transcode_types.h"

class TCustomFFmpeg;
class TReport;
class TVideoPath;

class TStreamMapper {
 public:
  TStreamMapper(TCustomFFmpeg& task, TVideoPath& video, TReport& report)
      : task_(task), video_(video), report_(report) {}
  TStreamMapper(const TStreamMapper&) = delete;
  TStreamMapper& operator=(const TStreamMapper&) = delete;

  // The input-stream table, the source of every output stream and its copy
  // or encoding set-up; decides the automatic deinterlacing.
  void MapStreams();
  // Opens the decoders (their threads lowered when the run overlaps), and
  // unless it overlaps the encoders and the outputs; metadata and chapters.
  void OpenCodecs(bool overlapped);
  void OpenEncoders();
  // With the encoders open: the bitstream filters, the headers, the mapping
  // in the log, the encoders' aspect.
  void StartOutputs();

 private:
  void BuildInputStreams();
  void CheckStreamMaps(const std::function<int(int, int)>& findInput);
  // The input stream (table index) that feeds output stream `n`.
  int PickSource(size_t n, const std::function<int(int, int)>& findInput);
  void SetupCopy(TOutputStream& ost, TInputStream& ist);
  void SetupEncode(TOutputStream& ost, TInputStream& ist);
  void SetupVideoEncode(TOutputStream& ost, TInputStream& ist);
  // First-pass statistics file or second-pass statistics for the encoder.
  void SetupPasses(TOutputStream& ost);
  void OpenDecoders(bool lowerThreads);
  // avcodec_open2 under CodecLock(); started: the threads the codec started.
  int OpenCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options,
                std::vector<int>* started = nullptr);
  void CopyChapters();
  void InitBitstreamFilters(TOutputStream& ost);
  void WriteHeaders();
  void LogStreamMapping();

  TCustomFFmpeg& task_;
  TVideoPath& video_;
  TReport& report_;
};
