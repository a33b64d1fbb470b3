#pragma once
// What a history's tables look like, as SQLite describes them: the header's schema number is
// checked against the tables themselves.

#include <optional>
#include <string>
#include <vector>

#include "history/sqlite_db.hpp"

namespace kelmir {

// The tables and indexes among `names`, in name order: each table's columns (name, type, not
// null, default, key) and each index's table and columns. Objects of other names (an index an
// operator added) are left out. Nothing, with the database's Error(), when it can't be read.
std::optional<std::string> DescribeSchema(SqliteDb& db, const std::vector<std::string>& names);

// The tables and indexes of the database, without SQLite's own.
std::optional<std::vector<std::string>> ObjectNames(SqliteDb& db);

}  // namespace kelmir
