#pragma once
// One run of a command against the simulated device: the device behind the emulated interface,
// the replies on their way to the host, and the evidence written when the command has ended.

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devsim/hid_testbed.hpp"
#include "devsim/reply_line.hpp"
#include "devsim/simulated_device.hpp"
#include "devsim/transcript.hpp"

namespace kelmir::devsim {

struct SessionSettings {
  HidIdentity identity;
  bool absent = false;       // no device in the testbed at all
  std::string flashOut;      // empty: no flash file
  std::string transcript;    // empty: no transcript
  std::string timing;        // empty: no timing file
};

// The download phase as the device sees it: from the erase reply leaving to the end command
// arriving, for comparing hosts on the same device.
class DownloadTiming {
 public:
  void ReplySent(const Report& reply);
  void HostReport(const Report& host);
  bool Write(const std::string& path) const;

 private:
  using Clock = std::chrono::steady_clock;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> eraseReplied_;
  std::optional<Clock::time_point> endReceived_;
  long dataReports_ = 0;
};

// Appends the H and D lines of a run to a file, in the order the reports passed.
class TranscriptFile {
 public:
  bool Open(const std::string& path);
  void Add(Direction direction, const Report& report);
  bool Close();  // false when a line could not be written

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

class Session {
 public:
  // Creates the testbed; call BlockForwardedSignals() first, as it starts umockdev's thread.
  Session(SimulatedDevice device, SessionSettings settings);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the transcript and adds the device; false with the reason in `error`.
  bool Prepare(std::string& error);
  // Runs the command under the testbed to its end, then writes the evidence. Gives the
  // command's exit status, 127 when it could not start, 1 when the evidence of a successful
  // run could not be written.
  int Run(const std::vector<std::string>& command);

 private:
  bool OnHostReport(const Report& host);
  bool WriteEvidence();

  SessionSettings settings_;
  TranscriptFile transcript_;
  DownloadTiming timing_;
  std::mutex deviceMutex_;  // the device and the reply line, between umockdev's thread and Run
  SimulatedDevice device_;
  std::optional<ReplyLine> replies_;
  HidTestbed testbed_;  // last: its thread calls into the members above until it is gone
};

// The harness's environment plus the umockdev preload library for the command.
std::vector<std::string> CommandEnvironment();

}  // namespace kelmir::devsim
