#pragma once

#include "common/sink.hpp"
#include "config/updater_config.hpp"
#include "image/bin_buffer.hpp"

namespace kelmir {

// Checks the image's length and each section's ids and checksum; logs the verdict or the first
// error, and in debug mode each passed section's version byte.
bool VerifyImage(const CBinBuffer& image, const UpdaterConfig& config, bool debugMode,
                 EventSink& log);

}  // namespace kelmir
