// Stopping kelmir-cli with SIGINT, SIGTERM and SIGHUP under the simulated device, at several
// points of an update: before the erase the run ends at once and leaves the device whole; after
// it a first SIGINT only warns, and a second one (or SIGTERM, SIGHUP) stops between two
// transactions, never sending the end command. A following update under the same simulated
// device then completes with the flash equal to the image.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <thread>

#include "history/history_schema.hpp"
#include "history/sqlite_db.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/run_process.hpp"

extern char** environ;

namespace kelmir {
namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr char kBeforeErase[] = "Interrupted: nothing was written to the device";
constexpr char kAfterErase[] =
    "Update interrupted: the device stays in upgrade mode; run the update again to complete it";
constexpr char kWarning[] =
    "An update is in progress: stopping now leaves the device in upgrade mode with an "
    "incomplete image. Press Ctrl-C again to stop.";
constexpr auto kPatience = std::chrono::seconds(60);

// 128 data reports over two sections, version read-back on; time-outs long enough for a late reply.
UpdaterConfig SlowDevice() {
  UpdaterConfig c = test::TiledConfig({0x400, 0x400});
  c.blockCount = 8;
  c.timeout = 6000;
  c.retryCount = 2;
  c.checkDeviceVersion = true;
  return c;
}
constexpr int kDataReports = 128;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A pseudo-terminal for the first run's standard error, so that it draws its progress line.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[64];
    if (ptsname_r(master_, name, sizeof name) == 0) slavePath_ = name;
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  const std::string& SlavePath() const { return slavePath_; }
  // Everything written so far, read without waiting more than `wait`.
  const std::string& Drain(std::chrono::milliseconds wait) {
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(wait.count())) > 0 && (p.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text_.append(buffer, static_cast<std::size_t>(n));
      wait = std::chrono::milliseconds(0);
    }
    return text_;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
  std::string text_;
};

// The highest percentage the progress line has shown.
double ShownPercent(const std::string& terminal) {
  static const std::regex percent(R"(([0-9]+\.[0-9])%)");
  double highest = -1;
  for (auto it = std::sregex_iterator(terminal.begin(), terminal.end(), percent);
       it != std::sregex_iterator(); ++it) {
    highest = std::max(highest, std::stod((*it)[1].str()));
  }
  return highest;
}

// The command byte of each report the host sent.
Lines SentCommands(const std::string& transcript, bool& whole) {
  Lines sent;
  whole = true;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("H ")) continue;
    whole = whole && line.size() == 2 + 66 &&
            line.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
    sent.push_back(line.size() >= 10 ? line.substr(8, 2) : "");  // the command code, byte 3
  }
  return sent;
}

// The first run's reports: everything before the second run's start command (the last start
// followed at once by an erase).
Lines FirstRun(const Lines& sent) {
  for (std::size_t i = sent.size(); i-- > 1;) {
    if (sent[i] == "c1" && sent[i - 1] == "c4") return {sent.begin(), sent.begin() + (i - 1)};
  }
  return sent;
}

long Count(const Lines& sent, const std::string& command) {
  return std::count(sent.begin(), sent.end(), command);
}

// StartSent: the device received the start command, so the update's Connect is under way.
// EraseSent: the (first) device received the erase command.
// EndAccepted: the end command went out half a second ago, so its reply is in and the final
// pause runs. Complete: the update has told its last line. Waiting: the tool waits for a device.
// Text: the first run's output holds the case's text.
enum class Trigger { Opened, StartSent, EraseSent, Percent, EndAccepted, Complete, Waiting, Text };

