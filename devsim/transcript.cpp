/*
 * Formats one report as a transcript line: the direction prefix, then two lower-case hex digits
 * per byte, high nibble first (0x3A gives "3a").
 */
#include "devsim/transcript.hpp"

namespace kelmir::devsim {

std::string TranscriptLine(Direction direction, const Report& report) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line = direction == Direction::Host ? "H " : "D ";
  for (std::uint8_t b : report) {
    line += kHex[b >> 4];
    line += kHex[b & 0xF];
  }
  return line;
}

}  // namespace kelmir::devsim
