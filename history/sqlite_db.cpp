#include "history/sqlite_db.hpp"

#include <sqlite3.h>

namespace kelmir {

void SqliteDb::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteStatement::Finalize::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

SqliteDb::SqliteDb(const std::string& path, bool create, int busyMs) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  db_.reset(db);  // a failed open still returns a handle to close
  if (rc != SQLITE_OK) {
    error_ = std::string("open: ") + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    db_.reset();
    return;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyMs);
}

SqliteDb::~SqliteDb() = default;

bool SqliteDb::Fail(const std::string& what) {
  error_ = what + ": " + (db_ ? sqlite3_errmsg(db_.get()) : "no database");
  return false;
}

bool SqliteDb::SetError(std::string why) {
  error_ = std::move(why);
  return false;
}

bool SqliteDb::Exec(const char* sql) {
  if (!db_) return false;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Fail("write");
  return true;
}

SqliteStatement SqliteDb::Prepare(const char* sql) { return SqliteStatement(*this, sql); }

std::optional<std::int64_t> SqliteDb::QueryInt(const char* sql) {
  SqliteStatement statement(*this, sql);
  if (!statement.Ok() || !statement.Step()) {
    if (Ok()) Fail("read");
    return std::nullopt;
  }
  return statement.Int(0);
}

std::optional<std::string> SqliteDb::QueryText(const char* sql) {
  SqliteStatement statement(*this, sql);
  if (!statement.Ok() || !statement.Step()) {
    if (Ok()) Fail("read");
    return std::nullopt;
  }
  return statement.Text(0);
}

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql) : db_(db) {
  sqlite3_stmt* statement = nullptr;
  if (db.Handle() == nullptr) return;
  if (sqlite3_prepare_v2(db.Handle(), sql, -1, &statement, nullptr) != SQLITE_OK) {
    db.Fail("read");
    return;
  }
  statement_.reset(statement);
}

void SqliteStatement::Bind(int index, const std::string& text) {
  sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

void SqliteStatement::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_.get(), index, value);
}

void SqliteStatement::Bind(int index, const std::optional<std::string>& text) {
  if (text) {
    Bind(index, *text);
  } else {
    BindNull(index);
  }
}

void SqliteStatement::BindNull(int index) { sqlite3_bind_null(statement_.get(), index); }

bool SqliteStatement::Step() {
  if (!statement_ || done_) return false;
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    done_ = true;
  } else {
    db_.Fail("step");
  }
  return false;
}

std::string SqliteStatement::Text(int column) const {
  const auto* text = sqlite3_column_text(statement_.get(), column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
}

std::optional<std::string> SqliteStatement::OptionalText(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Text(column);
}

std::int64_t SqliteStatement::Int(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

}  // namespace kelmir
