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
  std::string imageSha256{};  // lower-case hex
  std::string imageName{};
};

// What a write did to a history that could not be used as it was.
struct HistoryRepair {
  enum class Kind { None, Mended, SetAside };
  Kind kind = Kind::None;
  std::string why;    // what was wrong with it
  std::string aside;  // SetAside: where the old file and its companions went
};

// Takes one record; false stops the reading.
using RecordVisitor = std::function<bool(const UpdateRecord&)>;

class HistoryStore {
 public:
  // busyMs bounds each write and each read: other programs' locks are waited for, and tried
  // again, until then.
  explicit HistoryStore(std::string path, int busyMs = 5000);

  // Writes one record, creating (or migrating) the database and its folders when needed. Never
  // blocks past busyMs, and opens nothing but regular files. A header whose schema number is not
  // its tables' is mended; a file that is no database, or whose tables are no version's, is set
  // aside and a new one started: Repair() says which. False with Error().
  [[nodiscard]] bool Append(const UpdateRecord& record);
  // Hands each record the filter takes to `visit`, newest first, one at a time, reading the
  // database without writing anything (a read-only file or mount is fine). None when the
  // database does not exist. The header's schema number is not trusted: whatever the updates
  // table holds is read, and a row with a value of the wrong type is skipped and counted in
  // Skipped(). False, with Error(), when it can't be read.
  [[nodiscard]] bool Read(const HistoryFilter& filter, const RecordVisitor& visit);
  // The same records, all at once; nothing, with Error(), when they can't be read.
  [[nodiscard]] std::optional<std::vector<UpdateRecord>> Query(const HistoryFilter& filter);

  const std::string& Path() const { return path_; }
  // Why the last call failed.
  const std::string& Error() const { return error_; }
  // What the last Append did to the file on the way.
  const HistoryRepair& Repair() const { return repair_; }
  // The rows the last Read could not take, and why the first of them could not.
  std::int64_t Skipped() const { return skipped_; }
  const std::string& SkipReason() const { return skipReason_; }

 private:
  bool Failed(std::string why);
  bool TryAppend(const UpdateRecord& record, int waitMs, bool& busy);
  bool WriteOnce(const UpdateRecord& record, int waitMs, bool& busy, std::string& damage);
  bool SetAsideDamaged(int waitMs, const std::string& damage);
  bool TryRead(const HistoryFilter& filter, const RecordVisitor& visit, int waitMs, bool& busy,
               bool& visited);

  std::string path_;
  int busyMs_;
  std::string error_;
  HistoryRepair repair_;
  std::int64_t skipped_ = 0;
  std::string skipReason_;
};

}  // namespace kelmir
