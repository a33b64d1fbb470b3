#pragma once
// SIGINT, SIGTERM and SIGHUP as events of the window's thread (a logout, a kill, Ctrl-C in the
// terminal that started it): the signals are blocked in every thread and read from a signalfd,
// so no code runs in signal context.

#include <functional>
#include <memory>

#include <QObject>
#include <QSocketNotifier>

namespace kelmir {

// Call first in main's thread, before any other thread starts: the threads inherit the mask.
void BlockStopSignals();

class StopSignalNotifier : public QObject {
 public:
  // Calls onSignal with the signal's number on this object's thread.
  explicit StopSignalNotifier(std::function<void(int)> onSignal);
  ~StopSignalNotifier() override;
  StopSignalNotifier(const StopSignalNotifier&) = delete;
  StopSignalNotifier& operator=(const StopSignalNotifier&) = delete;

 private:
  void OnReadable();

  int fd_ = -1;
  std::function<void(int)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kelmir
