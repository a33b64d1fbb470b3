/*
 * Runs one update attempt on a worker thread: it may first locate and connect a device, then sends
 * the erase, one data report per chunk of each configured section, an optional version read, and
 * the end command, each through SendCommand with its retry count. Start launches Run, and every
 * path of Run finishes in End, which tells the observers once, because a second End (from Abandon
 * or the worker) finds ended_ set and returns false. phase_ is read and changed under stopMutex_,
 * so a stop request and the start of the erase can never interleave. Events go out under
 * eventsMutex_ and are dropped once the attempt has ended. The result snapshot and the device are
 * kept under their own mutexes, and WaitEnded sleeps on endCv_ until End sets endedFlag_.
 */
#include "update/attempt.hpp"

#include <algorithm>

#include "common/format_wide.hpp"
#include "common/text.hpp"
#include "config/image_layout.hpp"
#include "device/protocol.hpp"
#include "update/connect.hpp"
#include "update/image_versions.hpp"

namespace kelmir {
namespace {

// Reads as "the descriptor's exhaustion line", and records which one it was and why.
void Exhausted(const CommandSpec& descriptor, const SendResult& sent, UpdateResult& result) {
  // The operator's line is the descriptor's exhaustion text formatted with its own number; the
  // technical reason and cause are those of the last send.
  result.failure = FormatWide(descriptor.exhausted.text, descriptor.exhausted.number);
  result.failureNumber = descriptor.exhausted.number;
  result.reason = sent.reason;
  result.cause = sent.cause;
}

// The image's 16 bytes from `from` on; bytes past its end are sent as erased flash, never read.
std::array<std::uint8_t, report::kDataSize> ReportData(std::span<const std::uint8_t> bytes,
                                                       std::int64_t from) {
  // Starts as all 0xFF, so any part not copied goes out as erased flash.
  std::array<std::uint8_t, report::kDataSize> data;
  data.fill(0xFF);
  // An offset that is negative or at or past the image's end copies nothing. For a 40-byte image
  // with 16-byte reports, from 32 copies 8 bytes and leaves 8 of 0xFF, and from 48 sends all 0xFF.
  if (from >= 0 && from < static_cast<std::int64_t>(bytes.size())) {
    const auto count = std::min<std::int64_t>(kReportDataBytes,
                                              static_cast<std::int64_t>(bytes.size()) - from);
    std::copy_n(bytes.begin() + from, count, data.begin());
  }
  return data;
}

// What is known of a device before it opens: what selected it.
HidInterfaceInfo SelectedDevice(const DeviceSelection& selection) {
  // Only path, serial and port are known before the open, so every other field keeps its default.
  HidInterfaceInfo device;
  device.path = selection.path;
  device.serial = selection.serial;
  device.port = selection.port;
  return device;
}

}  // namespace

void StampEnd(UpdateResult& result) {
  result.endedAt = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(result.endedAt -
                                                                        result.startedAt);
  // A system clock stepped back makes the difference negative; it is clamped to 0 so that it
  // cannot wrap in the unsigned field.
  result.elapsedMs = static_cast<std::uint32_t>(std::max<std::int64_t>(ms.count(), 0));
}

// The procedures' lines (Connect, SendCommand) as events of the attempt.
class Attempt::Events : public OperatorSurface {
 public:
  // Lines and messages from Connect and SendCommand go through the attempt's Emit, so they stop
  // once the attempt has ended. Progress, the timer and the update button are ignored because the
  // attempt reports progress itself.
  explicit Events(Attempt& attempt) : attempt_(attempt) {}
  void AppendLog(const std::wstring& line) override { attempt_.Log(line); }
  void ShowMessage(const std::wstring& text) override {
    attempt_.Message({text, L"", MessageIcon::Warning});
  }
  void ShowNotice(const Notice& notice) override { attempt_.Message(notice); }
  void EnableUpdate(bool) override {}
  void SetProgress(const Progress&) override {}
  void StartTimer() override {}

