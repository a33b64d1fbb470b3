#pragma once
// One line of the report transcript: "H " for a host report, "D " for a device reply, then the
// 33 bytes as lower-case hex.

#include <string>

#include "device/report_channel.hpp"

namespace kelmir::devsim {

enum class Direction { Host, Device };

std::string TranscriptLine(Direction direction, const Report& report);

}  // namespace kelmir::devsim
