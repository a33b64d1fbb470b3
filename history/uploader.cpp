/*
 * Sends the history's pending update records to a PostgreSQL server through a prepared INSERT, and
 * marks them in the journal once the server has them. Run repeats UploadPending, which pulls
 * batches from UploadJournal until none remain or a pass fails. Each batch goes in one server
 * transaction; a batch the server refuses for its data is resent row by row, so only the refused
 * rows are set aside. Failures are classed by SQLSTATE, rolling back or dropping the session, and
 * Run waits a jittered exponential backoff; Wake and RequestStop, called from other threads, share
 * mutex_ with Run's wait.
 */
#include "history/uploader.hpp"

#include <algorithm>
#include <random>

#include "history/host_name.hpp"
#include "history/utc_time.hpp"

namespace kelmir {
namespace {

// The name the INSERT is prepared under on each new session. ON CONFLICT (record_id) DO NOTHING
// makes a record already on the server a silent no-op, so sending it again is harmless.
constexpr const char* kStatement = "kelmir_insert";
// Every column but station_id and received_at, which the server sets.
constexpr const char* kInsert =
    "INSERT INTO kelmir.updates (record_id, journal_id, journal_seq, host, started_at, ended_at,"
    " duration_ms, front_end, os_user, device_path, serial, port, product, image_name, image_size,"
    " image_sha256, versions_before, versions_after, versions_image, outcome, skipped, failure,"
    " failure_number, interrupted) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13,"
    " $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24) ON CONFLICT (record_id) DO NOTHING";
constexpr int kParams = 24;

std::string Bool(bool value) { return value ? "true" : "false"; }

// Builds the 24 values in the order of $1 to $24, with numbers and booleans as text. p.record must
// be set, and every caller skips entries without one.
std::vector<std::optional<std::string>> Params(const std::string& journalId,
                                               const std::string& host, const PendingRecord& p) {
  const UpdateRecord& r = *p.record;
  std::optional<std::string> failureNumber;
  if (r.failureNumber) failureNumber = std::to_string(*r.failureNumber);
  return {p.recordId,      journalId,         std::to_string(p.seq),  host,
          r.startedAt,     r.endedAt,         std::to_string(r.durationMs), r.frontEnd,
          r.user,          r.devicePath,      r.serial,               r.port,
          r.product,       r.imageName,       std::to_string(r.imageSize),  r.imageSha256,
          r.versionsBefore, r.versionsAfter,  r.versionsImage,
          std::string(r.succeeded ? "succeeded" : "failed"), Bool(r.skipped), r.failure,
          failureNumber,   Bool(r.interrupted)};
}

std::string Now() { return FormatUtc(std::chrono::system_clock::now()); }

std::string WithState(const PgOutcome& outcome) {
  return outcome.sqlstate.empty() ? outcome.error : outcome.sqlstate + ": " + outcome.error;
}

}  // namespace

// Classes by the first two characters: "23505" gives "23", Data; "28P01" gives "28",
// Configuration; any class not listed, such as "08006", gives Connection.
UploadFailure ClassifySqlState(const std::string& sqlstate) {
  const std::string cls = sqlstate.substr(0, 2);
  if (cls == "22" || cls == "23") return UploadFailure::Data;
  if (cls == "28" || cls == "42" || cls == "3D" || cls == "3F" || cls == "0A") {
    return UploadFailure::Configuration;
  }
  return UploadFailure::Connection;
}

Uploader::Uploader(std::string historyPath, ServerSettings settings, UploaderOptions options)
    : journal_(std::move(historyPath)),
      settings_(std::move(settings)),
      options_(options),
      session_(options.roundTrip),
      host_(HostName()) {}

UploadPass Uploader::ServerFailure(const PgOutcome& outcome, const std::string& what) {
  UploadPass pass;
  const UploadFailure failure =
      outcome.sqlstate.empty() ? UploadFailure::Connection : ClassifySqlState(outcome.sqlstate);
  // A Connection failure becomes ServerFailed, so Run backs off and retries; only a Configuration
  // failure is reported as a configuration error.
  pass.kind = failure == UploadFailure::Configuration ? UploadPass::Kind::ConfigurationFailed
                                                       : UploadPass::Kind::ServerFailed;
  pass.error = what + ": " + WithState(outcome);
  // A transaction the server ended with an error is rolled back before the next; a connection
  // whose state is unknown is dropped.
  if (outcome.sqlstate.empty()) {
    session_.Drop();
  } else if (session_.Connected() && !session_.Exec("ROLLBACK").ok) {
    session_.Drop();
  }
  return pass;
}

bool Uploader::EnsureConnected(UploadPass& failed) {
  if (session_.Connected()) return true;
  const PgOutcome connect = session_.Connect(settings_);
  if (!connect.ok) {
    failed = ServerFailure(connect, "connect");
    return false;
  }
  // Prepared statements belong to one session, so the INSERT is prepared again after every new
  // connection.
  const PgOutcome prepare = session_.Prepare(kStatement, kInsert, kParams);
  if (!prepare.ok) {
    failed = ServerFailure(prepare, "prepare");
    return false;
  }
  return true;
}

UploadPass Uploader::UploadPending() {
  UploadPass pass = SendPending();
  Note(pass);
  return pass;
}

UploadPass Uploader::SendPending() {
  UploadPass total;
  for (;;) {
    // Rows marked or set aside drop out of Pending, so each turn fetches the next oldest batch;
    // the counts add up across batches, even when a later one fails.
    const auto batch = journal_.Pending(options_.batchSize);
    if (!batch) return {UploadPass::Kind::JournalFailed, total.uploaded, total.setAside,
                        "the history " + journal_.Path() + ": " + journal_.Error()};
    if (batch->records.empty()) return total;
    UploadPass pass = SendBatch(*batch);
    // ServerFailure has already rolled back the refused batch or dropped the session, so RowByRow
    // resends each of its readable rows.
    if (pass.kind == UploadPass::Kind::DataRefused) pass = RowByRow(*batch);
    total.uploaded += pass.uploaded;
    total.setAside += pass.setAside;
    if (pass.kind != UploadPass::Kind::AllSent) {
      pass.uploaded = total.uploaded;
      pass.setAside = total.setAside;
      return pass;
    }
  }
}

// With testSeam set, a false result from it makes the caller treat the connection as lost at that
// step.
bool Uploader::Seam(Step step) { return !testSeam || testSeam(session_, step); }

UploadPass Uploader::Lost(UploadPass pass) {
  session_.Drop();
  pass.kind = UploadPass::Kind::ServerFailed;
  pass.error = "the connection was lost";
  return pass;
}

// One transaction; the rows are marked only after COMMIT came back.
UploadPass Uploader::SendBatch(const PendingBatch& batch) {
  UploadPass pass;
  std::vector<std::int64_t> sent;
  for (const PendingRecord& p : batch.records) {
    // Unreadable rows are set aside before connecting, so they leave the pending set even while
    // the server is down.
    if (p.record) continue;
    // A row this program can't read can't be sent either: kept, with why.
    if (!journal_.SetAside(p.seq, "unreadable: " + p.unreadable)) {
      return {UploadPass::Kind::JournalFailed, 0, 0, journal_.Error()};
    }
    ++pass.setAside;
  }
  if (!EnsureConnected(pass)) return pass;
  PgOutcome step = session_.Exec("BEGIN");
  for (auto it = batch.records.begin(); step.ok && it != batch.records.end(); ++it) {
    if (!it->record) continue;
    step = session_.ExecPrepared(kStatement, Params(batch.journalId, host_, *it));
    sent.push_back(it->seq);
    if (step.ok && !Seam(Step::RowSent)) return Lost(pass);
  }
  if (!step.ok) {
    UploadPass failed = ServerFailure(step, "insert");
    if (!step.sqlstate.empty() && ClassifySqlState(step.sqlstate) == UploadFailure::Data) {
      failed.kind = UploadPass::Kind::DataRefused;
    }
    return failed;
  }
  const PgOutcome commit = session_.Exec("COMMIT");
  if (!commit.ok) return ServerFailure(commit, "commit");
  // A loss after COMMIT leaves these rows pending; the next pass sends them again, and ON CONFLICT
  // ignores the copies.
  if (!Seam(Step::Committed)) return Lost(pass);
  if (!journal_.MarkUploaded(sent, Now())) {
    return {UploadPass::Kind::JournalFailed, 0, pass.setAside, journal_.Error()};
  }
  pass.uploaded = static_cast<std::int64_t>(sent.size());
  return pass;
}

// Each row in a transaction of its own, so that only the row the server refuses for its data
// is set aside.
UploadPass Uploader::RowByRow(const PendingBatch& batch) {
  UploadPass pass;
  for (const PendingRecord& p : batch.records) {
    if (!p.record) continue;
    if (!EnsureConnected(pass)) return pass;
    // Outside BEGIN each INSERT commits on its own, so success here means the server has the row.
    const PgOutcome row = session_.ExecPrepared(kStatement, Params(batch.journalId, host_, p));
    if (row.ok) {
      if (!Seam(Step::Committed)) return Lost(pass);
      if (!journal_.MarkUploaded({p.seq}, Now())) {
        return {UploadPass::Kind::JournalFailed, pass.uploaded, pass.setAside, journal_.Error()};
      }
      ++pass.uploaded;
      continue;
    }
    // A failure that isn't about data stops the pass and keeps the counts so far; a data refusal
    // sets only this row aside, with its SQLSTATE text.
    if (row.sqlstate.empty() || ClassifySqlState(row.sqlstate) != UploadFailure::Data) {
      UploadPass failed = ServerFailure(row, "insert");
      failed.uploaded = pass.uploaded;
      failed.setAside = pass.setAside;
      return failed;
    }
    if (!journal_.SetAside(p.seq, WithState(row))) {
      return {UploadPass::Kind::JournalFailed, pass.uploaded, pass.setAside, journal_.Error()};
    }
    ++pass.setAside;
  }
  return pass;
}

std::chrono::milliseconds Uploader::Backoff(const UploaderOptions& options, int failures) {
  auto delay = options.firstBackoff;
  // Doubles firstBackoff once for each failure after the first, stopping at maxBackoff. With 1 s
  // and 60 s, the fourth failure waits 8 s and the seventh 60 s.
  for (int i = 1; i < failures && delay < options.maxBackoff; ++i) delay *= 2;
  return std::min(delay, options.maxBackoff);
}

void Uploader::Note(const UploadPass& pass) {
  // The status another program reads; a history that can't take it has said so already.
  if (pass.kind == UploadPass::Kind::AllSent) {
    // A pass that found nothing to send leaves last_success unchanged.
    if (pass.uploaded > 0) (void)journal_.NoteSuccess(Now());
  } else if (pass.kind != UploadPass::Kind::JournalFailed) {
    (void)journal_.NoteError(pass.error, Now());
  }
}

void Uploader::Wake() {
  const std::lock_guard<std::mutex> hold(mutex_);
  woken_ = true;
  wake_.notify_all();
}

void Uploader::RequestStop() {
  const std::lock_guard<std::mutex> hold(mutex_);
  stop_ = true;
  wake_.notify_all();
}

// False when a stop was requested.
bool Uploader::WaitFor(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> hold(mutex_);
  wake_.wait_for(hold, delay, [&] { return woken_ || stop_; });
  // Clearing consumes the wake that ended this wait.
  woken_ = false;
  return !stop_;
}

void Uploader::Run(const std::function<void(const std::string&)>& report) {
  std::minstd_rand jitter(std::random_device{}());
  int failures = 0;
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (stop_) return;
      // A wake from before this pass is covered by the pass itself; a Wake during the pass stays
      // set, so the next WaitFor returns at once.
      woken_ = false;
    }
    const UploadPass pass = UploadPending();
    if (pass.setAside > 0) {
      report(std::to_string(pass.setAside) + " record(s) set aside: the server refused their data");
    }
    auto delay = options_.maxBackoff;  // idle: a look now and then for other programs' records
    if (pass.kind == UploadPass::Kind::AllSent) {
      // Reported only on the first success after a run of failures.
      if (failures > 0) report("uploading again: " + std::to_string(pass.uploaded) + " record(s) sent");
      failures = 0;
    } else {
      delay = Backoff(options_, ++failures);
      // Adds up to a quarter of the delay: for 8000 ms, jitter() % 2001 adds 0 to 2000 ms; the +1
      // keeps the divisor above zero.
      delay += std::chrono::milliseconds(jitter() % (delay.count() / 4 + 1));
      const bool loud = pass.kind == UploadPass::Kind::ConfigurationFailed;
      report((loud ? "configuration error, fix the server or its settings: " : "") + pass.error);
    }
    // A stop requested during the wait ends Run; Wake only cuts the wait short for another pass.
    if (!WaitFor(delay)) return;
  }
}

}  // namespace kelmir
