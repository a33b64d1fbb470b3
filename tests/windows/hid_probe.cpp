// Talks to the simulated bootloader through the Windows HID channel, under Wine's HID bus and
// kelmir-devsim (tests/windows/hid_under_devsim.sh): lists the interface, opens it, finds it
// locked against a second channel, runs start transactions, each after the look for a stale reply
// that the protocol makes first, and takes a reply after a read that timed out and after the
// thread that left a read outstanding has ended. Prints what it saw and how many commands it
// wrote; exits 0 only when everything held.
#include <cstdio>
#include <thread>

#include "common/text.hpp"
#include "device/hid_device.hpp"
#include "device/protocol.hpp"

namespace kelmir {
namespace {

int Fail(const char* what, const std::string& detail = {}) {
  std::printf("FAIL %s %s\n", what, detail.c_str());
  return 1;
}

int Probe() {
  const auto interfaces = ListInterfaces(0x1209, 0x0001);
  std::printf("interfaces %zu\n", interfaces.size());
  if (interfaces.empty()) return Fail("no interface");
  std::printf("serial %s product %s\n", WideToUtf8(interfaces[0].serial).c_str(),
              WideToUtf8(interfaces[0].product).c_str());
  CHIDDevice device;
  if (device.OpenDevice(0x1209, 0x0001, 1000) != OpenResult::Opened) return Fail("open");
  CHIDDevice second;
  if (second.OpenDevice(0x1209, 0x0001, 1000) != OpenResult::Busy) return Fail("second open not busy");
  std::printf("second busy %s\n", second.BusyPath() == device.OpenedPath() ? "same path" : "other path");

  const Report start = BuildCommandReport(Command::Start);
  Report reply{};
  if (const IoResult w = device.WriteReport(start); !w.Completed()) return Fail("write", w.reason);
  if (const IoResult r = device.ReadReport(reply); !r.Completed()) return Fail("read", r.reason);
  std::printf("reply %02x %02x %02x %02x %02x\n", reply[0], reply[1], reply[2], reply[3], reply[4]);
  if (reply[report::kCode] != AcceptedCode(Command::Start)) return Fail("reply code");

  // Each transaction as the protocol makes it: a look for a stale reply that waits for nothing,
  // then the write and its reply. No reply may go to the look that came before its write.
  constexpr int kTransactions = 1000;
  for (int i = 0; i < kTransactions; ++i) {
    if (device.ReadReportWithin(reply, 0).Completed()) return Fail("a stale reply", std::to_string(i));
    if (const IoResult w = device.WriteReport(start); !w.Completed()) return Fail("write", w.reason);
    if (const IoResult r = device.ReadReport(reply); !r.Completed()) {
      return Fail("reply lost", std::to_string(i) + ": " + r.reason);
    }
    if (reply[report::kCode] != AcceptedCode(Command::Start)) return Fail("reply code", std::to_string(i));
  }
  std::printf("transactions %d answered\n", kTransactions);

  // No command: no reply, and the wait ends at its bound.
  const IoResult idle = device.ReadReportWithin(reply, 300);
  if (idle.status != IoStatus::TimedOut) return Fail("read without a command");
  std::printf("idle read: %s\n", idle.reason.c_str());
  // The reply to a command written after it still reaches the next read.
  if (const IoResult w = device.WriteReport(start); !w.Completed()) return Fail("write", w.reason);
  if (const IoResult r = device.ReadReport(reply); !r.Completed()) return Fail("read after idle", r.reason);
  if (reply[report::kCode] != AcceptedCode(Command::Start)) return Fail("reply code after idle");

  // A read left outstanding by a thread that has ended was cancelled with that thread: a read on
  // another thread starts its own and takes the reply.
  std::thread([&device] {
    Report none{};
    const IoResult left = device.ReadReportWithin(none, 0);
    std::printf("read left outstanding: %s\n", left.Completed() ? "completed" : left.reason.c_str());
  }).join();
  if (const IoResult w = device.WriteReport(start); !w.Completed()) return Fail("write", w.reason);
  if (const IoResult r = device.ReadReport(reply); !r.Completed()) {
    return Fail("read after the reading thread ended", r.reason);
  }
  if (reply[report::kCode] != AcceptedCode(Command::Start)) return Fail("reply code after the thread");
  std::printf("commands %d\n", kTransactions + 3);
  // A read still outstanding when the channel closes is cancelled and waited for on the way.
  if (device.ReadReportWithin(reply, 0).Completed()) return Fail("a reply without a command");
  device = CHIDDevice();
  std::printf("closed with a read outstanding\n");
  std::printf("OK\n");
  return 0;
}

}  // namespace
}  // namespace kelmir

int main() { return kelmir::Probe(); }
