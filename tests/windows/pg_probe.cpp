// Connects to PostgreSQL through the shipped libpq.dll and OpenSSL, with every connection setting
// from libpq's environment variables (tests/windows/pg_under_wine.sh). Prints the login and the
// TLS protocol, or libpq's error and exits 1.
#include <libpq-fe.h>

#include <cstdio>
#include <memory>

namespace {

struct Finish {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct Clear {
  void operator()(PGresult* result) const { PQclear(result); }
};

}  // namespace

int main() {
  const char* const none[] = {nullptr};
  const std::unique_ptr<PGconn, Finish> conn(PQconnectdbParams(none, none, 0));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    std::printf("connect: %s\n", PQerrorMessage(conn.get()));
    return 1;
  }
  const std::unique_ptr<PGresult, Clear> result(PQexec(conn.get(), "SELECT session_user"));
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
    std::printf("query: %s\n", PQresultErrorMessage(result.get()));
    return 1;
  }
  const char* protocol = PQsslAttribute(conn.get(), "protocol");
  std::printf("%s over %s\n", PQgetvalue(result.get(), 0, 0), protocol ? protocol : "no TLS");
  return 0;
}
