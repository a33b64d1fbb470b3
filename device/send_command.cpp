// The transaction: one command within its retry budget, with every reply credited to the write
// it answers.

#include <chrono>
#include <string>
#include <utility>

#include "common/text.hpp"
#include "common/format_wide.hpp"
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
      if (!channel_.ReadReportWithin(discard, 0).Completed()) return;
    }
  }

  // One attempt; nullptr when accepted (the reply is in `reply`), else its failure text.
  const FailureText* Attempt(const Report& report, Report& reply) {
    reason_.clear();
    status_ = IoStatus::Completed;
    if (IoResult written = channel_.WriteReport(report); !written.Completed()) {
      Keep(std::move(written));
      return &descriptor_.writeFailed;
    }
    const Clock::time_point deadline =
        channel_.Now() + std::chrono::milliseconds(channel_.TimeoutMs());
    ++owed_;
    newestDeadline_ = deadline;
    for (;;) {
      if (IoResult read = channel_.ReadReportWithin(reply, RemainingMs(channel_, deadline));
          !read.Completed()) {
        Keep(std::move(read));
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

  // Why the last attempt's write or read did not complete; empty when it did.
  std::string TakeReason() { return std::move(reason_); }
  // A transfer the system failed means the device has left; one that only waited, silence.
  bool DeviceLeft() const { return status_ == IoStatus::Failed; }

  // Reads and drops the replies still owed, until the newest one's wait has ended.
  void Settle() {
    Report discard;
    for (; owed_ > 0; --owed_) {
      if (!channel_.ReadReportWithin(discard, RemainingMs(channel_, newestDeadline_)).Completed()) {
        return;
      }
    }
  }

 private:
  ReportChannel& channel_;
  const CommandSpec& descriptor_;
  int owed_ = 0;
  Clock::time_point newestDeadline_{};
  std::string reason_;
  IoStatus status_ = IoStatus::Completed;

  void Keep(IoResult io) {
    status_ = io.status;
    reason_ = std::move(io.reason);
  }
};

FailureCause CauseOf(const FailureText* failure, const CommandSpec& descriptor,
                     const Transaction& transaction) {
  if (failure == &descriptor.refused) return FailureCause::Refused;
  if (failure == &descriptor.unrecognised) return FailureCause::Unrecognised;
  return transaction.DeviceLeft() ? FailureCause::Disconnected : FailureCause::NoAnswer;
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
      result.cause = CauseOf(failure, descriptor, transaction);
      log.AppendLog(FormatWide(failure->text, failure->number));
    }
  }
  if (!result.accepted) result.reason = transaction.TakeReason();
  transaction.Settle();
  if (!result.accepted) result.reply.fill(0);
  return result;
}

}  // namespace kelmir
