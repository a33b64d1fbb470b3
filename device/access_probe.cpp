#include "device/access_probe.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

namespace kelmir {
namespace {

// The reentrant look-ups: workers of update --all may be refused at the same time.
constexpr std::size_t kEntryBuffer = 1 << 16;

std::string UserName() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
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
  if (PrimaryGroupIs(user, entry.gr_gid)) return true;
  for (char* const* member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (user == *member) return true;
  }
  return false;
}

bool NodeGivenTo(const std::string& path, gid_t group) {
  struct stat node {};
  if (stat(path.c_str(), &node) != 0) return false;
  constexpr mode_t kReadWrite = S_IRGRP | S_IWGRP;
  return node.st_gid == group && (node.st_mode & kReadWrite) == kReadWrite;
}

}  // namespace

std::vector<std::string> UdevRuleFolders() {
  return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
          "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
}

bool RuleGivesGroup(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::ifstream rule(folder + "/" + kUdevRuleName);
    if (!rule) continue;
    // The first one found is the one udev reads; an older rule without the group counts as none.
    const std::string text{std::istreambuf_iterator<char>(rule), {}};
    return text.find(std::string("GROUP=\"") + kDeviceGroup + "\"") != std::string::npos;
  }
  return false;
}

bool MayOpenNode(const std::string& path) {
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return true;
  return errno != EACCES && errno != EPERM;
}

AccessFacts ProbeAccess(const std::string& path) {
  AccessFacts facts;
  facts.path = path;
  facts.user = UserName();
  facts.ruleInstalled = RuleGivesGroup(UdevRuleFolders());
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(kEntryBuffer);
  if (getgrnam_r(kDeviceGroup, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return facts;
  }
  facts.sessionInGroup = SessionHolds(entry.gr_gid);
  facts.accountInGroup = facts.sessionInGroup || AccountIn(entry, facts.user);
  facts.nodeInGroup = NodeGivenTo(path, entry.gr_gid);
  return facts;
}

}  // namespace kelmir
