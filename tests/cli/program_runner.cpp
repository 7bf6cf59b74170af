/*
 * Starts the converter with fork and execve, with standard input from /dev/null and output and
 * errors going to per-run files, then collects its exit status, captured text and peak memory. The
 * constructor builds the child's environment from the parent's, with HOME replaced and the
 * caller's changes applied on top. Wait polls until the child exits or a deadline passes, and the
 * destructor kills and reaps a child that was never waited for.
 */
#include "program_runner.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/temp_dir.h"

extern char** environ;

namespace clitest {
namespace {

// Numbers each run's files: the first TProgram uses run1.out and run1.err.
int gRun = 0;

}  // namespace

std::string FileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Static, so all children of the process share one HOME folder, created on the first call.
std::string ChildHome() {
  static const std::string home = testsupport::MakeTempSubdir("home");
  return home;
}

TProgram::TProgram(const std::vector<std::string>& args, const TEnvironment& env, TStdout stdoutKind,
                   int openFileLimit) {
  const std::string base = testsupport::TempPath("run" + std::to_string(++gRun));
  outPath_ = base + ".out";
  errPath_ = base + ".err";

  TEnvironment all;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t equals = entry.find('=');
    if (equals != std::string::npos) all[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  // HOME is set before the caller's changes are applied, so a caller can still override or remove
  // it.
  all["HOME"] = ChildHome();
  for (const auto& [name, value] : env) {
    if (value.empty())
      all.erase(name);
    else
      all[name] = value;
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : all) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> argText = {QUVEXA_CONVERT_PATH};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  // If the pipe cannot be made, pid_ stays -1 and Wait returns a default result with Status -1.
  if (stdoutKind == soClosedPipe && pipe(pipeEnds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    const int out =
        stdoutKind == soClosedPipe ? pipeEnds[1] : open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    // The exit codes 126, 125 and 127 tell setup failures apart from the converter's own statuses.
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The child keeps no read end either, so the pipe has no reader and the converter's writes to
    // it fail.
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    if (openFileLimit > 0) {
      const rlimit limit{rlim_t(openFileLimit), rlim_t(openFileLimit)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Nobody reads what the child writes to the pipe.
  if (pipeEnds[0] >= 0) close(pipeEnds[0]);
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
}

TProgram::~TProgram() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string TProgram::OutputSoFar() const { return FileContents(outPath_); }

TProgramResult TProgram::Wait(int timeoutSeconds) {
  TProgramResult result;
  if (pid_ <= 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    rusage usage{};
    // Polls without blocking every 10 ms so the deadline can be checked. wait4 also fills the
    // child's resource usage.
    const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      result.PeakKilobytes = usage.ru_maxrss;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      // Marks a timeout; a killed child would otherwise report as a signal.
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  waited_ = true;
  if (status == -1)
    result.Status = -1;
  else if (WIFEXITED(status))
    result.Status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.Status = 128 + WTERMSIG(status);
  result.Out = FileContents(outPath_);
  result.Err = FileContents(errPath_);
  return result;
}

TProgramResult RunConvert(const std::vector<std::string>& args, const TEnvironment& env) {
  TProgram program(args, env);
  return program.Wait();
}

}  // namespace clitest
