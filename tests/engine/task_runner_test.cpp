/*
 * Drives TTaskRunner through a ticking task to check its life cycle. StartConvert runs Transcode
 * either in the caller's thread or on a worker, then CloseCodecs and ReleaseAll, and delivers the
 * end through TerminateRelay. TickTask counts ticks and cleanup calls in atomics that the test
 * thread reads, and TerminateProbe records how many reports came and whether they ran on the test
 * thread. Pause, resume and stop act at SafePoint, and stops requested from the task's own
 * progress call or from a main-thread handler must not hang. The worker's niceness is checked
 * against the requested priority.
 */
#include "engine/task_runner.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/main_thread.h"

namespace {

// A task whose body ticks until it is stopped or reaches its tick limit.
class TickTask : public TTaskRunner {
 public:
  int inputs = 1;
  int outputs = 1;
  int tickLimit = -1;  // -1: until stopped
  bool throwInTranscode = false;
  bool throwInCloseCodecs = false;

  std::atomic<int> ticks{0};
  std::atomic<bool> parked{false};  // saw the pause at a safe point
  std::atomic<int> closeCodecsCalls{0};
  std::atomic<int> releaseAllCalls{0};
  // -100 marks "not yet measured". Transcode stores the worker thread's own niceness on entry.
  std::atomic<int> niceness{-100};

  // Stopping and waiting here means a test that ends early never leaves a worker running on a
  // destroyed task.
  ~TickTask() override {
    RequestStop(true);
    WaitDone();
  }

