/*
 * Draws a single in-place progress line on the message stream and keeps it apart from other
 * output: each log line, message or notice first erases the line, and the next progress report
 * draws it again. Every write takes the sink's lock, so workers updating several devices can call
 * in at the same time. One device shows percent, bytes, elapsed time and rate. Several devices
 * share one line of name and percent pairs, each registered with AddDevice and updated through the
 * index it returns.
 */
#include "cli/progress_sink.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "common/tick_clock.hpp"
#include "config/image_layout.hpp"

namespace kelmir::cli {
namespace {

// A box's icon, as the journal's priority: a failure that left the device incomplete is an
// error, one that left it whole a warning, a success a notice.
Priority PriorityOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return Priority::Error;
    case MessageIcon::Warning: return Priority::Warning;
    case MessageIcon::Information: return Priority::Notice;
  }
  // Reached only with a value outside the three enumerators the switch covers.
  return Priority::Warning;
}

}  // namespace

ProgressSink::ProgressSink(std::FILE* logStream, std::FILE* messageStream, bool showProgress)
    : StreamSink(logStream, messageStream),
      messageStream_(messageStream),
      showProgress_(showProgress) {}

void ProgressSink::SetTotalBytes(const UpdaterConfig& config) {
  std::lock_guard lock(Lock());
  totalBytes_ = DownloadBytes(config);
}

// Called only with the lock held; does nothing while no line is on screen, so plain output never
// gets stray escape sequences.
void ProgressSink::ClearProgressLine() {
  if (!lineShown_) return;
  // Carriage return to column 0, then erase to end of line, so the next text starts where the
  // progress line was.
  std::fputs("\r\033[K", messageStream_);
  lineShown_ = false;
}

void ProgressSink::AppendLog(const std::wstring& line) {
  std::lock_guard lock(Lock());
  ClearProgressLine();
  WriteLine(LogStream(), line);
}

void ProgressSink::ShowMessage(const std::wstring& text) {
  std::lock_guard lock(Lock());
  ClearProgressLine();
  WriteLine(messageStream_, text, Priority::Warning);
}

void ProgressSink::ShowNotice(const Notice& notice) {
  std::lock_guard lock(Lock());
  ClearProgressLine();
  const Priority priority = PriorityOf(notice.icon);
  WriteLine(messageStream_, notice.line, priority);
  if (!notice.advice.empty()) WriteLine(messageStream_, notice.advice, priority);
}

void ProgressSink::StartTimer() {
  std::lock_guard lock(Lock());
  startTick_ = TickCount();
  writtenBytes_ = 0;
}

void ProgressSink::SetProgress(const Progress& progress) {
  // Checked before taking the lock: showProgress_ is const, so reading it needs none.
  if (!showProgress_) return;
  std::lock_guard lock(Lock());
  writtenBytes_ = progress.written;
  // A report with total 0 keeps the total that SetTotalBytes took from the config.
  if (progress.total > 0) totalBytes_ = progress.total;
  const int position = progress.permille;
  const std::uint32_t now = TickCount();
  // At most one draw per 100 ms, except the first draw and any that reaches the total, so the
  // final figure is shown; the unsigned subtraction stays correct when the tick count wraps.
  if (lineShown_ && now - lastDrawTick_ < 100 && writtenBytes_ < totalBytes_) return;
  lastDrawTick_ = now;
  const std::uint32_t elapsed = now - startTick_;
  // Bytes per millisecond times 1000 gives bytes per second, then divided by 1024: 51200 bytes in
  // 2000 ms gives 25.0 KiB/s.
  const double rate = elapsed == 0 ? 0.0 : static_cast<double>(writtenBytes_) / elapsed * 1000.0 / 1024.0;
  // permille 1000 prints 100.0%; elapsed 125500 ms prints 02:05.500.
  std::fprintf(messageStream_, "\r%5.1f%%  %lld/%lld bytes  %02u:%02u.%03u  %.1f KiB/s\033[K",
               position / 10.0, static_cast<long long>(writtenBytes_),
               static_cast<long long>(totalBytes_), elapsed / 60000, elapsed / 1000 % 60,
               elapsed % 1000, rate);
  std::fflush(messageStream_);
  lineShown_ = true;
}

std::size_t ProgressSink::AddDevice(const std::wstring& path) {
  std::lock_guard lock(Lock());
  const std::string name = WideToUtf8(path);
  // Only the part after the last '/' names the place, so a device path shows as its node; a path
  // with no '/' is shown whole.
  const auto slash = name.rfind('/');
  devices_.push_back({slash == std::string::npos ? name : name.substr(slash + 1), 0});
  return devices_.size() - 1;
}

void ProgressSink::SetDeviceProgress(std::size_t index, int position) {
  if (!showProgress_) return;
  std::lock_guard lock(Lock());
  // An index that AddDevice never returned is ignored.
  if (index >= devices_.size()) return;
  devices_[index].position = position;
  const std::uint32_t now = TickCount();
  // Limited to one draw per 100 ms with no exception for completion; a skipped position is still
  // stored in devices_ and appears at the next draw.
  if (lineShown_ && now - lastDrawTick_ < 100) return;
  lastDrawTick_ = now;
  DrawDevices();
}

void ProgressSink::DrawDevices() {
  std::string line = "\r";
  for (const DevicePlace& d : devices_) {
    // Positions are permille clamped to 0..1000, so 1234 shows as 100.0% and -5 as 0.0%.
    line += FormatNarrow("%s %5.1f%%  ", d.name.c_str(), std::clamp(d.position, 0, 1000) / 10.0);
  }
  line += "\033[K";
  std::fputs(line.c_str(), messageStream_);
  std::fflush(messageStream_);
  lineShown_ = true;
}

}  // namespace kelmir::cli
