// The component's task list rules, properties and the relays that do not
// need a running conversion.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component_support.h"
#include "engine/transcoder.h"
#include "media/bitmap.h"
#include "media/ffmpeg_logger.h"
#include "platform/main_thread.h"

namespace {

using namespace componenttest;

// Runs the call and turns its exception into text so tests can compare messages: an
// FFmpegException gets the "FFmpegException: " prefix, which tells a conversion error from a plain
// one. Any other std::exception gives its bare what(). A call that throws nothing gives "". The
// FFmpegException handler is checked first.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const FFmpegException& e) {
    return std::string("FFmpegException: ") + e.what();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ComponentTasks, PropertiesHaveTheirDefaults) {
  TTranscoder engine;
  EXPECT_EQ(engine.About(), "");
  EXPECT_EQ(engine.Version(), "3.3");
  EXPECT_FALSE(engine.Preview());
  EXPECT_FALSE(engine.PreviewBitmap());
  // The setter tested below raises any value under 100 to 100, so this default of 500 is above
  // that floor.
  EXPECT_EQ(engine.ProgressInterval(), 500);
  EXPECT_EQ(engine.ThreadPriority(), tpNormal);
  EXPECT_TRUE(engine.TriggerEventInMainThread());
  EXPECT_EQ(engine.TasksCount(), 0);
  EXPECT_FALSE(engine.Working());
}

// Values under 100, negative ones included, become 100. The call with 101 shows that a value above
// the floor is kept as given.
TEST(ComponentTasks, ProgressIntervalHasAFloorOf100) {
  TTranscoder engine;
  engine.SetProgressInterval(50);
  EXPECT_EQ(engine.ProgressInterval(), 100);
  engine.SetProgressInterval(-5);
  EXPECT_EQ(engine.ProgressInterval(), 100);
  engine.SetProgressInterval(101);
  EXPECT_EQ(engine.ProgressInterval(), 101);
}

TEST(ComponentTasks, ListOperationsAreRefusedFromStartUntilClearTasks) {
  Gate gate;
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  // Both tasks wait on one shared gate, so the component stays working until the test opens it.
  engine.AddGateTask(gate);
  engine.AddGateTask(gate);

  engine.StartTask(1);
  // Waiting until the first task is inside the gate makes sure the batch is running before the
  // refused calls are made.
  WaitUntil([&] { return gate.Started() == 1; });
  // A plain error, not a conversion error.
  EXPECT_EQ(ErrorOf([&] { engine.AddTask(L"a.avi"); }), "Cannot AddTask while working.");
  EXPECT_EQ(ErrorOf([&] { engine.SetOutputFile(0, L"b.avi"); }), "Cannot SetOutputFile while working.");
  EXPECT_EQ(ErrorOf([&] { engine.RemoveTask(0); }), "Cannot RemoveTask while working.");
  EXPECT_EQ(ErrorOf([&] { engine.StartTask(1); }), "Cannot StartTask while working.");
  EXPECT_EQ(ErrorOf([&] { engine.ClearTasks(); }), "Cannot ClearTasks while working.");
  // The refused calls changed nothing: both tasks are still listed.
  EXPECT_EQ(engine.TasksCount(), 2);

  // Opening the gate lets both tasks finish, which ends the batch.
  gate.OpenAll();
  log.WaitBatchEnd();
  // The batch has ended, but the list stays closed until it is cleared.
  EXPECT_TRUE(engine.AllDone());
  EXPECT_EQ(ErrorOf([&] { engine.AddTask(L"a.avi"); }), "Cannot AddTask while working.");
  EXPECT_EQ(ErrorOf([&] { engine.StartTask(1); }), "Cannot StartTask while working.");

  // ClearTasks is the one list call accepted after the batch ended; it empties the list and
  // reopens it.
  EXPECT_EQ(ErrorOf([&] { engine.ClearTasks(); }), "");
  EXPECT_EQ(engine.TasksCount(), 0);
  EXPECT_FALSE(engine.Working());
  // With an empty list, AllDone falls back to false.
  EXPECT_FALSE(engine.AllDone());
  // Index 0 on the now empty list is out of range, and it is ignored without an error.
  EXPECT_EQ(ErrorOf([&] { engine.RemoveTask(0); }), "");
}

