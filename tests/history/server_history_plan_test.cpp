// The queries of `history --server` on a table of 1,000,000 records: each filter the central
// history indexes is answered through its index, as the server's plan shows.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "history/server_history.hpp"
#include "tests/support/pg_test_server.hpp"

namespace kelmir {
namespace {

using Json = nlohmann::json;
// Dropped and recreated at the start of the suite and dropped again at its end, so a run never
// starts from an earlier run's rows.
constexpr char kDatabase[] = "kelmir_plans";

// Reads the whole file in binary mode so each script reaches the server byte for byte; a path that
// cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A database of its own, so that the other tests' server keeps its small table.
class ServerHistoryPlan : public ::testing::Test {
 protected:
  // Runs once for the suite: connects to the postgres database to recreate the plan database, then
  // runs the server schema script and after it the million-record script. A failed ASSERT here
  // only returns from this function.
  static void SetUpTestSuite() {
    test::PgSuperuser cluster("postgres");
    ASSERT_TRUE(cluster.Ok()) << cluster.Error();
    // PgFailure gives an empty string for a successful result, so each step is compared against
    // "".
    ASSERT_EQ(test::PgFailure(cluster.Exec(std::string("DROP DATABASE IF EXISTS ") + kDatabase).get()), "");
    ASSERT_EQ(test::PgFailure(cluster.Exec(std::string("CREATE DATABASE ") + kDatabase).get()), "");
    test::PgSuperuser db(kDatabase);
    ASSERT_TRUE(db.Ok()) << db.Error();
    ASSERT_EQ(test::PgFailure(db.Exec(ReadText(KELMIR_SERVER_SQL)).get()), "");
    ASSERT_EQ(test::PgFailure(db.Exec(ReadText(KELMIR_MILLION_RECORDS)).get()), "");
  }

  // The drop result is discarded, so a failed drop does not fail the suite.
  static void TearDownTestSuite() {
    test::PgSuperuser cluster("postgres");
    (void)cluster.Exec(std::string("DROP DATABASE IF EXISTS ") + kDatabase);
  }
};

// Every node of the plan, depth first.
void Nodes(const Json& plan, std::vector<Json>& out) {
  // Pre-order walk: a node is pushed before its children, which PostgreSQL's JSON plan lists under
  // each node's "Plans" array.
  out.push_back(plan);
  if (plan.contains("Plans")) {
    for (const Json& child : plan["Plans"]) Nodes(child, out);
  }
}

TEST_F(ServerHistoryPlan, EachIndexedFilterUsesItsIndex) {
  test::PgSuperuser db(kDatabase);
  ASSERT_TRUE(db.Ok()) << db.Error();
  // One real hash from the table, so the image_sha256 cases filter on a value the data holds.
  const test::PgResult some = db.Exec("SELECT image_sha256 FROM kelmir.updates LIMIT 1");
  ASSERT_EQ(test::PgFailure(some.get()), "");
  struct Case {
    const char* name;
    HistoryFilter filter;
    std::string station;
    std::string index;
  };
  HistoryFilter serial;
  serial.serial = "SN1234";
  HistoryFilter serialSince = serial;
  serialSince.since = "2026-06-01T00:00:00.000Z";
  serialSince.limit = 20;
  HistoryFilter sha;
  sha.imageSha256 = PQgetvalue(some.get(), 0, 0);
  HistoryFilter shaLimit = sha;
  shaLimit.limit = 20;
  // Each case pairs a filter (or, for the last, a station) with the index its plan must name; the
  // limit and since variants check that the added clauses keep that index.
  const Case cases[] = {
      {"serial", serial, "", "updates_serial"},
      {"serial_since_limit", serialSince, "", "updates_serial"},
      {"image_sha256", sha, "", "updates_image_sha256"},
      {"image_sha256_limit", shaLimit, "", "updates_image_sha256"},
      {"station", {}, "station42", "updates_station"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ServerStatement s = SelectServerRecords(c.filter, c.station);
    // EXPLAIN without ANALYZE plans the statement with its bound parameters but does not run it;
    // the JSON output is an array whose first element holds the top "Plan" object.
    const test::PgResult explained = db.Exec("EXPLAIN (FORMAT JSON) " + s.sql, s.params);
    ASSERT_EQ(test::PgFailure(explained.get()), "");
    const Json plan = Json::parse(PQgetvalue(explained.get(), 0, 0))[0]["Plan"];
    std::vector<Json> nodes;
    Nodes(plan, nodes);
    bool indexed = false;
    for (const Json& node : nodes) {
      // A sequential scan at any depth fails the case, even when the expected index also appears
      // elsewhere in the plan.
      EXPECT_NE(node["Node Type"], "Seq Scan") << plan.dump(1);
      indexed = indexed || node.value("Index Name", "") == c.index;
    }
    EXPECT_TRUE(indexed) << c.index << " not in " << plan.dump(1);
    // The statement runs too, as the tool sends it.
    EXPECT_EQ(test::PgFailure(db.Exec(s.sql, s.params).get()), "");
  }
}

}  // namespace
}  // namespace kelmir
