// Snapshot files: names base_N.ext with the first free N, the four formats
// read back by other decoders, and failures that leave nothing behind.
#include "app/preview/snapshots.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "decoded_image.h"
#include "media/bitmap.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace {

using app::SnapshotFormat;

// A picture with smooth colour ramps and a few flat blocks; an odd width so
// that rows carry padding.
void Paint(TBitmap& bitmap, int width, int height) {
  // Each pixel takes three bytes in blue, green, red order, as the indices below show.
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.Scanline(y);
    for (int x = 0; x < width; ++x) {
      // Flat blocks are 40 by 30 pixels, placed where block column plus block row is a multiple of
      // three. For example, x=85, y=10 gives 2+0=2, so that pixel is a ramp, not a block.
      const bool block = (x / 40 + y / 30) % 3 == 0;
      // The multiplication comes before the integer division, and x is below width, so 255*x/width
      // stays within 0..254 and fits the byte.
      row[3 * x] = block ? 200 : uint8_t(255 * x / width);           // blue
      row[3 * x + 1] = block ? 40 : uint8_t(255 * y / height);       // green
      row[3 * x + 2] = block ? 90 : uint8_t(255 - 255 * x / width);  // red
    }
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary mode. A file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(SnapshotNames, BaseNameDropsFolderAndLastExtension) {
  // Only the folder and the last extension are removed. A dot in a folder name is left alone, and
  // a name without an extension stays whole.
  EXPECT_EQ(app::SnapshotBaseName("/videos/a.avi"), "a");
  EXPECT_EQ(app::SnapshotBaseName("/videos/a.b.avi"), "a.b");
  EXPECT_EQ(app::SnapshotBaseName("/videos.d/clip"), "clip");
  EXPECT_EQ(app::SnapshotBaseName("/家庭/测试视频.mkv"), "测试视频");
  app::SnapshotFormat format = SnapshotFormat::Png;
  // Format names match only in upper case. A refused name leaves the output argument as it was,
  // which the Png check after it shows.
  EXPECT_FALSE(app::SnapshotFormatFromName("TIFF", format));
  EXPECT_FALSE(app::SnapshotFormatFromName("bmp", format));
  EXPECT_EQ(format, SnapshotFormat::Png);
  ASSERT_TRUE(app::SnapshotFormatFromName("GIF", format));
  EXPECT_EQ(app::SnapshotExtension(format), std::string(".gif"));
}

// With a_1 and a_3 present, the first free number is 2. Once 2 is taken, the next free number is
// 4. The older files must keep their contents.
TEST(SnapshotNames, FirstFreeNumberIsTakenAndExistingFilesAreKept) {
  const std::string folder = testsupport::MakeTempSubdir("names");
  WriteText(folder + "/a_1.bmp", "first");
  WriteText(folder + "/a_3.bmp", "third");
  TBitmap picture;
  Paint(picture, 8, 6);
  // The last argument receives the error text; nullptr is passed where the test does not read it.
  const std::string second = app::SaveSnapshot(picture, folder, "/in/a.avi", SnapshotFormat::Bmp, nullptr);
  const std::string fourth = app::SaveSnapshot(picture, folder, "/in/a.avi", SnapshotFormat::Bmp, nullptr);
  EXPECT_EQ(second, folder + "/a_2.bmp");
  EXPECT_EQ(fourth, folder + "/a_4.bmp");
  EXPECT_EQ(ReadAll(folder + "/a_1.bmp"), "first");
  EXPECT_EQ(ReadAll(folder + "/a_3.bmp"), "third");
  // Another format counts on its own.
  EXPECT_EQ(app::SaveSnapshot(picture, folder, "/in/a.avi", SnapshotFormat::Png, nullptr),
            folder + "/a_1.png");
}

// A width of 161 gives rows of 483 bytes. A BMP pads each row to a multiple of four, so the rows
// grow to 484.
TEST(SnapshotWriters, EveryFormatDecodesBackToThePicture) {
  const std::string folder = testsupport::MakeTempSubdir("formats");
  TBitmap picture;
  Paint(picture, 161, 97);
  struct Case {
    SnapshotFormat format;
    apptest::DecodedImage (*decode)(const std::string&);
    double tolerance;  // mean difference per channel
  };
  // BMP and PNG must decode back exactly. JPEG and GIF lose detail, so they may differ by a mean
  // of 4 and 8 per channel.
  const Case cases[] = {
      {SnapshotFormat::Bmp, apptest::DecodeBmp, 0.0},
      {SnapshotFormat::Png, apptest::DecodePng, 0.0},
      {SnapshotFormat::Jpg, apptest::DecodeJpeg, 4.0},
      {SnapshotFormat::Gif, apptest::DecodeGif, 8.0},
  };
  for (const Case& c : cases) {
    std::string error;
    // The input has no folder, and the base name is still taken from it. Each format keeps its own
    // numbering.
    const std::string path = app::SaveSnapshot(picture, folder, "clip.avi", c.format, &error);
    ASSERT_FALSE(path.empty()) << error;
    const apptest::DecodedImage image = c.decode(path);
    ASSERT_TRUE(image.ok) << path;
    EXPECT_EQ(image.width, 161) << path;
    EXPECT_EQ(image.height, 97) << path;
    EXPECT_LE(apptest::MeanDifference(image, picture), c.tolerance) << path;
  }
}

TEST(SnapshotWriters, BitmapFileHasTheStandardHeaders) {
  const std::string folder = testsupport::MakeTempSubdir("bmp");
  TBitmap picture;
  Paint(picture, 5, 3);  // 15 bytes of pixels padded to 16 a row
  const std::string path = app::SaveSnapshot(picture, folder, "x", SnapshotFormat::Bmp, nullptr);
  const std::string bytes = ReadAll(path);
  // The headers take 54 bytes, a 14-byte file header plus a 40-byte info header. Three padded rows
  // of 16 bytes add 48, for 102 bytes in all.
  ASSERT_EQ(bytes.size(), 54u + 16u * 3u);
  // Builds a little-endian 32-bit value from the four bytes at the offset, which is how BMP stores
  // its header fields.
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // Offset 2 holds the file size, 10 the start of the pixels, 18 and 22 the width and height, and
  // 28 the bits per pixel.
  EXPECT_EQ(u32(2), bytes.size());
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(18), 5u);
  EXPECT_EQ(u32(22), 3u);
  EXPECT_EQ(uint8_t(bytes[28]), 24);
  // Bottom-up: the file's first row is the picture's last.
  EXPECT_EQ(bytes.substr(54, 15), std::string(reinterpret_cast<const char*>(picture.Scanline(2)), 15));
}

