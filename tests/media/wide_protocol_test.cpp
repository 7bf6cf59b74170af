/*
 * Tests how wide file names become names the media libraries can open, and the two I/O roads
 * behind those names. ToLibraryFileName gives a file: name, or a unicode:utf8: name when
 * NeedsWideProtocol says so, which under these tests happens for a Chinese name in the C locale
 * but not in a UTF-8 locale. OpenOutputIO/CloseOutputIO and
 * OpenInputByLibraryName/CloseInputByLibraryName open either kind of name, and FromLibraryFileName
 * and DiskPathOfLibraryName map a library name back. RoundTrip writes a WAV through one road and
 * reads it back. Further tests cover sizes past 4 GiB, missing files, prefixes that look like
 * protocols, and URL names.
 */
#include "media/wide_protocol.h"

#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "media/library_tables.h"
#include "support/media_libraries.h"
#include "support/temp_dir.h"

namespace {

// Switches the C library's locale for one test and restores it afterwards.
class LocaleScope {
 public:
  // setlocale with nullptr only queries. The result is copied because the next setlocale call may
  // overwrite that string.
  explicit LocaleScope(const char* name) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_ = old ? old : "C";
    // ok_ only records whether the locale exists; the destructor restores the old locale either
    // way.
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

const std::wstring kChineseName = L"测试音频.wav";

// A byte pattern that changes with position, so a shifted or cut-short read-back cannot match. For
// example, i=300 gives (2100+1)&0xFF = 53.
std::vector<uint8_t> Samples(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t((i * 7 + i / 251) & 0xFF);
  return data;
}

// Writes a mono 16-bit PCM WAV file through the output road.
void WriteWav(const std::string& libraryName, const std::vector<uint8_t>& pcm) {
  AVFormatContext* oc = nullptr;
  ASSERT_GE(lib::avformat_alloc_output_context2(&oc, nullptr, "wav", nullptr), 0);
  AVStream* st = lib::avformat_new_stream(oc, nullptr);
  ASSERT_NE(st, nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  // 8000 Hz mono 16-bit: block_align is 2 bytes per sample and bit_rate is 8000*16.
  st->codecpar->sample_rate = 8000;
  lib::av_channel_layout_default(&st->codecpar->ch_layout, 1);
  st->codecpar->bits_per_coded_sample = 16;
  st->codecpar->block_align = 2;
  st->codecpar->bit_rate = 8000 * 16;
  st->time_base = AVRational{1, 8000};
  // The header can be written only after OpenOutputIO has attached the I/O for the library name to
  // oc->pb.
  ASSERT_GE(OpenOutputIO(oc, libraryName), 0) << libraryName;
  ASSERT_GE(lib::avformat_write_header(oc, nullptr), 0);
  AVPacket* pkt = lib::av_packet_alloc();
  // Each 1600-byte packet is 800 samples; the last packet may be shorter.
  const size_t chunk = 1600;
  for (size_t off = 0; off < pcm.size(); off += chunk) {
    const size_t n = std::min(chunk, pcm.size() - off);
    ASSERT_GE(lib::av_new_packet(pkt, int(n)), 0);
    std::memcpy(pkt->data, pcm.data() + off, n);
    // Timestamps count samples in the 1/8000 time base: the byte offset divided by 2 bytes per
    // sample.
    pkt->pts = pkt->dts = int64_t(off / 2);
    pkt->duration = int64_t(n / 2);
    pkt->stream_index = 0;
    ASSERT_GE(lib::av_write_frame(oc, pkt), 0);
    lib::av_packet_unref(pkt);
  }
  lib::av_packet_free(&pkt);
  ASSERT_GE(lib::av_write_trailer(oc), 0);
  // CloseOutputIO must close and clear oc->pb before the context is freed, as the next check
  // requires.
  CloseOutputIO(oc);
  EXPECT_EQ(oc->pb, nullptr);
  lib::avformat_free_context(oc);
}

// Reads every packet's payload back through the input road.
std::vector<uint8_t> ReadPayload(const std::string& libraryName, int64_t* ioSize = nullptr) {
  AVFormatContext* ic = nullptr;
  std::vector<uint8_t> data;
  // A null format lets the library probe; the same call opens both file: and unicode:utf8: names.
  int ret = OpenInputByLibraryName(&ic, libraryName, nullptr, nullptr);
  EXPECT_GE(ret, 0) << libraryName;
  if (ret < 0) return data;
  // avio_size reports the size through whichever I/O is attached; RoundTrip compares it with the
  // size on disk.
  if (ioSize) *ioSize = lib::avio_size(ic->pb);
  AVPacket* pkt = lib::av_packet_alloc();
  while (lib::av_read_frame(ic, pkt) >= 0) {
    data.insert(data.end(), pkt->data, pkt->data + pkt->size);
    lib::av_packet_unref(pkt);
  }
  lib::av_packet_free(&pkt);
  // Closing must also set the caller's pointer to null.
  CloseInputByLibraryName(&ic);
  EXPECT_EQ(ic, nullptr);
  return data;
}

int64_t SizeOnDisk(const std::string& path) {
  struct stat st;
  // Returns -1 when stat fails.
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// The whole round trip in a given locale: truncation of an existing file,
// byte-for-byte read-back, and the size the I/O layer reports.
void RoundTrip(bool expectWideRoad) {
  testsupport::LoadConverterLibraries();
  // Each road gets its own folder, so the two locale tests never share a file.
  const std::string dir = testsupport::MakeTempSubdir(expectWideRoad ? "wide" : "plain");
  const std::string diskPath = dir + "/" + Utf8(kChineseName);
  const std::wstring wideName = Widen(dir) + L"/" + kChineseName;

  // Under C a Chinese name needs the wide protocol; under a UTF-8 locale it does not.
  ASSERT_EQ(NeedsWideProtocol(wideName), expectWideRoad);
  const std::string libraryName = ToLibraryFileName(wideName);
  // Both roads carry the path as UTF-8 after their prefix, and both map back to the same wide
  // name.
  if (expectWideRoad)
    EXPECT_EQ(libraryName, "unicode:utf8:" + diskPath);
  else
    EXPECT_EQ(libraryName, "file:" + diskPath);
  EXPECT_EQ(FromLibraryFileName(libraryName), wideName);

  // An older, larger file under the same name must not leave a tail behind.
  {
    FILE* f = std::fopen(diskPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 200000 bytes is more than the 16000-byte payload plus its header, so a missing truncation
    // leaves a file of at least 200000 bytes.
    std::vector<uint8_t> junk(200000, 0xAB);
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  const std::vector<uint8_t> pcm = Samples(16000);
  WriteWav(libraryName, pcm);
  const int64_t written = SizeOnDisk(diskPath);
  EXPECT_LT(written, 200000) << "the existing file was not truncated";
  // The file holds more than the payload, because of the WAV header.
  EXPECT_GT(written, int64_t(pcm.size()));

  int64_t ioSize = -1;
  // The payload must read back byte for byte, and the I/O size must equal the size stat reports.
  EXPECT_EQ(ReadPayload(libraryName, &ioSize), pcm);
  EXPECT_EQ(ioSize, written);
}

}  // namespace

TEST(WideProtocol, ChineseNameUnderTheCLocaleTakesTheWideRoad) {
  LocaleScope locale("C");
  ASSERT_TRUE(locale.ok());
  RoundTrip(true);
}

TEST(WideProtocol, ChineseNameUnderAUtf8LocaleTakesThePlainRoad) {
  LocaleScope locale("C.UTF-8");
  ASSERT_TRUE(locale.ok()) << "C.UTF-8 locale missing";
  RoundTrip(false);
}

TEST(WideProtocol, SizeQueryReportsSizesBeyondFourGigabytes) {
  testsupport::LoadConverterLibraries();
  LocaleScope locale("C");
  const std::string dir = testsupport::MakeTempSubdir("big");
  const std::wstring wideName = Widen(dir) + L"/大文件.wav";
  const std::string libraryName = ToLibraryFileName(wideName);
  ASSERT_TRUE(IsWideLibraryName(libraryName));
  WriteWav(libraryName, Samples(4000));
  // Grow the file sparsely past 4 GiB and open it as raw PCM, so that no
  // demuxer walks through the gigabytes of zeros.
  const std::string diskPath = dir + "/" + Utf8(L"大文件.wav");
  // 5 GiB plus 123 bytes: beyond what 32 bits can hold, and not a round number, so a rounded size
  // would not match.
  const int64_t bigSize = (int64_t(5) << 30) + 123;
  // truncate extends the file with a hole, so it takes almost no disk space.
  ASSERT_EQ(::truncate(diskPath.c_str(), off_t(bigSize)), 0);

  AVFormatContext* ic = nullptr;
  ASSERT_GE(OpenInputByLibraryName(&ic, libraryName, lib::av_find_input_format("s16le"), nullptr), 0);
  EXPECT_EQ(lib::avio_size(ic->pb), bigSize);
  // A seek near the end checks that offsets past 4 GiB also pass through the road's seek.
  EXPECT_EQ(lib::avio_seek(ic->pb, bigSize - 3, SEEK_SET), bigSize - 3);
  CloseInputByLibraryName(&ic);
  ::unlink(diskPath.c_str());
}

TEST(WideProtocol, MissingWideFileGivesNoSuchFileAndFreesAGivenContext) {
  testsupport::LoadConverterLibraries();
  // A context allocated by the caller.
  AVFormatContext* ic = lib::avformat_alloc_context();
  ASSERT_NE(ic, nullptr);
  const std::string name = "unicode:utf8:" + testsupport::TempDir() + "/" + Utf8(L"不存在.avi");
  EXPECT_EQ(OpenInputByLibraryName(&ic, name, nullptr, nullptr), AVERROR(ENOENT));
  EXPECT_EQ(ic, nullptr);  // freed, as the library does with a given context

  AVFormatContext* oc = nullptr;
  ASSERT_GE(lib::avformat_alloc_output_context2(&oc, nullptr, "wav", nullptr), 0);
  // The folder does not exist, so creating the output fails.
  const std::string badOut = "unicode:utf8:/nonexistent-folder/" + Utf8(L"输出.wav");
  EXPECT_EQ(OpenOutputIO(oc, badOut), AVERROR(ENOENT));
  // A failed open leaves pb null, so freeing the context afterwards touches no half-opened I/O.
  EXPECT_EQ(oc->pb, nullptr);
  lib::avformat_free_context(oc);
}

// A name is a file whatever it starts with; only a URL name is a URL, and
// it reaches the library as it was given.
TEST(WideProtocol, NamesAreFilesWhateverTheirPrefixAndOnlyUrlNamesAreUrls) {
  LocaleScope locale("C");
  // In the C locale these names need the wide protocol and are treated as files even when they
  // look like URLs or protocols; UrlName takes them off that road.
  for (const wchar_t* name :
       {L"http://例子/视频.flv", L"udp://例子:1234", L"pipe:例子", L"unicode:utf8:例子"}) {
    EXPECT_TRUE(NeedsWideProtocol(name)) << Utf8(name);
    EXPECT_EQ(ToLibraryFileName(name), "unicode:utf8:" + Utf8(name));
    EXPECT_FALSE(NeedsWideProtocol(UrlName(name))) << Utf8(name);
  }
  for (const wchar_t* name : {L"/home/user/video.avi", L"c:/video.avi", L"pipe:0", L"file:b.mp4",
                              L"http://host/a.mp4", L"unicode:utf8:a.avi"}) {
    EXPECT_FALSE(NeedsWideProtocol(name)) << Utf8(name);
    const std::string libraryName = ToLibraryFileName(name);
    EXPECT_EQ(libraryName, "file:" + Utf8(name));
    EXPECT_TRUE(IsLocalLibraryName(libraryName)) << libraryName;
    EXPECT_EQ(DiskPathOfLibraryName(libraryName), Utf8(name));
    EXPECT_EQ(FromLibraryFileName(libraryName), name);
  }
  // Wrapped by UrlName, a name reaches the library unchanged, as UTF-8 when it holds wide
  // characters.
  EXPECT_EQ(ToLibraryFileName(UrlName(L"http://host/a.mp4")), "http://host/a.mp4");
  EXPECT_EQ(ToLibraryFileName(UrlName(L"http://例/a.mp4")), Utf8(L"http://例/a.mp4"));
  EXPECT_EQ(ShownName(UrlName(L"http://host/a.mp4")), L"http://host/a.mp4");
  // A plain wide string is not a URL name; only UrlName makes one.
  EXPECT_FALSE(IsUrlName(L"http://host/a.mp4"));
}

TEST(WideProtocol, FromLibraryFileNameNeedsPrefixAndAtLeastOneByte) {
  LocaleScope locale("C");
  EXPECT_EQ(FromLibraryFileName("/tmp/a.avi"), L"/tmp/a.avi");
  EXPECT_EQ(FromLibraryFileName("unicode:utf8:" + Utf8(L"/tmp/视频.avi")), L"/tmp/视频.avi");
  // The prefix alone is not a wide name. At least one byte must follow it, or the text comes back
  // as it was.
  EXPECT_EQ(FromLibraryFileName("unicode:utf8:"), L"unicode:utf8:");
  EXPECT_FALSE(IsWideLibraryName("unicode:utf8:"));
}

// The file behind a library name, for the checks that compare files on
// disk: other protocols name none.
TEST(WideProtocol, DiskPathOfLibraryNameIsTheFileOrNothing) {
  // The bytes after the prefix come back unchanged.
  EXPECT_EQ(DiskPathOfLibraryName("unicode:utf8:/tmp/\xB2\xE2.avi"), "/tmp/\xB2\xE2.avi");
  EXPECT_EQ(DiskPathOfLibraryName("/tmp/a.avi"), "/tmp/a.avi");
  EXPECT_EQ(DiskPathOfLibraryName("file:/tmp/a.avi"), "/tmp/a.avi");
  EXPECT_EQ(DiskPathOfLibraryName("pipe:1"), "");
  EXPECT_EQ(DiskPathOfLibraryName("http://host/a.avi"), "");
  EXPECT_EQ(DiskPathOfLibraryName("udp:1234"), "");
  // Only one file: prefix is removed.
  EXPECT_EQ(DiskPathOfLibraryName("file:file:b.mp4"), "file:b.mp4");
  EXPECT_EQ(DiskPathOfLibraryName("C:/odd.avi"), "");  // the library reads a protocol "C"
}
