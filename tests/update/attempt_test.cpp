#include "update/attempt.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/image_layout.hpp"

#include "common/text.hpp"
#include "tests/support/bounded_wait.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/update/fake_bootloader.hpp"

namespace kelmir {
namespace {

using test::FakeBootloader;

// Every event as one text, in order; thread-safe.
class EventLog : public AttemptObserver {
 public:
  void OnLog(const std::wstring& line) override { Add(L"log: " + line); }
  void OnMessage(const Notice& n) override {
    Add(L"box: " + n.line + (n.advice.empty() ? L"" : L" + advice"));
  }
  void OnDevice(const HidInterfaceInfo& d) override { Add(L"device: " + Utf8ToWide(d.path)); }
  void OnConnected(const HidInterfaceInfo&, const std::wstring& versions) override {
    Add(L"connected: " + versions);
  }
  void OnStarted() override { Add(L"started"); }
  void OnProgress(const Progress& p) override {
    std::lock_guard lock(mutex_);
    last_ = p;
    permilles_.push_back(p.permille);
  }
  void OnEnded(const AttemptEnd& end) override {
    Add(L"ended: " + (end.result.outcome == UpdateOutcome::Succeeded ? std::wstring(L"ok")
                                                                       : end.result.failure));
    std::lock_guard lock(mutex_);
    ends_.push_back(end);
  }
  std::vector<std::wstring> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<AttemptEnd> Ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }
  Progress Last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }
  std::vector<int> Permilles() const {
    std::lock_guard lock(mutex_);
    return permilles_;
  }

 private:
  void Add(std::wstring e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<std::wstring> events_;
  std::vector<AttemptEnd> ends_;
  Progress last_;
  std::vector<int> permilles_;
};

void Finish(Attempt& attempt) {
  if (!test::PollUntil([&] { return !attempt.Running(); })) test::Stuck("the attempt did not end");
  attempt.Join();
}

class AttemptTest : public ::testing::Test {
 protected:
  AttemptTest() {
    config = test::TiledConfig({0x40, 0x20});
    config.blockCount = 2;
    const auto bytes = test::MakeImage(config);
    image.LoadFile(dir.Write("fw.bin", bytes).string(), config.binSize);
  }
  // An attempt that finds "/dev/hidraw7" (or none) and connects a fresh fake device.
  std::unique_ptr<Attempt> Located(bool found, OpenResult open = OpenResult::Opened) {
    return Located(found, open, events);
  }
  std::unique_ptr<Attempt> Located(bool found, OpenResult open, EventLog& log) {
    auto attempt = std::make_unique<Attempt>(
        [this, found](EventSink&) {
          locating.Pass();
          return LocatedDevice{found, {"/dev/hidraw7", L"S1"}, true, {}};
        },
        [this, open](const DeviceSelection&) {
          auto made = std::make_unique<FakeBootloader>();
          made->openResult = open;
          device = made.get();
          return made;
        },
        config, image);
    attempt->AddObserver(log);
    attempt->SetFinishDelay(std::chrono::milliseconds(0));
    return attempt;
  }

  test::TempDir dir;
  UpdaterConfig config;
  CBinBuffer image;
  test::Gate locating;
  FakeBootloader* device = nullptr;
  EventLog events;
};

// However an attempt ends, "ended" comes once, last, with the line that ended it.
TEST_F(AttemptTest, EveryEndingIsToldOnceAndLast) {
  struct Case {
    const char* name;
    bool found;
    OpenResult open;
    std::wstring ended;
    std::wstring box;  // the last box before the end, if any
  };
  const Case cases[] = {
      {"success", true, OpenResult::Opened, L"ended: ok", L""},
      {"no device chosen", false, OpenResult::Opened, L"ended: ", L""},
      {"Connect failed", true, OpenResult::NotFound, L"ended: Can't find device",
       L"box: Can't find device, Please connect device! + advice"},
      // The box keeps the paragraph that says what to do.
      {"access denied", true, OpenResult::AccessDenied, L"ended: Can't find device",
       L"box: Can't find device, Please connect device! + advice"},
  };
  for (const Case& c : cases) {
    EventLog log;
    auto attempt = Located(c.found, c.open, log);
    ASSERT_TRUE(attempt->Start()) << c.name;
    Finish(*attempt);
    const auto all = log.Events();
    ASSERT_FALSE(all.empty()) << c.name;
    EXPECT_EQ(all.back(), c.ended) << c.name;
    std::wstring box;
    for (const std::wstring& e : all) {
      if (e.starts_with(L"box: ")) box = e;
    }
    EXPECT_EQ(box, c.box) << c.name;
    EXPECT_EQ(log.Ends().size(), 1u) << c.name;
    EXPECT_EQ(attempt->Phase(), AttemptPhase::Ended) << c.name;
    EXPECT_FALSE(attempt->Abandon()) << c.name << ": an ended attempt ends no more";
    EXPECT_EQ(log.Ends().size(), 1u) << c.name;
  }
}

// A stop before the erase ends the attempt at once, from the stopping thread, with the device
// it was going to; its worker then sends no erase and tells nothing more.
TEST_F(AttemptTest, AbandonBeforeTheEraseEndsOnceAndWritesNothing) {
  locating.Close();
  auto attempt = Located(true);
  ASSERT_TRUE(attempt->Start());
  EXPECT_TRUE(attempt->Abandon());
  EXPECT_FALSE(attempt->Abandon());
  const auto ends = events.Ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].result.interrupted);
  EXPECT_EQ(ends[0].result.failure, kInterruptedBeforeErase);
  EXPECT_TRUE(ends[0].closingLine.empty());
  locating.Open();
  Finish(*attempt);
  EXPECT_EQ(events.Ends().size(), 1u);
  EXPECT_EQ(events.Events().back(), L"ended: Interrupted: nothing was written to the device");
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->Written(Command::Erase).empty());
}

