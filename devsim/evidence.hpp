#pragma once
// What a run leaves behind for each device: the report transcript, the download timing and the
// flash.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/report_channel.hpp"
#include "devsim/transcript.hpp"

namespace kelmir::devsim {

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

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kelmir::devsim
