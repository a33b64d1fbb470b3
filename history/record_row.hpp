#pragma once
// A row of the updates table read as a record. The file is outside data: SQLite keeps any type
// in any column and any bytes in a text, so each value is checked before it is used.

#include <optional>
#include <string>

#include "history/sqlite_db.hpp"
#include "history/update_record.hpp"

namespace kelmir {

// The columns a row is read from, in the order ReadRow expects them; then port, versions_image
// and skipped, which a database of schema 2 lacks.
extern const char* const kRecordColumns;

struct RowRead {
  std::optional<UpdateRecord> record;  // none when a value has the wrong type
  std::string why;                     // which value, when none
};

// A text that is not UTF-8 (or holds a NUL) is read with U+FFFD for each malformed sequence; a
// value of another type than its column's makes the row unreadable.
RowRead ReadRow(const SqliteStatement& row);

}  // namespace kelmir
