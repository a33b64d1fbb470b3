#include "common/stream_sink.hpp"

#include "common/text.hpp"

namespace kelmir {

StreamSink::StreamSink(std::FILE* logStream, std::FILE* messageStream)
    : logStream_(logStream), messageStream_(messageStream) {}

void StreamSink::AppendLog(const std::wstring& line) {
  std::lock_guard lock(mutex_);
  WriteLine(logStream_, line);
}

void StreamSink::ShowMessage(const std::wstring& text) {
  std::lock_guard lock(mutex_);
  WriteLine(messageStream_, text);
}

void StreamSink::WriteLine(std::FILE* stream, const std::wstring& text) {
  const std::string bytes = WideToUtf8(text) + '\n';
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace kelmir
