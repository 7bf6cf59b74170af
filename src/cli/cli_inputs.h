// What an input argument of the converter names: a local file, or a URL.
#pragma once

#include <string>

namespace cli {

// A URL is an argument with a scheme and "//" ("http://host/a.mp4",
// "rtmp://host/live") that names no existing file: "http://x/a.mp4" below a
// folder "http:" is that file. Everything else is a local file.
bool IsUrlArgument(const std::string& argument);

// The name the probe and the engine open for the argument: the file, or a
// URL name (UrlName) for a URL.
std::wstring InputName(const std::string& argument);

}  // namespace cli
