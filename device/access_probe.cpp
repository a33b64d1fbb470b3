/*
 * Gathers what this system shows about one refused hidraw node: the effective user's name, whether
 * udev tagged it for the seat, the group that may read and write it, and whether this process and
 * the user's account are in that group. Look-ups use the reentrant passwd and group calls with
 * their own 64 KiB buffer. Without such a group, only the path, user and seat tag are filled.
 */
#include "device/access_probe.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "device/udev_handles.hpp"

namespace kelmir {
namespace {

// The reentrant look-ups: workers of update --all may be refused at the same time.
constexpr std::size_t kEntryBuffer = 1 << 16;

std::string UserName() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
  // A failed look-up or a uid with no entry gives an empty name.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return "";
  }
  return entry.pw_name != nullptr ? entry.pw_name : "";
}

bool PrimaryGroupIs(const std::string& user, gid_t group) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
  return getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
         found != nullptr && entry.pw_gid == group;
}

// The effective group counts first. The first getgroups call only sizes the list, and the second
// may return fewer, hence the resize.
bool SessionHolds(gid_t group) {
  if (getegid() == group) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool AccountIn(const group& entry, const std::string& user) {
  // The primary group counts too, since gr_mem lists only supplementary members.
  if (PrimaryGroupIs(user, entry.gr_gid)) return true;
  for (char* const* member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (user == *member) return true;
  }
  return false;
}

// The group that may read and write the node, as udev left it; root's group is no rule's.
std::optional<gid_t> GroupOfNode(const std::string& path) {
  struct stat node {};
  // A failed stat or a node owned by group 0 gives no group.
  if (stat(path.c_str(), &node) != 0 || node.st_gid == 0) return std::nullopt;
  constexpr mode_t kReadWrite = S_IRGRP | S_IWGRP;
  // Both bits are required: mode 0640 gives no group, 0660 does.
  if ((node.st_mode & kReadWrite) != kReadWrite) return std::nullopt;
  return node.st_gid;
}

// Whether udev's database holds this tag for the hidraw node.
bool UdevTagged(const std::string& path, const char* tag) {
  const std::size_t slash = path.rfind('/');
  // The sysname is the last path component: /dev/hidraw3 gives hidraw3.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const UdevContext context(udev_new());
  if (!context || name.empty()) return false;
  const UdevDevice node(
      udev_device_new_from_subsystem_sysname(context.get(), "hidraw", name.c_str()));
  return node && udev_device_has_tag(node.get(), tag) > 0;
}

}  // namespace

bool MayOpenNode(const std::string& path) {
  // AT_EACCESS checks the effective ids. Any error other than a refusal, such as ENOENT, returns
  // true so that the open reports it.
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return true;
  return errno != EACCES && errno != EPERM;
}

AccessFacts ProbeAccess(const std::string& path) {
  AccessFacts facts;
  facts.path = path;
  facts.user = UserName();
  facts.seatAccess = UdevTagged(path, "uaccess");
  const std::optional<gid_t> gid = GroupOfNode(path);
  if (!gid) return facts;
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
  facts.sessionInGroup = SessionHolds(*gid);
  // An unnamed gid is shown by number, and the account counts as a member only when the session
  // holds the group.
  if (getgrgid_r(*gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    facts.group = std::to_string(*gid);  // a group the database does not name
    facts.accountInGroup = facts.sessionInGroup;
    return facts;
  }
  facts.group = entry.gr_name != nullptr ? entry.gr_name : std::to_string(*gid);
  facts.accountInGroup = facts.sessionInGroup || AccountIn(entry, facts.user);
  return facts;
}

}  // namespace kelmir
