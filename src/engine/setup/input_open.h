// TInputOpener: opens an input file of a task — demuxer choice, capture
// parameters, recorded options, program selection, start position and
// stream-parameter discovery — and closes the task's inputs when it is
// released. It reads the option state only through its input record
// (TInputSettings) and hands the input's picture and sound back to it as
// TInputProperties; it lives for the length of one call.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

class TCustomFFmpeg;
struct TInputFile;
struct TInputProperties;
struct TInputSettings;

class TInputOpener {
 public:
  explicit TInputOpener(TCustomFFmpeg& task) : task_(task) {}

  // TCustomFFmpeg::OpenInputFile: false with the task's open error set.
  bool Open(const std::wstring& fileName);
  // Frees the decoder contexts and closes the files of every input.
  void CloseInputs();

 private:
  bool PrepareInputContext(AVFormatContext* ctx, const TInputSettings& settings, std::string& error);
  int64_t SeekInputStart(AVFormatContext* ctx, int64_t startTime, const std::string& displayName);
  bool AddInputStreams(TInputFile& file, const TInputSettings& settings, TInputProperties& properties);

  TCustomFFmpeg& task_;
};
