#include "history/history_store.hpp"

#include <cerrno>

#include <sys/stat.h>

#include "history/history_path.hpp"
#include "history/history_schema.hpp"
#include "history/sqlite_db.hpp"

namespace kelmir {
namespace {

constexpr const char* kInsert =
    "INSERT INTO updates (started_at, ended_at, duration_ms, front_end, user, device_path, serial,"
    " product, image_name, image_size, image_sha256, versions_before, versions_after, outcome,"
    " failure, failure_number, interrupted)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

constexpr const char* kSelect =
    "SELECT id, started_at, ended_at, duration_ms, front_end, user, device_path, serial, product,"
    " image_name, image_size, image_sha256, versions_before, versions_after, outcome, failure,"
    " failure_number, interrupted FROM updates"
    " WHERE (?1 = '' OR device_path = ?1) AND (?2 = '' OR serial = ?2)"
    " AND (?3 = '' OR started_at >= ?3)"
    " ORDER BY started_at DESC, id DESC LIMIT ?4";

void BindRecord(SqliteStatement& s, const UpdateRecord& r) {
  s.Bind(1, r.startedAt);
  s.Bind(2, r.endedAt);
  s.Bind(3, r.durationMs);
  s.Bind(4, r.frontEnd);
  s.Bind(5, r.user);
  s.Bind(6, r.devicePath);
  s.Bind(7, r.serial);
  s.Bind(8, r.product);
  s.Bind(9, r.imageName);
  s.Bind(10, r.imageSize);
  s.Bind(11, r.imageSha256);
  s.Bind(12, r.versionsBefore);
  s.Bind(13, r.versionsAfter);
  s.Bind(14, std::string(r.succeeded ? "succeeded" : "failed"));
  s.Bind(15, r.failure);
  if (r.failureNumber) {
    s.Bind(16, *r.failureNumber);
  } else {
    s.BindNull(16);
  }
  s.Bind(17, std::int64_t{r.interrupted ? 1 : 0});
}

UpdateRecord ReadRecord(const SqliteStatement& s) {
  UpdateRecord r;
  r.id = s.Int(0);
  r.startedAt = s.Text(1);
  r.endedAt = s.Text(2);
  r.durationMs = s.Int(3);
  r.frontEnd = s.Text(4);
  r.user = s.Text(5);
  r.devicePath = s.Text(6);
  r.serial = s.Text(7);
  r.product = s.Text(8);
  r.imageName = s.Text(9);
  r.imageSize = s.Int(10);
  r.imageSha256 = s.Text(11);
  r.versionsBefore = s.OptionalText(12);
  r.versionsAfter = s.OptionalText(13);
  r.succeeded = s.Text(14) == "succeeded";
  r.failure = s.Text(15);
  if (!s.IsNull(16)) r.failureNumber = s.Int(16);
  r.interrupted = s.Int(17) != 0;
  return r;
}

// One write transaction, so that a writer waits for another instead of failing on a stale read.
bool Insert(SqliteDb& db, const UpdateRecord& record) {
  if (!db.Exec("BEGIN IMMEDIATE")) return false;
  SqliteStatement insert = db.Prepare(kInsert);
  bool written = insert.Ok();
  if (written) {
    BindRecord(insert, record);
    written = !insert.Step() && insert.Done();
  }
  if (!written) {
    const std::string why = db.Error();
    (void)db.Exec("ROLLBACK");
    return db.SetError(why);
  }
  return db.Exec("COMMIT");
}

}  // namespace

HistoryStore::HistoryStore(std::string path, int busyMs) : path_(std::move(path)), busyMs_(busyMs) {}

bool HistoryStore::Failed(std::string why) {
  error_ = std::move(why);
  return false;
}

bool HistoryStore::Append(const UpdateRecord& record) {
  error_.clear();
  if (path_.empty()) return Failed("no home folder to keep it in");
  std::string why;
  if (!MakeParentFolders(path_, why)) return Failed(why);
  SqliteDb db(path_, true, busyMs_);
  if (!db.Ok() || !MigrateHistory(db) || !Insert(db, record)) return Failed(db.Error());
  return true;
}

std::optional<std::vector<UpdateRecord>> HistoryStore::Query(const HistoryFilter& filter) {
  error_.clear();
  struct stat st{};
  if (path_.empty() || (stat(path_.c_str(), &st) != 0 && errno == ENOENT)) {
    return std::vector<UpdateRecord>{};
  }
  SqliteDb db(path_, false, busyMs_);
  std::vector<UpdateRecord> records;
  if (db.Ok() && MigrateHistory(db)) {
    SqliteStatement select = db.Prepare(kSelect);
    if (select.Ok()) {
      select.Bind(1, filter.devicePath);
      select.Bind(2, filter.serial);
      select.Bind(3, filter.since);
      select.Bind(4, filter.limit);
      while (select.Step()) records.push_back(ReadRecord(select));
      if (select.Done()) return records;
    }
  }
  Failed(db.Error());
  return std::nullopt;
}

}  // namespace kelmir
