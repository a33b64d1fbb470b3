/*
 * Reads the test server's exported environment and wraps a libpq connection made as postgres.
 * PgTestEnv parses the env file, and PgSuperuser connects through the socket that file names and
 * runs SQL. PgResult owns each result, and PgFailure turns a failed one into SQLSTATE and message
 * text.
 */
#include "tests/support/pg_test_server.hpp"

#include <fstream>
#include <vector>

namespace kelmir::test {

std::map<std::string, std::string> PgTestEnv() {
  std::map<std::string, std::string> env;
  std::ifstream in(KELMIR_PG_TEST_ENV);
  for (std::string line; std::getline(in, line);) {
    constexpr std::string_view kExport = "export ";
    const auto eq = line.find('=');
    if (!line.starts_with(kExport) || eq == std::string::npos) continue;
    // Only lines shaped as export NAME=VALUE count, and the value is taken verbatim, quotes
    // included; with export PGPORT=5432 the key is PGPORT and the value 5432, and a later line
    // with the same name wins.
    env[line.substr(kExport.size(), eq - kExport.size())] = line.substr(eq + 1);
  }
  return env;
}

PgSuperuser::PgSuperuser(const std::string& database) {
  auto env = PgTestEnv();
  const char* keys[] = {"host", "port", "user", "dbname", nullptr};
  // env's operator[] turns a missing key into an empty string; env and database outlive the
  // connect call, which keeps these pointers valid.
  const char* values[] = {env["KELMIR_PG_SUPERUSER_SOCKET"].c_str(), env["PGPORT"].c_str(),
                          "postgres", database.c_str(), nullptr};
  // A failed connection does not throw; callers check Ok() and read Error().
  conn_.reset(PQconnectdbParams(keys, values, 0));
}

bool PgSuperuser::Ok() const { return PQstatus(conn_.get()) == CONNECTION_OK; }

std::string PgSuperuser::Error() const { return PQerrorMessage(conn_.get()); }

PgResult PgSuperuser::Exec(const std::string& sql) const {
  return PgResult(PQexec(conn_.get(), sql.c_str()));
}

PgResult PgSuperuser::Exec(const std::string& sql, const std::vector<std::string>& params) const {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  // Every parameter goes as text with its type inferred by the server, and text results are
  // requested.
  return PgResult(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0));
}

std::string PgFailure(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return {};
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  return std::string(state ? state : "no SQLSTATE") + ": " + PQresultErrorMessage(result);
}

}  // namespace kelmir::test
