#include "history/history_store.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "history/file_kind.hpp"
#include "history/history_files.hpp"
#include "history/history_path.hpp"
#include "history/history_schema.hpp"
#include "history/record_id.hpp"
#include "history/record_row.hpp"
#include "history/set_aside.hpp"
#include "history/sqlite_db.hpp"
#include "history/within_deadline.hpp"

namespace kelmir {
namespace {

constexpr const char* kInsert =
    "INSERT INTO updates (started_at, ended_at, duration_ms, front_end, user, device_path, serial,"
    " product, image_name, image_size, image_sha256, versions_before, versions_after, outcome,"
    " failure, failure_number, interrupted, port, versions_image, skipped, record_id)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,"
    " ?20, ?21)";

// A database of schema 2 lacks the columns of schema 3, which read as their defaults.
constexpr const char* kColumnsSince3 = ", port, versions_image, skipped";
constexpr const char* kColumnsBefore3 = ", '' AS port, NULL AS versions_image, 0 AS skipped";
constexpr int kSchemaWithPort = 3;

std::string SelectFor(std::int64_t version) {
  const bool hasPort = version >= kSchemaWithPort;
  return std::string("SELECT ") + kRecordColumns + (hasPort ? kColumnsSince3 : kColumnsBefore3) +
         " FROM updates"
         " WHERE (?1 = '' OR device_path = ?1) AND (?2 = '' OR serial = ?2)"
         " AND (?3 = '' OR started_at >= ?3) AND (?5 = '' OR " +
         (hasPort ? "port" : "''") +
         " = ?5) AND (?6 = '' OR image_sha256 = ?6) AND (?7 = '' OR image_name = ?7)"
         " ORDER BY started_at DESC, id DESC LIMIT ?4";
}


// Writers of this process that find the same damaged file set it aside one at a time.
std::mutex& SetAsideLock() {
  static std::mutex lock;
  return lock;
}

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
  s.Bind(18, r.port);
  s.Bind(19, r.versionsImage);
  s.Bind(20, std::int64_t{r.skipped ? 1 : 0});
}

// One write transaction, so that a writer waits for another instead of failing on a stale read.
bool Insert(SqliteDb& db, const UpdateRecord& record) {
  std::string why;
  const auto recordId = NewRecordId(why);
  if (!recordId) return db.SetError("record id: " + why);
  if (!db.Exec("BEGIN IMMEDIATE")) return false;
  SqliteStatement insert = db.Prepare(kInsert);
  bool written = insert.Ok();
  if (written) {
    BindRecord(insert, record);
    insert.Bind(21, *recordId);
    written = !insert.Step() && insert.Done();
  }
  if (!written) return db.RollBack();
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
  repair_ = {};
  if (path_.empty()) return Failed("no home folder to keep it in");
  std::string why;
  if (!MakeParentFolders(path_, why)) return Failed(why);
  if (why = WhyNotRegularFiles(path_); !why.empty()) return Failed(why);
  return WithinDeadline(busyMs_, [&](int waitMs, bool& busy) { return TryAppend(record, waitMs, busy); });
}

bool HistoryStore::TryAppend(const UpdateRecord& record, int waitMs, bool& busy) {
  // The writers of one process (the devices of update --all) one at a time: one that finds the
  // file damaged sets it aside and starts the new one before the next looks at it.
  static std::mutex writers;
  const std::lock_guard<std::mutex> hold(writers);
  for (int round = 0;; ++round) {
    std::string damage;
    if (WriteOnce(record, waitMs, busy, damage)) return true;
    // A new history that is damaged at once is no file to set aside again.
    if (damage.empty() || round > 0) return false;
    if (!SetAsideDamaged(waitMs, damage)) return false;
  }
}

bool HistoryStore::WriteOnce(const UpdateRecord& record, int waitMs, bool& busy,
                             std::string& damage) {
  SqliteDb db(path_, OpenMode::Create, waitMs);
  std::string mended;
  if (db.Ok() && MigrateHistory(db, &mended) && Insert(db, record)) {
    if (!mended.empty() && repair_.kind == HistoryRepair::Kind::None) {
      repair_ = {HistoryRepair::Kind::Mended, mended, {}};
    }
    return true;
  }
  busy = db.Busy();
  if (db.Damaged()) damage = db.Error();
  return Failed(db.Error());
}

namespace {

// Whether the history at path can be written now (nothing, with `why`, when that can't be told):
// another writer may have set the damaged one aside, and started a new one, since it was found.
// Damage that only a write meets is looked for too.
std::optional<bool> Usable(const std::string& path, int waitMs, std::string& why) {
  SqliteDb db(path, OpenMode::Create, waitMs);
  if (db.Ok() && MigrateHistory(db)) {
    const auto check = db.QueryText("PRAGMA quick_check(1)");
    if (check) return *check == "ok";
  }
  if (db.Damaged()) return false;
  why = db.Error();
  return std::nullopt;
}

}  // namespace

// Under a lock of this process, looked at again by a connection of its own. Between that look
// and the move another program could still set it aside and start a new one; that new file would
// be set aside with its record, which stays readable there.
bool HistoryStore::SetAsideDamaged(int waitMs, const std::string& damage) {
  const std::lock_guard<std::mutex> hold(SetAsideLock());
  std::string why;
  const auto usable = Usable(path_, waitMs, why);
  if (!usable) return Failed(damage + "; looked at again: " + why);
  if (*usable) return true;
  std::string error;
  const auto aside = SetAside(path_, error);
  if (!aside) return Failed(damage + "; it could not be set aside: " + error);
  repair_ = {HistoryRepair::Kind::SetAside, damage, *aside};
  return true;
}

bool HistoryStore::Read(const HistoryFilter& filter, const RecordVisitor& visit) {
  error_.clear();
  if (path_.empty() || LookAt(path_).kind == FileKind::Missing) return true;
  if (std::string why = WhyNotRegularFiles(path_); !why.empty()) return Failed(why);
  bool visited = false;
  return WithinDeadline(busyMs_, [&](int waitMs, bool& busy) {
    return TryRead(filter, visit, waitMs, busy, visited);
  });
}

namespace {

bool Exists(const std::string& path) {
  const FileLook look = LookAt(path);
  return look.kind != FileKind::Missing || !look.error.empty();
}

// The schema version of a database opened read-only (nothing, with the database's Error(), when
// it can't be read). SQLite reads a database in write-ahead mode only where its -shm file exists or
// can be made and grown; where that fails (a read-only mount, another user's folder, a full disk)
// and there was no -wal file before, no write is under way and the file is read as it stands.
// The empty -wal and the unfinished -shm the attempt left on a full disk are removed: no writer
// can use them there, and they would stand in the next reader's way.
std::optional<std::int64_t> VersionForReading(SqliteDb& db, const std::string& path, int waitMs,
                                              bool walBefore, bool shmBefore) {
  auto version = db.Ok() ? db.QueryInt("PRAGMA user_version") : std::nullopt;
  if (version || db.Busy() || walBefore) return version;
  const bool full = db.DiskFull();
  db = SqliteDb(path, OpenMode::Immutable, waitMs);  // the attempt's files closed first
  if (full) {
    std::string ignored;
    if (!shmBefore) (void)RemoveFile(path + "-shm", ignored);
    (void)RemoveFile(path + "-wal", ignored);
  }
  return db.Ok() ? db.QueryInt("PRAGMA user_version") : std::nullopt;
}

// The updates table, whatever the header says: a header is mended by writers only.
std::optional<bool> HasRecordsTable(SqliteDb& db) {
  const auto tables =
      db.QueryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'updates'");
  if (!tables) return std::nullopt;
  return *tables > 0;
}

}  // namespace

// Reads without migrating: a database a writer is still creating holds no record yet. A newer
// program's schema is read as far as the columns this one knows are there.
bool HistoryStore::TryRead(const HistoryFilter& filter, const RecordVisitor& visit, int waitMs,
                           bool& busy, bool& visited) {
  const bool walBefore = Exists(path_ + "-wal");
  const bool shmBefore = Exists(path_ + "-shm");
  SqliteDb db(path_, OpenMode::ReadOnly, waitMs);
  const auto version = VersionForReading(db, path_, waitMs, walBefore, shmBefore);
  const auto hasTable = version ? HasRecordsTable(db) : std::nullopt;
  if (hasTable && !*hasTable) return true;
  if (!visited) {
    skipped_ = 0;
    skipReason_.clear();
  }
  SqliteStatement select = db.Prepare(SelectFor(version.value_or(0)).c_str());
  if (hasTable && select.Ok()) {
    select.Bind(1, filter.devicePath);
    select.Bind(2, filter.serial);
    select.Bind(3, filter.since);
    select.Bind(4, filter.limit);
    select.Bind(5, filter.port);
    select.Bind(6, filter.imageSha256);
    select.Bind(7, filter.imageName);
    while (select.Step()) {
      visited = true;
      RowRead row = ReadRow(select);
      if (!row.record) {
        if (skipped_++ == 0) skipReason_ = row.why;
        continue;
      }
      if (!visit(*row.record)) return true;
    }
    if (select.Done()) return true;
  }
  // Records already handed on would come twice if read again.
  busy = db.Busy() && !visited;
  return Failed(db.Error());
}

std::optional<std::vector<UpdateRecord>> HistoryStore::Query(const HistoryFilter& filter) {
  std::vector<UpdateRecord> records;
  const bool read = Read(filter, [&](const UpdateRecord& r) {
    records.push_back(r);
    return true;
  });
  if (!read) return std::nullopt;
  return records;
}

}  // namespace kelmir
