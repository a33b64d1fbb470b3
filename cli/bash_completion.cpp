/*
 * Builds kelmir-cli's bash completion script as text from the command and option tables, so a row
 * added there is offered without editing the script. The helpers render slices of the tables as
 * bash case patterns ("--a | --b") and as word lists. BashCompletion splices them into one fixed
 * script with three steps. First, it completes an option's value by that option's valueName. Next,
 * it finds the command among the earlier words, skipping each option's value. Last, it offers that
 * command's options, or image files where the command takes an operand.
 */
#include "cli/bash_completion.hpp"

#include "cli/command_table.hpp"

namespace kelmir::cli {
namespace {

std::string Words(const CommandSpec* command) {
  std::string words;
  for (const OptionSpec& option : AllOptions()) {
    if (command != nullptr && !Takes(*command, option.id)) continue;
    if (option.shortName != '\0') words += std::string(" -") + option.shortName;
    words += " --" + std::string(option.longName);
  }
  // substr(1) drops the space before the first word. The string is never empty, since --help
  // passes Takes for every command.
  return words.substr(1);
}

// "--config | --device", the options whose value is the next word.
std::string ValueOptions(std::string_view valueName, bool only) {
  std::string names;
  for (const OptionSpec& option : AllOptions()) {
    if (option.value != OptionValue::Required) continue;
    // With only true, this keeps the options whose valueName matches; with false, every other one.
    // Options with an Attached value, such as --wait, never appear, because they never take the
    // next word.
    if ((option.valueName == valueName) != only) continue;
    names += (names.empty() ? "--" : " | --") + std::string(option.longName);
  }
  return names;
}

std::string CommandNames(const char* separator) {
  std::string names;
  for (const CommandSpec& command : AllCommands()) {
    names += (names.empty() ? "" : separator) + std::string(command.name);
  }
  return names;
}

std::string WithOperand() {
  std::string names;
  for (const CommandSpec& command : AllCommands()) {
    if (command.operand.empty()) continue;
    names += (names.empty() ? "" : " | ") + std::string(command.name);
  }
  return names;
}

std::string OptionsByCommand() {
  std::string cases;
  for (const CommandSpec& command : AllCommands()) {
    cases += "      " + std::string(command.name) + ") options=\"" + Words(&command) + "\" ;;\n";
  }
  // The * case covers a line with no command yet and offers every option.
  return cases + "      *) options=\"" + Words(nullptr) + "\" ;;\n";
}

}  // namespace

std::string BashCompletion() {
  // No Required option has an empty valueName, so anyValue names every option that takes the next
  // word. The command scan then skips that word: in "--config x.ini update", x.ini is not taken
  // for the command.
  const std::string anyValue = ValueOptions("", false);
  return "# bash completion for kelmir-cli, made from the tool's table of commands and options:\n"
         "# the commands, each command's options, and images (*.bin) where an image goes.\n"
         "_kelmir_cli() {\n"
         "  local cur prev words cword\n"
         "  _init_completion || return\n\n"
         "  case $prev in\n"
         "    " + ValueOptions("FILE", true) + ")\n      _filedir\n      return\n      ;;\n"
         "    " + ValueOptions("PATH", true) + ")\n"
         "      COMPREPLY=($(compgen -f -- \"${cur:-/dev/hidraw}\"))\n      return\n      ;;\n"
         "    " + ValueOptions("TEXT", true) + " | " + ValueOptions("DATE", true) + " | " +
         ValueOptions("N", true) + ")\n      return\n      ;;\n"
         "  esac\n\n"
         "  local i command=\"\"\n"
         "  for ((i = 1; i < cword; i++)); do\n"
         "    case ${words[i]} in\n"
         "      " + anyValue + ") ((i++)) ;;\n"
         "      " + CommandNames(" | ") +
         ")\n        command=${words[i]}\n        break\n        ;;\n"
         "    esac\n"
         "  done\n\n"
         "  if [[ $cur == -* ]]; then\n"
         "    local options\n"
         "    case $command in\n" + OptionsByCommand() +
         "    esac\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case $command in\n"
         "    \"\") COMPREPLY=($(compgen -W \"" + CommandNames(" ") + "\" -- \"$cur\")) ;;\n"
         "    " + WithOperand() + ") _filedir bin ;;\n"
         "  esac\n"
         "} &&\n"
         "  complete -F _kelmir_cli kelmir-cli\n";
}

}  // namespace kelmir::cli
