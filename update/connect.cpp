#include "update/connect.hpp"

#include "common/text.hpp"
#include "device/protocol.hpp"
#include "presenter/operator_texts.hpp"

namespace kelmir {
namespace {

void ReportNotOpened(OpenResult opened, const DeviceChannel& device, OperatorSurface& surface) {
  const std::string path =
      opened == OpenResult::AccessDenied ? device.DeniedPath() : device.BusyPath();
  surface.ShowMessage(NotOpenedBox(opened, path));
  surface.AppendLog(L"Can't find device");
  if (const std::wstring reason = NotOpenedReason(opened, path); !reason.empty()) {
    surface.AppendLog(reason);
  }
}

}  // namespace

ConnectResult ConnectDevice(DeviceChannel& device, const UpdaterConfig& config,
                            OperatorSurface& surface) {
  ConnectResult out;
  const OpenResult opened =
      device.OpenDevice(config.vid, config.pid, static_cast<std::uint32_t>(config.timeout));
  if (opened != OpenResult::Opened) {
    ReportNotOpened(opened, device, surface);
    out.failure = L"Can't find device";
    return out;
  }
  const SendResult result = SendCommand(device, kStartSpec, BuildCommandReport(Command::Start),
                                        config.retryCount, surface);
  if (!result.accepted) {
    out.failure = FormatWide(kStartSpec.exhausted.text, kStartSpec.exhausted.number);
    out.failureNumber = kStartSpec.exhausted.number;
    surface.AppendLog(out.failure);
    surface.ShowMessage(out.failure);
    return out;
  }
  out.connected = true;
  out.versions = FormatVersionList(result.reply, config.sections.size());
  surface.AppendLog(L"Current Device Version: FW " + out.versions);
  return out;
}

}  // namespace kelmir
