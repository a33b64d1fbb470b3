#pragma once
// The surface of one device among several: its lines carry the device's path, its progress goes
// to that device's place on the shared progress line.

#include <cstddef>
#include <string>

#include "cli/progress_sink.hpp"

namespace kelmir::cli {

class DeviceSurface : public OperatorSurface {
 public:
  DeviceSurface(ProgressSink& shared, std::wstring path, std::size_t index)
      : shared_(shared), prefix_(std::move(path) + L": "), index_(index) {}
  void AppendLog(const std::wstring& line) override { shared_.AppendLog(prefix_ + line); }
  void ShowMessage(const std::wstring& text) override { shared_.ShowMessage(prefix_ + text); }
  void ShowNotice(const Notice& notice) override {
    shared_.ShowNotice({prefix_ + notice.line,
                        notice.advice.empty() ? L"" : prefix_ + notice.advice, notice.icon});
  }
  void SetProgress(const Progress& progress) override {
    shared_.SetDeviceProgress(index_, progress.permille);
  }
  void EnableUpdate(bool) override {}
  void StartTimer() override {}

 private:
  ProgressSink& shared_;
  std::wstring prefix_;
  std::size_t index_;
};

}  // namespace kelmir::cli
