#pragma once
// The history's schema: numbered migrations under PRAGMA user_version. A database is brought to
// the newest version by the first writer that finds it older; one from a newer program is left
// alone. Readers never migrate.

#include "history/sqlite_db.hpp"

namespace kelmir {

// The version this program writes.
int HistorySchemaVersion();

// Applies the migrations the database lacks, each in its own write transaction, and turns on
// write-ahead logging. False with the database's Error() set.
[[nodiscard]] bool MigrateHistory(SqliteDb& db);

}  // namespace kelmir
