/*
 * Tests SimulatedDevice, which answers each report through a Bootloader and a FaultPlan and
 * returns an Outcome. The Outcome holds the reply bytes, the delay before the reply, and flags for
 * unplugging, vanishing, copies and leaving. Each test gives the device one fault rule, sends
 * Command or Data reports and checks the Outcome. The rule's third field picks which reception of
 * its command is hit, counting from 1.
 */
#include "devsim/simulated_device.hpp"

#include <gtest/gtest.h>

#include "tests/devsim/devsim_test_support.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir::devsim {
namespace {

using namespace std::chrono_literals;
using test::Command;
using test::Data;

// Builds a device on one 32-wide tiled region with 64 blocks and bootloader version {7}; timing is
// empty unless given.
SimulatedDevice MakeDevice(std::vector<Fault> faults, DeviceTiming timing = {}) {
  UpdaterConfig config = kelmir::test::TiledConfig({32});
  config.blockCount = 64;
  return SimulatedDevice(Bootloader(config, {7}), FaultPlan(std::move(faults)), timing);
}

// Each action on the first erase: what comes back, and whether the erase took place (a data
// report is accepted only after one).
TEST(SimulatedDevice, FaultActionsShapeTheReplyAndDecideTheEffect) {
  // Only bytes 0-4 of a reply are fixed per case. The trailing fields have defaults, so most rows
  // give just four values.
  struct Case {
    FaultAction action;
    std::optional<std::array<std::uint8_t, 5>> reply;  // bytes 0-4
    bool erased;
    bool unplug;
    bool vanish = false;
    int copies = 1;
    bool leave = false;
  };
  const Case cases[] = {
      {FaultAction::Refuse, std::array<std::uint8_t, 5>{0, 0x55, 0x49, 0xE1, 0}, false, false},
      {FaultAction::Silent, std::nullopt, false, false},
      {FaultAction::Garbage, std::array<std::uint8_t, 5>{0, 0xAA, 0xB6, 0xF1, 0}, true, false},
      {FaultAction::Nonzero, std::array<std::uint8_t, 5>{0, 0x55, 0x49, 0xF1, 1}, true, false},
      {FaultAction::Late, std::array<std::uint8_t, 5>{0, 0x55, 0x49, 0xF1, 0}, true, false},
      {FaultAction::Unplug, std::nullopt, false, true},
      {FaultAction::Vanish, std::nullopt, false, false, true},
      {FaultAction::Twice, std::array<std::uint8_t, 5>{0, 0x55, 0x49, 0xF1, 0}, true, false, false, 2},
      {FaultAction::Leave, std::array<std::uint8_t, 5>{0, 0x55, 0x49, 0xF1, 0}, true, false, false, 1,
       true},
  };
  for (const Case& c : cases) {
    // The action as a number, printed with each failed check so the failing row can be told apart.
    const int name = static_cast<int>(c.action);
    SimulatedDevice device = MakeDevice({{kelmir::Command::Erase, c.action, 1, 1}});
    const Outcome outcome = device.Receive(Command(kelmir::Command::Erase));
    ASSERT_EQ(outcome.reply.has_value(), c.reply.has_value()) << name;
    if (c.reply) {
      EXPECT_TRUE(std::equal(c.reply->begin(), c.reply->end(), outcome.reply->begin())) << name;
    }
    EXPECT_EQ(outcome.unplug, c.unplug) << name;
    EXPECT_EQ(outcome.vanish, c.vanish) << name;
    EXPECT_EQ(outcome.copies, c.copies) << name;
    EXPECT_EQ(outcome.leave, c.leave) << name;
    // Byte 3 of the data reply shows whether the erase took effect: 0xF2 after one, 0xE2 without.
    // So Garbage, Nonzero and Late still erase, although their replies differ.
    const Outcome data = device.Receive(Data(0, 0, 1));
    ASSERT_TRUE(data.reply) << name;
    EXPECT_EQ((*data.reply)[3], c.erased ? 0xF2 : 0xE2) << name;
  }
}

// Two regions with versions {7, 8}: Nonzero sets byte 4 to 1 while byte 5 keeps the second
// version, 8.
TEST(SimulatedDevice, NonzeroStartKeepsTheOtherVersionBytes) {
  UpdaterConfig config = kelmir::test::TiledConfig({16, 16});
  SimulatedDevice device(Bootloader(config, {7, 8}),
                         FaultPlan({{kelmir::Command::Start, FaultAction::Nonzero, 1, 1}}), {});
  const Outcome outcome = device.Receive(Command(kelmir::Command::Start));
  ASSERT_TRUE(outcome.reply);
  EXPECT_EQ((*outcome.reply)[3], 0xF4);
  EXPECT_EQ((*outcome.reply)[4], 1);
  EXPECT_EQ((*outcome.reply)[5], 8);
}

// End is sent with no erase or data before it, yet Nonzero still gives 0xF3 with byte 4 set to 1.
TEST(SimulatedDevice, NonzeroGivesTheAcceptedCodeEvenWhenTheRulesRefuse) {
  SimulatedDevice device = MakeDevice({{kelmir::Command::End, FaultAction::Nonzero, 1, 1}});
  const Outcome outcome = device.Receive(Command(kelmir::Command::End));
  ASSERT_TRUE(outcome.reply);
  EXPECT_EQ((*outcome.reply)[3], 0xF3);
  EXPECT_EQ((*outcome.reply)[4], 1);
}

TEST(SimulatedDevice, EveryReplyWaitsTheLatencyAndALateOneTheLateDelay) {
  // Latency is 25ms and the late delay 900ms. The fault hits only the second Start, so the third
  // Start and the Erase fall back to 25ms.
  SimulatedDevice device = MakeDevice({{kelmir::Command::Start, FaultAction::Late, 2, 1}}, {25ms, 900ms});
  EXPECT_EQ(device.Receive(Command(kelmir::Command::Start)).delay, 25ms);
  EXPECT_EQ(device.Receive(Command(kelmir::Command::Start)).delay, 900ms);
  EXPECT_EQ(device.Receive(Command(kelmir::Command::Start)).delay, 25ms);
  EXPECT_EQ(device.Receive(Command(kelmir::Command::Erase)).delay, 25ms);
}

TEST(SimulatedDevice, UnknownCodesDoNotCountAsReceptions) {
  SimulatedDevice device = MakeDevice({{kelmir::Command::Start, FaultAction::Silent, 2, 1}});
  Report unknown = Command(kelmir::Command::Start);
  // Code 0xC7 is answered with 0xE7 but is not counted. The first real Start is therefore
  // reception 1 and replies, and the next one is silenced.
  unknown[3] = 0xC7;
  EXPECT_EQ((*device.Receive(unknown).reply)[3], 0xE7);
  EXPECT_TRUE(device.Receive(Command(kelmir::Command::Start)).reply);
  EXPECT_FALSE(device.Receive(Command(kelmir::Command::Start)).reply);
}

}  // namespace
}  // namespace kelmir::devsim
