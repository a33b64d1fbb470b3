#pragma once
// The local history as the uploader's journal: which records wait for the server, marking them
// sent once the server has committed them, setting aside one the server refused for its data,
// and the uploader's last success and error, which any other program can read back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/update_record.hpp"

namespace kelmir {

struct PendingRecord {
  std::int64_t seq = 0;  // the row's id: its place in this journal
  std::string recordId;
  std::optional<UpdateRecord> record;  // none when a value is unreadable
  std::string unreadable;              // why, when none
};

struct PendingBatch {
  std::string journalId;
  std::vector<PendingRecord> records;  // oldest first
};

struct UploadStatus {
  std::int64_t pending = 0;
  std::optional<std::string> oldestPending;  // its start time, as FormatUtc writes it
  std::int64_t setAside = 0;                 // refused by the server for their data
  std::optional<std::string> lastSuccess;    // when the server last took a batch
  std::optional<std::string> lastError;
  std::optional<std::string> lastErrorAt;
};

class UploadJournal {
 public:
  explicit UploadJournal(std::string path, int busyMs = 5000);

  // Up to `limit` records waiting, oldest first; an empty batch when there is no history yet.
  // Brings an older history to the newest schema, so its records get their identities.
  [[nodiscard]] std::optional<PendingBatch> Pending(int limit);
  // After the server's COMMIT: these rows are uploaded at `at`.
  [[nodiscard]] bool MarkUploaded(const std::vector<std::int64_t>& seqs, const std::string& at);
  // The server refused this row for its data: kept, no longer pending, with the reason.
  [[nodiscard]] bool SetAside(std::int64_t seq, const std::string& error);
  [[nodiscard]] bool NoteSuccess(const std::string& at);
  [[nodiscard]] bool NoteError(const std::string& error, const std::string& at);
  // Read only: a history of an older schema counts every record as pending.
  [[nodiscard]] std::optional<UploadStatus> Status();

  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  template <typename Step>
  bool Write(Step step);

  std::string path_;
  int busyMs_;
  std::string error_;
};

}  // namespace kelmir
