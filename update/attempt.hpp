#pragma once
// One update attempt of one device: optionally finding the device and connecting it, then
// erase, download, version read-back and end, on a worker thread of its own, told to its
// observers as one stream of events that ends exactly once, however the attempt ends. The
// configuration and the image are only read, so the attempts of several devices share them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/updater_config.hpp"
#include "device/report_channel.hpp"
#include "image/bin_buffer.hpp"
#include "update/attempt_observer.hpp"

namespace kelmir {

// Where an attempt stands, for the stop rules: before the erase a stop leaves the device whole;
// while writing it leaves an incomplete image; once the end command is accepted it is complete.
enum class AttemptPhase { Idle, BeforeErase, Writing, Complete, Ended };

// The device an attempt is to connect, found on its worker.
struct LocatedDevice {
  bool found = false;           // false: none may be chosen; the lines said why
  DeviceSelection selection;    // what to open
  bool chosen = false;          // the selection names one present device
  std::wstring unmatchedLine;   // logged when the Connect fails, if any
};
using Locator = std::function<LocatedDevice(EventSink& log)>;
// Makes the channel of an attempt, for the device it is to open.
using ChannelFactory = std::function<std::unique_ptr<DeviceChannel>(const DeviceSelection&)>;

class Attempt {
 public:
  // An attempt over a channel that a Connect made before it opened (the window's).
  Attempt(DeviceChannel& channel, const UpdaterConfig& config, const CBinBuffer& image);
  // An attempt that finds its device, makes its channel and connects it first.
  Attempt(Locator locate, ChannelFactory factory, const UpdaterConfig& config,
          const CBinBuffer& image);
  // Requests a stop, then joins the worker, so it never outlives what it reports to.
  ~Attempt();
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;

  // Observers are told in the order they were added; add them while no worker runs.
  void AddObserver(AttemptObserver& observer) { observers_.push_back(&observer); }
  void ClearObservers() { observers_.clear(); }
  // The attempt's lines: what an observer adds goes to every observer.
  EventSink& Lines() { return *surface_; }
  // The device as known before the worker starts (the window's opened interface).
  void SetDevice(HidInterfaceInfo device);
  // The versions of a Connect made for this attempt before it (the window's), or none.
  void SetVersionsBefore(std::optional<std::wstring> versions) { versionsBefore_ = std::move(versions); }
  // The pause between the accepted end command and the closing line.
  void SetFinishDelay(std::chrono::milliseconds delay) { finishDelay_ = delay; }
  // The attempt ends, as a success, once its Connect has put the device into upgrade mode. Over
  // a channel it was handed, it connects that channel.
  void SetConnectOnly(bool only) { connectOnly_ = only; }
  // What earlier attempts told of the device: its Connect's boxes never say less.
  void SetKnownDevice(KnownDevice known) { known_ = known; }
  // A stop before the erase is told by the attempt's own line, as Abandon tells it, rather than
  // by its front end.
  void SetTellsStopBeforeErase(bool tells) { tellsStop_ = tells; }
  // A device whose start reply shows the image's versions is left alone: the attempt ends as a
  // success that wrote nothing.
  void SetSkipCurrent(bool skip) { skipCurrent_ = skip; }
  // A device found that is in use or refused is told as found, by its node (the command line).
  void SetSaysFoundDevice(bool says) { saysFound_ = says; }

  // Starts the worker. False (and nothing started) while a worker still runs.
  [[nodiscard]] bool Start();
  void Join();
  // Waits until the attempt has ended (its observers told), though its worker may still run:
  // an abandoned attempt's worker ends only once its transaction under way does.
  void WaitEnded();
  // The attempt has ended and its result is complete.
  bool Ended() const { return endedFlag_.load(); }

  AttemptPhase Phase() const { return phase_.load(); }
  bool Updating() const { return updating_.load(); }
  bool Running() const { return running_.load(); }
  std::uint32_t StartTick() const { return startTick_.load(); }
  UpdateOutcome Outcome() const { return outcome_.load(); }
  // How the attempt ended; complete once its worker has ended.
  UpdateResult Result() const;
  HidInterfaceInfo Device() const;

  // Asks the worker to stop before its next transaction; the one under way runs to its end.
  // Stays requested, so an attempt asked before it starts never sends anything.
  void RequestStop();
  // Requests a stop only while the erase has not been sent, and then no erase ever will be:
  // true when the device was left whole.
  [[nodiscard]] bool StopIfNotErased();
  // The process ends now: an attempt before its erase ends at once as interrupted, through its
  // observers, from the calling thread, with the line saying nothing was written. False when it
  // had not started, had ended (or was ending: its own end stands), or had sent its erase.
  bool Abandon();
  // Ends an attempt that is not to start (its image failed its checks, no device was found)
  // as a failure with this line (empty: the last line told is its failure), through its
  // observers (interrupted: a stop came first). False while a worker runs.
  bool EndUnstarted(std::wstring failure, bool interrupted = false);

 private:
  class Events;
  void Run();
  bool ConnectFirst(UpdateResult& result);
  bool Update(UpdateResult& result);
  bool SkipsCurrent(const UpdateResult& result) const;
  void Skip(UpdateResult& result);
  bool Download(UpdateResult& result);
  bool ReadVersions(UpdateResult& result);
  bool BeginErase();
  bool Stopping(UpdateResult& result) const;
  void Succeed(UpdateResult& result);
  void Fail(UpdateResult& result, std::wstring closingLine);
  // Tells every observer the end, once; false when the attempt had ended already.
  bool End(UpdateResult result, std::wstring closingLine, bool abandoned = false);
  void Emit(const std::function<void(AttemptObserver&)>& event);
  void Log(const std::wstring& line);
  void Message(const Notice& notice);

  DeviceChannel* channel_;
  std::unique_ptr<DeviceChannel> ownChannel_;
  Locator locate_;
  ChannelFactory factory_;
  const UpdaterConfig& config_;
  const CBinBuffer& image_;
  std::vector<AttemptObserver*> observers_;
  std::unique_ptr<OperatorSurface> surface_;  // the procedures' lines, as events
  std::chrono::milliseconds finishDelay_{3000};
  bool connectOnly_ = false;
  KnownDevice known_;
  bool tellsStop_ = false;
  bool saysFound_ = false;
  bool skipCurrent_ = false;
  std::optional<std::wstring> versionsBefore_;
  std::chrono::system_clock::time_point startedAt_{};  // set before the worker starts
  mutable std::mutex deviceMutex_;
  HidInterfaceInfo device_;
  bool deviceTried_ = false;
  std::recursive_mutex eventsMutex_;  // one event at a time; an observer may add a line
  bool ended_ = false;                // guarded by eventsMutex_
  std::mutex endMutex_;
  std::condition_variable endCv_;
  std::atomic<bool> endedFlag_{false};  // set once the end is told and the result stored
  std::atomic<AttemptPhase> phase_{AttemptPhase::Idle};
  std::atomic<bool> updating_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::uint32_t> startTick_{0};
  std::atomic<UpdateOutcome> outcome_{UpdateOutcome::None};
  std::mutex stopMutex_;  // orders a stop request against the erase and the abandonment
  std::atomic<bool> stopRequested_{false};
  mutable std::mutex resultMutex_;
  UpdateResult result_;
  std::thread worker_;  // last: it uses the members above
};

}  // namespace kelmir