 protected:
  int InputCount() const override { return inputs; }
  int OutputCount() const override { return outputs; }
  void Transcode() override {
    // Measured before the optional throw, so even a failing run records it.
    niceness = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    if (throwInTranscode) throw FFmpegException("Broken stream");
    while (!StopRequested()) {
      // parked is set before SafePoint, where a paused task is held, so a test waiting on parked
      // knows the worker reached the pause.
      if (Paused()) parked = true;
      SafePoint();
      // With tickLimit 0 the loop leaves on its first pass, before any tick.
      if (tickLimit >= 0 && ticks >= tickLimit) break;
      ++ticks;
      // One progress report per tick. Tests hook it to stop the task or to call into the main
      // thread.
      if (ProgressRelay) ProgressRelay(*this, TProgressInfo{});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void CloseCodecs() override {
    ++closeCodecsCalls;
    if (throwInCloseCodecs) throw std::runtime_error("Codec close failed");
  }
  void ReleaseAll() override { ++releaseAllCalls; }
};

// Counts terminate reports and remembers the thread of the last one.
struct TerminateProbe {
  std::atomic<int> count{0};
  std::atomic<bool> onCaller{false};
  // The thread that constructs the probe, the test thread, is what onCaller compares against.
  std::thread::id caller = std::this_thread::get_id();

  void Attach(TTaskRunner& task) {
    task.TerminateRelay = [this](TTaskRunner&) {
      onCaller = std::this_thread::get_id() == caller;
      ++count;
    };
  }
};

// Waits for done while serving calls queued for the main thread, so a worker blocked in
// CallInMainThread can go on.
void WaitUntil(const std::function<bool()>& done) { platform::WaitServingMainThread(done, 2); }

TEST(TaskRunner, RunsInCallersThreadWhenNotThreaded) {
  TickTask task;
  task.tickLimit = 3;
  TerminateProbe probe;
  probe.Attach(task);

  // When not threaded, StartConvert returns false, but the whole run has already happened here,
  // with the report on the caller's thread.
  EXPECT_FALSE(task.StartConvert(false, tpNormal));
  EXPECT_EQ(task.ticks, 3);
  EXPECT_TRUE(task.Finished());
  EXPECT_TRUE(task.Terminated());
  EXPECT_FALSE(task.Running());
  EXPECT_FALSE(task.Exception());
  EXPECT_EQ(probe.count, 1);
  EXPECT_TRUE(probe.onCaller);
  EXPECT_EQ(task.closeCodecsCalls, 1);
  EXPECT_EQ(task.releaseAllCalls, 1);

  // A task runs at most once.
  EXPECT_FALSE(task.StartConvert(false, tpNormal));
  // No second Transcode ran and no second report came.
  EXPECT_EQ(task.ticks, 3);
  EXPECT_EQ(probe.count, 1);
}

TEST(TaskRunner, MissingFilesFailAtStartAndStillReport) {
  TickTask noOutput;
  noOutput.outputs = 0;
  noOutput.inputs = 0;  // the output check comes first
  TerminateProbe probe;
  probe.Attach(noOutput);
  EXPECT_FALSE(noOutput.StartConvert(true, tpNormal));
  EXPECT_TRUE(noOutput.Exception());
  EXPECT_EQ(noOutput.ExceptionMsg(), "At least one output file must be specified");
  EXPECT_TRUE(noOutput.Terminated());
  EXPECT_FALSE(noOutput.Finished());
  // ReleaseAll still runs once, although Transcode never started.
  EXPECT_EQ(noOutput.releaseAllCalls, 1);
  EXPECT_EQ(noOutput.ticks, 0);
  EXPECT_EQ(probe.count, 1);

  TickTask noInput;
  noInput.inputs = 0;
  EXPECT_FALSE(noInput.StartConvert(false, tpNormal));
  EXPECT_EQ(noInput.ExceptionMsg(), "At least one input file must be specified");
}

TEST(TaskRunner, FailuresInEveryStepAreCaughtAndCleanupStillRuns) {
  TickTask task;
  task.throwInTranscode = true;
  task.throwInCloseCodecs = true;
  TerminateProbe probe;
  probe.Attach(task);
  task.StartConvert(false, tpNormal);
  EXPECT_TRUE(task.Exception());
  EXPECT_EQ(task.ExceptionMsg(), "Codec close failed");  // the last failure's text
  EXPECT_FALSE(task.Finished());
  EXPECT_EQ(task.releaseAllCalls, 1);
  EXPECT_EQ(probe.count, 1);
}

TEST(TaskRunner, ThreadedStopReportsNotFinished) {
  TickTask task;
  TerminateProbe probe;
  probe.Attach(task);
  ASSERT_TRUE(task.StartConvert(true, tpNormal));
  EXPECT_TRUE(task.Running());
  WaitUntil([&] { return task.ticks > 2; });
  task.StopConvert(true);
  EXPECT_TRUE(task.Terminated());
  EXPECT_FALSE(task.Finished());
  EXPECT_FALSE(task.Exception());
  EXPECT_EQ(probe.count, 1);
  // A threaded run reports from the worker, not from the test thread.
  EXPECT_FALSE(probe.onCaller);
  EXPECT_EQ(task.closeCodecsCalls, 1);
  EXPECT_EQ(task.releaseAllCalls, 1);
}

TEST(TaskRunner, NeverStartedTaskReportsFromAnotherThreadAndCannotStartAfterwards) {
  TickTask task;
  TerminateProbe probe;
  probe.Attach(task);
  // Stopping a task that never started still reports once, from another thread, and leaves it
  // terminated, so StartConvert afterwards fails.
  task.StopConvert(true);
  EXPECT_EQ(probe.count, 1);
  EXPECT_FALSE(probe.onCaller);
  EXPECT_TRUE(task.Terminated());
  EXPECT_FALSE(task.Finished());
  EXPECT_FALSE(task.Exception());

  EXPECT_FALSE(task.StartConvert(true, tpNormal));
  task.StopConvert(true);  // already terminated: nothing
  EXPECT_EQ(task.ticks, 0);
  EXPECT_EQ(probe.count, 1);
}

TEST(TaskRunner, NeverStartedStopWithoutWaitIsJoinedByTheTask) {
  TerminateProbe probe;
  {
    TickTask task;
    probe.Attach(task);
    // Without waiting, the report comes on another thread. The destructor's WaitDone joins it
    // before probe.count is read.
    task.StopConvert(false);
  }
  EXPECT_EQ(probe.count, 1);
}

TEST(TaskRunner, PauseHaltsAtSafePointAndResumeContinues) {
  TickTask task;
  ASSERT_TRUE(task.StartConvert(true, tpNormal));
  WaitUntil([&] { return task.ticks > 0; });
  task.PauseConvert();
  EXPECT_TRUE(task.Paused());
  WaitUntil([&] { return task.parked.load(); });
  const int atPause = task.ticks;
  // 30 ms with no new ticks shows the worker is held at SafePoint, while Running stays true.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(task.ticks, atPause);
  EXPECT_TRUE(task.Running());

  task.ResumeConvert();
  EXPECT_FALSE(task.Paused());
  WaitUntil([&] { return task.ticks > atPause + 2; });
  task.StopConvert(true);
  EXPECT_FALSE(task.Finished());
}

TEST(TaskRunner, StopWakesAPausedTask) {
  TickTask task;
  TerminateProbe probe;
  probe.Attach(task);
  ASSERT_TRUE(task.StartConvert(true, tpNormal));
  task.PauseConvert();
  WaitUntil([&] { return task.parked.load(); });
  task.StopConvert(true);
  EXPECT_TRUE(task.Terminated());
  EXPECT_FALSE(task.Finished());
  EXPECT_EQ(probe.count, 1);
}

TEST(TaskRunner, StopWaitServesMainThreadCallsOfTheWorker) {
  TickTask task;
  std::atomic<int> onMain{0};
  task.ProgressRelay = [&](TTaskRunner&, const TProgressInfo&) {
    platform::CallInMainThread([&] {
      if (platform::IsMainThread()) ++onMain;
    });
  };
  ASSERT_TRUE(task.StartConvert(true, tpNormal));
  WaitUntil([&] { return onMain > 0; });
  task.StopConvert(true);  // would hang if the wait did not serve the worker's calls
  EXPECT_TRUE(task.Terminated());
}

TEST(TaskRunner, StopWithWaitFromInsideTheTaskDoesNotHang) {
  TickTask task;
  // The worker stops itself with wait from its first progress report. The loop then exits after
  // one tick instead of hanging on a wait for its own thread.
  task.ProgressRelay = [&](TTaskRunner& t, const TProgressInfo&) { t.StopConvert(true); };
  ASSERT_TRUE(task.StartConvert(true, tpNormal));
  task.WaitDone();
  EXPECT_EQ(task.ticks, 1);
  EXPECT_FALSE(task.Finished());

  // The same from a handler that runs on the main thread while the worker waits.
  TickTask second;
  second.ProgressRelay = [&](TTaskRunner& t, const TProgressInfo&) {
    platform::CallInMainThread([&] {
      // Inside THandlerScope, StopConvert(true) must return even though the worker is blocked
      // waiting for this very call; ticks staying at 1 shows the stop took effect.
      TTaskRunner::THandlerScope scope(t);
      t.StopConvert(true);
    });
  };
  ASSERT_TRUE(second.StartConvert(true, tpNormal));
  second.WaitDone();
  EXPECT_EQ(second.ticks, 1);
}

TEST(TaskRunner, WorkerRunsWithTheNicenessOfItsPriority) {
  TickTask task;
  task.tickLimit = 0;
  ASSERT_TRUE(task.StartConvert(true, tpIdle));
  task.WaitDone();
  // tpIdle gives the worker niceness 19.
  EXPECT_EQ(task.niceness, 19);

  TickTask high;
  high.tickLimit = 0;
  ASSERT_TRUE(high.StartConvert(true, tpTimeCritical));
  high.WaitDone();
  // Raised when allowed, otherwise left as inherited: never lowered.
  EXPECT_LE(high.niceness, ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))));
}

}  // namespace
