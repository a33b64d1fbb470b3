/*
 * Runs the updater against a fake bootloader and a recording sink, which keeps log lines, message
 * boxes, progress values and timer events in order. The fixture gives one updater a tiled layout
 * of two sections, 0x40 and 0x20 bytes, with zero finish delay. Most tests follow the same path:
 * browse a verified image, clear the sink, start the update, reap the worker with FinishWorker,
 * then check the outcome, the events and the reports the fake received. In each report, byte 3 is
 * the command code, bytes 4-7 a big-endian address, bytes 8-9 a sequence number and bytes 10-25
 * sixteen image bytes. Failures come from per-command handlers on the fake that reply with a
 * refusal code.
 */
#include "update/updater.hpp"

#include <gtest/gtest.h>

#include "common/catalog.hpp"

#include <future>

#include "common/text.hpp"
#include "history/history_store.hpp"
#include "image/image_hash.hpp"
#include "tests/support/bounded_wait.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/update/fake_bootloader.hpp"

namespace kelmir {
namespace {

using Lines = std::vector<std::wstring>;
using test::FakeBootloader;

// Reaps the worker. One that never ends would hang the updater's destructor too, so the test
// program ends with a message instead.
void FinishWorker(Updater& updater) {
  if (!test::PollUntil([&] { return !updater.WorkerRunning(); })) {
    test::Stuck("the update worker did not end");
  }
  // Joining only after WorkerRunning turned false means this join can't block.
  updater.JoinWorker();
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : updater(device, surface) {
    // Two sections of 0x40 and 0x20 bytes make a 0x60-byte image, sent as 4 + 2 = 6 data reports
    // of 16 bytes.
    UpdaterConfig config = test::TiledConfig({0x40, 0x20});
    // Under this count the full-update test expects the sequence numbers to cycle 0, 1.
    config.blockCount = 2;
    updater.UseConfiguration(config);
    // Without a zero delay each finished update would keep the worker alive before it ends.
    updater.SetFinishDelay(std::chrono::milliseconds(0));
  }

  ImageState Browse(const std::vector<std::uint8_t>& bytes) {
    // Every image is written as fw.bin, the name the log lines and the history record expect.
    return updater.Browse(dir.Write("fw.bin", bytes).string());
  }
  void LoadGoodImage() {
    ASSERT_EQ(Browse(test::MakeImage(updater.Config())), ImageState::Verified);
    // Clearing here leaves only the update's own events for the expectations that follow.
    surface.Clear();
  }
  void RunUpdate() {
    ASSERT_TRUE(updater.StartUpdate());
    FinishWorker(updater);
  }
  // The same refusal is given on every reception, so the updater exhausts its retries, three sends
  // per command in these tests.
  static std::optional<Report> Refuse(Command c) { return FakeBootloader::Reply(RefusedCode(c)); }

  // Declared before updater, so dir, device and surface are built before it and destroyed after
  // it.
  test::TempDir dir;
  FakeBootloader device;
  test::RecordingSink surface;
  Updater updater;
};

// Only '/' separates: "/no/such dir\x.bin" is logged as "such dir\x.bin", keeping the backslash.
TEST_F(UpdaterTest, BrowseLogsTheNameAfterTheLastSlash) {
  EXPECT_EQ(Browse(test::MakeImage(updater.Config())), ImageState::Verified);
  EXPECT_EQ(surface.Events(), (Lines{L"log: Open fw.bin", L"update: off", L"log: Verify bin file",
                                     L"log: Bin verify passed"}));
  surface.Clear();
  EXPECT_EQ(updater.Browse("/no/such dir\\x.bin"), ImageState::LoadFailed);
  EXPECT_EQ(surface.Events(),
            (Lines{L"log: Open such dir\\x.bin", L"update: off",
                   L"box: Can't open file\n\nThe file such dir\\x.bin can't be opened: No such "
                   L"file or directory."}));
  EXPECT_EQ(updater.Image().Length(), 0);  // the good image is gone
}

// A name can't forge the lines that follow it.
TEST_F(UpdaterTest, BrowseShowsControlsOfTheNameEscaped) {
  // A one-byte file fails verification on size: the layout asks for 0x60 bytes and the file has
  // 0x000001.
  const auto path = dir.Write("a\nBin verify passed\nb.bin", std::string("x"));
  EXPECT_EQ(updater.Browse(path.string()), ImageState::VerifyFailed);
  EXPECT_EQ(surface.Events(),
            (Lines{L"log: Open a\\nBin verify passed\\nb.bin", L"update: off",
                   L"log: Verify bin file",
                   L"log: Error : Bin size error, requeset 0x000060, bin file is 0x000001"}));
}

// Walks four refusals: no device, denied access, a denied path holding control characters, and a
// device that refuses Start.
TEST_F(UpdaterTest, ConnectFailures) {
  device.openResult = OpenResult::NotFound;
  EXPECT_FALSE(updater.Connect());
  // The box says what to do; the log keeps the fixed line alone.
  EXPECT_EQ(surface.Events(),
            (Lines{L"box: Can't find device, Please connect device!\n\nNo device in upgrade mode "
                   L"was found. Nothing was written to the device. Start it in upgrade mode, "
                   L"holding its mode key as the instructions say, then connect again.",
                   L"log: Can't find device"}));
  EXPECT_TRUE(device.Written().empty());

  surface.Clear();
  device.openResult = OpenResult::AccessDenied;
  EXPECT_FALSE(updater.Connect());
  // The specified texts first; then the same explanation in the box and, in lines that fit,
  // in the log.
  const Lines events = surface.Events();
  // At least the box, the fixed log line and one explanation line.
  ASSERT_GE(events.size(), 4u);
  const std::wstring box = L"box: Can't find device, Please connect device!\n\n";
  ASSERT_TRUE(events[0].starts_with(box)) << events[0];
  EXPECT_EQ(events[1], L"log: Can't find device");
  const std::wstring why = events[0].substr(box.size());
  std::wstring logged;
  for (std::size_t i = 2; i < events.size(); ++i) {
    ASSERT_TRUE(events[i].starts_with(L"log: "));
    // The 5 skips "log: ", so each wrapped piece holds at most 90 characters.
    EXPECT_LE(events[i].size() - 5, 90u) << events[i];
    // Joining with one space restores the box text only if the wrapping broke the text at single
    // spaces.
    logged += (logged.empty() ? L"" : L" ") + events[i].substr(5);
  }
  EXPECT_EQ(logged, why) << "the log holds the whole text";
  for (const wchar_t* part : {L"/dev/hidraw3", L"no permission", L"administrator",
                              L"kelmir-cli package", L"plug it in again"}) {
    EXPECT_NE(why.find(part), std::wstring::npos) << part;
  }
  EXPECT_EQ(surface.Notices().at(0).icon, MessageIcon::Warning);

  surface.Clear();
  // The escape and newline come back as \x1b and \n, so a device path can't clear the screen or
  // add lines of its own.
  device.deniedPath = "/dev/hid\x1b[2Jraw\n3";
  EXPECT_FALSE(updater.Connect());
  ASSERT_GE(surface.Lines().size(), 2u);
  EXPECT_TRUE(surface.Lines()[1].starts_with(L"The updater can't use the device /dev/hid\\x1b[2Jraw\\n3"));

  surface.Clear();
  device.openResult = OpenResult::Opened;
  // Three refused attempts give three log lines; then the final line appears in the log and in the
  // box.
  device.On(Command::Start, [](const Report&, int) { return Refuse(Command::Start); });
  EXPECT_FALSE(updater.Connect());
  EXPECT_EQ(surface.Events(),
            (Lines{L"log: Can't enter into upgrade mode(360)",
                   L"log: Can't enter into upgrade mode(360)",
                   L"log: Can't enter into upgrade mode(360)",
                   L"log: Device is not in upgrade mode(411)",
                   L"box: Device is not in upgrade mode(411)\n\nThe device refused what it "
                   L"was sent. Nothing was written to the device. Put it into upgrade mode as "
                   L"the instructions say, then connect again."}));
}

// Six data reports cover addresses 0 to 80 in steps of 16 across both sections; with the erase and
// end reports that is 8 in all.
TEST_F(UpdaterTest, FullUpdateWritesEverySectionInOrder) {
  LoadGoodImage();
  RunUpdate();
  EXPECT_EQ(updater.Outcome(), UpdateOutcome::Succeeded);
  EXPECT_FALSE(updater.Updating());
  EXPECT_EQ(surface.Events(), (Lines{L"timer", L"log: Update complete", L"box: Update complete",
                                     L"update: on"}));
  const auto data = device.Written(Command::Data);
  ASSERT_EQ(data.size(), 6u);
  const std::vector<std::uint8_t> image(updater.Image().View().begin(), updater.Image().View().end());
  const std::uint32_t addresses[] = {0, 16, 32, 48, 64, 80};
  const std::uint16_t sequences[] = {0, 1, 0, 1, 0, 1};
  for (std::size_t i = 0; i < data.size(); ++i) {
    const Report& r = data[i];
    // Big-endian address from bytes 4-7.
    EXPECT_EQ(r[4] << 24 | r[5] << 16 | r[6] << 8 | r[7], addresses[i]);
    EXPECT_EQ(r[8] << 8 | r[9], sequences[i]);
    EXPECT_TRUE(std::equal(r.begin() + 10, r.begin() + 26, image.begin() + 16 * i));
  }
  // Erase first, end last, nothing else.
  const auto all = device.Written();
  EXPECT_EQ(all.front()[3], 0xC1);
  EXPECT_EQ(all.back()[3], 0xC3);
  EXPECT_EQ(all.size(), 8u);
  // Each section gets half of 1000: the first spreads 500 over 4 reports (125 each) and the second
  // 500 over 2 (250 each), giving 500, then 750 and 1000.
  EXPECT_EQ(surface.Progress(), (std::vector<int>{125, 250, 375, 500, 750, 1000}));
}

// With version checking on, the version is asked for with the Start command after the data.
// Without Connect, that is the only Start sent.
TEST_F(UpdaterTest, VersionReadBack) {
  UpdaterConfig withVersion = updater.Config();
  withVersion.checkDeviceVersion = true;
  updater.UseConfiguration(withVersion);
  LoadGoodImage();
  device.versions = {2, 0};
  RunUpdate();
  const Lines lines = surface.Lines();
  EXPECT_EQ(lines, (Lines{L"New Device Version: FW 2-0", L"Update complete, new version is FW 2-0"}));
  EXPECT_EQ(device.Written().back()[3], 0xC3);
  EXPECT_EQ(device.Written(Command::Start).size(), 1u);
}

// Each case makes one command refuse: three retry lines, then a final line that also goes to an
// error box, whose advice names the state the device is left in.
TEST_F(UpdaterTest, FailureEndingsSendNothingMore) {
  struct Case {
    const char* name;
    Command command;
    Lines lines;
    Text state;  // what the box says the device is left in
  };
  const Case cases[] = {
      {"erase", Command::Erase,
       {L"Can't erase mcu(1075)", L"Can't erase mcu(1075)", L"Can't erase mcu(1075)",
        L"Device Erase Flash Error(1113)"},
       Text::StateMaybeErased},
      {"data", Command::Data,
       {L"Can't write data(1214)", L"Can't write data(1214)", L"Can't write data(1214)",
        L"Device Download Data Error(1252)"},
       Text::StatePartlyWritten},
      {"get version", Command::Start,
       {L"Can't get version(1312)", L"Can't get version(1312)", L"Can't get version(1312)",
        L"Write get version code fail(1363)"},
       Text::StateNotEnded},
      {"end", Command::End,
       {L"New Device Version: FW 3-17", L"Can't enter into end mode(1415)",
        L"Can't enter into end mode(1415)", L"Can't enter into end mode(1415)",
        L"Write end code fail(1453)"},
       Text::StateNotEnded},
  };
  for (const Case& c : cases) {
    // A fresh fake and sink per case, so one case's handler and reports don't leak into the next.
    FakeBootloader fresh;
    test::RecordingSink sink;
    Updater u(fresh, sink);
    UpdaterConfig withVersion = updater.Config();
    withVersion.checkDeviceVersion = true;
    u.UseConfiguration(withVersion);
    u.SetFinishDelay(std::chrono::milliseconds(0));
    ASSERT_EQ(u.Browse(dir.Write("f.bin", test::MakeImage(u.Config())).string()),
              ImageState::Verified);
    sink.Clear();
    // Capturing c by reference holds, since fresh and its handler end with this iteration.
    fresh.On(c.command, [&](const Report&, int) { return Refuse(c.command); });
    ASSERT_TRUE(u.StartUpdate());
    FinishWorker(u);
    EXPECT_EQ(u.Outcome(), UpdateOutcome::Failed) << c.name;
    EXPECT_EQ(sink.Lines(), c.lines) << c.name;
    EXPECT_EQ(sink.Messages(), Lines{c.lines.back()}) << c.name;
    const std::vector<Notice> boxes = sink.Notices();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, MessageIcon::Error) << c.name;
    EXPECT_EQ(boxes[0].advice, Paragraph({Tr(Text::CauseRefused), Tr(c.state),
                                          Tr(Text::DoUpdateAgain)}))
        << c.name;
    EXPECT_FALSE(u.Updating());
    // The failing command was the last thing sent, three times.
    const auto written = fresh.Written();
    ASSERT_GE(written.size(), 3u);
    // The last three reports all carry the refused command byte.
    for (std::size_t i = written.size() - 3; i < written.size(); ++i) {
      EXPECT_EQ(written[i][3], static_cast<std::uint8_t>(c.command)) << c.name;
    }
    // An erase refusal stops before any data. A data refusal sends the first data report three
    // times. Refusing the version request or End comes after all 6 data reports.
    EXPECT_EQ(fresh.Written(Command::Data).size(), c.command == Command::Erase ? 0u
                                                   : c.command == Command::Data ? 3u
                                                                                : 6u);
  }
}

// Only one reception of a data report goes unanswered. The updater logs one failed read, sends
// that report again byte for byte, and still completes: 6 + 1 = 7 data reports.
TEST_F(UpdaterTest, ARetriedDataReportIsResentUnchanged) {
  LoadGoodImage();
  device.On(Command::Data, [](const Report&, int reception) -> std::optional<Report> {
    if (reception == 2) return std::nullopt;
    return FakeBootloader::Reply(0xF2);
  });
  RunUpdate();
  EXPECT_EQ(surface.Lines(), (Lines{L"Read data reply fail(1203)", L"Update complete"}));
  const auto data = device.Written(Command::Data);
  ASSERT_EQ(data.size(), 7u);
  EXPECT_EQ(data[1], data[2]);
}

TEST_F(UpdaterTest, BytesPastTheImageAreSentAsErasedFlash) {
  // A section that ends 8 bytes into its last report, at the image's end.
  updater.UseConfiguration(test::TiledConfig({0x28}));
  LoadGoodImage();
  RunUpdate();
  const auto data = device.Written(Command::Data);
  ASSERT_EQ(data.size(), 3u);
  const std::vector<std::uint8_t> image(updater.Image().View().begin(), updater.Image().View().end());
  EXPECT_TRUE(std::equal(data[2].begin() + 10, data[2].begin() + 18, image.begin() + 32));
  EXPECT_TRUE(std::all_of(data[2].begin() + 18, data[2].begin() + 26,
                          [](std::uint8_t b) { return b == 0xFF; }));
}

// With no sections and a 4-byte image, only the erase and end reports are sent, and no progress is
// reported.
TEST_F(UpdaterTest, NoSectionsStillErasesAndEnds) {
  UpdaterConfig noSections = test::TiledConfig({});
  noSections.binSize = 4;
  updater.UseConfiguration(noSections);
  ASSERT_EQ(Browse({1, 2, 3, 4}), ImageState::Verified);
  surface.Clear();
  RunUpdate();
  EXPECT_EQ(surface.Lines(), Lines{L"Update complete"});
  EXPECT_TRUE(surface.Progress().empty());
  EXPECT_EQ(device.Written().size(), 2u);
}

// The shares of the shipped layout add up to 999.99...: a complete download is still 1000.
TEST_F(UpdaterTest, ProgressOfTheShippedLayoutEndsAt1000) {
  updater.UseConfiguration(test::NeutralConfig());
  LoadGoodImage();
  RunUpdate();
  const auto progress = surface.Progress();
  ASSERT_EQ(progress.size(), 0x2D000u / 16);
  EXPECT_EQ(progress.back(), 1000);
  EXPECT_EQ(progress[progress.size() - 2], 999);
  EXPECT_EQ(surface.Bytes().back(), 0x2D000);
  EXPECT_EQ(surface.Total(), 0x2D000);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// The gate holds the worker before it reads the erase reply, so a second start is tried while the
// first update is surely running.
TEST_F(UpdaterTest, ASecondStartWhileTheWorkerRunsIsRefusedAtOnce) {
  LoadGoodImage();
  test::Gate gate;
  gate.Close();
  // Pass blocks while the gate is closed.
  device.beforeRead = [&] { gate.Pass(); };
  ASSERT_TRUE(updater.StartUpdate());
  ASSERT_TRUE(test::PollUntil([&] { return device.Written().size() == 1; }))
      << "the erase report was never written";

  // On its own thread: a start that waits for the running worker would wait for the gate.
  auto second = std::async(std::launch::async, [&] { return updater.StartUpdate(); });
  const bool returned = second.wait_for(test::kStuckAfter / 3) == std::future_status::ready;
  const auto writtenWhileHeld = device.Written();
  // Opened before any expectation, so a failing check can't leave the worker or the async start
  // blocked on the gate.
  gate.Open();
  EXPECT_TRUE(returned) << "the second start waited for the running worker";
  EXPECT_FALSE(second.get());
  FinishWorker(updater);

  ASSERT_EQ(writtenWhileHeld.size(), 1u);
  EXPECT_EQ(writtenWhileHeld[0][3], static_cast<std::uint8_t>(Command::Erase));
  // The refused start sent nothing: a single erase in all.
  EXPECT_EQ(device.Written(Command::Erase).size(), 1u);
  EXPECT_EQ(updater.Outcome(), UpdateOutcome::Succeeded);
  EXPECT_EQ(surface.Lines(), Lines{L"Update complete"});
}

// Sees the start tick as the timer starts: the first tick must measure from this update.
class TickAtTimerStart : public test::RecordingSink {
 public:
  // Reads the tick at the moment the timer starts. The field is atomic because StartTimer may run
  // on another thread than the test's reads.
  void StartTimer() override {
    seen.store(updater->StartTick());
    RecordingSink::StartTimer();
  }
  const Updater* updater = nullptr;
  std::atomic<std::uint32_t> seen{0};
};

TEST_F(UpdaterTest, StartTickIsRecordedBeforeTheTimerStarts) {
  TickAtTimerStart sink;
  Updater u(device, sink);
  sink.updater = &u;
  u.UseConfiguration(updater.Config());
  u.SetFinishDelay(std::chrono::milliseconds(0));
  ASSERT_EQ(u.Browse(dir.Write("f.bin", test::MakeImage(u.Config())).string()),
            ImageState::Verified);
  sink.Clear();
  // Taken before the start: the recorded tick must come no earlier, and within a minute.
  const std::uint32_t before = TickCount();
  ASSERT_TRUE(u.StartUpdate());
  FinishWorker(u);
  // Equal after the run, so the tick was not set again once the timer had started.
  EXPECT_EQ(sink.seen.load(), u.StartTick());
  // Unsigned: a tick counter that wrapped since `before` still gives a small difference.
  EXPECT_LE(sink.seen.load() - before, 60000u);
  EXPECT_EQ(sink.Events().front(), L"timer");
}

// The window's path: Connect, then Update; the record joins them.
TEST_F(UpdaterTest, EveryUpdateIsRecordedWithItsImageAndVersions) {
  const std::string path = (dir.Path() / "history.sqlite3").string();
  const UpdateHistory history("kelmir", path);
  updater.SetHistory(&history);
  LoadGoodImage();
  device.versions = {3, 17};
  ASSERT_TRUE(updater.Connect());
  RunUpdate();
  device.On(Command::Data, [](const Report&, int) { return Refuse(Command::Data); });
  RunUpdate();

  // A separate store reads back what the updater wrote.
  HistoryStore store(path);
  // The indices used below show records come newest first: the failed update at 0.
  const auto records = store.Query({});
  ASSERT_TRUE(records) << store.Error();
  ASSERT_EQ(records->size(), 2u);
  const UpdateRecord& failed = (*records)[0];
  const UpdateRecord& updated = (*records)[1];
  EXPECT_TRUE(updated.succeeded);
  EXPECT_EQ(updated.frontEnd, "kelmir");
  EXPECT_EQ(updated.imageName, "fw.bin");
  EXPECT_EQ(updated.imageSize, updater.Image().Length());
  EXPECT_EQ(updated.imageSha256, Sha256Hex(updater.Image().View()));
  EXPECT_EQ(updated.versionsBefore, "3-17");
  EXPECT_LE(updated.startedAt, updated.endedAt);
  EXPECT_FALSE(failed.succeeded);
  EXPECT_EQ(failed.failure, "Device Download Data Error(1252)");
  // The number is the one in parentheses of the failure text.
  EXPECT_EQ(failed.failureNumber, 1252);
  EXPECT_FALSE(failed.interrupted);
  // No Connect since the first update: the device may have changed since.
  EXPECT_EQ(failed.versionsBefore, std::nullopt);
  EXPECT_EQ(records->size(), 2u);
}

// A history that can't be written costs one line, before the last one, and never the update.
TEST_F(UpdaterTest, AnUnwritableHistoryOnlyWarns) {
  // A directory at the database path makes every write fail.
  const std::filesystem::path path = dir.Path() / "history.sqlite3";
  std::filesystem::create_directories(path);
  const UpdateHistory history("kelmir", path.string());
  updater.SetHistory(&history);
  LoadGoodImage();
  RunUpdate();
  EXPECT_EQ(updater.Outcome(), UpdateOutcome::Succeeded);
  const Lines lines = surface.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(L"Warning: the update history was not written to " +
                                   path.wstring() + L": " + path.wstring() + L" is a folder, not a regular file"))
      << lines[0];
  EXPECT_EQ(lines[1], L"Update complete");
}

}  // namespace
}  // namespace kelmir
