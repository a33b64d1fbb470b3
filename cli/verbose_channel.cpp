/*
 * Wraps a DeviceChannel, forwarding each call and returning its result unchanged. For each failed
 * open, write or waiting read, it writes a line to out_, prefixed by the device's name when one
 * was given.
 */
#include "cli/verbose_channel.hpp"

#include "common/text.hpp"

namespace kelmir::cli {

OpenResult VerboseChannel::OpenDevice(std::int32_t vid, std::int32_t pid, std::uint32_t timeoutMs) {
  const OpenResult result = inner_.OpenDevice(vid, pid, timeoutMs);
  if (result != OpenResult::Opened) {
    const auto reasons = inner_.OpenErrors();
    // An open that fails with no reasons from the inner channel still gets one line, so every
    // failed open is told.
    if (reasons.empty()) {
      std::fprintf(out_, "kelmir-cli: %sopen: no interface with the device's ids\n", prefix_.c_str());
    }
    for (const std::string& r : reasons) {
      std::fprintf(out_, "kelmir-cli: %sopen %s\n", prefix_.c_str(), EscapeControlsUtf8(r).c_str());
    }
  }
  return result;
}

IoResult VerboseChannel::WriteReport(const Report& report) {
  // The time is taken before the call, so the duration covers the whole inner write, including its
  // wait.
  const auto began = std::chrono::steady_clock::now();
  IoResult result = inner_.WriteReport(report);
  if (!result.Completed()) Tell("write", result, began);
  return result;
}

IoResult VerboseChannel::ReadReportWithin(Report& reply, std::uint32_t waitMs) {
  const auto began = std::chrono::steady_clock::now();
  IoResult result = inner_.ReadReportWithin(reply, waitMs);
  // A poll for replies already queued finds none as a rule: not a failure.
  if (!result.Completed() && waitMs > 0) Tell("read", result, began);
  return result;
}

void VerboseChannel::Tell(const char* what, const IoResult& result,
                          std::chrono::steady_clock::time_point began) {
  // For example: "kelmir-cli: dev: write timed out after 1000 ms: reason", with the prefix empty
  // when no device was named.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - began)
                      .count();
  const char* how = result.status == IoStatus::TimedOut ? "timed out" : "failed";
  std::fprintf(out_, "kelmir-cli: %s%s %s after %lld ms: %s\n", prefix_.c_str(), what, how,
               static_cast<long long>(ms), EscapeControlsUtf8(result.reason).c_str());
  // Only these lines are flushed at once, so a failed write or read shows as it happens.
  std::fflush(out_);
}

}  // namespace kelmir::cli
