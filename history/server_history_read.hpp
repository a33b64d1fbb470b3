#pragma once
// Reads the central history's records over a connected session, a batch at a time, so that a
// long history never sits in memory and every round trip keeps the session's deadline.

#include <cstdint>
#include <functional>
#include <string>

#include "history/pg_session.hpp"
#include "history/server_history.hpp"

namespace kelmir {

// Takes one record; false stops the reading.
using ServerRecordVisitor = std::function<bool(const ServerRecord&)>;

struct ServerHistoryRead {
  bool ok = false;
  std::string sqlstate;  // the server's code, when it refused
  std::string error;     // when not ok
  std::int64_t skipped = 0;  // rows that could not be read as records
  std::string skipReason;    // why the first of them could not
};

[[nodiscard]] ServerHistoryRead ReadServerHistory(PgSession& session, const HistoryFilter& filter,
                                                  const std::string& station,
                                                  const ServerRecordVisitor& visit);

}  // namespace kelmir
