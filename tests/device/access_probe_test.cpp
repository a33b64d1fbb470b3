#include "device/access_probe.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelmir {
namespace {

namespace fs = std::filesystem;

// A node as list and the diagnosis see it, for an unprivileged user in the device group.
struct NodeAccess {
  const char* name;
  bool ownedByUser;  // else root's; the device group's either way
  mode_t mode;
  bool mayOpen;      // list leaves out "no-access"
  bool givenToGroup;  // the diagnosis names the node's group
};

constexpr uid_t kUser = 65534;  // nobody: exists on every system, owns nothing
constexpr int kCantSwitch = 77;

// Runs `check` in a child that has become kUser, with the device group as its only group; its
// exit status, kCantSwitch when it could not become that user.
int AsUnprivilegedUser(gid_t group, const std::function<bool()>& check) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(kUser) != 0) _exit(kCantSwitch);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Root opens every node, so these cases run as another user, on real nodes: a character device
// (where mknod is allowed) and a FIFO. Read alone is no access: an update writes.
TEST(NodeAccess, ReadOnlyIsNoAccessForAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user and to own the nodes";
  const group* devices = getgrnam("plugdev");
  if (devices == nullptr) GTEST_SKIP() << "no group plugdev on this system";
  const gid_t group = devices->gr_gid;
  const NodeAccess cases[] = {
      {"0644", false, 0644, false, false},
      {"0640", false, 0640, false, false},
      {"0600", false, 0600, false, false},
      {"0660", false, 0660, true, true},
      {"0666", false, 0666, true, true},
      {"own_0600", true, 0600, true, false},
      {"own_0400", true, 0400, false, false},
  };
  const fs::path root = fs::path(::testing::TempDir()) / "node-access";
  fs::remove_all(root);
  fs::create_directories(root);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  for (const bool character : {true, false}) {
    for (const NodeAccess& c : cases) {
      const std::string node = (root / (std::string(character ? "chr-" : "fifo-") + c.name)).string();
      SCOPED_TRACE(node);
      const int made = character ? mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3))
                                 : mkfifo(node.c_str(), 0600);
      if (made != 0 && character) continue;  // no mknod in this container
      ASSERT_EQ(made, 0);
      ASSERT_EQ(chown(node.c_str(), c.ownedByUser ? kUser : 0, group), 0);
      ASSERT_EQ(chmod(node.c_str(), c.mode), 0);
      const int status = AsUnprivilegedUser(group, [&] {
        const bool mayOpen = MayOpenNode(node);
        const bool given = ProbeAccess(node).group == "plugdev";
        if (mayOpen != c.mayOpen || given != c.givenToGroup) {
          std::fprintf(stderr, "may open %d, given to the group %d\n", mayOpen, given);
          return false;
        }
        return true;
      });
      if (status == kCantSwitch) GTEST_SKIP() << "can't become user " << kUser;
      EXPECT_EQ(status, 0);
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace kelmir
