#pragma once
// The bootloader's side of the report protocol: answers each host report as the device would
// and keeps the flash it programs. Pure; the caller moves the reports.

#include <cstdint>
#include <optional>
#include <vector>

#include "config/updater_config.hpp"
#include "device/report_channel.hpp"

namespace kelmir::devsim {

class Bootloader {
 public:
  // versions: the version byte of each configured section before any download.
  Bootloader(const UpdaterConfig& config, std::vector<std::uint8_t> versions);

  // The reply to one host report; the state changes only when the report is accepted.
  // A report with a wrong signature or an unknown code gets that code + 0x20.
  Report Answer(const Report& host);

  // Power lost: the flash and the versions stay, the download under way is forgotten, so data
  // reports are refused until the next erase.
  void Restart();

  // Flash from address 0 to the end of the highest section; 0xFF where nothing was written.
  const std::vector<std::uint8_t>& Flash() const { return flash_; }
  const std::vector<std::uint8_t>& Versions() const { return versions_; }

 private:
  struct SectionState {
    std::int64_t start = 0;  // flash address
    std::int64_t size = 0;
    std::int64_t versionAddress = -1;  // flash address of the version byte; -1 outside flash
    std::uint32_t nextSequence = 0;
    std::vector<bool> received;  // one flag per 16-byte data report
  };

  bool AcceptData(const Report& host);
  bool DownloadComplete() const;
  // The version byte of each section as the flash now holds it.
  std::vector<std::uint8_t> WrittenVersions() const;
  void Erase();

  std::uint32_t blockCount_;
  std::vector<SectionState> sections_;
  std::vector<std::uint8_t> flash_;
  std::vector<std::uint8_t> versions_;
  bool erased_ = false;
  std::optional<Report> lastData_;  // the last accepted data report, accepted again if repeated
};

// Flash address one past the highest configured section (0 when there is none).
std::int64_t FlashEnd(const UpdaterConfig& config);

// A reply with the reply signature and this code, zero from byte 4 on.
Report MakeReply(std::uint8_t code);

}  // namespace kelmir::devsim
