#pragma once
// Windows: the output of the station service, whose lines go to the Application event log, one
// entry each, with their level. A message takes its icon's level (error: the device is left
// incomplete; warning: it failed but is whole; information); every other line is information.
// Each device's lines start with its path, as on the console.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/output.hpp"

namespace kelmir::cli {

class EventLogOutput : public Output {
 public:
  // Entries under this source; an output that can't register it writes nothing.
  explicit EventLogOutput(const std::wstring& source);
  ~EventLogOutput() override;
  EventLogOutput(const EventLogOutput&) = delete;
  EventLogOutput& operator=(const EventLogOutput&) = delete;

  // One entry of this level.
  void Write(MessageIcon level, const std::wstring& text);

  void AppendLog(const std::wstring& line) override { Write(MessageIcon::Information, line); }
  void ShowMessage(const std::wstring& text) override { Write(MessageIcon::Warning, text); }
  void ShowNotice(const Notice& notice) override { Write(notice.icon, notice.Text()); }
  void EnableUpdate(bool) override {}
  void SetProgress(const Progress&) override {}
  void StartTimer() override {}
  void SetTotalBytes(const UpdaterConfig&) override {}
  void SetDevice(const std::wstring&) override {}
  std::unique_ptr<OperatorSurface> ForDevice(const std::wstring& path) override;
  void Listed(const HidInterfaceInfo& device) override;
  void Ended(const UpdateResult&, const std::optional<std::string>&) override {}
  void DeviceEnded(const std::wstring&, const UpdateResult&, const std::string&) override {}
  // The system error of the first entry that could not be written, 0 while none failed.
  int WriteError() const override;

 private:
  struct Source;
  std::unique_ptr<Source> source_;
  mutable std::mutex mutex_;  // the devices' workers write too
  int writeError_ = 0;
};

}  // namespace kelmir::cli
