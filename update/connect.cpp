#include "update/connect.hpp"

#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "device/protocol.hpp"
#include "common/log_lines.hpp"
#include "update/operator_texts.hpp"
#include "update/failure_advice.hpp"

namespace kelmir {
namespace {

// The fixed lines for a device not found; with `saysFound`, a device found that did not open
// is told as found, by its node. Returns the line that ends the Connect.
std::wstring ReportNotOpened(OpenResult opened, const DeviceChannel& device,
                             const UpdaterConfig& config, OperatorSurface& surface,
                             KnownDevice known, bool saysFound) {
  const std::string path =
      opened == OpenResult::AccessDenied ? device.DeniedPath() : device.BusyPath();
  const AccessFacts denied = device.DeniedAccess();
  const std::wstring program = config.deviceName + L" Updater";
  const std::wstring reason = NotOpenedReason(opened, path, denied, program);
  const std::wstring found = saysFound ? FoundNotOpenedLine(opened, path) : L"";
  if (!found.empty()) {
    surface.ShowNotice({found, reason, MessageIcon::Warning});
    surface.AppendLog(found);
  } else {
    surface.ShowNotice(NotOpenedNotice(opened, path, denied, known, program));
    surface.AppendLog(L"Can't find device");
  }
  // The log keeps what only this failure can tell: why a present device did not open.
  for (const std::wstring& line : LogLines(reason)) surface.AppendLog(line);
  if (!found.empty()) return found;
  // A device in use is there: its line says what to do, not that it is missing.
  return opened == OpenResult::Busy ? NotOpenedReason(opened, path, {}, program)
                                    : std::wstring(L"Can't find device");
}

}  // namespace

ConnectResult ConnectDevice(DeviceChannel& device, const UpdaterConfig& config,
                            OperatorSurface& surface, const std::function<void()>& opened,
                            KnownDevice known, bool saysFound) {
  ConnectResult out;
  const OpenResult openResult =
      device.OpenDevice(config.vid, config.pid, static_cast<std::uint32_t>(config.timeout));
  if (openResult != OpenResult::Opened) {
    out.failure = ReportNotOpened(openResult, device, config, surface, known, saysFound);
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
