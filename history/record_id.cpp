/*
 * Makes record identities. NewRecordId asks SystemRandom for 16 bytes, and FormatUuidV4 turns them
 * into UUID text. RegisterUuidFunction exposes the same generator to SQL as kelmir_uuid(), so one
 * statement can give each row its own identity.
 */
#include "history/record_id.hpp"

#include <sqlite3.h>

namespace kelmir {
namespace {

void SqlUuid(sqlite3_context* context, int, sqlite3_value**) {
  std::string error;
  const auto id = NewRecordId(error);
  if (!id) {
    // A failure reaches SQLite as an error of the calling statement, so the statement fails
    // instead of storing an empty identity.
    sqlite3_result_error(context, error.c_str(), -1);
    return;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, since `id` is destroyed when the function
  // returns.
  sqlite3_result_text(context, id->c_str(), static_cast<int>(id->size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string FormatUuidV4(std::array<std::uint8_t, 16> bytes) {
  // Byte 6's high nibble becomes 4 (the version) and byte 8's top two bits become 10 (the
  // variant); e.g. 0xA7 at byte 6 becomes 0x47, and 0x15 at byte 8 becomes 0x95.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits: 32 digits
    // and 4 dashes, 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0xF];
  }
  return text;
}

std::optional<std::string> NewRecordId(std::string& error) {
  std::array<std::uint8_t, 16> bytes{};
  if (!SystemRandom(bytes, error)) return std::nullopt;
  return FormatUuidV4(bytes);
}

bool RegisterUuidFunction(SqliteDb& db) {
  if (db.Handle() == nullptr) return false;
  // Not deterministic: SQLite calls it again for every row.
  if (sqlite3_create_function(db.Handle(), "kelmir_uuid", 0, SQLITE_UTF8, nullptr, SqlUuid,
                              nullptr, nullptr) != SQLITE_OK) {
    return db.Fail("kelmir_uuid");
  }
  return true;
}

}  // namespace kelmir
