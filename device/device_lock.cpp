#include "device/device_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kelmir {

DeviceLock::~DeviceLock() { Release(); }

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
  }
  return *this;
}

DeviceLock DeviceLock::TryLock(const std::string& path) {
  DeviceLock lock;
  // The descriptor only carries the lock: it never reads, must not wait in open() and must not
  // become a controlling terminal.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    lock.error_ = errno;
    return lock;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    lock.error_ = errno;
    close(fd);
    return lock;
  }
  lock.fd_ = fd;
  return lock;
}

bool DeviceLock::Held() const { return fd_ >= 0; }

bool DeviceLock::Busy() const { return error_ == EWOULDBLOCK; }

void DeviceLock::Release() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace kelmir
