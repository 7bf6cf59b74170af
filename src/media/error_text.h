// Texts for the libraries' error codes, in one place for the probe, the
// player and the engine: fixed English texts for the log and the converter
// (never the locale's wording, which would change with LANG), and the
// Chinese texts the window shows for the failures users meet most.
#pragma once

#include <string>

// The English text for a library error code: "Permission denied", "No
// space left on device", "Invalid data found when processing input", ...;
// "Error number %d occurred" only for a code nothing knows. Declared in
// media_text.h as well.
std::string LibraryErrorMessage(int code);

// The Chinese text for the common failures (no permission, file not
// found, disk full, too many open files, unknown format, network
// unreachable, ...), "" for other codes.
std::string ChineseErrorText(int code);

// The Chinese text for an English failure message that carries one of the
// texts LibraryErrorMessage gives for those codes (or the C library's own
// wording of them), e.g. "Error writing /x/a.mp4: No space left on device"
// gives "磁盘空间不足"; "" when the message names none of them.
std::string ChineseFailureText(const std::string& englishMessage);

// What the window shows for a failure: the Chinese text first and the
// English message below it, or the message alone when no Chinese text
// fits ("磁盘空间不足\nError writing /x/a.mp4: No space left on device").
std::string WindowFailureText(const std::string& englishMessage);
