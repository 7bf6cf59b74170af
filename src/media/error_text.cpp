/*
 * Turns library error codes into text. LibraryErrorMessage looks a code up in a fixed English
 * table, then asks the C library for its errno wording under the C locale, then falls back to a
 * numbered message. FailureOf sorts codes into a few failure kinds, each with one Chinese text.
 * ChineseFailureText works backwards from an English message, finding which known wording it
 * contains, so messages built elsewhere get the same Chinese text. WindowFailureText puts that
 * text above the message.
 */
#include "media/error_text.h"

#include <cerrno>
#include <cstdio>
#include <locale.h>
#include <string.h>
#include <string_view>

#include "media/library_tables.h"

namespace {

struct TCodeText {
  int Code;
  const char* Text;
};

// Our own wording where it differs from the C library's, and the codes of
// the libraries themselves, which they describe in English anyway.
constexpr TCodeText kTexts[] = {
    {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
    {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
    {AVERROR(EPROTONOSUPPORT), "Unsupported network protocol"},
    {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
    {AVERROR_MUXER_NOT_FOUND, "Unknown format"},
    {AVERROR(EILSEQ), "Unknown format"},
    {AVERROR(EDOM), "Number syntax expected in filename"},
    {AVERROR_EOF, "End of file"},
    {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
    {AVERROR(ENOMEM), "Not enough memory"},
    {AVERROR(EIO), "I/O error"},
    {AVERROR(ENOENT), "No such file or directory"},
    {AVERROR(EACCES), "Permission denied"},
    {AVERROR(EPERM), "Operation not permitted"},
    {AVERROR(ENOSPC), "No space left on device"},
    {AVERROR(EDQUOT), "Disk quota exceeded"},
    {AVERROR(EMFILE), "Too many open files"},
    {AVERROR(ENFILE), "Too many open files in system"},
    {AVERROR(EROFS), "Read-only file system"},
    {AVERROR(EFBIG), "File too large"},
    {AVERROR(EISDIR), "Is a directory"},
    {AVERROR(ENOTDIR), "Not a directory"},
    {AVERROR(ENAMETOOLONG), "File name too long"},
    {AVERROR(EEXIST), "File exists"},
    {AVERROR(EBUSY), "Device or resource busy"},
    {AVERROR(ENXIO), "No such device or address"},
    {AVERROR(ENODEV), "No such device"},
    {AVERROR(ELOOP), "Too many levels of symbolic links"},
    {AVERROR(EPIPE), "Broken pipe"},
    {AVERROR(EINVAL), "Invalid argument"},
    {AVERROR(EAGAIN), "Resource temporarily unavailable"},
    {AVERROR(EINTR), "Interrupted system call"},
    {AVERROR(ENOSYS), "Function not implemented"},
    {AVERROR(ENETUNREACH), "Network is unreachable"},
    {AVERROR(ENETDOWN), "Network is down"},
    {AVERROR(EHOSTUNREACH), "No route to host"},
    {AVERROR(ECONNREFUSED), "Connection refused"},
    {AVERROR(ECONNRESET), "Connection reset by peer"},
    {AVERROR(ETIMEDOUT), "Connection timed out"},
    {AVERROR(EADDRNOTAVAIL), "Cannot assign requested address"},
    {AVERROR_BSF_NOT_FOUND, "Bitstream filter not found"},
    {AVERROR_BUG, "Internal bug, should not have happened"},
    {AVERROR_BUG2, "Internal bug, should not have happened"},
    {AVERROR_BUFFER_TOO_SMALL, "Buffer too small"},
    {AVERROR_DECODER_NOT_FOUND, "Decoder not found"},
    {AVERROR_ENCODER_NOT_FOUND, "Encoder not found"},
    {AVERROR_EXIT, "Immediate exit requested"},
    {AVERROR_EXTERNAL, "Generic error in an external library"},
    {AVERROR_FILTER_NOT_FOUND, "Filter not found"},
    {AVERROR_OPTION_NOT_FOUND, "Option not found"},
    {AVERROR_STREAM_NOT_FOUND, "Stream not found"},
    {AVERROR_UNKNOWN, "Unknown error occurred"},
    {AVERROR_EXPERIMENTAL, "Experimental feature"},
    {AVERROR_INPUT_CHANGED, "Input changed"},
    {AVERROR_OUTPUT_CHANGED, "Output changed"},
    {AVERROR_HTTP_BAD_REQUEST, "Server returned 400 Bad Request"},
    {AVERROR_HTTP_UNAUTHORIZED, "Server returned 401 Unauthorized (authorization failed)"},
    {AVERROR_HTTP_FORBIDDEN, "Server returned 403 Forbidden (access denied)"},
    {AVERROR_HTTP_NOT_FOUND, "Server returned 404 Not Found"},
    {AVERROR_HTTP_OTHER_4XX, "Server returned 4XX Client Error, but not one of 40{0,1,3,4}"},
    {AVERROR_HTTP_SERVER_ERROR, "Server returned 5XX Server Error reply"},
};

// Each failure kind indexes kChinese directly, so the enum order and the array order must match,
// with fNone at 0.
enum TFailure {
  fNone,
  fPermission,
  fMissing,
  fDiskFull,
  fOpenFiles,
  fFormat,
  fNetwork,
  fReadOnly,
  fTooLarge,
  fMemory,
  fIo
};

// There is one text per TFailure value, in enum order: 11 entries for 11 values, with the empty
// text for fNone.
const char* const kChinese[] = {
    "",
    "没有权限访问该文件或文件夹",
    "找不到该文件或文件夹",
    "磁盘空间不足",
    "同时打开的文件太多",
    "无法识别的文件格式",
    "网络不通，无法连接",
    "磁盘是只读的，无法写入",
    "文件太大，超出了磁盘或系统的限制",
    "内存不足",
    "读写文件时出错",
};

// HTTP 401 and 403 count as permission failures and 404 as missing, so remote failures get the
// same text as local ones. Codes not listed, such as EINVAL or AVERROR_EOF, give fNone.
TFailure FailureOf(int code) {
  switch (code) {
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
      return fPermission;
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
    case AVERROR_HTTP_NOT_FOUND:
      return fMissing;
    case AVERROR(ENOSPC):
    case AVERROR(EDQUOT):
      return fDiskFull;
    case AVERROR(EMFILE):
    case AVERROR(ENFILE):
      return fOpenFiles;
    case AVERROR_INVALIDDATA:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_MUXER_NOT_FOUND:
    case AVERROR(EILSEQ):
      return fFormat;
    case AVERROR(ENETUNREACH):
    case AVERROR(ENETDOWN):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ECONNREFUSED):
    case AVERROR(ECONNRESET):
    case AVERROR(ETIMEDOUT):
      return fNetwork;
    case AVERROR(EROFS):
      return fReadOnly;
    case AVERROR(EFBIG):
      return fTooLarge;
    case AVERROR(ENOMEM):
      return fMemory;
    case AVERROR(EIO):
      return fIo;
    default:
      return fNone;
  }
}

// The C library's English text for an errno value, whatever the locale;
// empty when it knows none.
std::string CLibraryText(int error) {
  // The C locale is made once and kept for the process. If it cannot be made, every errno lookup
  // here returns empty and the caller falls back to the numbered message.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (!cLocale) return std::string();
  const char* text = strerror_l(error, cLocale);
  // A text starting with "Unknown error" counts as none, so the caller's numbered fallback is used
  // instead.
  if (!text || std::string_view(text).rfind("Unknown error", 0) == 0) return std::string();
  return text;
}

}  // namespace

std::string LibraryErrorMessage(int code) {
  // The scan runs in table order, so the first entry for a code wins and the table's wording
  // overrides the C library's: ENOMEM reads "Not enough memory".
  for (const TCodeText& entry : kTexts)
    if (entry.Code == code) return entry.Text;
  // Other errno values, as the C library words them in English.
  if (code < 0 && code > -4096) {
    const std::string text = CLibraryText(-code);
    if (!text.empty()) return text;
  }
  char buf[64];
  // For example, code 7, which is not in the table and is positive, gives "Error number 7
  // occurred".
  std::snprintf(buf, sizeof buf, "Error number %d occurred", code);
  return buf;
}

// Codes outside FailureOf's list map to kChinese[0].
std::string ChineseErrorText(int code) { return kChinese[FailureOf(code)]; }

std::string ChineseFailureText(const std::string& englishMessage) {
  // The C library's wording of a few codes differs from ours; messages
  // from other code carry it.
  static const TCodeText kOtherWordings[] = {
      {AVERROR(ENOMEM), "Cannot allocate memory"},
      {AVERROR(EIO), "Input/output error"},
      {AVERROR_DEMUXER_NOT_FOUND, "Demuxer not found"},
      {AVERROR(EILSEQ), "Invalid or incomplete multibyte or wide character"},
  };
  // Only entries with a failure kind are tried, in table order, and a substring anywhere in the
  // message is enough: "Error writing /x/a.mp4: No space left on device" contains the ENOSPC text
  // and gives the disk-full text.
  for (const TCodeText& entry : kTexts)
    if (FailureOf(entry.Code) != fNone && englishMessage.find(entry.Text) != std::string::npos)
      return kChinese[FailureOf(entry.Code)];
  // The C library's wordings are tried only after every table text has missed.
  for (const TCodeText& entry : kOtherWordings)
    if (englishMessage.find(entry.Text) != std::string::npos) return kChinese[FailureOf(entry.Code)];
  return std::string();
}

std::string WindowFailureText(const std::string& englishMessage) {
  const std::string chinese = ChineseFailureText(englishMessage);
  // Without a Chinese text, the English message is shown unchanged.
  return chinese.empty() ? englishMessage : chinese + "\n" + englishMessage;
}
