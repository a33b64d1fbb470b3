#pragma once
// The values of kelmir-cli's options that are numbers, read exactly: whole text, no locale, no
// overflow; nullopt when the text is not one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmir::cli {

// Seconds from 0 to kMaxWaitSeconds, fractions allowed ("0.5"); not nan, inf or an exponent that
// passes the maximum.
std::optional<double> ParseWaitSeconds(std::string_view text);
// Why ParseWaitSeconds refused the text, in one line that starts with the option's name.
std::string WaitSecondsError(std::string_view text);

// A whole number of 1 or more.
std::optional<std::int64_t> ParseLimit(std::string_view text);

}  // namespace kelmir::cli
