// The transaction: one command within its retry budget, with every reply credited to the write
// it answers.

#include <chrono>

#include "common/text.hpp"
#include "device/protocol.hpp"

namespace kelmir {
namespace {

using Clock = std::chrono::steady_clock;

// A device that answers without end must not hold the host in the drain.
constexpr int kMaxStaleReplies = 256;

std::uint32_t RemainingMs(const ReportChannel& channel, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - channel.Now());
  return left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0;
}

// The writes of one command whose reply has not been read yet: how many, and the end of the
// newest one's wait. Counted, not listed, so that a command allocates nothing.
class Transaction {
 public:
  Transaction(ReportChannel& channel, const CommandSpec& descriptor)
      : channel_(channel), descriptor_(descriptor) {}

  // What is queued before the first write answers nothing of ours.
  void DropStale() {
    Report discard;
    for (int i = 0; i < kMaxStaleReplies; ++i) {
      if (channel_.ReadReportWithin(discard, 0) != IoResult::Completed) return;
    }
  }

  // One attempt; nullptr when accepted (the reply is in `reply`), else its failure text.
  const FailureText* Attempt(const Report& report, Report& reply) {
    if (channel_.WriteReport(report) != IoResult::Completed) return &descriptor_.writeFailed;
    const Clock::time_point deadline =
        channel_.Now() + std::chrono::milliseconds(channel_.TimeoutMs());
    ++owed_;
    newestDeadline_ = deadline;
    for (;;) {
      if (channel_.ReadReportWithin(reply, RemainingMs(channel_, deadline)) != IoResult::Completed) {
        return &descriptor_.readFailed;
      }
      --owed_;
      const ReplyClass verdict = ClassifyReply(reply, descriptor_);
      // Every attempt sent the same report, so an earlier attempt's acceptance is ours too.
      if (verdict == ReplyClass::Accepted) return nullptr;
      // Otherwise a reply to an earlier attempt, whose failure is already logged: wait on.
      if (owed_ == 0) {
        return verdict == ReplyClass::Refused ? &descriptor_.refused : &descriptor_.unrecognised;
      }
    }
  }

  // Reads and drops the replies still owed, until the newest one's wait has ended.
  void Settle() {
    Report discard;
    for (; owed_ > 0; --owed_) {
      if (channel_.ReadReportWithin(discard, RemainingMs(channel_, newestDeadline_)) !=
          IoResult::Completed) {
        return;
      }
    }
  }

 private:
  ReportChannel& channel_;
  const CommandSpec& descriptor_;
  int owed_ = 0;
  Clock::time_point newestDeadline_{};
};

FailureCause CauseOf(const FailureText* failure, const CommandSpec& descriptor,
                     const ReportChannel& channel) {
  if (failure == &descriptor.refused) return FailureCause::Refused;
  if (failure == &descriptor.unrecognised) return FailureCause::Unrecognised;
  return channel.DeviceGone() ? FailureCause::Disconnected : FailureCause::NoAnswer;
}

}  // namespace

SendResult SendCommand(ReportChannel& channel, const CommandSpec& descriptor, const Report& report,
                       std::int32_t retryCount, EventSink& log) {
  SendResult result;
  if (retryCount <= 0) return result;
  Transaction transaction(channel, descriptor);
  transaction.DropStale();
  for (std::int32_t left = retryCount; left > 0 && !result.accepted; --left) {
    const FailureText* failure = transaction.Attempt(report, result.reply);
    if (failure == nullptr) {
      result.accepted = true;
      result.cause = FailureCause::None;
    } else {
      result.cause = CauseOf(failure, descriptor, channel);
      log.AppendLog(FormatWide(failure->text, failure->number));
    }
  }
  transaction.Settle();
  if (!result.accepted) result.reply.fill(0);
  return result;
}

}  // namespace kelmir
