// Which ids match, and the verdict of a search in which no interface opened: the same on every
// platform.
#include "device/hid_device.hpp"

#include <cerrno>
#include <cstring>

namespace kelmir {

bool IdsMatch(std::int32_t requestedVid, std::int32_t requestedPid, std::uint16_t vid,
              std::uint16_t pid) {
  return requestedVid == std::int32_t{vid} && requestedPid == std::int32_t{pid};
}

void OpenFailures::Add(int openError, const std::string& path) {
  Add(openError == EACCES || openError == EPERM, path, std::strerror(openError));
}

void OpenFailures::Add(bool denied, const std::string& path, const std::string& reason) {
  reasons_.push_back(path + ": " + reason);
  if (!denied) {
    otherFailure_ = true;
  } else if (!anyDenied_) {
    anyDenied_ = true;
    deniedPath_ = path;
  }
}

void OpenFailures::AddOther(const std::string& path, const std::string& why) {
  reasons_.push_back(path + ": " + why);
  otherFailure_ = true;
}

void OpenFailures::AddBusy(const std::string& path) {
  reasons_.push_back(path + ": locked by another updater");
  if (busyPath_.empty()) busyPath_ = path;
}

OpenResult OpenFailures::Verdict() const {
  // A device in use is the likeliest reason, and waiting for the other updater is the cure.
  if (!busyPath_.empty()) return OpenResult::Busy;
  return anyDenied_ && !otherFailure_ ? OpenResult::AccessDenied : OpenResult::NotFound;
}

}  // namespace kelmir
