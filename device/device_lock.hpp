#pragma once
// An exclusive advisory lock on a device node: one updater at a time talks to a device.

#include <string>

namespace kelmir {

// flock(LOCK_EX) on the lock's own descriptor of the node, held while the object lives. flock
// locks belong to an open file description, so two locks on one node conflict even in one process.
class DeviceLock {
 public:
  DeviceLock() = default;  // holds nothing
  ~DeviceLock();
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  // Takes the lock without waiting.
  [[nodiscard]] static DeviceLock TryLock(const std::string& path);

  bool Held() const { return fd_ >= 0; }
  // Another descriptor holds the lock.
  bool Busy() const;
  // Why the lock is not held: the errno of the failed open or flock; 0 when held.
  int Error() const { return error_; }

 private:
  void Release();

  int fd_ = -1;
  int error_ = 0;
};

}  // namespace kelmir
