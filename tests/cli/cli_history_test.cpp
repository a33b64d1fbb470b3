// The update history under the simulated device, read back through `kelmir-cli history --json`:
// what each attempt records, parallel workers and processes writing at once, the filters, and a
// history that can't be written, which costs one warning line and never the update.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "history/history_schema.hpp"
#include "history/history_store.hpp"
#include "history/sqlite_db.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Two sections of 0x800 bytes, version read-back on, short time-outs.
UpdaterConfig SmallDevice() {
  UpdaterConfig c = test::TiledConfig({0x800, 0x800});
  c.blockCount = 8;
  c.checkDeviceVersion = true;
  c.timeout = 1000;
  return c;
}

constexpr char kWarning[] = "Warning: the update history was not written to ";
constexpr char kAfterErase[] =
    "Update interrupted: the device stays in upgrade mode; run the update again to complete it";

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's SHA-256 as coreutils computes it, independent of the updater's own hashing.
std::string Sha256Sum(const fs::path& path) {
  const auto r = test::RunProcess({"/usr/bin/sha256sum", "-b", path.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out.substr(0, 64);
}

// The command codes the device received, in order ("c4 c1 c2 ...").
std::string Received(const fs::path& transcript) {
  std::string codes;
  for (const std::string& line : test::SplitLines(ReadText(transcript))) {
    if (line.starts_with("H ") && line.size() >= 10) codes += line.substr(8, 2) + " ";
  }
  return codes;
}

long Count(const std::string& codes, const std::string& code) {
  long n = 0;
  for (std::size_t at = 0; at + 3 <= codes.size(); at += 3) n += codes.compare(at, 3, code + " ") == 0;
  return n;
}

Lines Split(const std::string& line, char separator) {
  Lines fields(1);
  for (const char c : line) {
    if (c == separator) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

Lines WarningLines(const test::ProcessResult& r) {
  Lines warnings;
  for (const Lines& lines : {r.OutLines(), r.ErrLines()}) {
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(warnings),
                 [](const std::string& l) { return l.starts_with(kWarning); });
  }
  return warnings;
}

// Simulated device i (from 1).
std::string Node(int i) { return "/dev/hidraw" + std::to_string(i - 1); }
std::string Serial(int i) { return "SIM000" + std::to_string(i); }

class History : public ::testing::Test {
 protected:
  // COMMAND under `devices` simulated devices at versions 3-17, in this test's own state folder.
  test::ProcessResult Simulated(int devices, const Lines& devsimOptions, const Lines& command) {
    devices_ = devices;
    Lines argv = {KELMIR_DEVSIM,  "--config",  config.string(), "--versions",
                  "3-17",         "--devices", std::to_string(devices), "--flash-out",
                  flash.string(), "--transcript", transcript.string()};
    argv.insert(argv.end(), devsimOptions.begin(), devsimOptions.end());
    argv.push_back("--");
    argv.insert(argv.end(), command.begin(), command.end());
    return test::RunProcess(argv, Env());
  }

  // kelmir-cli ARGS... under one or more simulated devices.
  test::ProcessResult Cli(int devices, const Lines& devsimOptions, const Lines& args) {
    Lines command = {KELMIR_CLI, "--config", config.string()};
    command.insert(command.end(), args.begin(), args.end());
    return Simulated(devices, devsimOptions, command);
  }

  // `kelmir-cli history --json ARGS...`, no device needed.
  test::ProcessResult HistoryRun(const Lines& args) {
    Lines argv = {KELMIR_CLI, "history", "--json"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, Env());
  }

  // The records, newest first; every line must be one JSON object.
  std::vector<Json> Records(const Lines& args = {}) {
    const auto r = HistoryRun(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Json> records;
    for (const std::string& line : r.OutLines()) {
      const Json record = Json::parse(line, nullptr, false);
      EXPECT_TRUE(record.is_object()) << "not a record: " << line;
      if (record.is_object()) records.push_back(record);
    }
    return records;
  }

  std::map<std::string, std::string> Env() const {
    return {{"LC_ALL", "C.UTF-8"}, {"XDG_STATE_HOME", state.string()}};
  }

  // Device i's evidence file: "flash.bin" alone, "flash-2.bin" among several.
  fs::path Evidence(const fs::path& path, int i) const {
    if (devices_ == 1) return path;
    return path.parent_path() /
           (path.stem().string() + "-" + std::to_string(i) + path.extension().string());
  }
  Bytes Flash(int i = 1) const { return ReadBytes(Evidence(flash, i)); }

  fs::path Database() const { return state / "kelmir" / "history.sqlite3"; }

  test::TempDir dir;
  fs::path state = dir.Path() / "state";
  fs::path config = dir.Write("small.xml", test::ConfigDocument(SmallDevice()));
  fs::path image = dir.Write("fw.bin", test::MakeImage(SmallDevice(), {4, 2}));
  fs::path flash = dir.Path() / "flash.bin";
  fs::path transcript = dir.Path() / "transcript.txt";
  int devices_ = 1;
};

// What every record of a simulated device at 3-17 holds, besides how the attempt went.
void ExpectSubject(const Json& r, int device, const fs::path& image, const Json& before = "3-17") {
  EXPECT_EQ(r["front_end"], "kelmir-cli");
  EXPECT_TRUE(r["user"].is_string() && !r["user"].get<std::string>().empty()) << r;
  EXPECT_EQ(r["device"], (Json{{"path", Node(device)},
                               {"serial", Serial(device)},
                               {"product", "Orvane Bootloader"},
                               {"port", "1-" + std::to_string(device)}}));
  EXPECT_EQ(r["image"], (Json{{"name", image.filename().string()},
                              {"size", fs::file_size(image)},
                              {"sha256", Sha256Sum(image)}}));
  EXPECT_EQ(r["versions"]["before"], before) << r;
  EXPECT_LE(r["started"].get<std::string>(), r["ended"].get<std::string>()) << r;
  EXPECT_GE(r["duration_ms"].get<std::int64_t>(), 0);
}

// The update reads the versions back before its end command, once the image is whole: "after" is
// the written image's versions.
Json Succeeded(const std::string& after) {
  return {{"outcome", "succeeded"}, {"failure", nullptr}, {"interrupted", false},
          {"after", after}};
}
Json Failed(const std::string& text, Json number, bool interrupted) {
  return {{"outcome", "failed"},
          {"failure", {{"text", text}, {"number", number}}},
          {"interrupted", interrupted},
          {"after", nullptr}};
}

// How an attempt went, as its record says it.
void ExpectOutcome(const Json& r, const Json& expected) {
  EXPECT_EQ(r["outcome"], expected["outcome"]) << r;
  EXPECT_EQ(r["failure"], expected["failure"]) << r;
  EXPECT_EQ(r["interrupted"], expected["interrupted"]) << r;
  EXPECT_EQ(r["versions"]["after"], expected["after"]) << r;
}

struct Attempt {
  const char* name;
  Lines devsimOptions;
  std::string image;  // file name in the test's folder
  int exitCode;
  Json outcome;
};

TEST_F(History, ThreeUpdatesAreRecordedNewestFirst) {
  const fs::path other = dir.Write("other.bin", test::MakeImage(SmallDevice(), {5, 1}));
  ASSERT_NE(Sha256Sum(image), Sha256Sum(other));
  const std::vector<Attempt> attempts = {
      {"updated", {}, "fw.bin", 0, Succeeded("4-2")},
      {"data_refused", {"--fault", "data:refuse:5"}, "fw.bin", 1,
       Failed("Device Download Data Error(1252)", 1252, false)},
      {"other_image", {}, "other.bin", 0, Succeeded("5-1")},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.name);
    const fs::path file = dir.Path() / a.image;
    const auto r = Cli(1, a.devsimOptions, {"update", file.string()});
    EXPECT_EQ(r.exitCode, a.exitCode) << r.out << r.err;
    EXPECT_EQ(Flash() == ReadBytes(file), a.exitCode == 0);
    EXPECT_EQ(WarningLines(r), Lines{}) << r.out;
  }

  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), attempts.size()) << "records: " << Json(records);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Attempt& a = attempts[attempts.size() - 1 - i];
    SCOPED_TRACE(a.name);
    ExpectSubject(records[i], 1, dir.Path() / a.image);
    ExpectOutcome(records[i], a.outcome);
    if (i + 1 < records.size()) {
      EXPECT_GT(records[i]["id"], records[i + 1]["id"]);
      // One after the other: each began once the one before it had ended.
      EXPECT_GE(records[i]["started"], records[i + 1]["ended"]);
    }
  }
}

