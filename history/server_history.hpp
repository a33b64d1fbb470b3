#pragma once
// The central history's records as `history --server` reads them: the query that selects them
// from kelmir.updates, and each row read back as a record with its station and arrival.

#include <optional>
#include <string>
#include <vector>

#include "history/history_store.hpp"
#include "history/update_record.hpp"

namespace kelmir {

struct ServerRecord {
  UpdateRecord record;  // id: the record's number in its station's own history
  std::string station;  // the login that sent it
  std::string received;  // when the server took it, as FormatUtc writes it
};

// One statement with its parameters ($1...), each given as text.
struct ServerStatement {
  std::string sql;
  std::vector<std::string> params;
};

// Newest first, as the local history; a filter that is empty takes any. Only the filters given
// become conditions, so that the server picks the index of each.
ServerStatement SelectServerRecords(const HistoryFilter& filter, const std::string& station);

// A row of that statement's result, each value as text, none for NULL.
inline constexpr int kServerColumns = 23;
using ServerRow = std::vector<std::optional<std::string>>;

struct ServerRowRead {
  std::optional<ServerRecord> record;
  std::string why;  // which value could not be read, when none
};

ServerRowRead ReadServerRow(const ServerRow& row);

}  // namespace kelmir
