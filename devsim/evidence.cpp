/*
 * Records what a run leaves behind. Each writer guards its stream or its times with its own mutex,
 * so umockdev's thread and the others can call it together. TranscriptFile streams lines while the
 * run goes on. DownloadTiming only stamps times and counts until Write turns them into a file.
 */
#include "devsim/evidence.hpp"

#include "device/protocol.hpp"

namespace kelmir::devsim {

bool TranscriptFile::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  out_.open(path, std::ios::trunc);
  return static_cast<bool>(out_);
}

void TranscriptFile::Add(Direction direction, const Report& report) {
  std::lock_guard lock(mutex_);
  // Each line at once: a test may watch the transcript while the run goes on.
  if (out_.is_open()) out_ << TranscriptLine(direction, report) << '\n' << std::flush;
}

bool TranscriptFile::Close() {
  std::lock_guard lock(mutex_);
  // A transcript never opened has nothing to lose, so closing it counts as success; Add drops
  // lines in that case.
  if (!out_.is_open()) return true;
  out_.close();
  return static_cast<bool>(out_);
}

void DownloadTiming::ReplySent(const Report& reply) {
  std::lock_guard lock(mutex_);
  // Only the first accepted erase reply starts the clock, so a reply sent again leaves it
  // unchanged.
  if (reply[3] == AcceptedCode(Command::Erase) && !eraseReplied_) eraseReplied_ = Clock::now();
}

void DownloadTiming::HostReport(const Report& host) {
  std::lock_guard lock(mutex_);
  if (host[3] == static_cast<std::uint8_t>(Command::Data)) ++dataReports_;
  if (host[3] == static_cast<std::uint8_t>(Command::End) && !endReceived_) endReceived_ = Clock::now();
}

bool DownloadTiming::Write(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::ofstream out(path, std::ios::trunc);
  // Without both stamps, for example when no end command arrived, only the report count is
  // written.
  if (eraseReplied_ && endReceived_) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*endReceived_ - *eraseReplied_);
    out << "download_us " << us.count() << "\n";
  }
  out << "data_reports " << dataReports_ << "\n";
  out.close();
  return static_cast<bool>(out);
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace kelmir::devsim
