// Names of files and URLs for the media libraries.
//
// A name the program hands the openers (the probe, the engine's inputs and
// outputs, the player) names a local file, whatever characters it holds:
// "Re:Zero 01.mp4", "file:b.mp4", "pipe:0.mp4", and "http://x/a.mp4" below
// a folder "http:" are all files. A caller that means a URL says so with
// UrlName(); nothing else reaches the libraries' other protocols.
//
// The library name of a local file is "file:" + the name in the locale's
// charset (the library's file protocol strips exactly that one "file:"), or,
// when the charset cannot hold the name (a Chinese name under LANG=C),
// "unicode:utf8:" + the name in UTF-8: the wide road, which every opener of
// an input or output by library name takes through the helpers below, with
// an I/O context of our own over POSIX calls. A URL goes to the library as
// it was given.
//
// Wide text is std::wstring; 8-bit text is in the C library's locale charset.
// All functions are re-entrant; each open file has its own context.
#pragma once

#include <string>

#include "media/library_tables.h"
#include "platform/code_page.h"

using platform::Utf8;
using platform::Widen;

// The prefix of library names that take the wide road (13 bytes).
inline constexpr char kWideProtocolPrefix[] = "unicode:utf8:";

// A name the openers take as a URL ("http://host/a.mp4"), handed to the
// libraries' protocols unchanged. The mark is a code point that no name
// decoded from bytes holds, so no file name can pass for a URL.
std::wstring UrlName(const std::wstring& url);
// Whether the name was made by UrlName.
bool IsUrlName(const std::wstring& name);
// The name as the user gave it (a URL without its mark), for messages.
std::wstring ShownName(const std::wstring& name);

// For a local file: true when its name does not survive conversion to the
// locale charset and back. False for URL names.
bool NeedsWideProtocol(const std::wstring& name);
// The library name: "file:" + the locale text, "unicode:utf8:" + UTF-8 when
// the locale cannot hold the name, or the URL of a URL name (its locale
// text, UTF-8 where the locale cannot hold it).
std::string ToLibraryFileName(const std::wstring& name);
// The way back: the prefix removed and UTF-8 decoded, one "file:" removed
// and the locale text widened, or a URL widened from the locale text. A URL
// comes back without its mark.
std::wstring FromLibraryFileName(const std::string& name);
// True when the library name takes the wide road (prefix plus at least one byte).
bool IsWideLibraryName(const std::string& libraryName);

// The path on disk behind a library name of a local file (the file's own
// bytes), or "" for names of other protocols ("pipe:", URLs).
std::string DiskPathOfLibraryName(const std::string& libraryName);

// The protocols the libraries may use for an input named as a local file,
// both for the file itself and for whatever it refers to (the entries of a
// playlist, a list of files to join): files, encrypted files and inline
// data, never the network. A crafted playlist in a local file cannot make
// the program fetch anything or reach other protocols.
inline constexpr char kLocalInputProtocols[] = "file,crypto,data";

// True when the library name names a local file: a name of the wide road,
// a "file:" name or a name without a protocol prefix. False for URLs
// ("http://…", "rtmp://…") and other protocols ("pipe:0", "concat:…").
bool IsLocalLibraryName(const std::string& libraryName);

// Like avformat_open_input (returns its result; *ctx may be preallocated,
// for example with interrupt_callback set). A wide name that cannot be
// opened gives AVERROR(ENOENT) and frees a preallocated *ctx, as the
// library does. A local name (IsLocalLibraryName) is opened with the
// protocol whitelist kLocalInputProtocols unless the caller set one (in
// *ctx or options); any other name gets the network read time-out
// (media/library_waits.h) unless the options set "rw_timeout". A context
// without an interrupt callback gets one that ends its waits when the
// process stops them (StopAllLibraryWaits).
int OpenInputByLibraryName(AVFormatContext** ctx, const std::string& libraryName, const AVInputFormat* fmt,
                           AVDictionary** options);
// avformat_close_input, plus our own I/O context when we made one.
void CloseInputByLibraryName(AVFormatContext** ctx);

// Sets oc->pb: our context for a wide name (the file is created or
// truncated), else avio_open2 with AVIO_FLAG_WRITE and oc->interrupt_callback.
// Muxers that need no file (AVFMT_NOFILE) get none: they open their files
// themselves with the library's protocols, by names made from oc->url, so
// for a wide name oc->url becomes "file:" + the file's bytes. Returns < 0 on
// error.
int OpenOutputIO(AVFormatContext* oc, const std::string& libraryName);
// Flushes and closes oc->pb whichever road opened it; oc->pb becomes null.
void CloseOutputIO(AVFormatContext* oc);

// An I/O context of our own over a file descriptor that the caller opened
// (reading, or writing with seeking); the context owns the descriptor from
// here on, also when this fails. Returns < 0 on error.
int WrapFileDescriptor(int fd, bool write, AVIOContext** pb);
// Flushes (when writing), closes and frees a context of our own; *pb
// becomes null. False, and nothing done, for a context the library made.
bool FreeOwnIOContext(AVIOContext** pb);
