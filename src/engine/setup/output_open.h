// TOutputCreator: creates an output file of a task — muxer choice, the
// refusal of names it may not write, the kinds of stream it carries and
// their streams with their encoder contexts, metadata, the muxing values
// and a joined output's shares —, opens the files for writing when the run
// starts, and closes the task's outputs when it is released. It reads the option state through its output
// record (TOutputSettings); each stream it creates uses up its kind's values of the stream settings. It lives
// for the length of one call.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

class TCustomFFmpeg;
struct TOutputFile;
struct TOutputSettings;
struct TOutputStream;

class TOutputCreator {
 public:
  explicit TOutputCreator(TCustomFFmpeg& task) : task_(task) {}

  // TCustomFFmpeg::OpenOutputFile: the new output file count, or -1 with
  // the task's open error set.
  int Open(const std::wstring& fileName, bool join, bool overwrite);
  // A stream of the kind in the output (output_streams.cpp).
  void NewVideoStream(int outputFile);
  void NewAudioStream(int outputFile);
  void NewSubtitleStream(int outputFile);
  // Opens the output files for writing, just before their headers: no file
  // is created or held open for a task that has not started.
  void OpenForWriting();
  // Frees the streams' encoders and closes and discards every output that
  // did not complete.
  void CloseOutputs();

 private:
  const AVOutputFormat* ChooseMuxer(const TOutputSettings& settings, const std::string& libraryName,
                                    const std::string& displayName);
  std::string RefusedOutputName(const AVOutputFormat* fmt, const std::string& libraryName,
                                const std::string& displayName, bool overwrite) const;
  std::string AddOutputStreamKinds(int fileIndex, const AVOutputFormat* fmt, const TOutputSettings& settings,
                                   bool join);
  void SetOutputParameters(TOutputFile& file, const AVOutputFormat* fmt, const TOutputSettings& settings);
  void ShareJoinedOutput(AVFormatContext* ctx, const std::wstring& fileName, const std::string& libraryName);
  AVStream* AddOutputStream(int outputFile, AVMediaType type, TOutputStream*& ost);
  // The subtitle streams of an output whose subtitles nobody chose
  // (subtitle_streams.cpp).
  void AddSubtitleStreams(int outputFile, bool join);

  TCustomFFmpeg& task_;
};
