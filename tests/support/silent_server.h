// A server on the loopback address that accepts every connection and never
// answers, for tests of what a network wait does with silence.
//
//   testsupport::SilentServer server;
//   ... open server.Url("a.mp4") on another thread ...
//   server.WaitForConnection();
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool Listening() const { return fd_ >= 0; }
  // "http://127.0.0.1:<port>/" + path.
  std::string Url(const std::string& path) const;
  int Connections() const { return connections_.load(); }
  // Serves the test thread's main-thread calls until a client connected or
  // seconds passed; whether one did.
  bool WaitForConnection(int seconds = 60) const;

 private:
  void Serve();

  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::mutex clientsLock_;
  std::vector<int> clients_;  // guarded by clientsLock_; kept open, never read
  std::thread thread_;
};

}  // namespace testsupport
