#include "devsim/device_run.hpp"

#include <cstdio>

namespace kelmir::devsim {
namespace {

// How long a host can still read what a restarting device sent before it left: hidapi drops
// what is queued once the node hangs up.
constexpr std::chrono::milliseconds kDrainTime{1000};

bool Written(bool ok, const std::string& path) {
  if (!ok) std::fprintf(stderr, "kelmir-devsim: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

DeviceRun::DeviceRun(Testbed& testbed, Arrivals& later, SimulatedDevice device,
                     DeviceSettings settings)
    : later_(later),
      settings_(std::move(settings)),
      device_(std::move(device)),
      interface_(testbed, settings_.number, settings_.identity,
                 [this](const Report& r) { return OnHostReport(r); }) {}

bool DeviceRun::Prepare(std::string& error) {
  if (!settings_.transcript.empty() && !transcript_.Open(settings_.transcript)) {
    error = "cannot write " + settings_.transcript;
    return false;
  }
  return true;
}

bool DeviceRun::Plug(std::string& error) {
  {
    std::lock_guard lock(mutex_);
    replies_.reset();  // one coming back: its old line is silent, and its PTY about to be replaced
    ++plugs_;
    if (!interface_.Open(error)) return false;
    replies_.emplace(interface_.ReplyFd(), [this](const Report& reply) {
      transcript_.Add(Direction::Device, reply);
      timing_.ReplySent(reply);
    });
  }
  return interface_.Plug(error);
}

void DeviceRun::Leave() {
  std::lock_guard lock(mutex_);
  if (replies_) LeaveLocked(true);
}

void DeviceRun::LeaveLocked(bool drain) {
  const auto now = Arrivals::Clock::now();
  if (drain) {
    later_.Add({now + kDrainTime, [this, plug = plugs_] {
                  std::lock_guard lock(mutex_);
                  if (plug == plugs_ && replies_) replies_->Unplug();
                }});
  } else {
    replies_->Unplug();
  }
  if (!interface_.Unplug()) return;
  device_.Restart();
  if (!settings_.replugAfter) return;
  later_.Add({now + *settings_.replugAfter, [this] {
                std::string error;
                if (!Plug(error)) std::fprintf(stderr, "kelmir-devsim: %s\n", error.c_str());
              }});
}

// On umockdev's thread, one report at a time.
bool DeviceRun::OnHostReport(const Report& host) {
  std::lock_guard lock(mutex_);
  if (!replies_) return false;  // a straggler after the end of the run
  transcript_.Add(Direction::Host, host);
  timing_.HostReport(host);
  const Outcome outcome = device_.Receive(host);
  if (outcome.unplug || outcome.vanish) {
    LeaveLocked(false);
    return outcome.vanish;  // a vanishing device has taken the report
  }
  std::function<void()> leave;
  if (outcome.leave) {
    // Once the reply has gone; not on the reply's thread, which the leaving ends.
    leave = [this] { later_.Add({Arrivals::Clock::now(), [this] { Leave(); }}); };
  }
  for (int i = 0; outcome.reply && i < outcome.copies; ++i) {
    replies_->Send(*outcome.reply, outcome.delay,
                   i + 1 == outcome.copies ? leave : std::function<void()>());
  }
  return true;
}

bool DeviceRun::Finish() {
  std::lock_guard lock(mutex_);
  replies_.reset();  // replies still waiting for their time are never sent
  bool written = Written(transcript_.Close(), settings_.transcript);
  if (!settings_.timing.empty()) written &= Written(timing_.Write(settings_.timing), settings_.timing);
  if (!settings_.flashOut.empty()) {
    written &= Written(WriteBytes(settings_.flashOut, device_.State().Flash()), settings_.flashOut);
  }
  return written;
}

}  // namespace kelmir::devsim
