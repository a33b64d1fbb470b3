#pragma once
// Finding the device a command means: listing, waiting, choosing by path or serial, and refusing
// to guess among several.

#include <chrono>
#include <optional>

#include "common/sink.hpp"
#include "config/updater_config.hpp"
#include "device/selection.hpp"
#include "update/update_result.hpp"

namespace kelmir::cli {

struct DeviceChoice {
  DeviceSelection selection;
  bool wait = false;
  std::optional<std::chrono::milliseconds> waitLimit;  // none: without limit
};

// One tab-separated line per interface: path, vid:pid, serial, manufacturer, product, port.
std::wstring ListLine(const HidInterfaceInfo& device);

// How an attempt ended, in one word: `updated`, `skipped` or `failed`.
std::string OutcomeWord(const UpdateResult& result);

// A device's line at the end of its update among several: path, serial, port, and `updated`,
// `skipped` or the line that ended the update.
std::wstring SummaryLine(const HidInterfaceInfo& device, const UpdateResult& result);

// With --wait, waits until an interface the selection takes is present ("Waiting for device…"
// once), or the limit passed: what is present is chosen after it either way.
void AwaitDevice(const UpdaterConfig& config, const DeviceChoice& choice, EventSink& sink);

enum class Choice { Chosen, NoMatch, Ambiguous };

// The one interface the selection takes, in `chosen` (its path and serial). Ambiguous after
// printing the candidates and how to choose; NoMatch when none is present.
Choice ChooseDevice(const UpdaterConfig& config, const DeviceSelection& selection, EventSink& sink,
                    DeviceSelection& chosen);

}  // namespace kelmir::cli
