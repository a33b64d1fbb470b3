#pragma once
// The history's schema: numbered migrations under PRAGMA user_version. A database is brought to
// the newest version by the first writer that finds it older; one from a newer program is left
// alone. Readers never migrate.

#include <string>

#include "history/sqlite_db.hpp"

namespace kelmir {

// The version this program writes.
int HistorySchemaVersion();

// Checks the header's schema number against the tables, applies the migrations the database
// lacks in one write transaction, and turns on write-ahead logging. A number that is not its
// tables' is set right, and `mended` (when given) says what it was. False with the database's
// Error() set, and Damaged() when the tables are no version's or the file no database.
[[nodiscard]] bool MigrateHistory(SqliteDb& db, std::string* mended = nullptr);

}  // namespace kelmir
