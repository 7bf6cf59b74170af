// How an output reaches its name: written under a temporary name, moved
// there only when finished, never through a link, never over a file that
// appeared meanwhile unless overwriting was asked for, and nothing left
// behind by a failure.
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "convert_support.h"
#include "support/file_size_limit.h"

namespace {

using converttest::Conversion;
using converttest::Convert;

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsRegular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TOutputOptions Record(const std::string& extra, bool overwrite = false) {
  TOutputOptions options;
  options.ExtraOptions = extra;
  options.Overwrite = overwrite;
  return options;
}

const std::string kCopy = "vcodec=copy<CRLF>acodec=copy";

// A conversion in a child process of its own: its failure text, or "".
// For failures after which the library itself loses memory (the playlist
// muxer keeps the buffer of a segment it could not open), which the leak
// check of this process must not count.
std::string ConvertInChild(const std::string& input, const std::string& output,
                           const TOutputOptions& options) {
  int ends[2];
  if (::pipe(ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const Conversion run = Convert(input, output, options);
    const std::string text = run.error.empty() ? "ok" : run.error;
    (void)!::write(ends[1], text.data(), text.size());
    ::_exit(0);  // no exit handlers: the leak check stays with the parent
  }
  ::close(ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return text == "ok" ? std::string() : text.empty() ? "the child died" : text;
}

// With overwriting the old file stays whole until the new one is finished:
// a failure (the size limit stands in for a full disk) keeps it, a success
// replaces it; neither leaves a temporary file.
TEST(OutputLanding, AnOldFileStaysWholeUntilItsReplacementIsFinished) {
  const std::string input = testsupport::AviMpeg4Mp3();  // made before the size limit
  const std::string folder = testsupport::MakeTempSubdir("overwrite");
  const std::string output = folder + "/out.avi";
  Write(output, "the user's old file");
  Conversion failed;
  {
    const testsupport::FileSizeLimit cap(16 * 1024);
    ASSERT_TRUE(cap.Ok());
    failed = Convert(input, output, Record("vcodec=mpeg4<CRLF>b=4000k", true));
  }
  EXPECT_NE(failed.error, "");
  EXPECT_EQ(Read(output), "the user's old file");
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"out.avi"});

  const Conversion replaced = Convert(testsupport::AviMpeg4Mp3(), output, Record(kCopy, true));
  EXPECT_EQ(replaced.error, "");
  EXPECT_TRUE(testsupport::ReadMedia(output).ok);
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"out.avi"});
}

// Links, pipes and hard links at the name are entries: overwriting replaces
// them with a regular file and leaves whatever they point to alone; a pipe
// is never opened. Without overwriting they hold the name.
TEST(OutputLanding, NothingIsWrittenThroughALinkOrAPipe) {
  const std::string folder = testsupport::MakeTempSubdir("links");
  const std::string outside = testsupport::MakeTempSubdir("outside") + "/precious.mkv";
  Write(outside, "precious");
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link.mkv").c_str()), 0);
  ASSERT_EQ(::link(outside.c_str(), (folder + "/hard.mkv").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder + "/fifo.mkv").c_str(), 0600), 0);
  const std::string nowhere = folder + "/nowhere.mkv";
  ASSERT_EQ(::symlink(nowhere.c_str(), (folder + "/dangling.mkv").c_str()), 0);

  for (const char* name : {"link.mkv", "hard.mkv", "fifo.mkv"}) {
    SCOPED_TRACE(name);
    const Conversion run = Convert(testsupport::AviMpeg4Mp3(), folder + "/" + name, Record(kCopy, true));
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(IsRegular(folder + "/" + name));
    EXPECT_TRUE(testsupport::ReadMedia(folder + "/" + name).ok);
  }
  EXPECT_EQ(Read(outside), "precious");

  const Conversion run = Convert(testsupport::AviMpeg4Mp3(), folder + "/dangling.mkv", Record(kCopy));
  EXPECT_EQ(run.error, "");
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  EXPECT_TRUE(testsupport::ReadMedia(folder + "/dangling(New_1).mkv").ok);

  // A folder at the name is no file to replace.
  ASSERT_EQ(::mkdir((folder + "/dir.mkv").c_str(), 0700), 0);
  const Conversion intoFolder = Convert(testsupport::AviMpeg4Mp3(), folder + "/dir.mkv", Record(kCopy, true));
  EXPECT_NE(intoFolder.error.find("is a folder"), std::string::npos) << intoFolder.error;
}

