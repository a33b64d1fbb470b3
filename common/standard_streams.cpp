#include "common/standard_streams.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kelmir {
namespace {

// System calls without the C library's wrappers: at load time a preloaded library may interpose
// open() before it has initialised itself.
bool IsOpen(int fd) { return syscall(SYS_fcntl, fd, F_GETFD) != -1 || errno != EBADF; }

void Reserve() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (IsOpen(fd)) continue;
    // The lowest free descriptor is this one, as every lower one is open by now.
    const long opened = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      (void)syscall(SYS_dup2, opened, fd);
      (void)syscall(SYS_close, opened);
    }
  }
}

// Before any library's initialisation: those run before main() and may open files (a
// preloaded library opens its sockets there), which would take a closed stream's number.
// A program that calls ReserveStandardStreams links this object, and so this entry.
void ReserveAtLoad(int, char**, char**) { Reserve(); }
[[gnu::section(".preinit_array"), gnu::used]] constexpr void (*kReserveAtLoad)(int, char**, char**) =
    &ReserveAtLoad;

}  // namespace

void ReserveStandardStreams() { Reserve(); }

bool StandardStreamsOpen() { return IsOpen(0) && IsOpen(1) && IsOpen(2); }

}  // namespace kelmir
