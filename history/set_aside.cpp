#include "history/set_aside.hpp"

#include <chrono>
#include <vector>

#include "history/file_kind.hpp"
#include "history/utc_time.hpp"

namespace kelmir {
namespace {

constexpr const char* kSuffixes[] = {"-journal", "-wal", "-shm", ""};

// "20261213T213425.123Z": the time without the colons a Windows name can't hold.
std::string Stamp() {
  std::string stamp;
  for (const char c : FormatUtc(std::chrono::system_clock::now())) {
    if (c != '-' && c != ':') stamp += c;
  }
  return stamp;
}

bool Taken(const std::string& name) {
  for (const char* suffix : kSuffixes) {
    if (LookAt(name + suffix).kind != FileKind::Missing) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> SetAside(const std::string& path, std::string& error) {
  const std::string base = path + ".damaged-" + Stamp();
  std::string aside = base;
  for (int n = 2; Taken(aside); ++n) aside = base + "-" + std::to_string(n);
  // The companions first: a -wal left behind would be read into the new database.
  std::vector<std::string> moved;
  for (const char* suffix : kSuffixes) {
    if (LookAt(path + suffix).kind == FileKind::Missing) continue;
    if (!RenameFile(path + suffix, aside + suffix, error)) {
      std::string ignored;
      for (const std::string& back : moved) (void)RenameFile(aside + back, path + back, ignored);
      return std::nullopt;
    }
    moved.emplace_back(suffix);
  }
  return aside;
}

}  // namespace kelmir
