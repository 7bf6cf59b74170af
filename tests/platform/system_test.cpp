// Paths, floating-point set-up, thread priorities and the outside world.
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/cpu_load.h"
#include "platform/floating_point.h"
#include "platform/open_file_limit.h"
#include "platform/outside.h"
#include "platform/paths.h"
#include "platform/recording_outside.h"
#include "platform/system_outside.h"
#include "platform/thread_priority.h"
#include "support/temp_dir.h"

// WithTrailingSlash adds a slash only when one is missing. FolderPart keeps the trailing slash and
// is empty for a bare name. The wide overloads treat non-ASCII names the same way.
TEST(Paths, SplitAndJoinWithSlashes) {
  EXPECT_EQ(platform::WithTrailingSlash(std::string("/a/b")), "/a/b/");
  EXPECT_EQ(platform::WithTrailingSlash(std::string("/a/b/")), "/a/b/");
  EXPECT_EQ(platform::WithTrailingSlash(std::wstring(L"/视频/")), L"/视频/");
  EXPECT_EQ(platform::FolderPart(std::string("/a/b.avi")), "/a/");
  EXPECT_EQ(platform::FilePart(std::string("/a/b.avi")), "b.avi");
  EXPECT_EQ(platform::FolderPart(std::string("b.avi")), "");
  EXPECT_EQ(platform::FilePart(std::wstring(L"/a/视频.avi")), L"视频.avi");

  const std::string folder = platform::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  // The trailing slash lets callers append a file name directly.
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(platform::IsExistingFolder(folder));
}

TEST(Paths, ExistingFilesAndTheirSizes) {
  const std::string dir = testsupport::MakeTempSubdir("paths");
  // A non-ASCII name checks that the narrow path and its Widen form reach the same file.
  const std::string file = dir + "/" + "视频.bin";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(1234, 'x');
  }
  EXPECT_TRUE(platform::IsExistingFile(file));
  EXPECT_TRUE(platform::IsExistingFile(platform::Widen(file)));
  EXPECT_EQ(platform::FileSizeOnDisk(platform::Widen(file)), 1234);
  EXPECT_FALSE(platform::IsExistingFile(dir));
  EXPECT_FALSE(platform::IsExistingFile(dir + "/missing"));
  EXPECT_EQ(platform::FileSizeOnDisk(file), 1234);
  // A folder or a missing path gives -1, which keeps it apart from an empty file's size of 0.
  EXPECT_EQ(platform::FileSizeOnDisk(dir), -1);
  EXPECT_EQ(platform::FileSizeOnDisk(dir + "/missing"), -1);
}

TEST(FloatingPoint, SetupMasksEveryExceptionInNewThreadsAndRestores) {
  // Two exceptions are unmasked first, so the test can tell whether the setup restores the earlier
  // state and not just a fully masked one.
  feenableexcept(FE_DIVBYZERO | FE_INVALID);
  {
    platform::FloatingPointSetup setup;
    EXPECT_TRUE(platform::AllFloatingPointExceptionsMasked());
    bool maskedInThread = false;
    // A thread started while the setup is alive must also see every exception masked.
    std::thread t([&] { maskedInThread = platform::AllFloatingPointExceptionsMasked(); });
    t.join();
    EXPECT_TRUE(maskedInThread);
  }
  // After the setup's scope ends, exactly the two exceptions enabled before are enabled again.
  EXPECT_EQ(fegetexcept(), FE_DIVBYZERO | FE_INVALID);
  // Masks everything again so later tests in this process do not trap.
  fedisableexcept(FE_ALL_EXCEPT);
}

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  // Lowers the soft limit to at most 256, and never above the hard limit, so setrlimit accepts it
  // and there is room to raise.
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const uint64_t now = platform::RaiseOpenFileLimit();
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(now, uint64_t(after.rlim_cur));
  // With a finite hard limit the soft one must reach it exactly; with an unlimited hard limit the
  // test only asks for an increase.
  if (before.rlim_max != RLIM_INFINITY) {
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
  } else {
    EXPECT_GT(after.rlim_cur, lowered.rlim_cur);
  }
  // Puts the process-wide limit back for later tests.
  setrlimit(RLIMIT_NOFILE, &before);
}

