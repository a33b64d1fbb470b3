/*
 * Thin wrapper around a umockdev testbed. Every method takes the same mutex, so additions from the
 * arrival thread and removals from umockdev's thread never overlap. Close releases the testbed;
 * afterwards Detach does nothing.
 */
#include "devsim/testbed.hpp"

#include <umockdev.h>

#include <cstdlib>
#include <cstring>

namespace kelmir::devsim {

bool UnderPreload() {
  const char* preload = std::getenv("LD_PRELOAD");
  // A substring match: the library may sit anywhere in the list.
  return preload != nullptr && std::strstr(preload, kPreloadLibrary) != nullptr;
}

void GObjectUnref::operator()(void* object) const { g_object_unref(object); }

Testbed::Testbed() : testbed_(umockdev_testbed_new()) {}

std::string Testbed::Root() const {
  std::lock_guard lock(mutex_);
  // g_autofree frees umockdev's copy once it has been turned into the returned std::string.
  g_autofree gchar* root = umockdev_testbed_get_root_dir(testbed_.get());
  return root;
}

bool Testbed::Attach(const std::string& node, UMockdevIoctlBase* handler, std::string& error) {
  std::lock_guard lock(mutex_);
  g_autoptr(GError) gerror = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_.get(), node.c_str(), handler, &gerror)) {
    error = "umockdev: attaching the ioctl handler of " + node + ": " + gerror->message;
    return false;
  }
  return true;
}

void Testbed::Detach(const std::string& node) {
  std::lock_guard lock(mutex_);
  // Tolerates a closed testbed by doing nothing.
  if (testbed_) umockdev_testbed_detach_ioctl(testbed_.get(), node.c_str(), nullptr);
}

bool Testbed::Add(const std::string& record, std::string& error) {
  std::lock_guard lock(mutex_);
  g_autoptr(GError) gerror = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_.get(), record.c_str(), &gerror)) {
    error = std::string("umockdev: adding a device: ") + gerror->message;
    return false;
  }
  return true;
}

void Testbed::Remove(const std::vector<std::string>& syspaths) {
  std::lock_guard lock(mutex_);
  for (const std::string& path : syspaths) {
    // announce_ is fixed at construction. The uevent goes out before removal, since a removed
    // device can no longer be announced.
    if (announce_) umockdev_testbed_uevent(testbed_.get(), path.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_.get(), path.c_str());
  }
}

void Testbed::Close() {
  std::lock_guard lock(mutex_);
  // Resetting unrefs the testbed through GObjectUnref.
  testbed_.reset();
}

}  // namespace kelmir::devsim