// What a script reads is the text itself: the serial `list --json` prints selects the device,
// and equals the one `history --json` recorded; a tab in the image's name stays one field of the
// text `history`, escaped once.
TEST_F(History, StringsRoundTripExactly) {
  const std::string serial = "SIM\\01";
  const fs::path tabbed = dir.Write("a\tb\\c.bin", ReadBytes(image));
  const auto list = Cli(1, {"--serial", serial}, {"list", "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const Json listed = Json::parse(list.out, nullptr, false);
  ASSERT_TRUE(listed.is_object()) << list.out;
  EXPECT_EQ(listed["serial"], serial);

  const auto r = Cli(1, {"--serial", serial},
                     {"--serial", listed["serial"].get<std::string>(), "update", tabbed.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Flash(), ReadBytes(tabbed));

  const std::vector<Json> records = Records({"--serial", listed["serial"].get<std::string>()});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["device"]["serial"], serial);
  EXPECT_EQ(records[0]["device"]["path"], listed["path"]);
  EXPECT_EQ(records[0]["image"]["name"], "a\tb\\c.bin");

  const auto text = test::RunProcess({KELMIR_CLI, "history"}, Env());
  ASSERT_EQ(text.OutLines().size(), 1u) << text.out;
  const Lines fields = Split(text.OutLines()[0], '\t');
  ASSERT_EQ(fields.size(), 11u) << text.out;
  EXPECT_EQ(fields[4], "SIM\\\\01");
  EXPECT_EQ(fields[5], "a\\tb\\\\c.bin");
}

// A second SIGINT mid-download stops the update; the record says it was interrupted.
TEST_F(History, AnInterruptedUpdateIsRecordedAsSuch) {
  // $1 kelmir-cli, $2 description, $3 image, $4 folder. Data report 100's reply comes 3 s late,
  // so both signals land in the download. The first only warns; the second stops.
  const std::string script = R"sh(
    d=$4
    : >"$d/out"
    : >"$d/err"
    env --default-signal=INT "$1" --config "$2" --json update "$3" >"$d/out" 2>"$d/err" &
    pid=$!
    await() {
      tries=0
      until grep -q -- "$1" "$d/out" "$d/err"; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ]; then echo "never saw $1" >&2; return 1; fi
        sleep 0.1
      done
    }
    await '"event":"progress"' && kill -INT $pid && await 'Ctrl-C again' && kill -INT $pid
    wait $pid
  )sh";
  const auto r = Simulated(1, {"--latency-ms", "10", "--fault", "data:late:100:1", "--late-ms",
                               "3000"},
                           {"/bin/sh", "-c", script, "sh", KELMIR_CLI, config.string(),
                            image.string(), dir.Path().string()});
  EXPECT_EQ(r.exitCode, 130) << r.err << ReadText(dir.Path() / "err");
  const std::string codes = Received(transcript);
  EXPECT_EQ(Count(codes, "c1"), 1) << codes;
  EXPECT_GE(Count(codes, "c2"), 1) << codes;
  EXPECT_EQ(Count(codes, "c3"), 0) << "the end command followed a stop: " << codes;
  EXPECT_NE(Flash(), ReadBytes(image));

  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 1u) << Json(records);
  ExpectSubject(records[0], 1, image);
  ExpectOutcome(records[0], Failed(kAfterErase, nullptr, true));
}

