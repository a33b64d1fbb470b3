/*
 * Runs the uploader's Run loop on its own thread from construction; destruction asks it to stop
 * and then joins it. BackgroundUpload starts such a thread only when the system settings load and
 * are enabled.
 */
#include "history/upload_thread.hpp"

namespace kelmir {

UploadThread::UploadThread(std::string historyPath, ServerSettings settings,
                           std::function<void(const std::string&)> report, UploaderOptions options)
    : uploader_(std::move(historyPath), std::move(settings), options),
      thread_([this, report = std::move(report)] { uploader_.Run(report); }) {}

UploadThread::~UploadThread() {
  uploader_.RequestStop();
  // RequestStop must come first: Run returns only once stop_ is set, so join would otherwise wait
  // forever.
  thread_.join();
}

BackgroundUpload::BackgroundUpload(const std::string& historyPath) {
  const ServerSettingsLoad load = LoadServerSettingsFromSystem({});
  if (!load.settings) {
    error_ = load.error;
    return;
  }
  // Disabled settings leave both the thread and the error empty.
  if (!load.settings->enabled) return;
  thread_ = std::make_unique<UploadThread>(historyPath, *load.settings,
                                           [](const std::string&) {});
}

void BackgroundUpload::Wake() {
  if (thread_) thread_->Wake();
}

}  // namespace kelmir
