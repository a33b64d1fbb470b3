// kelmir-cli history --server: the central history's records, read as a reporting login.

#include <cstdio>

#include "cli/commands.hpp"
#include "cli/history_command.hpp"
#include "common/text.hpp"
#include "history/pg_session.hpp"
#include "history/server_history_read.hpp"
#include "history/server_settings.hpp"

namespace kelmir::cli {
namespace {

// Two exit statuses keep apart a central history that is set up but unreadable (kExitFailure) and
// one that is not set up at all (kExitNotConfigured).
int CantRead(const std::string& why) {
  std::fprintf(stderr, "kelmir-cli: can't read the central history: %s\n",
               EscapeControlsUtf8(why).c_str());
  return kExitFailure;
}

int NotConfigured(const std::string& why) {
  std::fprintf(stderr, "kelmir-cli: no central history to read: %s\n",
               EscapeControlsUtf8(why).c_str());
  return kExitNotConfigured;
}

}  // namespace

// Loads the server settings, connects, and prints each record as it is read; writeError is handed
// to WriteHistoryLine so that a failed write can reach the caller's exit status.
int PrintServerHistory(const HistoryQuery& query, const HistoryFilter& filter, int& writeError) {
  const ServerSettingsLoad load = LoadServerSettingsFromSystem(query.serverConfig, query.serverOverrides);
  if (!load.settings) return NotConfigured(load.error);
  // Settings that load but are disabled are reported with the config path actually used, the
  // default one when none was given.
  if (!load.settings->enabled) {
    return NotConfigured((query.serverConfig.empty() ? DefaultServerConfigPath() : query.serverConfig) +
                         " has no [server] section and KELMIR_SERVER is not 1");
  }
  // An sslmode judged weak is only reported on stderr; the connection still goes ahead.
  if (const std::string weak = WeakSslModeWarning(load.settings->Get("sslmode")); !weak.empty()) {
    std::fprintf(stderr, "kelmir-cli: %s\n", weak.c_str());
  }
  PgSession session;
  if (const PgOutcome connect = session.Connect(*load.settings); !connect.ok) {
    return CantRead(connect.error);
  }
  bool any = false;
  const ServerHistoryRead read =
      ReadServerHistory(session, filter, query.station, [&](const ServerRecord& r) {
        any = true;
        return WriteHistoryLine((query.json ? ServerHistoryJson(r) : ServerHistoryLine(r)) + '\n',
                                writeError);
      });
  if (!read.ok) {
    // The SQLSTATE is added in parentheses only when the server supplied one.
    return CantRead(read.sqlstate.empty() ? read.error
                                          : read.error + " (SQLSTATE " + read.sqlstate + ")");
  }
  // Unreadable records do not fail the command: they are counted, reported once with a reason, and
  // the status stays kExitOk.
  if (read.skipped > 0) {
    std::fprintf(stderr, "kelmir-cli: %lld record%s of the central history could not be read: %s\n",
                 static_cast<long long>(read.skipped), read.skipped == 1 ? "" : "s",
                 EscapeControlsUtf8(read.skipReason).c_str());
  }
  // The empty-history note goes to stderr and only in text mode, so JSON output holds nothing but
  // records; it is also withheld when records were skipped, since the history was not empty.
  if (!any && read.skipped == 0 && !query.json) std::fputs("kelmir-cli: no update recorded\n", stderr);
  return kExitOk;
}

}  // namespace kelmir::cli
