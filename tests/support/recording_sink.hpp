#pragma once
// An operator surface that records everything, for tests. Safe to call from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/sink.hpp"

namespace kelmir::test {

class RecordingSink : public OperatorSurface {
 public:
  void AppendLog(const std::wstring& line) override;
  void ShowMessage(const std::wstring& text) override;
  // Recorded as a message of its fixed line, and as an event of the box's whole text.
  void ShowNotice(const Notice& notice) override;
  void EnableUpdate(bool enabled) override;
  void SetProgress(const kelmir::Progress& progress) override;
  void StartTimer() override;

  std::vector<std::wstring> Lines() const;
  std::vector<std::wstring> Messages() const;
  // Every box shown with ShowNotice.
  std::vector<Notice> Notices() const;
  // Every call in order, as "log: ...", "box: ...", "update: on|off", "timer".
  std::vector<std::wstring> Events() const;
  std::vector<int> Progress() const;
  // The bytes written at each progress, and the total of the last one.
  std::vector<std::int64_t> Bytes() const;
  std::int64_t Total() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> lines_;
  std::vector<std::wstring> messages_;
  std::vector<Notice> notices_;
  std::vector<std::wstring> events_;
  std::vector<int> progress_;
  std::vector<std::int64_t> bytes_;
  std::int64_t total_ = 0;
};

}  // namespace kelmir::test
