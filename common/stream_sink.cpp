/*
 * Writes each log line and message text to its own stream as one UTF-8 line, taking one mutex per
 * line, so lines from the dialog's thread and from the worker never interleave. Whether each
 * stream is the journal is decided once, at construction. The first write failure's errno is kept
 * for the owner to read through WriteError.
 */
#include "common/stream_sink.hpp"

#include <cerrno>

#include "common/text.hpp"

namespace kelmir {

StreamSink::StreamSink(std::FILE* logStream, std::FILE* messageStream)
    : logStream_(logStream),
      messageStream_(messageStream),
      logJournal_(ConnectedToJournal(logStream)),
      messageJournal_(ConnectedToJournal(messageStream)) {}

void StreamSink::AppendLog(const std::wstring& line) {
  std::lock_guard lock(mutex_);
  WriteLine(logStream_, line);
}

void StreamSink::ShowMessage(const std::wstring& text) {
  std::lock_guard lock(mutex_);
  WriteLine(messageStream_, text, Priority::Warning);
}

int StreamSink::WriteError() const {
  std::lock_guard lock(mutex_);
  return writeError_;
}

// Called with the lock held.
void StreamSink::WriteLine(std::FILE* stream, const std::wstring& text, Priority priority) {
  const bool journal = (stream == logStream_ && logJournal_) ||
                       (stream == messageStream_ && messageJournal_);
  const std::string bytes = (journal ? JournalPrefix(priority) : "") + WideToUtf8(text) + '\n';
  // Cleared first: fwrite or fflush may fail without setting errno, and then EIO is recorded. Only
  // the first failure is kept; later ones leave it unchanged.
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
                       std::fflush(stream) == 0;
  if (!written && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
}

}  // namespace kelmir
