/*
 * Checks that FormatUtc writes a system_clock time as UTC with a T, three-digit milliseconds and a
 * trailing Z. It also checks that ParseUtcDate turns only strictly shaped dates from 1970 onward
 * into that same text, and returns nullopt for anything else.
 */
#include "history/utc_time.hpp"

#include <gtest/gtest.h>

namespace kelmir {
namespace {

TEST(UtcTime, FormatsMillisecondsInUtc) {
  using namespace std::chrono;
  EXPECT_EQ(FormatUtc(system_clock::time_point(milliseconds(1797197665123))),
            "2026-12-13T21:34:25.123Z");
  // The clock's own epoch still gets a three-digit fraction, even though it is zero.
  EXPECT_EQ(FormatUtc(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

TEST(UtcTime, DatesAnOperatorMayType) {
  // Accepted shapes are a bare date, or a T or space followed by HH:MM or HH:MM:SS with an
  // optional Z; single-digit fields, fractions, a sign, trailing text, out-of-range fields and
  // February 29 of a non-leap year give nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2026-12-13", "2026-12-13T00:00:00.000Z"},
      {"2026-12-13T08:30", "2026-12-13T08:30:00.000Z"},
      {"2026-12-13 08:30:05", "2026-12-13T08:30:05.000Z"},
      {"2026-12-13T08:30:05Z", "2026-12-13T08:30:05.000Z"},
      {"2024-02-29", "2024-02-29T00:00:00.000Z"},
      {"2026-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-12-13T24:00", std::nullopt},
      {"2026-12-1", std::nullopt},
      {"2026-12-13T8:30", std::nullopt},
      {"2026-12-13T08:30:05.5", std::nullopt},
      {"2026-12-13x", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"+2026-12-13", std::nullopt},
      // The first year of the clock is a year like any other; the one before it is refused.
      {"1969-12-31", std::nullopt},
      {"1969-12-31T23:59:59", std::nullopt},
      {"1970-01-01", "1970-01-01T00:00:00.000Z"},
      {"1970-12-31T23:59:59", "1970-12-31T23:59:59.000Z"},
  };
  for (const auto& [text, expected] : cases) {
    // Each failure message shows the input as it would follow --since.
    EXPECT_EQ(ParseUtcDate(text), expected) << "--since " << text;
  }
}

}  // namespace
}  // namespace kelmir
