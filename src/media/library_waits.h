// What ends a media-library call that waits: opening an input, reading it,
// an answer from the network.
//
// Every format context an input is opened with carries an interrupt
// callback (AVFormatContext.interrupt_callback, which the libraries also
// hand to every I/O context they open for it). Ours answer "stop" once the
// context's owner stops (a task's stop request, the player's stop) or once
// the whole process stops its waits (StopAllLibraryWaits: the converter's
// signals, which may arrive while the main thread is inside a probe or an
// AddTask). A URL is opened with a read time-out besides: a network wait
// that hears nothing for NetworkTimeoutSeconds() fails with AVERROR(ETIMEDOUT).
//
// Outputs of local files are not tied to a stop: the file protocol asks the
// callback before every write, and a stopped run still writes its trailers.
#pragma once

#include <string>

// Every interrupt callback of ours answers "stop" from now on. A lock-free
// store, so a signal handler may call it.
void StopAllLibraryWaits();
// Waits run normally again (tests; a program that starts over).
void ResumeLibraryWaits();
bool LibraryWaitsStopped();

// An AVIOInterruptCB callback that stops only with the process
// (opaque unused).
int InterruptWhenProcessStops(void* opaque);

// How long a network read may hear nothing before it fails: 15 s.
int NetworkTimeoutSeconds();
// For tests that need a short (or a very long) time-out; 0 restores 15 s.
void SetNetworkTimeoutSeconds(int seconds);
// The library's "rw_timeout" value for it, in microseconds.
std::string NetworkTimeoutOption();

// The English text for an open of shownName that failed with `code`: a
// network time-out of a URL ("http://…: no answer for 15 s, timed out"),
// an open that a stop interrupted ("…: stopped while opening"), else
// "shownName: " + the library's message.
std::string InputErrorText(const std::string& shownName, const std::string& libraryName, int code);
// Whether a text of InputErrorText tells of a network time-out.
bool IsTimedOutText(const std::string& text);
// What the converter's and the window's users read for it.
inline constexpr char kTimedOutChinese[] = "网络连接超时，服务器没有响应";
