#include "update/connect.hpp"

#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "device/protocol.hpp"
#include "common/log_lines.hpp"
#include "update/operator_texts.hpp"
#include "update/failure_advice.hpp"

namespace kelmir {
namespace {

void ReportNotOpened(OpenResult opened, const DeviceChannel& device, OperatorSurface& surface,
                     KnownDevice known) {
  const std::string path =
      opened == OpenResult::AccessDenied ? device.DeniedPath() : device.BusyPath();
  const AccessFacts denied = device.DeniedAccess();
  surface.ShowNotice(NotOpenedNotice(opened, path, denied, known));
  surface.AppendLog(L"Can't find device");
  // The log keeps what only this failure can tell: why a present device did not open.
  for (const std::wstring& line : LogLines(NotOpenedReason(opened, path, denied))) {
    surface.AppendLog(line);
  }
}

}  // namespace

ConnectResult ConnectDevice(DeviceChannel& device, const UpdaterConfig& config,
                            OperatorSurface& surface, const std::function<void()>& opened,
                            KnownDevice known) {
  ConnectResult out;
  const OpenResult openResult =
      device.OpenDevice(config.vid, config.pid, static_cast<std::uint32_t>(config.timeout));
  if (openResult != OpenResult::Opened) {
    ReportNotOpened(openResult, device, surface, known);
    // A device in use is there: its line says what to do, not that it is missing.
    out.failure = openResult == OpenResult::Busy ? NotOpenedReason(openResult, device.BusyPath())
                                                 : std::wstring(L"Can't find device");
    return out;
  }
  if (opened) opened();
  const SendResult result = SendCommand(device, kStartSpec, BuildCommandReport(Command::Start),
                                        config.retryCount, surface);
  if (!result.accepted) {
    out.failure = FormatWide(kStartSpec.exhausted.text, kStartSpec.exhausted.number);
    out.failureNumber = kStartSpec.exhausted.number;
    out.cause = result.cause;
    out.reason = result.reason;
    surface.AppendLog(out.failure);
    surface.ShowNotice({out.failure, ConnectAdvice(out.cause, known), MessageIcon::Warning});
    return out;
  }
  out.connected = true;
  out.versions = FormatVersionList(result.reply, config.sections.size());
  surface.AppendLog(L"Current Device Version: FW " + out.versions);
  return out;
}

}  // namespace kelmir
