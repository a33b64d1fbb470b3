// What a window's updater knows of its device after each ending, and what the next box and the
// close question say with it.

#include "update/known_device.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "common/catalog.hpp"
#include "common/text.hpp"
#include "tests/support/bounded_wait.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/update/fake_bootloader.hpp"
#include "update/updater.hpp"

namespace kelmir {
namespace {

using test::FakeBootloader;
using DeviceSetup = std::function<void(FakeBootloader&)>;

std::optional<Report> Silent(const Report&, int) { return std::nullopt; }
std::optional<Report> RefuseErase(const Report&, int) {
  return FakeBootloader::Reply(RefusedCode(Command::Erase));
}

class KnownDeviceTest : public ::testing::Test {
 protected:
  KnownDeviceTest() {
    config = test::TiledConfig({0x40, 0x20});
    config.blockCount = 2;
    image = dir.Write("fw.bin", test::MakeImage(config)).string();
  }
  test::TempDir dir;
  UpdaterConfig config;
  std::string image;
};

bool Has(const std::wstring& text, Text part) { return text.find(Tr(part)) != std::wstring::npos; }

// An ending, then an Update or a Connect of a device in another state: the second box and the
// close question say at least what the first ending left.
TEST_F(KnownDeviceTest, BoxesAndTheCloseQuestionNeverSayLessThanIsKnown) {
  struct Case {
    const char* name;
    DeviceSetup first;      // the device during the first update
    bool firstConnect;  // the first is a Connect instead
    DeviceSetup then;       // the device afterwards
    bool thenUpdate;  // then an Update; otherwise a Connect
    Text said;        // the second box says this of the device...
    std::optional<Text> unsaid;   // ...and not this
    std::optional<Text> question;  // the close question's state, if one is asked
  };
  const DeviceSetup fine = [](FakeBootloader&) {};
  const DeviceSetup unplugged = [](FakeBootloader& d) { d.failWritesOf = Command::Data; };
  const DeviceSetup gone = [](FakeBootloader& d) { d.failWritesOf = Command::Erase; };
  const DeviceSetup absent = [](FakeBootloader& d) { d.openResult = OpenResult::NotFound; };
  const DeviceSetup silentStart = [](FakeBootloader& d) { d.On(Command::Start, Silent); };
  const DeviceSetup silentData = [](FakeBootloader& d) { d.On(Command::Data, Silent); };
  const DeviceSetup refusedErase = [](FakeBootloader& d) { d.On(Command::Erase, RefuseErase); };
  const std::vector<Case> cases = {
      {"success, then the device left", fine, false, gone, true, Text::StateLeftAfterUpdate,
       Text::StateMaybeErased, std::nullopt},
      {"unplugged, Update again while gone", unplugged, false, gone, true, Text::StatePartlyWritten,
       Text::StateMaybeErased, Text::StatePartlyWritten},
      {"unplugged, Connect silent", unplugged, false, silentStart, false, Text::StatePartlyWritten,
       Text::StateNothingWritten, Text::StatePartlyWritten},
      {"silent in the download, erase refused", silentData, false, refusedErase, true,
       Text::StatePartlyWritten, Text::StateMaybeErased, Text::StatePartlyWritten},
      {"erase refused, then again", refusedErase, false, refusedErase, true, Text::StateMaybeErased,
       std::nullopt, Text::StateMaybeErased},
      {"erase refused, then the device left", refusedErase, false, gone, true, Text::StateMaybeErased,
       std::nullopt, Text::StateMaybeErased},
      {"success, then Connect silent", fine, false, silentStart, false, Text::StateNothingWritten,
       std::nullopt, std::nullopt},
      {"absent, then the erase refused", absent, true, refusedErase, true, Text::StateMaybeErased,
       std::nullopt, Text::StateMaybeErased},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBootloader fresh;
    test::RecordingSink sink;
    Updater u(fresh, sink);
    u.UseConfiguration(config);
    u.SetFinishDelay(std::chrono::milliseconds(0));
    ASSERT_EQ(u.Browse(image), ImageState::Verified);
    const auto run = [&] {
      ASSERT_TRUE(u.StartUpdate());
      ASSERT_TRUE(test::PollUntil([&] { return !u.WorkerRunning(); }));
      u.JoinWorker();
    };
    c.first(fresh);
    if (c.firstConnect) {
      EXPECT_FALSE(u.Connect());
    } else {
      run();
    }
    fresh.failWritesOf.reset();
    fresh.openResult = OpenResult::Opened;
    c.then(fresh);
    if (c.thenUpdate) {
      run();
    } else {
      EXPECT_FALSE(u.Connect());
    }
    const auto notices = sink.Notices();
    ASSERT_FALSE(notices.empty());
    const std::wstring advice = notices.back().advice;
    EXPECT_TRUE(Has(advice, c.said)) << WideToUtf8(advice);
    if (c.unsaid) {
      EXPECT_FALSE(Has(advice, *c.unsaid)) << WideToUtf8(advice);
    }
    if (c.question) {
      EXPECT_EQ(u.DeviceState(), Tr(*c.question));
    } else {
      EXPECT_EQ(u.DeviceState(), L"");
    }
  }
}

}  // namespace
}  // namespace kelmir
