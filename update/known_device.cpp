#include "update/known_device.hpp"

#include <algorithm>

#include "common/catalog.hpp"
#include "device/protocol.hpp"

namespace kelmir {
namespace {

Flash Worse(Flash a, Flash b) { return std::max(a, b); }

}  // namespace

KnownDevice KnownAfter(KnownDevice before, const UpdateResult& result) {
  if (result.outcome == UpdateOutcome::Succeeded) return {Flash::Complete, false};
  if (result.outcome != UpdateOutcome::Failed) return before;
  const bool left = result.cause == FailureCause::Disconnected;
  if (result.interrupted) {
    // Stopped before the erase: nothing changed; after it: the download is cut short.
    if (result.failure != kInterruptedAfterErase) return before;
    return {Worse(before.flash, Flash::PartlyWritten), left};
  }
  const int n = result.failureNumber;
  if (n == kStartSpec.exhausted.number) return {before.flash, false};
  if (n == kEraseSpec.exhausted.number) {
    // A device that left after its update took the complete image with it: the erase that
    // found it gone never reached it.
    if (left && before.flash == Flash::Complete) return {Flash::Complete, true};
    return {Worse(before.flash, Flash::MaybeErased), left};
  }
  if (n == kDataSpec.exhausted.number) return {Worse(before.flash, Flash::PartlyWritten), left};
  // Only an attempt that wrote the whole image replaces what an earlier one left.
  if (n == kGetVersionSpec.exhausted.number || n == kEndSpec.exhausted.number) {
    return {Flash::NotEnded, left};
  }
  // Nothing was sent (no device found, or it is in use).
  return before;
}

KnownDevice KnownAfterConnect(KnownDevice before, bool found) { return {before.flash, !found}; }

bool Incomplete(KnownDevice known) {
  return known.flash != Flash::Untouched && known.flash != Flash::Complete;
}

std::wstring StateSentence(KnownDevice known) {
  switch (known.flash) {
    case Flash::Untouched: return {};
    case Flash::Complete: return known.gone ? Tr(Text::StateLeftAfterUpdate) : L"";
    case Flash::NotEnded: return Tr(Text::StateNotEnded);
    case Flash::MaybeErased: return Tr(Text::StateMaybeErased);
    case Flash::PartlyWritten: return Tr(Text::StatePartlyWritten);
  }
  return {};
}

}  // namespace kelmir
