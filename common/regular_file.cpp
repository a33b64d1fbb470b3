#include "common/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kelmir {
namespace {

// read() that retries when a signal interrupts it.
ssize_t ReadSome(int fd, std::uint8_t* into, std::size_t count) {
  ssize_t n = 0;
  do {
    n = read(fd, into, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Empty for a regular file.
std::string WhyNotRegular(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  return {};
}

}  // namespace

RegularFile::RegularFile(const std::string& path) {
  struct stat info {};
  // Look before opening: opening some devices acts on them (a watchdog starts, a tape rewinds).
  if (stat(path.c_str(), &info) == 0 && !WhyNotRegular(info).empty()) {
    Fail(WhyNotRegular(info));
    return;
  }
  // O_NONBLOCK: should a FIFO or a device take the name meanwhile, opening it must not wait.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    Fail(std::strerror(errno));
    return;
  }
  // What was opened decides, whatever the name showed before.
  if (fstat(fd_, &info) != 0) {
    Fail(std::strerror(errno));
  } else if (!WhyNotRegular(info).empty()) {
    Fail(WhyNotRegular(info));
  } else {
    size_ = info.st_size;
  }
}

bool RegularFile::IsOpen() const { return fd_ >= 0; }

RegularFile::~RegularFile() {
  if (fd_ >= 0) close(fd_);
}

void RegularFile::Fail(std::string why) {
  error_ = std::move(why);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool RegularFile::ReadAll(std::span<std::uint8_t> out) {
  if (!IsOpen()) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ReadSome(fd_, out.data() + done, out.size() - done);
    if (n < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // One byte more must find the end: /proc files state a size of 0 and hold text.
  std::uint8_t extra = 0;
  const ssize_t beyond = done == out.size() ? ReadSome(fd_, &extra, 1) : 0;
  if (beyond < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  if (done != out.size() || beyond != 0) {
    error_ = "its length differs from the size it states";
    return false;
  }
  return true;
}

}  // namespace kelmir
