/*
 * Gives tests files that are not regular files, plus three guards against code that could hang on
 * one. ReturnsWithin runs an action on a thread and, if it overruns, opens the FIFO for writing
 * until the action returns. OpensFifo parks a writer thread in open() on a new FIFO, so only a
 * reader's open can release it. Bounded wraps a command line in a shell that caps its run time
 * and, outside sanitizer builds, its address space.
 */
#include "tests/support/special_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

namespace kelmir::test {

std::vector<SpecialFile> NonRegularFiles(const TempDir& dir) {
  const auto fifo = dir.Path() / "fifo";
  // An existing "fifo" is reused, so two calls with one dir both succeed.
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
  // The verdict is taken before any unblocking, so a call that only returned after the rescue
  // still counts as late.
  const bool inTime = done.wait_for(limit) == std::future_status::ready;
  // A writer's open releases a reader blocked in open(), and its close gives a blocked read() end
  // of file; O_NONBLOCK makes the open fail at once when no reader waits.
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  runner.join();
  return inTime;
}

namespace {

// Whether thread `tid` of this process is inside openat(2), blocked there.
bool InOpen(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  // The file starts with the number of the call the thread is in; an unreadable file gives false.
  return (in >> number) && number == SYS_openat;
}

}  // namespace

bool OpensFifo(const TempDir& dir, const std::function<void(const std::string& fifo)>& action) {
  const auto fifo = dir.Path() / "watched-fifo";
  if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  std::atomic<pid_t> writerTid{0};
  std::promise<void> released;
  std::future<void> writerOpened = released.get_future();
  std::thread writer([&] {
    writerTid.store(static_cast<pid_t>(syscall(SYS_gettid)));
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    released.set_value();
  });
  const auto releaseWriter = [&] {
    // Opens the FIFO as a reader until the writer is freed, so the join below cannot hang.
    while (writerOpened.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (reader >= 0) close(reader);
    }
    writer.join();
  };
  // The writer must wait in open() before the action: a reader that came and went earlier
  // would release nobody.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (writerTid.load() == 0 || !InOpen(writerTid.load())) {
    if (std::chrono::steady_clock::now() > limit) {
      releaseWriter();
      throw std::runtime_error("the FIFO's writer was never seen waiting in open()");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  action(fifo.string());
  // The action's open should already have freed the writer; two seconds allow for it to wake.
  const bool opened = writerOpened.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  releaseWriter();
  return opened;
}

std::vector<std::string> Bounded(const std::vector<std::string>& argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit;  // a sanitizer reserves far more address space than that
#else
  const std::string limit = "ulimit -v 1048576 && ";
#endif
  // Under sh -c the first argument after the script is "$0" and the rest "$@", so argv reaches
  // timeout without re-quoting; ulimit -v counts KiB, so 1048576 is 1 GiB.
  std::vector<std::string> wrapped = {"/bin/sh", "-c", limit + "exec timeout 10 \"$0\" \"$@\""};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

}  // namespace kelmir::test
