#include "history/history_schema.hpp"

#include <array>
#include <string>

namespace kelmir {
namespace {

// Migration i brings a database from version i to version i + 1. Never edit one that shipped:
// add the next.
constexpr std::array<const char*, 3> kMigrations = {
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
};

bool Apply(SqliteDb& db, int from) {
  if (!db.Exec(kMigrations[static_cast<std::size_t>(from)])) return false;
  const std::string setVersion = "PRAGMA user_version = " + std::to_string(from + 1);
  return db.Exec(setVersion.c_str());
}

// Under the write lock, so that two programs creating the database apply each step once.
bool MigrateLocked(SqliteDb& db) {
  const auto version = db.QueryInt("PRAGMA user_version");
  if (!version) return false;
  if (*version > HistorySchemaVersion()) {
    return db.SetError("schema " + std::to_string(*version) +
                       " is from a newer Kelmir Updater: left as it is");
  }
  for (int v = static_cast<int>(*version); v < HistorySchemaVersion(); ++v) {
    if (!Apply(db, v)) return false;
  }
  return true;
}

}  // namespace

int HistorySchemaVersion() { return static_cast<int>(kMigrations.size()); }

bool MigrateHistory(SqliteDb& db) {
  const auto version = db.QueryInt("PRAGMA user_version");
  if (!version) return false;
  if (*version != HistorySchemaVersion()) {
    if (!db.Exec("BEGIN IMMEDIATE")) return false;
    if (!MigrateLocked(db)) {
      const std::string why = db.Error();
      const bool busy = db.Busy();
      (void)db.Exec("ROLLBACK");
      return db.SetError(why, busy);
    }
    if (!db.Exec("COMMIT")) return false;
  }
  // Parallel writers wait for each other instead of failing; kept in the file once set.
  const auto mode = db.QueryText("PRAGMA journal_mode");
  if (!mode) return false;
  if (*mode != "wal" && !db.QueryText("PRAGMA journal_mode = WAL")) return false;
  return true;
}

}  // namespace kelmir
