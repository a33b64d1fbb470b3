// kelmir-cli --json under the simulated device: every line one JSON object, events in the order the
// procedure runs, a final result per device, and texts equal to the lines text mode prints.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;

// Each line parsed; a line that is not one JSON object fails the test with the line.
std::vector<Json> Events(const test::ProcessResult& r) {
  std::vector<Json> events;
  for (const std::string& line : r.OutLines()) {
    const Json e = Json::parse(line, nullptr, false);
    EXPECT_TRUE(e.is_object() && e.contains("event")) << "not an event: " << line;
    if (e.is_object()) events.push_back(e);
  }
  return events;
}

std::vector<Json> OfKind(const std::vector<Json>& events, const std::string& kind) {
  std::vector<Json> out;
  for (const Json& e : events) {
    if (e["event"] == kind) out.push_back(e);
  }
  return out;
}

// The lines text mode would print for these events: "PATH: TEXT" for a device among several.
// The texts of the events of a kind, as text mode prints them: a message's advice on a line of
// its own after it.
Lines TextsOf(const std::vector<Json>& events, const std::string& kind, bool prefixDevice) {
  Lines out;
  for (const Json& e : OfKind(events, kind)) {
    const std::string prefix =
        prefixDevice && !e["device"].is_null() ? e["device"].get<std::string>() + ": " : "";
    out.push_back(prefix + e["text"].get<std::string>());
    if (e.contains("advice")) out.push_back(prefix + e["advice"].get<std::string>());
  }
  return out;
}

// The lines of one device (by its prefix) or of none, from text mode or from the events.
Lines Concerning(const Lines& lines, const std::optional<std::string>& device) {
  Lines out;
  for (const std::string& line : lines) {
    const bool mine = device ? line.starts_with(*device + ": ") : !line.starts_with("/dev/");
    if (mine) out.push_back(device ? line.substr(device->size() + 2) : line);
  }
  return out;
}

class CliJsonTest : public ::testing::Test {
 protected:
  CliJsonTest() {
    c.blockCount = 8;
    c.checkDeviceVersion = true;
    c.deviceName = L"Kelmir\x7f";  // the product string, with a control to escape
    config = dir.Write("json.xml", test::ConfigDocument(c));
    image = dir.Write("fw.bin", test::MakeImage(c, {4, 2}));
  }

  // A fresh set of simulated devices for each run.
  test::ProcessResult Run(const Lines& devsimArgs, const Lines& cliArgs) {
    Lines argv = {KELMIR_DEVSIM, "--config", config.string()};
    argv.insert(argv.end(), devsimArgs.begin(), devsimArgs.end());
    argv.insert(argv.end(), {"--", KELMIR_CLI, "--config", config.string()});
    argv.insert(argv.end(), cliArgs.begin(), cliArgs.end());
    return test::RunProcess(argv, {{"LC_ALL", "C.UTF-8"}});
  }

  // Text mode and JSON mode of one scenario: same status, same texts, nothing else on stderr.
  std::vector<Json> BothModes(const Lines& devsimArgs, const Lines& cliArgs, int status,
                              bool severalDevices = false) {
    lastText = Run(devsimArgs, cliArgs);
    const test::ProcessResult& text = lastText;
    Lines jsonArgs = cliArgs;
    jsonArgs.push_back("--json");  // after the command, as --config may be
    const auto json = Run(devsimArgs, jsonArgs);
    EXPECT_EQ(text.exitCode, status) << text.out << text.err;
    EXPECT_EQ(json.exitCode, status) << json.out << json.err;
    EXPECT_EQ(json.err, "") << "standard error keeps diagnostics only";
    const std::vector<Json> events = Events(json);
    if (severalDevices) {
      // Devices run in parallel: each device's lines, and the lines of none, keep their order.
      for (const auto& device : {std::optional<std::string>(), std::optional<std::string>("/dev/hidraw0"),
                                 std::optional<std::string>("/dev/hidraw1"),
                                 std::optional<std::string>("/dev/hidraw2")}) {
        EXPECT_EQ(Concerning(TextsOf(events, "log", true), device), Concerning(text.OutLines(), device))
            << device.value_or("no device");
        EXPECT_EQ(Concerning(TextsOf(events, "message", true), device),
                  Concerning(text.ErrLines(), device))
            << device.value_or("no device");
      }
    } else {
      EXPECT_EQ(TextsOf(events, "log", false), text.OutLines());
      EXPECT_EQ(TextsOf(events, "message", false), text.ErrLines());
    }
    return events;
  }

  test::ProcessResult lastText;  // the text mode run of the last BothModes
  // 256 data reports in all: room for a fault at the 200th.
  UpdaterConfig c = test::TiledConfig({0x800, 0x800});
  test::TempDir dir;
  std::filesystem::path config, image;
};

