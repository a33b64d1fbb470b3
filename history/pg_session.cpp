/*
 * Drives libpq without ever blocking. Connect starts a connection and steps PQconnectPoll, waiting
 * on the socket through WaitForSocket under one roundTrip_ deadline; Exec, Prepare and
 * ExecPrepared send a query and hand off to Await, which flushes the output and drains every
 * result under a fresh deadline. Transport failures go through Failed, which drops the connection,
 * so later calls answer "not connected" until Connect runs again; a server's error on a result
 * leaves the session usable unless libpq marks it bad. PgResult owns each result and frees it with
 * PQclear.
 */
#include "history/pg_session.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <string_view>

namespace kelmir {
namespace {

using Clock = std::chrono::steady_clock;

// libpq's messages end with a line break (or several lines, for a connect tried on two
// addresses): one line each.
std::string OneLine(const char* text) {
  // A null message becomes empty and so ends as "no reason given".
  std::string line = text != nullptr ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  // Inner line breaks turn into spaces: "a\nb\n" becomes "a b".
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  return line.empty() ? "no reason given" : line;
}

// A deadline already past gives 0, so the next wait is a single check that times out at once
// rather than a wait for ever.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Settings of every connection: text in UTF-8, a name the server's activity view shows, and a
// server that frees the backend of a client gone quiet in a transaction.
const std::vector<std::pair<std::string, std::string>>& SessionExtras() {
  // The options value is passed to the server as a -c setting: 60000 ms, one minute idle inside a
  // transaction.
  static const std::vector<std::pair<std::string, std::string>> extras = {
      {"client_encoding", "UTF8"},
      {"application_name", "kelmir"},
      {"options", "-c idle_in_transaction_session_timeout=60000"},
  };
  return extras;
}

// A missing parameter becomes a null pointer, which libpq sends as SQL NULL; the pointers point
// into params, which must outlive the send.
std::vector<const char*> Pointers(const std::vector<std::optional<std::string>>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return values;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ResolvedTarget(const ServerSettings& settings) {
  struct Free {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
  };
  // PQconndefaults may return null; the lookup below then finds nothing and the value stays empty.
  const std::unique_ptr<PQconninfoOption, Free> defaults(PQconndefaults());
  std::vector<std::pair<std::string, std::string>> target;
  for (const char* key : {"host", "port", "dbname", "user", "sslmode", "sslrootcert"}) {
    std::string value = settings.Get(key);
    // Runs only while the value is still empty, stopping at the first default that has one; the
    // array ends at an entry with no keyword.
    for (const PQconninfoOption* o = defaults.get(); value.empty() && o && o->keyword; ++o) {
      if (std::string_view(o->keyword) == key && o->val != nullptr) value = o->val;
    }
    target.emplace_back(key, value);
  }
  return target;
}

void PgResult::Clear::operator()(pg_result* result) const { PQclear(result); }

int PgResult::Rows() const { return result_ ? PQntuples(result_.get()) : 0; }

// The value is copied by its reported length, not up to a terminator.
std::optional<std::string> PgResult::Value(int row, int column) const {
  if (!result_ || row >= PQntuples(result_.get()) || column >= PQnfields(result_.get()) ||
      PQgetisnull(result_.get(), row, column) != 0) {
    return std::nullopt;
  }
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

// PQcmdTuples gives an empty text for commands that count no rows; from_chars then fails and
// leaves 0, while "3" parses to 3.
std::int64_t PgResult::Affected() const {
  if (!result_) return 0;
  const std::string_view text = PQcmdTuples(result_.get());
  std::int64_t rows = 0;
  (void)std::from_chars(text.data(), text.data() + text.size(), rows);
  return rows;
}

void PgSession::Finish::operator()(pg_conn* conn) const { PQfinish(conn); }

PgSession::PgSession(std::chrono::milliseconds roundTrip) : roundTrip_(roundTrip) {}
PgSession::~PgSession() = default;
PgSession::PgSession(PgSession&&) noexcept = default;
PgSession& PgSession::operator=(PgSession&&) noexcept = default;

// A connection libpq has marked bad counts as not connected, just like none at all.
bool PgSession::Connected() const { return conn_ && PQstatus(conn_.get()) == CONNECTION_OK; }

void PgSession::Drop() { conn_.reset(); }

int PgSession::Socket() const { return conn_ ? PQsocket(conn_.get()) : -1; }

std::string PgSession::User() const {
  const char* user = conn_ ? PQuser(conn_.get()) : nullptr;
  return user != nullptr ? user : "";
}

// Every transport failure goes through here, so the connection is always gone afterwards.
PgOutcome PgSession::Failed(std::string why, bool timedOut) {
  Drop();
  PgOutcome outcome;
  outcome.error = std::move(why);
  outcome.timedOut = timedOut;
  return outcome;
}

PgOutcome PgSession::Connect(const ServerSettings& settings) {
  Drop();
  const ConnectArrays arrays = MakeConnectArrays(settings, SessionExtras());
  // Only starts the handshake; the final 0 keeps dbname from being read as a whole connection
  // string.
  conn_.reset(PQconnectStartParams(arrays.keywords.data(), arrays.values.data(), 0));
  if (!conn_) return Failed("connect: libpq is out of memory");
  const auto deadline = Clock::now() + roundTrip_;
  // Starting as WRITING makes the first wait be for a writable socket, as libpq expects before the
  // first PQconnectPoll.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  // Each round waits in the direction PQconnectPoll last asked for, and all rounds share one
  // deadline, TLS and authentication included.
  while (PQstatus(conn_.get()) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
         state != PGRES_POLLING_FAILED) {
    std::string error;
    const SocketWait wait = WaitForSocket(PQsocket(conn_.get()), state == PGRES_POLLING_READING,
                                          state == PGRES_POLLING_WRITING, MsLeft(deadline), error);
    if (wait == SocketWait::TimedOut) {
      return Failed("connect: no answer within " + std::to_string(roundTrip_.count()) +
                        " ms: connection dropped",
                    true);
    }
    if (wait == SocketWait::Failed) return Failed("connect: " + error);
    state = PQconnectPoll(conn_.get());
  }
  if (PQstatus(conn_.get()) != CONNECTION_OK) return Failed(OneLine(PQerrorMessage(conn_.get())));
  // Non-blocking mode keeps PQsendQuery and the like from blocking on a full socket; Await flushes
  // the rest.
  if (PQsetnonblocking(conn_.get(), 1) != 0) return Failed(OneLine(PQerrorMessage(conn_.get())));
  PgOutcome outcome;
  outcome.ok = true;
  return outcome;
}

PgOutcome PgSession::Exec(const std::string& sql,
                          const std::vector<std::optional<std::string>>& params) {
  if (!Connected()) return Failed("not connected");
  // Without parameters the simple protocol is used, which accepts several statements in one
  // string; with them, only one.
  if (params.empty()) return Await(PQsendQuery(conn_.get(), sql.c_str()) == 1);
  const auto values = Pointers(params);
  // No types, lengths or formats: every parameter goes as text, the server infers its type, and
  // results come back as text.
  return Await(PQsendQueryParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()),
                                 nullptr, values.data(), nullptr, nullptr, 0) == 1);
}

PgOutcome PgSession::Prepare(const std::string& name, const std::string& sql, int params) {
  if (!Connected()) return Failed("not connected");
  return Await(PQsendPrepare(conn_.get(), name.c_str(), sql.c_str(), params, nullptr) == 1);
}

PgOutcome PgSession::ExecPrepared(const std::string& name,
                                  const std::vector<std::optional<std::string>>& params) {
  if (!Connected()) return Failed("not connected");
  const auto values = Pointers(params);
  return Await(PQsendQueryPrepared(conn_.get(), name.c_str(), static_cast<int>(values.size()),
                                   values.data(), nullptr, nullptr, 0) == 1);
}

// Sends what libpq holds and reads every result, all within one deadline. The first error
// decides the outcome; the others of the same round trip follow from it.
PgOutcome PgSession::Await(bool sent) {
  // A send libpq refused drops the session with libpq's own message.
  if (!sent) return Failed(OneLine(PQerrorMessage(conn_.get())));
  // A fresh deadline per round trip, shared by the flush and every result of it.
  const auto deadline = Clock::now() + roundTrip_;
  // Always waits for input too, and consumes it when ready, so a server that answers while output
  // is still flushing cannot leave both sides stuck.
  auto wait = [&](bool write, PgOutcome& failure) {
    std::string error;
    switch (WaitForSocket(PQsocket(conn_.get()), true, write, MsLeft(deadline), error)) {
      case SocketWait::Ready:
        if (PQconsumeInput(conn_.get()) == 1) return true;
        failure = Failed(OneLine(PQerrorMessage(conn_.get())));
        return false;
      case SocketWait::TimedOut:
        failure = Failed("no reply within " + std::to_string(roundTrip_.count()) +
                             " ms: connection dropped",
                         true);
        return false;
      case SocketWait::Failed:
        failure = Failed(error);
        return false;
    }
    return false;
  };
  PgOutcome outcome;
  // PQflush returns 1 while output remains, 0 when all is sent, and -1 on failure.
  for (int flush; (flush = PQflush(conn_.get())) != 0;) {
    if (flush < 0) return Failed(OneLine(PQerrorMessage(conn_.get())));
    if (!wait(true, outcome)) return outcome;
  }
  // Set before the results, so the first failing result is the one that turns it false.
  outcome.ok = true;
  for (;;) {
    // While PQisBusy reports 1, PQgetResult would block, so the socket is waited on first.
    while (PQisBusy(conn_.get()) == 1) {
      PgOutcome failure;
      if (!wait(false, failure)) return failure;
    }
    pg_result* raw = PQgetResult(conn_.get());
    // A null result ends this query's results; all must be drained before the connection takes
    // another query.
    if (raw == nullptr) break;
    // Wrapping each result frees it, errors and results not kept alike.
    PgResult result(raw);
    const ExecStatusType status = PQresultStatus(raw);
    const bool failed = status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
                        status == PGRES_NONFATAL_ERROR;
    // Only the first failure is recorded: for Exec("A; B") with B failing, sqlstate and error come
    // from B, and results after it are discarded.
    if (failed && outcome.ok) {
      outcome.ok = false;
      const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
      outcome.sqlstate = state != nullptr ? state : "";
      outcome.error = OneLine(PQresultErrorMessage(raw));
    } else if (!failed && outcome.ok) {
      // With several statements, each successful one replaces the one before, so the last result
      // before any failure is kept.
      outcome.result = std::move(result);
    }
  }
  // A result made by libpq itself for a cut connection carries no code: the session is gone.
  if (PQstatus(conn_.get()) == CONNECTION_BAD) Drop();
  return outcome;
}

}  // namespace kelmir