// Attempts that end before any data is sent are attempts too, whichever front end ran them.
struct EarlyEnd {
  const char* name;
  Lines devsimOptions;
  bool all;                        // update --all on two devices, else update of the one
  std::map<std::string, Json> outcomes;  // by serial
  std::map<std::string, Json> before;
};

TEST_F(History, AttemptsEndingBeforeTheDownloadAreRecorded) {
  const Json notInUpgradeMode = Failed("Device is not in upgrade mode(411)", 411, false);
  const std::vector<EarlyEnd> cases = {
      {"start_silent", {"--fault", "start:silent"}, false,
       {{"SIM0001", notInUpgradeMode}}, {{"SIM0001", nullptr}}},
      {"erase_refused", {"--fault", "erase:refuse"}, false,
       {{"SIM0001", Failed("Device Erase Flash Error(1113)", 1113, false)}},
       {{"SIM0001", "3-17"}}},
      {"all_second_silent", {"--fault", "2/start:silent"}, true,
       {{"SIM0001", Succeeded("4-2")}, {"SIM0002", notInUpgradeMode}},
       {{"SIM0001", "3-17"}, {"SIM0002", nullptr}}},
  };
  for (const EarlyEnd& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state);
    const auto r = c.all ? Cli(2, c.devsimOptions, {"update", "--all", image.string()})
                         : Cli(1, c.devsimOptions, {"update", image.string()});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(WarningLines(r), Lines{}) << r.out;
    std::map<std::string, Json> outcomes;
    for (const Json& record : Records()) {
      const std::string serial = record["device"]["serial"];
      ExpectSubject(record, serial.back() - '0', image, c.before.at(serial));
      outcomes[serial] = record;
    }
    ASSERT_EQ(outcomes.size(), c.outcomes.size());
    for (const auto& [serial, expected] : c.outcomes) ExpectOutcome(outcomes[serial], expected);
  }
}

