#include "devsim/faults.hpp"

#include <gtest/gtest.h>

namespace kelmir::devsim {
namespace {

TEST(ParseFault, ReadsCommandActionFromAndCount) {
  struct Case {
    const char* text;
    Command command;
    FaultAction action;
    std::uint32_t from;
    std::optional<std::uint32_t> count;
  };
  const Case cases[] = {
      {"start:refuse", Command::Start, FaultAction::Refuse, 1, std::nullopt},
      {"erase:silent:3", Command::Erase, FaultAction::Silent, 3, std::nullopt},
      {"data:garbage:100:2", Command::Data, FaultAction::Garbage, 100, 2},
      {"end:nonzero:1:1", Command::End, FaultAction::Nonzero, 1, 1},
      {"data:late:4294967295", Command::Data, FaultAction::Late, 4294967295u, std::nullopt},
      {"end:unplug", Command::End, FaultAction::Unplug, 1, std::nullopt},
      {"data:vanish:7", Command::Data, FaultAction::Vanish, 7, std::nullopt},
      {"erase:twice:1:1", Command::Erase, FaultAction::Twice, 1, 1},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto fault = ParseFault(c.text, error);
    ASSERT_TRUE(fault) << c.text << ": " << error;
    EXPECT_EQ(fault->command, c.command) << c.text;
    EXPECT_EQ(fault->action, c.action) << c.text;
    EXPECT_EQ(fault->from, c.from) << c.text;
    EXPECT_EQ(fault->count, c.count) << c.text;
  }
}

TEST(ParseFault, RefusesMalformedText) {
  const char* cases[] = {"",
                         "data",
                         "data:",
                         ":refuse",
                         "Data:refuse",
                         "write:refuse",
                         "data:explode",
                         "data:refuse:0",
                         "data:refuse:1:0",
                         "data:refuse:-1",
                         "data:refuse:+1",
                         "data:refuse:1x",
                         "data:refuse: 1",
                         "data:refuse:4294967296",
                         "data:refuse:1:2:3",
                         "data:refuse:"};
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(ParseFault(text, error)) << '"' << text << '"';
    EXPECT_FALSE(error.empty()) << '"' << text << '"';
  }
}

TEST(FaultPlan, AppliesEachFaultToItsReceptionsOfItsCommand) {
  using enum FaultAction;
  const std::optional<FaultAction> none;
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::vector<Command> receptions;
    std::vector<std::optional<FaultAction>> expected;
  };
  const Case cases[] = {
      {"no faults", {}, {Command::Data, Command::Data}, {none, none}},
      {"from the first on",
       {{Command::Data, Silent, 1, std::nullopt}},
       {Command::Data, Command::Data, Command::Data},
       {Silent, Silent, Silent}},
      {"from the second, twice",
       {{Command::Data, Refuse, 2, 2}},
       {Command::Data, Command::Data, Command::Data, Command::Data},
       {none, Refuse, Refuse, none}},
      {"other commands do not count",
       {{Command::Data, Refuse, 2, 1}},
       {Command::Data, Command::Start, Command::Erase, Command::Data, Command::Data},
       {none, none, none, Refuse, none}},
      {"first given wins where two overlap",
       {{Command::End, Late, 1, 2}, {Command::End, Garbage, 2, std::nullopt}},
       {Command::End, Command::End, Command::End},
       {Late, Late, Garbage}},
      {"faults of different commands",
       {{Command::Start, Nonzero, 1, 1}, {Command::Erase, Unplug, 1, 1}},
       {Command::Start, Command::Erase, Command::Start},
       {Nonzero, Unplug, none}},
  };
  for (const Case& c : cases) {
    FaultPlan plan(c.faults);
    for (std::size_t i = 0; i < c.receptions.size(); ++i) {
      EXPECT_EQ(plan.Receive(c.receptions[i]), c.expected[i]) << c.name << ", reception " << i + 1;
    }
  }
}

}  // namespace
}  // namespace kelmir::devsim
