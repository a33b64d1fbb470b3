// kelmir-cli's arguments read against its table of commands and options, without a process: what
// each line runs with, the one line that refuses it, and the help texts made from the same table.

#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/help_text.hpp"
#include "cli/progress_choice.hpp"

namespace kelmir::cli {
namespace {

using Args = std::vector<std::string>;

// Parses in-process, so these cases check the table logic without running the tool.
ParsedLine Parse(const Args& args) { return ParseCommandLine(args); }

// Brackets each argument so that empty or space-led values stay visible. For example, {"connect",
// ""} gives " [connect] []".
std::string Describe(const Args& args) {
  std::string text;
  for (const std::string& arg : args) text += " [" + arg + "]";
  return text;
}

struct Accepted {
  Args args;
  Options options;
};

// The expected options name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Options before or after the command, as the README shows them.
TEST(CommandLine, AcceptedLinesGiveTheirOptions) {
  // --wait=0, -0 and 1e-400, which underflows to 0, all mean no wait at all. A value after
  // --serial may look like an option. A repeated --json is accepted, while a repeated --config or
  // --wait is refused. INT64_MAX is the largest --limit.
  const Accepted cases[] = {
      {{"update", "fw.bin"}, {.command = "update", .image = "fw.bin"}},
      {{"--json", "update", "--wait", "fw.bin", "--serial", "S1"},
       {.command = "update", .image = "fw.bin", .serial = "S1", .wait = true, .json = true}},
      {{"--device=/dev/hidraw1", "connect", "--json"},
       {.command = "connect", .devicePath = "/dev/hidraw1", .json = true}},
      {{"update", "--wait=0", "fw.bin"}, {.command = "update", .image = "fw.bin"}},
      {{"update", "--wait=-0", "fw.bin"}, {.command = "update", .image = "fw.bin"}},
      {{"connect", "--wait=0.5"}, {.command = "connect", .wait = true, .waitSeconds = 0.5}},
      {{"connect", "--wait=86400"}, {.command = "connect", .wait = true, .waitSeconds = 86400}},
      {{"connect", "--wait=2e1"}, {.command = "connect", .wait = true, .waitSeconds = 20}},
      // Below what a double holds: no wait, as 0.
      {{"connect", "--wait=1e-400"}, {.command = "connect"}},
      {{"-vq", "verify", "fw.bin"},
       {.command = "verify", .image = "fw.bin", .verbose = true, .quiet = true}},
      {{"--debug", "--config", "d.xml", "config"},
       {.debug = true, .configFile = "d.xml", .command = "config"}},
      {{"update", "--all", "--no-progress", "fw.bin", "-v"},
       {.command = "update", .image = "fw.bin", .all = true, .verbose = true, .noProgress = true}},
      // After "--", a name that starts with a dash is the image.
      {{"verify", "--", "-fw.bin"}, {.command = "verify", .image = "-fw.bin"}},
      // A value may start with a dash.
      {{"--serial", "--json", "history"}, {.command = "history", .serial = "--json"}},
      {{"--device", "/dev/hidraw0", "history", "--since", "2026-12-01", "--limit", "20", "--json"},
       {.command = "history", .devicePath = "/dev/hidraw0", .json = true, .since = "2026-12-01",
        .limit = 20}},
      {{"history", "--limit=9223372036854775807"},
       {.command = "history", .limit = 9223372036854775807}},
      {{"list", "--json", "--json"}, {.command = "list", .json = true}},
  };
  for (const Accepted& c : cases) {
    const ParsedLine line = Parse(c.args);
    ASSERT_EQ(line.kind, ParsedLine::Kind::Run) << Describe(c.args) << ": " << line.error;
    // Compares the whole Options, so any field set by mistake fails the case.
    EXPECT_TRUE(line.options == c.options) << Describe(c.args);
    EXPECT_EQ(line.command->name, c.options.command);
  }
}

struct Refused {
  Args args;
  std::string error;
};

// Checks both that the line is refused and the exact text of its one message.
void ExpectRefused(const Refused& c) {
  const ParsedLine line = Parse(c.args);
  EXPECT_EQ(line.kind, ParsedLine::Kind::UsageError) << Describe(c.args);
  EXPECT_EQ(line.error, c.error) << Describe(c.args);
}

TEST(CommandLine, EachMisuseIsRefusedWithItsLine) {
  // Command names are case-sensitive. An option is checked against the command wherever it stands.
  // In -vx only the unknown letter is named. Control characters in quoted arguments are escaped. A
  // missing value and an empty value get different messages.
  const Refused cases[] = {
      {{}, "no command given"},
      {{"--json"}, "no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"Update", "fw.bin"}, "unknown command 'Update'"},
      {{"--all", "verify", "fw.bin"}, "--all does not apply to verify"},
      {{"verify", "fw.bin", "--wait"}, "--wait does not apply to verify"},
      {{"--serial", "S1", "config"}, "--serial does not apply to config"},
      {{"list", "-q"}, "-q does not apply to list"},
      {{"station", "--quiet", "fw.bin"}, "--quiet does not apply to station"},
      {{"history", "--wait"}, "--wait does not apply to history"},
      {{"history", "--config", "d.xml"}, "--config does not apply to history"},
      {{"connect", "--limit", "3"}, "--limit does not apply to connect"},
      {{"history", "--station", "s1"}, "--station needs --server"},
      {{"history", "--server", "--file", "h.sqlite3"}, "--file does not apply to history --server"},
      {{"-q", "update", "--all", "fw.bin"}, "--quiet does not apply to update --all"},
      {{"verify"}, "verify needs an IMAGE"},
      {{"update", "--wait"}, "update needs an IMAGE"},
      {{"verify", "a.bin", "b.bin"}, "unexpected argument 'b.bin'"},
      {{"list", "x\x1b[2J\ny"}, "unexpected argument 'x\\x1b[2J\\ny'"},
      {{"--bogus", "config"}, "unknown option '--bogus'"},
      {{"-x", "config"}, "unknown option '-x'"},
      {{"-vx", "verify", "fw.bin"}, "unknown option '-x'"},
      {{"--\x1b]0;t", "config"}, "unknown option '--\\x1b]0;t'"},
      {{"config", "--config"}, "missing FILE after --config"},
      {{"--config=", "config"}, "empty FILE after --config"},
      {{"connect", "--serial", ""}, "empty TEXT after --serial"},
      {{"--json=1", "list"}, "--json takes no value"},
      {{"--config", "a.xml", "config", "--config=b.xml"}, "--config given twice"},
      {{"connect", "--wait", "--wait=5"}, "--wait given twice"},
  };
  for (const Refused& c : cases) ExpectRefused(c);
}

// --wait: seconds from 0 to the maximum, or alone for no limit; never the next argument.
TEST(CommandLine, WaitTakesSecondsUpToItsMaximum) {
  // No hex, sign, leading space or unit is taken, and nan is refused as not a number of 0 or more.
  // inf, and 1e400 which overflows to inf, are refused as above the 86400 maximum.
  const Refused cases[] = {
      {{"connect", "--wait=abc"}, "--wait takes a number of seconds, 0 or more: abc"},
      {{"connect", "--wait="},
       "--wait= needs a number of seconds; --wait alone waits without limit"},
      {{"connect", "--wait=-1"}, "--wait takes a number of seconds, 0 or more: -1"},
      {{"connect", "--wait=-0.001"}, "--wait takes a number of seconds, 0 or more: -0.001"},
      {{"connect", "--wait=nan"}, "--wait takes a number of seconds, 0 or more: nan"},
      {{"connect", "--wait=0x10"}, "--wait takes a number of seconds, 0 or more: 0x10"},
      {{"connect", "--wait= 5"}, "--wait takes a number of seconds, 0 or more:  5"},
      {{"connect", "--wait=+5"}, "--wait takes a number of seconds, 0 or more: +5"},
      {{"connect", "--wait=5s"}, "--wait takes a number of seconds, 0 or more: 5s"},
      {{"connect", "--wait=86400.001"}, "--wait takes at most 86400 seconds: 86400.001"},
      {{"connect", "--wait=1e30"}, "--wait takes at most 86400 seconds: 1e30"},
      {{"connect", "--wait=1e400"}, "--wait takes at most 86400 seconds: 1e400"},
      {{"connect", "--wait=inf"}, "--wait takes at most 86400 seconds: inf"},
      {{"connect", "--wait=\n"}, "--wait takes a number of seconds, 0 or more: \\n"},
  };
  for (const Refused& c : cases) ExpectRefused(c);
  // A bare --wait never takes the next argument, so "5" becomes the image. waitSeconds 0 stands
  // for no limit.
  const ParsedLine next = Parse({"update", "--wait", "5"});
  EXPECT_TRUE(next.options.wait);
  EXPECT_EQ(next.options.waitSeconds, 0) << "without limit";
  EXPECT_EQ(next.options.image, "5");
}

TEST(CommandLine, LimitTakesAWholeNumberOfOneOrMore) {
  // 9223372036854775808 is one past the largest accepted value. 1e3 is refused, so --limit takes
  // no exponent, unlike --wait. An empty value has its own message.
  for (const std::string value : {"0", "-1", "abc", "1.5", "", "9223372036854775808", "1e3"}) {
    ExpectRefused({{"history", "--limit", value},
                   value.empty() ? "empty N after --limit"
                                 : "--limit takes a number of 1 or more: " + value});
  }
}

// --help anywhere before "--" wins, then --version; a command's help is its own.
TEST(CommandLine, HelpAndVersionWinOverTheRest) {
  struct Case {
    Args args;
    ParsedLine::Kind kind;
    std::string_view command;  // the help's
  };
  // An unknown command with --help gives the tool's help. -h before a command still gives that
  // command's help, and --bogus is ignored. --help outranks -V. After "--", "--help" is the image.
  const Case cases[] = {
      {{"--help"}, ParsedLine::Kind::Help, ""},
      {{"-h"}, ParsedLine::Kind::Help, ""},
      {{"update", "--help"}, ParsedLine::Kind::Help, "update"},
      {{"-h", "history", "--bogus"}, ParsedLine::Kind::Help, "history"},
      {{"frobnicate", "--help"}, ParsedLine::Kind::Help, ""},
      {{"--version"}, ParsedLine::Kind::Version, ""},
      {{"verify", "-V", "--all"}, ParsedLine::Kind::Version, ""},
      {{"-V", "--help"}, ParsedLine::Kind::Help, ""},
      {{"verify", "--", "--help"}, ParsedLine::Kind::Run, "verify"},
  };
  for (const Case& c : cases) {
    const ParsedLine line = Parse(c.args);
    EXPECT_EQ(line.kind, c.kind) << Describe(c.args);
    // A help with no command compares as the empty name.
    EXPECT_EQ(line.command != nullptr ? line.command->name : "", c.command) << Describe(c.args);
  }
}

// The option names a help text lists: "--name" at the start of its lines.
std::set<std::string> ListedOptions(const std::string& help) {
  // Keeps lines whose first non-space character is a dash at column 6 or less, then takes "--" up
  // to the next space or '['. For example, "  -q, --quiet  ..." gives "--quiet". An empty line
  // gives npos and is skipped.
  std::set<std::string> names;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("--");
    const auto first = line.find_first_not_of(' ');
    if (first > 6 || line[first] != '-' || at == std::string::npos) continue;
    names.insert(line.substr(at, line.find_first_of(" [", at) - at));
  }
  return names;
}

// Each command's help lists exactly the options its command line accepts.
TEST(CommandHelp, ListsTheOptionsTheCommandTakes) {
  // For each command and option, except help and version, builds the smallest line that could be
  // accepted: a value if one is required (a date for --since), an image if the command takes one,
  // and --server for history unless the option is --file.
  for (const CommandSpec& command : AllCommands()) {
    const std::string help = CommandHelp(command);
    const std::set<std::string> listed = ListedOptions(help);
    for (const OptionSpec& option : AllOptions()) {
      if (option.id == OptionId::Help || option.id == OptionId::Version) continue;
      Args args = {std::string(command.name), "--" + std::string(option.longName)};
      if (option.value == OptionValue::Required) {
        args.push_back(option.id == OptionId::Since ? "2026-01-01" : "1");
      }
      if (!command.operand.empty()) args.push_back("fw.bin");
      // --station and the server's options go with --server only.
      if (command.name == "history" && option.id != OptionId::File) args.push_back("--server");
      // The help must list the option exactly when this line runs.
      const bool accepted = Parse(args).kind == ParsedLine::Kind::Run;
      EXPECT_EQ(listed.contains("--" + std::string(option.longName)), accepted)
          << Describe(args) << "\n" << help;
    }
  }
  const std::string update = CommandHelp(*FindCommand("update"));
  EXPECT_TRUE(update.starts_with("Usage: kelmir-cli update [OPTIONS] IMAGE\n")) << update;
  EXPECT_NE(update.find("      --wait[=SECONDS]  "), std::string::npos) << update;
  EXPECT_NE(update.find("  -q, --quiet  "), std::string::npos) << update;
  // The tool's help lists every option in the table.
  EXPECT_EQ(ListedOptions(ToolHelp()).size(), AllOptions().size()) << ToolHelp();
  EXPECT_NE(ToolHelp().find("--since DATE"), std::string::npos);
}

TEST(ProgressLine, DrawnOnlyOnATerminalThatUnderstandsEscapes) {
  struct Case {
    bool terminal;
    const char* term;
    bool noProgress;
    bool drawn;
  };
  // The line is drawn only on a terminal whose TERM is set, not empty and not "dumb", and only
  // when --no-progress is absent.
  const Case cases[] = {
      {true, "xterm-256color", false, true}, {true, "linux", false, true},
      {true, "dumb", false, false},          {true, nullptr, false, false},
      {true, "", false, false},              {true, "xterm", true, false},
      {false, "xterm", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawsProgressLine(c.terminal, c.term, c.noProgress), c.drawn)
        << c.terminal << " " << (c.term != nullptr ? c.term : "(unset)") << " " << c.noProgress;
  }
}

}  // namespace
}  // namespace kelmir::cli
