// A hidapi client for the harness tests with several devices: lists every VID:PID interface in
// serial order ("device SERIAL PATH"), opens each by its path, sends it the reports given in hex
// and prints each reply, then says how many interfaces are left ("present N").
// With --wait-ms N it first says whether an interface was there at the very first enumeration
// ("present at first" or "absent at first") and, if not, enumerates every 20 ms until one
// appears; none within N ms: "never appeared", exit 3.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/devsim/probe_support.hpp"

namespace {

using namespace kelmir::devsim::probe;

struct Interface {
  std::string serial;
  std::string path;
};

std::vector<Interface> Enumerate(unsigned short vid, unsigned short pid) {
  std::vector<Interface> found;
  hid_device_info* list = hid_enumerate(vid, pid);
  for (const hid_device_info* d = list; d != nullptr; d = d->next) {
    found.push_back({Narrow(d->serial_number), d->path});
  }
  hid_free_enumeration(list);
  std::sort(found.begin(), found.end(),
            [](const Interface& a, const Interface& b) { return a.serial < b.serial; });
  return found;
}

bool WaitForOne(unsigned short vid, unsigned short pid, int waitMs) {
  const bool atFirst = !Enumerate(vid, pid).empty();
  std::printf(atFirst ? "present at first\n" : "absent at first\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (bool present = atFirst; !present; present = !Enumerate(vid, pid).empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::printf("never appeared\n");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void TalkTo(const Interface& interface, char** reports, int count) {
  std::printf("device %s %s\n", interface.serial.c_str(), interface.path.c_str());
  hid_device* device = hid_open_path(interface.path.c_str());
  if (device == nullptr) {
    std::printf("open failed: %s\n", std::strerror(errno));
    return;
  }
  for (int i = 0; i < count; ++i) RoundTrip(device, reports[i]);
  hid_close(device);
}

}  // namespace

int main(int argc, char** argv) {
  int waitMs = -1;
  if (argc > 2 && std::string(argv[1]) == "--wait-ms") {
    waitMs = std::atoi(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: hid_each_probe [--wait-ms N] VID PID [REPORTHEX...]\n");
    return 1;
  }
  const auto vid = static_cast<unsigned short>(std::strtoul(argv[1], nullptr, 0));
  const auto pid = static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 0));
  if (hid_init() != 0) return 1;
  int status = 0;
  if (waitMs >= 0 && !WaitForOne(vid, pid, waitMs)) {
    status = 3;
  } else {
    for (const Interface& interface : Enumerate(vid, pid)) TalkTo(interface, argv + 3, argc - 3);
    std::printf("present %zu\n", Enumerate(vid, pid).size());
  }
  std::fflush(stdout);
  hid_exit();
  return status;
}
