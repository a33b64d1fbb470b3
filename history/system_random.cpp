/*
 * Fills all 16 bytes from getrandom, looping over short reads; an EINTR interruption retries, and
 * any other failure returns false with strerror's text.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "history/record_id.hpp"

namespace kelmir {

bool SystemRandom(std::array<std::uint8_t, 16>& bytes, std::string& error) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("getrandom: ") + std::strerror(errno);
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kelmir
