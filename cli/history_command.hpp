#pragma once
// kelmir-cli history: the recorded updates, newest first, as lines for people or as JSON Lines.

#include <cstdint>
#include <string>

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
};

// One tab-separated line: start, duration, outcome, device, serial, image, SHA-256, versions,
// failure line, port, the image's versions; every field escaped.
std::string HistoryLine(const UpdateRecord& record);
// One JSON object, without a line end.
std::string HistoryJson(const UpdateRecord& record);

// Prints the records on standard output; returns the exit status, and the errno of the first
// record that could not be written in `writeError`.
int PrintHistory(const HistoryQuery& query, int& writeError);

}  // namespace kelmir::cli
