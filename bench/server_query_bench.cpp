// server_query_bench: how long `history --server` takes to read its records from a server whose
// table holds 1,000,000 records (tests/scripts/million-records.sql), over the session the tool
// uses (TLS, a cursor in a read-only transaction), for each filter. The connection is made once:
// each figure is the reading alone. Prints "name median_us max_us records" per filter.
// The server comes from libpq's environment, as with KELMIR_SERVER=1.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "history/pg_session.hpp"
#include "history/server_history_read.hpp"
#include "history/server_settings.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using kelmir::HistoryFilter;

struct Case {
  const char* name;
  HistoryFilter filter;
  std::string station;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  const auto load = kelmir::LoadServerSettingsFromSystem("");
  if (!load.settings || !load.settings->enabled) {
    std::fprintf(stderr, "server_query_bench: no server: %s\n", load.error.c_str());
    return 1;
  }
  kelmir::PgSession session;
  if (const auto connect = session.Connect(*load.settings); !connect.ok) {
    std::fprintf(stderr, "server_query_bench: %s\n", connect.error.c_str());
    return 1;
  }
  HistoryFilter serial, sha, name, none;
  serial.serial = "SN1234";
  name.imageName = "fw-7.bin";
  const auto some =
      session.Exec("SELECT image_sha256 FROM kelmir.updates WHERE image_name = 'fw-7.bin' LIMIT 1");
  if (!some.ok || some.result.Rows() != 1) {
    std::fprintf(stderr, "server_query_bench: no records: %s\n", some.error.c_str());
    return 1;
  }
  sha.imageSha256 = *some.result.Value(0, 0);
  HistoryFilter shaLimit = sha;
  shaLimit.limit = 20;
  const Case cases[] = {{"serial", serial, ""},
                        {"image_sha256", sha, ""},
                        {"image_sha256_limit_20", shaLimit, ""},
                        {"image_name", name, ""},
                        {"station", none, "station42"}};
  for (const Case& c : cases) {
    std::vector<double> us;
    long records = 0;
    for (int i = 0; i < runs; ++i) {
      records = 0;
      const auto start = Clock::now();
      const auto read = kelmir::ReadServerHistory(session, c.filter, c.station,
                                                  [&](const kelmir::ServerRecord&) {
                                                    ++records;
                                                    return true;
                                                  });
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (!read.ok) {
        std::fprintf(stderr, "server_query_bench: %s: %s\n", c.name, read.error.c_str());
        return 1;
      }
    }
    std::sort(us.begin(), us.end());
    std::printf("%s %.0f %.0f %ld\n", c.name, us[us.size() / 2], us.back(), records);
  }
  return 0;
}
