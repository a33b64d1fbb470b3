/*
 * Implements the loopback test proxy. The constructor binds a listener to a free port and starts a
 * thread running Serve, which loops until the destructor sets stop_. Each round polls the listener
 * and every relayed socket with a 50 ms timeout. It opens a server-side connection for each
 * accepted client and copies bytes between the two sockets of each pair. Freeze only stops
 * reading, so data a peer sends is still taken in by the kernel but never passed on.
 */
#include "tests/history/tcp_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

namespace kelmir::test {
namespace {

// Port 0 asks the kernel for any free port.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

TcpProxy::TcpProxy(int targetPort) : targetPort_(targetPort) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  // getsockname reads back the port the kernel picked; if bind, listen or getsockname fails, port_
  // stays 0.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(listener_, 16) == 0 &&
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port_ = ntohs(address.sin_port);
  }
  // Started last, once listener_ and port_ are set, since Serve reads the listener.
  thread_ = std::thread([this] { Serve(); });
}

TcpProxy::~TcpProxy() {
  // Serve checks stop_ after each poll, which waits at most 50 ms, so join returns shortly after.
  stop_ = true;
  thread_.join();
  close(listener_);
}

// Each connection's two sockets side by side: fds[2i] the client's, fds[2i+1] the server's.
void TcpProxy::Serve() {
  std::vector<int> fds;
  std::array<char, 16384> buffer{};
  while (!stop_) {
    std::vector<pollfd> polled{{listener_, POLLIN, 0}};
    // While frozen, relayed sockets are polled with no requested events, so nothing becomes
    // readable and no read happens.
    for (const int fd : fds) polled.push_back({fd, static_cast<short>(frozen_ ? 0 : POLLIN), 0});
    if (poll(polled.data(), polled.size(), 50) <= 0) continue;
    if ((polled[0].revents & POLLIN) != 0) {
      const int client = accept(listener_, nullptr, nullptr);
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in target = Loopback(targetPort_);
      if (connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        fds.push_back(client);
        fds.push_back(server);
      } else {
        close(client);
        close(server);
      }
    }
    std::vector<std::size_t> ended;  // pairs, by their first index
    // polled[0] is the listener, so polled[i] matches fds[i-1]; a connection accepted in this
    // round is not in polled yet and is first read in the next round.
    for (std::size_t i = 1; i < polled.size() && !frozen_; ++i) {
      if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const std::size_t from = i - 1;
      const ssize_t n = read(fds[from], buffer.data(), buffer.size());
      // from ^ 1 pairs index 2k with 2k+1, so bytes go client to server and back. A zero-byte read
      // (the peer closed), a read error or a short write ends the whole pair.
      if (n <= 0 || write(fds[from ^ 1], buffer.data(), static_cast<std::size_t>(n)) != n) {
        // Rounds down to the even index, so a failure on either side of a pair records the same
        // entry.
        ended.push_back(from & ~std::size_t{1});
      }
    }
    // Both ends closed: each side sees the cut.
    std::sort(ended.begin(), ended.end());
    ended.erase(std::unique(ended.begin(), ended.end()), ended.end());
    // Erasing from the highest index down keeps the lower indices valid while elements are
    // removed.
    for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
      if (fds.size() <= *it + 1) continue;
      close(fds[*it]);
      close(fds[*it + 1]);
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(*it), fds.begin() + static_cast<std::ptrdiff_t>(*it) + 2);
    }
  }
  for (const int fd : fds) close(fd);
}

}  // namespace kelmir::test
