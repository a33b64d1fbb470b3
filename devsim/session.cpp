/*
 * Runs one command against the simulated devices. A Session owns the arrival scheduler (later_),
 * the DeviceRun objects and the umockdev Testbed. Prepare must come before Run: it opens each
 * device and plugs the ones due at once. Run schedules the later plugs, starts the child with
 * CommandEnvironment, waits for it, stops the scheduler and asks every device to finish. The
 * destructor tears things down in the order their threads need: scheduler first, then the device
 * handlers, then the testbed.
 */
#include "devsim/session.hpp"

#include <cstdio>

#include "devsim/arrivals.hpp"
#include "devsim/child_process.hpp"

extern char** environ;

namespace kelmir::devsim {
namespace {

// An ASan build of the command (or of the harness) would refuse to run with the preload first.
constexpr const char* kAsanLinkOrder = "verify_asan_link_order=0";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

// Copies this process's environment except LD_PRELOAD and ASAN_OPTIONS, which are merged instead
// of copied. The preload library goes first unless the value already names it, and the link-order
// option is appended unless already present. For example, LD_PRELOAD=libx.so becomes
// LD_PRELOAD=libumockdev-preload.so.0:libx.so. A variable that is absent gets the default value
// alone.
std::vector<std::string> CommandEnvironment() {
  std::vector<std::string> env;
  std::string preload = kPreloadLibrary;
  std::string asanOptions = kAsanLinkOrder;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (StartsWith(entry, "LD_PRELOAD=")) {
      // 11 and 13 below are the lengths of the "LD_PRELOAD=" and "ASAN_OPTIONS=" prefixes.
      const std::string value = entry.substr(11);
      preload = value.find(kPreloadLibrary) != std::string::npos ? value : preload + ":" + value;
    } else if (StartsWith(entry, "ASAN_OPTIONS=")) {
      const std::string value = entry.substr(13);
      asanOptions = value.find(kAsanLinkOrder) != std::string::npos ? value : value + ":" + asanOptions;
    } else {
      env.push_back(entry);
    }
  }
  env.push_back("LD_PRELOAD=" + preload);
  env.push_back("ASAN_OPTIONS=" + asanOptions);
  return env;
}

// The scheduler's callbacks call Plug on devices, so it stops before any device is detached. The
// testbed, whose thread also calls into the devices, closes last.
Session::~Session() {
  later_.Stop();
  for (const auto& device : devices_) device->Detach();
  testbed_.Close();
}

void Session::AddDevice(SimulatedDevice device, DeviceSettings settings) {
  devices_.push_back(
      std::make_unique<DeviceRun>(testbed_, later_, std::move(device), std::move(settings)));
}

bool Session::Prepare(std::string& error) {
  for (const auto& device : devices_) {
    if (!device->Prepare(error)) return false;
  }
  for (const auto& device : devices_) {
    const auto& after = device->Settings().appearAfter;
    // Only devices whose appearAfter is set and not positive are plugged here; devices with no
    // appearAfter are never plugged by the session.
    if (after && after->count() <= 0 && !device->Plug(error)) return false;
  }
  return true;
}

int Session::Run(const std::vector<std::string>& command) {
  const auto start = Arrivals::Clock::now();
  for (const auto& device : devices_) {
    const auto& after = device->Settings().appearAfter;
    if (!after || after->count() <= 0) continue;
    // The raw pointer stays valid because later_ is stopped before devices_ is cleared, both here
    // and in the destructor. A failed plug is only reported on stderr.
    later_.Add({start + *after, [d = device.get()] {
                  std::string error;
                  if (!d->Plug(error)) std::fprintf(stderr, "kelmir-devsim: %s\n", error.c_str());
                }});
  }
  std::string error;
  const int pid = StartChild(command, CommandEnvironment(), error);
  if (pid < 0) {
    std::fprintf(stderr, "kelmir-devsim: %s\n", error.c_str());
    return 127;
  }
  const int status = WaitForChild(pid);
  later_.Stop();
  bool evidence = true;
  for (const auto& device : devices_) evidence &= device->Finish();
  // A failed Finish turns a zero exit status into 1; a nonzero status is passed through as it is,
  // e.g. status 3 with failed evidence still gives 3.
  return evidence || status != 0 ? status : 1;
}

}  // namespace kelmir::devsim
