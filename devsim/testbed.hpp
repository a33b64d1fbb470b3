#pragma once
// The umockdev testbed that every emulated device of a run lives in. Devices come and go on
// more than one thread (the arrival thread adds, umockdev's own thread removes on an unplug):
// one lock keeps those changes apart.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace kelmir::devsim {

// The library a program runs under to see the testbed instead of the real /sys and /dev.
inline constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

// True when this process runs under that library: only then can umockdev deliver the uevents it
// sends (to the programs that run under it too).
bool UnderPreload();

struct GObjectUnref {
  void operator()(void* object) const;
};

class Testbed {
 public:
  // Creates an empty testbed; sets UMOCKDEV_DIR in this process's environment.
  Testbed();
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // The testbed's root directory (UMOCKDEV_DIR).
  std::string Root() const;
  // Lets `handler` answer the ioctls, reads and writes on `node` (/dev/...).
  bool Attach(const std::string& node, UMockdevIoctlBase* handler, std::string& error);
  void Detach(const std::string& node);
  // Adds the devices of a umockdev record, parent first; umockdev sends "add" for each.
  bool Add(const std::string& record, std::string& error);
  // For each device in turn, children before their parents: sends "remove" (where it can reach
  // anyone), then removes it. umockdev sends nothing itself, and can't announce a device that
  // is gone.
  void Remove(const std::vector<std::string>& syspaths);
  // Removes everything and ends umockdev's thread; nothing may be attached any more.
  void Close();

 private:
  const bool announce_ = UnderPreload();
  mutable std::mutex mutex_;
  std::unique_ptr<UMockdevTestbed, GObjectUnref> testbed_;
};

}  // namespace kelmir::devsim
