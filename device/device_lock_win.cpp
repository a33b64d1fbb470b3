#include "device/device_lock.hpp"

#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <utility>

#include "common/format_wide.hpp"
#include "common/text.hpp"

namespace kelmir {
namespace {

// An object name may hold no backslash and at most MAX_PATH characters, and Windows compares
// device paths without regard to case: the name carries a hash of the path in lower case.
std::wstring LockName(const std::string& path) {
  std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  for (const wchar_t c : Utf8ToWide(path)) {
    hash = (hash ^ static_cast<std::uint64_t>(std::towlower(c))) * 0x100000001B3u;
  }
  // Global: an updater in another session (another user's desktop, a service) sees it too.
  return FormatWide(L"Global\\Kelmir-device-%016llx", static_cast<unsigned long long>(hash));
}

}  // namespace

DeviceLock::~DeviceLock() { Release(); }

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : semaphore_(std::exchange(other.semaphore_, nullptr)), error_(other.error_) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    Release();
    semaphore_ = std::exchange(other.semaphore_, nullptr);
    error_ = other.error_;
  }
  return *this;
}

// A semaphore, not a mutex: a mutex belongs to the thread that took it, takes again without
// waiting on that thread, and is released only by it, while a device is opened on one thread and
// may be closed on another, and two channels in one process must exclude each other. The system
// frees the semaphore with the last handle, so the lock of a process that dies goes with it.
DeviceLock DeviceLock::TryLock(const std::string& path) {
  DeviceLock lock;
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, LockName(path).c_str());
  if (semaphore == nullptr) {
    lock.error_ = static_cast<int>(GetLastError());
    return lock;
  }
  const DWORD taken = WaitForSingleObject(semaphore, 0);
  if (taken != WAIT_OBJECT_0) {
    lock.error_ = taken == WAIT_TIMEOUT ? ERROR_BUSY : static_cast<int>(GetLastError());
    CloseHandle(semaphore);
    return lock;
  }
  lock.semaphore_ = semaphore;
  return lock;
}

bool DeviceLock::Held() const { return semaphore_ != nullptr; }

bool DeviceLock::Busy() const { return error_ == ERROR_BUSY; }

void DeviceLock::Release() {
  if (semaphore_ == nullptr) return;
  ReleaseSemaphore(semaphore_, 1, nullptr);
  CloseHandle(semaphore_);
  semaphore_ = nullptr;
}

}  // namespace kelmir
