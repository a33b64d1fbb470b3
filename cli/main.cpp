// kelmir-cli: the updater's procedures from a terminal or a script.
// Event-log lines go to standard output, message-box texts to standard error, one per line.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/environment.hpp"
#include "cli/help_text.hpp"
#include "common/standard_streams.hpp"
#include "common/version.hpp"
#include "config/resources.hpp"
#ifdef _WIN32
#include "cli/station_service.hpp"
#endif

namespace {

int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return kelmir::cli::StatusAfterOutput(kelmir::cli::kExitOk, 0);
}

}  // namespace

int main(int argc, char** argv) {
  kelmir::ReserveStandardStreams();
  using kelmir::cli::ParsedLine;
  kelmir::cli::IgnoreBrokenPipes();
  kelmir::cli::UseCharacterSetOfEnvironment();
  // The added texts in the language of the embedded description the locale picks.
  kelmir::SetTextLanguage(kelmir::UserLanguage());
  const std::vector<std::string> args = kelmir::cli::ProgramArguments(argc, argv);
#ifdef _WIN32
  if (kelmir::cli::IsServiceLine(args)) return kelmir::cli::RunStationService();
#endif
  const ParsedLine line = kelmir::cli::ParseCommandLine(args);
  switch (line.kind) {
    case ParsedLine::Kind::Help:
      return Print(line.command != nullptr ? kelmir::cli::CommandHelp(*line.command)
                                           : kelmir::cli::ToolHelp());
    case ParsedLine::Kind::Version:
      return Print(std::string("kelmir-cli ") + kelmir::kProductVersion + "\n");
    case ParsedLine::Kind::UsageError:
      std::fputs(kelmir::cli::UsageErrorText(line.error).c_str(), stderr);
      return kelmir::cli::kExitUsage;
    case ParsedLine::Kind::Run:
      break;
  }
  return kelmir::cli::Run(line.options);
}
