// The floor for the updater's stack: the same reports over hidapi with nothing around them.
// bare_download IMAGE: start, erase, every data report of the embedded layout, end.

#include <hidapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/sink.hpp"
#include "config/load_config.hpp"
#include "device/protocol.hpp"

namespace {

class Quiet : public kelmir::EventSink {
 public:
  void AppendLog(const std::wstring&) override {}
  void ShowMessage(const std::wstring&) override {}
};

bool Exchange(hid_device* device, const kelmir::Report& report) {
  std::uint8_t reply[32];
  return hid_write(device, report.data(), report.size()) == static_cast<int>(report.size()) &&
         hid_read_timeout(device, reply, sizeof reply, 3000) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  kelmir::UpdaterConfig config;
  Quiet quiet;
  if (!kelmir::LoadConfig(config, quiet, false)) return 1;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (image.size() != static_cast<std::size_t>(config.binSize)) return 1;
  if (hid_init() != 0) return 1;
  hid_device* device = hid_open(static_cast<unsigned short>(config.vid),
                                static_cast<unsigned short>(config.pid), nullptr);
  if (device == nullptr) return 1;
  bool ok = Exchange(device, kelmir::BuildCommandReport(kelmir::Command::Start)) &&
            Exchange(device, kelmir::BuildCommandReport(kelmir::Command::Erase));
  for (const kelmir::BinSection& s : config.sections) {
    std::uint32_t sequence = 0;
    for (std::int32_t offset = 0; ok && offset < s.size; offset += 16) {
      std::array<std::uint8_t, 16> data;
      std::copy_n(image.begin() + s.binStartAddr + offset, 16, data.begin());
      ok = Exchange(device, kelmir::BuildDataReport(
                                static_cast<std::uint32_t>(s.mcuStartAddr + offset), sequence, data));
      sequence = kelmir::NextSequence(sequence, config.blockCount);
    }
  }
  ok = ok && Exchange(device, kelmir::BuildCommandReport(kelmir::Command::End));
  hid_close(device);
  hid_exit();
  std::puts(ok ? "done" : "failed");
  return ok ? 0 : 1;
}
