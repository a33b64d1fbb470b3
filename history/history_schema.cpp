#include "history/history_schema.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "history/record_id.hpp"
#include "history/schema_shape.hpp"

namespace kelmir {
namespace {

// Migration i brings a database from version i to version i + 1. Never edit one that shipped:
// add the next.
constexpr std::array<const char*, 4> kMigrations = {
    // 1: the updates.
    "CREATE TABLE updates ("
    "  id INTEGER PRIMARY KEY,"
    "  started_at TEXT NOT NULL,"
    "  ended_at TEXT NOT NULL,"
    "  duration_ms INTEGER NOT NULL,"
    "  front_end TEXT NOT NULL,"
    "  user TEXT NOT NULL,"
    "  device_path TEXT NOT NULL,"
    "  serial TEXT NOT NULL,"
    "  product TEXT NOT NULL,"
    "  image_name TEXT NOT NULL,"
    "  image_size INTEGER NOT NULL,"
    "  image_sha256 TEXT NOT NULL,"
    "  versions_before TEXT,"
    "  versions_after TEXT,"
    "  outcome TEXT NOT NULL CHECK (outcome IN ('succeeded', 'failed')),"
    "  failure TEXT NOT NULL,"
    "  failure_number INTEGER,"
    "  interrupted INTEGER NOT NULL CHECK (interrupted IN (0, 1)));",
    // 2: the lookups `history` offers, newest first.
    "CREATE INDEX updates_by_start ON updates (started_at, id);"
    "CREATE INDEX updates_by_serial ON updates (serial, started_at);"
    "CREATE INDEX updates_by_device ON updates (device_path, started_at);",
    // 3: the jig position, the image's own versions, and boards left alone as already current.
    "ALTER TABLE updates ADD COLUMN port TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE updates ADD COLUMN versions_image TEXT;"
    "ALTER TABLE updates ADD COLUMN skipped INTEGER NOT NULL DEFAULT 0 CHECK (skipped IN (0, 1));"
    "CREATE INDEX updates_by_port ON updates (port, started_at);",
    // 4: the central history. Each record's identity (those written before get theirs here, so
    // an old history uploads once), when it was uploaded, and why the server refused it if it
    // did; the journal's own identity; the uploader's last success and error. An uploaded record
    // never changes and one not uploaded is never deleted.
    "ALTER TABLE updates ADD COLUMN record_id TEXT;"
    "ALTER TABLE updates ADD COLUMN uploaded_at TEXT;"
    "ALTER TABLE updates ADD COLUMN upload_error TEXT;"
    "UPDATE updates SET record_id = kelmir_uuid();"
    "CREATE UNIQUE INDEX updates_by_record_id ON updates (record_id);"
    "CREATE INDEX updates_pending ON updates (id) WHERE uploaded_at IS NULL AND upload_error IS NULL;"
    "CREATE TABLE journal (id TEXT);"
    "INSERT INTO journal (id) VALUES (kelmir_uuid());"
    "CREATE TABLE upload_state ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1),"
    "  last_success TEXT,"
    "  last_error TEXT,"
    "  last_error_at TEXT);"
    "INSERT INTO upload_state (id) VALUES (1);"
    "CREATE TRIGGER updates_uploaded_unchanged BEFORE UPDATE ON updates"
    "  WHEN OLD.uploaded_at IS NOT NULL"
    "  BEGIN SELECT RAISE(ABORT, 'an uploaded record is never changed'); END;"
    "CREATE TRIGGER updates_pending_kept BEFORE DELETE ON updates WHEN OLD.uploaded_at IS NULL"
    "  BEGIN SELECT RAISE(ABORT, 'a record not uploaded is never deleted'); END;",
};

bool Apply(SqliteDb& db, int from) {
  if (!RegisterUuidFunction(db)) return false;
  if (!db.Exec(kMigrations[static_cast<std::size_t>(from)])) return false;
  const std::string setVersion = "PRAGMA user_version = " + std::to_string(from + 1);
  return db.Exec(setVersion.c_str());
}

// The tables and indexes after each number of migrations (from none), and every name they use,
// made once by applying the migrations to a database in memory.
struct VersionShapes {
  std::vector<std::string> shapes;
  std::vector<std::string> names;
};

std::optional<VersionShapes> MakeShapes() {
  SqliteDb memory(":memory:", OpenMode::Create, 0);
  VersionShapes made;
  for (int v = 0;; ++v) {
    const auto names = ObjectNames(memory);
    if (!names) return std::nullopt;
    for (const std::string& name : *names) {
      if (std::find(made.names.begin(), made.names.end(), name) == made.names.end()) {
        made.names.push_back(name);
      }
    }
    if (v == HistorySchemaVersion()) break;
    if (!Apply(memory, v)) return std::nullopt;
  }
  for (int v = 0; v <= HistorySchemaVersion(); ++v) {
    SqliteDb step(":memory:", OpenMode::Create, 0);
    for (int m = 0; m < v; ++m) {
      if (!Apply(step, m)) return std::nullopt;
    }
    const auto shape = DescribeSchema(step, made.names);
    if (!shape) return std::nullopt;
    made.shapes.push_back(*shape);
  }
  return made;
}

const std::optional<VersionShapes>& Shapes() {
  static const std::optional<VersionShapes> shapes = MakeShapes();
  return shapes;
}

// What the file says of itself: the number in its header, and the version its tables are.
struct Found {
  std::int64_t version = 0;
  std::optional<int> tablesOf;  // none: they are no version's
};

std::optional<Found> Inspect(SqliteDb& db) {
  if (!Shapes()) {
    (void)db.SetError("the schema's versions could not be described");
    return std::nullopt;
  }
  const auto version = db.QueryInt("PRAGMA user_version");
  if (!version) return std::nullopt;
  const auto shape = DescribeSchema(db, Shapes()->names);
  if (!shape) return std::nullopt;
  Found found{*version, std::nullopt};
  const auto& shapes = Shapes()->shapes;
  const auto same = std::find(shapes.begin(), shapes.end(), *shape);
  if (same != shapes.end()) found.tablesOf = static_cast<int>(same - shapes.begin());
  return found;
}

// Under the write lock, so that two programs creating or mending the database apply each step
// once. A header whose number is not its tables' (a flipped bit, a file written by hand) is set
// to theirs; tables of no version are damage this program can't mend.
bool MigrateLocked(SqliteDb& db, std::string* mended) {
  const auto found = Inspect(db);
  if (!found) return false;
  const std::string number = std::to_string(found->version);
  if (found->version > HistorySchemaVersion()) {
    return db.SetError("schema " + number + " is from a newer Kelmir Updater: left as it is");
  }
  if (!found->tablesOf) {
    return db.SetDamaged("its tables are those of no schema version (schema number " + number +
                         ")");
  }
  const int from = *found->tablesOf;
  if (found->version != from) {
    if (mended != nullptr) {
      *mended = "schema number " + number + " where its tables are schema " +
                std::to_string(from) + "'s";
    }
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(from);
    if (!db.Exec(setVersion.c_str())) return false;
  }
  for (int v = from; v < HistorySchemaVersion(); ++v) {
    if (!Apply(db, v)) return false;
  }
  return true;
}

}  // namespace

int HistorySchemaVersion() { return static_cast<int>(kMigrations.size()); }

bool MigrateHistory(SqliteDb& db, std::string* mended) {
  // Read outside a transaction, the header and the tables may straddle another writer's
  // migration: anything but the newest is looked at again under the lock.
  const auto found = Inspect(db);
  if (!found) return false;
  if (found->version != HistorySchemaVersion() || found->tablesOf != HistorySchemaVersion()) {
    if (!db.Exec("BEGIN IMMEDIATE")) return false;
    if (!MigrateLocked(db, mended)) return db.RollBack();
    if (!db.Exec("COMMIT")) return false;
  }
  // Parallel writers wait for each other instead of failing; kept in the file once set.
  const auto mode = db.QueryText("PRAGMA journal_mode");
  if (!mode) return false;
  if (*mode != "wal" && !db.QueryText("PRAGMA journal_mode = WAL")) return false;
  return true;
}

}  // namespace kelmir
