#pragma once
// The update history's database: records appended by any number of threads and programs at
// once, each on a connection of its own, and read back newest first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/update_record.hpp"

namespace kelmir {

// Which records to read; an empty text takes any.
struct HistoryFilter {
  std::string devicePath;
  std::string serial;
  std::string since;        // a time as FormatUtc writes it: records that started then or later
  std::int64_t limit = -1;  // -1: all
};

class HistoryStore {
 public:
  // busyMs bounds the wait for another writer.
  explicit HistoryStore(std::string path, int busyMs = 5000);

  // Writes one record, creating the database and its folders when missing. False with Error().
  [[nodiscard]] bool Append(const UpdateRecord& record);
  // The records the filter takes, newest first; none when the database does not exist.
  // Nothing, with Error(), when it can't be read.
  [[nodiscard]] std::optional<std::vector<UpdateRecord>> Query(const HistoryFilter& filter);

  const std::string& Path() const { return path_; }
  // Why the last call failed.
  const std::string& Error() const { return error_; }

 private:
  bool Failed(std::string why);

  std::string path_;
  int busyMs_;
  std::string error_;
};

}  // namespace kelmir
