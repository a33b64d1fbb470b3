/*
 * Reads and updates the uploader's state in the local SQLite history. Each write opens a fresh
 * read-write connection inside WithinDeadline, brings the schema up with MigrateHistory and runs
 * one step; the busy flag it sets tells WithinDeadline whether another connection's lock caused
 * the failure. Status opens read-only and never migrates. A record is pending while both
 * uploaded_at and upload_error are NULL, so marking it or setting it aside removes it from the
 * next Pending batch.
 */
#include "history/upload_journal.hpp"

#include "history/file_kind.hpp"
#include "history/history_files.hpp"
#include "history/history_schema.hpp"
#include "history/record_row.hpp"
#include "history/sqlite_db.hpp"
#include "history/within_deadline.hpp"

namespace kelmir {
namespace {

// At this user_version and above, the history has upload_state and the upload columns that Status
// counts; below it, kStatusBefore4 is used.
constexpr int kSchemaWithIdentities = 4;

std::string PendingSelect() {
  return std::string("SELECT ") + kRecordColumns +
         ", port, versions_image, skipped, record_id FROM updates"
         " WHERE uploaded_at IS NULL AND upload_error IS NULL ORDER BY id LIMIT ?1";
}
// record_id comes fourth after kRecordColumns, and column 0 is read as the row id. So 21 holds
// only while kRecordColumns yields 18 columns, and changing either list breaks it.
constexpr int kRecordIdColumn = 21;

// Six columns in the order Status reads them: the pending count, the oldest pending start, the
// set-aside count, then the upload_state row's fields; kStatusBefore4 keeps the same six.
constexpr const char* kStatusSince4 =
    "SELECT (SELECT count(*) FROM updates WHERE uploaded_at IS NULL AND upload_error IS NULL),"
    " (SELECT min(started_at) FROM updates WHERE uploaded_at IS NULL AND upload_error IS NULL),"
    " (SELECT count(*) FROM updates WHERE uploaded_at IS NULL AND upload_error IS NOT NULL),"
    " last_success, last_error, last_error_at FROM upload_state";
// Before identities, every record is still to go.
constexpr const char* kStatusBefore4 =
    "SELECT count(*), min(started_at), 0, NULL, NULL, NULL FROM updates";

bool Missing(const std::string& path) { return LookAt(path).kind == FileKind::Missing; }

// One write transaction around `body`, rolled back when it fails.
template <typename Body>
bool InTransaction(SqliteDb& db, Body body) {
  // IMMEDIATE takes the write lock at BEGIN, so a busy database fails here, before any row
  // changes.
  if (!db.Exec("BEGIN IMMEDIATE")) return false;
  if (!body()) return db.RollBack();
  return db.Exec("COMMIT");
}

bool Run(SqliteDb& db, const char* sql, const std::vector<std::optional<std::string>>& texts,
         std::int64_t number) {
  SqliteStatement statement = db.Prepare(sql);
  if (!statement.Ok()) return false;
  int index = 1;
  statement.Bind(index++, number);
  for (const auto& text : texts) statement.Bind(index++, text);
  // An UPDATE yields no row, so success is Step returning false with Done set; an id that matches
  // no row still counts as success.
  return !statement.Step() && statement.Done();
}

}  // namespace

UploadJournal::UploadJournal(std::string path, int busyMs)
    : path_(std::move(path)), busyMs_(busyMs) {}

template <typename Step>
bool UploadJournal::Write(Step step) {
  error_.clear();
  if (std::string why = WhyNotRegularFiles(path_); !why.empty()) {
    error_ = why;
    return false;
  }
  return WithinDeadline(busyMs_, [&](int waitMs, bool& busy) {
    SqliteDb db(path_, OpenMode::ReadWrite, waitMs);
    if (db.Ok() && MigrateHistory(db) && step(db)) return true;
    busy = db.Busy();
    error_ = db.Error();
    return false;
  });
}

std::optional<PendingBatch> UploadJournal::Pending(int limit) {
  PendingBatch batch;
  // A missing file gives an empty batch without creating the database.
  if (Missing(path_)) return batch;
  const bool read = Write([&](SqliteDb& db) {
    // Reset at the start of each run of the step, so a repeated run never keeps records from an
    // earlier one.
    batch = {};
    const auto journal = db.QueryText("SELECT id FROM journal");
    if (!journal) return false;
    batch.journalId = *journal;
    SqliteStatement select = db.Prepare(PendingSelect().c_str());
    if (!select.Ok()) return false;
    select.Bind(1, std::int64_t{limit});
    while (select.Step()) {
      RowRead row = ReadRow(select);
      PendingRecord pending{select.Int(0), select.Text(kRecordIdColumn), row.record, row.why};
      // A NULL record_id turns the entry into an unreadable one, so the uploader sets it aside
      // instead of sending it.
      if (select.IsNull(kRecordIdColumn)) pending = {select.Int(0), {}, {}, "record_id is null"};
      batch.records.push_back(std::move(pending));
    }
    return select.Done();
  });
  if (!read) return std::nullopt;
  return batch;
}

bool UploadJournal::MarkUploaded(const std::vector<std::int64_t>& seqs, const std::string& at) {
  return Write([&](SqliteDb& db) {
    return InTransaction(db, [&] {
      for (const std::int64_t seq : seqs) {
        // The uploaded_at IS NULL guard keeps the first upload time when a row is marked twice;
        // the one transaction marks every seq or none.
        if (!Run(db, "UPDATE updates SET uploaded_at = ?2 WHERE id = ?1 AND uploaded_at IS NULL",
                 {at}, seq)) {
          return false;
        }
      }
      return true;
    });
  });
}

bool UploadJournal::SetAside(std::int64_t seq, const std::string& error) {
  return Write([&](SqliteDb& db) {
    return Run(db, "UPDATE updates SET upload_error = ?2 WHERE id = ?1 AND uploaded_at IS NULL",
               {error}, seq);
  });
}

bool UploadJournal::NoteSuccess(const std::string& at) {
  return Write([&](SqliteDb& db) {
    return Run(db, "UPDATE upload_state SET last_success = ?2 WHERE id = ?1", {at}, 1);
  });
}

bool UploadJournal::NoteError(const std::string& error, const std::string& at) {
  return Write([&](SqliteDb& db) {
    return Run(db, "UPDATE upload_state SET last_error = ?2, last_error_at = ?3 WHERE id = ?1",
               {error, at}, 1);
  });
}

std::optional<UploadStatus> UploadJournal::Status() {
  error_.clear();
  UploadStatus status;
  // A missing file, or one with no updates table yet, reports zero pending instead of failing.
  if (Missing(path_)) return status;
  const bool read = WithinDeadline(busyMs_, [&](int waitMs, bool& busy) {
    SqliteDb db(path_, OpenMode::ReadOnly, waitMs);
    const auto version = db.Ok() ? db.QueryInt("PRAGMA user_version") : std::nullopt;
    const auto tables = version ? db.QueryInt("SELECT count(*) FROM sqlite_master WHERE name = 'updates'")
                                : std::nullopt;
    if (tables && *tables == 0) return true;  // created, not yet written
    SqliteStatement row =
        db.Prepare(version.value_or(0) >= kSchemaWithIdentities ? kStatusSince4 : kStatusBefore4);
    if (tables && row.Ok() && row.Step()) {
      status = {row.Int(0),          row.OptionalText(1), row.Int(2),
                row.OptionalText(3), row.OptionalText(4), row.OptionalText(5)};
      return true;
    }
    busy = db.Busy();
    error_ = db.Error();
    return false;
  });
  if (!read) return std::nullopt;
  return status;
}

}  // namespace kelmir
