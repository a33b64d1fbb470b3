/*
 * Turns an attempt into a history record and appends it, so that a store failure or a repair costs
 * only warning lines on the attempt's sink. MakeUpdateRecord copies the subject and the result
 * into the record, converting wide text to UTF-8. Record opens a store, appends, reports any
 * repair, then either wakes the recorded callback or logs why the write failed. HistoryObserver
 * calls Record only for attempts that reached a device.
 */
#include "update/update_history.hpp"

#include <chrono>

#include "common/text.hpp"
#include "common/user_name.hpp"
#include "history/history_store.hpp"
#include "history/utc_time.hpp"

namespace kelmir {
namespace {

// Keeps absence apart from an empty string, so a version that was never read stays absent in the
// record.
std::optional<std::string> Utf8(const std::optional<std::wstring>& text) {
  if (!text) return std::nullopt;
  return WideToUtf8(*text);
}

// Paths and reasons from the store are escaped of control characters before they appear in a log
// line.
std::wstring Shown(const std::string& text) { return EscapeControls(Utf8ToWide(text)); }

// What was done to a history that could not be used as it was; empty when nothing was.
std::wstring RepairLine(const std::string& path, const HistoryRepair& repair) {
  switch (repair.kind) {
    case HistoryRepair::Kind::None:
      return {};
    case HistoryRepair::Kind::Mended:
      return L"Warning: the update history " + Shown(path) + L" had a damaged header (" +
             Shown(repair.why) + L"): mended, its records kept";
    case HistoryRepair::Kind::SetAside:
      return L"Warning: the update history " + Shown(path) + L" could not be used (" +
             Shown(repair.why) + L"): set aside as " + Shown(repair.aside) +
             L", a new one started";
  }
  return {};
}

}  // namespace

UpdateRecord MakeUpdateRecord(const UpdateSubject& subject, const UpdateResult& result,
                              const std::string& frontEnd, const std::string& user) {
  UpdateRecord r;
  r.startedAt = FormatUtc(result.startedAt);
  r.endedAt = FormatUtc(result.endedAt);
  r.durationMs = result.elapsedMs;
  r.frontEnd = frontEnd;
  r.user = user;
  r.devicePath = subject.device.path;
  r.serial = WideToUtf8(subject.device.serial);
  r.port = subject.device.port;
  r.product = WideToUtf8(subject.device.product);
  r.imageName = subject.image.name;
  r.imageSize = subject.image.size;
  r.imageSha256 = subject.image.sha256;
  r.versionsBefore = Utf8(result.versionsBefore);
  r.versionsAfter = Utf8(result.versionsAfter);
  r.versionsImage = Utf8(result.versionsImage);
  r.succeeded = result.outcome == UpdateOutcome::Succeeded;
  r.skipped = result.skipped;
  r.failure = WideToUtf8(result.failure);
  // Zero stands for no numbered failure, so the record's field keeps its default unless a number
  // was set.
  if (result.failureNumber != 0) r.failureNumber = result.failureNumber;
  r.interrupted = result.interrupted;
  return r;
}

UpdateHistory::UpdateHistory(std::string frontEnd, std::string path,
                             std::function<void()> recorded)
    : frontEnd_(std::move(frontEnd)),
      user_(CurrentUserName()),
      path_(std::move(path)),
      recorded_(std::move(recorded)) {}

void UpdateHistory::Record(const UpdateSubject& subject, const UpdateResult& result,
                           EventSink& sink) const {
  // The store exists only for this call.
  HistoryStore store(path_);
  const bool written = store.Append(MakeUpdateRecord(subject, result, frontEnd_, user_));
  // A repair is reported even when the append then failed, and its line comes before the failure
  // line.
  if (const std::wstring repair = RepairLine(path_, store.Repair()); !repair.empty()) {
    sink.AppendLog(repair);
  }
  if (written) {
    // The wake-up follows only a record that was actually written, and runs on the calling thread.
    if (recorded_) recorded_();
    return;
  }
  sink.AppendLog(L"Warning: the update history was not written to " + Shown(path_) + L": " +
                 Shown(store.Error()));
}

void HistoryObserver::OnEnded(const AttemptEnd& end) {
  if (!end.deviceTried) return;  // never went to a device: waiting, or a choice refused
  history_.Record({end.device, image_}, end.result, warnings_);
}

}  // namespace kelmir
