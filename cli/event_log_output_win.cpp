/*
 * Sends each output line to the Windows Application event log as one entry, through a registered
 * event source whose handle Source owns and releases. Per-device surfaces prefix the device path
 * and funnel into Write, which a mutex serialises because the devices' workers write concurrently.
 * The system error of the first failure is kept for WriteError.
 */
#include "cli/event_log_output.hpp"

#include <windows.h>

#include "cli/devices.hpp"
#include "station_messages.h"  // made by windmc from cli/station_messages.mc

namespace kelmir::cli {
namespace {

// Any level other than error or warning maps to an information entry.
WORD EventType(MessageIcon level) {
  switch (level) {
    case MessageIcon::Error:
      return EVENTLOG_ERROR_TYPE;
    case MessageIcon::Warning:
      return EVENTLOG_WARNING_TYPE;
    case MessageIcon::Information:
      break;
  }
  return EVENTLOG_INFORMATION_TYPE;
}

// One device's lines, each after the device's path.
class DeviceEntries : public OperatorSurface {
 public:
  DeviceEntries(EventLogOutput& log, const std::wstring& path) : log_(log), prefix_(path + L": ") {}
  void AppendLog(const std::wstring& line) override { log_.AppendLog(prefix_ + line); }
  void ShowMessage(const std::wstring& text) override { log_.ShowMessage(prefix_ + text); }
  void ShowNotice(const Notice& notice) override {
    // Only the notice's line gets the device prefix; its advice passes through unchanged.
    log_.ShowNotice({prefix_ + notice.line, notice.advice, notice.icon});
  }
  void EnableUpdate(bool) override {}
  void SetProgress(const Progress&) override {}
  void StartTimer() override {}

 private:
  EventLogOutput& log_;
  std::wstring prefix_;
};

}  // namespace

struct EventLogOutput::Source {
  HANDLE handle = nullptr;
  ~Source() {
    if (handle != nullptr) DeregisterEventSource(handle);
  }
};

EventLogOutput::EventLogOutput(const std::wstring& source) : source_(std::make_unique<Source>()) {
  source_->handle = RegisterEventSourceW(nullptr, source.c_str());
  // After a failed registration the handle stays null, so every later Write returns without
  // writing, and WriteError reports the registration's error.
  if (source_->handle == nullptr) writeError_ = static_cast<int>(GetLastError());
}

EventLogOutput::~EventLogOutput() = default;

// Every entry is the message table's one message, "%1": the line is the whole text.
void EventLogOutput::Write(MessageIcon level, const std::wstring& text) {
  std::lock_guard lock(mutex_);
  if (source_->handle == nullptr) return;
  const wchar_t* strings[] = {text.c_str()};
  // Only the first failure is kept: a later one never overwrites writeError_.
  if (!ReportEventW(source_->handle, EventType(level), 0, KELMIR_STATION_LINE, nullptr, 1, 0,
                    strings, nullptr) &&
      writeError_ == 0) {
    writeError_ = static_cast<int>(GetLastError());
  }
}

std::unique_ptr<OperatorSurface> EventLogOutput::ForDevice(const std::wstring& path) {
  return std::make_unique<DeviceEntries>(*this, path);
}

void EventLogOutput::Listed(const HidInterfaceInfo& device) { AppendLog(ListLine(device)); }

int EventLogOutput::WriteError() const {
  // Locked because device workers may be setting writeError_ at the same moment.
  std::lock_guard lock(mutex_);
  return writeError_;
}

}  // namespace kelmir::cli