// The stop rules follow the phase: once the end command is accepted the attempt is complete,
// and a stop changes nothing.
TEST_F(AttemptTest, ACompleteAttemptIgnoresStops) {
  auto attempt = Located(true);
  attempt->SetFinishDelay(std::chrono::milliseconds(300));
  ASSERT_TRUE(attempt->Start());
  ASSERT_TRUE(test::PollUntil([&] { return attempt->Phase() == AttemptPhase::Complete; }));
  EXPECT_FALSE(attempt->StopIfNotErased());
  EXPECT_FALSE(attempt->Abandon());
  attempt->RequestStop();
  Finish(*attempt);
  const auto ends = events.Ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].result.outcome, UpdateOutcome::Succeeded);
  EXPECT_FALSE(ends[0].result.interrupted);
  EXPECT_EQ(ends[0].closingLine, L"Update complete");
}

// Progress carries bytes, and every byte written is 1000 per mille, whatever the shares add up to.
TEST_F(AttemptTest, ProgressEndsAtEveryByteAnd1000) {
  config = test::NeutralConfig();
  image.LoadFile(dir.Write("n.bin", test::MakeImage(config)).string(), config.binSize);
  auto attempt = Located(true);
  ASSERT_TRUE(attempt->Start());
  Finish(*attempt);
  const Progress last = events.Last();
  EXPECT_EQ(last.permille, 1000);
  EXPECT_EQ(last.written, 0x2D000);
  EXPECT_EQ(last.total, 0x2D000);
  const auto all = events.Events();
  EXPECT_EQ(std::vector<std::wstring>(all.begin(), all.begin() + 4),
            (std::vector<std::wstring>{L"device: /dev/hidraw7", L"log: Current Device Version: FW 3-17",
                                       L"connected: 3-17", L"started"}));
}

// Each section's share is spread over the reports it really sends: the bar follows the reports,
// whatever the sizes, and is 1000 at the last report and never before.
TEST_F(AttemptTest, ProgressFollowsTheReportsOfAnyLayout) {
  const std::vector<std::vector<std::int32_t>> layouts = {
      {17, 1600}, {1}, {0x40, 0x20}, {0x20000, 0xD000}, {0x20, 0}, {15, 33, 16}};
  for (const auto& sizes : layouts) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    config = test::TiledConfig(sizes);
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(config.binSize), 0x5A);
    ASSERT_TRUE(image.LoadFile(dir.Write("any.bin", bytes).string(), config.binSize));
    EventLog log;
    auto attempt = Located(true, OpenResult::Opened, log);
    ASSERT_TRUE(attempt->Start());
    Finish(*attempt);
    // Where the bar should be after each report, in exact arithmetic.
    std::vector<std::int64_t> exact;
    const auto n = static_cast<std::int64_t>(sizes.size());
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t reports = SectionReports(config.sections[static_cast<std::size_t>(i)]);
      for (std::int64_t r = 1; r <= reports; ++r) exact.push_back(1000 * (i * reports + r) / (n * reports));
    }
    const auto shown = log.Permilles();
    ASSERT_EQ(shown.size(), exact.size());
    ASSERT_EQ(device->Written(Command::Data).size(), exact.size());
    EXPECT_EQ(shown.back(), 1000);
    for (std::size_t k = 0; k + 1 < shown.size(); ++k) {
      ASSERT_LT(shown[k], 1000) << "report " << k + 1 << " of " << shown.size();
      ASSERT_LE(std::abs(shown[k] - exact[k]), 1) << "report " << k + 1 << " of " << shown.size();
    }
  }
}

}  // namespace
}  // namespace kelmir
