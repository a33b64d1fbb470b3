// A small hidapi client for the harness tests: opens VID:PID, writes each report given in hex
// (33 bytes, report ID first), reads one reply after each and prints what happened, one line
// per step. Exit 0 when the device opened, 2 when it did not.

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes(33, 0);
  for (std::size_t i = 0; i + 1 < hex.size() && i / 2 < bytes.size(); i += 2) {
    bytes[i / 2] = static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string ToHex(const unsigned char* bytes, int size) {
  std::string text;
  char pair[3];
  for (int i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string Wide(const wchar_t* text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hid_probe VID PID [REPORTHEX...]\n");
    return 1;
  }
  const auto vid = static_cast<unsigned short>(std::strtoul(argv[1], nullptr, 0));
  const auto pid = static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 0));
  const int timeoutMs = 1000;
  if (hid_init() != 0) return 1;
  hid_device* device = hid_open(vid, pid, nullptr);
  if (device == nullptr) {
    std::printf("open failed: %s\n", std::strerror(errno));
    hid_exit();
    return 2;
  }
  wchar_t product[64] = {};
  if (hid_get_product_string(device, product, 64) == 0) {
    std::printf("product %s\n", Wide(product).c_str());
  } else {
    std::printf("product unknown\n");
  }
  for (int i = 3; i < argc; ++i) {
    const std::vector<unsigned char> report = FromHex(argv[i]);
    if (hid_write(device, report.data(), report.size()) < 0) {
      std::printf("write failed\n");
      continue;
    }
    unsigned char reply[64];
    const int n = hid_read_timeout(device, reply, 32, timeoutMs);
    if (n > 0) {
      std::printf("reply %s\n", ToHex(reply, n).c_str());
    } else {
      std::printf(n == 0 ? "timeout\n" : "read failed\n");
    }
  }
  std::fflush(stdout);
  hid_close(device);
  hid_exit();
  return 0;
}
