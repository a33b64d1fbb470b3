/*
 * Records each call of the operator surface under one mutex so tests can read it back from another
 * thread. Each kind of call has its own list, and events_ keeps logs, boxes, update switches and
 * timer starts in arrival order; progress stays out of it. Getters return copies taken under the
 * lock.
 */
#include "tests/support/recording_sink.hpp"

namespace kelmir::test {

void RecordingSink::AppendLog(const std::wstring& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
  events_.push_back(L"log: " + line);
}

void RecordingSink::ShowMessage(const std::wstring& text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
  events_.push_back(L"box: " + text);
}

void RecordingSink::ShowNotice(const Notice& notice) {
  std::lock_guard lock(mutex_);
  // The notice's fixed line goes to messages_ while the event carries its whole Text(), so
  // Messages() and Events() can show the same box differently.
  messages_.push_back(notice.line);
  notices_.push_back(notice);
  events_.push_back(L"box: " + notice.Text());
}

std::vector<Notice> RecordingSink::Notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

void RecordingSink::EnableUpdate(bool enabled) {
  std::lock_guard lock(mutex_);
  events_.push_back(enabled ? L"update: on" : L"update: off");
}

void RecordingSink::SetProgress(const kelmir::Progress& progress) {
  std::lock_guard lock(mutex_);
  progress_.push_back(progress.permille);
  bytes_.push_back(progress.written);
  // Only the last total is kept, while permille and written bytes accumulate one entry per call.
  total_ = progress.total;
}

void RecordingSink::StartTimer() {
  std::lock_guard lock(mutex_);
  events_.push_back(L"timer");
}

std::vector<std::wstring> RecordingSink::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::wstring> RecordingSink::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::wstring> RecordingSink::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<int> RecordingSink::Progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

// total_ is left as it is, so Total() still reports the last progress after a Clear.
void RecordingSink::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  messages_.clear();
  notices_.clear();
  events_.clear();
  progress_.clear();
  bytes_.clear();
}

}  // namespace kelmir::test

namespace kelmir::test {

std::vector<std::int64_t> RecordingSink::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::int64_t RecordingSink::Total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace kelmir::test
