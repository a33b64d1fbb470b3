/*
 * Runs one device's update on a worker thread. Start resets the per-attempt flags and launches
 * Run, which may connect first and then calls Update: erase, the sections in 16-byte data reports,
 * the optional version read-back, then end. A stop request and the erase are ordered under
 * stopMutex_, so either the stop prevents the erase or it comes after it. Close times the attempt
 * and records it once, guarded against RecordAbandoned by recordMutex_. Finish publishes the
 * result and clears running_ last.
 */
#include "update/update_job.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "device/protocol.hpp"
#include "update/connect.hpp"

namespace kelmir {
namespace {

// Reads as "the descriptor's exhaustion line", and records which one it was.
void Exhausted(const CommandSpec& descriptor, UpdateResult& result) {
  // The failure line is the descriptor's exhaustion text formatted with its own number; the number
  // is also kept on its own for the history and for KnownAfter.
  result.failure = FormatWide(descriptor.exhausted.text, descriptor.exhausted.number);
  result.failureNumber = descriptor.exhausted.number;
}

}  // namespace

const wchar_t* const kInterruptedBeforeErase = L"Interrupted: nothing was written to the device";
const wchar_t* const kInterruptedAfterErase =
    L"Update interrupted: the device stays in upgrade mode; run the update again to complete it";

// Cutting the millisecond count to 32 bits makes it wrap. Unsigned differences still come out
// right across a wrap: began 0xFFFFFF00 and now 0x100 give 0x200, which is 512 ms.
std::uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

UpdateResult AbandonedBeforeErase(std::chrono::system_clock::time_point since) {
  UpdateResult result;
  result.outcome = UpdateOutcome::Failed;
  result.interrupted = true;
  result.failure = kInterruptedBeforeErase;
  result.startedAt = since;
  result.endedAt = std::chrono::system_clock::now();
  // Measured on the wall clock, because an abandoned attempt has no tick count of its own.
  result.elapsedMs = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(result.endedAt - since).count());
  return result;
}

UpdateJob::UpdateJob(DeviceChannel& device, const UpdaterConfig& config, const CBinBuffer& image,
                     OperatorSurface& surface)
    : device_(device), config_(config), image_(image), surface_(surface) {}

UpdateJob::~UpdateJob() { Join(); }

bool UpdateJob::Start(bool connectFirst) {
  if (running_.load()) return false;
  // running_ was false, so a worker that is still joinable has already reached Finish, and joining
  // it returns promptly.
  Join();  // the previous worker has ended; reap it
  updating_.store(true);
  running_.store(true);
  // Each attempt starts with no erase sent and nothing recorded. stopRequested_ is not reset here.
  eraseSent_.store(false);
  {
    std::lock_guard lock(recordMutex_);
    recorded_ = false;
  }
  startedAt_ = std::chrono::system_clock::now();
  // started_ is stored after startedAt_, so RecordAbandoned, seeing it true, reads a start time
  // that has already been written.
  started_.store(true);
  outcome_.store(UpdateOutcome::Running);
  worker_ = std::thread([this, connectFirst] { Run(connectFirst); });
  return true;
}

void UpdateJob::Join() {
  if (worker_.joinable()) worker_.join();
}

void UpdateJob::RequestStop() {
  std::lock_guard lock(stopMutex_);
  stopRequested_.store(true);
}

bool UpdateJob::StopIfNotErased() {
  // The same mutex guards BeginErase, so either the erase is marked first and the stop is refused,
  // or the stop comes first and no erase follows.
  std::lock_guard lock(stopMutex_);
  if (eraseSent_.load()) return false;
  stopRequested_.store(true);
  return true;
}

bool UpdateJob::BeginErase() {
  std::lock_guard lock(stopMutex_);
  if (stopRequested_.load()) return false;
  eraseSent_.store(true);
  return true;
}

// Checked between two transactions, where a stop is safe.
bool UpdateJob::Stopping(UpdateResult& result) const {
  // Only the after-erase line is set here, because every call comes after BeginErase succeeded.
  if (!stopRequested_.load()) return false;
  result.interrupted = true;
  result.failure = kInterruptedAfterErase;
  return true;
}

UpdateResult UpdateJob::Result() const {
  std::lock_guard lock(resultMutex_);
  return result_;
}

void UpdateJob::Run(bool connectFirst) {
  const std::uint32_t began = TickCount();
  UpdateResult result;
  result.startedAt = startedAt_;
  result.versionsBefore = versionsBefore_;
  if (connectFirst) {
    const ConnectResult connected = ConnectDevice(device_, config_, surface_);
    // A failed Connect ends the attempt without any erase: updating_ is cleared, and the attempt
    // is then timed, recorded and finished.
    if (!connected.connected) {
      // Connect has told the operator already.
      result.failure = connected.failure;
      result.failureNumber = connected.failureNumber;
      result.outcome = UpdateOutcome::Failed;
      updating_.store(false);
      Close(result, began);
      Finish(std::move(result));
      return;
    }
    result.versionsBefore = connected.versions;
  }
  // The displayed timer starts after any Connect, while `began` also counts the Connect.
  startTick_.store(TickCount());
  surface_.StartTimer();
  if (!Update(result)) {
    updating_.store(false);
    result.outcome = UpdateOutcome::Failed;
    Close(result, began);
    // A stop before the erase is the front end's to tell: it may end the whole run at once.
    if (eraseSent_.load() || !result.interrupted) {
      surface_.AppendLog(result.failure);
      surface_.ShowMessage(result.failure);
    }
  } else {
    // updating_ stays set through the delay, so Updating() holds until the final line is ready.
    std::this_thread::sleep_for(finishDelay_);
    updating_.store(false);
    result.outcome = UpdateOutcome::Succeeded;
    Close(result, began);
    const std::wstring line =
        config_.checkDeviceVersion
            ? FormatWide(L"Update complete, new version is FW %s", result.versionsAfter->c_str())
            : std::wstring(L"Update complete");
    surface_.AppendLog(line);
    surface_.ShowMessage(line);
    surface_.EnableUpdate(true);
  }
  Finish(std::move(result));
}