// A device's progress: written grows by reports, never past the total, the final one whole when
// the download ended; and nothing else of that device comes between its first and last progress
// but its lines.
void ExpectProgress(const std::vector<Json>& events, const std::string& device,
                    std::int64_t lastWritten) {
  const std::vector<Json> all = OfKind(events, "progress");
  std::vector<Json> progress;
  for (const Json& p : all) {
    if (p["device"] == device) progress.push_back(p);
  }
  ASSERT_FALSE(progress.empty()) << device;
  std::int64_t written = 0;
  int permille = 0;
  for (const Json& p : progress) {
    EXPECT_GT(p["written"].get<std::int64_t>(), written) << p;
    EXPECT_EQ(p["written"].get<std::int64_t>() % 16, 0) << p;
    EXPECT_EQ(p["total"], 4096) << p;
    EXPECT_GE(p["permille"].get<int>(), permille) << p;
    EXPECT_TRUE(p["elapsed_ms"].is_number_unsigned()) << p;
    written = p["written"];
    permille = p["permille"];
  }
  EXPECT_EQ(written, lastWritten) << "the final progress is always sent";
  // At most one per 1 % (with this fast device, the 100 ms rule rarely applies).
  EXPECT_LE(progress.size(), 102u + static_cast<std::size_t>(progress.back()["elapsed_ms"].get<int>() / 100));
}

const Json& Last(const std::vector<Json>& events) {
  static const Json none;
  return events.empty() ? none : events.back();
}

TEST_F(CliJsonTest, AFullUpdateEndsWithASucceededResult) {
  // The device reads back the written image's versions, not its own from before.
  image = dir.Write("fw.bin", test::MakeImage(c, {3, 17}));
  const auto events = BothModes({"--versions", "1-1"}, {"update", image.string()}, 0);
  ASSERT_FALSE(events.empty());
  // Before the device was chosen its lines name none; from Connect on they name it.
  EXPECT_EQ(events.front(), Json::parse(R"({"event":"log","device":null,"text":"Open fw.bin"})"));
  bool connected = false;
  for (const Json& e : events) {
    if (e["event"] == "log" && e["text"].get<std::string>().starts_with("Current Device Version"))
      connected = true;
    if (connected) {
      EXPECT_EQ(e["device"], "/dev/hidraw0") << e;
    }
  }
  EXPECT_TRUE(connected);
  ExpectProgress(events, "/dev/hidraw0", 4096);
  const Json& result = Last(events);
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["ok"], true);
  EXPECT_TRUE(result["failure"].is_null());
  EXPECT_EQ(result["versions"], Json::parse(R"({"before":"1-1","after":"3-17","image":"3-17"})"));
  EXPECT_EQ(result["interrupted"], false);
  EXPECT_TRUE(result["elapsed_ms"].is_number_unsigned());
  EXPECT_EQ(OfKind(events, "result").size(), 1u);
  // The final line comes after the last progress, and the result after the final line.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 2]["event"], "message");
  EXPECT_EQ(events[events.size() - 3]["text"], "Update complete, new version is FW 3-17");
}

TEST_F(CliJsonTest, AnUpdateWhoseDataIsRefusedEndsWithItsNumberedLine) {
  // The fourth data report and every one after it refused: three reports written, then exhausted.
  // The last progress shows the third, however fast they came.
  const auto events = BothModes({"--fault", "data:refuse:4"}, {"update", image.string()}, 1);
  ExpectProgress(events, "/dev/hidraw0", 48);
  const Json& result = Last(events);
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["device"], "/dev/hidraw0");
  EXPECT_EQ(result["ok"], false);
  // Refused, not failed: no write or read gave a reason.
  EXPECT_EQ(result["failure"],
            Json::parse(R"j({"text":"Device Download Data Error(1252)","number":1252,"reason":null})j"));
  EXPECT_EQ(result["versions"], Json::parse(R"({"before":"1-1","after":null,"image":"4-2"})"));
  EXPECT_EQ(result["interrupted"], false);
}

// Failures before any device answered end with their line (the last text mode printed),
// without a number.
TEST_F(CliJsonTest, FailuresWithoutANumberEndWithTheirLine) {
  struct Case {
    const char* name;
    Lines devsimArgs;
    std::string image;
    Json imageVersions;  // none for an image that failed its checks
  };
  const std::string shortImage = dir.Write("short.bin", std::vector<std::uint8_t>(16, 0)).string();
  const Case cases[] = {
      {"no device", {"--absent"}, image.string(), "4-2"},
      {"an image that fails verification", {}, shortImage, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto events = BothModes(k.devsimArgs, {"update", k.image}, 1);
    ASSERT_FALSE(lastText.OutLines().empty());
    const Json& result = Last(events);
    EXPECT_EQ(result["event"], "result");
    EXPECT_TRUE(result["device"].is_null());
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["failure"], (Json{{"text", lastText.OutLines().back()},
                                       {"number", nullptr},
                                       {"reason", nullptr}}));
    EXPECT_EQ(result["versions"],
              (Json{{"before", nullptr}, {"after", nullptr}, {"image", k.imageVersions}}));
  }
}

