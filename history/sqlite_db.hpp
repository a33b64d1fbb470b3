#pragma once
// An owned SQLite connection and its prepared statements. Every failure keeps SQLite's own text,
// so that the warning an operator reads says why.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace kelmir {

class SqliteStatement;

// Immutable: read-only, taking no lock and no -shm file, for a database nothing writes to.
enum class OpenMode { ReadOnly, Immutable, ReadWrite, Create };

class SqliteDb {
 public:
  // Opens the database at path; a busy database is waited for up to busyMs before a statement
  // gives up. Check Ok() and Error().
  SqliteDb(const std::string& path, OpenMode mode, int busyMs);
  SqliteDb(const std::string& path, bool create, int busyMs)
      : SqliteDb(path, create ? OpenMode::Create : OpenMode::ReadWrite, busyMs) {}
  ~SqliteDb();
  SqliteDb(SqliteDb&&) noexcept = default;
  SqliteDb& operator=(SqliteDb&&) noexcept = default;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // The last failure was another connection's lock, which may be gone if tried again: SQLite
  // returns some of these without waiting, whatever its busy handler.
  bool Busy() const { return busy_; }
  // The last failure was the file itself: not a database, or a damaged one.
  bool Damaged() const { return damaged_; }
  // The last failure was a full disk.
  bool DiskFull() const { return diskFull_; }

  // Runs statements without results; false with Error() set.
  [[nodiscard]] bool Exec(const char* sql);
  // A statement to bind and step; check its Ok().
  SqliteStatement Prepare(const char* sql);
  // The first column of a one-row query, such as a PRAGMA.
  [[nodiscard]] std::optional<std::int64_t> QueryInt(const char* sql);
  std::optional<std::string> QueryText(const char* sql);

  // Records SQLite's current error text, naming what failed; false.
  bool Fail(const std::string& what);
  // Records a reason of the caller's own (or one kept from a failure before); false.
  bool SetError(std::string why, bool busy = false);
  // Rolls back the transaction a failure ended, keeping that failure; false.
  bool RollBack();
  // A reason of the caller's own that lies in the file, as Damaged() tells; false.
  bool SetDamaged(std::string why);
  sqlite3* Handle() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  std::unique_ptr<sqlite3, Close> db_;
  std::string error_;
  bool busy_ = false;
  bool damaged_ = false;
  bool diskFull_ = false;
};

// What a value in the file holds: SQLite keeps any type in any column.
enum class ValueType { Integer, Real, Text, Blob, Null };

class SqliteStatement {
 public:
  SqliteStatement(SqliteDb& db, const char* sql);
  bool Ok() const { return statement_ != nullptr; }

  void Bind(int index, const std::string& text);
  void Bind(int index, std::int64_t value);
  void Bind(int index, const std::optional<std::string>& text);
  void BindNull(int index);

  // True while there is a row; check Done() after the last.
  [[nodiscard]] bool Step();
  // The statement ran to its end without an error (Error on the database otherwise).
  bool Done() const { return done_; }

  std::string Text(int column) const;
  std::optional<std::string> OptionalText(int column) const;
  std::int64_t Int(int column) const;
  bool IsNull(int column) const;
  ValueType Type(int column) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  SqliteDb& db_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
  bool done_ = false;
};

}  // namespace kelmir
