#pragma once
// A libpq connection used asynchronously only: every round trip waits on the socket with a
// deadline of its own, and a connection that misses it is dropped. A frozen network path hangs
// a blocking libpq call for ever, whatever the keepalives say.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/server_settings.hpp"

struct pg_conn;
struct pg_result;

namespace kelmir {

// An owned result.
class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* result) : result_(result) {}

  int Rows() const;
  // Nothing for NULL (and outside the result).
  std::optional<std::string> Value(int row, int column) const;
  // The rows an INSERT, UPDATE or DELETE touched.
  std::int64_t Affected() const;

 private:
  struct Clear {
    void operator()(pg_result* result) const;
  };
  std::unique_ptr<pg_result, Clear> result_;
};

// What a connect or a round trip came to.
struct [[nodiscard]] PgOutcome {
  bool ok = false;
  std::string sqlstate;   // the server's code; empty when none came (connect, cut, deadline)
  std::string error;      // libpq's text, or what the deadline did
  bool timedOut = false;  // the deadline ran out, and the connection was dropped
  PgResult result;        // the last result, when ok
};

class PgSession {
 public:
  explicit PgSession(std::chrono::milliseconds roundTrip = std::chrono::seconds(15));
  ~PgSession();
  PgSession(PgSession&&) noexcept;
  PgSession& operator=(PgSession&&) noexcept;

  // Connects within one deadline (TLS and authentication included); any connection before is
  // dropped first.
  [[nodiscard]] PgOutcome Connect(const ServerSettings& settings);
  // One statement with its parameters (text; nothing for NULL), or several without.
  [[nodiscard]] PgOutcome Exec(const std::string& sql,
                               const std::vector<std::optional<std::string>>& params = {});
  [[nodiscard]] PgOutcome Prepare(const std::string& name, const std::string& sql, int params);
  [[nodiscard]] PgOutcome ExecPrepared(const std::string& name,
                                       const std::vector<std::optional<std::string>>& params);

  bool Connected() const;
  void Drop();
  // The connection's socket, -1 when there is none.
  int Socket() const;
  // The user the connection logged in as, the server's host, port and database.
  std::string User() const;

 private:
  PgOutcome Await(bool sent);
  PgOutcome Failed(std::string why, bool timedOut = false);

  struct Finish {
    void operator()(pg_conn* conn) const;
  };
  std::unique_ptr<pg_conn, Finish> conn_;
  std::chrono::milliseconds roundTrip_;
};

// The server a connection with these settings goes to: host, port, dbname, user, sslmode and
// sslrootcert, with libpq's default for those not set ("" where libpq has none). Never the
// password.
std::vector<std::pair<std::string, std::string>> ResolvedTarget(const ServerSettings& settings);

// Waits until the socket can be read (or written, with `write`) or `ms` have passed: the one
// place that waits on the network, with a variant per platform. Ready, TimedOut, or Failed with
// the system's text in `error`.
enum class SocketWait { Ready, TimedOut, Failed };
SocketWait WaitForSocket(int socket, bool read, bool write, int ms, std::string& error);

}  // namespace kelmir
