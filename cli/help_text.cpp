/*
 * Builds the --help texts from the command and option tables. Each row is a name padded to a fixed
 * column and followed by its help. In the tool's text, an option that not every command takes also
 * names the commands that take it. A command's own text lists only the options that command takes.
 * Both texts end with the exit statuses, and sync has a status table of its own.
 */
#include "cli/help_text.hpp"

#include <algorithm>

namespace kelmir::cli {
namespace {

// The column where every help text starts, counted from the line's start.
constexpr std::size_t kHelpColumn = 26;

std::string Padded(std::string text, std::size_t column) {
  // Pads to the column, or by two spaces when the name comes within two of it: a 20-character name
  // gets 6 spaces, a 25-character one gets 2, so help text never touches its name.
  text.append(text.size() + 2 <= column ? column - text.size() : 2, ' ');
  return text;
}

// "  -v, --verbose", "      --config FILE", "      --wait[=SECONDS]".
std::string OptionName(const OptionSpec& option) {
  // Both prefixes are eight characters wide, so long names line up whether or not a short name
  // exists.
  std::string name = option.shortName != '\0' ? std::string("  -") + option.shortName + ", --"
                                              : std::string("      --");
  name += option.longName;
  if (option.value == OptionValue::Required) name += " " + std::string(option.valueName);
  // An attached value is optional and joined with '=', hence the brackets.
  if (option.value == OptionValue::Attached) name += "[=" + std::string(option.valueName) + "]";
  return name;
}

// The commands that take the option, unless every one does.
std::string TakenBy(OptionId option) {
  std::string names;
  for (const CommandSpec& command : AllCommands()) {
    if (Takes(command, option)) names += (names.empty() ? "" : ", ") + std::string(command.name);
  }
  // When every command takes the option, the list is dropped entirely, so options common to all
  // commands carry no suffix.
  const bool all = std::ranges::all_of(AllCommands(), [option](const CommandSpec& c) {
    return Takes(c, option);
  });
  return all ? "" : " (" + names + ")";
}

std::string CommandUse(const CommandSpec& command) {
  std::string use(command.name);
  if (!command.operand.empty()) use += " " + std::string(command.operand);
  return use;
}

const char kExitStatus[] =
    "Exit status: 0 success; 1 failure (the device, the image, the description, or output that\n"
    "could not be written); 2 bad usage.\n";

const char kSyncExitStatus[] =
    "Exit status: 0 nothing waits to be sent; 1 records wait (the server could not take them);\n"
    "2 bad usage; 3 records were set aside (the server refused their data) and nothing else\n"
    "waits; 6 no server configured, or its settings are wrong.\n";

}  // namespace

std::string ToolHelp() {
  std::string text =
      "Usage: kelmir-cli [OPTIONS] COMMAND [IMAGE] [OPTIONS]\n"
      "Kelmir Updater command-line tool. Options go before or after the command.\n\nCommands:\n";
  for (const CommandSpec& command : AllCommands()) {
    text += Padded("  " + CommandUse(command), kHelpColumn) + std::string(command.help) + "\n";
  }
  text += "\nOptions:\n";
  for (const OptionSpec& option : AllOptions()) {
    text += Padded(OptionName(option), kHelpColumn) + std::string(option.help) +
            TakenBy(option.id) + "\n";
  }
  return text + "\n'kelmir-cli COMMAND --help' lists the options of a command.\n" + kExitStatus +
         "sync: " + kSyncExitStatus;
}

std::string CommandHelp(const CommandSpec& command) {
  std::string text = "Usage: kelmir-cli " + std::string(command.name) + " [OPTIONS]" +
                     (command.operand.empty() ? "" : " " + std::string(command.operand)) + "\n" +
                     std::string(command.help) + "\n\nOptions:\n";
  for (const OptionSpec& option : AllOptions()) {
    if (!Takes(command, option.id)) continue;
    text += Padded(OptionName(option), kHelpColumn) + std::string(option.help) + "\n";
  }
  // sync's exit statuses differ (3 and 6 exist only there), so its help shows only its own table.
  return text + "\n" + (command.name == "sync" ? kSyncExitStatus : kExitStatus);
}

}  // namespace kelmir::cli