TEST(ThreadPriority, LowersNicenessOfTheCallingThreadOnly) {
  // A larger niceness means a lower priority: idle maps to 19 and normal to 0.
  EXPECT_EQ(platform::NicenessFor(platform::tpIdle), 19);
  EXPECT_EQ(platform::NicenessFor(platform::tpLowest), 15);
  EXPECT_EQ(platform::NicenessFor(platform::tpLower), 10);
  EXPECT_EQ(platform::NicenessFor(platform::tpNormal), 0);
  const int before = platform::CurrentThreadNiceness();
  int inThread = 0, afterHigher = 0;
  bool higherOk = false;
  // Changes are made in another thread so the test can check that the main thread's niceness stays
  // as it was.
  std::thread t([&] {
    EXPECT_TRUE(platform::SetCurrentThreadPriority(platform::tpLower));
    inThread = platform::CurrentThreadNiceness();
    // Raising the priority may need privilege, so the result is recorded but not asserted.
    higherOk = platform::SetCurrentThreadPriority(platform::tpHighest);
    afterHigher = platform::CurrentThreadNiceness();
  });
  t.join();
  EXPECT_EQ(inThread, 10);
  EXPECT_EQ(platform::CurrentThreadNiceness(), before);
  // A raise that is not allowed is reported, and never leaves the thread
  // above normal without permission.
  if (higherOk) {
    EXPECT_LE(afterHigher, 0);
  }
}

// Threads started by a call are found by their ids and lowered from
// outside, as the engine lowers the threads a decoder starts; the caller
// keeps its own niceness, and the lowering stops at 19.
TEST(ThreadPriority, FindsAndLowersThreadsStartedMeanwhile) {
  const int own = platform::CurrentThreadNiceness();
  // Ids taken before the helper starts, so the helper must show up among the ids that are new.
  const std::vector<int> before = platform::ProcessThreadIds();
  EXPECT_FALSE(before.empty());
  std::mutex lock;
  std::condition_variable changed;
  bool lowered = false;
  std::atomic<int> helperId{0};
  int seen = -100;
  std::thread helper([&] {
    // The kernel thread id from gettid is the id that ProcessThreadIds lists.
    helperId = int(::syscall(SYS_gettid));
    std::unique_lock<std::mutex> guard(lock);
    // The helper waits until both lowerings are done, so it reads its niceness only after them.
    changed.wait(guard, [&] { return lowered; });
    seen = platform::CurrentThreadNiceness();
  });
  while (helperId == 0) std::this_thread::yield();
  // Other threads may start meanwhile (a sanitizer's own): the helper is
  // among the new ones.
  const std::vector<int> fresh = platform::ThreadIdsNotIn(before);
  const bool found = std::find(fresh.begin(), fresh.end(), helperId.load()) != fresh.end();
  // The first call lowers the thread by 7. The second asks for more than the range allows, and the
  // expected value of 19 shows the niceness stops at the top of the range.
  platform::LowerThreadsPriority({helperId}, 7);
  platform::LowerThreadsPriority({helperId}, 30);  // capped
  // The missing id must make the call neither fail nor throw.
  platform::LowerThreadsPriority({999999999}, 5);  // no such thread: nothing happens
  {
    std::lock_guard<std::mutex> guard(lock);
    lowered = true;
  }
  changed.notify_all();
  helper.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(seen, 19);
  EXPECT_EQ(platform::CurrentThreadNiceness(), own);
}

TEST(ThreadPriority, MovesThreadsToTheIdleClassAndSkipsEndedOnes) {
  std::mutex lock;
  std::condition_variable changed;
  bool moved = false;
  std::atomic<int> helperId{0};
  bool helperSawItself = false;
  std::thread helper([&] {
    helperId = platform::CurrentThreadId();
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return moved; });
    // The helper asks about its own class after the move, from inside the moved thread.
    helperSawItself = platform::InIdleClass(platform::CurrentThreadId());
  });
  while (helperId == 0) std::this_thread::yield();
  // The missing id is skipped, and the helper is still moved.
  platform::MoveThreadsToIdleClass({helperId, 999999999});  // the second does not exist
  {
    std::lock_guard<std::mutex> guard(lock);
    moved = true;
  }
  changed.notify_all();
  helper.join();
  EXPECT_TRUE(helperSawItself);
  // Only the listed threads move, so the caller stays out of the idle class.
  EXPECT_FALSE(platform::InIdleClass(platform::CurrentThreadId()));
  EXPECT_EQ(platform::CurrentThreadId(), int(::syscall(SYS_gettid)));
}

