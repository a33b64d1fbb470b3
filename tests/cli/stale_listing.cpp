// Preloaded into kelmir-cli by a test: the process's first enumeration (its listing) shows the
// interface at $KELMIR_STALE_PATH with the serial number $KELMIR_STALE_SERIAL, as if another
// device had been there then, and had left, and the simulated device had taken its node before
// the tool opened it. Later enumerations are the real ones.

#include <dlfcn.h>
#include <hidapi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

using Enumerate = hid_device_info* (*)(unsigned short, unsigned short);

// The serial is written over in place: same length only, so nothing is allocated here.
void ShowStaleSerial(hid_device_info* all, const char* path, const char* serial) {
  const std::size_t length = std::strlen(serial);
  for (hid_device_info* info = all; info != nullptr; info = info->next) {
    if (info->path == nullptr || std::strcmp(info->path, path) != 0) continue;
    if (info->serial_number == nullptr || std::wcslen(info->serial_number) != length) continue;
    for (std::size_t i = 0; i < length; ++i) info->serial_number[i] = static_cast<wchar_t>(serial[i]);
  }
}

}  // namespace

extern "C" hid_device_info* hid_enumerate(unsigned short vid, unsigned short pid) {
  static const auto real = reinterpret_cast<Enumerate>(dlsym(RTLD_NEXT, "hid_enumerate"));
  static std::atomic<bool> listed{false};
  hid_device_info* all = real(vid, pid);
  const char* path = std::getenv("KELMIR_STALE_PATH");
  const char* serial = std::getenv("KELMIR_STALE_SERIAL");
  if (!listed.exchange(true) && path != nullptr && serial != nullptr) ShowStaleSerial(all, path, serial);
  return all;
}
