/*
 * POSIX form of the socket wait: one poll on a descriptor for input and/or output, restarted when
 * a signal interrupts it, with errno's text on any other failure.
 */
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "history/pg_session.hpp"

namespace kelmir {

SocketWait WaitForSocket(int socket, bool read, bool write, int ms, std::string& error) {
  pollfd fd{socket, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
  for (;;) {
    // A negative ms becomes 0, a single check, since poll treats a negative timeout as waiting for
    // ever.
    const int n = poll(&fd, 1, ms < 0 ? 0 : ms);
    if (n > 0) return SocketWait::Ready;  // an error or hang-up is read by libpq itself
    if (n == 0) return SocketWait::TimedOut;
    if (errno != EINTR) break;
  }
  error = std::string("poll: ") + std::strerror(errno);
  return SocketWait::Failed;
}

}  // namespace kelmir