// A history query (kelmir-cli's arguments) against the three records of one update --all, and
// what it should print: the first `limit` records that `keep` holds, or nothing with `exitCode`
// 2. "TODAY" stands for the day the records were made.
struct Filter {
  const char* name;
  Lines args;
  std::function<bool(const Json&)> keep;
  std::size_t limit = 3;
  int exitCode = 0;
};

bool Any(const Json&) { return true; }
bool None(const Json&) { return false; }
std::function<bool(const Json&)> OfSerial(const std::string& serial) {
  return [serial](const Json& r) { return r["device"]["serial"] == serial; };
}

TEST_F(History, UpdateAllRecordsEveryWorkerAndTheFiltersSelect) {
  const auto r = Cli(3, {}, {"update", "--all", image.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(WarningLines(r), Lines{}) << r.out;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Flash(i), ReadBytes(image)) << "device " << i;

  const std::vector<Json> all = Records();
  ASSERT_EQ(all.size(), 3u) << Json(all);
  std::set<std::string> serials;
  for (const Json& record : all) {
    const std::string serial = record["device"]["serial"];
    serials.insert(serial);
    SCOPED_TRACE(serial);
    ExpectSubject(record, serial.back() - '0', image);
    ExpectOutcome(record, Succeeded("4-2"));
  }
  EXPECT_EQ(serials, (std::set<std::string>{Serial(1), Serial(2), Serial(3)}));
  // Workers may start in the same millisecond: the newest first, by start then by id.
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    EXPECT_GT(std::pair(all[i]["started"], all[i]["id"]),
              std::pair(all[i + 1]["started"], all[i + 1]["id"]));
  }

  const std::string today = all[0]["started"].get<std::string>().substr(0, 10);
  const std::vector<Filter> filters = {
      {"serial", {"history", "--json", "--serial", "SIM0002"}, OfSerial("SIM0002")},
      {"device", {"history", "--json", "--device", "/dev/hidraw2"}, OfSerial("SIM0003")},
      {"device_before_history", {"--device", "/dev/hidraw0", "--json", "history"},
       OfSerial("SIM0001")},
      {"unknown_serial", {"history", "--json", "--serial", "SIM0009"}, None},
      {"limit", {"history", "--json", "--limit", "1"}, Any, 1},
      {"limit_zero", {"history", "--json", "--limit", "0"}, None, 0, 2},
      {"limit_above", {"history", "--json", "--limit", "7"}, Any},
      {"serial_and_limit", {"history", "--json", "--serial", "SIM0003", "--limit", "1"},
       OfSerial("SIM0003"), 1},
      {"since_long_ago", {"history", "--json", "--since", "2000-01-01"}, Any},
      {"since_today", {"history", "--json", "--since", "TODAY"}, Any},
      {"since_next_century", {"history", "--json", "--since", "2100-01-01T00:00"}, None},
      {"since_far_future", {"history", "--json", "--since", "2999-12-31"}, None},
      {"since_last_day", {"history", "--json", "--since", "9999-12-31T23:59:59Z"}, None},
      {"since_no_such_day", {"history", "--json", "--since", "2026-02-30"}, None, 0, 2},
      {"since_no_such_month", {"history", "--json", "--since", "2026-13-01"}, None, 0, 2},
      {"since_words", {"history", "--json", "--since", "yesterday"}, None, 0, 2},
      {"since_fraction", {"history", "--json", "--since", "2026-01-01T00:00:00.5"}, None, 0, 2},
      {"negative_limit", {"history", "--json", "--limit", "-1"}, None, 0, 2},
      {"image_name", {"history", "--json", "--image", image.filename().string()}, Any},
      {"image_sha256", {"history", "--json", "--image", Sha256Sum(image)}, Any},
      {"other_image", {"history", "--json", "--image", "other.bin"}, None},
  };
  for (const Filter& f : filters) {
    SCOPED_TRACE(f.name);
    Lines argv = {KELMIR_CLI};
    argv.insert(argv.end(), f.args.begin(), f.args.end());
    std::replace(argv.begin(), argv.end(), std::string("TODAY"), today);
    const auto q = test::RunProcess(argv, Env());
    EXPECT_EQ(q.exitCode, f.exitCode) << q.err;
    std::vector<Json> expected;
    std::copy_if(all.begin(), all.end(), std::back_inserter(expected), f.keep);
    expected.resize(std::min(expected.size(), f.limit));
    std::vector<std::int64_t> expectedIds, printedIds;
    for (const Json& e : expected) expectedIds.push_back(e["id"]);
    for (const std::string& line : q.OutLines()) {
      const Json printed = Json::parse(line, nullptr, false);
      const auto same = std::find(all.begin(), all.end(), printed);
      EXPECT_NE(same, all.end()) << "not one of the records: " << line;
      printedIds.push_back(same != all.end() ? (*same)["id"].get<std::int64_t>() : -1);
    }
    EXPECT_EQ(printedIds, expectedIds);
    EXPECT_EQ(q.err.empty(), f.exitCode == 0) << q.err;
  }
}

