/*
 * Runs a program with posix_spawn for tests. Its stdin comes from /dev/null, stdout goes through a
 * pipe or to a file, and stderr goes through a pipe or a pseudo-terminal. RunProcessWith sets up
 * the descriptors, spawns the program and closes the parent's write ends. Collect then polls both
 * outputs until they close or the limit passes. On time-out Stop ends the child; otherwise the
 * exit status is reaped and test-bed lines are dropped from stderr.
 */
#include "tests/support/run_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <stdexcept>

// POSIX defines environ without requiring a header to declare it; it is read to pass the inherited
// environment on.
extern char** environ;

namespace kelmir::test {
namespace {

class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Read() const { return fds_[0]; }
  int Write() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  // Setting fd to -1 lets the destructor close again after an earlier CloseRead or CloseWrite
  // without touching a reused descriptor.
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// A pseudo-terminal whose output reaches the master unchanged.
class Terminal {
 public:
  Terminal() {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and O_CLOEXEC
    // keeps both ends out of the child except where dup2 places the slave.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[64];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (slave_ < 0 || tcgetattr(slave_, &settings) != 0) throw std::runtime_error("no terminal");
    // Clearing OPOST turns off output processing, so a newline the program writes arrives as a
    // single \n, not \r\n.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave_, TCSANOW, &settings);
  }
  ~Terminal() {
    CloseSlave();
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  int Master() const { return master_; }
  int Slave() const { return slave_; }
  void CloseSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    // An empty value removes the variable, so a variable cannot be set to the empty string; the
    // map keeps the output sorted by name.
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

// Reads both outputs until they close or the deadline passes; false on the deadline.
// A terminal's master reads EIO once every holder of the slave has closed it.
bool Collect(Pipe& out, int errFd, const OutputOptions& output, ProcessResult& result,
             std::chrono::steady_clock::time_point deadline) {
  pollfd fds[2] = {{out.Read(), POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // When the read end was closed before spawning, only stderr is polled.
  int open = out.Read() >= 0 ? 2 : 1;  // poll skips a closed end's -1
  const auto closeOutput = [&] {
    out.CloseRead();
    fds[0].fd = -1;
    --open;
  };
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // left is cut to whole milliseconds, so under 1 ms remaining counts as the deadline.
    if (left.count() <= 0) return false;
    const int ready = poll(fds, 2, static_cast<int>(left.count()));
    // EINTR just polls again; any other poll error ends collection and returns true as if both
    // outputs had closed.
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        // Once the closeAfter text appears in stdout, the parent closes its read end, so the
        // program's later writes meet a pipe with no reader (SIGPIPE or EPIPE).
        if (i == 0 && output.closeAfter && result.out.find(*output.closeAfter) != std::string::npos) {
          closeOutput();
        }
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

// The simulated device's preload library keeps some of its state in static buffers: while one
// thread writes a file (the update history) and another talks to a device, it may say
// "umockdev: failed to map fd to a path" on standard error. That line is the test bed's, never
// the program's, so it is left out of what the program printed.
void DropTestBedLines(std::string& err) {
  static constexpr std::string_view kTestBed = "umockdev: ";
  std::string kept;
  for (std::size_t start = 0; start < err.size();) {
    std::size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    // Only lines that begin with the prefix are dropped, a last line without a newline included;
    // "a\numockdev: x\nb" becomes "a\nb".
    if (std::string_view(err).substr(start, end - start).substr(0, kTestBed.size()) != kTestBed) {
      kept.append(err, start, end - start);
    }
    start = end;
  }
  err = std::move(kept);
}

int ExitCode(int status) {
  // A child killed by a signal reports 128 plus its number, as shells do: SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Asks a stuck program to end, then makes it; its output so far is kept.
void Stop(pid_t pid, ProcessResult& result, std::chrono::seconds limit) {
  result.timedOut = true;
  result.err +=
      "\n[run_process: still running after " + std::to_string(limit.count()) + " s, stopped]\n";
  // SIGTERM first, then up to 500 checks 10 ms apart, about 5 s, before SIGKILL; the final
  // blocking waitpid reaps the child either way.
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result.exitCode = ExitCode(status);
      return;
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  result.exitCode = ExitCode(status);
}

}  // namespace

// Splits on \n only; a trailing newline adds no empty last line, but inner empty lines stay:
// "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> ProcessResult::OutLines() const { return SplitLines(out); }
std::vector<std::string> ProcessResult::ErrLines() const { return SplitLines(err); }

ProcessResult RunProcessWith(const std::vector<std::string>& argv, const RunOptions& options) {
  Pipe outPipe;
  Pipe errPipe;
  std::optional<Terminal> terminal;
  if (options.terminalErr) terminal.emplace();
  // With a terminal, stderr's write end is its slave and errPipe goes unused, though it is still
  // opened.
  const int errWrite = terminal ? terminal->Slave() : errPipe.Write();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads /dev/null, so a program that reads input sees end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const OutputOptions& output = options.output;
  if (output.file) {
    // No O_CREAT, so the output file must already exist.
    posix_spawn_file_actions_addopen(&actions, 1, output.file->c_str(), O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outPipe.Write(), 1);
  }
  posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
  // A reader gone before the start must be gone before the program can write.
  if (output.file || (output.closeAfter && output.closeAfter->empty())) {
    outPipe.CloseRead();
  } else {
    // The child must not inherit the read end: its own copy would keep the pipe from ever losing
    // its last reader.
    posix_spawn_file_actions_addclose(&actions, outPipe.Read());
  }
  posix_spawn_file_actions_addclose(&actions, errPipe.Read());

  std::vector<char*> args;
  // posix_spawn, not posix_spawnp, runs the program, so args[0] is taken as a path without a PATH
  // search.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto environment = MergedEnvironment(options.env);
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("can't start " + argv[0] + ": " + strerror(spawned));
  // Without these closes end of file never arrives, because the parent's own write ends would keep
  // both outputs open until the deadline.
  outPipe.CloseWrite();
  errPipe.CloseWrite();
  if (terminal) terminal->CloseSlave();

  ProcessResult result;
  const int errRead = terminal ? terminal->Master() : errPipe.Read();
  // On time-out DropTestBedLines is skipped, so stderr keeps every line plus the stop note.
  if (!Collect(outPipe, errRead, output, result, std::chrono::steady_clock::now() + options.limit)) {
    Stop(pid, result, options.limit);
    return result;
  }
  int status = 0;
  // Both outputs have closed, but the program may still be running; this blocks until it exits,
  // with no limit.
  waitpid(pid, &status, 0);
  result.exitCode = ExitCode(status);
  DropTestBedLines(result.err);
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         const OutputOptions& output) {
  // The designated initializers leave every other RunOptions field, such as limit and terminalErr,
  // at its default.
  return RunProcessWith(argv, RunOptions{.env = env, .output = output});
}

}  // namespace kelmir::test
