// kelmir-cli history --server against the test server: the filters, the records' fields with
// their station and arrival, and each way the reading can fail.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "tests/support/pg_test_server.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir {
namespace {

using Json = nlohmann::json;
using Env = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// Rows whose image is "a" store 64 copies of that letter as their SHA-256, so this string is the
// digest the record for fw-a.bin must carry.
const std::string kShaA(64, 'a');
const std::string kShaB(64, 'b');

// Reads the whole file as bytes, used to load the server's SQL schema as one statement batch; a
// file that cannot be opened yields an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A database of this test's own, so that what other tests upload meanwhile stays out of it.
class ServerHistory : public ::testing::Test {
 protected:
  // The process id in the name keeps concurrent runs of this binary on separate databases; the
  // suite creates it before its first test and drops it after its last.
  static inline const std::string kDatabase = "kelmir_cli_" + std::to_string(getpid());

  // Connects to "postgres" to create the database, then to the new database to load the schema and
  // insert four fixed rows; PgFailure returning "" means the statement succeeded, and a failed
  // ASSERT ends this setup early.
  static void SetUpTestSuite() {
    test::PgSuperuser cluster("postgres");
    ASSERT_TRUE(cluster.Ok()) << cluster.Error();
    ASSERT_EQ(test::PgFailure(cluster.Exec("CREATE DATABASE " + kDatabase).get()), "");
    test::PgSuperuser db(kDatabase);
    ASSERT_EQ(test::PgFailure(db.Exec(ReadText(KELMIR_SERVER_SQL)).get()), "");
    // journal_seq | station | serial | image | started | device | port
    const char* rows[][7] = {
        {"1", "station1", "S1", "a", "2026-12-01T08:00:00.250Z", "/dev/hidraw0", "1-1"},
        {"2", "station2", "S1", "b", "2026-12-02T08:00:00Z", "/dev/hidraw0", "1-1"},
        {"3", "station1", "S2", "b", "2026-12-03T08:00:00Z", "/dev/hidraw1", "1-2"},
        {"4", "station2", "S2", "a", "2026-12-03T08:00:00Z", "/dev/hidraw0", "1-1"},
    };
    for (const auto& r : rows) {
      // The trigger takes the session's user as the station, as for a station's own login.
      const std::string image = r[3];
      // The values are spliced into the SQL text, so each field must stay free of quotes; ended_at
      // is started_at plus 1.5 s to match duration_ms 1500, e.g. 08:00:00.250 becomes
      // 08:00:01.750, which the record test expects.
      const test::PgResult done = db.Exec(
          std::string("SET SESSION AUTHORIZATION ") + r[1] + ";"
          " INSERT INTO kelmir.updates (record_id, journal_id, journal_seq, host, started_at,"
          " ended_at, duration_ms, front_end, os_user, device_path, serial, port, product,"
          " image_name, image_size, image_sha256, versions_before, versions_after, versions_image,"
          " outcome, skipped, failure, failure_number, interrupted) VALUES (gen_random_uuid(),"
          " gen_random_uuid(), " + r[0] + ", 'pc', '" + r[4] + "', timestamptz '" + r[4] +
          "' + interval '1.5 s', 1500, 'kelmir-cli', 'op', '" + r[5] + "', '" + r[2] + "', '" +
          r[6] + "', 'Board', 'fw-" + image + ".bin', 4096, '" + std::string(64, image[0]) +
          "', '3-17', NULL, '3-18', 'failed', false, 'Line 42 failed', 42, true);"
          " RESET SESSION AUTHORIZATION");
      ASSERT_EQ(test::PgFailure(done.get()), "");
    }
  }

  // IF EXISTS lets this run even when setup stopped before creating the database; the result is
  // ignored.
  static void TearDownTestSuite() {
    test::PgSuperuser cluster("postgres");
    (void)cluster.Exec("DROP DATABASE IF EXISTS " + kDatabase);
  }

