/*
 * Checks the errno a StreamSink keeps after writing one log line and one message: zero when both
 * streams take their text, otherwise the error of the first write that failed. The streams are
 * real files that fail in known ways: /dev/full, a pipe with no reader, and /dev/null, which takes
 * everything.
 */
#include "common/stream_sink.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

namespace kelmir {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stream whose reader is gone: writes fail with EPIPE once SIGPIPE is ignored.
File BrokenPipe() {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  // Closing the read end leaves the pipe without a reader.
  close(fds[0]);
  return File(fdopen(fds[1], "w"));
}

TEST(StreamSink, KeepsTheFirstWriteErrorAndGoesOn) {
  // Without this, a write to the broken pipe would end the test process with SIGPIPE instead of
  // failing with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  File full(std::fopen("/dev/full", "w"));
  File broken = BrokenPipe();
  File null(std::fopen("/dev/null", "w"));
  ASSERT_TRUE(full && broken && null);
  struct Case {
    const char* name;
    std::FILE* log;
    std::FILE* messages;
    int error;
  };
  const Case cases[] = {
      {"written", null.get(), null.get(), 0},
      {"full log", full.get(), null.get(), ENOSPC},
      {"reader gone", broken.get(), null.get(), EPIPE},
      {"full message stream", null.get(), full.get(), ENOSPC},
  };
  for (const Case& c : cases) {
    StreamSink sink(c.log, c.messages);
    sink.AppendLog(L"Open fw.bin");
    sink.ShowMessage(L"Update complete");
    EXPECT_EQ(sink.WriteError(), c.error) << c.name;
  }
  // The first failure is the one kept, whatever follows.
  StreamSink sink(full.get(), broken.get());
  sink.AppendLog(L"Open fw.bin");
  sink.ShowMessage(L"Can't open file");
  EXPECT_EQ(sink.WriteError(), ENOSPC);
}

}  // namespace
}  // namespace kelmir
