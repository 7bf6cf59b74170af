// Running a batch: how many tasks run at once, the order and threads of the
// terminate events, stopping, pausing.
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "component_support.h"
#include "engine/transcoder.h"
#include "platform/main_thread.h"

namespace {

using namespace componenttest;

// Every task reported once, the batch end exactly once and last.
void ExpectCompleteReport(const std::vector<TerminateRecord>& records, int tasks) {
  // The first `tasks` records must be the per-task reports and the last one the batch end. The set
  // of their indexes catches duplicates, and because the indexes are integers, a set of size
  // `tasks` running from 0 to tasks-1 holds every index. For 5 tasks, that means {0,1,2,3,4}: size
  // 5, smallest 0, largest 4.
  ASSERT_EQ(int(records.size()), tasks + 1);
  std::set<int> seen;
  for (int i = 0; i < tasks; ++i) seen.insert(records[size_t(i)].info.TaskIndex);
  EXPECT_EQ(int(seen.size()), tasks);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), tasks - 1);
  // The batch-end record is told apart by TaskIndex -1 and must itself report a clean, finished
  // run.
  const TTerminateInfo& end = records.back().info;
  EXPECT_EQ(end.TaskIndex, -1);
  EXPECT_TRUE(end.Finished);
  EXPECT_FALSE(end.Exception);
  EXPECT_EQ(end.ExceptionMsg, "");
}

TEST(ComponentBatch, ThreadedBatchRunsTheChosenNumberAtOnce) {
  Gate gate;
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, /*terminateOnMainThread=*/true);
  for (int i = 0; i < 5; ++i) engine.AddGateTask(gate);

  // A positive count runs that many tasks on workers. WaitUntil serves the main thread meanwhile,
  // so terminate calls handed over with CallInMainThread can arrive.
  engine.StartTask(3);  // returns at once
  WaitUntil([&] { return gate.Started() == 3; });
  EXPECT_EQ(gate.Running(), 3);
  // The gate is still closed, so no task may have ended yet.
  EXPECT_TRUE(log.Terminates().empty());

  // One pass is consumed by whichever running task sees it first. That frees a slot, and the
  // component must fill it without going above three.
  gate.Let(1);  // one ends: the fourth takes its place
  WaitUntil([&] { return gate.Started() == 4; });
  EXPECT_EQ(gate.MaxRunning(), 3);

  gate.OpenAll();
  log.WaitBatchEnd();
  EXPECT_EQ(gate.Started(), 5);
  EXPECT_EQ(gate.MaxRunning(), 3);

  const auto records = log.Terminates();
  ExpectCompleteReport(records, 5);
  for (const TerminateRecord& r : records) {
    // onMainThread is taken inside the handler before any hand-over, so false means the component
    // itself called OnTerminate from a worker thread.
    EXPECT_FALSE(r.onMainThread) << "OnTerminate of a threaded batch ran on the main thread";
    if (r.info.TaskIndex >= 0) {
      EXPECT_TRUE(r.info.Finished);
      EXPECT_FALSE(r.info.Exception);
    }
  }
  EXPECT_TRUE(engine.AllDone());
  // After the batch end the component still reports Working; only ClearTasks ends that, as the
  // stop test below checks.
  EXPECT_TRUE(engine.Working());
  EXPECT_GT(log.Progress(), 0);
  // ProgressOffMain counts OnProgress calls made off the main thread, so zero means the component
  // handed every call over even though the tasks ran on workers.
  EXPECT_EQ(log.ProgressOffMain(), 0);  // OnProgress reached the main thread
  engine.ClearTasks();
}

TEST(ComponentBatch, UnthreadedBatchRunsEverythingBeforeReturning) {
  Gate gate;
  gate.OpenAll();
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  for (int i = 0; i < 5; ++i) engine.AddGateTask(gate);

  engine.StartTask(0);
  // A count of 0 runs the batch on the calling thread, so every task has ended when StartTask
  // returns; no wait is needed.
  EXPECT_EQ(gate.Started(), 5);
  EXPECT_EQ(gate.MaxRunning(), 1);
  const auto records = log.Terminates();
  ExpectCompleteReport(records, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(records[size_t(i)].info.TaskIndex, i);  // list order
  for (const TerminateRecord& r : records) EXPECT_TRUE(r.onMainThread);
  EXPECT_TRUE(engine.AllDone());
}

TEST(ComponentBatch, TaskWithoutOutputFailsAndTheBatchGoesOn) {
  Gate gate;
  gate.OpenAll();
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  // With one thread, task 0 fails before its run, so the gate sees only the other two tasks start.
  engine.AddGateTask(gate, /*outputs=*/0);
  engine.AddGateTask(gate);
  engine.AddGateTask(gate);

  engine.StartTask(1);
  log.WaitBatchEnd();
  const auto records = log.Terminates();
  ExpectCompleteReport(records, 3);
  EXPECT_EQ(records[0].info.TaskIndex, 0);
  EXPECT_TRUE(records[0].info.Exception);
  EXPECT_FALSE(records[0].info.Finished);
  EXPECT_EQ(records[0].info.ExceptionMsg, "At least one output file must be specified");
  EXPECT_EQ(gate.Started(), 2);
  EXPECT_EQ(gate.MaxRunning(), 1);
}

TEST(ComponentBatch, StopWithWaitDuringThreadedBatchReportsEveryTaskUnfinished) {
  Gate gate;  // never opened: only the stop ends the tasks
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, /*terminateOnMainThread=*/true);
  for (int i = 0; i < 5; ++i) engine.AddGateTask(gate);

  engine.StartTask(2);
  WaitUntil([&] { return gate.Started() == 2 && log.Progress() > 0; });
  engine.Stop(true);  // serves the main-thread handlers while it waits
  // Stop(true) has returned, so every started GateTask has seen StopRequested and left its loop.
  EXPECT_EQ(gate.Running(), 0);

  log.WaitBatchEnd();
  const auto records = log.Terminates();
  ExpectCompleteReport(records, 5);
  for (const TerminateRecord& r : records) {
    if (r.info.TaskIndex < 0) continue;
    // Tasks 2 to 4 never started, yet they are still reported, as not finished and without an
    // exception.
    EXPECT_FALSE(r.info.Finished) << "task " << r.info.TaskIndex;
    EXPECT_FALSE(r.info.Exception) << "task " << r.info.TaskIndex;
  }
  EXPECT_EQ(gate.Started(), 2);  // nothing started after the stop
  engine.ClearTasks();
  EXPECT_FALSE(engine.Working());
}