TEST_F(CliJsonTest, UpdateAllGivesEachDeviceItsResultBeforeItsLine) {
  const auto events = BothModes({"--devices", "3", "--fault", "2/data:unplug:200"},
                                {"update", "--all", image.string()}, 1, true);
  const std::map<std::string, Json> failures = {
      {"/dev/hidraw0", nullptr},
      // Unplugged: the last write failed in the system's words, not as a wait that ran out.
      {"/dev/hidraw1", Json::parse(R"j({"text":"Device Download Data Error(1252)","number":1252,
                                        "reason":"No such device"})j")},
      {"/dev/hidraw2", nullptr}};
  for (const auto& [device, failure] : failures) {
    SCOPED_TRACE(device);
    ExpectProgress(events, device, failure.is_null() ? 4096 : 199 * 16);
    std::size_t resultAt = events.size();
    std::size_t lastLineAt = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i]["device"] == device && events[i]["event"] == "result") resultAt = i;
      if (events[i]["device"] == device && events[i]["event"] != "result") lastLineAt = i;
    }
    ASSERT_LT(resultAt, events.size());
    EXPECT_LT(lastLineAt, resultAt);
    const Json& result = events[resultAt];
    EXPECT_EQ(result["ok"], failure.is_null());
    EXPECT_EQ(result["failure"], failure);
    EXPECT_EQ(result["versions"]["before"], "1-1");
    // The summary line of that device follows its result.
    ASSERT_LT(resultAt + 1, events.size());
    const std::string summary = events[resultAt + 1]["text"];
    EXPECT_TRUE(summary.starts_with(device + "\t")) << summary;
  }
  EXPECT_EQ(OfKind(events, "result").size(), 3u);
}

TEST_F(CliJsonTest, ListGivesOneDeviceEventPerInterface) {
  const auto text = Run({"--devices", "2"}, {"list"});
  const auto json = Run({"--devices", "2"}, {"--json", "list"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.err, "");
  const auto events = Events(json);
  EXPECT_EQ(OfKind(events, "device").size(), events.size()) << json.out;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], Json::parse(R"({"event":"device","path":"/dev/hidraw0","vid":4617,"pid":1,
      "serial":"SIM0001","manufacturer":"Kelmir","product":"Kelmir\u007f Bootloader","port":"1-1"})"));
  // The same fields as the text lines, which escape the control character.
  const auto escaped = [](std::string field) {
    for (auto at = field.find('\x7f'); at != std::string::npos; at = field.find('\x7f', at))
      field.replace(at, 1, "\\x7f");
    return field;
  };
  Lines asText;
  for (const Json& e : events) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", e["vid"].get<int>(), e["pid"].get<int>());
    asText.push_back(e["path"].get<std::string>() + "\t" + ids + "\t" + e["serial"].get<std::string>() +
                     "\t" + e["manufacturer"].get<std::string>() + "\t" +
                     escaped(e["product"].get<std::string>()) + "\t" + e["port"].get<std::string>());
  }
  EXPECT_EQ(asText, text.OutLines());

  // No device: the message is an event too, and the status the same.
  const auto none = BothModes({"--absent"}, {"list"}, 1);
  EXPECT_EQ(none, std::vector<Json>{Json::parse(
                      R"({"event":"message","device":null,"text":"no matching device"})")});
}

// The simulated device's strings reach the program exactly as the options and the description
// give them: a backslash is no escape there, and controls, C1 controls and other letters stay.
TEST(DeviceStrings, ReachTheProgramAsGiven) {
  struct Case {
    const char* name;
    std::string serial;
    std::wstring deviceName;
  };
  const Case cases[] = {
      {"backslashes", "B\\S\\n\\\\", L"B\\S\\n"},
      {"controls", "A\tB\x1b\x7f", L"T\tab\x7f"},
      {"letters and C1 controls", "Kelm\xc3\xadr\xc2\x80\xe4\xb8\xad", L"Orv\u00e1ne\u00a0\u4e2d\u0080"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    UpdaterConfig config = test::NeutralConfig();
    config.deviceName = c.deviceName;
    const auto description = dir.Write("strings.xml", test::ConfigDocument(config));
    const auto r = test::RunProcess({KELMIR_DEVSIM, "--config", description.string(), "--serial",
                                     c.serial, "--", KELMIR_CLI, "--config", description.string(),
                                     "list", "--json"},
                                    {{"LC_ALL", "C.UTF-8"}});
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    const std::vector<Json> devices = OfKind(Events(r), "device");
    ASSERT_EQ(devices.size(), 1u) << c.name << ": " << r.out;
    EXPECT_EQ(devices[0]["serial"], c.serial) << c.name;
    EXPECT_EQ(devices[0]["product"], WideToUtf8(c.deviceName) + " Bootloader") << c.name;
  }
}

}  // namespace
}  // namespace kelmir
