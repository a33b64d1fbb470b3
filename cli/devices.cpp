/*
 * Turns HID interface records into tab-separated lines and finds the one device a command means.
 * AwaitDevice blocks only under --wait, until the selection matches something or the limit passes.
 * ChooseDevice then lists the interfaces afresh and returns NoMatch, Chosen with that interface's
 * path, serial and port, or Ambiguous after printing every candidate with ListLine. SummaryLine
 * reuses OutcomeWord, so a success reads the same in both places.
 */
#include "cli/devices.hpp"

#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "device/hid_device.hpp"
#include "device/hidraw_watch.hpp"

namespace kelmir::cli {

std::wstring ListLine(const HidInterfaceInfo& d) {
  // Controls and tabs inside a field are escaped, so a tab in a serial or product name can't shift
  // the columns.
  const auto field = [](const std::wstring& text) { return EscapeControls(text, Tabs::Escape); };
  // The no-access column is added only for an interface this user can't open, so such a line has
  // one more field than the others.
  return FormatWide(L"%s\t%04x:%04x\t%s\t%s\t%s\t%s%s", field(Utf8ToWide(d.path)).c_str(),
                    d.vendorId, d.productId, field(d.serial).c_str(),
                    field(d.manufacturer).c_str(), field(d.product).c_str(),
                    field(Utf8ToWide(d.port)).c_str(), d.mayOpen ? L"" : L"\tno-access");
}

std::wstring SummaryLine(const HidInterfaceInfo& d, const UpdateResult& result) {
  const auto field = [](const std::wstring& text) { return EscapeControls(text, Tabs::Escape); };
  // A failure shows its own line in place of the word "failed".
  const std::wstring outcome = result.outcome == UpdateOutcome::Succeeded
                                  ? Utf8ToWide(OutcomeWord(result))
                                  : result.failure;
  return field(Utf8ToWide(d.path)) + L"\t" + field(d.serial) + L"\t" + field(Utf8ToWide(d.port)) +
         L"\t" + outcome;
}

std::string OutcomeWord(const UpdateResult& result) {
  if (result.outcome != UpdateOutcome::Succeeded) return "failed";
  return result.skipped ? "skipped" : "updated";
}

void AwaitDevice(const UpdaterConfig& config, const DeviceChoice& choice, EventSink& sink) {
  if (!choice.wait) return;
  const auto present = [&](const InterfaceList& list) {
    return !Selected(list, choice.selection).empty();
  };
  // Checked once before waiting, so a device already present skips both the message and the wait.
  if (present(ListInterfaces(config.vid, config.pid))) return;
  sink.ShowMessage(L"Waiting for device\u2026");
  (void)WaitForInterfaces(config.vid, config.pid, present, choice.waitLimit);
}

Choice ChooseDevice(const UpdaterConfig& config, const DeviceSelection& selection, EventSink& sink,
                    DeviceSelection& chosen) {
  const auto matches = Selected(ListInterfaces(config.vid, config.pid), selection);
  if (matches.empty()) return Choice::NoMatch;
  // With two matches, both lines are shown, then "2 devices match: …", and nothing is chosen.
  if (matches.size() > 1) {
    for (const HidInterfaceInfo& m : matches) sink.ShowMessage(ListLine(m));
    sink.ShowMessage(FormatWide(
        L"%d devices match: choose one with --device PATH, --serial TEXT or --port PATH, or update "
        L"them all with update --all",
        static_cast<int>(matches.size())));
    return Choice::Ambiguous;
  }
  // `chosen` is written only here; on NoMatch or Ambiguous it keeps whatever the caller passed in.
  chosen = {matches.front().path, matches.front().serial, matches.front().port};
  return Choice::Chosen;
}

}  // namespace kelmir::cli
