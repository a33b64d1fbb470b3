#pragma once
// Files that are not regular files, and a bounded wait for code that might block on one.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixtures.hpp"

namespace kelmir::test {

struct SpecialFile {
  const char* name;
  std::filesystem::path path;
};

// A directory, /dev/zero, a FIFO nobody writes to (made in dir) and a file under /proc whose
// stated size (0) is not its length.
std::vector<SpecialFile> NonRegularFiles(const TempDir& dir);

// Runs action on a thread and waits at most limit for it. If it has not returned by then, the
// FIFO is opened for writing and closed, which frees a reader stuck in open() or read(), and
// false is returned once the action has ended.
bool ReturnsWithin(std::chrono::seconds limit, const std::function<void()>& action,
                   const std::filesystem::path& fifo);

// True when `action` opened the FIFO whose path it is given (made in dir), false when it only
// looked at it: a writer blocked in opening a FIFO is released by any reader's open, and stays
// blocked otherwise.
bool OpensFifo(const TempDir& dir, const std::function<void(const std::string& fifo)>& action);

// argv wrapped so that the program is killed after 10 s (exit status 124) and, unless this is an
// AddressSanitizer or ThreadSanitizer build, fails to allocate beyond 1 GiB: a program that would block or read
// without end fails its test instead of hanging it or exhausting the machine.
std::vector<std::string> Bounded(const std::vector<std::string>& argv);

}  // namespace kelmir::test