TEST(ComponentTasks, RemoveTaskRenumbersTheRest) {
  Gate gate;
  TestTranscoder engine;
  engine.AddGateTask(gate);
  engine.AddGateTask(gate);
  GateTask& third = engine.AddGateTask(gate);
  EXPECT_EQ(third.TaskIndex, 2);
  // Removing task 0 shifts the later tasks down by one, so the third task's index goes from 2 to
  // 1. Index 7 with two tasks left is ignored, and the count stays 2.
  engine.RemoveTask(0);
  engine.RemoveTask(7);  // out of range: nothing
  EXPECT_EQ(engine.TasksCount(), 2);
  EXPECT_EQ(third.TaskIndex, 1);
}

TEST(ComponentTasks, OutputLimitAndBadIndexAreReportedNotRaised) {
  Gate gate;
  TestTranscoder engine;
  // The task is built with 20 outputs already in place, so the next SetOutputFile hits the limit.
  engine.AddGateTask(gate, /*outputs=*/20);
  // The limit is reported through the false result and LastErrMsg, not through an exception.
  EXPECT_FALSE(engine.SetOutputFile(0, L"21st.avi"));
  EXPECT_EQ(engine.LastErrMsg(), "max output files 20 reached");

  // Index 3 with a single task in the list.
  EXPECT_FALSE(engine.SetOutputFile(3, L"x.avi"));
  EXPECT_EQ(engine.LastErrMsg(), "Task index 3 out of range");
  EXPECT_EQ(engine.InputFormatContext(3, 0), nullptr);
  EXPECT_EQ(engine.Task(0), nullptr);  // not a transcoding context

  // Clearing the list also empties LastErrMsg.
  engine.ClearTasks();
  EXPECT_EQ(engine.LastErrMsg(), "");
}

TEST(ComponentTasks, PreviewFlagsFollowTheProperties) {
  Gate gate;
  TestTranscoder engine;
  GateTask& before = engine.AddGateTask(gate);
  EXPECT_EQ(before.PreviewFlags, 0);
  engine.SetPreview(true);
  // The property change reaches a task that was added before it.
  EXPECT_EQ(before.PreviewFlags, kPreviewWindowFlag);
  engine.SetPreviewBitmap(true);
  EXPECT_EQ(before.PreviewFlags, kPreviewWindowFlag | kPreviewBitmapFlag);
  GateTask& after = engine.AddGateTask(gate);
  EXPECT_EQ(after.PreviewFlags, kPreviewWindowFlag | kPreviewBitmapFlag);
  engine.SetPreview(false);
  // Each property owns one bit: clearing Preview leaves the bitmap bit set on old and new tasks
  // alike.
  EXPECT_EQ(before.PreviewFlags, kPreviewBitmapFlag);
  EXPECT_EQ(after.PreviewFlags, kPreviewBitmapFlag);
}

TEST(ComponentTasks, HookRunsOnTheWorkerAndHandsItsFlagsBack) {
  Gate gate;
  gate.Let(1);
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  GateTask& task = engine.AddGateTask(gate);
  engine.ConnectHookRelay(task);
  // Start values the hook would never write, so the checks below fail unless the hook really ran.
  std::atomic<bool> onMain{true};
  std::atomic<int> taskIndex{-5};
  // The first handler records the thread and task index, then clears Update and sets StopHook. The
  // relay must copy these back into the worker's THookInfo.
  engine.SetOnCustomHook([&](TCustomTranscoder* sender, PHookInfo info) {
    onMain = platform::IsMainThread();
    taskIndex = info->TaskIndex;
    EXPECT_EQ(sender, &engine);
    EXPECT_EQ(info->FrameNumber, 7);
    info->Update = false;
    info->StopHook = true;
  });
  TBitmap bitmap(2, 2);
  // Wraps the handler set above: the previous OnCustomHook is captured by value before it is
  // replaced. The wrapper checks and draws on the bitmap, then calls the previous handler, so both
  // run in order.
  engine.SetOnCustomHook([&, previous = engine.OnCustomHook()](TCustomTranscoder* sender, PHookInfo info) {
    EXPECT_EQ(info->Bitmap, &bitmap);
    info->Bitmap->Bits()[0] = 200;  // drawing on the locked bitmap
    previous(sender, info);
  });
  std::atomic<bool> handedBack{false};
  // Runs on the worker: a THookInfo for frame 7 goes through HookRelay. handedBack is true only if
  // both flags came back changed.
  task.perLoop = [&](GateTask& t) {
    THookInfo info;
    info.Bitmap = &bitmap;
    info.FrameNumber = 7;
    t.HookRelay(t, info);
    handedBack = !info.Update && info.StopHook;
  };
  engine.StartTask(1);
  log.WaitBatchEnd();
  // TriggerEventInMainThread is still at its default of true, yet the hook ran off the main
  // thread.
  EXPECT_FALSE(onMain);
  EXPECT_EQ(taskIndex, 0);
  EXPECT_TRUE(handedBack);
  std::lock_guard<TBitmap> unlocked(bitmap);  // the relay let go of it
  EXPECT_EQ(bitmap.Bits()[0], 200);
}

