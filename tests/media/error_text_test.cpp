/*
 * Checks how library error codes become text. LibraryErrorMessage gives the English message for a
 * code, and ChineseErrorText gives the Chinese text for a code or an empty string.
 * ChineseFailureText finds a known English message inside a longer failure line and returns its
 * Chinese text, or an empty string. WindowFailureText puts that Chinese text on a line above the
 * original line, and returns the original line alone when nothing matches.
 */
#include "media/error_text.h"

#include <gtest/gtest.h>

#include "media/library_tables.h"

// The codes users meet reach them as words, the same under every locale,
// and the window finds its Chinese text in the English message.
TEST(ErrorText, CodesAreWordsInEnglishAndTheCommonOnesInChinese) {
  EXPECT_EQ(LibraryErrorMessage(AVERROR(EACCES)), "Permission denied");
  EXPECT_EQ(LibraryErrorMessage(AVERROR(EMFILE)), "Too many open files");
  EXPECT_EQ(LibraryErrorMessage(AVERROR(ENOSPC)), "No space left on device");
  EXPECT_EQ(LibraryErrorMessage(AVERROR(ECONNREFUSED)), "Connection refused");
  EXPECT_EQ(LibraryErrorMessage(AVERROR(EXDEV)), "Invalid cross-device link");  // beyond our own list
  EXPECT_EQ(LibraryErrorMessage(AVERROR_BSF_NOT_FOUND), "Bitstream filter not found");
  // An unknown code still yields a message that carries the number, never an empty string.
  EXPECT_EQ(LibraryErrorMessage(-99999), "Error number -99999 occurred");

  EXPECT_EQ(ChineseErrorText(AVERROR(EACCES)), "没有权限访问该文件或文件夹");
  EXPECT_EQ(ChineseErrorText(AVERROR(EINVAL)), "");
  EXPECT_EQ(ChineseFailureText("Error writing /x/a.mp4: " + LibraryErrorMessage(AVERROR(ENOSPC))),
            "磁盘空间不足");
  EXPECT_EQ(ChineseFailureText("a.avi: " + LibraryErrorMessage(AVERROR_INVALIDDATA)), "无法识别的文件格式");
  EXPECT_EQ(ChineseFailureText("rtmp://h/x: Network is unreachable"), "网络不通，无法连接");
  EXPECT_EQ(ChineseFailureText("open: Cannot allocate memory"), "内存不足");
  EXPECT_EQ(ChineseFailureText("Could not write header for output file #0"), "");
  EXPECT_EQ(WindowFailureText("a.avi: Too many open files"),
            "同时打开的文件太多\na.avi: Too many open files");
  EXPECT_EQ(WindowFailureText("odd"), "odd");
}
