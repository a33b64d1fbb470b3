#pragma once
// The versions an image brings: each section's version byte, read where the description places
// it. A device whose start reply shows the same versions runs this image already.

#include <optional>
#include <string>

#include "config/updater_config.hpp"
#include "image/bin_buffer.hpp"

namespace kelmir {

// The image's version list as the log shows a device's ("3-17"); none for an image without
// sections or one whose version bytes lie outside it (one that failed verification).
[[nodiscard]] std::optional<std::wstring> ImageVersions(const UpdaterConfig& config,
                                                        const CBinBuffer& image);

// Whether a device's versions from its start reply are those of the image, every section's.
// A description with more sections than a start reply carries never counts as current.
[[nodiscard]] bool AtImageVersions(const std::wstring& deviceVersions,
                                   const std::optional<std::wstring>& imageVersions);

}  // namespace kelmir
