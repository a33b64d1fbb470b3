// A small hidapi client for the harness tests: opens VID:PID, writes each report given in hex
// (33 bytes, report ID first), reads one reply after each and prints what happened, one line
// per step. Exit 0 when the device opened, 2 when it did not.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/devsim/probe_support.hpp"

int main(int argc, char** argv) {
  using namespace kelmir::devsim::probe;
  if (argc < 3) {
    std::fprintf(stderr, "usage: hid_probe VID PID [REPORTHEX...]\n");
    return 1;
  }
  const auto vid = static_cast<unsigned short>(std::strtoul(argv[1], nullptr, 0));
  const auto pid = static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 0));
  if (hid_init() != 0) return 1;
  hid_device* device = hid_open(vid, pid, nullptr);
  if (device == nullptr) {
    std::printf("open failed: %s\n", std::strerror(errno));
    hid_exit();
    return 2;
  }
  wchar_t product[64] = {};
  if (hid_get_product_string(device, product, 64) == 0) {
    std::printf("product %s\n", Narrow(product).c_str());
  } else {
    std::printf("product unknown\n");
  }
  for (int i = 3; i < argc; ++i) RoundTrip(device, argv[i]);
  std::fflush(stdout);
  hid_close(device);
  hid_exit();
  return 0;
}
