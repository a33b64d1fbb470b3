// The progress events' pace, on a clock the test moves: the first at once, then one per 100 ms or
// per 1 %, the final one always, and a held-back one before the device's next event.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/devices.hpp"
#include "cli/json_sink.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir::cli {
namespace {

struct Step {
  std::uint32_t at;  // the clock, ms
  int position;      // permille
};

enum class Then { Nothing, Log, Result };

struct PaceCase {
  const char* name;
  std::vector<std::int32_t> sections;
  std::vector<Step> steps;
  Then then;
  std::vector<std::string> events;  // "progress WRITTEN", or the kind
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class ProgressPace : public ::testing::TestWithParam<PaceCase> {};

std::vector<std::string> Written(std::FILE* file) {
  std::rewind(file);
  std::vector<std::string> out;
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const auto e = nlohmann::json::parse(line, nullptr, false);
    if (!e.is_object()) {
      ADD_FAILURE() << "not an event: " << line;
      continue;
    }
    const std::string kind = e["event"];
    out.push_back(kind == "progress" ? kind + " " + std::to_string(e["written"].get<int>()) : kind);
  }
  return out;
}

TEST_P(ProgressPace, EventsFollowTheClockAndThePosition) {
  const PaceCase& c = GetParam();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
  ASSERT_NE(file, nullptr);
  std::uint32_t now = 1000;
  JsonSink sink(file.get(), [&now] { return now; });
  sink.SetTotalBytes(test::TiledConfig(c.sections));
  sink.SetDevice(L"/dev/hidraw0");
  sink.StartTimer();
  std::int64_t written = 0;
  for (const Step& s : c.steps) {
    now = 1000 + s.at;
    written += 16;
    sink.SetProgress({s.position, written, 0});
  }
  if (c.then == Then::Log) sink.AppendLog(L"Can't write data(1214)");
  if (c.then == Then::Result) sink.Ended(UpdateResult{}, std::nullopt);
  EXPECT_EQ(Written(file.get()), c.events);
}

// 4096 bytes: each report about 4 permille. 48 bytes: three reports.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressPace,
    ::testing::Values(
        PaceCase{"the first at once, then per 1 %",
                 {0x800, 0x800}, {{0, 3}, {0, 7}, {0, 11}, {0, 13}, {0, 14}}, Then::Nothing,
                 {"progress 16", "progress 64"}},
        PaceCase{"per 100 ms",
                 {0x800, 0x800}, {{0, 1}, {99, 2}, {100, 3}, {150, 4}}, Then::Nothing,
                 {"progress 16", "progress 48"}},
        PaceCase{"the final one always",
                 {0x30}, {{0, 333}, {0, 336}, {0, 339}}, Then::Nothing,
                 {"progress 16", "progress 48"}},
        PaceCase{"a held one before the next line",
                 {0x800, 0x800}, {{0, 3}, {1, 7}, {2, 8}}, Then::Log,
                 {"progress 16", "progress 48", "log"}},
        PaceCase{"a held one before the result",
                 {0x800, 0x800}, {{0, 3}, {1, 7}}, Then::Result,
                 {"progress 16", "progress 32", "result"}},
        PaceCase{"nothing held: the line alone",
                 {0x800, 0x800}, {{0, 3}}, Then::Log, {"progress 16", "log"}}));

// list marks, in JSON as in text, an interface this user may not open; only that one.
TEST(ListedDevice, NoAccessOnlyWhereRefused) {
  for (const bool mayOpen : {true, false}) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_NE(file, nullptr);
    {
      JsonSink sink(file.get(), [] { return 0u; });
      sink.Listed({"/dev/hidraw0", 0x1209, 0x0001, L"S\t1", L"M", L"P", mayOpen});
    }
    std::rewind(file.get());
    char line[4096];
    ASSERT_NE(std::fgets(line, sizeof line, file.get()), nullptr);
    const auto e = nlohmann::json::parse(line);
    EXPECT_EQ(e.contains("no_access"), !mayOpen) << line;
    if (!mayOpen) {
      EXPECT_EQ(e["no_access"], true);
    }
    const HidInterfaceInfo d{"/dev/hidraw0", 0x1209, 0x0001, L"S\t1", L"M", L"P", mayOpen, "1-2.3"};
    // The tab inside the serial is escaped, so the fields stay where they are.
    EXPECT_EQ(ListLine(d), mayOpen ? L"/dev/hidraw0\t1209:0001\tS\\t1\tM\tP\t1-2.3"
                                   : L"/dev/hidraw0\t1209:0001\tS\\t1\tM\tP\t1-2.3\tno-access");
  }
}

}  // namespace
}  // namespace kelmir::cli
