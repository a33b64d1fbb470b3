#pragma once
// A report channel on a virtual clock that plays back a script and records what was written.
// Each completed write takes the next scripted answer: a reply due some milliseconds after the
// write, or silence. Replies reach the reader in the order of the writes; a read waits on the
// virtual clock, so late replies and time-outs cost no real time.

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "device/report_channel.hpp"

namespace kelmir::test {

class ScriptedChannel : public ReportChannel {
 public:
  static constexpr std::uint32_t kTimeoutMs = 1000;

  // Queues the outcome of the next write.
  void QueueWrite(IoResult result) { writes_.push_back(result); }
  // Queues the answer to the next completed write: a reply, or std::nullopt for none.
  void QueueRead(std::optional<Report> reply, std::uint32_t delayMs = 0) {
    answers_.push_back({reply, delayMs});
  }
  // A reply already waiting before anything is written.
  void QueueStale(const Report& reply) { inbox_.push_back({0, reply}); }

  // When the script has run out, writes complete and get no answer.
  IoResult WriteReport(const Report& report) override {
    written_.push_back(report);
    IoResult result = IoCompleted();
    if (!writes_.empty()) {
      result = writes_.front();
      writes_.pop_front();
    }
    if (result.Completed() && !answers_.empty()) {
      const Answer answer = answers_.front();
      answers_.pop_front();
      if (answer.reply) Deliver(*answer.reply, nowMs_ + answer.delayMs);
    }
    return result;
  }

  IoResult ReadReportWithin(Report& reply, std::uint32_t waitMs) override {
    reply.fill(0);
    if (waitMs > 0) ++readCount_;
    if (inbox_.empty() || inbox_.front().dueMs > nowMs_ + waitMs) {
      nowMs_ += waitMs;
      return IoTimedOut("no reply within " + std::to_string(waitMs) + " ms");
    }
    nowMs_ = std::max(nowMs_, inbox_.front().dueMs);
    reply = inbox_.front().reply;
    inbox_.pop_front();
    return IoCompleted();
  }

  std::uint32_t TimeoutMs() const override { return kTimeoutMs; }
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs_));
  }

  const std::vector<Report>& Written() const { return written_; }
  // Reads that waited; polls for replies already queued are not counted.
  int ReadCount() const { return readCount_; }
  // Replies sent that nobody read.
  std::size_t Unread() const { return inbox_.size(); }
  std::uint64_t NowMs() const { return nowMs_; }

 private:
  struct Answer {
    std::optional<Report> reply;
    std::uint32_t delayMs;
  };
  struct Queued {
    std::uint64_t dueMs;
    Report reply;
  };

  // A reply is never overtaken by a later one.
  void Deliver(const Report& reply, std::uint64_t dueMs) {
    if (!inbox_.empty()) dueMs = std::max(dueMs, inbox_.back().dueMs);
    inbox_.push_back({dueMs, reply});
  }

  std::deque<IoResult> writes_;
  std::deque<Answer> answers_;
  std::deque<Queued> inbox_;
  std::vector<Report> written_;
  std::uint64_t nowMs_ = 0;
  int readCount_ = 0;
};

}  // namespace kelmir::test
