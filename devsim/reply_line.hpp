#pragma once
// The device's side of the input stream: writes replies to the PTY master in the order they were
// produced, each no earlier than its due time. A reply due later holds back those behind it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "device/report_channel.hpp"

namespace kelmir::devsim {

class ReplyLine {
 public:
  using Clock = std::chrono::steady_clock;
  // Called with each reply just before it is written, under the line's lock, so in order.
  using Observer = std::function<void(const Report&)>;

  ReplyLine(int fd, Observer observer);
  ~ReplyLine();
  ReplyLine(const ReplyLine&) = delete;
  ReplyLine& operator=(const ReplyLine&) = delete;

  // `then`, if given, runs once the reply is written, on the thread that wrote it and under the
  // line's lock: it may only hand work on.
  void Send(const Report& reply, std::chrono::milliseconds delay, std::function<void()> then = {});
  // Drops the replies not yet written and closes the master: the host's reads fail from now on.
  void Unplug();

 private:
  struct Pending {
    Clock::time_point due;
    Report reply;
    std::function<void()> then;
  };

  void Run();
  void WriteLocked(const Report& reply, const std::function<void()>& then);

  int fd_;
  Observer observer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> pending_;
  bool stopping_ = false;
  bool unplugged_ = false;
  std::thread worker_;
};

}  // namespace kelmir::devsim
