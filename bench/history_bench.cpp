// Cost of recording one update in the history: a connection of its own, the schema check, one
// insert into a database that already holds years of records, its commit and the close, as an
// update pays it. Alone, and with 4 updates recording at once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/sink.hpp"
#include "history/history_store.hpp"
#include "history/sqlite_db.hpp"
#include "tests/support/fixtures.hpp"
#include "update/update_history.hpp"

namespace kelmir {
namespace {

constexpr std::int64_t kPastRecords = 10000;

// Past updates an hour apart on 8 devices, one in 20 failed.
constexpr const char* kFill =
    "INSERT INTO updates (started_at, ended_at, duration_ms, front_end, user, device_path, serial,"
    " product, image_name, image_size, image_sha256, versions_before, versions_after, outcome,"
    " failure, failure_number, interrupted)"
    " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
    " SELECT strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', (i * 3600) || ' seconds'),"
    " strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', (i * 3600 + 4) || ' seconds'), 4012,"
    " CASE i % 3 WHEN 0 THEN 'kelmir' ELSE 'kelmir-cli' END, 'operator',"
    " '/dev/hidraw' || (i % 8), 'KM' || printf('%07d', 1200 + i % 8), 'Kelmir Bootloader',"
    " 'kelmir-fw-2.' || (i % 5) || '.bin', 184320, lower(hex(randomblob(32))), '2.3.0', '2.4.1',"
    " CASE WHEN i % 20 = 0 THEN 'failed' ELSE 'succeeded' END,"
    " CASE WHEN i % 20 = 0 THEN 'Error writing to the device (errno 5)' ELSE '' END,"
    " CASE WHEN i % 20 = 0 THEN 5 END, 0 FROM n";

class QuietSink : public EventSink {
 public:
  void AppendLog(const std::wstring&) override { ++lines; }
  void ShowMessage(const std::wstring&) override {}
  int lines = 0;
};

UpdateSubject Subject() {
  const HidInterfaceInfo device{"/dev/hidraw3", 0x1234, 0x5678, L"KM0001203", L"Kelmir",
                               L"Kelmir Bootloader"};
  return {device, {"kelmir-fw-2.4.1.bin", 0x2D000, std::string(64, 'a')}};
}

UpdateResult Succeeded() {
  UpdateResult result;
  result.outcome = UpdateOutcome::Succeeded;
  result.versionsBefore = L"2.3.0";
  result.versionsAfter = L"2.4.1";
  result.elapsedMs = 4012;
  result.endedAt = std::chrono::system_clock::now();
  result.startedAt = result.endedAt - std::chrono::milliseconds(result.elapsedMs);
  return result;
}

// The database every benchmark writes into, made once; it keeps the records they add.
class PastHistory {
 public:
  PastHistory() : path_((dir_.Path() / "kelmir" / "history.sqlite3").string()) {
    HistoryStore store(path_);
    UpdateRecord first = MakeUpdateRecord(Subject(), Succeeded(), "kelmir-cli", "operator");
    first.startedAt = "2025-01-01T00:00:00.000Z";
    first.endedAt = "2025-01-01T00:00:04.012Z";
    if (!store.Append(first)) {
      error_ = store.Error();
      return;
    }
    SqliteDb db(path_, false, 5000);
    SqliteStatement fill = db.Prepare(kFill);
    if (fill.Ok()) {
      fill.Bind(1, kPastRecords - 1);
      if (!fill.Step() && fill.Done()) return;
    }
    error_ = db.Error();
  }
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  test::TempDir dir_;
  std::string path_;
  std::string error_;
};

const PastHistory& Past() {
  static const PastHistory past;
  return past;
}

// The time of each write, from every thread of one run of the benchmark.
std::mutex timesMutex;
std::vector<double> timesUs;
std::size_t written = 0;  // by every run so far

void Keep(double us) {
  std::lock_guard lock(timesMutex);
  timesUs.push_back(us);
  ++written;
}

void Forget() {
  std::lock_guard lock(timesMutex);
  timesUs.clear();
}

// Median and longest write, reported once for the run (counters add up over threads).
void Report(benchmark::State& state) {
  std::lock_guard lock(timesMutex);
  if (timesUs.empty()) return;
  std::sort(timesUs.begin(), timesUs.end());
  state.counters["write_median_us"] = timesUs[timesUs.size() / 2];
  state.counters["write_max_us"] = timesUs.back();
  state.counters["records_after"] =
      static_cast<double>(kPastRecords) + static_cast<double>(written);
}

void RecordUpdate(benchmark::State& state) {
  const PastHistory& past = Past();
  if (!past.Error().empty()) {
    state.SkipWithError(past.Error().c_str());
    return;
  }
  if (state.thread_index() == 0) Forget();  // the others wait for the start
  const UpdateHistory history("kelmir-cli", past.Path());
  const UpdateSubject subject = Subject();
  QuietSink sink;
  for (auto _ : state) {
    const UpdateResult result = Succeeded();
    const auto began = std::chrono::steady_clock::now();
    history.Record(subject, result, sink);
    Keep(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began)
             .count());
  }
  if (sink.lines != 0) state.SkipWithError("the history was not written");
  if (state.thread_index() == 0) Report(state);  // every thread has stopped here
}
BENCHMARK(RecordUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RecordUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(4);

}  // namespace
}  // namespace kelmir

BENCHMARK_MAIN();
