#include "tests/support/special_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace kelmir::test {

std::vector<SpecialFile> NonRegularFiles(const TempDir& dir) {
  const auto fifo = dir.Path() / "fifo";
  if (!std::filesystem::exists(fifo) && mkfifo(fifo.c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo failed");
  }
  return {{"directory", dir.Path()},
          {"/dev/zero", "/dev/zero"},
          {"FIFO", fifo},
          {"/proc file", "/proc/self/status"}};
}

bool ReturnsWithin(std::chrono::seconds limit, const std::function<void()>& action,
                   const std::filesystem::path& fifo) {
  std::packaged_task<void()> task(action);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool inTime = done.wait_for(limit) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  runner.join();
  return inTime;
}

std::vector<std::string> Bounded(const std::vector<std::string>& argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit;  // a sanitizer reserves far more address space than that
#else
  const std::string limit = "ulimit -v 1048576 && ";
#endif
  std::vector<std::string> wrapped = {"/bin/sh", "-c", limit + "exec timeout 10 \"$0\" \"$@\""};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

}  // namespace kelmir::test
