#pragma once
// The uploader on a thread of its own, for the station and the windows: it sends what the
// history holds after each update and whenever its backoff has passed, and is stopped and
// joined with its owner.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "history/uploader.hpp"

namespace kelmir {

class UploadThread {
 public:
  // `report` takes the uploader's lines (failures, rows set aside), from the thread.
  UploadThread(std::string historyPath, ServerSettings settings,
               std::function<void(const std::string&)> report, UploaderOptions options = {});
  ~UploadThread();
  UploadThread(const UploadThread&) = delete;
  UploadThread& operator=(const UploadThread&) = delete;

  // A record was written: send it now.
  void Wake() { uploader_.Wake(); }

 private:
  Uploader uploader_;
  std::thread thread_;  // last: it uses the uploader
};

// What the windows call: the system's server settings, read once, and an upload thread when
// they name a server. An upload problem goes nowhere on screen; `sync --status` tells it.
class BackgroundUpload {
 public:
  explicit BackgroundUpload(const std::string& historyPath);
  // After each update's record.
  void Wake();
  bool Running() const { return thread_ != nullptr; }
  // Why no thread runs: the settings' error; empty when none is configured or it runs.
  const std::string& SettingsError() const { return error_; }

 private:
  std::string error_;
  std::unique_ptr<UploadThread> thread_;
};

}  // namespace kelmir
