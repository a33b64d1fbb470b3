/*
 * Sorts `--image` text into a SHA-256 or a file name. Exactly 64 hex digits in any mix of case are
 * lower-cased into sha256; 63 or 65 digits, or one non-hex character, keep the text unchanged as a
 * name.
 */
#include "history/image_match.hpp"

#include <algorithm>

namespace kelmir {

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

ImageMatch MatchImage(std::string_view text) {
  if (text.size() != 64 || !std::all_of(text.begin(), text.end(), IsHex)) {
    return {{}, std::string(text)};
  }
  std::string sha256(text);
  std::transform(sha256.begin(), sha256.end(), sha256.begin(),
                 [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
  return {sha256, {}};
}

}  // namespace kelmir
