#pragma once
// -v: the channel of the tool, telling on standard error why each open, write and read failed
// and how long the attempt took. The operator's lines stay as they are.

#include <cstdio>
#include <memory>
#include <string>

#include "device/report_channel.hpp"

namespace kelmir::cli {

class VerboseChannel : public DeviceChannel {
 public:
  VerboseChannel(DeviceChannel& inner, std::FILE* out) : inner_(inner), out_(out) {}
  // Owns its inner channel; each line names `device` when it is not empty.
  VerboseChannel(std::unique_ptr<DeviceChannel> inner, std::FILE* out, std::string device)
      : owned_(std::move(inner)), inner_(*owned_), out_(out), prefix_(device.empty() ? "" : device + ": ") {}

  OpenResult OpenDevice(std::int32_t vid, std::int32_t pid, std::uint32_t timeoutMs) override;
  IoResult WriteReport(const Report& report) override;
  IoResult ReadReportWithin(Report& reply, std::uint32_t waitMs) override;
  std::uint32_t TimeoutMs() const override { return inner_.TimeoutMs(); }
  std::chrono::steady_clock::time_point Now() const override { return inner_.Now(); }
  std::vector<std::string> OpenErrors() const override { return inner_.OpenErrors(); }
  std::string DeniedPath() const override { return inner_.DeniedPath(); }
  AccessFacts DeniedAccess() const override { return inner_.DeniedAccess(); }
  std::string BusyPath() const override { return inner_.BusyPath(); }
  HidInterfaceInfo OpenedInterface() const override { return inner_.OpenedInterface(); }

 private:
  void Tell(const char* what, const IoResult& result, std::chrono::steady_clock::time_point began);

  std::unique_ptr<DeviceChannel> owned_;
  DeviceChannel& inner_;
  std::FILE* out_;
  std::string prefix_;
};

}  // namespace kelmir::cli
