#pragma once
// kelmir-cli history: the recorded updates, newest first, as lines for people or as JSON Lines.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "history/history_store.hpp"
#include "history/server_history.hpp"
#include "history/update_record.hpp"

namespace kelmir::cli {

struct HistoryQuery {
  std::string path;  // the database
  bool named = false;  // given by --file: one that does not exist is an error
  std::string devicePath;
  std::string serial;
  std::string since;        // as typed: a date, or a date and time, UTC
  std::int64_t limit = -1;  // -1: all
  bool json = false;
  std::string port;
  bool server = false;  // the central history instead of the local one
  std::string image;    // a SHA-256 or a file name
  std::string station;  // a station's login (server only)
  std::string serverConfig;  // the file with the [server] section; empty: the system-wide one
  std::vector<std::pair<std::string, std::string>> serverOverrides;  // libpq keyword, value
};

// One tab-separated line: start, duration, outcome, device, serial, image, SHA-256, versions,
// failure line, port, the image's versions; every field escaped.
std::string HistoryLine(const UpdateRecord& record);
// One JSON object, without a line end.
std::string HistoryJson(const UpdateRecord& record);
// The same for a record of the central history, with its station and its arrival last.
std::string ServerHistoryLine(const ServerRecord& record);
std::string ServerHistoryJson(const ServerRecord& record);

// Prints the records on standard output; returns the exit status, and the errno of the first
// record that could not be written in `writeError`.
int PrintHistory(const HistoryQuery& query, int& writeError);
// The same from the central history, with the filter read from the query.
int PrintServerHistory(const HistoryQuery& query, const HistoryFilter& filter, int& writeError);
// Writes a line on standard output; false, with the errno in `writeError`, when it can't.
bool WriteHistoryLine(const std::string& line, int& writeError);

}  // namespace kelmir::cli
