#pragma once
// One update of one device: erase, download, version read-back and end over one channel, on a
// worker thread of its own, reported to its own surface. The configuration and the image are
// only read, so the jobs of several devices share them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/sink.hpp"
#include "config/updater_config.hpp"
#include "device/report_channel.hpp"
#include "image/bin_buffer.hpp"

namespace kelmir {

enum class UpdateOutcome { None, Running, Failed, Succeeded };

// The lines of a job stopped on request: before the erase, and after it.
extern const wchar_t* const kInterruptedBeforeErase;
extern const wchar_t* const kInterruptedAfterErase;

// Milliseconds of a monotonic clock, wrapping like a 32-bit tick counter.
std::uint32_t TickCount();

// How a job ended; filled once its worker has ended.
struct UpdateResult {
  UpdateOutcome outcome = UpdateOutcome::None;
  std::wstring failure;  // the line that ended a failed job
  int failureNumber = 0;
  std::optional<std::wstring> versionsBefore;  // from the start reply, when the job connected
  std::optional<std::wstring> versionsAfter;   // from the version read-back
  bool interrupted = false;                    // stopped on request before its end
  std::uint32_t elapsedMs = 0;                 // from the worker's start to its end
  std::chrono::system_clock::time_point startedAt{};  // the worker's start and end
  std::chrono::system_clock::time_point endedAt{};
};

// An attempt begun at `since` that the process abandons now, before any erase.
UpdateResult AbandonedBeforeErase(std::chrono::system_clock::time_point since);

class UpdateJob {
 public:
  UpdateJob(DeviceChannel& device, const UpdaterConfig& config, const CBinBuffer& image,
            OperatorSurface& surface);
  // Joins a running worker first, so it never outlives what it reports to.
  ~UpdateJob();
  UpdateJob(const UpdateJob&) = delete;
  UpdateJob& operator=(const UpdateJob&) = delete;

  // Sets the updating flag and starts the worker; with connectFirst the worker connects the
  // device before the update. False (and nothing started) while a worker still runs.
  [[nodiscard]] bool Start(bool connectFirst = false);
  // Waits for the worker, if any, to end.
  void Join();

  bool Updating() const { return updating_.load(); }
  bool Running() const { return running_.load(); }
  std::uint32_t StartTick() const { return startTick_.load(); }
  UpdateOutcome Outcome() const { return outcome_.load(); }
  UpdateResult Result() const;

  // The pause between the accepted end command and the final line.
  void SetFinishDelay(std::chrono::milliseconds delay) { finishDelay_ = delay; }

  // Called on the worker with the job's result as soon as it is known, before the last line, with
  // the surface for a warning: the update history. Set while no worker runs.
  using Recorder = std::function<void(const UpdateResult&, EventSink&)>;
  void SetRecorder(Recorder recorder) { recorder_ = std::move(recorder); }
  // The versions the device reported at a Connect made before the job (the window's).
  void SetVersionsBefore(std::optional<std::wstring> versions) {
    versionsBefore_ = std::move(versions);
  }

  // Asks the worker to stop before its next transaction; the one under way runs to its end.
  // Stays requested for the job's life, so a job asked before it starts never sends anything.
  void RequestStop();
  // Requests a stop only while the erase has not been sent, and then no erase ever will be:
  // true when the device was left whole.
  [[nodiscard]] bool StopIfNotErased();
  // The erase went out: from now on a stop leaves the device with an incomplete image.
  bool EraseSent() const { return eraseSent_.load(); }
  // The process ends now, and this job will never erase (StopIfNotErased held): hands the
  // attempt to the recorder as interrupted, unless the job did so itself. False when no job was
  // started, so there is no attempt of this job's to record.
  bool RecordAbandoned();

 private:
  void Run(bool connectFirst);
  // Erase, download, version read-back and end; false with the failure in `result`.
  bool Update(UpdateResult& result);
  bool Download(UpdateResult& result);
  bool ReadVersions(UpdateResult& result);
  // Marks the erase as sent unless a stop came first.
  bool BeginErase();
  bool Stopping(UpdateResult& result) const;
  // Times the ended job and hands it to the recorder, once.
  void Close(UpdateResult& result, std::uint32_t began);
  void RecordOnce(const UpdateResult& result);
  void Finish(UpdateResult result);

  DeviceChannel& device_;
  const UpdaterConfig& config_;
  const CBinBuffer& image_;
  OperatorSurface& surface_;
  std::chrono::milliseconds finishDelay_{3000};
  Recorder recorder_;
  std::optional<std::wstring> versionsBefore_;
  std::chrono::system_clock::time_point startedAt_{};  // set before the worker starts
  std::atomic<bool> started_{false};
  std::mutex recordMutex_;  // one record per job, by the worker or by RecordAbandoned
  bool recorded_ = false;
  std::thread worker_;
  std::atomic<bool> updating_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::uint32_t> startTick_{0};
  std::atomic<UpdateOutcome> outcome_{UpdateOutcome::None};
  std::mutex stopMutex_;  // orders a stop request against the erase
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> eraseSent_{false};
  mutable std::mutex resultMutex_;
  UpdateResult result_;
};

}  // namespace kelmir
