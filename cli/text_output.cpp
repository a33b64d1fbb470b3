/*
 * Passes everything to the ProgressSink except that, when quiet, each log line only replaces
 * lastLog_. ShowNotice clears that line, and Finish writes it only for a failed run. mutex_ guards
 * lastLog_ because workers log too.
 */
#include "cli/text_output.hpp"

#include "cli/device_surface.hpp"
#include "cli/devices.hpp"

namespace kelmir::cli {

std::unique_ptr<OperatorSurface> TextOutput::ForDevice(const std::wstring& path) {
  return std::make_unique<DeviceSurface>(sink_, path, sink_.AddDevice(path));
}

void TextOutput::AppendLog(const std::wstring& line) {
  if (!quiet_) return sink_.AppendLog(line);
  std::lock_guard lock(mutex_);
  lastLog_ = line;
}

void TextOutput::AppendResult(const std::wstring& line, const ResultSubject& subject) {
  // The journal gets the entry only when not quiet; a nonzero return from SendToJournal falls back
  // to AppendLog, which in quiet mode keeps the line aside.
  if (journal_ && !quiet_ &&
      SendToJournal(ResultJournalFields(line, Priority::Info, subject)) == 0) {
    return;
  }
  AppendLog(line);
}

void TextOutput::ShowMessage(const std::wstring& text) { ShowNotice({text, L"", MessageIcon::Warning}); }

void TextOutput::ShowNotice(const Notice& notice) {
  sink_.ShowNotice(notice);
  std::lock_guard lock(mutex_);
  lastLog_.clear();  // the message tells what the line before it led to
}

void TextOutput::Finish(bool failed) {
  std::lock_guard lock(mutex_);
  if (!quiet_ || !failed || lastLog_.empty()) return;
  sink_.AppendLog(lastLog_);
  lastLog_.clear();
}

void TextOutput::Listed(const HidInterfaceInfo& device) { sink_.AppendLog(ListLine(device)); }

}  // namespace kelmir::cli
