/*
 * Looks up the effective user's login name in the password database with the reentrant call.
 */
#include "common/user_name.hpp"

#include <pwd.h>
#include <unistd.h>

namespace kelmir {

std::string CurrentUserName() {
  const uid_t uid = geteuid();
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  // No entry, or a lookup error such as an entry too large for the buffer, gives this numeric
  // form.
  return "uid " + std::to_string(uid);
}

}  // namespace kelmir
