#include "devsim/child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelmir::devsim {
namespace {

sigset_t ForwardedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGCHLD);
  return set;
}

sigset_t g_originalMask;
bool g_tookTerminal = false;

// Takes the terminal back from the command's group; we are in the background until then.
void ReturnTerminal() {
  if (!g_tookTerminal) return;
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  tcsetpgrp(STDIN_FILENO, getpgrp());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  g_tookTerminal = false;
}

std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The terminal's foreground group is ours: a Ctrl-C typed there would reach us and the command.
bool OwnsTerminal() { return isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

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
  // The command gets a process group of its own, and the terminal's foreground when we had it:
  // a signal the terminal sends to its foreground group then reaches the command once, never
  // also through us. Signals sent to us alone are passed on.
  posix_spawnattr_setpgroup(attributes.Get(), 0);
  SpawnActions actions;
  g_tookTerminal = OwnsTerminal();
  if (g_tookTerminal) posix_spawn_file_actions_addtcsetpgrp_np(actions.Get(), STDIN_FILENO);
  posix_spawnattr_setflags(attributes.Get(),
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::vector<char*> args = CStrings(argv);
  std::vector<char*> env = CStrings(environment);
  pid_t pid = -1;
  const int result =
      posix_spawnp(&pid, args[0], actions.Get(), attributes.Get(), args.data(), env.data());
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
      ReturnTerminal();
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      continue;
    }
    if (done < 0 && errno != EINTR) {
      ReturnTerminal();
      return 127;
    }
    siginfo_t info{};
    const int signal = sigwaitinfo(&set, &info);
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) kill(pid, signal);
  }
}

}  // namespace kelmir::devsim