// Nothing exists under the name until the run has finished; a file that
// took the name meanwhile is kept and the output takes the next free name,
// which the task reports.
TEST(OutputLanding, ANameTakenDuringTheRunIsKeptAndTheOutputTakesTheNextOne) {
  const std::string folder = testsupport::MakeTempSubdir("taken");
  const std::string output = folder + "/a.mkv";
  std::vector<std::wstring> landed;
  bool emptyBeforeStart = false;
  converttest::TTaskHook after = [&](TCustomFFmpeg& task) { landed = task.Outcome().LandedNames; };
  const Conversion run = Convert(
      testsupport::AviMpeg4Mp3(), output, Record(kCopy),
      [&](TCustomFFmpeg&) {
        emptyBeforeStart = Entries(folder).empty();
        Write(output, "another program's file");
      },
      "", after);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(emptyBeforeStart);
  EXPECT_EQ(Read(output), "another program's file");
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(engine::WideToUtf8(landed[0]), folder + "/a(New_1).mkv");
  EXPECT_TRUE(testsupport::ReadMedia(folder + "/a(New_1).mkv").ok);
}

// The file being written, or its folder, removed while the run goes on:
// the task fails and says so instead of reporting a file that is not there.
TEST(OutputLanding, AnOutputRemovedDuringTheRunFails) {
  const std::string folder = testsupport::MakeTempSubdir("removed");
  const Conversion run = Convert(
      testsupport::AviMpeg4Mp3(), folder + "/gone.mkv", Record("vcodec=mpeg4"), [&](TCustomFFmpeg& task) {
        task.ReportInterval = 0;
        auto report = task.ProgressRelay;
        task.ProgressRelay = [report, folder](TTaskRunner& t, const TProgressInfo& i) {
          std::filesystem::remove_all(folder);
          report(t, i);
        };
      });
  EXPECT_NE(run.error.find("was removed during the conversion"), std::string::npos) << run.error;
  EXPECT_FALSE(run.finished && run.error.empty());
}

// A format that writes no file of the output's name is no success, and an
// unrelated file of that name is not taken for its result; what such a
// muxer wrote itself goes with the failure.
TEST(OutputLanding, FormatsThatWriteNoFileOfTheNameFailAndLeaveNothing) {
  const std::string input = testsupport::AviMpeg4Mp3();  // made before the size limit
  const std::string folder = testsupport::MakeTempSubdir("nofile");
  Write(folder + "/old.mp4", "unrelated");
  const Conversion null = Convert(testsupport::AviMpeg4Mp3(), folder + "/old.mp4", Record("f=null", true));
  EXPECT_NE(null.error.find("writes no file of this name"), std::string::npos) << null.error;
  EXPECT_EQ(Read(folder + "/old.mp4"), "unrelated");

  const Conversion pictures =
      Convert(testsupport::AviMpeg4Mp3(), folder + "/pictures.mp4", Record("f=image2"));
  EXPECT_NE(pictures.error, "");
  // A playlist whose third segment cannot be written: the playlist and
  // the segments before it go with the failure.
  ASSERT_EQ(::mkdir((folder + "/list2.ts").c_str(), 0700), 0);
  const std::string playlist =
      ConvertInChild(input, folder + "/list.m3u8", Record("vcodec=mpeg4<CRLF>g=5<CRLF>hls_time=0.2"));
  EXPECT_NE(playlist, "");
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"list2.ts", "old.mp4"}));
}

// A first pass keeps its statistics beside the output (never in the folder
// the program runs in); a first pass that fails takes them along; vstats
// goes beside the output too.
TEST(OutputLanding, TwoPassLogsAndStatisticsStayBesideTheOutput) {
  const std::string input = testsupport::AviMpeg4Mp3();  // made before the size limit
  const std::string folder = testsupport::MakeTempSubdir("passes");
  const std::string working = testsupport::MakeTempSubdir("working");
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(working);
  const bool x264 = testsupport::EncoderAvailable("libx264");
  const std::string codec = x264 ? "vcodec=libx264" : "vcodec=mpeg4";
  const Conversion first = Convert(testsupport::AviMpeg4Mp3(), folder + "/one.mkv",
                                   Record(codec + "<CRLF>pass=1<CRLF>vstats=1<CRLF>an=1"));
  EXPECT_EQ(first.error, "");
  EXPECT_TRUE(Entries(working).empty());
  EXPECT_TRUE(IsRegular(folder + "/ffmpeg2pass-0.log"));
  if (x264) {
    EXPECT_TRUE(IsRegular(folder + "/ffmpeg2pass-0.encoder.log"));
  }
  bool vstats = false;
  for (const std::string& name : Entries(folder)) vstats = vstats || name.rfind("vstats_", 0) == 0;
  EXPECT_TRUE(vstats);

  const std::string failing = testsupport::MakeTempSubdir("failing");
  Conversion failed;
  {
    const testsupport::FileSizeLimit cap(16 * 1024);
    failed = Convert(input, failing + "/one.mkv", Record("vcodec=mpeg4<CRLF>b=4000k<CRLF>pass=1<CRLF>an=1"));
  }
  std::filesystem::current_path(before);
  EXPECT_NE(failed.error, "");
  EXPECT_TRUE(Entries(failing).empty());
}

}  // namespace
