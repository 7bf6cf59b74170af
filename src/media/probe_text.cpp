/*
 * Formats probe values as text: a rate with its unit, a microsecond time as seconds, the leading
 * decimal number of a string, and plain names for tag frame keys.
 */
#include "media/probe_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace probetext {

std::string RateText(double value, const char* unit) {
  char buf[64];
  // Rounding to hundredths picks the form: 29.97 gives 2997, not a multiple of 100, so ", 29.97
  // fps"; 25.0 gives 2500, so ", 25 fps"; 48000 gives 4800000, a multiple of 100000, so ", 48k
  // Hz".
  const long long hundredths = std::llround(value * 100);
  if (hundredths % 100 != 0)
    std::snprintf(buf, sizeof buf, ", %3.2f %s", value, unit);
  else if (hundredths % (100 * 1000) != 0)
    std::snprintf(buf, sizeof buf, ", %1.0f %s", value, unit);
  else
    std::snprintf(buf, sizeof buf, ", %1.0fk %s", value / 1000, unit);
  return buf;
}

const char* TranslateMetadataKey(const char* key) {
  static const struct {
    const char* frame;
    const char* plain;
  } kTable[] = {
      {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
      {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
      {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
      {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
      {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
      {"TSOT", "titlesort"}, {"TYER", "year"},
  };
  for (const auto& row : kTable) {
    if (std::strcmp(row.frame, key) == 0) return row.plain;
  }
  // An unknown key comes back as the caller's own pointer, so the result lives only as long as
  // that string.
  return key;
}

std::string SecondsText(int64_t microseconds) {
  char buf[48];
  // Work on the magnitude so that a negative time prints "-0.500000", not
  // a negative remainder; the unsigned negation covers the smallest value.
  const bool negative = microseconds < 0;
  const uint64_t magnitude = negative ? 0 - uint64_t(microseconds) : uint64_t(microseconds);
  std::snprintf(buf, sizeof buf, "%s%llu.%06llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 1000000),
                static_cast<unsigned long long>(magnitude % 1000000));
  return buf;
}

int32_t LeadingNumber(const char* text) {
  int64_t value = 0;
  if (!text) return 0;
  // Only leading ASCII digits count: "42abc" gives 42, and "" or "abc" gives 0.
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Stopping at the first value above INT32_MAX keeps value * 10 + 9 within int64_t.
    if (value > INT32_MAX) return INT32_MAX;
  }
  return int32_t(value);
}

}  // namespace probetext
