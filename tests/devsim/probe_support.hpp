#pragma once
// What the small hidapi programs run under the harness share: reports given in hex on the
// command line, and one round trip printed as a line.

#include <hidapi/hidapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kelmir::devsim::probe {

// 33 bytes, report ID first, from hex text; missing bytes are zero.
inline std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes(33, 0);
  for (std::size_t i = 0; i + 1 < hex.size() && i / 2 < bytes.size(); i += 2) {
    bytes[i / 2] = static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

inline std::string ToHex(const unsigned char* bytes, int size) {
  std::string text;
  char pair[3];
  for (int i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

inline std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

// Writes the report and reads one reply; prints "reply HEX", "timeout", "read failed" or
// "write failed".
inline void RoundTrip(hid_device* device, const std::string& hex) {
  const std::vector<unsigned char> report = FromHex(hex);
  if (hid_write(device, report.data(), report.size()) < 0) {
    std::printf("write failed\n");
    return;
  }
  unsigned char reply[64];
  const int n = hid_read_timeout(device, reply, 32, 1000);
  if (n > 0) {
    std::printf("reply %s\n", ToHex(reply, n).c_str());
  } else {
    std::printf(n == 0 ? "timeout\n" : "read failed\n");
  }
}

}  // namespace kelmir::devsim::probe
