// main() of the window tests: a QApplication on the offscreen platform unless told otherwise, with
// settings kept in a directory of its own, never in the user's, and a watchdog that ends a test
// whose thread has stopped serving events.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform says so on every fixed-size window; nothing to act on.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  defaultHandler(type, context, message);
}

using Clock = std::chrono::steady_clock;

// A test runs on the thread that serves the window's events, and every wait of the window tests
// serves them. Events unserved for a minute mean a stuck thread (a join that waits for the event
// loop, a modal loop nobody closes): the program ends naming the test, before CTest's time-out.
class EventLoopWatchdog : public ::testing::EmptyTestEventListener {
 public:
  static constexpr std::chrono::seconds kLimit{60};

  EventLoopWatchdog() : thread_([this] { Watch(); }) {}
  ~EventLoopWatchdog() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  EventLoopWatchdog(const EventLoopWatchdog&) = delete;
  EventLoopWatchdog& operator=(const EventLoopWatchdog&) = delete;

  void Beat() { lastBeat_.store(Clock::now()); }
  void OnTestStart(const ::testing::TestInfo& info) override {
    Beat();
    std::lock_guard lock(mutex_);
    test_ = std::string(info.test_suite_name()) + "." + info.name();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard lock(mutex_);
    test_.clear();
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
      if (test_.empty() || Clock::now() - lastBeat_.load() < kLimit) continue;
      std::fprintf(stderr, "%s: stuck: no event served for %lld s; ending the test program\n",
                   test_.c_str(), static_cast<long long>(kLimit.count()));
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }

  std::atomic<Clock::time_point> lastBeat_{Clock::now()};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string test_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest exists
};

// A fresh directory for this run: settings always, the runtime directory when none is set
// (Qt warns on every start without one).
std::filesystem::path PrivateDirectories() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelmir-qt-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const std::filesystem::path dir = pattern;
  std::filesystem::create_directory(dir / "config");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  if (getenv("XDG_RUNTIME_DIR") == nullptr) {
    std::filesystem::create_directory(dir / "runtime");
    chmod((dir / "runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  }
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  defaultHandler = qInstallMessageHandler(QuietHandler);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::filesystem::path dir = PrivateDirectories();
  if (dir.empty()) {
    std::fprintf(stderr, "can't make a directory for the settings\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    QApplication application(argc, argv);
    auto watchdog = std::make_unique<EventLoopWatchdog>();
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&watchdog] { watchdog->Beat(); });
    heartbeat.start(100);
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(watchdog.get());
    result = RUN_ALL_TESTS();
    listeners.Release(watchdog.get());
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
