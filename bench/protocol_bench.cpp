// Cost of the protocol and the update worker with a device that answers at once:
// time and heap allocations per data transaction.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "common/text.hpp"
#include "device/protocol.hpp"
#include "tests/support/fixtures.hpp"
#include "update/updater.hpp"

namespace {

// Counts every call to the global operator new in the process. Relaxed ordering suffices because
// only totals are compared.
std::atomic<long> allocations{0};

}  // namespace

// Each allocation is counted and then served by malloc. A size of 0 asks for 1 byte so that a
// distinct pointer comes back, and failure throws as operator new must.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both forms release with free, matching the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kelmir {
namespace {

// Every written report owes exactly one reply: a read with nothing owed times out, and a second
// read after one write does the same.
class InstantDevice : public DeviceChannel {
 public:
  OpenResult OpenDevice(std::int32_t, std::int32_t, std::uint32_t) override {
    return OpenResult::Opened;
  }
  IoResult WriteReport(const Report& report) override {
    code_ = report[report::kCode];
    owed_ = true;
    return IoCompleted();
  }
  IoResult ReadReportWithin(Report& reply, std::uint32_t) override {
    reply.fill(0);
    if (!owed_) return IoTimedOut("no reply");
    owed_ = false;
    reply[1] = 0x55;
    reply[2] = 0x49;
    // The reply is built from the code of the last written report.
    reply[3] = static_cast<std::uint8_t>(code_ + 0x30);
    return IoCompleted();
  }
  std::uint32_t TimeoutMs() const override { return 1000; }

 private:
  std::uint8_t code_ = 0;
  bool owed_ = false;
};

class QuietSurface : public OperatorSurface {
 public:
  void AppendLog(const std::wstring&) override {}
  void ShowMessage(const std::wstring&) override {}
  void EnableUpdate(bool) override {}
  void SetProgress(const Progress& progress) override { benchmark::DoNotOptimize(progress.written); }
  void StartTimer() override {}
};

void SendDataCommand(benchmark::State& state) {
  InstantDevice device;
  QuietSurface surface;
  std::array<std::uint8_t, 16> data{};
  // The figure is the change in the count over the timed loop, divided by the number of
  // iterations.
  const long before = allocations.load();
  std::uint32_t address = 0;
  for (auto _ : state) {
    // The sequence follows the address: address 1040 gives 1040 / 16 = 65, and 65 % 64 = 1.
    const Report report = BuildDataReport(address, address / 16 % 64, data);
    benchmark::DoNotOptimize(SendCommand(device, kDataSpec, report, 3, surface));
    address += 16;
  }
  state.counters["allocs_per_transaction"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(SendDataCommand);

// A whole update of the shipped layout (0x2D000 bytes, 11,520 data transactions).
void WorkerFullUpdate(benchmark::State& state) {
  InstantDevice device;
  QuietSurface surface;
  test::TempDir dir;
  Updater updater(device, surface);
  updater.UseConfiguration(test::NeutralConfig());
  // With no finish delay, each timed run is the update alone.
  updater.SetFinishDelay(std::chrono::milliseconds(0));
  updater.Browse(dir.Write("fw.bin", test::MakeImage(updater.Config())).string());
  // 0x2D000 bytes is 184,320, and 184,320 / 16 = 11,520 data transactions.
  const double transactions = 0x2D000 / 16.0;
  long updateAllocations = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    if (!updater.StartUpdate()) state.SkipWithError("the update did not start");
    // Waiting for the worker makes each iteration one complete update before the next StartUpdate.
    updater.JoinWorker();
    updateAllocations += allocations.load() - before;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["data_transactions"] = transactions;
  // kIsRate divides the total transactions by the elapsed time, and kInvert turns that rate into
  // seconds per transaction.
  state.counters["time_per_transaction"] = benchmark::Counter(
      transactions * runs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The per-update cost (thread start, final line) spread over the download.
  state.counters["allocs_per_transaction"] = static_cast<double>(updateAllocations) / runs / transactions;
  state.counters["allocs_per_update"] = static_cast<double>(updateAllocations) / runs;
}
BENCHMARK(WorkerFullUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelmir

BENCHMARK_MAIN();