 private:
  Attempt& attempt_;
};

// No locator is given, so Run connects the handed channel only when connectOnly_ is set.
Attempt::Attempt(DeviceChannel& channel, const UpdaterConfig& config, const CBinBuffer& image)
    : channel_(&channel), config_(config), image_(image), surface_(std::make_unique<Events>(*this)) {}

// channel_ stays null until ConnectFirst builds a channel with the factory and keeps it in
// ownChannel_.
Attempt::Attempt(Locator locate, ChannelFactory factory, const UpdaterConfig& config,
                 const CBinBuffer& image)
    : channel_(nullptr),
      locate_(std::move(locate)),
      factory_(std::move(factory)),
      config_(config),
      image_(image),
      surface_(std::make_unique<Events>(*this)) {}

// A stop is requested before the join, so a running worker leaves at its next check instead of the
// destructor waiting for the whole download.
Attempt::~Attempt() {
  RequestStop();
  Join();
}

// Marking the device as tried keeps ConnectFirst's fallback from overwriting what the channel
// reported on opening.
void Attempt::SetDevice(HidInterfaceInfo device) {
  std::lock_guard lock(deviceMutex_);
  device_ = std::move(device);
  deviceTried_ = true;
}

HidInterfaceInfo Attempt::Device() const {
  std::lock_guard lock(deviceMutex_);
  return device_;
}

// All state is reset before the thread is created, so Run sees it. ended_ is cleared under
// eventsMutex_ so that the new run's events go out, and endedFlag_ is cleared so that WaitEnded
// waits for this run and not the last.
bool Attempt::Start() {
  if (running_.load()) return false;
  Join();  // the previous worker has ended; reap it
  {
    std::lock_guard lock(eventsMutex_);
    ended_ = false;
  }
  endedFlag_.store(false);
  updating_.store(true);
  running_.store(true);
  phase_.store(AttemptPhase::BeforeErase);
  startedAt_ = std::chrono::system_clock::now();
  outcome_.store(UpdateOutcome::Running);
  worker_ = std::thread([this] { Run(); });
  return true;
}

void Attempt::Join() {
  if (worker_.joinable()) worker_.join();
}

// The predicate form returns at once when End has already run before the wait.
void Attempt::WaitEnded() {
  std::unique_lock lock(endMutex_);
  endCv_.wait(lock, [this] { return endedFlag_.load(); });
}

// Taking stopMutex_ orders the request against BeginErase's check: either the erase sees the stop,
// or the phase is already Writing.
void Attempt::RequestStop() {
  std::lock_guard lock(stopMutex_);
  stopRequested_.store(true);
}

// Refuses once the phase has reached Writing, so a started erase and write always run on to their
// end; Idle or BeforeErase accept.
bool Attempt::StopIfNotErased() {
  std::lock_guard lock(stopMutex_);
  const AttemptPhase phase = phase_.load();
  if (phase != AttemptPhase::BeforeErase && phase != AttemptPhase::Idle) return false;
  stopRequested_.store(true);
  return true;
}

// Unlike StopIfNotErased, this ends the attempt at once on the caller's thread, while the worker's
// own later End is refused by ended_.
bool Attempt::Abandon() {
  {
    std::lock_guard lock(stopMutex_);
    if (phase_.load() != AttemptPhase::BeforeErase) return false;
    stopRequested_.store(true);  // and no erase will go out
  }
  // Deciding and ending are one step: an end the worker is telling (its record being written)
  // stands, and then this one tells nothing.
  std::lock_guard events(eventsMutex_);
  if (ended_) return false;
  Log(kInterruptedBeforeErase);
  UpdateResult result;
  result.outcome = UpdateOutcome::Failed;
  result.interrupted = true;
  result.failure = kInterruptedBeforeErase;
  // The versions recorded so far are copied so that the record still shows them.
  result.startedAt = startedAt_;
  {
    std::lock_guard lock(resultMutex_);
    result.versionsBefore = result_.versionsBefore;
    result.versionsImage = result_.versionsImage;
  }
  return End(std::move(result), {}, true);
}

// Records a failed attempt that never started a worker; it is refused while one runs, and the old
// worker is reaped first.
bool Attempt::EndUnstarted(std::wstring failure, bool interrupted) {
  if (running_.load()) return false;
  Join();
  {
    std::lock_guard lock(eventsMutex_);
    ended_ = false;
  }
  endedFlag_.store(false);
  UpdateResult result;
  result.outcome = UpdateOutcome::Failed;
  result.failure = std::move(failure);
  result.interrupted = interrupted;
  result.startedAt = std::chrono::system_clock::now();
  return End(std::move(result), {});
}

// The check and the change of phase share one lock with StopIfNotErased and Abandon, so once this
// returns true neither of them can succeed.
bool Attempt::BeginErase() {
  std::lock_guard lock(stopMutex_);
  if (stopRequested_.load()) return false;
  phase_.store(AttemptPhase::Writing);
  return true;
}

// Checked between two transactions, where a stop is safe.
bool Attempt::Stopping(UpdateResult& result) const {
  if (!stopRequested_.load()) return false;
  result.interrupted = true;
  result.failure = kInterruptedAfterErase;
  return true;
}

UpdateResult Attempt::Result() const {
  std::lock_guard lock(resultMutex_);
  return result_;
}

// Holding the lock while calling observers keeps lines from different threads in order and keeps
// any line from following the end.
void Attempt::Emit(const std::function<void(AttemptObserver&)>& event) {
  std::lock_guard lock(eventsMutex_);
  if (ended_) return;
  for (AttemptObserver* o : observers_) event(*o);
}

void Attempt::Log(const std::wstring& line) {
  Emit([&](AttemptObserver& o) { o.OnLog(line); });
}

void Attempt::Message(const Notice& notice) {
  Emit([&](AttemptObserver& o) { o.OnMessage(notice); });
}

// observers_ are told before ended_ is set, so an observer can still Emit during OnEnded; only
// afterwards are the phase, outcome and result_ published.
bool Attempt::End(UpdateResult result, std::wstring closingLine, bool abandoned) {
  std::lock_guard lock(eventsMutex_);
  if (ended_) return false;
  StampEnd(result);
  updating_.store(false);
  AttemptEnd end{result, std::move(closingLine), {}, false, abandoned};
  end.connectOnly = connectOnly_;
  {
    std::lock_guard deviceLock(deviceMutex_);
    end.device = device_;
    end.deviceTried = deviceTried_;
  }
  // An observer may still add a line (the history's warning) before the closing one.
  for (AttemptObserver* o : observers_) o->OnEnded(end);
  ended_ = true;
  phase_.store(AttemptPhase::Ended);
  outcome_.store(result.outcome);
  {
    std::lock_guard resultLock(resultMutex_);
    result_ = std::move(result);
  }
  {
    // endedFlag_ is set under endMutex_, so a waiter between its predicate check and its sleep
    // cannot miss the notification.
    std::lock_guard endLock(endMutex_);
    endedFlag_.store(true);
  }
  endCv_.notify_all();
  return true;
}

// The paths are a failed connect, a connect-only success, a skip at the image's versions, a failed
// update, and success. running_ is cleared only after End, so Start stays refused until the end
// has been told.
void Attempt::Run() {
  UpdateResult result;
  result.startedAt = startedAt_;
  result.versionsBefore = versionsBefore_;
  result.versionsImage = ImageVersions(config_, image_);
  {
    std::lock_guard lock(resultMutex_);
    result_ = result;
  }
  // A handed channel that is not connect-only skips connecting, and versionsBefore_ stands as
  // given.
  if ((locate_ || connectOnly_) && !ConnectFirst(result)) {
    result.outcome = UpdateOutcome::Failed;
    End(std::move(result), {});  // Connect has told the operator already
  } else if (connectOnly_) {
    result.outcome = UpdateOutcome::Succeeded;
    End(std::move(result), {});  // Connect's last line said so
  } else if (SkipsCurrent(result)) {
    Skip(result);
  } else if (!Update(result)) {
    result.outcome = UpdateOutcome::Failed;
    // A stop before the erase is told by its line alone, or by the front end: no box follows.
    const bool erased = phase_.load() != AttemptPhase::BeforeErase;
    std::lock_guard events(eventsMutex_);  // the line and the end as one step, as in Abandon
    if (!erased && result.interrupted && tellsStop_) Log(kInterruptedBeforeErase);
    std::wstring line = erased || !result.interrupted ? result.failure : std::wstring();
    End(std::move(result), std::move(line));
  } else {
    Succeed(result);
  }
  running_.store(false);
}

void Attempt::Succeed(UpdateResult& result) {
  // Complete is set before the delay, so StopIfNotErased and Abandon refuse during it.
  phase_.store(AttemptPhase::Complete);
  std::this_thread::sleep_for(finishDelay_);
  result.outcome = UpdateOutcome::Succeeded;
  // versionsAfter is set by ReadVersions, which Update runs only when checkDeviceVersion is set.
  std::wstring line =
      config_.checkDeviceVersion
          ? FormatWide(L"Update complete, new version is FW %s", result.versionsAfter->c_str())
          : std::wstring(L"Update complete");
  End(std::move(result), std::move(line));
}

bool Attempt::SkipsCurrent(const UpdateResult& result) const {
  // An unknown device version never skips.
  return skipCurrent_ && result.versionsBefore &&
         AtImageVersions(*result.versionsBefore, result.versionsImage);
}

// Nothing was erased or written: the device is as Connect left it.
void Attempt::Skip(UpdateResult& result) {
  result.outcome = UpdateOutcome::Succeeded;
  result.skipped = true;
  std::wstring line = FormatWide(
      L"Skipped: the device already has the image's version FW %s; nothing was written",
      result.versionsImage->c_str());
  End(std::move(result), std::move(line));
}

// With a locator, the device is chosen and announced, and a channel is built for it. The callback
// records the interface once the channel opens, and the fallback after ConnectDevice uses the
// selection only if that never ran.
bool Attempt::ConnectFirst(UpdateResult& result) {
  LocatedDevice located;
  // Without a locator the attempt connects the channel it was handed.
  if (locate_) {
    located = locate_(*surface_);
    if (!located.found) return false;
    if (located.chosen) {
      {
        // A device handed over before the start (a listed interface) keeps what is known of it.
        std::lock_guard lock(deviceMutex_);
        if (!deviceTried_) device_ = SelectedDevice(located.selection);
        deviceTried_ = true;
      }
      const HidInterfaceInfo device = Device();
      Emit([&](AttemptObserver& o) { o.OnDevice(device); });
    }
    // Each connecting run replaces the owned channel, and channel_ points into it.
    ownChannel_ = factory_(located.selection);
    channel_ = ownChannel_.get();
  }
  const ConnectResult connected = ConnectDevice(
      *channel_, config_, *surface_, [this] { SetDevice(channel_->OpenedInterface()); }, known_,
      saysFound_);
  {
    std::lock_guard lock(deviceMutex_);
    if (!deviceTried_) device_ = SelectedDevice(located.selection);
    deviceTried_ = true;
  }
  if (!connected.connected) {
    result.failure = connected.failure;
    result.failureNumber = connected.failureNumber;
    result.cause = connected.cause;
    result.reason = connected.reason;
    // The locator's unmatched line comes after Connect's own lines.
    if (!located.unmatchedLine.empty()) Log(located.unmatchedLine);
    return false;
  }
  result.versionsBefore = connected.versions;
  {
    std::lock_guard lock(resultMutex_);
    result_.versionsBefore = connected.versions;
  }
  const HidInterfaceInfo device = Device();
  Emit([&](AttemptObserver& o) { o.OnConnected(device, connected.versions); });
  return true;
}

bool Attempt::Update(UpdateResult& result) {
  // The erase is the point past which a stop no longer skips the write.
  if (!BeginErase()) {
    result.interrupted = true;
    result.failure = kInterruptedBeforeErase;
    return false;
  }
  startTick_.store(TickCount());
  Emit([](AttemptObserver& o) { o.OnStarted(); });
  DeviceChannel& device = *channel_;
  const SendResult erased = SendCommand(device, kEraseSpec, BuildCommandReport(Command::Erase),
                                        config_.retryCount, *surface_);
  if (!erased.accepted) {
    Exhausted(kEraseSpec, erased, result);
    return false;
  }
  if (!Download(result)) return false;
  if (config_.checkDeviceVersion && !ReadVersions(result)) return false;
  // Nothing more is sent after a failed step or a stop.
  if (Stopping(result)) return false;
  const SendResult ended = SendCommand(device, kEndSpec, BuildCommandReport(Command::End),
                                       config_.retryCount, *surface_);
  if (!ended.accepted) {
    Exhausted(kEndSpec, ended, result);
    return false;
  }
  return true;
}

bool Attempt::ReadVersions(UpdateResult& result) {
  if (Stopping(result)) return false;
  // The version read is sent as the Start command's report under the get-version spec.
  const SendResult read = SendCommand(*channel_, kGetVersionSpec,
                                      BuildCommandReport(Command::Start), config_.retryCount,
                                      *surface_);
  if (!read.accepted) {
    Exhausted(kGetVersionSpec, read, result);
    return false;
  }
  result.versionsAfter = FormatVersionList(read.reply, config_.sections.size());
  Log(L"New Device Version: FW " + *result.versionsAfter);
  return true;
}

bool Attempt::Download(UpdateResult& result) {
  const std::size_t n = config_.sections.size();
  if (n == 0) return true;
  // Each of n sections gets an equal share of 1000 permille; n == 0 returns before the division.
  // Example: two sections, the first of 40 bytes in three reports, gets 500/3 per report, so its
  // first report shows 166.
  const double share = 1000.0 / static_cast<double>(n);
  double position = 0.0;
  Progress progress{0, 0, DownloadBytes(config_)};
  const std::span<const std::uint8_t> bytes = image_.View();
  for (const BinSection& s : config_.sections) {
    // Per report the section really sends: a last partial report is a whole one on the wire.
    const std::int64_t reports = SectionReports(s);
    const double increment = reports > 0 ? share / static_cast<double>(reports) : 0.0;
    std::uint32_t sequence = 0;
    // The device address and the image offset advance together by one report's data each step.
    for (std::int64_t offset = 0; offset < s.size; offset += kReportDataBytes) {
      const auto address = static_cast<std::uint32_t>(s.mcuStartAddr + offset);
      const Report report =
          BuildDataReport(address, sequence, ReportData(bytes, s.binStartAddr + offset));
      // The sequence advances once per built report, not per retry inside SendCommand.
      sequence = NextSequence(sequence, config_.blockCount);
      if (Stopping(result)) return false;
      const SendResult sent = SendCommand(*channel_, kDataSpec, report, config_.retryCount, *surface_);
      if (!sent.accepted) {
        Exhausted(kDataSpec, sent, result);
        return false;
      }
      position += increment;
      // written counts whole reports, so it can pass the sections' sizes; below total the permille
      // is held at 999 at most.
      progress.written += kReportDataBytes;
      // The sum of the shares may fall short of 1000 by rounding, or pass it: the last report
      // alone is 1000.
      progress.permille = progress.written >= progress.total
                              ? 1000
                              : std::min(static_cast<int>(position), 999);
      // Like every event, it is dropped once the attempt has ended.
      Emit([&](AttemptObserver& o) { o.OnProgress(progress); });
    }
  }
  return true;
}

}  // namespace kelmir
