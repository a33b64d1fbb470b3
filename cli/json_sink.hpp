#pragma once
// The tool's output for scripts: one JSON object per line on one stream, flushed per line.
// Event kinds and keys are in cli/json_events.hpp and docs/json-events.md.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/output.hpp"
#include "common/tick_clock.hpp"

namespace kelmir::cli {

// Writes whole events, one at a time, from any thread.
class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* stream) : stream_(stream) {}
  void Emit(const nlohmann::ordered_json& event);
  int WriteError() const;

 private:
  std::FILE* stream_;
  mutable std::mutex mutex_;
  int writeError_ = 0;  // guarded by mutex_
};

// Milliseconds of a monotonic clock; tests give their own.
using Clock = std::function<std::uint32_t()>;

// The events of one device (or of none yet): its lines, and its progress at most once per 100 ms
// or per 1 %, the final one always, and any held back before the device's next line.
class JsonSurface : public OperatorSurface {
 public:
  JsonSurface(JsonWriter& writer, std::optional<std::wstring> device, std::int64_t totalBytes,
              Clock clock);
  void AppendLog(const std::wstring& line) override { Line(true, line); }
  void ShowMessage(const std::wstring& text) override { Line(false, text); }
  void ShowNotice(const Notice& notice) override { Line(false, notice.line, notice.advice); }
  void EnableUpdate(bool) override {}
  void SetProgress(const Progress& progress) override;
  void StartTimer() override;

  void SetDevice(std::wstring path);
  void SetTotalBytes(std::int64_t totalBytes);
  // The result event of this surface's device; a failure without its line gets the last line.
  void Ended(const UpdateResult& result, const std::optional<std::string>& port);

 private:
  void Line(bool log, const std::wstring& text, const std::wstring& advice = {});
  void EmitProgress(std::uint32_t now);  // with mutex_ held

  JsonWriter& writer_;
  const Clock clock_;
  std::mutex mutex_;
  std::optional<std::wstring> device_;
  std::int64_t totalBytes_;
  std::uint32_t startTick_ = 0;
  std::int64_t written_ = 0;
  int permille_ = 0;
  std::uint32_t shownTick_ = 0;
  int shownPermille_ = 0;
  bool anyShown_ = false;
  bool held_ = false;  // a progress not emitted yet
  std::wstring lastLine_;
};

class JsonSink : public Output {
 public:
  explicit JsonSink(std::FILE* stream, Clock clock = TickCount)
      : writer_(stream), clock_(std::move(clock)) {}
  void AppendLog(const std::wstring& line) override { main_.AppendLog(line); }
  void ShowMessage(const std::wstring& text) override { main_.ShowMessage(text); }
  void ShowNotice(const Notice& notice) override { main_.ShowNotice(notice); }
  void EnableUpdate(bool) override {}
  void SetProgress(const Progress& progress) override { main_.SetProgress(progress); }
  void StartTimer() override { main_.StartTimer(); }

  void SetTotalBytes(const UpdaterConfig& config) override;
  void SetDevice(const std::wstring& path) override { main_.SetDevice(path); }
  std::unique_ptr<OperatorSurface> ForDevice(const std::wstring& path) override;
  void Listed(const HidInterfaceInfo& device) override;
  void Ended(const UpdateResult& result, const std::optional<std::string>& port) override {
    main_.Ended(result, port);
  }
  void DeviceEnded(const std::wstring& path, const UpdateResult& result,
                   const std::string& port) override;
  int WriteError() const override { return writer_.WriteError(); }

 private:
  JsonWriter writer_;
  Clock clock_;
  std::int64_t totalBytes_ = 0;
  JsonSurface main_{writer_, std::nullopt, 0, clock_};
};

}  // namespace kelmir::cli