// A history the update can't write into, made before the update; what `make` returns is held
// until the update has ended.
struct Unwritable {
  const char* name;
  std::function<std::shared_ptr<void>(const fs::path& database)> make;
  std::string reason;     // in the warning, after the path
  bool readable = false;  // `history` reads it once the update has ended
};

Bytes Garbage() {
  Bytes bytes(4096);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

// A history as this program makes it, open.
std::shared_ptr<SqliteDb> Made(const fs::path& database) {
  fs::create_directories(database.parent_path());
  auto db = std::make_shared<SqliteDb>(database.string(), true, 0);
  EXPECT_TRUE(MigrateHistory(*db)) << db->Error();
  return db;
}

TEST_F(History, AnUnwritableHistoryCostsOneWarningNeverTheUpdate) {
  const std::vector<Unwritable> cases = {
      // Root may write anywhere: a folder in the database's place stops it all the same.
      {"folder",
       [](const fs::path& db) {
         fs::create_directories(db);
         return nullptr;
       },
       "history.sqlite3 is a folder, not a regular file"},
      // SQLite would open it with a blocking open(), after the device was written.
      {"fifo_journal",
       [](const fs::path& db) {
         EXPECT_TRUE(Made(db));
         EXPECT_EQ(mkfifo((db.string() + "-journal").c_str(), 0600), 0);
         return nullptr;
       },
       "history.sqlite3-journal is a FIFO, not a regular file"},
      {"newer_schema",
       [](const fs::path& db) {
         EXPECT_TRUE(Made(db)->Exec("PRAGMA user_version = 99"));
         return nullptr;
       },
       "schema 99 is from a newer Kelmir Updater", true},
      // Another writer holds the lock past the busy time-out.
      {"locked",
       [](const fs::path& db) -> std::shared_ptr<void> {
         auto holder = Made(db);
         EXPECT_TRUE(holder->Exec("BEGIN EXCLUSIVE")) << holder->Error();
         return holder;
       },
       "database is locked", true},
  };
  for (const Unwritable& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state);
    test::ProcessResult r;
    Bytes before;
    {
      const auto held = c.make(Database());
      // Not while this process holds the lock: closing any descriptor of the file would release
      // it (POSIX locks), and the next writer would then take the database for its own.
      if (!c.readable && fs::is_regular_file(Database())) before = ReadBytes(Database());
      r = Cli(1, {}, {"update", image.string()});
    }
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Flash(), ReadBytes(image));
    EXPECT_EQ(Count(Received(transcript), "c3"), 1);
    const Lines warnings = WarningLines(r);
    ASSERT_EQ(warnings.size(), 1u) << r.out << r.err;
    EXPECT_TRUE(warnings[0].starts_with(kWarning + Database().string() + ": ")) << warnings[0];
    EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
    EXPECT_EQ(r.OutLines().back(), "Update complete, new version is FW 4-2") << r.out;
    // What was there is left as it was.
    if (!c.readable && !before.empty()) {
      EXPECT_EQ(ReadBytes(Database()), before) << "the unreadable history was overwritten";
    }

    const auto q = HistoryRun({});
    EXPECT_EQ(q.exitCode, c.readable ? 0 : 1) << q.out;
    EXPECT_EQ(q.out, "");
    if (!c.readable) {
      EXPECT_TRUE(q.err.starts_with("kelmir-cli: can't read the update history " +
                                    Database().string() + ": "))
          << q.err;
      EXPECT_NE(q.err.find(c.reason), std::string::npos) << q.err;
    }
  }
}

