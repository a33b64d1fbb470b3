/*
 * Checks whether a string can become one of the emulated device's strings, and escapes it for an
 * attribute line. WhyNotCarried walks the text one code point at a time through Decode. It stops
 * at the first malformed sequence, NUL or line break and names that byte's offset. AttributeValue
 * works byte by byte and needs no decoding.
 */
#include "devsim/device_strings.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace kelmir::devsim {
namespace {

// The code point starting at `at` and its length, or nothing when the bytes there are no
// well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::pair<char32_t, std::size_t>> Decode(std::string_view text, std::size_t at) {
  // Needs at < text.size(). The lead byte fixes the length. Bytes 0x80 to 0xBF get length 0, since
  // they can only continue a sequence. Leads above 0xF4 always decode past U+10FFFF.
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return std::pair<char32_t, std::size_t>(lead, 1);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
  // 0x7F >> length keeps the lead's payload bits: for C3 A9, length 2 gives the mask 0x1F and so
  // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  // Indexed by length, the smallest value each length may carry: C0 80 decodes to 0, below 0x80,
  // so it is rejected as overlong.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair<char32_t, std::size_t>(code, length);
}

bool BreaksALine(char32_t code) {
  return (code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028 || code == 0x2029;
}

std::string Formatted(const char* format, unsigned value, std::size_t offset) {
  char text[96];
  std::snprintf(text, sizeof text, format, value, offset);
  return text;
}

}  // namespace

std::string WhyNotCarried(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = Decode(text, at);
    if (!decoded) {
      return Formatted("byte 0x%02x at offset %zu is not UTF-8, the only form a device's strings take",
                       static_cast<unsigned char>(text[at]), at);
    }
    if (decoded->first == 0) return "a NUL byte ends the string";
    if (BreaksALine(decoded->first)) {
      return Formatted("U+%04X at offset %zu ends a line in umockdev's device records",
                       static_cast<unsigned>(decoded->first), at);
    }
    at += decoded->second;
  }
  return {};
}

std::string AttributeValue(std::string_view text) {
  std::string value;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII other than the backslash passes through. Every other byte becomes a
    // three-digit octal escape: é (C3 A9) becomes \303\251, and a backslash becomes \134.
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      value += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      value += escape;
    }
  }
  return value;
}

}  // namespace kelmir::devsim
