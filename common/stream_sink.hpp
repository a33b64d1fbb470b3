#pragma once
// Operator surface over two byte streams: log lines to one, message texts to the other,
// each as one UTF-8 line, flushed at once; on a stream that is systemd's journal, each line
// carries its priority.

#include <cstdio>
#include <mutex>

#include "common/journal_stream.hpp"
#include "common/sink.hpp"

namespace kelmir {

class StreamSink : public OperatorSurface {
 public:
  StreamSink(std::FILE* logStream, std::FILE* messageStream);
  void AppendLog(const std::wstring& line) override;
  void ShowMessage(const std::wstring& text) override;
  void EnableUpdate(bool) override {}
  void SetProgress(const Progress&) override {}
  void StartTimer() override {}

  // The errno of the first line that could not be written to either stream, 0 while none failed.
  // A failed line never stops the procedure that reports it; the owner decides at the end.
  int WriteError() const;

 protected:
  void WriteLine(std::FILE* stream, const std::wstring& text, Priority priority = Priority::Info);
  std::mutex& Lock() { return mutex_; }
  std::FILE* LogStream() const { return logStream_; }

 private:
  std::FILE* logStream_;
  std::FILE* messageStream_;
  const bool logJournal_;
  const bool messageJournal_;
  mutable std::mutex mutex_;
  int writeError_ = 0;  // guarded by mutex_
};

}  // namespace kelmir
