#include "devsim/device_run.hpp"

#include <cstdio>

namespace kelmir::devsim {
namespace {

bool Written(bool ok, const std::string& path) {
  if (!ok) std::fprintf(stderr, "kelmir-devsim: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

DeviceRun::DeviceRun(Testbed& testbed, SimulatedDevice device, DeviceSettings settings)
    : settings_(std::move(settings)),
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
  if (!interface_.Open(error)) return false;
  {
    std::lock_guard lock(mutex_);
    replies_.emplace(interface_.ReplyFd(), [this](const Report& reply) {
      transcript_.Add(Direction::Device, reply);
      timing_.ReplySent(reply);
    });
  }
  return interface_.Plug(error);
}

// On umockdev's thread, one report at a time.
bool DeviceRun::OnHostReport(const Report& host) {
  std::lock_guard lock(mutex_);
  if (!replies_) return false;  // a straggler after the end of the run
  transcript_.Add(Direction::Host, host);
  timing_.HostReport(host);
  const Outcome outcome = device_.Receive(host);
  if (outcome.unplug || outcome.vanish) {
    replies_->Unplug();
    interface_.Unplug();
    return outcome.vanish;  // a vanishing device has taken the report
  }
  for (int i = 0; outcome.reply && i < outcome.copies; ++i) replies_->Send(*outcome.reply, outcome.delay);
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