// With the privilege to do so, a thread comes back from the idle class with
// the niceness it had; the question itself strands no thread.
TEST(ThreadPriority, ThreadsComeBackFromTheIdleClassWithTheirNiceness) {
  const bool can = platform::CanLeaveIdleClass();
  EXPECT_EQ(platform::CanLeaveIdleClass(), can);  // asked once
  // Answering CanLeaveIdleClass must leave no thread of this process in the idle class.
  for (int id : platform::ProcessThreadIds()) EXPECT_FALSE(platform::InIdleClass(id)) << id;
  if (!can) GTEST_SKIP() << "this process may not bring threads back from the idle class";

  int nicenessAfter = -100;
  bool idleBefore = false, idleAfter = true, cameBack = false;
  std::thread helper([&] {
    const int id = platform::CurrentThreadId();
    // Starting at niceness 10 lets the test see that the value comes back instead of being reset
    // to 0.
    platform::LowerCurrentThreadPriority(10);
    const int niceness = platform::CurrentThreadNiceness();
    platform::MoveThreadsToIdleClass({id});
    idleBefore = platform::InIdleClass(id);
    // Returns true although one of the ids names no thread.
    cameBack = platform::MoveThreadsOutOfIdleClass({id, 999999999});  // the second does not exist
    idleAfter = platform::InIdleClass(id);
    // A difference of 0 means the thread regained the niceness it had before the move.
    nicenessAfter = platform::CurrentThreadNiceness() - niceness;
  });
  helper.join();
  EXPECT_TRUE(idleBefore);
  EXPECT_TRUE(cameBack);
  EXPECT_FALSE(idleAfter);
  EXPECT_EQ(nicenessAfter, 0);
}

TEST(CpuLoad, CountsBusyTicksAndLeavesThisProcessOut) {
  uint64_t ticks = 0;
  // user nice system idle iowait irq softirq steal guest guest_nice
  ASSERT_TRUE(platform::ParseBusyTicks(
      "cpu  100 20 30 5000 70 1 2 3 40 0\ncpu0 50 10 15 2500 35 0 1 1 20 0\n", ticks));
  // Only the aggregate line counts: user 100 + nice 20 + system 30 + irq 1 + softirq 2 + steal 3 =
  // 156.
  EXPECT_EQ(ticks, 156u);  // idle, iowait and guest (inside user) left out
  // With only four columns, 7 + 0 + 3 = 10; idle 100 is left out.
  ASSERT_TRUE(platform::ParseBusyTicks("cpu  7 0 3 100\n", ticks));  // an old kernel's four columns
  EXPECT_EQ(ticks, 10u);
  // A per-CPU line alone, or empty text, has no aggregate cpu line, so parsing fails.
  EXPECT_FALSE(platform::ParseBusyTicks("cpu0 1 2 3 4\n", ticks));
  EXPECT_FALSE(platform::ParseBusyTicks("", ticks));

  platform::TCpuSample before, after;
  before.Valid = after.Valid = true;
  before.WallSeconds = 10;
  after.WallSeconds = 12;
  before.SystemBusySeconds = 100;
  after.SystemBusySeconds = 104;  // 4 s busy in 2 s ...
  before.OwnSeconds = 1;
  after.OwnSeconds = 4;  // ... 3 of them this process's
  // Others' busy time is 4 s total minus 3 s own = 1 s, over 2 s of wall time = 0.5 cores.
  EXPECT_DOUBLE_EQ(platform::OtherProgramsCores(before, after), 0.5);
  after.OwnSeconds = 6;  // tick rounding may count less than this process used
  // Own time is 5 s against 4 s busy, so the negative result is clamped to 0.
  EXPECT_DOUBLE_EQ(platform::OtherProgramsCores(before, after), 0.0);
  // An invalid sample gives 0 rather than a guess.
  after.Valid = false;
  EXPECT_DOUBLE_EQ(platform::OtherProgramsCores(before, after), 0.0);
  // Zero elapsed wall time gives 0 instead of dividing by zero.
  after = before;  // no time passed
  EXPECT_DOUBLE_EQ(platform::OtherProgramsCores(before, after), 0.0);

  const platform::TCpuSample now = platform::SampleCpu();
  EXPECT_TRUE(now.Valid);
  EXPECT_GT(now.SystemBusySeconds, 0);
  // This process has already used CPU time, so its own share is above 0.
  EXPECT_GT(now.OwnSeconds, 0);
}

