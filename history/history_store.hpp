#pragma once
// The update history's database: records appended by any number of threads and programs at
// once, each on a connection of its own, and read back newest first.

#include <cstdint>
#include <functional>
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
  std::string port{};
};

// Takes one record; false stops the reading.
using RecordVisitor = std::function<bool(const UpdateRecord&)>;

class HistoryStore {
 public:
  // busyMs bounds each write and each read: other programs' locks are waited for, and tried
  // again, until then.
  explicit HistoryStore(std::string path, int busyMs = 5000);

  // Writes one record, creating (or migrating) the database and its folders when needed. Never
  // blocks past busyMs, and opens nothing but regular files. False with Error().
  [[nodiscard]] bool Append(const UpdateRecord& record);
  // Hands each record the filter takes to `visit`, newest first, one at a time, reading the
  // database without writing anything (a read-only file or mount is fine). None when the
  // database does not exist. False, with Error(), when it can't be read.
  [[nodiscard]] bool Read(const HistoryFilter& filter, const RecordVisitor& visit);
  // The same records, all at once; nothing, with Error(), when they can't be read.
  [[nodiscard]] std::optional<std::vector<UpdateRecord>> Query(const HistoryFilter& filter);

  const std::string& Path() const { return path_; }
  // Why the last call failed.
  const std::string& Error() const { return error_; }

 private:
  bool Failed(std::string why);
  bool TryAppend(const UpdateRecord& record, int waitMs, bool& busy);
  bool TryRead(const HistoryFilter& filter, const RecordVisitor& visit, int waitMs, bool& busy,
               bool& visited);

  std::string path_;
  int busyMs_;
  std::string error_;
};

}  // namespace kelmir
