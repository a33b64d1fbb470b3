/*
 * Runs the sync command. It loads the server's settings, then does one of three things: prints
 * what waits in the history and where it would go (--status), makes one upload pass (--once), or
 * keeps an upload thread sending until a stop request. Every path returns one of the kExit
 * statuses, and once the settings are usable, StatusOf turns the journal's counts into that
 * status. Results go to standard output and problems to standard error, each through Line.
 * Forever's StopSource must exist before the upload thread so that, on Linux, the thread starts
 * with the signals already blocked.
 */
#include "cli/sync_command.hpp"

#include <cstdio>

#include "cli/stop_source.hpp"
#include "common/text.hpp"
#include "history/history_path.hpp"
#include "history/pg_session.hpp"
#include "history/upload_thread.hpp"

namespace kelmir::cli {
namespace {

// Each message passes through EscapeControlsUtf8 and ends with exactly one newline.
void Line(std::FILE* stream, const std::string& text) {
  std::fprintf(stream, "%s\n", EscapeControlsUtf8(text).c_str());
}

// An absent value prints as the given word: Or(std::nullopt, "never") gives "never".
std::string Or(const std::optional<std::string>& text, const char* none) {
  return text ? *text : none;
}

// What waits decides the status, once the server's settings are known to be usable.
int StatusOf(const UploadStatus& status) {
  // Pending outranks set aside: pending 2 with setAside 1 gives kExitFailure; only pending 0 with
  // setAside above 0 gives kExitSetAside.
  if (status.pending > 0) return kExitFailure;
  if (status.setAside > 0) return kExitSetAside;
  return kExitOk;
}

int PrintStatus(const std::string& history, const ServerSettings& settings) {
  UploadJournal journal(history);
  const auto status = journal.Status();
  if (!status) {
    Line(stderr, "kelmir-cli: the history " + history + " can't be read: " + journal.Error());
    return kExitFailure;
  }
  Line(stdout, "pending: " + std::to_string(status->pending));
  Line(stdout, "oldest pending: " + Or(status->oldestPending, "none"));
  Line(stdout, "set aside: " + std::to_string(status->setAside));
  Line(stdout, "last success: " + Or(status->lastSuccess, "never"));
  // A last error without its time still prints, with an empty time and a leading space before the
  // message.
  Line(stdout, "last error: " + (status->lastError ? Or(status->lastErrorAt, "") + " " +
                                                         *status->lastError
                                                   : std::string("none")));
  if (!settings.enabled) {
    Line(stdout, "server: none configured");
    return kExitNotConfigured;
  }
  std::string target;
  // Pairs are joined by single spaces and an empty value prints as "-", so values "x" and "" for
  // keys a and b give "a=x b=-".
  for (const auto& [key, value] : ResolvedTarget(settings)) {
    target += (target.empty() ? "" : " ") + key + "=" + (value.empty() ? "-" : value);
  }
  Line(stdout, "target: " + target);
  PgSession probe(std::chrono::seconds(10));
  const PgOutcome connect = probe.Connect(settings);
  // The probe's result is only printed: the status returned below comes from the journal even when
  // the server is unreachable.
  Line(stdout, "server: " + (connect.ok ? std::string("reachable") : connect.error));
  if (const std::string weak = WeakSslModeWarning(settings.Get("sslmode")); !weak.empty()) {
    Line(stderr, weak);
  }
  return StatusOf(*status);
}

int Once(const std::string& history, const ServerSettings& settings) {
  Uploader uploader(history, settings);
  const UploadPass pass = uploader.UploadPending();
  Line(stdout, "sent: " + std::to_string(pass.uploaded));
  if (pass.setAside > 0) {
    Line(stderr, "kelmir-cli: " + std::to_string(pass.setAside) +
                     " record(s) set aside: the server refused their data");
  }
  // Set-aside records alone don't fail the pass; AllSent goes on to reread the journal, so the
  // status counts what still waits after the pass.
  switch (pass.kind) {
    case UploadPass::Kind::AllSent: break;
    case UploadPass::Kind::ConfigurationFailed:
      Line(stderr, "kelmir-cli: configuration error, fix the server or its settings: " + pass.error);
      return kExitNotConfigured;
    default:
      Line(stderr, "kelmir-cli: " + pass.error);
      return kExitFailure;
  }
  UploadJournal journal(history);
  const auto status = journal.Status();
  // A journal that can't be read after the pass counts as a failure.
  return status ? StatusOf(*status) : kExitFailure;
}

// Until a stop request: each failure on standard error as it comes.
int Forever(const std::string& history, const ServerSettings& settings) {
  StopSource stop;  // before the thread, which then never takes the signals
  {
    UploadThread thread(history, settings, [](const std::string& line) {
      Line(stderr, "kelmir-cli: " + line);
    });
    // Returns on the first request of any kind; the block then destroys the upload thread before
    // the StopSource, which is declared outside it.
    while (stop.Next(std::chrono::milliseconds(1000)) == 0) {
    }
  }
  return kExitOk;
}

}  // namespace

int RunSync(const Options& options) {
  const std::string history =
      options.historyFile.empty() ? DefaultHistoryPath() : options.historyFile;
  const ServerSettingsLoad load = LoadServerSettingsFromSystem(options.serverConfig, options.server);
  if (!load.settings) {
    Line(stderr, "kelmir-cli: the server's settings: " + load.error);
    return kExitNotConfigured;
  }
  // --status comes before the enabled check, so the history's counts print even with no server;
  // PrintStatus then returns kExitNotConfigured itself.
  if (options.status) return PrintStatus(history, *load.settings);
  if (!load.settings->enabled) {
    Line(stderr, "kelmir-cli: no server configured: no [server] section in " +
                     (options.serverConfig.empty() ? DefaultServerConfigPath()
                                                   : options.serverConfig) +
                     ", and KELMIR_SERVER is not 1");
    return kExitNotConfigured;
  }
  if (const std::string weak = WeakSslModeWarning(load.settings->Get("sslmode")); !weak.empty()) {
    Line(stderr, weak);
  }
  return options.once ? Once(history, *load.settings) : Forever(history, *load.settings);
}

}  // namespace kelmir::cli
