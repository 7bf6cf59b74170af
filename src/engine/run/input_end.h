// How an input that ended early ended, for the log, the converter's line
// and the window: the file's stated duration, where its packets stopped,
// and where each of its audio and video streams stopped. A file cut short
// ends early in all its streams; a damaged one may lose its pictures long
// before its sound (or the other way round).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One audio or video stream of such an input.
struct TStreamEnd {
  int Index = 0;       // the stream's index in its file
  bool Video = false;  // else audio
  // "video", "audio", or "audio stream 2" when the file has several of the kind.
  std::string Name;
  int64_t EndUs = 0;   // end of its last packet, µs from the file's start
  bool Early = false;  // it stopped well before the file's other streams
};

// An input whose packets stopped well before its stated duration, in all
// its streams (FileEndedEarly) or in some of them.
struct TInputEnd {
  std::wstring FileName;
  int64_t StatedUs = 0;             // how long the file says it is
  int64_t EndUs = 0;                // where its last packet ended
  bool FileEndedEarly = false;      // EndUs lies well before StatedUs
  std::vector<TStreamEnd> Streams;  // the audio and video streams that had packets, in file order
};

// "input ended at 58.0 s of 90.0 s (video ended at 12.0 s)", or for a file
// that ended in time: "video ended at 12.0 s of 90.0 s".
std::string InputEndText(const TInputEnd& end);
// The same for the window: "文件不完整，只转换到 58.0 秒（文件标明 90.0 秒）；视频只到 12.0 秒",
// "视频只到 12.0 秒（文件标明 90.0 秒）".
std::string InputEndChineseText(const TInputEnd& end);