TEST(ComponentTasks, FailingHookIsLoggedAndLeavesTheFrameAlone) {
  std::vector<std::string> lines;
  std::mutex linesLock;
  // Keeps only error-level lines, under a mutex, because the logger may be called from the worker.
  DefaultLogger().SetOnLog([&](const void*, uint32_t, TLogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> guard(linesLock);
    if (level == llError) lines.push_back(text);
  });
  Gate gate;
  gate.Let(1);
  TestTranscoder engine;
  GateTask& task = engine.AddGateTask(gate);
  engine.ConnectHookRelay(task);
  engine.SetOnCustomHook([](TCustomTranscoder*, PHookInfo) { throw std::runtime_error("boom"); });
  // update starts true, so a false value afterwards can only come from the relay.
  bool update = true;
  task.perLoop = [&](GateTask& t) {
    THookInfo info;
    t.HookRelay(t, info);
    update = info.Update;
  };
  engine.StartTask(0);
  // The log handler is removed before the checks, so no later logging reaches these local
  // variables.
  DefaultLogger().SetOnLog(nullptr);
  EXPECT_FALSE(update);
  EXPECT_FALSE(task.Exception());  // the task carries on
  ASSERT_EQ(lines.size(), 1u);
  // Exactly one error line, which carries the handler's own message.
  EXPECT_EQ(lines[0], "Error occurs OnCustomHook: boom");
}

TEST(ComponentTasks, ProgressGoesDirectlyToTheWorkerWithoutMainThreadDelivery) {
  Gate gate;
  gate.Let(1);
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  // With delivery on the main thread turned off, every progress event must arrive on the worker.
  engine.SetTriggerEventInMainThread(false);
  engine.AddGateTask(gate);
  engine.StartTask(1);
  log.WaitBatchEnd();
  EXPECT_GT(log.Progress(), 0);
  // Every progress event counted arrived off the main thread.
  EXPECT_EQ(log.ProgressOffMain(), log.Progress());
}

TEST(ComponentTasks, StopBeforeStartReportsEveryTaskOnceAndTheBatchCanStillEnd) {
  Gate gate;
  // The gate is open, so nothing the tasks do can block.
  gate.OpenAll();
  TestTranscoder engine;
  EventLog log;
  log.Attach(engine, false);
  engine.AddGateTask(gate);
  engine.AddGateTask(gate);
  // Stops before any task has started.
  engine.Stop(true);
  log.WaitBatchEnd();
  // Three reports: one for each of the two tasks, plus the batch end.
  EXPECT_EQ(log.Terminates().size(), 3u);

  // The stopped tasks cannot run again; starting them must not leave the
  // component working for ever.
  engine.StartTask(1);
  WaitUntil([&] { return engine.AllDone(); });
  // The second batch end is delivered on a thread of its own: the log must
  // outlive that delivery.
  WaitUntil([&] { return log.Terminates().size() == 4u; });
  // The extra report is the batch end, which carries task index -1.
  EXPECT_EQ(log.Terminates().back().info.TaskIndex, -1);
  // Neither stopped task ever entered its body.
  EXPECT_EQ(gate.Started(), 0);
  EXPECT_NO_THROW(engine.ClearTasks());
}

}  // namespace