void UpdateJob::Close(UpdateResult& result, std::uint32_t began) {
  result.elapsedMs = TickCount() - began;
  result.endedAt = std::chrono::system_clock::now();
  RecordOnce(result);
}

void UpdateJob::RecordOnce(const UpdateResult& result) {
  std::lock_guard lock(recordMutex_);
  // Whichever of the worker and RecordAbandoned arrives first records the attempt; the other
  // returns here.
  if (recorded_ || !recorder_) return;
  recorded_ = true;
  recorder_(result, surface_);
}

bool UpdateJob::RecordAbandoned() {
  // A job that was never started has no attempt to hand over.
  if (!started_.load()) return false;
  UpdateResult result = AbandonedBeforeErase(startedAt_);
  result.versionsBefore = versionsBefore_;
  RecordOnce(result);
  return true;
}

bool UpdateJob::Update(UpdateResult& result) {
  if (!BeginErase()) {
    result.interrupted = true;
    result.failure = kInterruptedBeforeErase;
    return false;
  }
  if (!SendCommand(device_, kEraseSpec, BuildCommandReport(Command::Erase), config_.retryCount,
                   surface_)
           .accepted) {
    Exhausted(kEraseSpec, result);
    return false;
  }
  if (!Download(result)) {
    // A stop during the download has already set its own line; only a data report that was refused
    // gets the data exhaustion line.
    if (!result.interrupted) Exhausted(kDataSpec, result);
    return false;
  }
  if (config_.checkDeviceVersion && !ReadVersions(result)) return false;
  // Nothing more is sent after a failed step or a stop.
  if (Stopping(result)) return false;
  if (!SendCommand(device_, kEndSpec, BuildCommandReport(Command::End), config_.retryCount,
                   surface_)
           .accepted) {
    Exhausted(kEndSpec, result);
    return false;
  }
  return true;
}

bool UpdateJob::ReadVersions(UpdateResult& result) {
  if (Stopping(result)) return false;
  // The read-back sends the Start command under the get-version descriptor, and its reply is
  // formatted using the number of configured sections.
  const SendResult read = SendCommand(device_, kGetVersionSpec, BuildCommandReport(Command::Start),
                                      config_.retryCount, surface_);
  if (!read.accepted) {
    Exhausted(kGetVersionSpec, result);
    return false;
  }
  result.versionsAfter = FormatVersionList(read.reply, config_.sections.size());
  surface_.AppendLog(L"New Device Version: FW " + *result.versionsAfter);
  return true;
}

void UpdateJob::Finish(UpdateResult result) {
  // running_ is cleared last, so a caller that sees Running() false finds the outcome and the
  // result already stored.
  outcome_.store(result.outcome);
  {
    std::lock_guard lock(resultMutex_);
    result_ = std::move(result);
  }
  running_.store(false);
}

bool UpdateJob::Download(UpdateResult& result) {
  const std::size_t n = config_.sections.size();
  if (n == 0) return true;
  // The progress scale is 1000, split equally between sections. With 2 sections, each has 500; a
  // 4096-byte section sends 256 reports of 500/256, about 1.95 each.
  const double share = 1000.0 / static_cast<double>(n);
  double progress = 0.0;
  const std::span<const std::uint8_t> bytes = image_.View();
  for (const BinSection& s : config_.sections) {
    const double increment = share / (static_cast<double>(s.size) * 0.0625);
    std::uint32_t sequence = 0;
    for (std::int64_t offset = 0; offset < s.size; offset += 16) {
      // Bytes past the image's end are sent as erased flash, never read.
      std::array<std::uint8_t, report::kDataSize> data;
      data.fill(0xFF);
      const std::int64_t from = s.binStartAddr + offset;
      // An offset before the image's start is sent all 0xFF as well. Near the end, for a 100-byte
      // image and from 96, 4 bytes are copied and the rest stay 0xFF.
      if (from >= 0 && from < static_cast<std::int64_t>(bytes.size())) {
        const auto count = std::min<std::int64_t>(16, static_cast<std::int64_t>(bytes.size()) - from);
        std::copy_n(bytes.begin() + from, count, data.begin());
      }
      const auto address = static_cast<std::uint32_t>(s.mcuStartAddr + offset);
      const Report report = BuildDataReport(address, sequence, data);
      sequence = NextSequence(sequence, config_.blockCount);
      // The stop check comes after the report is built and before it is sent, so a stop falls only
      // between two transactions.
      if (Stopping(result)) return false;
      if (!SendCommand(device_, kDataSpec, report, config_.retryCount, surface_).accepted) {
        // The result is left unchanged here; Update writes the data exhaustion line.
        return false;
      }
      progress += increment;
      // The running total is truncated to an int for the surface.
      surface_.SetProgress(static_cast<int>(progress));
    }
  }
  return true;
}

}  // namespace kelmir
