#pragma once
// The fixture of the window tests on the offscreen platform: a window over a fake bootloader,
// driven as the operator drives it, with the boxes and file dialogs it opens answered.

#include <gtest/gtest.h>

#include <QTest>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/kelmir_dlg.hpp"
#include "config/resources.hpp"
#include "tests/app/window_driver.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/update/fake_bootloader.hpp"

namespace kelmir::test {

using namespace std::chrono_literals;
using Lines = std::vector<std::wstring>;

inline constexpr Buttons kIdle{true, false, true};
inline constexpr Buttons kReady{true, true, true};
inline constexpr Buttons kLocked{false, false, false};

// Holds the device's answers to data reports until opened.
class Gate {
 public:
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
};

// The user's language, for the embedded documents.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* locale) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("LC_ALL", locale, 1);
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
  }
  ~ScopedLocale() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

inline std::string NeutralDocument() {
  const auto bytes = FindResource(kConfigResourceType, kConfigResourceId, kLanguageNeutral);
  return std::string(bytes->begin(), bytes->end());
}

inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

inline Lines Tail(const Lines& lines, std::size_t count) {
  return Lines(lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end());
}

class WindowTest : public ::testing::Test {
 protected:
  void TearDown() override { gate.Open(); }

  // A new device and no boxes seen, for the next case of a table.
  void Reset() {
    controls.reset();
    dialog.reset();
    device = std::make_unique<FakeBootloader>();
    closer.Clear();
  }

  CKelmirDlg& Open(DialogOptions options = {}) {
    controls.reset();
    dialog.reset();
    options.device = device.get();
    dialog = std::make_unique<CKelmirDlg>(std::move(options));
    dialog->show();
    controls.emplace(*dialog);
    return *dialog;
  }

  // Two sections of a few reports each, so that an update takes milliseconds.
  CKelmirDlg& OpenSmall(DialogOptions options = {}, std::vector<std::int32_t> sizes = {64, 32}) {
    Open(std::move(options));
    config = TiledConfig(sizes);
    dialog->Procedures().UseConfiguration(config);
    dialog->Procedures().SetFinishDelay(20ms);
    device->On(Command::Data, [this](const Report&, int) {
      gate.Pass();
      return FakeBootloader::Reply(AcceptedCode(Command::Data));
    });
    return *dialog;
  }

  std::filesystem::path GoodImage() { return dir.Write("good.bin", MakeImage(config)); }

  void Browse(const std::filesystem::path& path) {
    closer.fileChoice = QString::fromStdString(path.string());
    QTest::mouseClick(controls->browseButton, Qt::LeftButton);
  }
  void CancelBrowse() {
    closer.fileChoice.reset();
    QTest::mouseClick(controls->browseButton, Qt::LeftButton);
  }
  // Connect runs off the window's thread: until the window has seen its end.
  void Connect() { EXPECT_TRUE(ClickConnect(*dialog)) << "Connect did not end"; }
  void Update() { QTest::mouseClick(controls->updateButton, Qt::LeftButton); }

  // Browse to a good image and connect: all three buttons enabled.
  void MakeReady() {
    Browse(GoodImage());
    Connect();
    ASSERT_EQ(controls->Enabled(), kReady);
  }

  // Until the worker has ended and the timer has given the buttons back.
  bool WaitForEnd() {
    return WaitUntil(
        [&] { return !dialog->Procedures().WorkerRunning() && !controls->TimerRunning(); });
  }

  Buttons Enabled() const { return controls->Enabled(); }
  Lines Log() const { return controls->Log(); }
  std::vector<QString> BoxTexts() const {
    std::vector<QString> texts;
    for (const auto& box : closer.Boxes()) texts.push_back(box.text);
    return texts;
  }

  ScopedLocale locale{"C.UTF-8"};
  std::unique_ptr<FakeBootloader> device = std::make_unique<FakeBootloader>();
  Gate gate;
  ModalCloser closer;
  TempDir dir;
  UpdaterConfig config;
  std::unique_ptr<CKelmirDlg> dialog;
  std::optional<Controls> controls;
};

}  // namespace kelmir::test
