#pragma once
// Every update attempt, from any front end, into the update history. A history that can't be
// written costs one warning line, never the update.

#include <cstdint>
#include <functional>
#include <string>

#include "common/sink.hpp"
#include "device/selection.hpp"
#include "history/update_record.hpp"
#include "update/attempt_observer.hpp"
#include "update/update_result.hpp"

namespace kelmir {

// The image as the history names it: its file name (the bytes themselves), its size and hash.
struct ImageIdentity {
  std::string name;
  std::int64_t size = 0;
  std::string sha256;
};

// What an attempt was made on, besides how it went.
struct UpdateSubject {
  HidInterfaceInfo device;
  ImageIdentity image;
};

// The record of one attempt by this front end and user.
UpdateRecord MakeUpdateRecord(const UpdateSubject& subject, const UpdateResult& result,
                              const std::string& frontEnd, const std::string& user);

class UpdateHistory {
 public:
  // Records of `frontEnd` ("kelmir", "kelmir-cli") into the database at path; `recorded` is told
  // after each record written (the uploader's wake-up), from the attempt's thread.
  UpdateHistory(std::string frontEnd, std::string path, std::function<void()> recorded = {});

  // Writes the attempt; when that fails, says so in one line on the sink and goes on.
  // Any thread may call it: each call has a connection of its own.
  void Record(const UpdateSubject& subject, const UpdateResult& result, EventSink& sink) const;

  const std::string& Path() const { return path_; }

 private:
  std::string frontEnd_;
  std::string user_;
  std::string path_;
  std::function<void()> recorded_;
};

// The only writer of records: each attempt that reached a device, once, as it ends. The
// warning of a history that can't be written goes to `warnings` (the attempt's own lines).
class HistoryObserver : public AttemptObserver {
 public:
  HistoryObserver(const UpdateHistory& history, ImageIdentity image, EventSink& warnings)
      : history_(history), image_(std::move(image)), warnings_(warnings) {}
  void OnEnded(const AttemptEnd& end) override;

 private:
  const UpdateHistory& history_;
  ImageIdentity image_;
  EventSink& warnings_;
};

}  // namespace kelmir
