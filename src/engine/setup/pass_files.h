// The files of a two-pass encoding: the statistics the first pass writes
// and the second reads. They go beside the output unless the options name
// a place (never into the folder the program was started from), and a
// first pass that fails leaves none of them behind.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace engine {

// "<folder of the output>/ffmpeg2pass", or "ffmpeg2pass" for an output that
// is not a local file.
std::string DefaultPassLogPrefix(const std::string& outputDiskPath);

// The statistics files of stream `number`: our own log prefix-N.log, and for
// an encoder that keeps statistics files of its own (an option "stats") the
// name it is given, prefix-N.encoder.log, set in `encoderOptions` unless the
// options chose one. Returns the files a first pass makes, for RemovePassFiles.
std::vector<std::string> PreparePassFiles(const AVCodec* encoder, AVDictionary** encoderOptions,
                                          const std::string& prefix, int number, std::string& logFileName);

// Our own log of a first pass, created or emptied without following a link;
// null when it cannot be.
FILE* CreatePassLog(const std::string& name);

// Removes the first pass's files (those that are regular files).
void RemovePassFiles(const std::vector<std::string>& files);

}  // namespace engine
