#pragma once
// The tool's output for people: log lines on one stream, messages and the progress line on the
// other. The end of each procedure is already told by its lines. Quiet, the log lines are left
// out, but for the last one of a run that failed when no message followed it: it tells the failure.

#include <mutex>
#include <string>

#include "cli/output.hpp"
#include "cli/progress_sink.hpp"

namespace kelmir::cli {

class TextOutput : public Output {
 public:
  TextOutput(std::FILE* logStream, std::FILE* messageStream, bool showProgress, bool quiet = false)
      : sink_(logStream, messageStream, showProgress),
        quiet_(quiet),
        journal_(ConnectedToJournal(logStream)) {}
  void AppendLog(const std::wstring& line) override;
  void ShowMessage(const std::wstring& text) override;
  void ShowNotice(const Notice& notice) override;
  void EnableUpdate(bool enabled) override { sink_.EnableUpdate(enabled); }
  void SetProgress(const Progress& progress) override { sink_.SetProgress(progress); }
  void StartTimer() override { sink_.StartTimer(); }

  void SetTotalBytes(const UpdaterConfig& config) override { sink_.SetTotalBytes(config); }
  void SetDevice(const std::wstring&) override {}
  std::unique_ptr<OperatorSurface> ForDevice(const std::wstring& path) override;
  void Listed(const HidInterfaceInfo& device) override;
  // Under systemd, an entry with the device's fields; elsewhere, or when the journal refuses
  // it, the line as any other.
  void AppendResult(const std::wstring& line, const ResultSubject& subject) override;
  void Ended(const UpdateResult&, const std::optional<std::string>&) override {}
  void DeviceEnded(const std::wstring&, const UpdateResult&, const std::string&) override {}
  int WriteError() const override { return sink_.WriteError(); }

  // Once the run is over: quiet, a failed run gets its last log line unless a message followed.
  void Finish(bool failed) override;

 private:
  ProgressSink sink_;
  const bool quiet_;
  const bool journal_;        // the log stream is the journal's
  std::mutex mutex_;          // the procedure's worker logs too
  std::wstring lastLog_;      // quiet: the last line left out, until a message follows
};

}  // namespace kelmir::cli