TEST(Outside, RecordingFakeTakesThePlaceOfTheRealOne) {
  // Keeps the real object's address to check it is back once the fake is gone.
  platform::Outside* real = &platform::TheOutside();
  {
    platform::RecordingOutside fake;
    EXPECT_EQ(&platform::TheOutside(), &fake);
    // A download of this URL writes the given text to the target; any other URL fails with a
    // message.
    fake.SetDownload("http://example.invalid/version.ini", "[Version]\nv=2\n");
    const std::string target = testsupport::TempPath("version.ini");
    EXPECT_TRUE(platform::TheOutside().OpenWithDefaultHandler("/tmp/out/"));
    EXPECT_TRUE(platform::TheOutside().DownloadToFile("http://example.invalid/version.ini", target, nullptr));
    std::string error;
    EXPECT_FALSE(platform::TheOutside().DownloadToFile("http://example.invalid/other", target, &error));
    EXPECT_FALSE(error.empty());
    // From here on the fake's calls report failure; the earlier calls reported success.
    fake.SetResult(false);
    EXPECT_FALSE(platform::TheOutside().PowerOff());
    EXPECT_FALSE(platform::TheOutside().PlaySoundFile("sounds/cam.wav"));
    // Every call is recorded in order, including the failed download and the failing calls.
    EXPECT_EQ(fake.Calls(),
              (std::vector<std::string>{
                  "open /tmp/out/", "download http://example.invalid/version.ini " + target,
                  "download http://example.invalid/other " + target, "poweroff", "sound sounds/cam.wav"}));
    std::ifstream in(target);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[Version]");
  }
  EXPECT_EQ(&platform::TheOutside(), real);
}

TEST(Outside, LockFileComesFromTheEnvironmentOrTheMachineFolder) {
  // The variable is process-wide, so its old value is saved and put back at the end.
  const char* old = std::getenv(platform::kLockFileEnvironment);
  const std::string saved = old ? old : "";
  unsetenv(platform::kLockFileEnvironment);
  // With no variable set, the fixed machine-wide path is used.
  EXPECT_EQ(platform::LockFilePath(), "/etc/quvexa/lock.ini");

  const std::string path = testsupport::TempPath("lock.ini");
  setenv(platform::kLockFileEnvironment, path.c_str(), 1);
  platform::SystemOutside system;
  // A missing file reads as not existing rather than as an error.
  EXPECT_FALSE(system.ReadLockFile().exists);  // no file
  { std::ofstream(path) << "[check_psp]\n"; }
  platform::LockFileEntry entry = system.ReadLockFile();
  EXPECT_TRUE(entry.exists);  // the section alone counts
  EXPECT_EQ(entry.value, "");
  { std::ofstream(path) << "[Check_PsP]\nps=abc\n"; }
  // Each ReadLockFile reads the file again. The section is found whatever its letter case, and the
  // ps key gives the value.
  EXPECT_EQ(system.ReadLockFile().value, "abc");
  if (old)
    setenv(platform::kLockFileEnvironment, saved.c_str(), 1);
  else
    unsetenv(platform::kLockFileEnvironment);
}

TEST(Outside, DetachedProgramsReportWhetherTheyStarted) {
  // "true" is found by name; a program that cannot start makes the call return false.
  EXPECT_TRUE(platform::StartDetachedProgram({"true"}));
  EXPECT_FALSE(platform::StartDetachedProgram({"/nonexistent/program"}));
  platform::SystemOutside system;
  // Without a registered player, playing fails; with one, the file name is passed to it and its
  // result is returned.
  EXPECT_FALSE(system.PlaySoundFile("x.wav"));  // no player registered
  std::string played;
  system.SetSoundPlayer([&](const std::string& f) {
    played = f;
    return true;
  });
  EXPECT_TRUE(system.PlaySoundFile("x.wav"));
  EXPECT_EQ(played, "x.wav");
}
