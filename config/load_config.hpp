#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/sink.hpp"
#include "config/updater_config.hpp"

namespace kelmir {

// Reads the embedded document (type "RT_XML", id 129, in the user's language) into config,
// logging each failure as one line and, on success, the start-up instructions.
// Returns false at the first item that can't be read; items read before it stay stored.
// logStartupMessage false leaves the instructions out of the log.
bool LoadConfig(UpdaterConfig& config, EventSink& log, bool logStartupMessage = true);

// The same over a given document; no document gives "Can't find config resource".
bool LoadConfigDocument(std::optional<std::span<const std::uint8_t>> document,
                        UpdaterConfig& config, EventSink& log, bool logStartupMessage = true);

// The name of the first section field that lies outside an image of binSize bytes, or empty.
std::wstring SectionFieldOutsideImage(const BinSection& section, std::int32_t binSize);

}  // namespace kelmir
