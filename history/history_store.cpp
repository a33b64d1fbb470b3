#include "history/history_store.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "history/file_kind.hpp"
#include "history/history_files.hpp"
#include "history/history_path.hpp"
#include "history/history_schema.hpp"
#include "history/sqlite_db.hpp"

namespace kelmir {
namespace {

constexpr const char* kInsert =
    "INSERT INTO updates (started_at, ended_at, duration_ms, front_end, user, device_path, serial,"
    " product, image_name, image_size, image_sha256, versions_before, versions_after, outcome,"
    " failure, failure_number, interrupted, port, versions_image, skipped)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,"
    " ?20)";

// The columns a record is read from, in ReadRecord's order; a database of schema 2 lacks the
// last three, which read as their defaults.
constexpr const char* kColumns =
    "id, started_at, ended_at, duration_ms, front_end, user, device_path, serial, product,"
    " image_name, image_size, image_sha256, versions_before, versions_after, outcome, failure,"
    " failure_number, interrupted, ";
constexpr const char* kColumnsSince3 = "port, versions_image, skipped";
constexpr const char* kColumnsBefore3 = "'' AS port, NULL AS versions_image, 0 AS skipped";
constexpr int kSchemaWithPort = 3;

std::string SelectFor(std::int64_t version) {
  const bool hasPort = version >= kSchemaWithPort;
  return std::string("SELECT ") + kColumns + (hasPort ? kColumnsSince3 : kColumnsBefore3) +
         " FROM updates"
         " WHERE (?1 = '' OR device_path = ?1) AND (?2 = '' OR serial = ?2)"
         " AND (?3 = '' OR started_at >= ?3) AND (?5 = '' OR " +
         (hasPort ? "port" : "''") +
         " = ?5)"
         " ORDER BY started_at DESC, id DESC LIMIT ?4";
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
  r.port = s.Text(18);
  r.versionsImage = s.OptionalText(19);
  r.skipped = s.Int(20) != 0;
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
    const bool busy = db.Busy();
    (void)db.Exec("ROLLBACK");
    return db.SetError(why, busy);
  }
  return db.Exec("COMMIT");
}

// Runs attempt(waitMs, busy) until it succeeds, fails for a reason other than another
// connection's lock, or busyMs have passed. SQLite returns some locks at once, without its busy
// handler (upgrading a lock, switching to write-ahead logging): those are tried again here.
template <typename Attempt>
bool WithinDeadline(int busyMs, Attempt attempt) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(busyMs);
  std::minstd_rand jitter(static_cast<std::uint32_t>(getpid()) ^
                          static_cast<std::uint32_t>(steady_clock::now().time_since_epoch().count()));
  for (;;) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    bool busy = false;
    if (attempt(static_cast<int>(std::max<long long>(left, 0)), busy)) return true;
    if (!busy || left <= 0) return false;
    // Apart, so that writers that collided don't collide again.
    const milliseconds pause(2 + static_cast<int>(jitter() % 20));
    std::this_thread::sleep_for(std::min(pause, milliseconds(left)));
  }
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
  if (why = WhyNotRegularFiles(path_); !why.empty()) return Failed(why);
  return WithinDeadline(busyMs_, [&](int waitMs, bool& busy) { return TryAppend(record, waitMs, busy); });
}

bool HistoryStore::TryAppend(const UpdateRecord& record, int waitMs, bool& busy) {
  SqliteDb db(path_, OpenMode::Create, waitMs);
  if (db.Ok() && MigrateHistory(db) && Insert(db, record)) return true;
  busy = db.Busy();
  return Failed(db.Error());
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

// The schema version of a database opened read-only (nothing, with the database's Error(), when
// it can't be read). SQLite reads a database in write-ahead mode only where its -shm file exists or
// can be made; where neither holds (a read-only mount, another user's folder) and no -wal file
// exists, no write is under way and the file is read as it stands.
std::optional<std::int64_t> VersionForReading(SqliteDb& db, const std::string& path, int waitMs) {
  auto version = db.Ok() ? db.QueryInt("PRAGMA user_version") : std::nullopt;
  const FileLook wal = LookAt(path + "-wal");
  if (version || db.Busy() || (wal.kind != FileKind::Missing && wal.error.empty())) return version;
  db = SqliteDb(path, OpenMode::Immutable, waitMs);
  return db.Ok() ? db.QueryInt("PRAGMA user_version") : std::nullopt;
}

}  // namespace

// Reads without migrating: a database a writer is still creating holds no record yet.
bool HistoryStore::TryRead(const HistoryFilter& filter, const RecordVisitor& visit, int waitMs,
                           bool& busy, bool& visited) {
  SqliteDb db(path_, OpenMode::ReadOnly, waitMs);
  const auto version = VersionForReading(db, path_, waitMs);
  if (version && *version == 0) return true;
  if (version && *version > HistorySchemaVersion()) {
    return Failed("schema " + std::to_string(*version) + " is from a newer Kelmir Updater");
  }
  SqliteStatement select = db.Prepare(SelectFor(version.value_or(0)).c_str());
  if (version && select.Ok()) {
    select.Bind(1, filter.devicePath);
    select.Bind(2, filter.serial);
    select.Bind(3, filter.since);
    select.Bind(4, filter.limit);
    select.Bind(5, filter.port);
    while (select.Step()) {
      visited = true;
      if (!visit(ReadRecord(select))) return true;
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
