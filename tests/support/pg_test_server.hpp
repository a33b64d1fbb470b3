#pragma once
// The test server that tests/scripts/pg-test-server.sh started for this build (CTest fixture
// pg_server): its environment and a superuser's connection to it.

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelmir::test {

// DIR/env's exports: PGHOST, PGPORT, PGDATABASE, PGSSLROOTCERT, PGSSLMODE, KELMIR_PG_*.
std::map<std::string, std::string> PgTestEnv();

struct PgResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

// A connection as postgres over the server's socket, to DATABASE.
class PgSuperuser {
 public:
  explicit PgSuperuser(const std::string& database);
  bool Ok() const;
  std::string Error() const;
  // One or more statements; the last one's result.
  PgResult Exec(const std::string& sql) const;
  PgResult Exec(const std::string& sql, const std::vector<std::string>& params) const;

 private:
  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  std::unique_ptr<PGconn, Finish> conn_;
};

// Empty when the result is a success; the error's SQLSTATE and message otherwise.
std::string PgFailure(const PGresult* result);

}  // namespace kelmir::test
