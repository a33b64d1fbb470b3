#pragma once
// A device channel that answers like a bootloader, with a hook to change any answer.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/protocol.hpp"

namespace kelmir::test {

class FakeBootloader : public DeviceChannel {
 public:
  // Decides the reply to the n-th reception (from 1) of a command; nullopt means no reply.
  using Policy = std::function<std::optional<Report>(const Report& sent, int reception)>;

  OpenResult openResult = OpenResult::Opened;
  std::string deniedPath = "/dev/hidraw3";
  std::vector<std::uint8_t> versions = {3, 17};
  // Runs as every read starts, outside the lock: a test can hold the replies there. Set it
  // before the reads begin.
  std::function<void()> beforeRead;
  // Every write of this command fails with this reason, as a system's write does.
  std::optional<Command> failWritesOf;
  std::string writeFailure = "Input/output error";

  static Report Reply(std::uint8_t code, std::vector<std::uint8_t> from4 = {0}) {
    Report r{};
    r[1] = 0x55;
    r[2] = 0x49;
    r[3] = code;
    for (std::size_t i = 0; i < from4.size() && 4 + i < r.size(); ++i) r[4 + i] = from4[i];
    return r;
  }

  // Replaces the answer to one command.
  void On(Command command, Policy policy) { policies_[command] = std::move(policy); }

  OpenResult OpenDevice(std::int32_t, std::int32_t, std::uint32_t) override {
    ++opens_;
    return openResult;
  }
  std::string DeniedPath() const override { return deniedPath; }

  IoResult WriteReport(const Report& report) override {
    std::lock_guard lock(mutex_);
    written_.push_back(report);
    const auto command = static_cast<Command>(report[3]);
    if (failWritesOf == command) return IoFailed(writeFailure);
    const int reception = ++receptions_[command];
    const auto policy = policies_.find(command);
    pending_ = policy != policies_.end() ? policy->second(report, reception) : Default(command);
    return IoCompleted();
  }

  IoResult ReadReportWithin(Report& reply, std::uint32_t waitMs) override {
    // Polls for stale replies don't wait, so they pass the hook.
    if (beforeRead && waitMs > 0) beforeRead();
    std::lock_guard lock(mutex_);
    reply.fill(0);
    if (!pending_) return IoTimedOut("no reply");
    reply = *pending_;
    pending_.reset();
    return IoCompleted();
  }

  std::uint32_t TimeoutMs() const override { return 1000; }

  std::vector<Report> Written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::vector<Report> Written(Command command) const {
    std::vector<Report> out;
    for (const Report& r : Written()) {
      if (r[3] == static_cast<std::uint8_t>(command)) out.push_back(r);
    }
    return out;
  }
  int Opens() const { return opens_; }

 private:
  std::optional<Report> Default(Command command) const {
    if (command == Command::Start) return Reply(AcceptedCode(command), versions);
    return Reply(AcceptedCode(command));
  }

  mutable std::mutex mutex_;
  std::map<Command, Policy> policies_;
  std::map<Command, int> receptions_;
  std::optional<Report> pending_;
  std::vector<Report> written_;
  int opens_ = 0;
};

}  // namespace kelmir::test
