#pragma once
// The tool's operator surface: the stream sink plus, on a terminal, a progress line on standard
// error that later log lines replace.

#include <cstdint>
#include <string>
#include <vector>

#include "common/stream_sink.hpp"
#include "config/updater_config.hpp"

namespace kelmir::cli {

class ProgressSink : public StreamSink {
 public:
  ProgressSink(std::FILE* logStream, std::FILE* messageStream, bool showProgress);
  void SetTotalBytes(const UpdaterConfig& config);
  void AppendLog(const std::wstring& line) override;
  void ShowMessage(const std::wstring& text) override;
  // The line, then the advice on a line of its own.
  void ShowNotice(const Notice& notice) override;
  void SetProgress(const Progress& progress) override;
  void StartTimer() override;

  // Several devices: one place each on the progress line, named by the device's node.
  // Returns the index of the new place.
  std::size_t AddDevice(const std::wstring& path);
  void SetDeviceProgress(std::size_t index, int position);

 private:
  void ClearProgressLine();
  void DrawDevices();

  std::FILE* messageStream_;
  const bool showProgress_;
  bool lineShown_ = false;
  std::int64_t totalBytes_ = 0;
  std::int64_t writtenBytes_ = 0;
  std::uint32_t startTick_ = 0;
  std::uint32_t lastDrawTick_ = 0;
  struct DevicePlace {
    std::string name;
    int position = 0;
  };
  std::vector<DevicePlace> devices_;
};

}  // namespace kelmir::cli