  // The reader's environment, with `changes` ("" removes a variable).
  static Env ReaderEnv(const Env& changes = {}) {
    // Starts from the test server's connection settings and points them at this suite's database
    // as the reader account; the entries in `changes` are applied last, so each case overrides any
    // default here.
    Env env = test::PgTestEnv();
    env["PGDATABASE"] = kDatabase;
    env["PGUSER"] = "reader1";
    env["PGPASSWORD"] = "reader1";
    env["PGPASSFILE"] = "";
    // A non-empty KELMIR_SERVER gives --server a server to read; the no_server_named case empties
    // it and expects status 6.
    env["KELMIR_SERVER"] = "1";
    for (const auto& [key, value] : changes) env[key] = value;
    return env;
  }

  // Runs kelmir-cli history --server with `args` after it, under the reader's environment unless
  // another is given.
  static test::ProcessResult History(const Lines& args, const Env& env = ReaderEnv()) {
    Lines argv = {KELMIR_CLI, "history", "--server"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, env);
  }
};

// "journal_seq@station" of each record printed.
Lines Printed(const test::ProcessResult& r) {
  // Parsing without exceptions turns a non-JSON line into an entry naming it, so a bad line shows
  // in the failed comparison instead of aborting the test.
  Lines printed;
  for (const std::string& line : r.OutLines()) {
    const Json record = Json::parse(line, nullptr, false);
    printed.push_back(record.is_discarded() ? "not JSON: " + line
                                            : std::to_string(record["id"].get<std::int64_t>()) +
                                                  "@" + record["station"].get<std::string>());
  }
  return printed;
}

TEST_F(ServerHistory, FiltersSelectNewestFirst) {
  struct Case {
    const char* name;
    Lines args;
    Lines printed;
  };
  // Expected lists run newest start first: rows 3 and 4 share a start, so station1 sorts before
  // station2. Sixty-four uppercase Bs match the rows stored with lowercase b digests, so the hash
  // filter ignores case. Since 2026-12-02 matches rows 2, 3 and 4, and limit 2 keeps the newest
  // two, 3 and 4.
  const Case cases[] = {
      // Started at the same time: the station's name breaks the tie.
      {"all", {}, {"3@station1", "4@station2", "2@station2", "1@station1"}},
      {"serial", {"--serial", "S1"}, {"2@station2", "1@station1"}},
      {"image_sha256_any_case", {"--image", std::string(64, 'B')}, {"3@station1", "2@station2"}},
      {"image_name", {"--image", "fw-a.bin"}, {"4@station2", "1@station1"}},
      {"station", {"--station", "station2"}, {"4@station2", "2@station2"}},
      {"station_and_serial", {"--station", "station2", "--serial", "S2"}, {"4@station2"}},
      {"since_and_limit", {"--since", "2026-12-02", "--limit", "2"}, {"3@station1", "4@station2"}},
      {"device", {"--device", "/dev/hidraw1"}, {"3@station1"}},
      {"port", {"--port", "1-2"}, {"3@station1"}},
      {"unknown_station", {"--station", "station9"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines args = c.args;
    // JSON output lets Printed read each record's id and station.
    args.push_back("--json");
    const auto r = History(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Printed(r), c.printed);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ServerHistory, RecordsCarryTheLocalFieldsAndTheStationAndArrival) {
  const auto json = History({"--json", "--serial", "S1", "--station", "station1"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  ASSERT_EQ(json.OutLines().size(), 1u) << json.out;
  Json record = Json::parse(json.OutLines()[0]);
  // The arrival time is set by the server, so only its length is checked (24, as in
  // "2026-12-01T08:00:00.250Z") and it is removed before the whole record is compared.
  const std::string received = record["received"];
  EXPECT_EQ(received.size(), 24u) << received;  // as the local history writes times
  record.erase("received");
  const Json expected = {
      {"id", 1},
      {"started", "2026-12-01T08:00:00.250Z"},
      {"ended", "2026-12-01T08:00:01.750Z"},
      {"duration_ms", 1500},
      {"front_end", "kelmir-cli"},
      {"user", "op"},
      {"device", {{"path", "/dev/hidraw0"}, {"serial", "S1"}, {"product", "Board"}, {"port", "1-1"}}},
      {"image", {{"name", "fw-a.bin"}, {"size", 4096}, {"sha256", kShaA}}},
      {"versions", {{"before", "3-17"}, {"after", nullptr}, {"image", "3-18"}}},
      {"outcome", "failed"},
      {"skipped", false},
      {"failure", {{"text", "Line 42 failed"}, {"number", 42}}},
      {"interrupted", true},
      {"station", "station1"}};
  EXPECT_EQ(record, expected);

  const auto text = History({"--serial", "S1", "--station", "station1"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // Text mode prints the same record tab-separated, with the missing after-version shown as "-"
  // and the arrival time taken from the JSON run.
  EXPECT_EQ(text.out, "2026-12-01T08:00:00.250Z\t1.500s\tinterrupted\t/dev/hidraw0\tS1\tfw-a.bin\t" +
                          kShaA + "\t3-17 -> -\tLine 42 failed\t1-1\t3-18\tstation1\t" + received +
                          "\n");
}

TEST_F(ServerHistory, EachFailureSaysWhyWithItsStatus) {
  const std::string cantRead = "kelmir-cli: can't read the central history: ";
  struct Case {
    const char* name;
    Env env;
    int exitCode;
    std::string errStart;
    std::string errHas;
    // plain_refused expects two lines because a warning about the sslmode precedes its error.
    std::size_t errLines = 1;  // the sslmode's warning before the error
  };
  // Connection and query failures end with status 1 and the cantRead prefix, while a missing
  // server name ends with 6; errHas is a part of the message that tells the cases apart.
  const Case cases[] = {
      {"a_station_reads_no_rows", {{"PGUSER", "station1"}, {"PGPASSWORD", "station1"}}, 1,
       cantRead, "(SQLSTATE 42501)"},
      {"wrong_password", {{"PGPASSWORD", "station1"}}, 1, cantRead, "reader1"},
      {"unknown_ca", {{"PGSSLROOTCERT", test::PgTestEnv()["KELMIR_PG_OTHER_CA"]}}, 1, cantRead,
       "certificate verify failed"},
      {"name_mismatch", {{"PGHOST", "127.0.0.2"}}, 1, cantRead, "127.0.0.2"},
      {"plain_refused", {{"PGSSLMODE", "disable"}}, 1, cantRead, "no encryption", 2},
      {"no_server_named", {{"KELMIR_SERVER", ""}}, 6, "kelmir-cli: no central history to read: ",
       "KELMIR_SERVER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = History({"--json"}, ReaderEnv(c.env));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.ErrLines().size(), c.errLines) << r.err;
    EXPECT_TRUE(r.ErrLines().back().starts_with(c.errStart)) << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
  // The command line overrides the environment.
  const auto named = History({"--json", "--host", "127.0.0.2"});
  EXPECT_EQ(named.exitCode, 1) << named.err;
  EXPECT_NE(named.err.find("127.0.0.2"), std::string::npos) << named.err;
  // Weaker than verify-full reads, and says so.
  const auto weak = History({"--json", "--serial", "S1"}, ReaderEnv({{"PGSSLMODE", "require"}}));
  EXPECT_EQ(weak.exitCode, 0) << weak.err;
  // Rows 1 and 2 both have serial S1, so the read under sslmode require returns both even though
  // it warns.
  EXPECT_EQ(weak.OutLines().size(), 2u);
  EXPECT_TRUE(weak.err.starts_with("kelmir-cli: Warning: sslmode require is weaker than verify-full"))
      << weak.err;
}

}  // namespace
}  // namespace kelmir
