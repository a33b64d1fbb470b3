/*
 * Wraps a SQLite connection and its statements. SqliteDb opens a file in one of four modes;
 * failures in open, Exec, Prepare, Step and the queries all go through Fail, which stores a
 * message and classifies the extended code as busy, damaged or disk full. A SqliteStatement keeps
 * a reference to its SqliteDb to record a failed step there, so the database must outlive its
 * statements. Step remembers SQLITE_DONE, so later calls return false without stepping.
 */
#include "history/sqlite_db.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "common/windows_error.hpp"
#endif

namespace kelmir {

void SqliteDb::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteStatement::Finalize::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

namespace {

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadOnly: return SQLITE_OPEN_READONLY;
    // The URI flag is needed for SQLite to read the ?immutable=1 that ImmutableUri appends.
    case OpenMode::Immutable: return SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    case OpenMode::ReadWrite: return SQLITE_OPEN_READWRITE;
    case OpenMode::Create: return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  }
  return SQLITE_OPEN_READONLY;
}

// A file: URI naming path with immutable=1; every byte a URI could read otherwise is escaped.
std::string ImmutableUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Letters, digits and / - . _ ~ stay; every other byte is percent-encoded, e.g. a space as %20
    // and ? as %3F, so no byte of the path reads as a query or an escape.
    if (std::isalnum(byte) != 0 || std::strchr("/-._~", c) != nullptr) {
      uri += c;
    } else {
      uri += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return uri + "?immutable=1";
}

bool IsBusy(int code) {
  // The low byte of an extended code is its primary code, e.g. SQLITE_BUSY_SNAPSHOT reduces to
  // SQLITE_BUSY.
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool IsDamaged(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// SQLite hands on the system's own code: an errno on Linux, GetLastError()'s on Windows.
#ifdef _WIN32
constexpr int kDiskFull = 112;        // ERROR_DISK_FULL
constexpr int kHandleDiskFull = 39;   // ERROR_HANDLE_DISK_FULL
bool IsSystemDiskFull(int code) { return code == kDiskFull || code == kHandleDiskFull; }
std::string SystemText(int code) { return WindowsErrorText(static_cast<unsigned long>(code)); }
#else
bool IsSystemDiskFull(int code) { return code == ENOSPC || code == EDQUOT; }
std::string SystemText(int code) { return std::strerror(code); }
#endif

bool IsDiskFull(int code, int systemErrno) {
  return (code & 0xFF) == SQLITE_FULL || IsSystemDiskFull(systemErrno);
}

// SQLite's text for the failure, and the system's when SQLite's alone would hide it: a full
// disk often comes back as "disk I/O error".
std::string Reason(sqlite3* db, int code) {
  // The system's error from the connection's last failure; 0 without a handle.
  const int systemErrno = db != nullptr ? sqlite3_system_errno(db) : 0;
  if (IsDiskFull(code, systemErrno)) {
    return std::string("the disk is full (") +
           (systemErrno != 0 ? SystemText(systemErrno) : sqlite3_errstr(code)) + ")";
  }
  std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  // For I/O errors the system's text follows SQLite's, separated by ": ".
  if ((code & 0xFF) == SQLITE_IOERR && systemErrno != 0) text += ": " + SystemText(systemErrno);
  return text;
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path, OpenMode mode, int busyMs) {
  sqlite3* db = nullptr;
  const std::string name = mode == OpenMode::Immutable ? ImmutableUri(path) : path;
  // With NOMUTEX SQLite does not serialize use of this connection, so one SqliteDb must be used
  // from one thread at a time.
  const int rc = sqlite3_open_v2(name.c_str(), &db, OpenFlags(mode) | SQLITE_OPEN_NOMUTEX, nullptr);
  db_.reset(db);  // a failed open still returns a handle to close
  if (rc != SQLITE_OK) {
    // With a handle, the extended code names the specific failure; without one, the open's own
    // code stands.
    const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    busy_ = IsBusy(code);
    damaged_ = IsDamaged(code);
    diskFull_ = IsDiskFull(code, sqlite3_system_errno(db));
    error_ = "open: " + Reason(db, code);
    // The handle is closed at once, so a failed SqliteDb holds none and later calls fail without
    // touching SQLite.
    db_.reset();
    return;
  }
  // Extended codes let Fail classify later failures the same way; busyMs is how long a locked
  // database is retried before a call fails as busy.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyMs);
}

SqliteDb::~SqliteDb() = default;

bool SqliteDb::Fail(const std::string& what) {
  // Without a handle, SQLITE_MISUSE stands for the code and the message says "no database".
  const int code = db_ ? sqlite3_extended_errcode(db_.get()) : SQLITE_MISUSE;
  busy_ = IsBusy(code);
  damaged_ = IsDamaged(code);
  diskFull_ = db_ && IsDiskFull(code, sqlite3_system_errno(db_.get()));
  error_ = what + ": " + (db_ ? Reason(db_.get(), code) : "no database");
  return false;
}

// For failures the code finds itself: the message and busy flag are the caller's, and the database
// is not marked damaged.
bool SqliteDb::SetError(std::string why, bool busy) {
  error_ = std::move(why);
  busy_ = busy;
  damaged_ = false;
  return false;
}

bool SqliteDb::RollBack() {
  // Rolls back any open transaction, ignoring the outcome, and returns false so a failing path can
  // end with `return RollBack()`.
  if (db_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

bool SqliteDb::SetDamaged(std::string why) {
  error_ = std::move(why);
  busy_ = false;
  damaged_ = true;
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
  // Having no row also counts as a failure; Fail runs only if nothing recorded one yet, so the
  // first reason stays.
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
  // On failure the statement stays empty: Step returns false and the database holds the reason.
  if (sqlite3_prepare_v2(db.Handle(), sql, -1, &statement, nullptr) != SQLITE_OK) {
    db.Fail("read");
    return;
  }
  statement_.reset(statement);
}

void SqliteStatement::Bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT copies the bytes, so `text` may be a temporary; its size is passed, so NULs
  // inside it are kept.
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
  // A statement that never prepared, or has finished, is not stepped again.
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
  // NULL reads as empty text; the byte count, taken after the text, reads text holding NULs whole.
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

ValueType SqliteStatement::Type(int column) const {
  switch (sqlite3_column_type(statement_.get(), column)) {
    case SQLITE_INTEGER: return ValueType::Integer;
    case SQLITE_FLOAT: return ValueType::Real;
    case SQLITE_TEXT: return ValueType::Text;
    case SQLITE_BLOB: return ValueType::Blob;
    // The remaining type, SQLITE_NULL, maps to Null.
    default: return ValueType::Null;
  }
}

}  // namespace kelmir
