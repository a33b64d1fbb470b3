#pragma once
// Sends the records the local history holds to the central server: a batch in one transaction,
// each row inserted unless its record id is there already, and marked uploaded only after COMMIT
// returned, so a resend after a lost acknowledgement never makes a second row. Never in an
// update's path: it reads the history the update wrote, on a thread or a process of its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "history/pg_session.hpp"
#include "history/server_settings.hpp"
#include "history/upload_journal.hpp"

namespace kelmir {

// What the server's SQLSTATE says to do, by its class; a failure without one (a connect, a cut,
// a deadline) is a connection's.
enum class UploadFailure {
  Connection,     // 08, 57, 40, 53, 25, none...: keep the rows, back off
  Data,           // 22, 23: row by row, setting aside only the row refused
  Configuration,  // 28, 42, 3D, 3F, 0A: the login, privileges or schema; said loudly
};
UploadFailure ClassifySqlState(const std::string& sqlstate);

struct UploaderOptions {
  int batchSize = 200;
  std::chrono::milliseconds roundTrip{15000};  // each round trip's deadline
  std::chrono::milliseconds firstBackoff{1000};
  std::chrono::milliseconds maxBackoff{300000};
};

// What one pass did.
struct UploadPass {
  // DataRefused: a batch the server refused for a row's data, which is sent again row by row.
  enum class Kind { AllSent, ServerFailed, ConfigurationFailed, JournalFailed, DataRefused };
  Kind kind = Kind::AllSent;
  std::int64_t uploaded = 0;
  std::int64_t setAside = 0;
  std::string error;  // with the SQLSTATE when the server gave one
};

class Uploader {
 public:
  Uploader(std::string historyPath, ServerSettings settings, UploaderOptions options = {});

  // Sends batches until nothing is pending or something fails, and notes the outcome in the
  // history for `sync --status`.
  [[nodiscard]] UploadPass UploadPending();

  // Passes until RequestStop(): after each new record (Wake), after each failure once its
  // backoff has passed, and every maxBackoff while idle. `report` gets a line for each failure,
  // each row set aside, and the first success after a failure.
  void Run(const std::function<void(const std::string&)>& report);
  void Wake();
  void RequestStop();

  // Test seam: called after each row's INSERT of a batch came back, and after COMMIT came back
  // (before the rows are marked); false acts as if the connection was lost right there.
  enum class Step { RowSent, Committed };
  std::function<bool(PgSession&, Step)> testSeam;

  // The backoff after `failures` failures in a row, before jitter.
  static std::chrono::milliseconds Backoff(const UploaderOptions& options, int failures);

 private:
  UploadPass SendPending();
  UploadPass SendBatch(const PendingBatch& batch);
  UploadPass RowByRow(const PendingBatch& batch);
  UploadPass ServerFailure(const PgOutcome& outcome, const std::string& what);
  bool EnsureConnected(UploadPass& failed);
  void Note(const UploadPass& pass);
  bool Seam(Step step);
  UploadPass Lost(UploadPass pass);
  bool WaitFor(std::chrono::milliseconds delay);

  UploadJournal journal_;
  ServerSettings settings_;
  UploaderOptions options_;
  PgSession session_;
  std::string host_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool stop_ = false;
};

}  // namespace kelmir