// A history that one flipped bit, a file written by hand or another program left unusable as it
// is. The update always completes; one line says what became of the file; what could be read
// before can be read after.
enum class Fate { Mended, LeftAlone, SetAside };

struct Damage {
  const char* name;
  std::function<void(const fs::path& database)> spoil;  // of a history holding one record
  Fate fate;
  std::string says;  // in the warning
  bool all = false;  // update --all on two devices, else update of the one
  bool asideReadable = true;
};

void Exec(const fs::path& database, const std::string& sql) {
  SqliteDb db(database.string(), false, 1000);
  EXPECT_TRUE(db.Exec(sql.c_str())) << sql << ": " << db.Error();
}

std::function<void(const fs::path&)> Version(int version) {
  return [version](const fs::path& db) {
    Exec(db, "PRAGMA user_version = " + std::to_string(version));
  };
}

// The history's files moved aside.
std::vector<fs::path> SetAside(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("history.sqlite3.damaged-")) {
      found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(History, ADamagedHistoryIsMendedOrSetAsideAndNeverCostsTheUpdate) {
  const std::string schema = std::to_string(HistorySchemaVersion());
  const std::vector<Damage> cases = {
      {"version_minus_1", Version(-1), Fate::Mended,
       "schema number -1 where its tables are schema " + schema + "'s"},
      {"version_minus_1000000", Version(-1000000), Fate::Mended,
       "schema number -1000000 where its tables are schema " + schema + "'s"},
      {"version_minus_1000000_all", Version(-1000000), Fate::Mended,
       "schema number -1000000 where its tables are schema " + schema + "'s", true},
      {"version_0_with_tables", Version(0), Fate::Mended,
       "schema number 0 where its tables are schema " + schema + "'s"},
      // The newest number over an older version's tables: mended to that version, then migrated.
      {"last_step_undone",
       [](const fs::path& db) {
         Exec(db, "DROP TRIGGER updates_uploaded_unchanged; DROP TRIGGER updates_pending_kept;"
                  "DROP TABLE upload_state; DROP TABLE journal; DROP INDEX updates_pending;"
                  "DROP INDEX updates_by_record_id; ALTER TABLE updates DROP COLUMN record_id;"
                  "ALTER TABLE updates DROP COLUMN uploaded_at;"
                  "ALTER TABLE updates DROP COLUMN upload_error");
       },
       Fate::Mended,
       "schema number " + schema + " where its tables are schema " +
           std::to_string(HistorySchemaVersion() - 1) + "'s"},
      {"newer", Version(HistorySchemaVersion() + 1), Fate::LeftAlone,
       "schema " + std::to_string(HistorySchemaVersion() + 1) +
           " is from a newer Kelmir Updater: left as it is"},
      {"column_type",
       [](const fs::path& db) {
         Exec(db, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql,"
                  " 'duration_ms INTEGER', 'duration_ms BLOB') WHERE name = 'updates'");
       },
       Fate::SetAside, "its tables are those of no schema version (schema number " + schema + ")"},
      {"column_type_all",
       [](const fs::path& db) {
         Exec(db, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql,"
                  " 'serial TEXT', 'serial INTEGER') WHERE name = 'updates'");
       },
       Fate::SetAside, "its tables are those of no schema version", true},
      {"garbage",
       [](const fs::path& db) {
         fs::remove(db);
         std::ofstream(db, std::ios::binary)
             .write(reinterpret_cast<const char*>(Garbage().data()), 4096);
       },
       Fate::SetAside, "file is not a database", false, false},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state);
    fs::create_directories(Database().parent_path());
    UpdateRecord old;
    old.startedAt = old.endedAt = "2026-12-01T08:00:00.000Z";
    old.serial = "OLD";
    ASSERT_TRUE(HistoryStore(Database().string()).Append(old));
    c.spoil(Database());
    const Bytes before = ReadBytes(Database());

    const auto r = c.all ? Cli(2, {}, {"update", "--all", image.string()})
                         : Cli(1, {}, {"update", image.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const int devices = c.all ? 2 : 1;
    for (int i = 1; i <= devices; ++i) {
      EXPECT_EQ(Flash(i), ReadBytes(image)) << "device " << i;
      EXPECT_EQ(Count(Received(Evidence(transcript, i)), "c3"), 1) << "device " << i;
    }

    Lines warnings;
    for (const Lines& lines : {r.OutLines(), r.ErrLines()}) {
      std::copy_if(lines.begin(), lines.end(), std::back_inserter(warnings), [](const std::string& l) {
        return l.find("Warning: the update history") != std::string::npos;
      });
    }
    ASSERT_EQ(warnings.size(), 1u) << r.out << r.err;
    EXPECT_NE(warnings[0].find(c.says), std::string::npos) << warnings[0];

    std::multiset<std::string> serials;
    for (const Json& record : Records()) serials.insert(record["device"]["serial"]);
    const std::vector<fs::path> aside = SetAside(Database().parent_path());
    switch (c.fate) {
      case Fate::Mended: {
        EXPECT_NE(warnings[0].find("Warning: the update history " + Database().string() +
                                   " had a damaged header ("),
                  std::string::npos);
        EXPECT_TRUE(warnings[0].ends_with("): mended, its records kept")) << warnings[0];
        EXPECT_EQ(serials.count("OLD"), 1u);
        EXPECT_EQ(serials.size(), 1u + devices);
        EXPECT_EQ(aside, std::vector<fs::path>{});
        SqliteDb db(Database().string(), false, 1000);
        EXPECT_EQ(db.QueryInt("PRAGMA user_version"), HistorySchemaVersion());
        break;
      }
      case Fate::LeftAlone:
        EXPECT_TRUE(warnings[0].starts_with(kWarning + Database().string() + ": ")) << warnings[0];
        EXPECT_EQ(ReadBytes(Database()), before);
        EXPECT_EQ(serials, std::multiset<std::string>{"OLD"});
        break;
      case Fate::SetAside: {
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(warnings[0].ends_with("): set aside as " + aside[0].string() +
                                          ", a new one started"))
            << warnings[0];
        EXPECT_EQ(ReadBytes(aside[0]), before);
        EXPECT_EQ(serials.count("OLD"), 0u);
        EXPECT_EQ(serials.size(), static_cast<std::size_t>(devices));
        // What it held is still listed from where it went.
        const auto q = HistoryRun({"--file", aside[0].string()});
        EXPECT_EQ(q.exitCode, c.asideReadable ? 0 : 1) << q.err;
        if (c.asideReadable) {
          ASSERT_EQ(q.OutLines().size(), 1u) << q.out;
          EXPECT_EQ(Json::parse(q.OutLines()[0])["device"]["serial"], "OLD");
        }
        break;
      }
    }
  }
}

// Output history could not write is lost as any command's is, with the system's reason.
TEST_F(History, LostOutputSaysWhyAsEveryCommandDoes) {
  fs::create_directories(Database().parent_path());
  // More than stdio's buffer holds: a write fails before the last flush.
  UpdateRecord record;
  record.imageName = std::string(1000, 'i');
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(HistoryStore(Database().string()).Append(record));
  const test::OutputOptions full{.file = "/dev/full", .closeAfter = std::nullopt};
  const test::OutputOptions readerGone{.file = std::nullopt, .closeAfter = ""};
  for (const auto& [output, reason] : {std::pair{full, "No space left on device"},
                                       std::pair{readerGone, "Broken pipe"}}) {
    const auto r = test::RunProcess({KELMIR_CLI, "history"}, Env(), output);
    EXPECT_EQ(r.exitCode, 1) << reason;
    EXPECT_EQ(r.ErrLines(), Lines{std::string("kelmir-cli: output lost: ") + reason});
  }
}

// Two kelmir-cli processes update two devices at once, three times over, into one history that
// the first round creates: no record is lost, no warning is given.
TEST_F(History, TwoProcessesWritingAtOnceLoseNoRecord) {
  // $1 kelmir-cli, $2 description, $3 image, $4 folder.
  const std::string script = R"sh(
    for round in 1 2 3; do
      "$1" --config "$2" update --serial SIM0001 "$3" >"$4/out1-$round" 2>&1 & a=$!
      "$1" --config "$2" update --serial SIM0002 "$3" >"$4/out2-$round" 2>&1 & b=$!
      wait $a; echo $? >>"$4/status"
      wait $b; echo $? >>"$4/status"
    done
  )sh";
  const auto r = Simulated(2, {}, {"/bin/sh", "-c", script, "sh", KELMIR_CLI, config.string(),
                                   image.string(), dir.Path().string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadText(dir.Path() / "status"), "0\n0\n0\n0\n0\n0\n");
  for (int round = 1; round <= 3; ++round) {
    for (int i = 1; i <= 2; ++i) {
      const std::string out =
          ReadText(dir.Path() / ("out" + std::to_string(i) + "-" + std::to_string(round)));
      EXPECT_EQ(out.find(kWarning), std::string::npos) << out;
      EXPECT_NE(out.find("Update complete"), std::string::npos) << out;
    }
  }
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(Flash(i), ReadBytes(image)) << "device " << i;

  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 6u) << Json(records);
  std::map<std::string, int> perSerial;
  std::set<std::int64_t> ids;
  for (const Json& record : records) {
    ++perSerial[record["device"]["serial"]];
    ids.insert(record["id"].get<std::int64_t>());
    // Every round reads back the image's versions (4-2), the first one's before them too.
    ExpectOutcome(record, Succeeded("4-2"));
    EXPECT_EQ(record["image"]["sha256"], Sha256Sum(image));
  }
  EXPECT_EQ(perSerial, (std::map<std::string, int>{{"SIM0001", 3}, {"SIM0002", 3}}));
  EXPECT_EQ(ids.size(), 6u);
}

}  // namespace
}  // namespace kelmir
