#include "devsim/child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace kelmir::devsim {
namespace {

sigset_t ForwardedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGCHLD);
  return set;
}

sigset_t g_originalMask;

std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* Get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

void BlockForwardedSignals() {
  const sigset_t set = ForwardedSignals();
  pthread_sigmask(SIG_BLOCK, &set, &g_originalMask);
}

int StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string& error) {
  SpawnAttributes attributes;
  sigset_t defaults = ForwardedSignals();
  // Our libraries ignore SIGPIPE in this process; COMMAND starts with the default, as without us.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attributes.Get(), &g_originalMask);
  posix_spawnattr_setsigdefault(attributes.Get(), &defaults);
  posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args = CStrings(argv);
  std::vector<char*> env = CStrings(environment);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, args[0], nullptr, attributes.Get(), args.data(), env.data());
  if (result != 0) {
    error = "cannot run " + argv[0] + ": " + std::strerror(result);
    return -1;
  }
  return pid;
}

int WaitForChild(int pid) {
  const sigset_t set = ForwardedSignals();
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      continue;
    }
    if (done < 0 && errno != EINTR) return 127;
    siginfo_t info{};
    const int signal = sigwaitinfo(&set, &info);
    if (signal == SIGINT || signal == SIGTERM) kill(pid, signal);
  }
}

}  // namespace kelmir::devsim