TEST(ComponentBatch, StopFromAProgressHandlerOnTheMainThreadDoesNotHang) {
  Gate gate;
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  for (int i = 0; i < 3; ++i) engine.AddGateTask(gate);
  // The handler runs on the main thread and may fire several times, so Stop(true) can be called
  // again from inside a main-thread call. The test checks only that the batch end still arrives
  // with all three reports.
  engine.SetOnProgress([&](TCustomTranscoder* sender, PProgressInfo) { sender->Stop(true); });

  engine.StartTask(2);
  log.WaitBatchEnd();
  ExpectCompleteReport(log.Terminates(), 3);
}

TEST(ComponentBatch, PauseHaltsEveryRunningTaskAndResumeContinues) {
  Gate gate;
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  GateTask& a = engine.AddGateTask(gate);
  GateTask& b = engine.AddGateTask(gate);

  engine.StartTask(2);
  WaitUntil([&] { return gate.Started() == 2 && log.Progress() > 0; });
  engine.Pause();
  // parked is set when a task sees Paused() before its SafePoint, so both flags show that both
  // workers have reached the pause.
  WaitUntil([&] { return a.parked && b.parked; });
  const int atPause = log.Progress();
  const int loopsA = a.loops;
  // No progress and no events while paused (serving the main thread all along).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
  // Serving the main thread for 40 ms delivers any queued progress, so a stuck count really means
  // no progress was made.
  WaitUntil([&] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_EQ(log.Progress(), atPause);
  EXPECT_EQ(a.loops, loopsA);
  EXPECT_TRUE(log.Terminates().empty());

  engine.Resume();
  // More than two new progress calls show that the resumed workers are looping again before the
  // gate lets them finish.
  WaitUntil([&] { return log.Progress() > atPause + 2; });
  gate.OpenAll();
  log.WaitBatchEnd();
  ExpectCompleteReport(log.Terminates(), 2);
}

TEST(ComponentBatch, StopWakesPausedTasks) {
  Gate gate;
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  GateTask& a = engine.AddGateTask(gate);
  engine.StartTask(1);
  WaitUntil([&] { return gate.Started() == 1; });
  engine.Pause();
  WaitUntil([&] { return a.parked.load(); });
  engine.Stop(true);
  log.WaitBatchEnd();
  // The paused task and the batch end: Stop(true) must have woken the parked worker for its report
  // to arrive.
  ASSERT_EQ(log.Terminates().size(), 2u);
  EXPECT_FALSE(log.Terminates()[0].info.Finished);
}

TEST(ComponentBatch, EmptyBatchEndsAtOnce) {
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  // An empty list still produces exactly one record, the batch end.
  engine.StartTask(2);
  log.WaitBatchEnd();
  EXPECT_EQ(log.Terminates().size(), 1u);
  EXPECT_TRUE(engine.AllDone());
  EXPECT_NO_THROW(engine.ClearTasks());
}

TEST(ComponentBatch, BatchEndHandlerMayClearTheTasks) {
  Gate gate;
  gate.OpenAll();
  TestTranscoder engine;
  std::atomic<bool> cleared{false};
  std::atomic<bool> raised{false};
  engine.SetOnTerminate([&](TCustomTranscoder* sender, const TTerminateInfo& info) {
    if (info.TaskIndex != -1) return;
    // The clearing is queued for the main thread from inside the batch-end report, the way a
    // window would do it.
    platform::CallInMainThread([&] {
      try {
        sender->ClearTasks();
        cleared = true;
      } catch (const std::exception&) {
        raised = true;
      }
    });
  });
  for (int i = 0; i < 3; ++i) engine.AddGateTask(gate);
  engine.StartTask(3);
  // WaitUntil serves the main thread, which runs the queued ClearTasks.
  WaitUntil([&] { return cleared || raised; });
  EXPECT_TRUE(cleared);
  EXPECT_EQ(engine.TasksCount(), 0);
  EXPECT_FALSE(engine.Working());
}

TEST(ComponentBatch, WorkersGetTheReportIntervalAndPriority) {
  Gate gate;
  gate.OpenAll();
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  engine.SetProgressInterval(250);
  engine.SetThreadPriority(tpLowest);
  GateTask& task = engine.AddGateTask(gate);
  engine.StartTask(1);
  log.WaitBatchEnd();
  // The interval of 250 reaches the worker's ReportInterval as 250000, a factor of 1000. The
  // priority set above is not checked.
  EXPECT_EQ(task.reportIntervalSeen, 250000);
}

}  // namespace
