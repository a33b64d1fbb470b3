/*
 * Windows form of the socket wait through WSAPoll on normal data. An interrupted wait is not
 * retried here; every failure reports WinSock's last error as text.
 */
#include <winsock2.h>

#include "common/windows_error.hpp"
#include "history/pg_session.hpp"

namespace kelmir {

SocketWait WaitForSocket(int socket, bool read, bool write, int ms, std::string& error) {
  WSAPOLLFD fd{};
  fd.fd = static_cast<SOCKET>(socket);
  fd.events = static_cast<SHORT>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0));
  // A negative ms becomes 0, a single check, as a negative timeout would wait without end.
  const int n = WSAPoll(&fd, 1, ms < 0 ? 0 : ms);
  if (n > 0) return SocketWait::Ready;
  if (n == 0) return SocketWait::TimedOut;
  error = "WSAPoll: " + WindowsErrorText(static_cast<unsigned long>(WSAGetLastError()));
  return SocketWait::Failed;
}

}  // namespace kelmir
