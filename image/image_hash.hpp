#pragma once
// The image's fingerprint in the update history.

#include <cstdint>
#include <span>
#include <string>

namespace kelmir {

// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace kelmir
