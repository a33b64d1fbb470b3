/*
 * Turns the updater's events into JSON Lines. A JsonSurface keeps one device's progress and last
 * line under its own mutex, and hands finished objects to the shared JsonWriter. The writer
 * serialises and flushes each object under its lock and keeps the first write error. JsonSink
 * forwards run-wide calls to a surface that has no device, and makes one surface per device that
 * shares the same writer and clock. Progress is thinned out, and any progress held back is emitted
 * before that device's next line or result, so the stream stays in order.
 */
#include "cli/json_sink.hpp"

#include <algorithm>
#include <cerrno>

#include "cli/json_events.hpp"
#include "common/text.hpp"
#include "config/image_layout.hpp"

namespace kelmir::cli {
namespace {

using Json = nlohmann::ordered_json;

Json Text(const std::wstring& text) { return WideToUtf8(text); }

Json Device(const std::optional<std::wstring>& device) {
  return device ? Text(*device) : Json(nullptr);
}

Json OptionalText(const std::optional<std::wstring>& text) {
  return text ? Text(*text) : Json(nullptr);
}

// `failure` is what a failed procedure ended with when its result holds no line of its own.
Json ResultEvent(const std::optional<std::wstring>& device, const std::optional<std::string>& port,
                 const UpdateResult& result, const std::wstring& fallback) {
  // Only Succeeded counts as ok. A skipped update is ok with `skipped` true, and any other outcome
  // gets a failure object.
  const bool ok = result.outcome == UpdateOutcome::Succeeded;
  Json failure = nullptr;
  if (!ok) {
    // If the result has no failure line, the caller's fallback is used. JsonSurface passes the
    // last line it showed, and DeviceEnded passes result.failure itself, so an empty line stays
    // empty there. A failure number of 0 and an empty reason both become null.
    failure = {{json::kText, Text(result.failure.empty() ? fallback : result.failure)},
               {json::kNumber, result.failureNumber != 0 ? Json(result.failureNumber) : Json(nullptr)},
               {json::kReason, result.reason.empty() ? Json(nullptr) : Json(result.reason)}};
  }
  return {{json::kEvent, json::kResult},
          {json::kDeviceKey, Device(device)},
          {json::kPort, port ? Json(*port) : Json(nullptr)},
          {json::kOk, ok},
          {json::kSkipped, result.skipped},
          {json::kFailure, failure},
          {json::kVersions,
           {{json::kBefore, OptionalText(result.versionsBefore)},
            {json::kAfter, OptionalText(result.versionsAfter)},
            {json::kImageVersions, OptionalText(result.versionsImage)}}},
          {json::kElapsedMs, result.elapsedMs},
          {json::kInterrupted, result.interrupted}};
}

}  // namespace

void JsonWriter::Emit(const nlohmann::ordered_json& event) {
  // Texts are UTF-8 already; a stray byte is replaced rather than ending the line.
  const std::string line =
      event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
  std::lock_guard lock(mutex_);
  // errno is cleared first so that a short write or failed flush that sets no errno is reported as
  // EIO rather than as a stale value. Only the first error is kept.
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), stream_) == line.size() &&
                       std::fflush(stream_) == 0;
  if (!written && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
}

int JsonWriter::WriteError() const {
  std::lock_guard lock(mutex_);
  return writeError_;
}

JsonSurface::JsonSurface(JsonWriter& writer, std::optional<std::wstring> device,
                         std::int64_t totalBytes, Clock clock)
    : writer_(writer),
      clock_(std::move(clock)),
      device_(std::move(device)),
      totalBytes_(totalBytes) {}

void JsonSurface::SetDevice(std::wstring path) {
  std::lock_guard lock(mutex_);
  device_ = std::move(path);
}

void JsonSurface::SetTotalBytes(std::int64_t totalBytes) {
  std::lock_guard lock(mutex_);
  totalBytes_ = totalBytes;
}

void JsonSurface::StartTimer() {
  std::lock_guard lock(mutex_);
  startTick_ = clock_();
  written_ = 0;
  anyShown_ = false;
  held_ = false;
}

