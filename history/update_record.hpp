#pragma once
// One update attempt as the history keeps it. Texts are UTF-8; times are UTC, written
// "2026-12-13T21:34:25.123Z" so that their order is their text's order.

#include <cstdint>
#include <optional>
#include <string>

namespace kelmir {

struct UpdateRecord {
  std::int64_t id = 0;  // given by the store
  std::string startedAt;
  std::string endedAt;
  std::int64_t durationMs = 0;
  std::string frontEnd;  // the program: "kelmir" or "kelmir-cli"
  std::string user;
  std::string devicePath;
  std::string serial;
  std::string port;  // the USB port, empty when not known
  std::string product;
  std::string imageName;
  std::int64_t imageSize = 0;
  std::string imageSha256;  // lower-case hex
  std::optional<std::string> versionsBefore;
  std::optional<std::string> versionsAfter;
  std::optional<std::string> versionsImage;  // the image's own, what a success leaves
  bool succeeded = false;
  bool skipped = false;  // a success that wrote nothing: the board was already current
  std::string failure;                      // the line that ended a failed attempt
  std::optional<std::int64_t> failureNumber;  // the number in that line, when it has one
  bool interrupted = false;
};

}  // namespace kelmir
