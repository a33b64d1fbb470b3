#pragma once
// A report channel that plays back a script of outcomes and records what was written.

#include <deque>
#include <optional>
#include <vector>

#include "device/report_channel.hpp"

namespace kelmir::test {

class ScriptedChannel : public ReportChannel {
 public:
  // Queues the outcome of the next write.
  void QueueWrite(IoResult result) { writes_.push_back(result); }
  // Queues the next read: a reply, or std::nullopt for a read that times out.
  void QueueRead(std::optional<Report> reply) { reads_.push_back(reply); }

  // When the script has run out, writes complete and reads time out.
  IoResult WriteReport(const Report& report) override {
    written_.push_back(report);
    if (writes_.empty()) return IoResult::Completed;
    const IoResult result = writes_.front();
    writes_.pop_front();
    return result;
  }

  IoResult ReadReport(Report& reply) override {
    reply.fill(0);
    ++readCount_;
    if (reads_.empty()) return IoResult::TimedOut;
    const std::optional<Report> next = reads_.front();
    reads_.pop_front();
    if (!next) return IoResult::TimedOut;
    reply = *next;
    return IoResult::Completed;
  }

  const std::vector<Report>& Written() const { return written_; }
  int ReadCount() const { return readCount_; }

 private:
  std::deque<IoResult> writes_;
  std::deque<std::optional<Report>> reads_;
  std::vector<Report> written_;
  int readCount_ = 0;
};

}  // namespace kelmir::test
