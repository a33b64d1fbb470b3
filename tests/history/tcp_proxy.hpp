#pragma once
// A TCP proxy on 127.0.0.1 in front of a server, for faults of the network path: it can stop
// forwarding while the kernel keeps acknowledging (a frozen path), and stop taking connections.

#include <atomic>
#include <thread>

namespace kelmir::test {

class TcpProxy {
 public:
  explicit TcpProxy(int targetPort);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int Port() const { return port_; }
  // Bytes already in flight stay where they are; nothing more goes either way.
  void Freeze() { frozen_ = true; }

 private:
  void Serve();

  int targetPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> frozen_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kelmir::test
