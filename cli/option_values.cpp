/*
 * Reads the numeric option values with std::from_chars, which ignores the locale and reports
 * overflow, and accepts a value only when the whole text is consumed. The wait value is read as
 * long double and checked against kMaxWaitSeconds. WaitSecondsError reads the same text again to
 * tell a number that is too large from text that is not a number at all.
 */
#include "cli/option_values.hpp"

#include <charconv>
#include <cmath>

#include "cli/command_table.hpp"
#include "common/text.hpp"

namespace kelmir::cli {
namespace {

template <typename T>
std::optional<T> WholeText(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ptr != end rejects a valid prefix followed by more text, such as "5s" or "10 "; from_chars
  // itself refuses a leading '+' or space.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

// In long double, so that a number past double's range, either way, is still read as a number.
std::optional<double> ParseWaitSeconds(std::string_view text) {
  const auto seconds = WholeText<long double>(text);
  // nan passes neither "< 0" nor "> max", so it needs its own test; "inf" is caught by the upper
  // bound and "-1" by the lower.
  if (!seconds || std::isnan(*seconds) || *seconds < 0 || *seconds > kMaxWaitSeconds) {
    return std::nullopt;
  }
  return *seconds == 0 ? 0.0 : static_cast<double>(*seconds);  // -0 reads as 0
}

std::string WaitSecondsError(std::string_view text) {
  if (text.empty()) return "--wait= needs a number of seconds; --wait alone waits without limit";
  const auto wide = WholeText<long double>(text);
  // Only a number that parses but exceeds the maximum gets the specific message; a negative, nan
  // or trailing text gets the general one.
  if (wide && *wide > kMaxWaitSeconds) {
    return FormatNarrow("--wait takes at most %.0f seconds: ", kMaxWaitSeconds) +
           EscapeControlsUtf8(text);
  }
  return "--wait takes a number of seconds, 0 or more: " + EscapeControlsUtf8(text);
}

std::optional<std::int64_t> ParseLimit(std::string_view text) {
  const auto limit = WholeText<std::int64_t>(text);
  // 0 and negatives are refused here; a value past int64's range already fails in from_chars with
  // result_out_of_range.
  if (!limit || *limit < 1) return std::nullopt;
  return limit;
}

}  // namespace kelmir::cli
