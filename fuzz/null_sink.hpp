/*
 * An event sink that drops every log line and message, keeping only a running total of their
 * lengths.
 */
#pragma once

#include "common/sink.hpp"

namespace kelmir::fuzz {

class NullSink : public EventSink {
 public:
  void AppendLog(const std::wstring& line) override { total_ += line.size(); }
  void ShowMessage(const std::wstring& text) override { total_ += text.size(); }

 private:
  std::size_t total_ = 0;
};

}  // namespace kelmir::fuzz
