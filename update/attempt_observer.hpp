#pragma once
// The events of one update attempt, in order: lines, the device it is made on, its Connect, its
// progress, and its end, exactly once. The window, the tool's text and JSON, and the history
// are observers; none of them runs the protocol.

#include <mutex>
#include <string>

#include "common/sink.hpp"
#include "device/selection.hpp"
#include "update/known_device.hpp"
#include "update/update_result.hpp"

namespace kelmir {

struct AttemptEnd {
  UpdateResult result;
  // The line that closes the attempt for the operator (logged and shown); empty when its lines
  // were told already (a failed Connect) or belong to the run (a stop before the erase).
  std::wstring closingLine;
  HidInterfaceInfo device;  // as far as known: the selection, the opened interface
  bool deviceTried = false;  // a Connect was made, or the attempt was handed its device
  bool abandoned = false;    // ended by Abandon: the process may end right after
  bool connectOnly = false;  // the attempt was a Connect alone
};

class AttemptObserver {
 public:
  virtual ~AttemptObserver() = default;
  virtual void OnLog(const std::wstring& line) { (void)line; }
  // A box's text: its line, with the advice that goes with it if any.
  virtual void OnMessage(const Notice& notice) { (void)notice; }
  // The device the attempt goes to, once chosen.
  virtual void OnDevice(const HidInterfaceInfo& device) { (void)device; }
  virtual void OnConnected(const HidInterfaceInfo& device, const std::wstring& versions) {
    (void)device;
    (void)versions;
  }
  // The erase is about to go out: the elapsed time runs from here.
  virtual void OnStarted() {}
  virtual void OnProgress(const Progress& progress) { (void)progress; }
  virtual void OnEnded(const AttemptEnd& end) { (void)end; }
};

// Whose words a surface's advice uses: the window's buttons, or the command line's commands.
enum class Front { Window, CommandLine };

// An operator surface as an observer: the lines, the timer, the progress, and the closing line
// with Update enabled again after a success. It keeps what the attempts it saw tell of the
// device, so that a later box never says less.
class SurfaceObserver : public AttemptObserver {
 public:
  explicit SurfaceObserver(OperatorSurface& surface, Front front = Front::Window)
      : surface_(surface), front_(front) {}
  void OnLog(const std::wstring& line) override { surface_.AppendLog(line); }
  void OnMessage(const Notice& notice) override { surface_.ShowNotice(notice); }
  void OnStarted() override { surface_.StartTimer(); }
  void OnProgress(const Progress& progress) override { surface_.SetProgress(progress); }
  // The closing line, logged, then shown with what it means for the device.
  void OnEnded(const AttemptEnd& end) override;

  // The device as the attempts so far left it; any thread.
  KnownDevice Known() const;

 private:
  OperatorSurface& surface_;
  Front front_;
  mutable std::mutex knownMutex_;
  KnownDevice known_;
};

}  // namespace kelmir
