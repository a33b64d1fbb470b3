#include "history/schema_shape.hpp"

#include <algorithm>

namespace kelmir {
namespace {

constexpr const char* kObjects =
    "SELECT type, name, tbl_name FROM sqlite_master WHERE type IN ('table', 'index')"
    " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name";
constexpr const char* kColumns =
    "SELECT name, type, \"notnull\", quote(dflt_value), pk FROM pragma_table_info(?1) ORDER BY cid";
constexpr const char* kIndexed = "SELECT seqno, cid, name FROM pragma_index_info(?1) ORDER BY seqno";

// Every value of every row, separated so that no two descriptions run together.
bool AppendRows(SqliteDb& db, const char* sql, const std::string& name, int columns,
                std::string& out) {
  SqliteStatement rows = db.Prepare(sql);
  if (!rows.Ok()) return false;
  rows.Bind(1, name);
  while (rows.Step()) {
    // 0x1F ends each value and 0x1E each row, so values holding spaces or commas can't run
    // together into another description.
    for (int c = 0; c < columns; ++c) out += rows.Text(c) + '\x1f';
    out += '\x1e';
  }
  return rows.Done();
}

}  // namespace

std::optional<std::vector<std::string>> ObjectNames(SqliteDb& db) {
  SqliteStatement objects = db.Prepare(kObjects);
  std::vector<std::string> names;
  while (objects.Ok() && objects.Step()) names.push_back(objects.Text(1));
  // Done() is false when preparing or a step failed, so a partial list is never returned.
  if (!objects.Done()) return std::nullopt;
  return names;
}

std::optional<std::string> DescribeSchema(SqliteDb& db, const std::vector<std::string>& names) {
  struct Object {
    std::string type, name, table;
  };
  std::vector<Object> found;
  SqliteStatement objects = db.Prepare(kObjects);
  while (objects.Ok() && objects.Step()) {
    Object o{objects.Text(0), objects.Text(1), objects.Text(2)};
    if (std::find(names.begin(), names.end(), o.name) != names.end()) found.push_back(o);
  }
  if (!objects.Done()) return std::nullopt;
  std::string description;
  for (const Object& o : found) {
    description += o.type + ' ' + o.name + " on " + o.table + '\n';
    const bool table = o.type == "table";
    if (!AppendRows(db, table ? kColumns : kIndexed, o.name, table ? 5 : 3, description)) {
      return std::nullopt;
    }
    description += '\n';
  }
  return description;
}

}  // namespace kelmir
