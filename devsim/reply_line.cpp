#include "devsim/reply_line.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace kelmir::devsim {

ReplyLine::ReplyLine(int fd, Observer observer)
    : fd_(fd), observer_(std::move(observer)), worker_([this] { Run(); }) {}

ReplyLine::~ReplyLine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void ReplyLine::Send(const Report& reply, std::chrono::milliseconds delay,
                     std::function<void()> then) {
  std::lock_guard lock(mutex_);
  if (unplugged_) return;
  if (pending_.empty() && delay.count() <= 0) {
    WriteLocked(reply, then);
    return;
  }
  pending_.push_back({Clock::now() + delay, reply, std::move(then)});
  wake_.notify_one();
}

void ReplyLine::Unplug() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  pending_.clear();
  // The testbed owns the master's descriptor and closes it at the end: put /dev/null in its
  // place, which closes the master now and keeps the number from being reused meanwhile.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup3(null, fd_, O_CLOEXEC);
    close(null);
  }
}

void ReplyLine::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wake_.wait(lock);
    } else if (Clock::now() < pending_.front().due) {
      wake_.wait_until(lock, pending_.front().due);
    } else {
      const Pending next = std::move(pending_.front());
      pending_.pop_front();
      WriteLocked(next.reply, next.then);
    }
  }
}

void ReplyLine::WriteLocked(const Report& reply, const std::function<void()>& then) {
  observer_(reply);
  // hidraw delivers a reply without its report ID, as hidapi reads it.
  const ssize_t written = write(fd_, reply.data() + 1, reply.size() - 1);
  (void)written;  // a full queue drops the reply, like a full hidraw buffer
  if (then) then();
}

}  // namespace kelmir::devsim
