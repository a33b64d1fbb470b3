#include "cli/text_output.hpp"

#include "cli/device_surface.hpp"
#include "cli/devices.hpp"

namespace kelmir::cli {

std::unique_ptr<OperatorSurface> TextOutput::ForDevice(const std::wstring& path) {
  return std::make_unique<DeviceSurface>(sink_, path, sink_.AddDevice(path));
}

void TextOutput::Listed(const HidInterfaceInfo& device) { sink_.AppendLog(ListLine(device)); }

}  // namespace kelmir::cli
