#pragma once
// Record and journal identities: UUID version 4 from the system's random source, lower-case,
// 8-4-4-4-12. The server's table is keyed on them, so a record sent twice is one row there.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "history/sqlite_db.hpp"

namespace kelmir {

// 16 bytes from getrandom or BCryptGenRandom; false with the system's reason.
[[nodiscard]] bool SystemRandom(std::array<std::uint8_t, 16>& bytes, std::string& error);

// The UUID text of 16 random bytes, with the version and variant bits set.
std::string FormatUuidV4(std::array<std::uint8_t, 16> bytes);

// A new identity; nothing, with the reason, when the system gives no random bytes.
std::optional<std::string> NewRecordId(std::string& error);

// Makes kelmir_uuid() callable in the connection's SQL, for the migration that gives records
// written before identities existed theirs.
[[nodiscard]] bool RegisterUuidFunction(SqliteDb& db);

}  // namespace kelmir