void JsonSurface::SetProgress(const Progress& progress) {
  std::lock_guard lock(mutex_);
  written_ = progress.written;
  // A total of 0 or less keeps the one already known, which usually comes from the configuration.
  if (progress.total > 0) totalBytes_ = progress.total;
  // Out-of-range values are clamped, so -5 becomes 0 and 1200 becomes 1000.
  permille_ = std::clamp(progress.permille, 0, 1000);
  held_ = true;
  // Tick differences are unsigned, so they stay right when the 32-bit clock wraps. Example: last
  // shown at 340 permille at tick 5000; an update at 345 at tick 5050 is held back; one at 350 at
  // tick 5060 is emitted by the 1 % rule. Reaching the total always emits.
  const std::uint32_t now = clock_();
  if (!anyShown_ || now - shownTick_ >= 100 || permille_ - shownPermille_ >= 10 ||
      written_ >= totalBytes_) {
    EmitProgress(now);
  }
}

void JsonSurface::EmitProgress(std::uint32_t now) {
  writer_.Emit({{json::kEvent, json::kProgress},
                {json::kDeviceKey, Device(device_)},
                {json::kWritten, written_},
                {json::kTotal, totalBytes_},
                {json::kPermille, permille_},
                {json::kElapsedMs, now - startTick_}});
  // These fields are only touched with mutex_ held, by the callers SetProgress, Line and Ended.
  shownTick_ = now;
  shownPermille_ = permille_;
  anyShown_ = true;
  held_ = false;
}

void JsonSurface::Line(bool log, const std::wstring& text, const std::wstring& advice) {
  std::lock_guard lock(mutex_);
  // Any progress held back is emitted first, so a script sees the latest progress before the text
  // that follows it.
  if (held_) EmitProgress(clock_());
  nlohmann::ordered_json event = {{json::kEvent, log ? json::kLog : json::kMessage},
                                  {json::kDeviceKey, Device(device_)},
                                  {json::kText, Text(text)}};
  // Only where there is advice, so that the other messages keep their form.
  if (!advice.empty()) event[json::kAdvice] = Text(advice);
  writer_.Emit(event);
  // Kept as the fallback failure text for Ended.
  lastLine_ = text;
}

void JsonSurface::Ended(const UpdateResult& result, const std::optional<std::string>& port) {
  std::lock_guard lock(mutex_);
  if (held_) EmitProgress(clock_());
  writer_.Emit(ResultEvent(device_, port, result, lastLine_));
}

void JsonSink::SetTotalBytes(const UpdaterConfig& config) {
  // Stored for the surfaces that ForDevice makes later; surfaces made before this call keep their
  // own total.
  totalBytes_ = DownloadBytes(config);
  main_.SetTotalBytes(totalBytes_);
}

std::unique_ptr<OperatorSurface> JsonSink::ForDevice(const std::wstring& path) {
  return std::make_unique<JsonSurface>(writer_, path, totalBytes_, clock_);
}

// The device's path and port are written as they are, while its wide texts are converted to UTF-8.
void JsonSink::Listed(const HidInterfaceInfo& d) {
  nlohmann::ordered_json event = {{json::kEvent, json::kDevice},
                                  {json::kPath, d.path},
                                  {json::kVid, d.vendorId},
                                  {json::kPid, d.productId},
                                  {json::kSerial, Text(d.serial)},
                                  {json::kManufacturer, Text(d.manufacturer)},
                                  {json::kProduct, Text(d.product)},
                                  {json::kPort, d.port}};
  // Only where the user is refused, like the text form's sixth field.
  if (!d.mayOpen) event["no_access"] = true;
  writer_.Emit(event);
}

void JsonSink::DeviceEnded(const std::wstring& path, const UpdateResult& result,
                           const std::string& port) {
  // The result event is built here without a surface, so nothing held back by that device's own
  // surface is flushed first.
  writer_.Emit(ResultEvent(path, port, result, result.failure));
}

}  // namespace kelmir::cli
