/*
 * Exercises the process-wide logger, which receives the media libraries' lines through lib::av_log
 * and the program's own lines through Log and LogFmt. The fixture installs a recording OnLog that
 * stores each delivered line with its sender, thread id, level and whether delivery ran on the
 * main thread. It switches delivery to the calling thread, so a test can read Lines() right after
 * logging, and TearDown restores the handler, the delivery mode and the level. The tests cover
 * joining partial library lines, keeping each thread's partial line apart, adopted library
 * threads, level filtering and conversion, one logger at a time, delivery through the main thread,
 * and the logger's lifetime.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/library_tables.h"
#include "media/log_capture.h"
#include "platform/main_thread.h"
#include "support/media_libraries.h"
#include "support/watchdog.h"

namespace {

// One delivered line, as the recording handler saw it.
struct Line {
  const void* sender;
  uint32_t threadId;
  TLogLevel level;
  std::string text;
  // This is taken inside the handler, so it tells which thread ran the delivery, not which thread
  // logged.
  bool onMainThread;
};

// A context the libraries' logging accepts: its first member is the class.
const AVClass kTesterClass = [] {
  AVClass c{};
  c.class_name = "tester";
  // item_name supplies the name printed inside the brackets of each line's prefix.
  c.item_name = [](void*) -> const char* { return "tester"; };
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}();
struct Tester {
  const AVClass* cls = &kTesterClass;
};

// Builds the prefix the tests expect for a line logged with this context: the name, then the
// address as 16 upper-case hex digits. For example, address 0x7ffd1234 gives [tester @
// 000000007FFD1234].
std::string Prefix(const void* context) {
  char p[64];
  std::snprintf(p, sizeof p, "[tester @ %016llX]",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(context)));
  return p;
}

// The process-wide logger with a recording OnLog; level and settings are
// put back afterwards, because other tests of this program share it.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::LoadConverterLibraries();
    logger_ = &DefaultLogger();
    savedLevel_ = logger_->LogLevel();
    // The main-thread tests turn main-thread delivery back on themselves.
    logger_->SetTriggerEventInMainThread(false);
    logger_->SetOnLog([this](const void* sender, uint32_t tid, TLogLevel level, const std::string& text) {
      std::lock_guard<std::mutex> guard(linesLock_);
      // The handler can run on worker threads, hence the lock around lines_.
      lines_.push_back({sender, tid, level, text, platform::IsMainThread()});
    });
  }
  void TearDown() override {
    // The handler captures this, so it must be removed before the fixture is destroyed.
    logger_->SetOnLog(nullptr);
    logger_->SetTriggerEventInMainThread(true);
    logger_->SetLogLevel(savedLevel_);
  }
  // Returns a copy, so callers can read it without holding the lock while other threads still log.
  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> guard(linesLock_);
    return lines_;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> t;
    for (const Line& l : Lines()) t.push_back(l.text);
    return t;
  }

  TFFLogger* logger_ = nullptr;
  TLogLevel savedLevel_ = llInfo;
  std::mutex linesLock_;
  std::vector<Line> lines_;  // guarded by linesLock_
};

}  // namespace

TEST_F(LoggerTest, PartialLibraryLinesKeepTheFirstPrefix) {
  Tester first, second;
  // The text has no newline yet, so it is held back and nothing is delivered.
  lib::av_log(&first, AV_LOG_INFO, "abc");
  EXPECT_TRUE(Lines().empty());
  // The line has already started, so this call's context adds no prefix of its own. Its text
  // completes the held line, and the first context's prefix stays.
  lib::av_log(&second, AV_LOG_INFO, "de%c\n", 'f');
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].text, Prefix(&first) + "abcdef");
  // Library lines are delivered with the logger itself as sender.
  EXPECT_EQ(Lines()[0].sender, logger_);
  EXPECT_EQ(Lines()[0].level, llInfo);
  EXPECT_EQ(Lines()[0].threadId, CurrentThreadId());
}

TEST_F(LoggerTest, NullContextLinesAndEmptyLines) {
  // With a null context no prefix is added. Each LF ends a line, so two newlines in one call give
  // two lines, a lone newline gives an empty line, and a CR before the LF stays in the text.
  lib::av_log(nullptr, AV_LOG_INFO, "a\nb\n");
  lib::av_log(nullptr, AV_LOG_INFO, "\n");
  lib::av_log(nullptr, AV_LOG_INFO, "cr\r\n");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a", "b", "", "cr\r"}));
}

TEST_F(LoggerTest, TextIsCollectedWhileNobodyListens) {
  TLogEvent none;
  // An empty TLogEvent means nobody listens, yet the held text must not be lost.
  logger_->SetOnLog(none);
  lib::av_log(nullptr, AV_LOG_INFO, "collected ");
  // Calling SetUp again reinstalls the recorder before the rest of the line arrives.
  SetUp();
  lib::av_log(nullptr, AV_LOG_INFO, "then completed\n");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"collected then completed"}));
}

TEST_F(LoggerTest, LongMessagesAreNotCut) {
  // 5000 characters, to show the text is not cut to a fixed length.
  const std::string longText(5000, 'x');
  lib::av_log(nullptr, AV_LOG_INFO, "%s\n", longText.c_str());
  EXPECT_EQ(Texts(), std::vector<std::string>{longText});
}

TEST_F(LoggerTest, InterleavedPartialLinesOfTwoThreadsStayApart) {
  Tester ctx;
  // firstHalves makes both threads write their first half before either ends its line.
  // secondHalves makes thread 1 end its line only after thread 0 has ended its own.
  std::latch firstHalves(2), secondHalves(1);
  uint32_t ids[2] = {0, 0};
  auto worker = [&](int n, const char* word) {
    ids[n] = CurrentThreadId();
    lib::av_log(&ctx, AV_LOG_WARNING, "%s-", word);
    firstHalves.count_down();
    firstHalves.wait();
    if (n == 1) secondHalves.wait();  // thread 0 finishes its line first
    // The null context does not drop the prefix, because each thread's line was started with ctx.
    lib::av_log(nullptr, AV_LOG_WARNING, "end\n");
    if (n == 0) secondHalves.count_down();
  };
  std::thread a(worker, 0, "one"), b(worker, 1, "two");
  a.join();
  b.join();
  const std::vector<Line> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Each thread's two halves form its own line, so partial text is kept per thread rather than in
  // one shared buffer.
  EXPECT_EQ(lines[0].text, Prefix(&ctx) + "one-end");
  EXPECT_EQ(lines[0].threadId, ids[0]);
  EXPECT_EQ(lines[1].text, Prefix(&ctx) + "two-end");
  EXPECT_EQ(lines[1].threadId, ids[1]);
  EXPECT_EQ(lines[1].level, llWarning);
}

// A thread the library starts for a task has no capture of its own: its
// lines reach the task's capture while the task adopts it, and no longer
// once released.
TEST_F(LoggerTest, AnAdoptedLibraryThreadLogsIntoTheCaptureUntilReleased) {
  const auto capture = std::make_shared<TLogCapture>(10);
  std::latch started(1), adopted(1), logged(1), released(1);
  int id = 0;
  std::thread library([&] {
    id = int(CurrentThreadId());
    started.count_down();
    adopted.wait();
    lib::av_log(nullptr, AV_LOG_ERROR, "while adopted\n");
    logged.count_down();
    released.wait();
    lib::av_log(nullptr, AV_LOG_ERROR, "after release\n");
  });
  started.wait();
  // Adoption happens after the library thread reports its id but before it logs, so its first line
  // must reach the capture.
  AdoptLibraryThreads({id}, capture);
  adopted.count_down();
  logged.wait();
  // Release comes after the first line and before the second, so the second line must not reach
  // the capture.
  ReleaseLibraryThreads({id}, capture.get());
  released.count_down();
  library.join();
  // The capture stores each line with its level name in front.
  EXPECT_EQ(capture->Lines(), std::vector<std::string>{"error: while adopted"});
}

TEST_F(LoggerTest, LevelFiltering) {
  logger_->SetLogLevel(llWarning);
  lib::av_log(nullptr, AV_LOG_INFO, "library info\n");
  lib::av_log(nullptr, AV_LOG_WARNING, "library warning\n");
  logger_->Log(this, llInfo, "own info");
  logger_->Log(this, llVerbose, "own verbose");
  logger_->Log(this, llDebug, "own debug");
  logger_->LogFmt(this, llError, "own %s %d", "error", 7);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"library warning", "own verbose", "own error 7"}));
  // Own lines carry the sender that was passed to Log, here the fixture.
  EXPECT_EQ(Lines()[1].sender, this);

  // llQuiet drops everything, even the library's panic level, so the count stays at three.
  logger_->SetLogLevel(llQuiet);
  logger_->Log(this, llVerbose, "dropped when quiet");
  lib::av_log(nullptr, AV_LOG_PANIC, "library panic dropped when quiet\n");
  EXPECT_EQ(Lines().size(), 3u);
}

namespace {
int gSetLevelCalls = 0;
void CountingSetLevel(int) { ++gSetLevelCalls; }
}  // namespace

TEST_F(LoggerTest, LevelNamesNumbersAndLibraryCalls) {
  // A name sets the logger's level and forwards it to the library as well.
  logger_->SetLogLevelByName("WARNING");
  EXPECT_EQ(logger_->LogLevel(), llWarning);
  EXPECT_EQ(lib::av_log_get_level(), AV_LOG_WARNING);
  // Numbers are read on the library's scale: 40 gives llVerbose, -16 (below quiet) gives llQuiet,
  // -7 gives llPanic, and 99 (above debug) gives llDebug.
  logger_->SetLogLevelByName("40");
  EXPECT_EQ(logger_->LogLevel(), llVerbose);
  logger_->SetLogLevelByName("-16");
  EXPECT_EQ(logger_->LogLevel(), llQuiet);
  logger_->SetLogLevelByName("-7");
  EXPECT_EQ(logger_->LogLevel(), llPanic);
  logger_->SetLogLevelByName("99");
  EXPECT_EQ(logger_->LogLevel(), llDebug);
  // Unknown words, trailing characters and numbers out of range throw std::invalid_argument. They
  // leave the level unchanged, as the llDebug check after them shows.
  EXPECT_THROW(logger_->SetLogLevelByName("loud"), std::invalid_argument);
  EXPECT_THROW(logger_->SetLogLevelByName("12x"), std::invalid_argument);
  EXPECT_THROW(logger_->SetLogLevelByName("99999999999999999999"), std::invalid_argument);
  EXPECT_EQ(logger_->LogLevel(), llDebug);

  // The lib:: entries are function pointers, so the library's level setter is swapped for a
  // counter to see when the logger calls it.
  auto* real = lib::av_log_set_level;
  lib::av_log_set_level = &CountingSetLevel;
  gSetLevelCalls = 0;
  logger_->SetLogLevel(llDebug);  // unchanged: the library is not called
  EXPECT_EQ(gSetLevelCalls, 0);
  logger_->SetLogLevel(llError);
  EXPECT_EQ(gSetLevelCalls, 1);
  // Restores the real setter and re-applies the level, so the library matches the logger again.
  lib::av_log_set_level = real;
  logger_->ApplyLogLevel();
}

TEST_F(LoggerTest, OnlyOneLoggerAtATime) {
  // Constructing a second TFFLogger while one exists throws std::logic_error, and the current
  // logger stays the default one.
  EXPECT_THROW(TFFLogger second, std::logic_error);
  EXPECT_EQ(CurrentLogger(), logger_);
}

TEST_F(LoggerTest, WorkerLinesReachTheMainThreadWhileItWaits) {
  // Delivery now goes through the main thread, which must keep serving calls until the worker
  // finishes.
  logger_->SetTriggerEventInMainThread(true);
  std::atomic<bool> done{false};
  uint32_t workerId = 0;
  std::thread worker([&] {
    workerId = CurrentThreadId();
    // The free function Log is used here. Its line is delivered on the main thread, yet it carries
    // the worker's thread id.
    Log(this, llInfo, "from the worker");
    lib::av_log(nullptr, AV_LOG_ERROR, "from the library\n");
    done = true;
  });
  platform::WaitServingMainThread([&] { return done.load(); });
  worker.join();
  // The library line was queued without waiting: it may still be there.
  platform::RunPendingMainThreadCalls();
  const std::vector<Line> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const Line& l : lines) {
    EXPECT_TRUE(l.onMainThread) << l.text;
    EXPECT_EQ(l.threadId, workerId);
  }
  // Order is kept: the library line follows the worker's own line.
  EXPECT_EQ(lines[1].level, llError);
}

// The libraries log while their caller holds CodecLock() (opening an encoder
// prints its settings). Meanwhile the main thread may be waiting for that
// lock, so the line must not wait for the main thread.
TEST_F(LoggerTest, LibraryLinesUnderTheCodecLockDoNotWaitForTheMainThread) {
  logger_->SetTriggerEventInMainThread(true);
  std::atomic<bool> locked{false};
  std::thread worker([&] {
    std::lock_guard<std::mutex> guard(CodecLock());
    locked = true;
    lib::av_log(nullptr, AV_LOG_ERROR, "logged while opening a codec\n");
  });
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    testsupport::Watchdog watchdog("main thread waiting for the codec lock", 60);
    std::lock_guard<std::mutex> guard(CodecLock());  // does not serve the queue
  }
  worker.join();
  EXPECT_TRUE(Lines().empty());  // queued, not yet delivered
  platform::RunPendingMainThreadCalls();
  const std::vector<Line> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "logged while opening a codec");
  EXPECT_TRUE(lines[0].onMainThread);
  // The sender is the logger, as for any library line.
  EXPECT_EQ(lines[0].sender, logger_);
}

// llQuiet converts to -8 and llDebug to 48. Library numbers fall into bands by their lower bound:
// 7 is still llPanic while 8 starts llFatal, 39 is llInfo, 56 is llDebug, and anything at or below
// -8 is llQuiet.
TEST(LogLevels, ConversionBetweenScales) {
  EXPECT_EQ(LogLevelToLibraryLevel(llQuiet), -8);
  EXPECT_EQ(LogLevelToLibraryLevel(llDebug), 48);
  EXPECT_EQ(LibraryLevelToLogLevel(-8), llQuiet);
  EXPECT_EQ(LibraryLevelToLogLevel(-9), llQuiet);
  EXPECT_EQ(LibraryLevelToLogLevel(-1), llPanic);
  EXPECT_EQ(LibraryLevelToLogLevel(7), llPanic);
  EXPECT_EQ(LibraryLevelToLogLevel(8), llFatal);
  EXPECT_EQ(LibraryLevelToLogLevel(39), llInfo);
  EXPECT_EQ(LibraryLevelToLogLevel(56), llDebug);
}

// Destroying the logger while another thread is inside a delivery must wait
// for that delivery instead of freeing the logger underneath it.
TEST(LoggerLifetime, DestructionWaitsForAThreadThatIsDelivering) {
  testsupport::LoadConverterLibraries();
  delete CurrentLogger();  // the unowned default one; a later DefaultLogger() makes another
  // An owned logger takes the place of the deleted one; its handler below blocks until released.
  auto logger = std::make_unique<TFFLogger>();
  logger->SetTriggerEventInMainThread(false);
  std::atomic<bool> inHandler{false}, released{false};
  logger->SetOnLog([&](const void*, uint32_t, TLogLevel, const std::string&) {
    inHandler = true;
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // This worker's line enters the handler, which spins until released becomes true.
  std::thread worker([] { lib::av_log(nullptr, AV_LOG_ERROR, "late line\n"); });
  while (!inHandler) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // released is set only after 50 ms. If reset returned without waiting for the delivery, released
  // would still be false at the check below.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released = true;
  });
  logger.reset();
  EXPECT_TRUE(released.load());
  // After destruction no logger is current.
  EXPECT_EQ(CurrentLogger(), nullptr);
  worker.join();
  releaser.join();
  // DefaultLogger creates a fresh logger, so later tests of the program still have one.
  EXPECT_NE(&DefaultLogger(), nullptr);
}
