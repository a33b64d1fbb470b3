#include "update/connect.hpp"

#include "common/text.hpp"
#include "device/protocol.hpp"

namespace kelmir {
namespace {

// What the operator can do when a matching device did not open; empty when nothing is known.
std::wstring OpenFailureReason(OpenResult opened, const DeviceChannel& device) {
  if (opened == OpenResult::AccessDenied) {
    return FormatWide(L"The device %s is present, but this user may not open it. The udev "
                      L"rule 70-kelmir.rules, installed by the kelmir package, gives access; "
                      L"once it is installed, unplug and replug the device.",
                      EscapeControls(Utf8ToWide(device.DeniedPath())).c_str());
  }
  if (opened == OpenResult::Busy) {
    return FormatWide(
        L"The device %s is in use by another updater: let it finish, then connect again",
        EscapeControls(Utf8ToWide(device.BusyPath())).c_str());
  }
  return {};
}

void ReportNotOpened(OpenResult opened, const DeviceChannel& device, OperatorSurface& surface) {
  const std::wstring reason = OpenFailureReason(opened, device);
  // A present but refused device gets its reason in the box too, after the usual text.
  const bool inBox = opened == OpenResult::AccessDenied;
  surface.ShowMessage(inBox ? L"Can't find device, Please connect device!\n\n" + reason
                            : L"Can't find device, Please connect device!");
  surface.AppendLog(L"Can't find device");
  if (!reason.empty()) surface.AppendLog(reason);
}

}  // namespace

ConnectResult ConnectDevice(DeviceChannel& device, const UpdaterConfig& config,
                            OperatorSurface& surface, const std::function<void()>& opened) {
  ConnectResult out;
  const OpenResult openResult =
      device.OpenDevice(config.vid, config.pid, static_cast<std::uint32_t>(config.timeout));
  if (openResult != OpenResult::Opened) {
    ReportNotOpened(openResult, device, surface);
    // A device in use is there: its line says what to do, not that it is missing.
    out.failure = openResult == OpenResult::Busy ? OpenFailureReason(openResult, device)
                                                 : std::wstring(L"Can't find device");
    return out;
  }
  if (opened) opened();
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