struct InterruptCase {
  const char* name;
  Lines devsimOptions;     // faults and latency
  Lines command;           // the first run's arguments after the config
  Trigger trigger;
  double percent;          // for Trigger::Percent: at least this much shown
  Lines signals;           // sent in order; after a first SIGINT that warns, the test awaits it
  bool erased;             // the stop came after the erase
  int status;
  long minData, maxData;   // data reports of the first run, on each device
  int devices = 1;
  Lines followUp = {"update", "fw.bin"};
  std::string text = {};   // for Trigger::Text
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

std::string Joined(const Lines& words) {
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

// The evidence file of device i (from 1) of n: numbered before the extension when n > 1.
std::filesystem::path Evidence(const std::filesystem::path& path, int i, int n) {
  if (n == 1) return path;
  return path.parent_path() /
         (path.stem().string() + "-" + std::to_string(i) + path.extension().string());
}

int SignalNumber(const std::string& name) {
  return name == "INT" ? SIGINT : name == "TERM" ? SIGTERM : SIGHUP;
}

class InterruptRun : public ::testing::Test {
 protected:
  // Runs the first command in the background under the simulated device, then (once it has
  // ended) a plain update; the test signals the first one directly.
  pid_t Start(const InterruptCase& c) {
    std::vector<std::string> argv = {KELMIR_DEVSIM,  "--config",     config.string(),
                                      "--flash-out",  flash.string(), "--transcript",
                                      transcript.string()};
    argv.insert(argv.end(), c.devsimOptions.begin(), c.devsimOptions.end());
    argv.insert(argv.end(), {"--devices", std::to_string(std::max(c.devices, 1))});
    // A background job of a script starts with SIGINT ignored, which the tool respects.
    const std::string first =
        "env --default-signal=INT \"$CLI\" --config \"$CONFIG\" " + Joined(c.command);
    const std::string script =
        "cd \"$DIR\"; " + first + " >out1 2>\"$TTY\" & echo $! >pid.tmp; mv pid.tmp pid; "
        "wait $!; echo $? >status1; "
        "\"$CLI\" --config \"$CONFIG\" " + Joined(c.followUp) + " >out2 2>err2; echo $? >status2";
    argv.insert(argv.end(), {"--", "/bin/sh", "-c", script});
    setenv("CLI", KELMIR_CLI, 1);
    setenv("CONFIG", config.string().c_str(), 1);
    setenv("DIR", dir.Path().string().c_str(), 1);
    setenv("TTY", terminal.SlavePath().c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("XDG_STATE_HOME", (dir.Path() / "state").c_str(), 1);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = (dir.Path() / "devsim.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
  }

  // Polls until `done` holds; false after kPatience.
  bool WaitUntil(const std::function<bool()>& done) {
    const auto limit = Clock::now() + kPatience;
    while (Clock::now() < limit) {
      terminal.Drain(std::chrono::milliseconds(20));
      if (done()) return true;
    }
    return false;
  }

  bool Triggered(const InterruptCase& c) {
    const std::string out = ReadText(dir.Path() / "out1");
    switch (c.trigger) {
      case Trigger::Opened:
        return out.find("Open fw.bin") != std::string::npos;
      case Trigger::StartSent: {
        bool whole = false;
        return Count(SentCommands(ReadText(Evidence(transcript, 1, c.devices)), whole), "c4") > 0;
      }
      case Trigger::EraseSent: {
        bool whole = false;
        return Count(SentCommands(ReadText(Evidence(transcript, 1, c.devices)), whole), "c1") > 0;
      }
      case Trigger::Percent:
        return ShownPercent(terminal.Drain(std::chrono::milliseconds(0))) >= c.percent;
      case Trigger::EndAccepted: {
        bool whole = false;
        if (Count(SentCommands(ReadText(Evidence(transcript, 1, c.devices)), whole), "c3") == 0) {
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
      }
      case Trigger::Complete:
        return out.find("Update complete") != std::string::npos;
      case Trigger::Waiting:
        return out.find("Waiting for device") != std::string::npos;
      case Trigger::Text:
        return out.find(c.text) != std::string::npos;
    }
    return false;
  }

  // The runs' history records, newest first, one JSON object each.
  Lines History() {
    const auto r = test::RunProcess({KELMIR_CLI, "history", "--json"},
                                    {{"XDG_STATE_HOME", (dir.Path() / "state").string()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.OutLines();
  }

  // Waits for the simulated device, killing it past the limit; its exit status.
  int Finish(pid_t pid) {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the simulated device's run did not end";
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  test::TempDir dir;
  std::filesystem::path config = dir.Write("slow.xml", test::ConfigDocument(SlowDevice()));
  std::filesystem::path image = dir.Write("fw.bin", test::MakeImage(SlowDevice()));
  std::filesystem::path flash = dir.Path() / "flash.bin";
  std::filesystem::path transcript = dir.Path() / "transcript.txt";
  Terminal terminal;
};

class Interrupt : public InterruptRun, public ::testing::WithParamInterface<InterruptCase> {};

// Runs the case's first command until its trigger, sends its signals, and waits for both runs;
// false when the trigger never came.
bool RunAndSignal(InterruptRun& run, const InterruptCase& c, const std::function<bool()>& triggered,
                  const std::filesystem::path& pidFile, const std::function<int(pid_t)>& finish,
                  const std::function<pid_t()>& start) {
  const pid_t devsim = start();
  if (devsim <= 0) return false;
  (void)run;
  pid_t cli = -1;
  const auto limit = Clock::now() + kPatience;
  bool reached = false;
  while (!reached && Clock::now() < limit) {
    if (cli <= 0 && std::filesystem::exists(pidFile)) cli = std::stoi(ReadText(pidFile));
    reached = cli > 0 && triggered();
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::size_t i = 0; reached && i < c.signals.size(); ++i) kill(cli, SignalNumber(c.signals[i]));
  EXPECT_EQ(finish(devsim), 0);
  return reached;
}

TEST_P(Interrupt, StopsBetweenTransactionsAndTheNextUpdateCompletes) {
  const InterruptCase& c = GetParam();
  ASSERT_FALSE(terminal.SlavePath().empty()) << "no pseudo-terminal";
  const pid_t devsim = Start(c);
  ASSERT_GT(devsim, 0) << "kelmir-devsim did not start";
  const std::filesystem::path pidFile = dir.Path() / "pid";
  pid_t cli = -1;
  const bool triggered = WaitUntil([&] {
    if (cli <= 0 && std::filesystem::exists(pidFile)) cli = std::stoi(ReadText(pidFile));
    return cli > 0 && Triggered(c);
  });
  for (std::size_t i = 0; triggered && i < c.signals.size(); ++i) {
    kill(cli, SignalNumber(c.signals[i]));
    if (c.signals[i] == "INT" && c.erased && i + 1 < c.signals.size()) {
      EXPECT_TRUE(WaitUntil([&] {
        return terminal.Drain(std::chrono::milliseconds(0)).find(kWarning) != std::string::npos;
      })) << "no warning after the first SIGINT";
    }
  }
  const int devsimStatus = Finish(devsim);
  ASSERT_TRUE(triggered) << "the update never reached the point to interrupt\n"
                         << ReadText(dir.Path() / "out1") << terminal.Drain({});
  EXPECT_EQ(devsimStatus, 0) << ReadText(dir.Path() / "devsim.log");

  const std::string out1 = ReadText(dir.Path() / "out1");
  EXPECT_EQ(std::stoi(ReadText(dir.Path() / "status1")), c.status) << out1;
  EXPECT_NE(out1.find(c.erased ? kAfterErase : kBeforeErase), std::string::npos) << out1;
  EXPECT_EQ(out1.find(c.erased ? kBeforeErase : kAfterErase), std::string::npos) << out1;
  const bool warned = terminal.Drain({}).find(kWarning) != std::string::npos;
  EXPECT_EQ(warned, c.erased && c.signals.front() == "INT") << terminal.Drain({});

  EXPECT_EQ(std::stoi(ReadText(dir.Path() / "status2")), 0) << ReadText(dir.Path() / "out2");
  // The history, newest first: the next update's records, then the stopped ones.
  const Lines records = History();
  ASSERT_EQ(records.size(), 2u * c.devices) << Joined(records);
  for (int i = 0; i < 2 * c.devices; ++i) {
    const bool stopped = i >= c.devices;
    EXPECT_NE(records[i].find(stopped ? "\"interrupted\":true" : "\"outcome\":\"succeeded\""),
              std::string::npos) << records[i];
    if (stopped) {
      EXPECT_NE(records[i].find(c.erased ? kAfterErase : kBeforeErase), std::string::npos)
          << records[i];
    }
  }
  for (int i = 1; i <= c.devices; ++i) {
    SCOPED_TRACE("device " + std::to_string(i));
    bool whole = false;
    const Lines first = FirstRun(SentCommands(ReadText(Evidence(transcript, i, c.devices)), whole));
    EXPECT_TRUE(whole) << "a report in the transcript is not a whole one";
    EXPECT_EQ(Count(first, "c3"), 0) << "the end command followed a stop";
    EXPECT_EQ(Count(first, "c1"), c.erased ? 1 : 0);
    EXPECT_GE(Count(first, "c2"), c.minData);
    EXPECT_LE(Count(first, "c2"), c.maxData);
    EXPECT_EQ(ReadBytes(Evidence(flash, i, c.devices)), ReadBytes(image))
        << "the next update left the flash unlike the image";
  }
}

// A station's first SIGINT only stops it taking new devices: the update under way ends whole.
TEST_F(InterruptRun, StationFirstSigintLetsTheUpdateInProgressFinish) {
  const InterruptCase c{"station", {"--latency-ms", "20"}, {"station", "fw.bin"},
                        Trigger::Percent, 30, {"INT"}, true, 0, 0, 0};
  ASSERT_FALSE(terminal.SlavePath().empty()) << "no pseudo-terminal";
  const pid_t devsim = Start(c);
  ASSERT_GT(devsim, 0) << "kelmir-devsim did not start";
  pid_t cli = -1;
  const bool triggered = WaitUntil([&] {
    if (cli <= 0 && std::filesystem::exists(dir.Path() / "pid")) {
      cli = std::stoi(ReadText(dir.Path() / "pid"));
    }
    return cli > 0 && Triggered(c);
  });
  if (triggered) kill(cli, SIGINT);
  EXPECT_EQ(Finish(devsim), 0) << ReadText(dir.Path() / "devsim.log");
  ASSERT_TRUE(triggered) << "the update never reached the point to interrupt";
  const std::string out1 = ReadText(dir.Path() / "out1");
  EXPECT_EQ(std::stoi(ReadText(dir.Path() / "status1")), 0) << out1;
  EXPECT_NE(out1.find("\tupdated\t[updated 1, failed 0]"), std::string::npos) << out1;
  EXPECT_EQ(out1.find("nterrupted"), std::string::npos) << out1;
  EXPECT_NE(terminal.Drain({}).find(kWarning), std::string::npos);
  bool whole = false;
  EXPECT_EQ(Count(FirstRun(SentCommands(ReadText(transcript), whole)), "c3"), 1);
}

class AfterTheEnd : public InterruptRun, public ::testing::WithParamInterface<InterruptCase> {};

// Once the end command is accepted the update is complete: a signal in the final pause or right
// after the last line changes nothing, neither the lines nor the exit status.
TEST_P(AfterTheEnd, ASignalChangesNothing) {
  const InterruptCase& c = GetParam();
  ASSERT_FALSE(terminal.SlavePath().empty()) << "no pseudo-terminal";
  ASSERT_TRUE(RunAndSignal(
      *this, c, [&] { terminal.Drain(std::chrono::milliseconds(0)); return Triggered(c); },
      dir.Path() / "pid", [&](pid_t p) { return Finish(p); }, [&] { return Start(c); }))
      << "the update never reached the point to signal\n" << ReadText(dir.Path() / "out1");
  const std::string out1 = ReadText(dir.Path() / "out1");
  EXPECT_EQ(std::stoi(ReadText(dir.Path() / "status1")), 0) << out1;
  EXPECT_NE(out1.find("Update complete"), std::string::npos) << out1;
  EXPECT_EQ(out1.find(kBeforeErase), std::string::npos) << out1;
  EXPECT_EQ(out1.find(kAfterErase), std::string::npos) << out1;
  EXPECT_EQ(out1.find("\"interrupted\":true"), std::string::npos) << out1;
  EXPECT_EQ(terminal.Drain({}).find(kWarning), std::string::npos) << terminal.Drain({});
  const Lines records = History();
  ASSERT_EQ(records.size(), 2u) << Joined(records);
  for (const std::string& r : records) {
    EXPECT_NE(r.find("\"outcome\":\"succeeded\""), std::string::npos) << r;
  }
  bool whole = false;
  EXPECT_EQ(Count(FirstRun(SentCommands(ReadText(transcript), whole)), "c3"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Points, AfterTheEnd,
    ::testing::Values(
        InterruptCase{"SigintInTheFinalPause", {"--latency-ms", "5"}, {"update", "fw.bin"},
                      Trigger::EndAccepted, 0, {"INT"}, false, 0, 0, 0},
        InterruptCase{"SigintRightAfterTheLastLine", {"--latency-ms", "5"}, {"update", "fw.bin"},
                      Trigger::Complete, 0, {"INT"}, false, 0, 0, 0},
        InterruptCase{"SigtermRightAfterTheLastLineInJson", {"--latency-ms", "5"},
                      {"--json", "update", "fw.bin"}, Trigger::Complete, 0, {"TERM"}, false, 0, 0, 0},
        InterruptCase{"AllSigintRightAfterTheLastLine", {"--latency-ms", "5"},
                      {"update", "--all", "fw.bin"}, Trigger::Complete, 0, {"INT"}, false, 0, 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

class BeforeTheErase : public InterruptRun, public ::testing::WithParamInterface<InterruptCase> {};

// A signal before the erase ends the run at once, yet the attempt ends as any other: in JSON its
// result is the last event, and its record names the device it went to.
TEST_P(BeforeTheErase, TheAttemptEndsWithItsResultAndRecord) {
  const InterruptCase& c = GetParam();
  ASSERT_TRUE(RunAndSignal(
      *this, c, [&] { return Triggered(c); }, dir.Path() / "pid",
      [&](pid_t p) { return Finish(p); }, [&] { return Start(c); }))
      << "the run never reached the point to signal\n" << ReadText(dir.Path() / "out1");
  EXPECT_EQ(std::stoi(ReadText(dir.Path() / "status1")), c.status);
  std::istringstream in(ReadText(dir.Path() / "out1"));
  Lines events;
  for (std::string line; std::getline(in, line);) events.push_back(line);
  ASSERT_FALSE(events.empty());
  const std::string& last = events.back();
  EXPECT_NE(last.find("\"event\":\"result\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"ok\":false"), std::string::npos) << last;
  EXPECT_NE(last.find("\"interrupted\":true"), std::string::npos) << last;
  EXPECT_NE(last.find(std::string("\"text\":\"") + kBeforeErase + "\""), std::string::npos) << last;
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.find("\"result\"") != std::string::npos; }),
            1);
  const Lines records = History();
  if (c.devices == 0) {
    EXPECT_TRUE(records.empty()) << "no device was involved: " << Joined(records);
    return;
  }
  ASSERT_EQ(records.size(), 2u) << Joined(records);
  EXPECT_NE(records[1].find("\"interrupted\":true"), std::string::npos) << records[1];
  EXPECT_NE(records[1].find("\"product\":\"Orvane Bootloader\""), std::string::npos) << records[1];
}

INSTANTIATE_TEST_SUITE_P(
    Points, BeforeTheErase,
    ::testing::Values(
        InterruptCase{"AllSigtermWhileWaiting", {"--absent"},
                      {"--json", "--wait", "update", "--all", "fw.bin"}, Trigger::Waiting, 0,
                      {"TERM"}, false, 143, 0, 0, 0, {"verify", "fw.bin"}},
        InterruptCase{"SigtermWhileWaiting", {"--absent"}, {"--json", "--wait", "update", "fw.bin"},
                      Trigger::Waiting, 0, {"TERM"}, false, 143, 0, 0, 0, {"verify", "fw.bin"}},
        InterruptCase{"SigintDuringConnect",
                      {"--latency-ms", "20", "--fault", "start:late:1:1", "--late-ms", "3000"},
                      {"--json", "update", "fw.bin"}, Trigger::StartSent, 0, {"INT"}, false, 130,
                      0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// A first SIGINT that finds device 1 erased and device 2 still waiting for its start reply: device
// 1's update ends whole, device 2 is left before its erase, and the run still ends 128 + SIGINT.
struct MixedCase {
  const char* name;
  Lines command;
};

void PrintTo(const MixedCase& c, std::ostream* os) { *os << c.name; }

class MixedStop : public InterruptRun, public ::testing::WithParamInterface<MixedCase> {};

TEST_P(MixedStop, ADeviceStoppedBeforeItsEraseEndsTheRunWithTheSignal) {
  const InterruptCase c{GetParam().name,
                        {"--latency-ms", "20", "--fault", "2/start:late:1:1", "--late-ms", "4000"},
                        GetParam().command, Trigger::EraseSent, 0, {"INT"}, true, 130, 0, 0, 2,
                        {"list"}};
  ASSERT_FALSE(terminal.SlavePath().empty()) << "no pseudo-terminal";
  const pid_t devsim = Start(c);
  ASSERT_GT(devsim, 0) << "kelmir-devsim did not start";
  pid_t cli = -1;
  const bool triggered = WaitUntil([&] {
    if (cli <= 0 && std::filesystem::exists(dir.Path() / "pid")) {
      cli = std::stoi(ReadText(dir.Path() / "pid"));
    }
    return cli > 0 && Triggered(c);
  });
  if (triggered) kill(cli, SIGINT);
  EXPECT_EQ(Finish(devsim), 0) << ReadText(dir.Path() / "devsim.log");
  ASSERT_TRUE(triggered) << "device 1 was never sent its erase";

  const std::string out1 = ReadText(dir.Path() / "out1");
  EXPECT_EQ(std::stoi(ReadText(dir.Path() / "status1")), 130)
      << "a signal that stopped device 2 before its erase must end the run with 128 + SIGINT, "
         "though device 1 was updated\n"
      << out1;
  EXPECT_NE(out1.find("/dev/hidraw0\tSIM0001\t1-1\tupdated"), std::string::npos) << out1;
  EXPECT_NE(out1.find(std::string("/dev/hidraw1\tSIM0002\t1-2\t") + kBeforeErase), std::string::npos)
      << out1;
  EXPECT_NE(terminal.Drain({}).find(kWarning), std::string::npos);

  bool whole = false;
  const Lines first = SentCommands(ReadText(Evidence(transcript, 1, 2)), whole);
  EXPECT_EQ(Count(first, "c3"), 1) << "device 1's update did not end";
  const Lines second = SentCommands(ReadText(Evidence(transcript, 2, 2)), whole);
  EXPECT_EQ(Count(second, "c1"), 0) << "device 2 was erased: the signal came too late to test";
  EXPECT_EQ(ReadBytes(Evidence(flash, 1, 2)), ReadBytes(image));

  Lines outcomes;
  for (const std::string& record : History()) {
    outcomes.push_back(record.find("\"outcome\":\"succeeded\"") != std::string::npos ? "succeeded"
                       : record.find(kBeforeErase) != std::string::npos      ? "interrupted"
                                                                               : record);
  }
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (Lines{"interrupted", "succeeded"}));
}

INSTANTIATE_TEST_SUITE_P(Points, MixedStop,
                         ::testing::Values(MixedCase{"All", {"update", "--all", "fw.bin"}},
                                           MixedCase{"Station", {"station", "fw.bin"}}),
                         [](const auto& param) { return std::string(param.param.name); });

// The result events of a JSON run that concern the device at this node.
Lines ResultsOf(const std::string& out, const std::string& node) {
  Lines results;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"event\":\"result\"") != std::string::npos &&
        line.find("\"" + node + "\"") != std::string::npos) {
      results.push_back(line);
    }
  }
  return results;
}

// Device 2 never answers its start command, so it is still connecting when the signal comes;
// device 1 has got further. Whatever device 1 has reached stands: it finishes, reports and
// records as it would have, device 2 ends interrupted, and the run ends with the signal.
struct SeveralCase {
  const char* name;
  Lines devsimOptions;
  Trigger trigger;
  std::string text;  // for Trigger::Text
  bool device1Updated;
};

void PrintTo(const SeveralCase& c, std::ostream* os) { *os << c.name; }

class SeveralStopped : public InterruptRun, public ::testing::WithParamInterface<SeveralCase> {};

TEST_P(SeveralStopped, WhatADeviceHasReachedStands) {
  const SeveralCase& p = GetParam();
  InterruptCase c{p.name, p.devsimOptions, {"--json", "update", "--all", "fw.bin"}, p.trigger, 0,
                  {"TERM"}, false, 143, 0, 0, 2, {"list"}, p.text};
  ASSERT_TRUE(RunAndSignal(
      *this, c, [&] { return Triggered(c); }, dir.Path() / "pid",
      [&](pid_t pid) { return Finish(pid); }, [&] { return Start(c); }))
      << "device 1 never reached the point to signal\n" << ReadText(dir.Path() / "out1");
  const std::string out1 = ReadText(dir.Path() / "out1");
  EXPECT_EQ(std::stoi(ReadText(dir.Path() / "status1")), 143) << out1;

  const Lines first = ResultsOf(out1, "/dev/hidraw0");
  ASSERT_EQ(first.size(), 1u) << out1;
  EXPECT_NE(first[0].find(p.device1Updated ? "\"ok\":true" : "\"ok\":false"), std::string::npos)
      << first[0];
  EXPECT_NE(first[0].find("\"interrupted\":false"), std::string::npos) << first[0];
  EXPECT_EQ(first[0].find(kBeforeErase), std::string::npos) << first[0];
  const Lines second = ResultsOf(out1, "/dev/hidraw1");
  ASSERT_EQ(second.size(), 1u) << out1;
  EXPECT_NE(second[0].find("\"interrupted\":true"), std::string::npos) << second[0];
  EXPECT_NE(second[0].find(kBeforeErase), std::string::npos) << second[0];
  // The line saying nothing was written is device 2's alone.
  std::istringstream in(out1);
  for (std::string line; std::getline(in, line);) {
    if (line.find(kBeforeErase) == std::string::npos) continue;
    EXPECT_NE(line.find("/dev/hidraw1"), std::string::npos) << line;
  }

  Lines outcomes;
  for (const std::string& record : History()) {
    const bool one = record.find("\"serial\":\"SIM0001\"") != std::string::npos;
    outcomes.push_back(std::string(one ? "1 " : "2 ") +
                       (record.find("\"outcome\":\"succeeded\"") != std::string::npos ? "succeeded"
                        : record.find("\"interrupted\":true") != std::string::npos ? "interrupted"
                                                                                   : "failed"));
  }
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (Lines{p.device1Updated ? "1 succeeded" : "1 failed", "2 interrupted"}));

  bool whole = false;
  EXPECT_EQ(Count(SentCommands(ReadText(Evidence(transcript, 2, 2)), whole), "c1"), 0);
  if (p.device1Updated) {
    EXPECT_EQ(ReadBytes(Evidence(flash, 1, 2)), ReadBytes(image));
  }
}

const Lines kSecondSilent = {"--fault", "2/start:silent:1:9"};

INSTANTIATE_TEST_SUITE_P(
    Points, SeveralStopped,
    ::testing::Values(
        SeveralCase{"InDevice1sPause", kSecondSilent, Trigger::EndAccepted, "", true},
        SeveralCase{"Device1Ended", kSecondSilent, Trigger::Complete, "", true},
        SeveralCase{"Device1EndedFailed",
                    {"--fault", "2/start:silent:1:9", "--fault", "1/data:unplug:5:1"},
                    Trigger::Text, "Device Download Data Error", false}),
    [](const auto& param) { return std::string(param.param.name); });

// A signal that lands while a failed attempt's record waits for another program's lock: the
// attempt's own end stands, and the exit status says what its result and record say.
TEST_F(InterruptRun, ASignalWhileAFailureIsRecordedKeepsItsEnd) {
  const InterruptCase c{"refused",  {"--fault", "start:refuse:1:9"}, {"--json", "update", "fw.bin"},
                        Trigger::Text, 0, {"TERM"}, false, 1, 0, 0, 1, {"list"},
                        "Device is not in upgrade mode"};
  const std::filesystem::path database = dir.Path() / "state" / "kelmir" / "history.sqlite3";
  std::filesystem::create_directories(database.parent_path());
  auto holder = std::make_unique<SqliteDb>(database.string(), true, 0);
  ASSERT_TRUE(MigrateHistory(*holder)) << holder->Error();
  ASSERT_TRUE(holder->Exec("BEGIN EXCLUSIVE")) << holder->Error();
  ASSERT_TRUE(RunAndSignal(
      *this, c,
      [&] {
        if (!Triggered(c)) return false;
        // The failure is told and its end goes to the history, which waits for the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
      },
      dir.Path() / "pid",
      [&](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        holder.reset();  // the record may now be written
        return Finish(pid);
      },
      [&] { return Start(c); }))
      << ReadText(dir.Path() / "out1");
  const std::string out1 = ReadText(dir.Path() / "out1");
  EXPECT_EQ(std::stoi(ReadText(dir.Path() / "status1")), 1) << out1;
  EXPECT_EQ(out1.find(kBeforeErase), std::string::npos) << out1;
  EXPECT_NE(out1.find("\"interrupted\":false"), std::string::npos) << out1;
  const Lines records = History();
  ASSERT_EQ(records.size(), 1u) << Joined(records);
  EXPECT_NE(records[0].find("\"interrupted\":false"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("\"number\":411"), std::string::npos) << records[0];
}

const Lines kUpdate = {"update", "fw.bin"};
const Lines kSlow = {"--latency-ms", "20"};
Lines With(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A Ctrl-C typed in a terminal signals its whole foreground group: the simulated device and the
// tool under it. The tool must get it once: the warning, and the update goes on to its end.
TEST_F(InterruptRun, OneSigintToTheForegroundGroupWarnsAndTheUpdateCompletes) {
  ASSERT_FALSE(terminal.SlavePath().empty()) << "no pseudo-terminal";
  std::vector<std::string> argv = {KELMIR_DEVSIM,   "--config",     config.string(),
                                   "--flash-out",   flash.string(), "--transcript",
                                   transcript.string(), "--latency-ms", "10",
                                   "--",            KELMIR_CLI,     "--config",
                                   config.string(), "update",       image.string()};
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("XDG_STATE_HOME", (dir.Path() / "state").c_str(), 1);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = (dir.Path() / "out1").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, terminal.SlavePath().c_str(), O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);  // the group a terminal's Ctrl-C would reach
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t devsim = -1;
  const int spawned = posix_spawn(&devsim, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0);

  bool whole = false;
  const bool erased = WaitUntil([&] { return Count(SentCommands(ReadText(transcript), whole), "c1") > 0; });
  if (erased) kill(-devsim, SIGINT);
  const int status = Finish(devsim);
  ASSERT_TRUE(erased) << "the update never erased\n" << ReadText(dir.Path() / "out1");
  const std::string shown = terminal.Drain(std::chrono::milliseconds(200));
  EXPECT_NE(shown.find(kWarning), std::string::npos) << shown;
  EXPECT_EQ(status, 0) << ReadText(dir.Path() / "out1") << shown;
  const Lines sent = SentCommands(ReadText(transcript), whole);
  EXPECT_EQ(Count(sent, "c2"), kDataReports);
  EXPECT_EQ(Count(sent, "c3"), 1) << "the end command";
  EXPECT_EQ(ReadBytes(flash), ReadBytes(image));
}

INSTANTIATE_TEST_SUITE_P(
    Points, Interrupt,
    ::testing::Values(
        // The start command's reply comes 3 s late: the run ends at once, the device untouched.
        InterruptCase{"BeforeEraseSigint", With(kSlow, {"--fault", "start:late:1:1", "--late-ms", "3000"}),
                      kUpdate, Trigger::StartSent, 0, {"INT"}, false, 130, 0, 0},
        InterruptCase{"BeforeEraseSigterm", With(kSlow, {"--fault", "start:late:1:1", "--late-ms", "3000"}),
                      kUpdate, Trigger::StartSent, 0, {"TERM"}, false, 143, 0, 0},
        // Quiet, the line that ended the run is still told.
        InterruptCase{"BeforeEraseQuietSigterm",
                      With(kSlow, {"--fault", "start:late:1:1", "--late-ms", "3000"}),
                      {"-q", "update", "fw.bin"}, Trigger::StartSent, 0, {"TERM"}, false, 143, 0, 0},
        InterruptCase{"BeforeEraseSighup", With(kSlow, {"--fault", "start:late:1:1", "--late-ms", "3000"}),
                      kUpdate, Trigger::StartSent, 0, {"HUP"}, false, 129, 0, 0},
        // The erase's reply comes 3 s late: the erase is under way. The connect line comes
        // before the erase is written, so the signals wait for the device to have it.
        InterruptCase{"DuringErase", With(kSlow, {"--fault", "erase:late:1:1", "--late-ms", "3000"}),
                      kUpdate, Trigger::EraseSent, 0, {"INT", "INT"}, true, 130, 0, 0},
        InterruptCase{"EarlyInTheDownload", kSlow, kUpdate, Trigger::Percent, 5, {"INT", "INT"},
                      true, 130, kDataReports / 20, kDataReports - 1},
        InterruptCase{"MiddleOfTheDownload", kSlow, kUpdate, Trigger::Percent, 50, {"INT", "INT"},
                      true, 130, kDataReports / 2, kDataReports - 1},
        InterruptCase{"LateInTheDownload", With(kSlow, {"--fault", "data:late:124:1", "--late-ms", "3000"}),
                      kUpdate, Trigger::Percent, 90, {"INT", "INT"}, true, 130, 115, kDataReports - 1},
        // The version read-back's reply comes 3 s late: all data is in, the end is next.
        InterruptCase{"BeforeTheEnd", With(kSlow, {"--fault", "start:late:2:1", "--late-ms", "3000"}),
                      kUpdate, Trigger::Percent, 100, {"INT", "INT"}, true, 130, kDataReports,
                      kDataReports},
        InterruptCase{"SigtermMidDownload", kSlow, kUpdate, Trigger::Percent, 40, {"TERM"}, true,
                      143, kDataReports * 4 / 10, kDataReports - 1},
        InterruptCase{"SighupMidDownload", kSlow, kUpdate, Trigger::Percent, 40, {"HUP"}, true,
                      129, kDataReports * 4 / 10, kDataReports - 1},
        // Every worker stops; the progress line shows the furthest device.
        InterruptCase{"AllSigtermMidDownload", kSlow, {"update", "--all", "fw.bin"},
                      Trigger::Percent, 40, {"TERM"}, true, 143, 1, kDataReports - 1, 2,
                      {"update", "--all", "fw.bin"}},
        InterruptCase{"AllSecondSigint", kSlow, {"update", "--all", "fw.bin"}, Trigger::Percent,
                      40, {"INT", "INT"}, true, 130, 1, kDataReports - 1, 2,
                      {"update", "--all", "fw.bin"}},
        InterruptCase{"StationSecondSigint", kSlow, {"station", "fw.bin"}, Trigger::Percent, 30,
                      {"INT", "INT"}, true, 130, kDataReports * 3 / 10, kDataReports - 1}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kelmir
