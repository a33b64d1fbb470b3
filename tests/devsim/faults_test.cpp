/*
 * Tests how fault texts of the form command:action[:from[:count]] become Fault values, how an
 * optional "N/" prefix scopes them to one device, and how FaultPlan applies a list of them
 * reception by reception. ParseFault and ParseScopedFault signal refusal by returning an empty
 * result and filling the error string, and every refusal case checks both. FaultsOfDevice merges
 * the unscoped faults with one device's own and keeps the order they were given in. FaultPlan
 * counts receptions separately for each command, so each Receive call advances that command's
 * count and picks the fault that covers it.
 */
#include "devsim/faults.hpp"

#include <gtest/gtest.h>

namespace kelmir::devsim {
namespace {

// When from is left out it reads as 1, and a missing count stays empty, which leaves the fault on
// for good. The value 4294967295 shows that from takes the whole uint32_t range.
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
      {"end:leave:1:1", Command::End, FaultAction::Leave, 1, 1},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto fault = ParseFault(c.text, error);
    // ASSERT ends the whole test on a failed parse, so the dereferences below never meet an empty
    // result.
    ASSERT_TRUE(fault) << c.text << ": " << error;
    EXPECT_EQ(fault->command, c.command) << c.text;
    EXPECT_EQ(fault->action, c.action) << c.text;
    EXPECT_EQ(fault->from, c.from) << c.text;
    EXPECT_EQ(fault->count, c.count) << c.text;
  }
}

TEST(ParseFault, RefusesMalformedText) {
  // These are refused: empty or missing fields, a command in another letter case, an unknown
  // command or action, a from or count of zero, any sign, trailing junk or space, 4294967296 (one
  // past the uint32_t maximum), a fifth field and an empty trailing field.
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
    // Every refusal must also leave a non-empty error text.
    EXPECT_FALSE(error.empty()) << '"' << text << '"';
  }
}

// The device number is a decimal before a single slash. With no prefix, device stays empty, and
// FaultsOfDevice hands such faults to every device.
TEST(ParseScopedFault, ReadsAnOptionalDeviceNumberBeforeTheFault) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> device;
    Command command;
    FaultAction action;
    std::uint32_t from;
  };
  const Case cases[] = {
      {"data:unplug:100", std::nullopt, Command::Data, FaultAction::Unplug, 100},
      {"2/data:unplug:100", 2, Command::Data, FaultAction::Unplug, 100},
      {"1/start:refuse", 1, Command::Start, FaultAction::Refuse, 1},
      {"32/end:late:3", 32, Command::End, FaultAction::Late, 3},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto scoped = ParseScopedFault(c.text, error);
    ASSERT_TRUE(scoped) << c.text << ": " << error;
    EXPECT_EQ(scoped->device, c.device) << c.text;
    EXPECT_EQ(scoped->fault.command, c.command) << c.text;
    EXPECT_EQ(scoped->fault.action, c.action) << c.text;
    EXPECT_EQ(scoped->fault.from, c.from) << c.text;
  }
  // These prefixes are refused: device 0, an empty, non-numeric or negative number, a slash with
  // no fault or an incomplete fault after it, a second prefix, a space before the slash, and a
  // number placed after the fault.
  for (const char* text : {"0/data:unplug", "/data:unplug", "x/data:unplug", "-1/data:unplug",
                           "2/", "2/data", "2/3/data:unplug", "2 /data:unplug", "data:unplug/2"}) {
    std::string error;
    EXPECT_FALSE(ParseScopedFault(text, error)) << '"' << text << '"';
    EXPECT_FALSE(error.empty()) << '"' << text << '"';
  }
}

// Each device gets the faults for every device and its own, in the order given, so that
// "first given wins" holds across both kinds.
TEST(FaultsOfDevice, KeepsTheFaultsOfEveryDeviceAndItsOwnInOrder) {
  // Device 2 picks up entries 1, 2 and 4, as Unplug, Late and Silent. Device 3 picks up entries 2
  // and 3, as Late and Refuse. Devices 1 and 4 have none of their own and get only the unscoped
  // Late.
  const std::vector<ScopedFault> faults = {
      {2, {Command::Data, FaultAction::Unplug, 100, std::nullopt}},
      {std::nullopt, {Command::Data, FaultAction::Late, 1, 1}},
      {3, {Command::End, FaultAction::Refuse, 1, std::nullopt}},
      {2, {Command::Start, FaultAction::Silent, 1, 1}},
  };
  // Reducing each device's faults to their actions lets one vector comparison check both which
  // faults are present and their order.
  const auto actions = [&](std::uint32_t device) {
    std::vector<FaultAction> list;
    for (const Fault& f : FaultsOfDevice(faults, device)) list.push_back(f.action);
    return list;
  };
  using enum FaultAction;
  EXPECT_EQ(actions(1), (std::vector<FaultAction>{Late}));
  EXPECT_EQ(actions(2), (std::vector<FaultAction>{Unplug, Late, Silent}));
  EXPECT_EQ(actions(3), (std::vector<FaultAction>{Late, Refuse}));
  EXPECT_EQ(actions(4), (std::vector<FaultAction>{Late}));
}

// Receive is called once per reception, in order. It returns the action of the first listed fault
// whose window covers that command's count, or nothing.
TEST(FaultPlan, AppliesEachFaultToItsReceptionsOfItsCommand) {
  using enum FaultAction;
  const std::optional<FaultAction> none;
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::vector<Command> receptions;
    std::vector<std::optional<FaultAction>> expected;
  };
  // In "from the second, twice" the window covers Data receptions 2 and 3, so the 4th is
  // untouched. In the overlap case, End reception 2 matches both faults and Late wins because it
  // is listed first. Reception 3 falls only in Garbage's open-ended window.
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
    // Each case builds a fresh plan, because counts carry over from one Receive call to the next.
    FaultPlan plan(c.faults);
    for (std::size_t i = 0; i < c.receptions.size(); ++i) {
      EXPECT_EQ(plan.Receive(c.receptions[i]), c.expected[i]) << c.name << ", reception " << i + 1;
    }
  }
}

}  // namespace
}  // namespace kelmir::devsim
