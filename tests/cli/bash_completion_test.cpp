// The bash completion the build writes, run by bash: it offers each command's options as the
// command line takes them, and images only where an image goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/command_table.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

namespace kelmir::cli {
namespace {

// The main script of bash-completion; SetUp skips every test when it is absent, since the
// generated completion relies on its helpers.
constexpr char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

class BashCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kBashCompletion)) GTEST_SKIP() << "bash-completion is missing";
    // One image and one other file let a case tell image completion (only a.bin) from plain file
    // completion (a.bin notes.txt).
    dir.Write("a.bin", std::string("x"));
    dir.Write("notes.txt", std::string("x"));
  }

  // What completing the last word offers, sorted, joined by spaces.
  std::string Complete(const std::vector<std::string>& words) {
    // cd puts file completion in the test directory, shift 2 drops the directory and the
    // completion path so $@ is kelmir-cli plus the words, and COMP_CWORD points at the last word:
    // {"list", ""} gives COMP_WORDS=(kelmir-cli list "") and COMP_CWORD=2.
    const std::string script = std::string("cd \"$1\" && source ") + kBashCompletion +
                               " && source \"$2\" && shift 2 &&"
                               " COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1));"
                               " COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE};"
                               " _kelmir_cli;"
                               " printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd ' '";
    // "bash" fills $0 of the -c script, so the directory and the completion file arrive as $1 and
    // $2.
    std::vector<std::string> argv = {"/bin/bash", "-c", script, "bash", dir.Path().string(),
                                     KELMIR_CLI_COMPLETION, "kelmir-cli"};
    argv.insert(argv.end(), words.begin(), words.end());
    // LC_ALL=C makes sort order by bytes, the order std::ranges::sort gives in TakenOptions:
    // "--config" comes before "-V", and "-V" before "-h".
    const auto r = test::RunProcess(argv, {{"LC_ALL", "C"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Drops the newline paste ends its line with; output that is already empty stays empty.
    return r.out.empty() ? "" : r.out.substr(0, r.out.size() - 1);
  }

  test::TempDir dir;
};

// The options the table gives a command, as bash's sort orders them.
std::string TakenOptions(const CommandSpec* command) {
  std::vector<std::string> words;
  for (const OptionSpec& option : AllOptions()) {
    // A null command stands for the place before any command, where every option in the table is
    // offered.
    if (command != nullptr && !Takes(*command, option.id)) continue;
    // A short name of '\0' means the option has no short form.
    if (option.shortName != '\0') words.push_back(std::string("-") + option.shortName);
    words.push_back("--" + std::string(option.longName));
  }
  std::ranges::sort(words);
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

TEST_F(BashCompletion, OffersEachCommandTheOptionsItTakes) {
  for (const CommandSpec& command : AllCommands()) {
    EXPECT_EQ(Complete({std::string(command.name), "-"}), TakenOptions(&command)) << command.name;
  }
  // Before the command, any option may come.
  EXPECT_EQ(Complete({"-"}), TakenOptions(nullptr));
}

TEST_F(BashCompletion, OffersWhatEachPlaceTakes) {
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  const Case cases[] = {
      {{""}, "config connect history list station sync update verify"},
      {{"verify", "-"}, "--config --debug --help --json --quiet --verbose --version -V -h -q -v"},
      {{"update", "--s"}, "--serial --skip-current"},
      {{"history", "--s"},
       "--serial --server --server-config --server-port --since --sslmode --sslrootcert --station"},
      {{"list", "--"}, "--config --help --json --version"},
      {{"--device", "/dev/hidraw0", "update", ""}, "a.bin"},
      {{"--json", "station", "-v", ""}, "a.bin"},
      {{"list", ""}, ""},
      {{"--config", ""}, "a.bin notes.txt"},
      {{"history", "--limit", ""}, ""},
      // The value of --config is no command.
      {{"--config", "update", ""}, "config connect history list station sync update verify"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The brackets make empty words visible in a failure message, as " [list] []".
    for (const std::string& w : c.words) line += " [" + w + "]";
    EXPECT_EQ(Complete(c.words), c.offered) << line;
  }
}

}  // namespace
}  // namespace kelmir::cli
