#include "devsim/session.hpp"

#include <cstdio>

#include "devsim/child_process.hpp"

extern char** environ;

namespace kelmir::devsim {

bool TranscriptFile::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  out_.open(path, std::ios::trunc);
  return static_cast<bool>(out_);
}

void TranscriptFile::Add(Direction direction, const Report& report) {
  std::lock_guard lock(mutex_);
  if (out_.is_open()) out_ << TranscriptLine(direction, report) << '\n';
}

bool TranscriptFile::Close() {
  std::lock_guard lock(mutex_);
  if (!out_.is_open()) return true;
  out_.close();
  return static_cast<bool>(out_);
}

void DownloadTiming::ReplySent(const Report& reply) {
  std::lock_guard lock(mutex_);
  if (reply[3] == AcceptedCode(Command::Erase) && !eraseReplied_) eraseReplied_ = Clock::now();
}

void DownloadTiming::HostReport(const Report& host) {
  std::lock_guard lock(mutex_);
  if (host[3] == static_cast<std::uint8_t>(Command::Data)) ++dataReports_;
  if (host[3] == static_cast<std::uint8_t>(Command::End) && !endReceived_) endReceived_ = Clock::now();
}

bool DownloadTiming::Write(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::ofstream out(path, std::ios::trunc);
  if (eraseReplied_ && endReceived_) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*endReceived_ - *eraseReplied_);
    out << "download_us " << us.count() << "\n";
  }
  out << "data_reports " << dataReports_ << "\n";
  out.close();
  return static_cast<bool>(out);
}

std::vector<std::string> CommandEnvironment() {
  std::vector<std::string> env;
  std::string preload = "libumockdev-preload.so.0";
  std::string asanOptions = "verify_asan_link_order=0";
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("LD_PRELOAD=", 0) == 0) {
      preload += ":" + entry.substr(11);
    } else if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      // An ASan build of the command would refuse to run with the preload library first.
      std::string combined = entry.substr(13);
      combined += ':';
      combined += asanOptions;
      asanOptions = std::move(combined);
    } else {
      env.push_back(entry);
    }
  }
  env.push_back("LD_PRELOAD=" + preload);
  env.push_back("ASAN_OPTIONS=" + asanOptions);
  return env;
}

Session::Session(SimulatedDevice device, SessionSettings settings)
    : settings_(std::move(settings)), device_(std::move(device)) {}

bool Session::Prepare(std::string& error) {
  if (!settings_.transcript.empty() && !transcript_.Open(settings_.transcript)) {
    error = "cannot write " + settings_.transcript;
    return false;
  }
  if (settings_.absent) return true;
  if (!testbed_.AddDevice(settings_.identity, [this](const Report& r) { return OnHostReport(r); },
                          error)) {
    return false;
  }
  std::lock_guard lock(deviceMutex_);
  replies_.emplace(testbed_.ReplyFd(),
                   [this](const Report& reply) {
                     transcript_.Add(Direction::Device, reply);
                     timing_.ReplySent(reply);
                   });
  return true;
}

// On umockdev's thread, one report at a time.
bool Session::OnHostReport(const Report& host) {
  std::lock_guard lock(deviceMutex_);
  if (!replies_) return false;  // a straggler after the end of the run
  transcript_.Add(Direction::Host, host);
  timing_.HostReport(host);
  const Outcome outcome = device_.Receive(host);
  if (outcome.unplug || outcome.vanish) {
    replies_->Unplug();
    testbed_.Unplug();
    return outcome.vanish;  // a vanishing device has taken the report
  }
  for (int i = 0; outcome.reply && i < outcome.copies; ++i) replies_->Send(*outcome.reply, outcome.delay);
  return true;
}

int Session::Run(const std::vector<std::string>& command) {
  std::string error;
  const int pid = StartChild(command, CommandEnvironment(), error);
  if (pid < 0) {
    std::fprintf(stderr, "kelmir-devsim: %s\n", error.c_str());
    return 127;
  }
  const int status = WaitForChild(pid);
  const bool evidence = WriteEvidence();
  return evidence || status != 0 ? status : 1;
}

bool Session::WriteEvidence() {
  std::lock_guard lock(deviceMutex_);
  replies_.reset();  // replies still waiting for their time are never sent
  bool written = true;
  if (!transcript_.Close()) {
    std::fprintf(stderr, "kelmir-devsim: cannot write %s\n", settings_.transcript.c_str());
    written = false;
  }
  if (!settings_.timing.empty() && !timing_.Write(settings_.timing)) {
    std::fprintf(stderr, "kelmir-devsim: cannot write %s\n", settings_.timing.c_str());
    written = false;
  }
  if (!settings_.flashOut.empty()) {
    const std::vector<std::uint8_t>& flash = device_.State().Flash();
    std::ofstream out(settings_.flashOut, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "kelmir-devsim: cannot write %s\n", settings_.flashOut.c_str());
      written = false;
    }
  }
  return written;
}

}  // namespace kelmir::devsim
