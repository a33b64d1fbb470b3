/*
 * Reads the POSIX host name, or "unknown" when the call fails or gives an empty name.
 */
#include "history/host_name.hpp"

#include <unistd.h>

#include <array>

namespace kelmir {

std::string HostName() {
  std::array<char, 256> name{};
  // Passing size() - 1 keeps the last zeroed byte as a terminator even when a long name is cut
  // short.
  if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "unknown";
  return name.data();
}

}  // namespace kelmir
