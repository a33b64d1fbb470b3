#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelmir::cli {

// The tool's exit statuses, mapped here only.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// A station that can't start: its image can't be read or fails its checks, or its description
// can't be loaded. systemd's "not configured" status, at which the service's restarts stop.
inline constexpr int kExitNotConfigured = 6;
// sync: records the server refused for their data are set aside, and nothing else waits.
inline constexpr int kExitSetAside = 3;

struct Options {
  bool debug = false;
  std::string configFile;
  std::string command;
  std::string image;
  std::string devicePath;  // --device
  std::string serial;      // --serial, as typed (UTF-8)
  std::string port;        // --port
  bool wait = false;       // --wait, or --wait=SECONDS above 0
  double waitSeconds = 0;  // --wait=SECONDS; 0: without limit
  bool all = false;        // update --all
  bool verbose = false;    // -v: why opens, writes, reads and image loads failed, on stderr
  bool json = false;       // --json: JSON Lines events on standard output
  bool quiet = false;      // -q: only failures, advice and the result
  bool noProgress = false; // --no-progress: no progress line even on a terminal
  bool skipCurrent = false; // --skip-current: leave a device at the image's versions alone
  std::string since;       // history --since
  std::int64_t limit = -1; // history --limit, 1 or more; -1: all
  std::string historyFile; // history --file; empty: the user's own
  bool once = false;       // sync --once
  bool status = false;     // sync --status
  std::string serverConfig;  // --server-config; empty: the system-wide file
  std::vector<std::pair<std::string, std::string>> server;  // libpq keyword, value
  bool serverHistory = false; // history --server: the central history
  std::string imageFilter; // history --image: a SHA-256 or a file name
  std::string station;     // history --station: a station's login

  bool operator==(const Options&) const = default;
};

int Run(const Options& options);

// A command other than history with its output going to `sink` (the Windows station service's
// event log, say); its exit status.
class Output;
int RunWith(const Options& options, Output& sink);

}  // namespace kelmir::cli
