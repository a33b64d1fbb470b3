#pragma once
// What `--image` names: an image by its SHA-256, or by its file name.

#include <string>
#include <string_view>

namespace kelmir {

struct ImageMatch {
  std::string sha256;  // lower-case hex, or empty
  std::string name;    // the image's file name, or empty
};

// 64 hex digits, in either case, are a SHA-256; anything else is a file name.
ImageMatch MatchImage(std::string_view text);

}  // namespace kelmir
