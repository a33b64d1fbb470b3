// The floor for the updater's stack: the same reports over hidapi with nothing around them.
// bare_download IMAGE: start, erase, every data report of the embedded layout, end, on the
// first matching device.
// bare_download --all IMAGE: the same on every matching device, each from its own thread.

#include <hidapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/sink.hpp"
#include "config/load_config.hpp"
#include "device/protocol.hpp"

namespace {

// Discards everything the configuration loader logs or shows.
class Quiet : public kelmir::EventSink {
 public:
  void AppendLog(const std::wstring&) override {}
  void ShowMessage(const std::wstring&) override {}
};

// The deleter lets each Device close its handle when destroyed.
struct CloseDevice {
  void operator()(hid_device* device) const { hid_close(device); }
};
using Device = std::unique_ptr<hid_device, CloseDevice>;

struct FreeEnumeration {
  void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};

// One write followed by a wait of up to 3000 ms for any reply, whose content is not checked. A
// short write, a timeout (0) or an error (-1) counts as failure.
bool Exchange(hid_device* device, const kelmir::Report& report) {
  std::uint8_t reply[32];
  return hid_write(device, report.data(), report.size()) == static_cast<int>(report.size()) &&
         hid_read_timeout(device, reply, sizeof reply, 3000) > 0;
}

bool Download(hid_device* device, const kelmir::UpdaterConfig& config,
              const std::vector<std::uint8_t>& image) {
  // && stops at the first failure: Erase is sent only after Start has been answered.
  bool ok = Exchange(device, kelmir::BuildCommandReport(kelmir::Command::Start)) &&
            Exchange(device, kelmir::BuildCommandReport(kelmir::Command::Erase));
  for (const kelmir::BinSection& s : config.sections) {
    // The sequence restarts at 0 in each section and advances through NextSequence within
    // blockCount.
    std::uint32_t sequence = 0;
    // A section of 48 bytes sends offsets 0, 16 and 32: the bytes are read at binStartAddr +
    // offset and addressed to mcuStartAddr + offset. Once ok is false, each remaining section
    // sends nothing.
    for (std::int32_t offset = 0; ok && offset < s.size; offset += 16) {
      std::array<std::uint8_t, 16> data;
      std::copy_n(image.begin() + s.binStartAddr + offset, 16, data.begin());
      ok = Exchange(device, kelmir::BuildDataReport(
                                static_cast<std::uint32_t>(s.mcuStartAddr + offset), sequence, data));
      sequence = kelmir::NextSequence(sequence, config.blockCount);
    }
  }
  // End is sent only when every earlier exchange succeeded.
  return ok && Exchange(device, kelmir::BuildCommandReport(kelmir::Command::End));
}

// Every matching device, opened before any download starts so that all start together.
std::vector<Device> OpenAll(unsigned short vid, unsigned short pid) {
  std::vector<Device> devices;
  const std::unique_ptr<hid_device_info, FreeEnumeration> list(hid_enumerate(vid, pid));
  for (const hid_device_info* d = list.get(); d != nullptr; d = d->next) {
    // A device that fails to open is skipped, not counted as a failure.
    if (Device device{hid_open_path(d->path)}) devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<Device> OpenDevices(bool all, unsigned short vid, unsigned short pid) {
  if (all) return OpenAll(vid, pid);
  std::vector<Device> devices;
  // hid_open takes the first device matching the ids.
  if (Device device{hid_open(vid, pid, nullptr)}) devices.push_back(std::move(device));
  return devices;
}

bool DownloadAll(const std::vector<Device>& devices, const kelmir::UpdaterConfig& config,
                 const std::vector<std::uint8_t>& image) {
  // With no devices the result is false.
  std::atomic<bool> ok = !devices.empty();
  {
    std::vector<std::jthread> threads;
    for (const Device& device : devices) {
      // Each thread gets the raw handle; the devices outlive it because the threads join before
      // this function returns.
      threads.emplace_back([&, d = device.get()] {
        if (!Download(d, config, image)) ok = false;
      });
    }
  }  // the threads join here
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool all = argc == 3 && std::string_view(argv[1]) == "--all";
  // Any other argument shape exits with status 2.
  if (argc != 2 && !all) return 2;
  kelmir::UpdaterConfig config;
  Quiet quiet;
  if (!kelmir::LoadConfig(config, quiet, false)) return 1;
  std::ifstream in(argv[argc - 1], std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  // A missing or unreadable file yields a short image and fails this size check.
  if (image.size() != static_cast<std::size_t>(config.binSize)) return 1;
  if (hid_init() != 0) return 1;
  bool ok = false;
  {
    const std::vector<Device> devices = OpenDevices(all, static_cast<unsigned short>(config.vid),
                                                    static_cast<unsigned short>(config.pid));
    ok = DownloadAll(devices, config, image);
  }
  hid_exit();
  std::puts(ok ? "done" : "failed");
  return ok ? 0 : 1;
}