TEST(SnapshotWriters, FailuresAreReportedAndLeaveNothing) {
  TBitmap picture;
  Paint(picture, 64, 48);
  // A device that refuses every byte: no format may claim success.
  for (SnapshotFormat format :
       {SnapshotFormat::Bmp, SnapshotFormat::Jpg, SnapshotFormat::Gif, SnapshotFormat::Png}) {
    // /dev/full opens normally but fails every write for lack of space. A writer that ignored a
    // write result would therefore report success.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string error;
    EXPECT_FALSE(app::WriteSnapshotTo(fd, picture, format, &error)) << app::SnapshotFormatName(format);
    EXPECT_FALSE(error.empty());
  }
  // A folder that does not exist, and an empty picture.
  const std::string folder = testsupport::MakeTempSubdir("failures");
  std::string error;
  // A missing folder is not created: the save returns an empty path and fills in the error text.
  EXPECT_TRUE(app::SaveSnapshot(picture, folder + "/missing", "a.avi", SnapshotFormat::Png, &error).empty());
  EXPECT_FALSE(error.empty());
  TBitmap empty;
  // An empty bitmap is refused as well. The check that follows shows neither failure left a file
  // or a temporary behind in the folder.
  EXPECT_TRUE(app::SaveSnapshot(empty, folder, "a.avi", SnapshotFormat::Bmp, nullptr).empty());
  EXPECT_TRUE(QDir(QString::fromStdString(folder)).isEmpty());
}

}  // namespace
