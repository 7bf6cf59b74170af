/*
 * Runs a loopback TCP listener whose thread accepts connections, counts them and keeps the sockets
 * open without reading or writing. The constructor binds and starts the thread; the destructor
 * stops the loop, joins it and only then closes the clients and the listener.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/main_thread.h"

namespace testsupport {

SilentServer::SilentServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port is left zero, so the system picks a free one, and getsockname reads it back.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

SilentServer::~SilentServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int client : clients_) ::close(client);
  if (fd_ >= 0) ::close(fd_);
}

std::string SilentServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

bool SilentServer::WaitForConnection(int seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The predicate also ends the wait once the deadline passes, so the result is read again
  // afterwards.
  platform::WaitServingMainThread(
      [&] { return Connections() > 0 || std::chrono::steady_clock::now() > until; }, 5);
  return Connections() > 0;
}

void SilentServer::Serve() {
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    // The 20 ms poll bounds how long the destructor waits for the loop to see stop_.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    {
      std::lock_guard<std::mutex> guard(clientsLock_);
      clients_.push_back(client);
    }
    ++connections_;
  }
}

}  // namespace testsupport
