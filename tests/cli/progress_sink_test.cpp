// The progress line of kelmir-cli, drawn into memory: the percentage and the byte counts at the
// edges, the line cleared before other output, and nothing at all off a terminal.

#include "cli/progress_sink.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tests/cli/progress_line.hpp"

namespace kelmir {
namespace {

// A FILE that writes into memory.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  std::FILE* File() const { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// The sink as an update starts, over memory streams.
struct Drawing {
  explicit Drawing(const std::vector<std::int32_t>& sizes, bool terminal = true)
      : sink(log.File(), messages.File(), terminal) {
    UpdaterConfig layout;  // the sink reads only the sizes
    for (std::int32_t size : sizes) layout.sections.push_back(BinSection{.size = size});
    sink.SetTotalBytes(layout);
    sink.StartTimer();
  }
  MemoryStream log, messages;
  cli::ProgressSink sink;
};

TEST(ProgressLine, ShowsThePositionAsAPercentageWithTheBytesSoFar) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    std::vector<std::int32_t> sizes;
    int position;  // after the first data report
    std::string line;
  };
  const Case cases[] = {
      {"nothing yet", {0x20000, 0xD000}, 0, "\r  0.0%  16/184320 bytes  <time>\033[K"},
      {"the least step", {0x100}, 1, "\r  0.1%  16/256 bytes  <time>\033[K"},
      {"one below a tenth", {0x100}, 99, "\r  9.9%  16/256 bytes  <time>\033[K"},
      {"the last position short of the end", {0x100}, 999, "\r 99.9%  16/256 bytes  <time>\033[K"},
      {"the end", {0x10}, 1000, "\r100.0%  16/16 bytes  <time>\033[K"},
      // A size that is no multiple of 16 ends past 1000; its last report counts whole.
      {"past the end", {0x28}, 1200, "\r120.0%  16/48 bytes  <time>\033[K"},
      {"a section of 2^31 - 1 bytes", {kMax}, 0, "\r  0.0%  16/2147483648 bytes  <time>\033[K"},
      {"two sections near 2^31", {0x7FFFFFF0, 0x7FFFFFF0}, 0,
       "\r  0.0%  16/4294967264 bytes  <time>\033[K"},
  };
  for (const Case& c : cases) {
    Drawing d(c.sizes);
    d.sink.SetProgress({c.position, 16, 0});
    EXPECT_EQ(test::WithoutTimes(d.messages.Text()), c.line) << c.name;
    EXPECT_EQ(d.log.Text(), "") << c.name;
  }
}

TEST(ProgressLine, TheLastReportIsAlwaysDrawn) {
  Drawing d({0x20});
  d.sink.SetProgress({500, 16, 0});
  d.sink.SetProgress({1000, 32, 0});  // at once, yet the end is shown
  EXPECT_EQ(test::WithoutTimes(d.messages.Text()),
            "\r 50.0%  16/32 bytes  <time>\033[K\r100.0%  32/32 bytes  <time>\033[K");
}

TEST(ProgressLine, IsClearedBeforeAnyOtherOutputAndDrawnAgainAfter) {
  Drawing d({0x100});
  d.sink.SetProgress({62, 16, 0});
  d.sink.AppendLog(L"Read data reply fail(1203)");
  d.sink.ShowMessage(L"no second clearing");
  d.sink.SetProgress({125, 32, 0});
  EXPECT_EQ(test::WithoutTimes(d.messages.Text()),
            "\r  6.2%  16/256 bytes  <time>\033[K\r\033[Kno second clearing\n"
            "\r 12.5%  32/256 bytes  <time>\033[K");
  EXPECT_EQ(d.log.Text(), "Read data reply fail(1203)\n");
}

TEST(ProgressLine, NothingIsDrawnOffATerminal) {
  Drawing d({0x100}, false);
  d.sink.SetProgress({62, 16, 0});
  d.sink.AppendLog(L"line");
  d.sink.ShowMessage(L"box");
  EXPECT_EQ(d.messages.Text(), "box\n");
  EXPECT_EQ(d.log.Text(), "line\n");
}

}  // namespace
}  // namespace kelmir
