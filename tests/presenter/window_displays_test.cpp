#include "presenter/window_displays.hpp"

#include <gtest/gtest.h>

namespace kelmir {
namespace {

TEST(FormatElapsed, MinutesSecondsAndMilliseconds) {
  struct Case {
    std::uint32_t now;
    std::uint32_t start;
    const wchar_t* text;
  };
  for (const Case& c : {
           Case{1000, 1000, L"00:00.000"},
           Case{75250, 0, L"01:15.250"},
           Case{59999, 0, L"00:59.999"},
           Case{60000, 0, L"01:00.000"},
           Case{6000000, 0, L"100:00.000"},
           Case{6000000 + 500, 500, L"100:00.000"},
           // The tick counter wrapped during the update.
           Case{5, 0xFFFFFFFFu - 994, L"00:01.000"},
           // The most the counter can measure: 2^32 - 1 ms.
           Case{0xFFFFFFFFu, 0, L"71582:47.295"},
       }) {
    EXPECT_EQ(FormatElapsed(c.now, c.start), c.text) << c.now << " - " << c.start;
  }
}

// A section of odd size can carry the position past the end; the bar is full at every byte.
TEST(ProgressBarPosition, StaysWithinTheBar) {
  const struct {
    int permille;
    int position;
  } cases[] = {{-1, 0}, {0, 0}, {999, 999}, {1000, 1000}, {1001, 1000}};
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressBarPosition({c.permille, 0, 0}), c.position) << c.permille;
  }
}

}  // namespace
}  // namespace kelmir
