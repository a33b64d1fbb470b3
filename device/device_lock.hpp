#pragma once
// An exclusive advisory lock on a device node: one updater at a time talks to a device.

#include <string>

namespace kelmir {

// Held while the object lives, and two locks on one node conflict even in one process.
// Linux: flock(LOCK_EX) on the lock's own descriptor of the node (flock locks belong to an open
// file description). Windows: a named semaphore of one unit, named after the device path.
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

  bool Held() const;
  // Another lock holds the device.
  bool Busy() const;
  // Why the lock is not held: the errno of the failed open or flock (Windows: the system's error
  // code); 0 when held.
  int Error() const { return error_; }

 private:
  void Release();

#ifdef _WIN32
  void* semaphore_ = nullptr;  // a HANDLE, taken
#else
  int fd_ = -1;
#endif
  int error_ = 0;
};

}  // namespace kelmir
