// Each task keeps the lines logged for it: on its worker, on the threads
// the worker starts and while its files are opened, and no other task's.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component_support.h"
#include "engine/ffmpeg.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"
#include "platform/code_page.h"
#include "support/media_libraries.h"
#include "support/temp_dir.h"
#include "support/test_media.h"

namespace {

using namespace componenttest;
using platform::Widen;

// True when some line begins with start and also contains part. An empty string matches anything,
// so HasLine(log, "", x) asks whether x appears anywhere in the log.
bool HasLine(const std::vector<std::string>& log, const std::string& start, const std::string& part = "") {
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
    return line.rfind(start, 0) == 0 && line.find(part) != std::string::npos;
  });
}

// Adds a task converting the small test input into TempPath(name).
int AddConversion(TTranscoder& engine, const std::string& name, const TOutputOptions& options) {
  const int index = engine.AddTask(Widen(testsupport::AviMpeg4Mp3()));
  EXPECT_GE(index, 0) << engine.LastErrMsg();
  EXPECT_TRUE(engine.SetOutputFile(index, Widen(testsupport::TempPath(name)), &options))
      << engine.LastErrMsg();
  return index;
}

// A task whose run logs a given number of numbered lines on its worker.
class ChattyTask : public TTaskRunner {
 public:
  explicit ChattyTask(int lines) : lines_(lines) {}
  // Stopping and waiting here keeps the worker from outliving the object whose Transcode it runs.
  ~ChattyTask() override {
    RequestStop(true);
    WaitDone();
  }
  int InputCount() const override { return 1; }
  int OutputCount() const override { return 1; }

 protected:
  void Transcode() override {
    // Each line goes through Log with this task, so it lands in that task's log; the checks below
    // expect it with the "warning: " prefix.
    for (int i = 0; i < lines_; ++i) Log(this, llWarning, "line " + std::to_string(i));
  }
  void CloseCodecs() override {}
  void ReleaseAll() override {}

 private:
  int lines_;
};

TEST(TaskLog, AFailedTaskKeepsItsFailureAndTheLibrarysComplaintApartFromOtherTasks) {
  testsupport::LoadConverterLibraries();
  // The failing case needs the libx264 encoder, so builds without it skip the test.
  if (!lib::avcodec_find_encoder_by_name("libx264")) GTEST_SKIP() << "no libx264 in this build";
  TTranscoder engine;
  EventLog events;
  events.Attach(engine, false);
  TOutputOptions bad;
  bad.VideoCodec = "libx264";
  // The invalid preset makes the first task fail, and the encoder's own complaint names
  // "nonsense".
  bad.ExtraOptions = "preset=nonsense";
  TOutputOptions copy;
  copy.ExtraOptions = "vcodec=copy<CRLF>acodec=copy";
  AddConversion(engine, "task_log_bad.mkv", bad);
  AddConversion(engine, "task_log_copy.avi", copy);
  engine.StartTask(1);
  events.WaitBatchEnd();

  const std::vector<TerminateRecord> ends = events.Terminates();
  // Three terminate reports come for two tasks. TaskLog for index 2, past the last task, must be
  // empty.
  ASSERT_EQ(ends.size(), 3u);
  ASSERT_TRUE(ends[0].info.Exception);
  const std::vector<std::string> failed = engine.TaskLog(0);
  EXPECT_TRUE(HasLine(failed, "error: " + ends[0].info.ExceptionMsg));
  // The library's line keeps its "[libx264 @" prefix and must reach the failing task's log only,
  // never the copy task's.
  EXPECT_TRUE(HasLine(failed, "error: [libx264 @", "nonsense"));
  const std::vector<std::string> other = engine.TaskLog(1);
  EXPECT_FALSE(ends[1].info.Exception) << ends[1].info.ExceptionMsg;
  EXPECT_FALSE(HasLine(other, "", "nonsense"));
  EXPECT_FALSE(HasLine(other, "", ends[0].info.ExceptionMsg));
  EXPECT_TRUE(engine.TaskLog(2).empty());
}

TEST(TaskLog, KeepsTheNewestLinesUpToItsBound) {
  TestTranscoder engine;
  EventLog events;
  events.Attach(engine, false);
  engine.AppendTask(std::make_shared<ChattyTask>(TCustomTranscoder::kTaskLogLines + 5));
  engine.StartTask(1);
  events.WaitBatchEnd();
  const std::vector<std::string> log = engine.TaskLog(0);
  ASSERT_EQ(log.size(), size_t(TCustomTranscoder::kTaskLogLines));
  EXPECT_EQ(log.front(), "warning: line 5");
  EXPECT_EQ(log.back(), "warning: line " + std::to_string(TCustomTranscoder::kTaskLogLines + 4));
}

// The hook runs on the reading thread of an overlapped run, not on the
// worker that reports progress.
TEST(TaskLog, LinesOfTheOverlappedRunsReadingThreadLandInTheTasksLog) {
  testsupport::LoadConverterLibraries();
  TTranscoder engine;
  EventLog events;
  events.Attach(engine, false);
  engine.SetTriggerEventInMainThread(false);
  // Both values are written by other threads and read here after the batch ends, so they are
  // atomics.
  std::atomic<uint32_t> hookThread{0}, progressThread{0};
  engine.SetOnCustomHook([&](TCustomTranscoder*, PHookInfo) {
    // Only the first hook call records its thread and logs. It passes a null task, so the line can
    // only be tied to task 0 through the thread it was logged on.
    if (hookThread.exchange(CurrentThreadId()) == 0) Log(nullptr, llWarning, "from the hook");
  });
  engine.SetOnProgress([&](TCustomTranscoder*, PProgressInfo) { progressThread = CurrentThreadId(); });
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.CustomHook = true;
  AddConversion(engine, "task_log_hook.avi", options);
  engine.StartTask(1);
  events.WaitBatchEnd();
  // If the run were not overlapped, the thread comparison below would check nothing.
  ASSERT_TRUE(engine.Task(0)->RanOverlapped());
  EXPECT_NE(hookThread.load(), 0u);
  EXPECT_NE(hookThread.load(), progressThread.load());
  EXPECT_TRUE(HasLine(engine.TaskLog(0), "warning: from the hook"));
}

}  // namespace
