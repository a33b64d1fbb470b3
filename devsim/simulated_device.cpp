/*
 * Decides what the simulated device does with one host report. The report's code is matched
 * against the known commands; only a known command is offered to the fault plan. With no fault,
 * the bootloader answers after the normal latency. A fault drops, replaces or alters that answer,
 * or sets flags in Outcome that the harness carries out.
 */
#include "devsim/simulated_device.hpp"

namespace kelmir::devsim {
namespace {

// An unknown code gives nullopt, so the fault plan is never consulted and the bootloader answers
// it as usual.
std::optional<Command> KnownCommand(std::uint8_t code) {
  for (Command c : {Command::Start, Command::Erase, Command::Data, Command::End}) {
    if (static_cast<std::uint8_t>(c) == code) return c;
  }
  return std::nullopt;
}

}  // namespace

Outcome SimulatedDevice::Receive(const Report& host) {
  const std::optional<Command> command = KnownCommand(host[report::kCode]);
  const std::optional<FaultAction> fault =
      command ? faults_.Receive(*command) : std::optional<FaultAction>();
  Outcome outcome;
  outcome.delay = timing_.latency;
  if (!fault) {
    outcome.reply = bootloader_.Answer(host);
    return outcome;
  }
  // Every case except Refuse, Silent, Unplug and Vanish still calls Answer, so the bootloader's
  // state moves on even when the reply is spoiled.
  switch (*fault) {
    case FaultAction::Refuse:
      outcome.reply = MakeReply(RefusedCode(*command));
      break;
    case FaultAction::Silent:
      break;
    case FaultAction::Unplug:
      outcome.unplug = true;
      break;
    case FaultAction::Garbage:
      outcome.reply = bootloader_.Answer(host);
      // The complement of the reply signature: no host can take it for a reply.
      (*outcome.reply)[report::kSignature] = static_cast<std::uint8_t>(~report::kReplySignature[0]);
      (*outcome.reply)[report::kSignature + 1] =
          static_cast<std::uint8_t>(~report::kReplySignature[1]);
      break;
    case FaultAction::Nonzero:
      outcome.reply = bootloader_.Answer(host);
      (*outcome.reply)[report::kCode] = AcceptedCode(*command);
      (*outcome.reply)[report::kStatus] = 0x01;
      break;
    case FaultAction::Vanish:
      outcome.vanish = true;
      break;
    case FaultAction::Twice:
      outcome.reply = bootloader_.Answer(host);
      outcome.copies = 2;
      break;
    case FaultAction::Leave:
      outcome.reply = bootloader_.Answer(host);
      outcome.leave = true;
      break;
    case FaultAction::Late:
      outcome.reply = bootloader_.Answer(host);
      // Replaces the normal latency instead of adding to it.
      outcome.delay = timing_.late;
      break;
  }
  return outcome;
}

}  // namespace kelmir::devsim
