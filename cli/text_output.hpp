#pragma once
// The tool's output for people: log lines on one stream, messages and the progress line on the
// other. The end of each procedure is already told by its lines.

#include "cli/output.hpp"
#include "cli/progress_sink.hpp"

namespace kelmir::cli {

class TextOutput : public Output {
 public:
  TextOutput(std::FILE* logStream, std::FILE* messageStream, bool showProgress)
      : sink_(logStream, messageStream, showProgress) {}
  void AppendLog(const std::wstring& line) override { sink_.AppendLog(line); }
  void ShowMessage(const std::wstring& text) override { sink_.ShowMessage(text); }
  void EnableUpdate(bool enabled) override { sink_.EnableUpdate(enabled); }
  void SetProgress(const Progress& progress) override { sink_.SetProgress(progress); }
  void StartTimer() override { sink_.StartTimer(); }

  void SetTotalBytes(const UpdaterConfig& config) override { sink_.SetTotalBytes(config); }
  void SetDevice(const std::wstring&) override {}
  std::unique_ptr<OperatorSurface> ForDevice(const std::wstring& path) override;
  void Listed(const HidInterfaceInfo& device) override;
  void Ended(const UpdateResult&) override {}
  void DeviceEnded(const std::wstring&, const UpdateResult&) override {}
  int WriteError() const override { return sink_.WriteError(); }

 private:
  ProgressSink sink_;
};

}  // namespace kelmir::cli
